// The bytes of a volume or disk as its own structures are read from them, through whatever
// holds them: a device or image the backend opened, or a copy in memory. The readers of
// on-disk formats take one of these, so that they know nothing of the system below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace purgix {

// Why a structure could not be read. The backend maps it to its own error codes.
enum class ReadFault : std::uint8_t {
    None,
    Unreadable, // the medium refused; the reader that met it knows the system's reason
    PastEnd,    // the bytes lie past what holds the volume
    NoMemory,
    Damaged,      // the structures do not add up: not this format, damaged, or crafted
    NotFound,     // no such record, or not one in use
    NotSupported, // laid out in a way that is not followed (in several pieces, moved out)
};

class ByteReader {
public:
    virtual ~ByteReader() = default;

    // Exactly size bytes from offset; false, with fault() saying why, when they cannot be read
    // or lie past the end.
    virtual bool read(std::uint64_t offset, std::uint8_t* out, std::size_t size) = 0;
    // Bytes the container holds; 0 when it cannot tell.
    virtual std::uint64_t size() const = 0;

    ReadFault fault() const { return fault_; }
    // The system's own code behind ReadFault::Unreadable.
    std::uint32_t systemError() const { return systemError_; }
    // Records why reading gave up; false, for the caller to return.
    bool fail(ReadFault fault, std::uint32_t systemError = 0) {
        fault_ = fault;
        systemError_ = systemError;
        return false;
    }

private:
    ReadFault fault_ = ReadFault::None;
    std::uint32_t systemError_ = 0;
};

// Bytes in memory.
class BufferReader : public ByteReader {
public:
    explicit BufferReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool read(std::uint64_t offset, std::uint8_t* out, std::size_t size) override;
    std::uint64_t size() const override { return bytes_.size(); }

private:
    std::span<const std::uint8_t> bytes_;
};

// An unsigned little-endian number of `bytes` bytes (at most 8).
inline std::uint64_t ReadLe(const std::uint8_t* p, unsigned bytes) {
    std::uint64_t value = 0;
    for (unsigned i = bytes; i-- > 0;)
        value = value << 8 | p[i];
    return value;
}

} // namespace purgix
