// Names as on-disk structures keep them (UTF-16LE), in the UTF-8 of the rest of the program.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace purgix {

void AppendUtf8(std::string& out, char32_t c);
// UTF-16LE up to the first NUL (or the end); a lone surrogate becomes U+FFFD.
std::string Utf16LeToUtf8(std::span<const std::byte> text);

} // namespace purgix
