#include "jobs/ProgramPaths.h"

#include "fixtures/Fixtures.h"
#include "platform/ForwardingPlatform.h"
#include "platform/Platform.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace purgix {
namespace {

namespace fs = std::filesystem;

// The program as if its executable lay at Exe.
class ProgramAt : public ForwardingPlatform {
public:
    explicit ProgramAt(std::string Exe) : exe_(std::move(Exe)) {}
    std::string GetModuleFileName() override { return exe_; }

private:
    std::string exe_;
};

class ScopedStateDir {
public:
    explicit ScopedStateDir(const std::string& Folder) {
        setenv("PURGIX_STATE_DIR", Folder.c_str(), 1);
    }
    ~ScopedStateDir() { unsetenv("PURGIX_STATE_DIR"); }
    ScopedStateDir(const ScopedStateDir&) = delete;
    ScopedStateDir& operator=(const ScopedStateDir&) = delete;
};

std::string contents(const std::string& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

// <dir>/usr/bin/purgix with its data in <dir>/usr/share/purgix/, state below <dir>/var/.
struct InstalledTree {
    test::TempDir dir;
    std::string prefix = dir.file("usr/");
    std::string state = dir.file("var/");
    ProgramAt program{prefix + "bin/purgix"};
    ScopedPlatform here{program};
    ScopedStateDir stateDir{state};

    InstalledTree() {
        fs::create_directories(prefix + "bin");
        fs::create_directories(prefix + "share/purgix/DATA");
        std::ofstream(prefix + "share/purgix/DATA/algorithm.xml") << "<shipped/>";
    }
};

TEST(ProgramPaths, TheBuildTreeKeepsEverythingBesideTheProgram) {
    test::TempDir dir;
    fs::create_directories(dir.file("bin/DATA"));
    // DATA/ beside the binary wins over a share/purgix/ above it.
    fs::create_directories(dir.file("share/purgix/DATA"));
    ProgramAt program(dir.file("bin/purgix"));
    ScopedPlatform here(program);
    const std::string bin = dir.file("bin/");
    EXPECT_FALSE(Installed());
    EXPECT_EQ(DataFolder(), bin);
    EXPECT_EQ(AlgorithmFile(), bin + "DATA/algorithm.xml");
    EXPECT_EQ(LocaleFolder(), bin + "locale/");
    EXPECT_EQ(LogPath(), bin + "Logs/");
}

TEST(ProgramPaths, InstalledTheStoreIsSeededOnceAndStateIsForRootAlone) {
    InstalledTree tree;
    EXPECT_TRUE(Installed());
    EXPECT_EQ(DataFolder(), tree.prefix + "share/purgix/");
    EXPECT_EQ(LocaleFolder(), tree.prefix + "share/locale/");

    const std::string store = tree.state + "lib/purgix/algorithm.xml";
    EXPECT_EQ(AlgorithmFile(), store);
    EXPECT_EQ(contents(store), "<shipped/>");
    // No temporary name is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(tree.state + "lib/purgix"), {}), 1);
    // The user's own methods stay: a later start does not seed again.
    std::ofstream(store) << "<mine/>";
    EXPECT_EQ(AlgorithmFile(), store);
    EXPECT_EQ(contents(store), "<mine/>");

    EXPECT_EQ(LogPath(), tree.state + "log/purgix/");
    for (const char* folder : {"lib", "lib/purgix", "log", "log/purgix"})
        EXPECT_EQ(fs::status(tree.state + folder).permissions() & fs::perms::all,
                  fs::perms::owner_all)
            << folder;
    // Nothing is written beside the binaries or into the shared data.
    EXPECT_TRUE(fs::is_empty(tree.prefix + "bin"));
    EXPECT_EQ(contents(tree.prefix + "share/purgix/DATA/algorithm.xml"), "<shipped/>");
}

TEST(ProgramPaths, InstalledWithoutWritableStateTheShippedStoreIsRead) {
    InstalledTree tree;
    // A file where the state folder belongs: nothing can be made below it, not even by root.
    std::ofstream(tree.dir.file("var")) << "";
    EXPECT_EQ(AlgorithmFile(), tree.prefix + "share/purgix/DATA/algorithm.xml");
}

} // namespace
} // namespace purgix
