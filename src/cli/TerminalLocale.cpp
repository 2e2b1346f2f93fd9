#include "TerminalLocale.h"

namespace purgix::cli {

std::string tr(const char* message, std::initializer_list<std::string> arguments) {
    return FillIn(tr(message), arguments);
}

std::string trn(const char* singular, const char* plural, std::int64_t count,
                std::initializer_list<std::string> arguments) {
    return FillIn(trn(singular, plural, count), arguments);
}

} // namespace purgix::cli
