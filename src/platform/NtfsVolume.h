// NTFS volume data read from the volume's own structures (boot sector, $MFT, $Bitmap).
#pragma once

#include "Platform.h"

namespace purgix {

// Reads through fd (a device or image holding an NTFS volume at offset 0). False, with
// errno-like failure reported through SetLastError, when the structures are not NTFS or
// cannot be read.
bool ReadNtfsVolumeData(int fd, NTFS_VOLUME_DATA_BUFFER& data);

} // namespace purgix
