// NTFS structures read from the volume's own bytes (boot sector, $MFT, $Bitmap, folder indexes).
#pragma once

#include "ByteReader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace purgix {

// The index of an NTFS folder as the volume holds it: its blocks one after the other, their
// update sequences undone; which of them are in use, a bit each; and their size. No blocks
// while the index fits the folder's record.
struct NTFS_FOLDER_INDEX {
    std::vector<std::uint8_t> Blocks;
    std::vector<std::uint8_t> Bitmap;
    std::uint32_t BlockSize = 0;
};

// One attribute of an NTFS file record as it lies there.
struct NTFS_ATTRIBUTE {
    std::uint32_t Type = 0;
    std::u16string Name; // a stream's name; empty for the unnamed one
    bool Resident = false;
    std::vector<std::uint8_t> Value; // of a resident attribute
};

// A slot of the MFT, in use or free; a slot never written holds no attributes.
struct NTFS_MFT_RECORD {
    bool InUse = false;
    std::uint16_t SequenceNumber = 0; // counts up each time the record is freed

    std::vector<NTFS_ATTRIBUTE> Attributes;
};

// The NTFS volume data (96 bytes on Windows).
struct NTFS_VOLUME_DATA_BUFFER {
    std::int64_t VolumeSerialNumber = 0;
    std::int64_t NumberSectors = 0;
    std::int64_t TotalClusters = 0;
    std::int64_t FreeClusters = 0;
    std::int64_t TotalReserved = 0;
    std::uint32_t BytesPerSector = 0;
    std::uint32_t BytesPerCluster = 0;
    std::uint32_t BytesPerFileRecordSegment = 0;
    std::uint32_t ClustersPerFileRecordSegment = 0;
    std::int64_t MftValidDataLength = 0;
    std::int64_t MftStartLcn = 0;
    std::int64_t Mft2StartLcn = 0;
    std::int64_t MftZoneStart = 0;
    std::int64_t MftZoneEnd = 0;
};

// Each reads an NTFS volume that begins at offset 0 of bytes; false, with the reader's fault
// saying why, when the structures are not NTFS or cannot be read.
bool ReadNtfsVolumeData(ByteReader& bytes, NTFS_VOLUME_DATA_BUFFER& data);

// The file record of the given number as the volume holds it, its update sequence undone;
// false when it is not a record in use.
bool ReadNtfsFileRecord(ByteReader& bytes, std::int64_t number, std::vector<std::uint8_t>& record);

// The index of the folder with the given record number.
bool ReadNtfsFolderIndex(ByteReader& bytes, std::int64_t number, NTFS_FOLDER_INDEX& index);

// The bitmap of the MFT (the $BITMAP attribute of record 0): bit n set while record n is in use.
bool ReadNtfsMftBitmap(ByteReader& bytes, std::vector<std::uint8_t>& bitmap);

// Any record within the MFT's initialized part, in use or free, with its attributes.
bool ReadNtfsMftRecord(ByteReader& bytes, std::int64_t number, NTFS_MFT_RECORD& record);

} // namespace purgix
