// The main window in tests: message boxes answered by a recorder, an ext4 volume bound to T and
// a partitioned disk image as disk 7, and a program folder of its own with the shipped method
// store, so that runs find their methods and write their reports into the test's folder.
#pragma once

#include "MessageRecorder.h"
#include "app/Messages.h"
#include "app/frmmain.h"
#include "fixtures/Fixtures.h"
#include "platform/DriveMap.h"
#include "platform/ForwardingPlatform.h"

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace purgix::test {

// The program as if installed in Folder (DATA/ and Logs/ there).
class ProgramIn : public ForwardingPlatform {
public:
    explicit ProgramIn(std::string Folder) : folder_(std::move(Folder)) {}
    std::string GetModuleFileName() override { return folder_ + "purgix"; }

private:
    std::string folder_;
};

// What a window test needs besides T: another volume bound to U, disk 7 as a loop device.
struct WindowSetup {
    FsKind kind = FsKind::Ext4;
    bool secondVolume = false;
    bool diskOnLoop = false;
};

struct WindowFixture {
    TempDir dir;
    TempDir program;
    MountedVolume volume;
    std::unique_ptr<MountedVolume> second;
    DiskImage image{dir, "disk.img", 32 << 20};
    std::unique_ptr<LoopDevice> loop;
    std::unique_ptr<DriveMapFile> map;
    std::unique_ptr<ScopedDriveMap> scoped;
    MessageRecorder messages;
    ScopedMessageService service{messages};
    ProgramIn platformHere{program.path()};
    ScopedPlatform here{platformHere};
    TGlobalConfig config;
    std::unique_ptr<TfmMain> window;

    explicit WindowFixture(WindowSetup setup = {})
        : volume(dir, setup.kind, setup.kind == FsKind::Fat32 ? 40 << 20 : 0) {
        RequireRoot();
        const char* bin = std::getenv("PURGIX_BIN_DIR");
        std::filesystem::create_directory(program.file("DATA"));
        for (const char* file : {"DATA/algorithm.xml", "DATA/modules.xml"})
            std::filesystem::copy_file(std::string(bin ? bin : ".") + "/" + file,
                                       program.file(file));
        WriteMbr(image.path(), {{2048, 20480, 0x83}});
        std::vector<DriveMapEntry> entries{{"T", volume.mountPoint()}};
        if (setup.secondVolume) {
            second = std::make_unique<MountedVolume>(dir, FsKind::Ext4);
            entries.push_back({"U", second->mountPoint()});
        }
        if (setup.diskOnLoop) {
            loop = std::make_unique<LoopDevice>(image.path());
            loop->addPartitions();
        }
        entries.push_back({"7", loop ? loop->path() : image.path()});
        map = std::make_unique<DriveMapFile>(dir, entries);
        scoped = std::make_unique<ScopedDriveMap>(map->path());
        config.ForceSave = false;
        window = std::make_unique<TfmMain>(config);
        window->show();
        QApplication::processEvents();
    }
    std::string file(const std::string& name, const std::string& content,
                     const MountedVolume* on = nullptr) {
        const std::string path = (on ? *on : volume).file(name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
};

} // namespace purgix::test
