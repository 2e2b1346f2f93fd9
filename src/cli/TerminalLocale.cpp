/*
 * Sets up the terminal's language and number format once and answers message lookups from the
 * catalogue opened under kDomain. UseTerminalLocale has to run before TerminalFormat is read,
 * since terminalFormat stays default-built until then. The tr and trn overloads with arguments
 * look the text up first, then fill it through FillIn.
 */
#include "TerminalLocale.h"

#include "jobs/ProgramPaths.h"
#include "platform/MessageLocale.h"

namespace purgix::cli {

namespace {

constexpr char kDomain[] = "purgix";

TFormatSettings terminalFormat;

} // namespace

void UseTerminalLocale() {
    OpenMessageCatalogue(kDomain, LocaleFolder());
    terminalFormat = GermanMessages() ? FormatSettings() : EnglishFormatSettings();
    char decimal = 0, thousands = 0;
    // When the separators cannot be read, both are cleared, so the decimal falls back to '.' and
    // there is no grouping.
    if (!NumberSeparators(decimal, thousands))
        decimal = thousands = 0;
    terminalFormat.DecimalSeparator = decimal ? decimal : '.';
    terminalFormat.ThousandSeparator = thousands;
}

const char* tr(const char* message) {
    return CatalogueMessage(kDomain, message);
}

std::string tr(const char* message, std::initializer_list<std::string> arguments) {
    return FillIn(tr(message), arguments);
}

const char* trn(const char* singular, const char* plural, std::int64_t count) {
    // A negative count cannot go into the unsigned parameter, so it is passed as 2.
    return CatalogueMessage(kDomain, singular, plural,
                            count < 0 ? 2u : static_cast<std::uint64_t>(count));
}

std::string trn(const char* singular, const char* plural, std::int64_t count,
                std::initializer_list<std::string> arguments) {
    return FillIn(trn(singular, plural, count), arguments);
}

bool GermanMessages() {
    return MessageLocale().starts_with("de");
}

const TFormatSettings& TerminalFormat() {
    return terminalFormat;
}

} // namespace purgix::cli
