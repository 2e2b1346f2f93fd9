/*
 * Parses an NTFS volume straight from a ByteReader. The boot sector gives the geometry, and a
 * provisional runlist starting at the MFT's first cluster reaches record 0, whose $DATA runlist
 * then locates every other record. Each public entry point reopens the volume from scratch through
 * openMft, so calls share no state except the thread-local structureFault. Helpers report failure
 * by returning false after recording a ReadFault, and reading() passes that fault on to the
 * ByteReader only when a structure check, not the reader itself, gave up. Records and index blocks
 * have their update sequences undone before any field past their header is trusted.
 */
#include "NtfsVolume.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace purgix {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kFixupStride = 512; // update sequences guard 512-byte blocks
// Largest file record or index block accepted; both must also be a power of two no smaller than
// kFixupStride.
constexpr std::uint32_t kMaxRecordSize = 64 * 1024;
// Largest cluster size the boot sector may declare.
constexpr std::uint64_t kMaxClusterSize = 2 * 1024 * 1024;
// countFree reads the cluster bitmap at most this many bytes at a time, so its buffer stays
// bounded whatever the volume size.
constexpr std::size_t kBitmapChunk = 1024 * 1024;
// Attribute type codes compared against the first four bytes of each attribute header.
constexpr std::uint32_t kAttrData = 0x80;
constexpr std::uint32_t kAttrAttributeList = 0x20;
constexpr std::uint32_t kAttrIndexRoot = 0x90;
constexpr std::uint32_t kAttrIndexAllocation = 0xA0;
constexpr std::uint32_t kAttrBitmap = 0xB0;
constexpr std::uint32_t kAttrEnd = 0xFFFFFFFF;
// Record number of $Bitmap; openMft requires the MFT to be initialized at least through this
// record.
constexpr std::int64_t kBitmapRecord = 6;

// Why the structures gave up, where no reader is at hand; handed to the reader at the end.
thread_local ReadFault structureFault = ReadFault::None;

// Records why a structure check gave up and returns false, so callers can return fail(...)
// directly.
bool fail(ReadFault fault) {
    structureFault = fault;
    return false;
}

// Whatever on the volume does not add up: not NTFS, damaged, or crafted.
bool corrupt() {
    return fail(ReadFault::Damaged);
}

// One extent of a runlist: length clusters starting at virtual cluster vcn of the stream, stored
// at logical cluster lcn of the volume.
struct Run {
    std::int64_t vcn, lcn, length; // lcn < 0: sparse
};

// An unnamed $DATA attribute, or the part of it that its base record maps.
struct Stream {
    bool resident = false;
    Bytes value;
    std::vector<Run> runs;
    // dataSize is the stream's logical length and initSize how much of it was written; parseData
    // enforces 0 <= initSize <= dataSize <= allocated.
    std::int64_t dataSize = 0, initSize = 0;
};

// Per-call context: the byte source plus the geometry that parseBootSector fills in, which every
// later helper relies on.
struct Volume {
    ByteReader& bytes;
    std::uint64_t clusterSize = 0;
    std::uint32_t recordSize = 0;
    std::int64_t totalClusters = 0;

    // A negative offset is damage and never reaches the reader, whose offset is unsigned.
    bool read(std::int64_t offset, std::uint8_t* out, std::size_t size) {
        return offset >= 0 ? bytes.read(static_cast<std::uint64_t>(offset), out, size) : corrupt();
    }
};

