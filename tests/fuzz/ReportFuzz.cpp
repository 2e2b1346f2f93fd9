// A report whose signature is being verified: a finished report or the interim form of a job
// that did not end.
#include "engine/WipeLog.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace purgix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    const ReportCheck check = CheckReport(content);
    // Only a signed record names what a job was doing.
    if (!check.Valid && (!check.UnderWay.empty() || !check.TablesDeleted.empty()) &&
        check.Problem.empty())
        std::abort();
    if (VerifyReport(content) != (check.Valid && !check.Interrupted))
        std::abort();
    return 0;
}
