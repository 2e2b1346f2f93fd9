/*
 * The message catalogue calls return the given English text unchanged, choosing the plural only
 * when count is not 1, and MessageLocale is empty. The number separators alone come from the
 * user's locale.
 */
#include "platform/MessageLocale.h"

#include <windows.h>

namespace purgix {

namespace {

// A separator of one ASCII character, or none.
char separator(LCTYPE type) {
    wchar_t text[8] = {};
    const int size = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type, text, 8);
    // size counts the terminator, so 2 means exactly one character. A longer or non-ASCII
    // separator gives 0.
    return size == 2 && text[0] < 0x80 ? static_cast<char>(text[0]) : 0;
}

} // namespace

void OpenMessageCatalogue(const char*, const std::string&) {}

const char* CatalogueMessage(const char*, const char* message) {
    return message;
}

const char* CatalogueMessage(const char*, const char* singular, const char* plural,
                             std::uint64_t count) {
    return count == 1 ? singular : plural;
}

std::string MessageLocale() {
    return {};
}

bool NumberSeparators(char& decimal, char& thousands) {
    decimal = separator(LOCALE_SDECIMAL);
    thousands = separator(LOCALE_STHOUSAND);
    return true;
}

} // namespace purgix