// Validates the boot sector and copies its geometry into d; vol's clusterSize, totalClusters and
// recordSize are set here and used by every later step.
bool parseBootSector(const std::uint8_t* bs, Volume& vol, NTFS_VOLUME_DATA_BUFFER& d) {
    if (std::memcmp(bs + 3, "NTFS    ", 8) != 0)
        return corrupt();
    const auto sectorSize = static_cast<std::uint32_t>(ReadLe(bs + 0x0B, 2));
    if (!std::has_single_bit(sectorSize) || sectorSize < 256 || sectorSize > 4096)
        return corrupt();
    // Sectors per cluster: up to 0x80 the byte is the count itself, above that 256 minus it is a
    // shift; e.g. 0xF4 gives 1 << 12 = 4096 sectors. Shifts above 20 are rejected.
    const std::uint8_t spcCode = bs[0x0D];
    if (spcCode == 0 || (spcCode <= 0x80 && !std::has_single_bit(spcCode)) ||
        (spcCode > 0x80 && 256 - spcCode > 20))
        return corrupt();
    const std::uint64_t spc = spcCode <= 0x80 ? spcCode : std::uint64_t{1} << (256 - spcCode);
    vol.clusterSize = sectorSize * spc;
    const auto sectors = static_cast<std::int64_t>(ReadLe(bs + 0x28, 8));
    // The bound on sectors keeps sectors * sectorSize within int64 for the size check below.
    if (vol.clusterSize > kMaxClusterSize || sectors <= 0 ||
        sectors > INT64_MAX / static_cast<std::int64_t>(sectorSize))
        return corrupt();
    // A volume claiming more than its device would have us read a bitmap of that size.
    const std::uint64_t available = vol.bytes.size();
    // A reader reporting size 0 skips this check.
    if (available && static_cast<std::uint64_t>(sectors) * sectorSize > available)
        return corrupt();
    // A partial trailing cluster is dropped by the integer division.
    vol.totalClusters = sectors / static_cast<std::int64_t>(spc);
    const auto mftLcn = static_cast<std::int64_t>(ReadLe(bs + 0x30, 8));
    const auto mirrorLcn = static_cast<std::int64_t>(ReadLe(bs + 0x38, 8));
    if (mftLcn < 0 || mftLcn >= vol.totalClusters || mirrorLcn < 0 ||
        mirrorLcn >= vol.totalClusters)
        return corrupt();
    // A positive code counts clusters per record; a negative code -n means 2^n bytes, e.g. 0xF6 is
    // -10, giving 1024-byte records.
    const auto recordCode = static_cast<std::int8_t>(bs[0x40]);
    std::uint64_t recordSize = 0;
    if (recordCode > 0)
        recordSize = recordCode * vol.clusterSize;
    else if (recordCode < 0 && -recordCode < 32)
        recordSize = std::uint64_t{1} << -recordCode;
    if (!std::has_single_bit(recordSize) || recordSize < kFixupStride ||
        recordSize > kMaxRecordSize)
        return corrupt();
    vol.recordSize = static_cast<std::uint32_t>(recordSize);

    d.VolumeSerialNumber = static_cast<std::int64_t>(ReadLe(bs + 0x48, 8));
    d.NumberSectors = sectors;
    d.TotalClusters = vol.totalClusters;
    d.BytesPerSector = sectorSize;
    d.BytesPerCluster = static_cast<std::uint32_t>(vol.clusterSize);
    d.BytesPerFileRecordSegment = vol.recordSize;
    // Records smaller than a cluster give 0 here, e.g. 1024 / 4096.
    d.ClustersPerFileRecordSegment = static_cast<std::uint32_t>(recordSize / vol.clusterSize);
    d.MftStartLcn = mftLcn;
    d.Mft2StartLcn = mirrorLcn;
    // The MFT zone is the running system's allocation policy, not stored on the volume.
    d.MftZoneStart = d.MftZoneEnd = d.TotalReserved = 0;
    return true;
}

// Undoes the update sequence that guards a multi-sector structure against torn writes.
bool undoUpdateSequence(std::uint8_t* data, std::size_t size) {
    // The array holds a check value followed by one saved word per 512-byte block, e.g. usaCount 3
    // for a 1024-byte record; it must end before byte 510 of the first block, whose last two bytes
    // it restores.
    const std::size_t usaOffset = ReadLe(&data[4], 2), usaCount = ReadLe(&data[6], 2);
    if (usaOffset % 2 || usaCount != size / kFixupStride + 1 ||
        usaOffset + 2 * usaCount > kFixupStride - 2)
        return corrupt();
    // Each block's last two bytes must equal the check value, or the write was torn; they are then
    // replaced by the word saved for that block.
    for (std::size_t i = 1; i < usaCount; ++i) {
        std::uint8_t* tail = &data[i * kFixupStride - 2];
        if (std::memcmp(tail, &data[usaOffset], 2) != 0)
            return corrupt();
        std::memcpy(tail, &data[usaOffset + 2 * i], 2);
    }
    return true;
}

