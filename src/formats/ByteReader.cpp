#include "ByteReader.h"

#include <cstring>

namespace purgix {

bool BufferReader::read(std::uint64_t offset, std::uint8_t* out, std::size_t size) {
    if (offset > bytes_.size() || size > bytes_.size() - offset)
        return fail(ReadFault::PastEnd);
    if (size > 0) // an empty buffer may have no address at all
        std::memcpy(out, bytes_.data() + offset, size);
    return true;
}

} // namespace purgix
