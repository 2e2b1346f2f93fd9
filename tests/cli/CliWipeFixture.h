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

// In a child after fork(): becomes args[0] with its arguments, or ends.
[[noreturn]] inline void execArgs(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

// Runs args (args[0] the program) with its output piped back and hands each of its JSON events to
// onEvent, with the child's id, until onEvent returns false or the output ends; the status of
// the child's end as waitpid gives it.
inline int followEvents(const std::vector<std::string>& args,
                        const std::function<bool(pid_t, const nlohmann::json&)>& onEvent) {
    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("cannot make a pipe");
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("cannot start " + args[0]);
    if (child == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execArgs(args);
    }
    close(out[1]);
    FILE* stream = fdopen(out[0], "r");
    char line[4096];
    // Nothing more is read once onEvent is done: a child it killed may leave half a line.
    while (fgets(line, sizeof line, stream) && onEvent(child, nlohmann::json::parse(line))) {
    }
    fclose(stream);
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

inline std::vector<nlohmann::json> events(const std::string& out) {
    const nlohmann::json list = test::JsonLines(out);
    return {list.begin(), list.end()};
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