// Bit 0 of the record flags marks the record in use.
bool inUse(const Bytes& rec) {
    return ReadLe(&rec[0x16], 2) & 1;
}

// Checks the header of a record, in use or free, and undoes its update sequence.
bool undoRecordFixups(Bytes& rec) {
    const std::size_t size = rec.size();
    // The allocated size at 0x1C must equal the boot sector's record size, which fixes the
    // usaCount that undoUpdateSequence expects.
    if (std::memcmp(rec.data(), "FILE", 4) != 0 || ReadLe(&rec[0x1C], 4) != size)
        return corrupt();
    return undoUpdateSequence(rec.data(), size);
}

// Used through readRecord: a free record counts as damage, so only records in use come back.
bool applyFixups(Bytes& rec) {
    return inUse(rec) ? undoRecordFixups(rec) : corrupt();
}

// Decodes a mapping-pairs list into runs with consecutive VCNs from 0. Each header byte gives the
// width of the length (low nibble) and of a signed LCN delta (high nibble); a zero header ends the
// list, and running out of bytes without one is damage. A zero delta width makes a sparse run with
// lcn -1. E.g. header 0x21 followed by 0x10, 0x00, 0x01 is a 16-cluster run 256 clusters past the
// previous LCN.
bool decodeRuns(const std::uint8_t* p, std::size_t size, std::int64_t totalClusters,
                std::vector<Run>& runs) {
    std::int64_t vcn = 0, lcn = 0;
    for (std::size_t i = 0;;) {
        if (i >= size)
            return corrupt();
        const std::uint8_t header = p[i++];
        if (header == 0)
            return true;
        const unsigned lengthBytes = header & 0xF, offsetBytes = header >> 4;
        if (lengthBytes == 0 || lengthBytes > 8 || offsetBytes > 8 ||
            size - i < lengthBytes + offsetBytes)
            return corrupt();
        const std::uint64_t length = ReadLe(p + i, lengthBytes);
        i += lengthBytes;
        // Neither stream read here may be larger than the volume.
        if (length == 0 || length > static_cast<std::uint64_t>(totalClusters - vcn))
            return corrupt();
        Run run{vcn, -1, static_cast<std::int64_t>(length)};
        if (offsetBytes > 0) {
            std::uint64_t delta = ReadLe(p + i, offsetBytes);
            i += offsetBytes;
            if (offsetBytes < 8 && (delta >> (8 * offsetBytes - 1)))
                delta |= ~std::uint64_t{0} << (8 * offsetBytes); // sign-extend
            // The LCN is a running sum of deltas; overflow, a negative result or a run ending past
            // the volume is damage.
            if (__builtin_add_overflow(lcn, static_cast<std::int64_t>(delta), &lcn) || lcn < 0 ||
                run.length > totalClusters - lcn)
                return corrupt();
            run.lcn = lcn;
        }
        runs.push_back(run);
        vcn += run.length;
    }
}

