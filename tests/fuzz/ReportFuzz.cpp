// A report whose signature is being verified.
#include "engine/WipeLog.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace purgix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    VerifyReport(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
