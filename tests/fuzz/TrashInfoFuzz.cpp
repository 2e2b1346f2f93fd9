// A .trashinfo file of a freedesktop trash.
#include "formats/RecycleRecords.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace purgix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const recycler::TrashInfo info =
        recycler::ParseTrashInfo(std::string_view(reinterpret_cast<const char*>(data), size));
    // A NUL would cut the path short wherever it is handed on.
    if (info.Path.find('\0') != std::string::npos)
        __builtin_trap();
    return 0;
}
