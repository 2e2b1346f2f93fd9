#include "FormatSettings.h"

#include <cmath>
#include <cstdio>

namespace purgix {

namespace {

std::string padded(unsigned value, std::size_t width) {
    std::string text = std::to_string(value);
    return text.size() < width ? std::string(width - text.size(), '0') + text : text;
}

std::string applyPattern(const std::string& pattern, const SYSTEMTIME& time) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(pattern[i])));
        std::size_t run = 1;
        while (i + run < pattern.size() &&
               std::tolower(static_cast<unsigned char>(pattern[i + run])) == c)
            ++run;
        switch (c) {
        case 'd':
            out += padded(time.wDay, run >= 2 ? 2 : 1);
            break;
        case 'm':
            out += padded(time.wMonth, run >= 2 ? 2 : 1);
            break;
        case 'y':
            out += run >= 4 ? padded(time.wYear, 4) : padded(time.wYear % 100, 2);
            break;
        case 'h':
            out += padded(time.wHour, run >= 2 ? 2 : 1);
            break;
        case 'n':
            out += padded(time.wMinute, run >= 2 ? 2 : 1);
            break;
        case 's':
            out += padded(time.wSecond, run >= 2 ? 2 : 1);
            break;
        default:
            out += pattern.substr(i, run);
            break;
        }
        i += run;
    }
    return out;
}

} // namespace

const TFormatSettings& FormatSettings() {
    static const TFormatSettings german;
    return german;
}

std::string DateToStr(const SYSTEMTIME& time, const TFormatSettings& format) {
    return applyPattern(format.ShortDateFormat, time);
}

std::string DateTimeToStr(const SYSTEMTIME& time, const TFormatSettings& format) {
    const bool midnight =
        time.wHour == 0 && time.wMinute == 0 && time.wSecond == 0 && time.wMilliseconds == 0;
    const std::string date = DateToStr(time, format);
    return midnight ? date : date + " " + applyPattern(format.LongTimeFormat, time);
}

std::string FormatFloat2(double value, const TFormatSettings& format) {
    char digits[64];
    std::snprintf(digits, sizeof digits, "%.2f", std::fabs(value));
    const std::string text = digits;
    const auto point = text.find('.');
    const std::string whole = text.substr(0, point);
    std::string grouped;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && format.ThousandSeparator && (whole.size() - i) % 3 == 0)
            grouped += format.ThousandSeparator;
        grouped += whole[i];
    }
    const bool negative = value < 0 && text != "0.00";
    return (negative ? "-" : "") + grouped + format.DecimalSeparator + text.substr(point + 1);
}

} // namespace purgix