// Fills s from one attribute header a of length bytes. Resident values are copied with their
// length as both sizes; non-resident ones have their sizes checked and runlist decoded, and the
// runs must end exactly at the header's highest VCN.
bool parseData(const std::uint8_t* a, std::size_t length, const Volume& vol, Stream& s) {
    if (a[8] == 0) { // resident
        const std::size_t valueLength = ReadLe(a + 0x10, 4), valueOffset = ReadLe(a + 0x14, 2);
        if (valueOffset > length || valueLength > length - valueOffset)
            return corrupt();
        s.resident = true;
        s.value.assign(a + valueOffset, a + valueOffset + valueLength);
        s.dataSize = s.initSize = static_cast<std::int64_t>(valueLength);
        return true;
    }
    if (length < 0x40)
        return corrupt();
    const auto highestVcn = static_cast<std::int64_t>(ReadLe(a + 0x18, 8));
    const std::size_t runsOffset = ReadLe(a + 0x20, 2);
    const auto allocated = static_cast<std::int64_t>(ReadLe(a + 0x28, 8));
    s.dataSize = static_cast<std::int64_t>(ReadLe(a + 0x30, 8));
    s.initSize = static_cast<std::int64_t>(ReadLe(a + 0x38, 8));
    // Compressed or encrypted clusters could not be read as they lie.
    if ((ReadLe(a + 0x0C, 2) & 0x40FF) || runsOffset < 0x40 || runsOffset >= length ||
        s.initSize < 0 || s.initSize > s.dataSize || s.dataSize > allocated)
        return corrupt();
    if (!decodeRuns(a + runsOffset, length - runsOffset, vol.totalClusters, s.runs))
        return false;
    // One past the last VCN mapped; e.g. runs of 8 and 4 clusters give 12, matching a highest VCN
    // of 11.
    const std::int64_t mapped = s.runs.empty() ? 0 : s.runs.back().vcn + s.runs.back().length;
    return mapped - 1 == highestVcn ? true : corrupt();
}

// The first extent (VCN 0) of the record's unnamed $DATA; it alone carries the sizes.
bool findData(const Bytes& rec, const Volume& vol, Stream& s) {
    // Walks attributes from the first-attribute offset up to bytes in use; reaching the end marker
    // before a match fails.
    const std::size_t used = ReadLe(&rec[0x18], 4), first = ReadLe(&rec[0x14], 2);
    if (used > rec.size() || first < 0x18)
        return corrupt();
    for (std::size_t off = first;;) {
        if (off > used || used - off < 4 || ReadLe(&rec[off], 4) == kAttrEnd)
            return corrupt(); // no such attribute, or no end marker
        const std::uint8_t* a = &rec[off];
        const std::size_t length = used - off < 8 ? 0 : ReadLe(a + 4, 4);
        if (length < 0x18 || length > used - off)
            return corrupt();
        // Unnamed $DATA (a[9] is the name length) that is resident or whose lowest VCN, at 0x10,
        // is 0.
        if (ReadLe(a, 4) == kAttrData && a[9] == 0 && (a[8] == 0 || ReadLe(a + 0x10, 8) == 0))
            return parseData(a, length, vol, s);
        off += length;
    }
}

// Bytes [offset, offset + size) of a stream. Neither $MFT nor $Bitmap is ever sparse.
bool readStream(Volume& vol, const Stream& s, std::int64_t offset, std::uint8_t* out,
                std::size_t size) {
    if (s.resident) {
        if (offset < 0 || static_cast<std::uint64_t>(offset) > s.value.size() ||
            size > s.value.size() - offset)
            return corrupt();
        std::memcpy(out, s.value.data() + offset, size);
        return true;
    }
    const auto cs = static_cast<std::int64_t>(vol.clusterSize);
    auto run = s.runs.begin();
    while (size > 0) {
        // Each pass copies what lies within one run; the run iterator only moves forward because
        // offset only grows.
        const std::int64_t vcn = offset / cs;
        while (run != s.runs.end() && vcn >= run->vcn + run->length)
            ++run;
        // A gap in the mapping or a sparse run is damage here.
        if (run == s.runs.end() || vcn < run->vcn || run->lcn < 0)
            return corrupt();
        // E.g. with 4096-byte clusters, offset 10000 is VCN 2; in a run starting at VCN 1 that is
        // 5904 bytes in.
        const std::int64_t within = offset - run->vcn * cs;
        const std::size_t n = std::min(size, static_cast<std::size_t>(run->length * cs - within));
        if (!vol.read(run->lcn * cs + within, out, n))
            return false;
        out += n;
        size -= n;
        offset += static_cast<std::int64_t>(n);
    }
    return true;
}

// Record index lies at index * recordSize within the MFT stream; its fixups are then undone and a
// free record fails.
bool readRecord(Volume& vol, const Stream& mft, std::int64_t index, Bytes& rec) {
    rec.resize(vol.recordSize);
    return readStream(vol, mft, index * vol.recordSize, rec.data(), rec.size()) && applyFixups(rec);
}

