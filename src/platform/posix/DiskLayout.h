// Geometry and partition table of a disk: a block device or a disk image file.
#pragma once

#include "platform/Platform.h"

namespace purgix {

bool ReadDriveGeometry(int fd, DISK_GEOMETRY_EX& geometry);
bool ReadDriveLayout(int fd, DRIVE_LAYOUT_INFORMATION_EX& layout);
// The type of the first file system or volume signature libblkid finds in [offset, offset +
// length); empty when there is none.
std::string VolumeSignature(int fd, std::int64_t offset, std::int64_t length);
// Zeroes the MBR and both GPT headers and tables; a block device's kernel partitions go too.
bool EraseDriveLayout(int fd);
// Writes an MBR with the entries of layout and hands its partitions to the kernel.
bool WriteMbrLayout(int fd, const DRIVE_LAYOUT_INFORMATION_EX& layout);
// The /dev node of the kernel's partition number of a block disk, when it lies at exactly
// offset and length; empty otherwise.
std::string KernelPartitionDevice(dev_t disk, int partitionNumber, std::int64_t offset,
                                  std::int64_t length);

} // namespace purgix
