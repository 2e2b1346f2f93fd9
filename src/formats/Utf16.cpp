/*
 * Converts the UTF-16LE text of on-disk structures into UTF-8. Utf16LeToUtf8 reads one 16-bit unit
 * at a time through ReadLe, joins surrogate pairs into one code point and hands each code point to
 * AppendUtf8, which appends its one to four bytes.
 */
#include "Utf16.h"

#include "ByteReader.h"

namespace purgix {

// The byte count follows the code point's range. For example, U+00E4 gives 0xC0|0x03 = 0xC3 and
// then 0x80|0x24 = 0xA4.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string Utf16LeToUtf8(std::span<const std::byte> text) {
    std::string out;
    // An odd trailing byte is ignored because the division truncates.
    const std::size_t units = text.size() / 2;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    auto unit = [&](std::size_t i) { return static_cast<char16_t>(ReadLe(bytes + 2 * i, 2)); };
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t c = unit(i);
        if (c == 0)
            break;
        // A high surrogate joins only a low one that follows it. For example, D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 &&
            unit(i + 1) <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
            // Skips the low unit that was just consumed.
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

} // namespace purgix