// Clear bits of the cluster bitmap; bytes past its initialized size count as zero.
bool countFree(Volume& vol, const Stream& bitmap, std::int64_t& freeClusters) {
    // needed rounds up to whole bytes: 10 clusters need 2.
    const std::int64_t total = vol.totalClusters, needed = (total + 7) / 8;
    if (bitmap.dataSize < needed)
        return corrupt();
    const std::int64_t readable = std::min(needed, bitmap.initSize);
    Bytes chunk(static_cast<std::size_t>(std::min<std::int64_t>(readable, kBitmapChunk)));
    std::int64_t used = 0;
    for (std::int64_t pos = 0; pos < readable;) {
        const auto n =
            static_cast<std::size_t>(std::min<std::int64_t>(kBitmapChunk, readable - pos));
        if (!readStream(vol, bitmap, pos, chunk.data(), n))
            return false;
        pos += static_cast<std::int64_t>(n);
        // Only the last chunk can end at needed; with 10 clusters the last byte keeps its low 2
        // bits, mask 0x03.
        if (pos == needed && total % 8) // bits past the last cluster
            chunk[n - 1] &= static_cast<std::uint8_t>((1u << (total % 8)) - 1);
        for (std::size_t i = 0; i < n; ++i)
            used += std::popcount(chunk[i]);
    }
    // Bits never read, past initSize, count as free.
    freeClusters = total - used;
    return true;
}

// The boot sector and the $DATA of $MFT: record 0 is $MFT itself, and its runlist leads to
// every other record.
bool openMft(Volume& vol, NTFS_VOLUME_DATA_BUFFER& out, Stream& mft) {
    std::uint8_t bs[512];
    if (!vol.read(0, bs, sizeof bs) || !parseBootSector(bs, vol, out))
        return false;
    Stream boot;
    // Until record 0 is parsed, the MFT is assumed contiguous from its start cluster to the end of
    // the volume; only record 0 is read through this guess.
    boot.runs.push_back({0, out.MftStartLcn, vol.totalClusters - out.MftStartLcn});
    Bytes rec;
    if (!readRecord(vol, boot, 0, rec) || !findData(rec, vol, mft))
        return false;
    // The real MFT must be non-resident, start where the boot sector says, and be initialized far
    // enough to hold $Bitmap's record.
    if (mft.resident || mft.runs.empty() || mft.runs[0].lcn != out.MftStartLcn ||
        mft.initSize < (kBitmapRecord + 1) * vol.recordSize)
        return corrupt();
    return true;
}

// A record by number, within the part of the MFT that holds records.
bool readMftRecord(Volume& vol, const Stream& mft, std::int64_t number, Bytes& rec) {
    // A number past the initialized part is NotFound rather than damage.
    if (number < 0 || number >= mft.initSize / vol.recordSize)
        return fail(ReadFault::NotFound);
    return readRecord(vol, mft, number, rec);
}

// Visit(type, attribute, length) for each attribute of a record, until it returns false.
template <class Visit> bool forEachAttribute(const Bytes& rec, Visit&& visit) {
    const std::size_t used = ReadLe(&rec[0x18], 4);
    if (used > rec.size())
        return corrupt();
    // The walk ends only at the end marker; running past bytes in use without one is damage.
    for (std::size_t off = ReadLe(&rec[0x14], 2);;) {
        if (off > used || used - off < 8)
            return corrupt();
        const std::uint8_t* a = &rec[off];
        const auto type = static_cast<std::uint32_t>(ReadLe(a, 4));
        if (type == kAttrEnd)
            return true;
        const std::size_t length = ReadLe(a + 4, 4);
        if (length < 0x18 || length > used - off)
            return corrupt();
        if (!visit(type, a, length))
            return false;
        off += length;
    }
}

