// A wiper wired to a drive map for tests: the shipped method store, a log file in a temporary
// folder, and callbacks that record what they see.
#pragma once

#include "engine/LxWiper.h"
#include "fixtures/Fixtures.h"
#include "methods/WipeAlgorithms.h"
#include "platform/DriveMap.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

namespace purgix::testing {

inline std::string shippedStore() {
    const char* bin = std::getenv("PURGIX_BIN_DIR");
    return std::string(bin ? bin : ".") + "/DATA/algorithm.xml";
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline std::string dodGUID() {
    return kBuiltinMethodGUIDs[1];
}

// A file job on the drive T, which the map binds to root.
inline std::unique_ptr<TLxWiper> fileWiper(const test::TempDir& logs,
                                           const std::vector<std::string>& targets,
                                           const std::string& guid = dodGUID()) {
    auto wiper = std::make_unique<TLxWiper>();
    wiper->JobKind = jk_files;
    wiper->WriteLog = true;
    wiper->LogFileName = logs.file("report.txt");
    wiper->AlgorithmFile = shippedStore();
    wiper->AlgorithmGUID = guid;
    wiper->Targets = targets;
    return wiper;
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

} // namespace purgix::testing
