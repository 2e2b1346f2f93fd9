/*
 * Writes numbers, dates and times by hand from a TFormatSettings, without the C library's locale.
 * applyPattern expands date and time patterns by runs of one letter, grouped puts the thousands
 * separator between digit groups, and FormatFloat2, FormatPercent and FormatCount build on it.
 * FormatSettings hands out a default-constructed instance and EnglishFormatSettings a fixed one,
 * each a function-local static built on its first call.
 */
#include "FormatSettings.h"

#include <charconv>
#include <cmath>

namespace purgix {

namespace {

// Pads with leading zeros up to width and never cuts: 7 at width 2 gives "07", 123 stays "123".
std::string padded(unsigned value, std::size_t width) {
    std::string text = std::to_string(value);
    return text.size() < width ? std::string(width - text.size(), '0') + text : text;
}

// Letters match regardless of case and a run of one letter is one field: day 5 gives "05" for "dd"
// and "5" for "d"; a y run shorter than 4 writes the last two digits of the year. Other characters
// are copied as the whole run.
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

// Digits of a whole number with the thousands separator between groups of three.
std::string grouped(std::string_view digits, const TFormatSettings& format) {
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A separator goes before each digit that leaves a multiple of three digits after it:
        // "1234567" gives "1.234.567". A ThousandSeparator of 0 adds none.
        if (i > 0 && format.ThousandSeparator && (digits.size() - i) % 3 == 0)
            out += format.ThousandSeparator;
        out += digits[i];
    }
    return out;
}

} // namespace

const TFormatSettings& FormatSettings() {
    static const TFormatSettings german;
    return german;
}

const TFormatSettings& EnglishFormatSettings() {
    static const TFormatSettings english{'.', ',', "dd.mm.yyyy", "hh:nn:ss", "byte", "bytes"};
    return english;
}

std::string DateToStr(const SYSTEMTIME& time, const TFormatSettings& format) {
    return applyPattern(format.ShortDateFormat, time);
}

std::string DateTimeToStr(const SYSTEMTIME& time, const TFormatSettings& format) {
    // Milliseconds count too: 00:00:00.500 is written with its time.
    const bool midnight =
        time.wHour == 0 && time.wMinute == 0 && time.wSecond == 0 && time.wMilliseconds == 0;
    const std::string date = DateToStr(time, format);
    return midnight ? date : date + " " + applyPattern(format.LongTimeFormat, time);
}

std::string FormatFloat2(double value, const TFormatSettings& format) {
    // The absolute value is written with two decimals and the sign is added back only when the
    // text is not "0.00", so -0.001 gives "0,00" and never "-0,00". Example: 1234.567 gives
    // "1234.57", then "1.234,57".
    char digits[400]; // the largest double has 309 digits before the point
    const auto end =
        std::to_chars(digits, digits + sizeof digits, std::fabs(value), std::chars_format::fixed, 2)
            .ptr;
    const std::string_view text(digits, static_cast<std::size_t>(end - digits));
    const auto point = text.find('.');
    const bool negative = value < 0 && text != "0.00";
    return (negative ? "-" : "") + grouped(text.substr(0, point), format) +
           format.DecimalSeparator + std::string(text.substr(point + 1));
}

std::string FormatPercent(double value, const TFormatSettings& format) {
    return FormatFloat2(value, format) + " %";
}

std::string FormatCount(std::int64_t value, const TFormatSettings& format) {
    const std::string digits = std::to_string(value);
    // The '-' is taken off before grouping so it is not counted as a digit: -1234 gives "-1.234".
    return value < 0 ? "-" + grouped(std::string_view(digits).substr(1), format)
                     : grouped(digits, format);
}

// Each search starts after the value just inserted, so a "{}" inside a value stays as it is;
// values beyond the last "{}" are dropped and placeholders beyond the last value stay in the text.
std::string FillIn(std::string message, std::initializer_list<std::string> values) {
    std::size_t at = 0;
    for (const std::string& value : values) {
        at = message.find("{}", at);
        if (at == std::string::npos)
            break;
        message.replace(at, 2, value);
        at += value.size();
    }
    return message;
}

} // namespace purgix