// The whole value of a stream of at most Limit bytes.
bool readValue(Volume& vol, const Stream& s, std::int64_t limit, Bytes& value) {
    if (s.resident) {
        value = s.value;
        return true;
    }
    const std::int64_t mapped = s.runs.empty() ? 0 : s.runs.back().vcn + s.runs.back().length;
    // Only a stream readable in one go is accepted: fully initialized, within limit, and covered
    // by its runs; anything else is NotSupported rather than damage.
    if (s.initSize != s.dataSize || s.dataSize > limit ||
        s.dataSize > mapped * static_cast<std::int64_t>(vol.clusterSize))
        return fail(ReadFault::NotSupported); // in several pieces, or not worth reading
    value.resize(static_cast<std::size_t>(s.dataSize));
    return readStream(vol, s, 0, value.data(), value.size());
}

// Opens the MFT, then reads $Bitmap's record to count free clusters; out is copied to data only
// after every step succeeded, so data is untouched on failure.
bool readVolumeData(ByteReader& bytes, NTFS_VOLUME_DATA_BUFFER& data) {
    Volume vol{bytes};
    NTFS_VOLUME_DATA_BUFFER out;
    Stream mft, bitmap;
    Bytes rec;
    if (!openMft(vol, out, mft))
        return false;
    if (!readRecord(vol, mft, kBitmapRecord, rec) || !findData(rec, vol, bitmap) ||
        !countFree(vol, bitmap, out.FreeClusters))
        return false;
    out.MftValidDataLength = mft.initSize;
    data = out;
    return true;
}

// Returns the fixed-up bytes of a record; readRecord rejects free ones.
bool readFileRecord(ByteReader& bytes, std::int64_t number, std::vector<std::uint8_t>& record) {
    Volume vol{bytes};
    NTFS_VOLUME_DATA_BUFFER volume;
    Stream mft;
    Bytes rec;
    if (!openMft(vol, volume, mft) || !readMftRecord(vol, mft, number, rec))
        return false;
    record = std::move(rec);
    return true;
}

