#include "FormatSize.h"

#include <cmath>
#include <cstdio>

namespace purgix {

std::string FormatFloat2(double Value, const TNumberFormat& Format) {
    char digits[64];
    std::snprintf(digits, sizeof digits, "%.2f", std::fabs(Value));
    std::string text = digits;
    const auto point = text.find('.');
    std::string whole = text.substr(0, point);
    std::string grouped;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0)
            grouped += Format.ThousandSeparator;
        grouped += whole[i];
    }
    const bool negative = Value < 0 && text != "0.00";
    return (negative ? "-" : "") + grouped + Format.DecimalSeparator + text.substr(point + 1);
}

std::string FormatSize(std::int64_t Bytes, const TNumberFormat& Format) {
    if (Bytes <= 1024)
        return std::to_string(Bytes) + " Byte";
    if (Bytes <= 1048576)
        return FormatFloat2(Bytes / 1024.0, Format) + " KB";
    if (Bytes <= 1073741824)
        return FormatFloat2(Bytes / 1048576.0, Format) + " MB";
    return FormatFloat2(Bytes / 1073741824.0, Format) + " GB";
}

} // namespace purgix
