// What the tests of deleted-name wiping share: a wiper in the names phase that records its
// progress, a platform that records what it creates and lists, and readers of raw images.
#pragma once

#include "WiperFixture.h"
#include "platform/ForwardingPlatform.h"
#include "storage/DriveInfos.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace purgix::testing {

using namespace test;

using Drive = MappedVolume;

inline void makeFolder(const std::string& path) {
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path << ": " << std::strerror(errno);
}

inline void writeSmall(const std::string& path, const std::string& content = "x") {
    std::ofstream out(path, std::ios::binary);
    out << content;
    ASSERT_TRUE(out.good()) << path;
}

// Fills the volume as the free-space fill leaves it, in a folder of its own: one file until
// the space runs out, then small files until not even an empty one can be created. Returns
// what it created, the folder last.
inline std::vector<std::string> fillVolume(const std::string& root) {
    const std::string folder = root + "FUELLUNG/";
    EXPECT_EQ(mkdir(folder.c_str(), 0700), 0) << std::strerror(errno);
    std::vector<std::string> made{folder + "FILLBIG.BIN"};
    const int big = open(made[0].c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    EXPECT_GE(big, 0) << std::strerror(errno);
    if (big >= 0) {
        const std::vector<char> block(1 << 20, 'F');
        for (std::size_t chunk : {std::size_t(1) << 20, std::size_t(4096), std::size_t(512)})
            while (write(big, block.data(), chunk) == static_cast<ssize_t>(chunk)) {
            }
        close(big);
    }
    for (int i = 0; i < 100000; ++i) {
        const std::string path = folder + "FILL" + std::to_string(i) + ".BIN";
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            break;
        made.push_back(path);
        (void)!write(fd, "s", 1);
        close(fd);
    }
    made.push_back(folder);
    return made;
}

inline void removeFill(const std::vector<std::string>& made) {
    for (const std::string& path : made)
        EXPECT_EQ(path.back() == '/' ? rmdir(path.c_str()) : unlink(path.c_str()), 0)
            << path << ": " << std::strerror(errno);
}

// What the operations ask of the system, and some refusals.
struct Recorder : ForwardingPlatform {
    std::vector<std::string> created; // by CREATE_NEW, successfully
    std::vector<std::string> folders; // created successfully
    std::vector<std::uint32_t> sleeps;
    std::function<bool(const std::string&)> refuseFile, refuseFolder;
    bool refuseIndex = false;
    bool refuseMftBitmap = false;
    // Answers for chosen records of the MFT instead of the volume.
    std::function<bool(std::int64_t, NTFS_MFT_RECORD&)> mftRecord;
    // Adjusts a successful reading of the NTFS volume data; false makes it fail.
    std::function<bool(NTFS_VOLUME_DATA_BUFFER&)> volumeData;

    Handle CreateFile(const std::string& path, std::uint32_t access, std::uint32_t share,
                      std::uint32_t disposition, std::uint32_t flags) override {
        if (disposition == CREATE_NEW && refuseFile && refuseFile(path)) {
            SetLastError(ERROR_DISK_FULL);
            return {};
        }
        Handle file = ForwardingPlatform::CreateFile(path, access, share, disposition, flags);
        if (disposition == CREATE_NEW && file.valid())
            created.push_back(path);
        return file;
    }
    bool CreateDirectory(const std::string& path) override {
        if (refuseFolder && refuseFolder(path)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        const bool made = ForwardingPlatform::CreateDirectory(path);
        if (made)
            folders.push_back(path);
        return made;
    }
    void Sleep(std::uint32_t ms) override {
        sleeps.push_back(ms);
        ForwardingPlatform::Sleep(ms);
    }
    bool GetNtfsVolumeData(Handle& volume, NTFS_VOLUME_DATA_BUFFER& data) override {
        if (!ForwardingPlatform::GetNtfsVolumeData(volume, data))
            return false;
        return volumeData ? volumeData(data) : true;
    }
    bool GetNtfsFolderIndex(Handle& volume, std::int64_t fileReference,
                            NTFS_FOLDER_INDEX& index) override {
        if (refuseIndex) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return false;
        }
        return ForwardingPlatform::GetNtfsFolderIndex(volume, fileReference, index);
    }
    bool GetNtfsMftBitmap(Handle& volume, std::vector<std::uint8_t>& bitmap) override {
        if (refuseMftBitmap) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return false;
        }
        return ForwardingPlatform::GetNtfsMftBitmap(volume, bitmap);
    }
    bool GetNtfsMftRecord(Handle& volume, std::int64_t number, NTFS_MFT_RECORD& record) override {
        return mftRecord && mftRecord(number, record)
                   ? true
                   : ForwardingPlatform::GetNtfsMftRecord(volume, number, record);
    }
    std::size_t createdIn(const std::string& folder) const {
        return std::count_if(created.begin(), created.end(), [&](const std::string& path) {
            return path.rfind(folder, 0) == 0 && path.find('/', folder.size()) == std::string::npos;
        });
    }
};

