// The method store, algorithm.xml, and the passes its methods make.
#include "methods/WipeAlgorithms.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

using namespace purgix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TWipeAlgorithms methods;
    try {
        methods.LoadFromBuffer(std::string_view(reinterpret_cast<const char*>(data), size),
                               "algorithm.xml");
    } catch (const MethodError&) {
        return 0;
    }
    std::vector<std::byte> buffer(4096);
    for (std::int32_t m = 0; m < methods.Count(); ++m)
        for (std::int32_t p = 0; p < methods.Items(m).Count(); ++p)
            try {
                methods.Items(m).Passes(p).GetPatternBuffer(buffer, 4096);
            } catch (const MethodError&) {
                // An unusable pass fails when it is used, with its reason.
            }
    return 0;
}
