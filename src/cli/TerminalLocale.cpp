#include "TerminalLocale.h"

namespace purgix::cli {

std::string tr(const char* message, std::initializer_list<std::string> arguments) {
    std::string text = tr(message);
    std::size_t at = 0;
    for (const std::string& argument : arguments) {
        at = text.find("{}", at);
        if (at == std::string::npos)
            break;
        text.replace(at, 2, argument);
        at += argument.size();
    }
    return text;
}

} // namespace purgix::cli
