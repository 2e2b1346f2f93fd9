// Byte counts as the user reads them: "512 Byte", "1,50 KB", "1.234,56 MB".
#pragma once

#include "platform/FormatSettings.h"

#include <cstdint>
#include <string>

namespace purgix {

// Up to 1024 bytes and for negative counts "%d Byte" (or the unit the format names); then KB, MB
// and GB with two decimals.
std::string FormatSize(std::int64_t Bytes, const TFormatSettings& Format = FormatSettings());

} // namespace purgix
