/*
 * Reads any byte range of a device or image file by pread through a 64 KiB buffer aligned to 4096
 * bytes, which is made on the first read and kept for later ones. Each round reads whole aligned
 * blocks and copies out only the bytes asked for. size reports the length of a regular file or
 * block device, and read reports each failure through fail with a ReadFault.
 */
#include "FileReader.h"

#include "PosixPlatform.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace purgix {
namespace {

constexpr std::size_t kAlign = 4096;
constexpr std::size_t kBounceSize = 64 * 1024;

} // namespace

bool FileReader::read(std::uint64_t offset, std::uint8_t* out, std::size_t size) {
    // Rejects a range whose end would pass INT64_MAX, so the later cast of each aligned base to
    // off_t cannot wrap.
    if (offset > static_cast<std::uint64_t>(INT64_MAX) - size)
        return fail(ReadFault::PastEnd);
    // The handle may be open for direct I/O, which takes only aligned transfers; so every
    // read goes through an aligned buffer in whole aligned blocks.
    if (!bounce_)
        bounce_ = {static_cast<std::uint8_t*>(std::aligned_alloc(kAlign, kBounceSize)), &std::free};
    if (!bounce_)
        return fail(ReadFault::NoMemory);
    while (size > 0) {
        // Worked example: offset 5000 and size 100 give base 4096 and skip 904. span rounds 1004
        // up to 4096, pread fills the buffer from byte 4096, and buffer bytes 904..1003 are copied
        // out.
        const std::uint64_t base = offset & ~std::uint64_t{kAlign - 1};
        const auto skip = static_cast<std::size_t>(offset - base);
        // Capped at the buffer size, so a long read takes several rounds, each starting from an
        // aligned base.
        const std::size_t span = std::min(kBounceSize, (skip + size + kAlign - 1) & ~(kAlign - 1));
        const ssize_t n = ::pread(fd_, bounce_.get(), span, static_cast<off_t>(base));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(ReadFault::Unreadable, PosixPlatform::ErrorFromErrno(errno));
        // This also covers a zero-byte read at the end of the device, which would otherwise repeat
        // the same pread forever.
        if (static_cast<std::size_t>(n) <= skip) // the volume claims more than the device holds
            return fail(ReadFault::PastEnd);
        // A short read that still covers some of the asked bytes copies them, and the loop
        // continues from the new offset.
        const std::size_t got = std::min(size, static_cast<std::size_t>(n) - skip);
        std::memcpy(out, bounce_.get() + skip, got);
        out += got;
        size -= got;
        offset += got;
    }
    return true;
}

// Returns 0 when the descriptor cannot be examined and for any kind other than a regular file or
// block device, so these cases look like an empty file.
std::uint64_t FileReader::size() const {
    struct stat st {};
    std::uint64_t size = 0;
    if (::fstat(fd_, &st) != 0)
        return 0;
    if (S_ISREG(st.st_mode))
        return static_cast<std::uint64_t>(st.st_size);
    if (S_ISBLK(st.st_mode) && ::ioctl(fd_, BLKGETSIZE64, &size) == 0)
        return size;
    return 0;
}

} // namespace purgix
