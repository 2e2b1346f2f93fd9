// The terminal's language through gettext and its number format through the C library.
#include "TerminalLocale.h"
#include "jobs/ProgramPaths.h"

#include <clocale>
#include <langinfo.h>
#include <libintl.h>
#include <locale.h>

namespace purgix::cli {

namespace {

constexpr char kDomain[] = "purgix";

TFormatSettings terminalFormat;

} // namespace

void UseTerminalLocale() {
    // LC_NUMERIC stays "C" for the process: printf in the engine must not write commas.
    std::setlocale(LC_MESSAGES, "");
    // Messages for kDomain come from the catalogues under LocaleFolder and are handed back as
    // UTF-8, whatever codeset the locale uses.
    bindtextdomain(kDomain, LocaleFolder().c_str());
    bind_textdomain_codeset(kDomain, "UTF-8");
    terminalFormat = GermanMessages() ? FormatSettings() : EnglishFormatSettings();
    // Defaults for when LC_NUMERIC cannot be read: a point and no grouping.
    terminalFormat.DecimalSeparator = '.';
    terminalFormat.ThousandSeparator = 0;
    // A separate locale object reads the environment's LC_NUMERIC without changing the process
    // locale; it is freed once both separators are copied out.
    if (locale_t numeric = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr))) {
        const std::string point = nl_langinfo_l(RADIXCHAR, numeric);
        const std::string group = nl_langinfo_l(THOUSEP, numeric);
        // A separator longer than one byte cannot fit a char, so the default is kept for it.
        terminalFormat.DecimalSeparator = point.size() == 1 ? point[0] : '.';
        terminalFormat.ThousandSeparator = group.size() == 1 ? group[0] : 0;
        freelocale(numeric);
    }
}

const char* tr(const char* message) {
    return dgettext(kDomain, message);
}

const char* trn(const char* singular, const char* plural, std::int64_t count) {
    // A negative count cannot go into the unsigned parameter, so it is passed as 2.
    return dngettext(kDomain, singular, plural,
                     count < 0 ? 2ul : static_cast<unsigned long>(count));
}

bool GermanMessages() {
    // Reads back the LC_MESSAGES that UseTerminalLocale set; before that call a C program runs in
    // the "C" locale, so German is not detected.
    const char* language = std::setlocale(LC_MESSAGES, nullptr);
    return language && std::string(language).starts_with("de");
}

const TFormatSettings& TerminalFormat() {
    return terminalFormat;
}

} // namespace purgix::cli
