// What the command line's wiping tests share: the program's path, its JSON events, planted files.
#pragma once

#include "JsonLines.h"
#include "engine/WipeLog.h"
#include "fixtures/Fixtures.h"
#include "storage/FormatSize.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <linux/fs.h>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace purgix::testing {

using namespace test;

inline std::string cliPath() {
    const char* bin = std::getenv("PURGIX_BIN_DIR");
    return std::string(bin ? bin : ".") + "/purgix-cli";
}

inline std::vector<nlohmann::json> events(const std::string& out) {
    const nlohmann::json list = test::JsonLines(out);
    return {list.begin(), list.end()};
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline std::string plant(const std::string& path, const std::string& marker, std::size_t size) {
    std::string content;
    while (content.size() < size)
        content += marker + "#";
    content.resize(size);
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

} // namespace purgix::testing
