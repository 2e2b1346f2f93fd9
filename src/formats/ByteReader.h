// The bytes of a volume as its own structures are read from them: a device or image file, or a
// copy in memory. Internal to the platform folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace purgix {

class VolumeBytes {
public:
    explicit VolumeBytes(int fd) : fd_(fd) {}
    explicit VolumeBytes(std::span<const std::uint8_t> image) : image_(image) {}

    // Exactly size bytes from offset; false, with the reason through SetLastError, when they
    // cannot be read or lie past the end.
    bool read(std::uint64_t offset, std::uint8_t* out, std::size_t size);
    // Bytes the volume's container holds; 0 when it cannot tell.
    std::uint64_t size() const;

private:
    int fd_ = -1;
    std::span<const std::uint8_t> image_;
    std::unique_ptr<std::uint8_t, void (*)(void*)> bounce_{nullptr, nullptr};
};

} // namespace purgix
