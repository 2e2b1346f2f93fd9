// The language and number format of the terminal. Only the command line's own messages and the
// numbers it prints follow the locale; the engine, its reports and the JSON output do not.
#pragma once

#include "platform/FormatSettings.h"

#include <cstdint>
#include <initializer_list>
#include <string>

namespace purgix::cli {

// Reads LC_MESSAGES and LC_NUMERIC from the environment and opens the message catalogue.
void UseTerminalLocale();
// The message in the terminal's language (English when no catalogue has it).
const char* tr(const char* message);
// The same with each "{}" replaced by the next argument, in order.
std::string tr(const char* message, std::initializer_list<std::string> arguments);
// The form of a message for a count (one file, two files) in the terminal's language.
const char* trn(const char* singular, const char* plural, std::int64_t count);
// The same with "{}" replaced as above.
std::string trn(const char* singular, const char* plural, std::int64_t count,
                std::initializer_list<std::string> arguments);
// Whether messages are German, for texts that come in both languages from below.
bool GermanMessages();
const TFormatSettings& TerminalFormat();

} // namespace purgix::cli
