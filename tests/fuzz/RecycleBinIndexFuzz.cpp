// A $I file of a $Recycle.Bin.
#include "formats/RecycleRecords.h"

#include <cstddef>
#include <cstdint>

using namespace purgix;

// Only a crash or sanitizer report counts here; the result and the filled index are not checked.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    recycler::RecycleBinIndex index;
    recycler::ParseRecycleBinIndex(std::as_bytes(std::span(data, size)), index);
    return 0;
}
