#include "fixtures/Command.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace purgix {
namespace {

test::CommandResult cli(std::vector<std::string> args) {
    const char* bin = std::getenv("PURGIX_BIN_DIR");
    args.insert(args.begin(), std::string(bin ? bin : ".") + "/purgix-cli");
    return test::RunCommand(args);
}

int lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(Cli, UsageErrorsExitWithTwoAndOneLine) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{}, "no command given"},
        {{"frobnicate"}, "frobnicate"},
        {{"list"}, "list what?"},
        {{"list", "methods", "--bogus"}, "--bogus"},
        {{"-m", "nosuchmethod", "list", "methods"}, "unknown method 'nosuchmethod'"},
        {{"list", "methods", "--method", "9"}, "unknown method '9'"},
        {{"--drives", "/nonexistent/map", "list", "methods"}, "/nonexistent/map"},
    };
    for (const auto& c : cases) {
        const auto result = cli(c.args);
        EXPECT_EQ(result.exitCode, 2) << test::Describe(c.args);
        EXPECT_EQ(lines(result.err), 1) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_TRUE(result.out.empty()) << result.out;
    }
}

TEST(Cli, HelpAndVersion) {
    const auto help = cli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option :
         {"--drives", "--log-dir", "--method", "--json", "--quiet", "--yes", "list"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    const auto version = cli({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("purgix-cli ", 0), 0u) << version.out;
}

TEST(Cli, ListMethodsShowsTheShippedStore) {
    const auto text = cli({"list", "methods", "-m", "dod"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(lines(text.out), 6); // header and five methods
    EXPECT_NE(text.out.find("{BA105C21-0FDC-41CC-9444-42F2EC96200}"), std::string::npos);

    const auto json = cli({"list", "methods", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const auto methods = nlohmann::json::parse(json.out);
    ASSERT_EQ(methods.size(), 5u);
    const int passes[] = {1, 3, 7, 7, 35};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(methods[i]["position"], i);
        EXPECT_EQ(methods[i]["passes"], passes[i]);
        EXPECT_EQ(methods[i]["readonly"], true);
    }
    EXPECT_EQ(methods[4]["guid"], "{EAFA203F-C30D-4439-AABB-D83384855C66}");
}

} // namespace
} // namespace purgix
