// Guards for work on a file that must leave it as it was, and the entries such work visits.
#pragma once

#include "platform/Platform.h"

#include <string>

namespace purgix {

// Files and hidden, read-only and system entries; no folders.
constexpr std::uint32_t kFileFilter = faReadOnly | faHidden | faSysFile | faVolumeID | faArchive;

// Links (reparse points), devices, FIFOs and sockets have no clusters of this volume behind
// them. A system file has, and is no exception.
constexpr std::uint32_t kNoClusters = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;

// The times of a file or folder as a whole. Some file systems take no times through a named
// stream's handle, so its write would leave the file with a new modification time.
class FileTimes {
public:
    explicit FileTimes(const std::string& path) : path_(path) {
        Handle file = open();
        saved_ = file.valid() && platform().GetFileTime(file, &creation_, &access_, &write_);
    }
    ~FileTimes() {
        if (!saved_)
            return;
        Handle file = open();
        if (file.valid())
            platform().SetFileTime(file, &creation_, &access_, &write_);
    }
    FileTimes(const FileTimes&) = delete;
    FileTimes& operator=(const FileTimes&) = delete;

private:
    // Closed again at once: the streams are opened exclusively in between. Folders too.
    Handle open() const {
        return platform().CreateFile(path_, GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    }

    const std::string& path_;
    bool saved_ = false;
    FILETIME creation_ = 0, access_ = 0, write_ = 0;
};

// Read-only is the one attribute that stands in the way of the write, and the only one the
// platform maps to permissions; clearing anything else could not be undone exactly.
class ReadOnlyLift {
public:
    explicit ReadOnlyLift(const std::string& path) : path_(path) {
        attributes_ = platform().GetFileAttributes(path_);
        lifted_ = attributes_ != INVALID_FILE_ATTRIBUTES &&
                  (attributes_ & FILE_ATTRIBUTE_READONLY) != 0 &&
                  platform().SetFileAttributes(path_, FILE_ATTRIBUTE_NORMAL);
    }
    ~ReadOnlyLift() {
        if (lifted_)
            platform().SetFileAttributes(path_, attributes_);
    }
    ReadOnlyLift(const ReadOnlyLift&) = delete;
    ReadOnlyLift& operator=(const ReadOnlyLift&) = delete;

private:
    const std::string& path_;
    std::uint32_t attributes_ = INVALID_FILE_ATTRIBUTES;
    bool lifted_ = false;
};

} // namespace purgix
