// The number format of the user's locale; the messages stay English, since Windows has no
// gettext to read the German catalogue with.
#include "TerminalLocale.h"

#include <windows.h>

namespace purgix::cli {

namespace {

TFormatSettings terminalFormat;

// A separator of one ASCII character, or none.
char separator(LCTYPE type) {
    wchar_t text[8] = {};
    const int size = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type, text, 8);
    return size == 2 && text[0] < 0x80 ? static_cast<char>(text[0]) : 0;
}

} // namespace

void UseTerminalLocale() {
    terminalFormat = EnglishFormatSettings();
    const char point = separator(LOCALE_SDECIMAL);
    terminalFormat.DecimalSeparator = point ? point : '.';
    terminalFormat.ThousandSeparator = separator(LOCALE_STHOUSAND);
}

const char* tr(const char* message) {
    return message;
}

const char* trn(const char* singular, const char* plural, std::int64_t count) {
    return count == 1 ? singular : plural;
}

bool GermanMessages() {
    return false;
}

const TFormatSettings& TerminalFormat() {
    return terminalFormat;
}

} // namespace purgix::cli