// Collects a folder's index: block size from $INDEX_ROOT, blocks from $INDEX_ALLOCATION and their
// in-use bits from $BITMAP, following the attribute list into extension records when parts were
// moved there. The visit lambda fills shared locals, so attributes from the base record and from
// extensions land in the same place.
bool readFolderIndex(ByteReader& bytes, std::int64_t number, NTFS_FOLDER_INDEX& out) {
    constexpr std::int64_t kMaxList = 1024 * 1024, kMaxIndex = std::int64_t(1) << 30;
    Volume vol{bytes};
    NTFS_VOLUME_DATA_BUFFER volume;
    Stream mft;
    Bytes rec;
    if (!openMft(vol, volume, mft) || !readMftRecord(vol, mft, number, rec))
        return false;
    // Record flag bit 1 marks a directory; any other record is treated as damage.
    if (!(ReadLe(&rec[0x16], 2) & 2)) // a folder's record
        return corrupt();
    std::uint64_t size = 0;
    Stream list, index, bitmap;
    bool listed = false, allocation = false, mapped = false;
    const auto visit = [&](std::uint32_t type, const std::uint8_t* a, std::size_t length) {
        Stream root;
        switch (type) {
        case kAttrIndexRoot:
            if (!parseData(a, length, vol, root) || !root.resident || root.value.size() < 0x10)
                return corrupt();
            // Offset 8 of the index root value holds the index block size.
            size = ReadLe(&root.value[8], 4);
            return true;
        case kAttrAttributeList:
            listed = true;
            return parseData(a, length, vol, list);
        case kAttrBitmap:
            mapped = true;
            return parseData(a, length, vol, bitmap);
        case kAttrIndexAllocation:
            // Only one non-resident allocation extent starting at VCN 0 is accepted; otherwise
            // NotSupported.
            if (a[8] != 1 || ReadLe(a + 0x10, 8) != 0 || allocation)
                return fail(ReadFault::NotSupported); // in several pieces
            allocation = true;
            return parseData(a, length, vol, index);
        default:
            return true;
        }
    };
    if (!forEachAttribute(rec, visit))
        return false;
    // Parts that no longer fit the folder's record lie in records of their own, which the
    // attribute list names.
    Bytes entries;
    if (listed && !readValue(vol, list, kMaxList, entries))
        return false;
    // Starting with the base record keeps entries that point back at it, or repeat an extension,
    // from being read twice.
    std::vector<std::int64_t> visited{number};
    // A trailing piece shorter than the smallest entry ends the walk.
    for (std::size_t at = 0; at + 0x1A <= entries.size();) {
        const std::size_t length = ReadLe(&entries[at + 4], 2);
        if (length < 0x1A || length > entries.size() - at)
            return corrupt();
        const auto type = static_cast<std::uint32_t>(ReadLe(&entries[at], 4));
        // The low six bytes of the file reference are the record number; the sequence number above
        // them is not checked.
        const auto record = static_cast<std::int64_t>(ReadLe(&entries[at + 0x10], 6));
        Bytes extension;
        if ((type == kAttrIndexRoot || type == kAttrIndexAllocation || type == kAttrBitmap) &&
            std::find(visited.begin(), visited.end(), record) == visited.end()) {
            visited.push_back(record);
            if (!readMftRecord(vol, mft, record, extension) || !forEachAttribute(extension, visit))
                return false;
        }
        at += length;
    }
    Bytes data, bits;
    if (allocation) {
        // The block size must be a power of two in the record range and divide the allocation's
        // length, so the block loop never runs past data.
        if (size < kFixupStride || size > kMaxRecordSize || !std::has_single_bit(size) ||
            index.dataSize % static_cast<std::int64_t>(size) != 0)
            return corrupt();
        if (!readValue(vol, index, kMaxIndex, data))
            return false;
        // An allocation without $BITMAP is damage; a failed read of an existing one keeps
        // readValue's fault.
        if (!mapped || !readValue(vol, bitmap, kMaxList, bits))
            return mapped ? false : corrupt();
        // Blocks never written hold no update sequence, and a free block's may be torn.
        for (std::size_t at = 0, block = 0; at < data.size(); at += size, ++block) {
            // Bit n tells whether block n is in use; blocks past the bitmap count as free.
            const bool inUse = block / 8 < bits.size() && (bits[block / 8] >> (block % 8) & 1);
            // Blocks without the INDX signature are left as they are; a failed update sequence
            // aborts only for a block in use, and the fault it records is read by reading() only
            // on failure.
            if (std::memcmp(&data[at], "INDX", 4) == 0 && !undoUpdateSequence(&data[at], size) &&
                inUse)
                return false;
        }
    }
    // Without an allocation, Blocks and Bitmap stay empty and BlockSize carries the root's value.
    out.Blocks = std::move(data);
    out.Bitmap = std::move(bits);
    out.BlockSize = static_cast<std::uint32_t>(size);
    return true;
}

// Returns one bit per MFT record within initSize from record 0's unnamed $BITMAP, zero-filled past
// the bitmap's initialized size.
bool readMftBitmap(ByteReader& bytes, Bytes& out) {
    Volume vol{bytes};
    NTFS_VOLUME_DATA_BUFFER volume;
    Stream mft, bitmap;
    Bytes rec;
    if (!openMft(vol, volume, mft) || !readRecord(vol, mft, 0, rec))
        return false;
    bool found = false;
    const auto visit = [&](std::uint32_t type, const std::uint8_t* a, std::size_t length) {
        // Named bitmaps and any after the first are skipped.
        if (type != kAttrBitmap || a[9] != 0 || found)
            return true;
        found = true;
        return parseData(a, length, vol, bitmap);
    };
    if (!forEachAttribute(rec, visit))
        return false;
    if (!found)
        return fail(ReadFault::NotSupported); // moved out by an attribute list
    // One bit per record that the MFT holds; bytes past the initialized size count as zero.
    const std::int64_t needed = (mft.initSize / vol.recordSize + 7) / 8;
    if (bitmap.dataSize < needed)
        return corrupt();
    Bytes bits(static_cast<std::size_t>(needed), 0);
    const std::int64_t readable = std::min(needed, bitmap.initSize);
    if (readable > 0 &&
        !readStream(vol, bitmap, 0, bits.data(), static_cast<std::size_t>(readable)))
        return false;
    out = std::move(bits);
    return true;
}

