// purgix-cli's --json output is one JSON object per line, so that a script can read it as it
// comes; this reads it that way and fails the test on any line that is not one object.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace purgix::test {

inline nlohmann::json JsonLines(const std::string& out) {
    nlohmann::json list = nlohmann::json::array();
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
        EXPECT_TRUE(object.is_object()) << "not one JSON object: " << line;
        list.push_back(std::move(object));
    }
    EXPECT_TRUE(out.empty() || out.back() == '\n') << "the last line is cut off: " << out;
    return list;
}

} // namespace purgix::test
