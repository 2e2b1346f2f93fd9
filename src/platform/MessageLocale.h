// The language of the user's messages and the separators of the user's numbers, as the system's
// locale settings give them: LC_MESSAGES and LC_NUMERIC with a gettext catalogue on Linux, the
// user's locale on Windows, whose messages stay English (it has no gettext to read a catalogue).
#pragma once

#include <cstdint>
#include <string>

namespace purgix {

// Takes the language of messages from the environment and opens the catalogue of domain that
// lies under folder (folder/<language>/LC_MESSAGES/<domain>.mo).
void OpenMessageCatalogue(const char* domain, const std::string& folder);
// The message in that language; the message itself where the catalogue has none.
const char* CatalogueMessage(const char* domain, const char* message);
// The form of a message for count in that language; English rules where the catalogue has none.
const char* CatalogueMessage(const char* domain, const char* singular, const char* plural,
                             std::uint64_t count);
// The locale of messages ("de_DE.UTF-8"); empty where messages stay English.
std::string MessageLocale();
// The user's decimal and thousands separators, each 0 where it is not one character; false
// when the system cannot tell.
bool NumberSeparators(char& decimal, char& thousands);

} // namespace purgix
