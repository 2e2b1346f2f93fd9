// A disk image's partition table (MBR with logical partitions, GPT), as the layout lists it.
#include "platform/posix/DiskLayout.h"

#include <cstddef>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

using namespace purgix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The reader takes a descriptor: a file in memory is a disk image of 512-byte sectors.
    const int fd = memfd_create("disk", MFD_CLOEXEC);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size))
        __builtin_trap();
    DRIVE_LAYOUT_INFORMATION_EX layout;
    if (ReadDriveLayout(fd, layout))
        for (const PARTITION_INFORMATION_EX& entry : layout.PartitionEntry)
            // Nothing listed may send a wipe past the end of the disk.
            if (entry.StartingOffset < 0 || entry.PartitionLength <= 0 ||
                static_cast<std::uint64_t>(entry.StartingOffset + entry.PartitionLength) > size)
                __builtin_trap();
    close(fd);
    return 0;
}
