// Byte counts as the user reads them: "512 Byte", "1,50 KB", "1.234,56 MB".
#pragma once

#include <cstdint>
#include <string>

namespace purgix {

struct TNumberFormat {
    char DecimalSeparator = ',';
    char ThousandSeparator = '.';
};

// Up to 1024 bytes and for negative counts "%d Byte"; then KB, MB and GB with two decimals.
std::string FormatSize(std::int64_t Bytes, const TNumberFormat& Format = TNumberFormat());
// A value with two decimals and the separators of Format ("1.234,56").
std::string FormatFloat2(double Value, const TNumberFormat& Format = TNumberFormat());

} // namespace purgix