struct Call {
    std::string item;
    TWipePhase phase;
    std::int32_t pass, passCount;
    std::int64_t passDone, passTotal, jobDone, jobTotal;
    bool operator==(const Call&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Call& c) {
    return out << "{'" << c.item << "' " << static_cast<int>(c.phase) << " " << c.pass << "/"
               << c.passCount << " " << c.passDone << "/" << c.passTotal << " " << c.jobDone << "/"
               << c.jobTotal << "}";
}

// A prepared wiper in the deleted-names phase whose progress is recorded; Answer decides by
// the 0-based number of the store whether the job is stopped there.
struct NamesWiper {
    std::unique_ptr<TLxWiper> wiper;
    std::vector<Call> calls;
    std::function<bool(std::size_t)> answer;
    std::int32_t passes = 0;
    std::unique_ptr<RecordingSink> sink;

    explicit NamesWiper(const TempDir& logs) : wiper(fileWiper(logs, {})) {
        EXPECT_EQ(wiper->Prepare(), wrSuccess);
        wiper->Phase = phDeletedNames;
        passes = wiper->Algorithm ? wiper->Algorithm->Count() : 0;
        sink = std::make_unique<RecordingSink>(*wiper, [this](const TProgress& p) {
            calls.push_back({p.Item, p.Phase, p.Pass, p.PassCount, p.PassDone, p.PassTotal,
                             p.JobDone, p.JobTotal});
            return answer && answer(calls.size() - 1);
        });
    }
    TLxWiper* operator->() { return wiper.get(); }
    Call call(const std::string& item, std::int64_t passDone, std::int64_t jobDone,
              std::int64_t jobTotal) const {
        return {item, phDeletedNames, passes, passes, passDone, 1, jobDone, jobTotal};
    }
};

inline const char kFatDone[] = "T:\\ => Überschreiben von gelöschten Dateinamen abgeschlossen.\r\n";
inline const char kFatCancelled[] =
    "T:\\ => Überschreiben von gelöschten Dateinamen vom Anwender abgebrochen.\r\n";

// The parts of a long name as its long-name entries hold them contiguously in UTF-16: every
// entry takes 13 characters in fields of 5, 6 and 2.
inline std::vector<std::string> longNamePieces(const std::string& name) {
    std::vector<std::string> pieces;
    for (std::size_t block = 0; block < name.size(); block += 13)
        for (auto [from, length] : {std::pair{0u, 5u}, std::pair{5u, 6u}})
            if (block + from < name.size()) {
                const std::string piece = name.substr(block + from, length);
                if (piece.size() >= 4)
                    pieces.push_back(piece);
            }
    return pieces;
}

inline std::string readImage(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string data(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    EXPECT_TRUE(in.good()) << path;
    return data;
}

inline std::string utf16(const std::string& ascii) {
    std::string encoded;
    for (char c : ascii)
        encoded += {c, '\0'};
    return encoded;
}

// The offsets of the non-overlapping copies of needle in data.
inline std::vector<std::size_t> offsetsOf(std::string_view data, const std::string& needle) {
    std::vector<std::size_t> offsets;
    for (auto at = data.find(needle); at != std::string_view::npos;
         at = data.find(needle, at + needle.size()))
        offsets.push_back(at);
    return offsets;
}

// Copies of each name on the image, in one pass: the UTF-16 pieces of its long-name entries
// and its 8.3 form without the first letter, which deletion overwrites.
inline std::vector<std::size_t> fatNameCopies(std::string_view image,
                                              const std::vector<std::string>& names) {
    struct Needle {
        std::string bytes;
        std::size_t name, nextFree = 0;
    };
    std::vector<Needle> needles;
    for (std::size_t i = 0; i < names.size(); ++i) {
        needles.push_back({names[i].substr(1, 7), i});
        for (const std::string& piece : longNamePieces(names[i]))
            needles.push_back({utf16(piece), i});
    }
    std::unordered_map<std::string_view, std::vector<Needle*>> byStart;
    for (Needle& needle : needles)
        byStart[std::string_view(needle.bytes).substr(0, 2)].push_back(&needle);
    std::vector<std::size_t> copies(names.size());
    for (std::size_t at = 0; at + 2 <= image.size(); ++at) {
        const auto found = byStart.find(image.substr(at, 2));
        if (found == byStart.end())
            continue;
        for (Needle* needle : found->second)
            if (at >= needle->nextFree && image.substr(at, needle->bytes.size()) == needle->bytes) {
                ++copies[needle->name];
                needle->nextFree = at + needle->bytes.size();
            }
    }
    return copies;
}

inline std::size_t fatVolumeSize(const std::string& image) {
    const auto le = [&](std::size_t at, int bytes) {
        std::size_t value = 0;
        for (int i = bytes - 1; i >= 0; --i)
            value = value << 8 | static_cast<unsigned char>(image.at(at + i));
        return value;
    };
    const std::size_t sectors = le(19, 2) ? le(19, 2) : le(32, 4);
    return sectors * le(11, 2);
}

} // namespace purgix::testing
