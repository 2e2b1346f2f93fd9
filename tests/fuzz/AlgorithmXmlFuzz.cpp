// The method store, algorithm.xml, and the passes its methods make.
#include "methods/PassStream.h"
#include "methods/WipeAlgorithms.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
    for (std::int32_t m = 0; m < methods.Count(); ++m) {
        const TWipeAlgorithm& method = methods.Items(m);
        const TMethodProblem problem = method.Problem();
        if (problem.Pass < 0 || problem.Pass > method.Count() ||
            problem.German.empty() != problem.English.empty())
            std::abort();
        if (problem)
            continue;
        // A method the store lets through writes every pass: a pass that fails once it is due
        // would leave the earlier ones written and the data half destroyed.
        try {
            std::vector<PassStream> streams;
            streams.reserve(static_cast<std::size_t>(method.Count()));
            for (std::int32_t p = 0; p < method.Count(); ++p) {
                streams.emplace_back(method.Passes(p), 4096, p > 0 ? &streams.back() : nullptr);
                streams.back().Fill(p, buffer);
            }
        } catch (const MethodError&) {
            std::abort();
        }
    }
    return 0;
}
