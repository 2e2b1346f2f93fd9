// An INFO2 file of a RECYCLER or RECYCLED folder: its header, then records of the size it gives.
#include "formats/RecycleRecords.h"

#include <cstddef>
#include <cstdint>

using namespace purgix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = std::as_bytes(std::span(data, size));
    const std::size_t recordSize = recycler::Info2RecordSize(bytes);
    if (recordSize == 0)
        return 0;
    for (std::size_t at = recycler::kInfo2Header; size - at >= recordSize; at += recordSize) {
        recycler::Info2Record record;
        if (recycler::ParseInfo2Record(bytes.subspan(at, recordSize), record))
            recycler::Info2BinName(record.Index, record.Drive, record.FormerPath);
    }
    return 0;
}
