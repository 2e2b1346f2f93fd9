/*
 * Wraps the C library's locale and gettext calls. Opening a domain lets LC_MESSAGES follow the
 * environment and binds the domain to a folder with UTF-8 output, which the CatalogueMessage
 * lookups then translate through. The message locale and the environment's number separators are
 * read without changing the process's LC_NUMERIC.
 */
#include "platform/MessageLocale.h"

#include <clocale>
#include <langinfo.h>
#include <libintl.h>
#include <locale.h>

namespace purgix {

void OpenMessageCatalogue(const char* domain, const std::string& folder) {
    // LC_NUMERIC stays "C" for the process: printf in the engine must not write commas.
    std::setlocale(LC_MESSAGES, "");
    bindtextdomain(domain, folder.c_str());
    bind_textdomain_codeset(domain, "UTF-8");
}

const char* CatalogueMessage(const char* domain, const char* message) {
    return dgettext(domain, message);
}

const char* CatalogueMessage(const char* domain, const char* singular, const char* plural,
                             std::uint64_t count) {
    return dngettext(domain, singular, plural, static_cast<unsigned long>(count));
}

std::string MessageLocale() {
    const char* locale = std::setlocale(LC_MESSAGES, nullptr);
    return locale ? locale : "";
}

bool NumberSeparators(char& decimal, char& thousands) {
    // A separate locale object built from the environment, so the numeric settings can be read
    // while the global locale stays as it is.
    locale_t numeric = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (!numeric)
        return false;
    const std::string point = nl_langinfo_l(RADIXCHAR, numeric);
    const std::string group = nl_langinfo_l(THOUSEP, numeric);
    // A separator of more than one byte, or none at all, is reported as 0.
    decimal = point.size() == 1 ? point[0] : 0;
    thousands = group.size() == 1 ? group[0] : 0;
    freelocale(numeric);
    return true;
}

} // namespace purgix
