// Geometry and partition table of a disk: a block device or a disk image file.
#pragma once

#include "Platform.h"

namespace purgix {

bool ReadDriveGeometry(int fd, DISK_GEOMETRY_EX& geometry);
bool ReadDriveLayout(int fd, DRIVE_LAYOUT_INFORMATION_EX& layout);

} // namespace purgix
