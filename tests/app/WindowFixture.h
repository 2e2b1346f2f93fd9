// The main window in tests: message boxes answered by a recorder, an ext4 volume bound to T and
// a partitioned disk image as disk 7, and a program folder of its own with the shipped method
// store, so that runs find their methods and write their reports into the test's folder.
#pragma once

#include "app/Messages.h"
#include "app/frmmain.h"
#include "fixtures/Fixtures.h"
#include "platform/DriveMap.h"

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace purgix::test {

// Answers every box as told and keeps what it was shown.
struct RecordedBox {
    QMessageBox::Icon icon;
    QString caption, text;
    bool owned;
};
class MessageRecorder : public TMessageService {
public:
    std::vector<RecordedBox> shown;
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    QMessageBox::StandardButton Show(QWidget* Owner, QMessageBox::Icon Icon, const QString& Caption,
                                     const QString& Text, QMessageBox::StandardButtons) override {
        shown.push_back({Icon, Caption, Text, Owner != nullptr});
        return answer;
    }
    QString last() const { return shown.empty() ? QString() : shown.back().text; }
    bool saw(const QString& text) const {
        for (const RecordedBox& box : shown)
            if (box.text == text)
                return true;
        return false;
    }
};

// The program as if installed in Folder (DATA/ and Logs/ there).
class ProgramIn : public PosixPlatform {
public:
    explicit ProgramIn(std::string Folder) : folder_(std::move(Folder)) {}
    std::string GetModuleFileName() override { return folder_ + "purgix"; }

private:
    std::string folder_;
};

struct WindowFixture {
    TempDir dir;
    TempDir program;
    MountedVolume volume{dir, FsKind::Ext4};
    DiskImage image{dir, "disk.img", 32 << 20};
    std::unique_ptr<DriveMapFile> map;
    std::unique_ptr<ScopedDriveMap> scoped;
    MessageRecorder messages;
    ScopedMessageService service{messages};
    ProgramIn platformHere{program.path()};
    ScopedPlatform here{platformHere};
    TGlobalConfig config;
    std::unique_ptr<TfmMain> window;

    WindowFixture() {
        RequireRoot();
        const char* bin = std::getenv("PURGIX_BIN_DIR");
        std::filesystem::create_directory(program.file("DATA"));
        std::filesystem::copy_file(std::string(bin ? bin : ".") + "/DATA/algorithm.xml",
                                   program.file("DATA/algorithm.xml"));
        WriteMbr(image.path(), {{2048, 20480, 0x83}});
        map = std::make_unique<DriveMapFile>(
            dir, std::vector<DriveMapEntry>{{"T", volume.mountPoint()}, {"7", image.path()}});
        scoped = std::make_unique<ScopedDriveMap>(map->path());
        config.ForceSave = false;
        window = std::make_unique<TfmMain>(config);
        window->show();
        QApplication::processEvents();
    }
    std::string file(const std::string& name, const std::string& content) {
        std::ofstream(volume.file(name)) << content;
        return volume.file(name);
    }
};

} // namespace purgix::test
