/*
 * Picks the unit by inclusive limits of 1024, 1048576 and 1073741824 bytes: 1024 stays a byte
 * count, while 1536 gives 1.50 KB with the format's decimal separator.
 */
#include "FormatSize.h"

namespace purgix {

std::string FormatSize(std::int64_t Bytes, const TFormatSettings& Format) {
    if (Bytes <= 1024)
        return std::to_string(Bytes) + " " +
               (Bytes == 1 || Bytes == -1 ? Format.ByteUnit : Format.BytesUnit);
    if (Bytes <= 1048576)
        return FormatFloat2(Bytes / 1024.0, Format) + " KB";
    if (Bytes <= 1073741824)
        return FormatFloat2(Bytes / 1048576.0, Format) + " MB";
    return FormatFloat2(Bytes / 1073741824.0, Format) + " GB";
}

} // namespace purgix