// Reads the slot raw rather than through readRecord, so free and never-written records come back
// too: a slot without the FILE signature yields an empty result; otherwise fixups are undone and
// each attribute's type, name, residency and resident value are listed.
bool readMftRecord(ByteReader& bytes, std::int64_t number, NTFS_MFT_RECORD& out) {
    Volume vol{bytes};
    NTFS_VOLUME_DATA_BUFFER volume;
    Stream mft;
    if (!openMft(vol, volume, mft))
        return false;
    if (number < 0 || number >= mft.initSize / vol.recordSize)
        return fail(ReadFault::NotFound);
    Bytes rec(vol.recordSize);
    if (!readStream(vol, mft, number * vol.recordSize, rec.data(), rec.size()))
        return false;
    NTFS_MFT_RECORD result;
    if (std::memcmp(rec.data(), "FILE", 4) != 0) { // a slot never written
        out = std::move(result);
        return true;
    }
    if (!undoRecordFixups(rec))
        return false;
    result.InUse = inUse(rec);
    result.SequenceNumber = static_cast<std::uint16_t>(ReadLe(&rec[0x10], 2));
    const auto visit = [&](std::uint32_t type, const std::uint8_t* a, std::size_t length) {
        NTFS_ATTRIBUTE attribute;
        attribute.Type = type;
        // The name is nameLength UTF-16 units at nameOffset, bounds-checked against the
        // attribute's length before reading.
        const std::size_t nameLength = a[9], nameOffset = ReadLe(a + 0x0A, 2);
        if (nameOffset > length || 2 * nameLength > length - nameOffset)
            return corrupt();
        for (std::size_t i = 0; i < nameLength; ++i)
            attribute.Name += static_cast<char16_t>(ReadLe(a + nameOffset + 2 * i, 2));
        attribute.Resident = a[8] == 0;
        if (attribute.Resident) {
            const std::size_t valueLength = ReadLe(a + 0x10, 4), valueOffset = ReadLe(a + 0x14, 2);
            if (valueOffset > length || valueLength > length - valueOffset)
                return corrupt();
            attribute.Value.assign(a + valueOffset, a + valueOffset + valueLength);
        }
        result.Attributes.push_back(std::move(attribute));
        return true;
    };
    if (!forEachAttribute(rec, visit))
        return false;
    out = std::move(result);
    return true;
}

// Runs a reader, so that a fault of the structures reaches the byte reader as well.
template <class Read> bool reading(ByteReader& bytes, Read read) {
    // Cleared first because the thread-local fault outlives each call.
    structureFault = ReadFault::None;
    if (read())
        return true;
    // A failure with no structure fault came from the byte reader itself, which already holds its
    // reason.
    return structureFault == ReadFault::None ? false : bytes.fail(structureFault);
}

} // namespace

// Each public entry point runs its reader through reading(), so structure faults reach bytes.
bool ReadNtfsMftBitmap(ByteReader& bytes, std::vector<std::uint8_t>& bitmap) {
    return reading(bytes, [&] { return readMftBitmap(bytes, bitmap); });
}

bool ReadNtfsMftRecord(ByteReader& bytes, std::int64_t number, NTFS_MFT_RECORD& record) {
    return reading(bytes, [&] { return readMftRecord(bytes, number, record); });
}

bool ReadNtfsVolumeData(ByteReader& bytes, NTFS_VOLUME_DATA_BUFFER& data) {
    return reading(bytes, [&] { return readVolumeData(bytes, data); });
}

bool ReadNtfsFileRecord(ByteReader& bytes, std::int64_t number, std::vector<std::uint8_t>& record) {
    return reading(bytes, [&] { return readFileRecord(bytes, number, record); });
}

bool ReadNtfsFolderIndex(ByteReader& bytes, std::int64_t number, NTFS_FOLDER_INDEX& index) {
    return reading(bytes, [&] { return readFolderIndex(bytes, number, index); });
}

} // namespace purgix
