// A wiper wired to a drive map for tests: the shipped method store, a log file in a temporary
// folder, and callbacks that record what they see.
#pragma once

#include "engine/LxWiper.h"
#include "fixtures/Fixtures.h"
#include "methods/WipeAlgorithms.h"
#include "platform/DriveMap.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <sys/stat.h>
#include <vector>

namespace purgix::testing {

inline std::string dodGUID() {
    return kBuiltinMethodGUIDs[1];
}

// A file job on the drive T, which the map binds to root.
inline std::unique_ptr<TLxWiper> fileWiper(const test::TempDir& logs,
                                           const std::vector<std::string>& targets,
                                           const std::string& guid = dodGUID()) {
    auto wiper = std::make_unique<TLxWiper>();
    wiper->JobKind = jk_files;
    wiper->Settings.WriteLog = true;
    wiper->LogFileName = logs.file("report.txt");
    wiper->Settings.AlgorithmFile = test::ShippedStore();
    wiper->Settings.AlgorithmGUID = guid;
    wiper->Targets = targets;
    return wiper;
}

// Keeps every progress a wiper stores and stops the job at the first one that StopAt accepts,
// as a person pressing cancel just then would.
class RecordingSink : public TProgressSink {
public:
    std::vector<TProgress> stores;
    std::function<bool(const TProgress&)> StopAt;
    std::stop_source stop;

    explicit RecordingSink(TLxWiper& wiper, std::function<bool(const TProgress&)> stopAt = {})
        : StopAt(std::move(stopAt)) {
        wiper.Sink = this;
        wiper.Stop = stop.get_token();
    }
    void Store(const TProgress& progress) override {
        TProgressSink::Store(progress);
        stores.push_back(progress);
        if (StopAt && StopAt(progress))
            stop.request_stop();
    }
};

// The names in a folder (ending with '/'), without "." and "..".
inline std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    TSearchRec rec;
    for (int r = platform().FindFirst(folder + "*", faAnyFile, rec); r == 0;
         r = platform().FindNext(rec))
        if (rec.Name != "." && rec.Name != "..")
            names.push_back(rec.Name);
    platform().FindClose(rec);
    return names;
}

// The lines of a CR LF text.
inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            break;
        start = end + 2;
    }
    return lines;
}

// A volume of the given kind bound to the drive T: for the scope of a test.
struct MappedVolume {
    test::TempDir dir;
    test::MountedVolume volume;
    test::TempDir logs;
    test::DriveMapFile map;
    ScopedDriveMap scoped;

    explicit MappedVolume(test::FsKind kind, std::uint64_t size = 0)
        : volume(dir, kind, size ? size : test::DefaultImageSize(kind)),
          map(logs, {{"T", volume.mountPoint()}}), scoped(map.path()) {}
    std::string file(const std::string& name) const { return volume.file(name); }
    std::string root() const { return volume.mountPoint(); }
    std::string write(const std::string& name, const std::string& content) {
        std::ofstream(file(name), std::ios::binary) << content;
        return file(name);
    }
    std::string folder(const std::string& name) {
        if (mkdir(file(name).c_str(), 0755) != 0)
            throw std::runtime_error("cannot make folder " + file(name));
        return file(name) + "/";
    }
    // A file of size bytes repeating marker.
    std::string plant(const std::string& name, const std::string& marker, std::size_t size) {
        std::string content;
        while (content.size() < size)
            content += marker + "|";
        content.resize(size);
        std::ofstream(file(name), std::ios::binary) << content;
        return file(name);
    }
};

// A device that takes Budget bytes and then fails: false (the write refused, nothing written)
// once the write would go past it, else the budget is spent.
inline bool SpendWriteBudget(std::int64_t& Budget, std::size_t Size, std::uint32_t& Written) {
    if (std::int64_t(Size) > Budget) {
        Written = 0;
        platform().SetLastError(ERROR_IO_DEVICE);
        return false;
    }
    Budget -= std::int64_t(Size);
    return true;
}

} // namespace purgix::testing
