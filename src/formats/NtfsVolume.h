// NTFS volume data read from the volume's own structures (boot sector, $MFT, $Bitmap).
#pragma once

#include "Platform.h"

#include <span>
#include <vector>

namespace purgix {

// Reads through fd (a device or image holding an NTFS volume at offset 0), or from the volume's
// bytes in memory. False, with errno-like failure reported through SetLastError, when the
// structures are not NTFS or cannot be read.
bool ReadNtfsVolumeData(int fd, NTFS_VOLUME_DATA_BUFFER& data);
bool ReadNtfsVolumeData(std::span<const std::uint8_t> image, NTFS_VOLUME_DATA_BUFFER& data);

// The file record of the given number as the volume holds it, its update sequence undone;
// false when it is not a record in use.
bool ReadNtfsFileRecord(int fd, std::int64_t number, std::vector<std::uint8_t>& record);
bool ReadNtfsFileRecord(std::span<const std::uint8_t> image, std::int64_t number,
                        std::vector<std::uint8_t>& record);

// The index of the folder with the given record number.
bool ReadNtfsFolderIndex(int fd, std::int64_t number, NTFS_FOLDER_INDEX& index);
bool ReadNtfsFolderIndex(std::span<const std::uint8_t> image, std::int64_t number,
                         NTFS_FOLDER_INDEX& index);

// The bitmap of the MFT (the $BITMAP attribute of record 0): bit n set while record n is in use.
bool ReadNtfsMftBitmap(int fd, std::vector<std::uint8_t>& bitmap);
bool ReadNtfsMftBitmap(std::span<const std::uint8_t> image, std::vector<std::uint8_t>& bitmap);

// Any record within the MFT's initialized part, in use or free, with its attributes.
bool ReadNtfsMftRecord(int fd, std::int64_t number, NTFS_MFT_RECORD& record);
bool ReadNtfsMftRecord(std::span<const std::uint8_t> image, std::int64_t number,
                       NTFS_MFT_RECORD& record);

} // namespace purgix
