// The bytes of a device or image file for the on-disk format readers.
#pragma once

#include "formats/ByteReader.h"

#include <memory>

namespace purgix {

class FileReader : public ByteReader {
public:
    explicit FileReader(int fd) : fd_(fd) {}
    bool read(std::uint64_t offset, std::uint8_t* out, std::size_t size) override;
    std::uint64_t size() const override;

private:
    int fd_;
    std::unique_ptr<std::uint8_t, void (*)(void*)> bounce_{nullptr, nullptr};
};

} // namespace purgix
