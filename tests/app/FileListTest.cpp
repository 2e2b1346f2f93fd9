#include "app/FileList.h"

#include "QtPrinting.h"
#include "app/Messages.h"
#include "app/frmmain.h"
#include "controls/lxsectionbar.h"
#include "fixtures/Fixtures.h"
#include "platform/DriveMap.h"
#include "platform/ForwardingPlatform.h"
#include "platform/Platform.h"

#include <QApplication>
#include <QFileDialog>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace purgix {
namespace {

using namespace test;
namespace fs = std::filesystem;

class MessageRecorder : public TMessageService {
public:
    std::vector<std::pair<QMessageBox::Icon, QString>> shown;
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    QMessageBox::StandardButton Show(QWidget*, QMessageBox::Icon Icon, const QString&,
                                     const QString& Text, QMessageBox::StandardButtons) override {
        shown.emplace_back(Icon, Text);
        return answer;
    }
};

void put(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// A $I file as Windows Vista to 8.1 writes it: the size at 8, the path in 260 characters at 24.
std::string indexFile(std::uint64_t size, std::u16string_view path) {
    std::string bytes(24 + 520, '\0');
    bytes[0] = 1;
    for (int i = 0; i < 8; ++i)
        bytes[8 + i] = static_cast<char>(size >> (8 * i) & 0xFF);
    for (std::size_t i = 0; i < path.size() && i < 260; ++i) {
        bytes[24 + 2 * i] = static_cast<char>(path[i] & 0xFF);
        bytes[25 + 2 * i] = static_cast<char>(path[i] >> 8);
    }
    return bytes;
}

// The file list of the wizard page on its own, over volumes bound to drive letters.
struct ListFixture {
    TempDir dir;
    MessageRecorder messages;
    ScopedMessageService service{messages};
    QWidget page;
    QTreeWidget* list = new QTreeWidget(&page);
    QLabel* count = new QLabel("0", &page);
    QLabel* size = new QLabel("0,0 MB", &page);
    TSectionBar* bar = new TSectionBar(&page);
    TFileList files{list, count, size, bar};
    std::unique_ptr<DriveMapFile> map;
    std::unique_ptr<ScopedDriveMap> scoped;

    ListFixture() {
        RequireRoot();
        list->setColumnCount(3);
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        page.show();
    }
    void bind(const std::vector<DriveMapEntry>& drives) {
        scoped.reset();
        map.reset(); // the new map takes the old one's file name
        map = std::make_unique<DriveMapFile>(dir, drives);
        scoped = std::make_unique<ScopedDriveMap>(map->path());
    }
    // Column Column of every row, with base taken off the front.
    std::vector<std::string> column(int Column, const std::string& base = {}) const {
        std::vector<std::string> out;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            std::string text = list->topLevelItem(i)->text(Column).toStdString();
            if (!base.empty() && text.rfind(base, 0) == 0)
                text.erase(0, base.size());
            out.push_back(text);
        }
        return out;
    }
};

struct VolumeFixture : ListFixture {
    MountedVolume volume{dir, FsKind::Ext4};
    std::string root = volume.mountPoint();
    VolumeFixture() { bind({{"T", volume.mountPoint()}}); }
};

TEST(FileList, EntryStepListsContentsBeforeTheirFolderAndEveryEntryOnce) {
    VolumeFixture f;
    const std::string& r = f.root;
    put(r + "dir/a.txt", "12345");
    put(r + "dir/.hidden", "h");
    put(r + "dir/sub/b.txt", "bbb");
    put(r + "top.txt", "tt");
    put(r + "Top.txt", "other"); // its own file here: names differ in case only
    fs::create_directories(r + "empty");
    fs::create_directories(r + "elsewhere");
    put(r + "elsewhere/inside.txt", "i");
    fs::create_directory_symlink(r + "elsewhere", r + "dir/link");
    put(r + "outer/keep.txt", "k");
    fs::create_directories(r + "outer/inner");
    const ScopedMount inner = TmpfsOn(r + "outer/inner"); // not entered
    put(r + "outer/inner/x.txt", "x");

    struct Case {
        std::vector<std::string> added;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {{"dir"}, {"dir/.hidden", "dir/a.txt", "dir/link", "dir/sub/b.txt", "dir/sub/", "dir/"}},
        {{"dir/sub/b.txt", "dir/"},
         {"dir/sub/b.txt", "dir/.hidden", "dir/a.txt", "dir/link", "dir/sub/", "dir/"}},
        {{"top.txt", "top.txt", "./top.txt", "dir/../top.txt"}, {"top.txt"}},
        {{"top.txt", "Top.txt"}, {"top.txt", "Top.txt"}},
        {{"missing", "dir/sub", "TOP.TXT", "dir/sub/b.txt"}, {"dir/sub/b.txt", "dir/sub/"}},
        {{"empty"}, {"empty/"}},
        {{"outer"}, {"outer/inner/", "outer/keep.txt", "outer/"}},
    };
    for (const Case& c : cases) {
        f.files.Clear();
        for (const std::string& path : c.added)
            f.files.AddPath(QString::fromStdString(r + path));
        EXPECT_EQ(f.column(2, r), c.rows) << c.added.front();
        EXPECT_EQ(f.count->text().toStdString(), std::to_string(c.rows.size()));
    }

    f.files.Clear();
    f.files.AddPath(QString::fromStdString(r + "dir/sub"));
    EXPECT_EQ(f.column(0), (std::vector<std::string>{"b.txt", "sub"}));
    EXPECT_EQ(f.column(1, r), (std::vector<std::string>{"dir/sub/", "dir/sub/"}));
    EXPECT_FALSE(f.list->topLevelItem(0)->icon(0).isNull());
}

TEST(FileList, NamesThatDifferInCaseAreOneRowWhereTheFileSystemIgnoresCase) {
    ListFixture f;
    MountedVolume volume(f.dir, FsKind::Fat32);
    f.bind({{"T", volume.mountPoint()}});
    put(volume.file("Dir/Name.txt"), "12345");
    ASSERT_TRUE(fs::exists(volume.file("DIR/NAME.TXT")));
    f.files.AddPaths({QString::fromStdString(volume.file("DIR/NAME.TXT")),
                      QString::fromStdString(volume.file("dir"))});
    EXPECT_EQ(f.column(2, volume.mountPoint()), (std::vector<std::string>{"DIR/NAME.TXT", "dir/"}));
    EXPECT_EQ(f.files.TotalSize(), 5);
}

TEST(FileList, TotalsCountRowsAndAddUpTheirFiles) {
    VolumeFixture f;
    put(f.root + "dir/a.txt", std::string(3000, 'a'));
    put(f.root + "dir/sub/b.txt", "bbb");
    fs::create_directories(f.root + "empty");

    f.files.AddPath(QString::fromStdString(f.root + "empty"));
    EXPECT_EQ(f.count->text(), "1");
    EXPECT_EQ(f.size->text(), "0 Byte");
    f.files.AddPath(QString::fromStdString(f.root + "dir"));
    EXPECT_EQ(f.count->text(), "5");
    EXPECT_EQ(f.files.TotalSize(), 3003);
    EXPECT_EQ(f.size->text(), "2,93 KB");
    f.files.Clear();
    EXPECT_EQ(f.count->text(), "0");
    EXPECT_EQ(f.files.TotalSize(), 0);
}

TEST(FileList, DeleteKeyAndActionRemoveTheSelectedRows) {
    VolumeFixture f;
    QStringList paths;
    for (int i = 0; i < 5; ++i) {
        put(f.root + "f" + std::to_string(i), std::string(10 * (i + 1), 'x'));
        paths << QString::fromStdString(f.root + "f" + std::to_string(i));
    }
    f.files.AddPaths(paths);
    ASSERT_EQ(f.files.TotalSize(), 150);

    for (int i : {0, 2, 4})
        f.list->topLevelItem(i)->setSelected(true);
    f.list->setFocus();
    QTest::keyClick(f.list, Qt::Key_Down); // other keys are the list's own
    EXPECT_EQ(f.list->topLevelItemCount(), 5);
    f.list->clearSelection();
    for (int i : {0, 2, 4})
        f.list->topLevelItem(i)->setSelected(true);
    QTest::keyClick(f.list, Qt::Key_Delete);
    EXPECT_EQ(f.column(2, f.root), (std::vector<std::string>{"f1", "f3"}));
    EXPECT_EQ(f.count->text(), "2");
    EXPECT_EQ(f.files.TotalSize(), 20 + 40);

    // A removed entry is no duplicate any more.
    f.files.AddPath(paths[0]);
    EXPECT_EQ(f.column(2, f.root), (std::vector<std::string>{"f1", "f3", "f0"}));
    f.list->clearSelection();
    f.list->topLevelItem(0)->setSelected(true);
    f.files.lbl_RemoveSelectedClick();
    EXPECT_EQ(f.column(2, f.root), (std::vector<std::string>{"f3", "f0"}));
    EXPECT_EQ(f.files.TotalSize(), 40 + 10);
    EXPECT_EQ(f.count->text(), "2");
}

TEST(FileList, DialogsAddWhatTheyReturnInOrder) {
    VolumeFixture f;
    put(f.root + "b.txt", "b");
    put(f.root + "a.txt", "a");
    put(f.root + "dir/c.txt", "c");
    f.files.ChooseFiles = [&] {
        return QStringList{QString::fromStdString(f.root + "b.txt"),
                           QString::fromStdString(f.root + "a.txt")};
    };
    f.files.ChooseFolder = [&] { return QString::fromStdString(f.root + "dir"); };
    f.files.lbl_AddFileClick();
    f.files.lbl_AddDirectoryClick();
    EXPECT_EQ(f.column(2, f.root),
              (std::vector<std::string>{"b.txt", "a.txt", "dir/c.txt", "dir/"}));
    f.files.ChooseFiles = [] { return QStringList(); }; // cancelled
    f.files.ChooseFolder = [] { return QString(); };
    f.files.lbl_AddFileClick();
    f.files.lbl_AddDirectoryClick();
    EXPECT_EQ(f.list->topLevelItemCount(), 4);
}

// Started through pkexec or sudo, the program runs as root: its dialogs open in the home of
// the person who started it, not in root's.
class StartedBy : public ForwardingPlatform {
public:
    explicit StartedBy(std::string Home) : home_(std::move(Home)) {}
    bool GetUserIdentity(std::uint32_t& userId, std::string& userName,
                         std::string& homeFolder) override {
        userId = 1000;
        userName = "anna";
        homeFolder = home_;
        return true;
    }

private:
    std::string home_;
};

TEST(FileList, DialogsOpenInTheHomeOfWhoStartedTheProgram) {
    ListFixture f;
    const std::string home = f.dir.file("anna") + "/";
    std::filesystem::create_directory(home);
    StartedBy starter(home);
    ScopedPlatform scoped(starter);
    for (const auto& choose : {std::function<void()>([&] { f.files.ChooseFiles(); }),
                               std::function<void()>([&] { f.files.ChooseFolder(); })}) {
        QString opened;
        QTimer::singleShot(0, [&] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                opened = dialog->directory().absolutePath() + "/";
                dialog->reject();
            }
        });
        choose();
        EXPECT_EQ(opened.toStdString(), home);
    }
}

// A scratch folder bound as C: stands for the system drive.
TEST(FileList, SystemFoldersAndTheRootOfTheSystemDriveAreRefusedWithTheReason) {
    ListFixture f;
    const std::string c = f.dir.file("c");
    put(c + "/etc/config", "config");
    put(c + "/docs/a.txt", "a");
    put(c + "/usr/bin/tool", "tool");
    f.bind({{"C", c}});
    f.files.ChooseFolder = [&] { return QString::fromStdString(c); };
    f.files.lbl_AddDirectoryClick();
    f.files.ChooseFiles = [&] {
        return QStringList{QString::fromStdString(c + "/etc"),
                           QString::fromStdString(c + "/docs/a.txt")};
    };
    f.files.lbl_AddFileClick();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(c + "/usr/"))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.list->viewport(), &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.list->viewport(), &drop);

    EXPECT_EQ(f.column(2, c), (std::vector<std::string>{"/docs/a.txt"}));
    EXPECT_EQ(f.files.TotalSize(), 1);
    const auto text = [](const std::string& path, const char* why) {
        return std::make_pair(
            QMessageBox::Warning,
            QString::fromStdString("\"" + path + "\" ist " + why + " und wird nicht vernichtet."));
    };
    EXPECT_EQ(f.messages.shown, (std::vector<std::pair<QMessageBox::Icon, QString>>{
                                    text(c, "das Wurzelverzeichnis des Systemlaufwerks C:"),
                                    text(c + "/etc", "ein Systemordner des Systemlaufwerks C:"),
                                    text(c + "/usr", "ein Systemordner des Systemlaufwerks C:")}));
}

// Every job of files belongs to a drive: a file on none is refused with the reason.
TEST(FileList, AFileOnNoDriveIsRefusedWithTheReason) {
    VolumeFixture f;
    const std::string loose = f.dir.writeFile("loose.txt", "loose");
    f.files.AddPath(QString::fromStdString(loose));
    EXPECT_EQ(f.list->topLevelItemCount(), 0);
    ASSERT_EQ(f.messages.shown.size(), 1u);
    EXPECT_EQ(f.messages.shown[0].second,
              QString::fromStdString("\"" + loose +
                                     "\" liegt auf keinem Laufwerk der Laufwerkszuordnung und "
                                     "wird nicht vernichtet."));
}

TEST(FileList, DroppedFilesAndFoldersAreAdded) {
    VolumeFixture f;
    put(f.root + "a.txt", "a");
    put(f.root + "dir/b.txt", "bb");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(f.root + "dir")),
                  QUrl::fromLocalFile(QString::fromStdString(f.root + "gone.txt")),
                  QUrl("https://example.invalid/x"),
                  QUrl::fromLocalFile(QString::fromStdString(f.root + "a.txt"))});
    QWidget* target = f.list->viewport();

    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    EXPECT_EQ(f.column(2, f.root), (std::vector<std::string>{"dir/b.txt", "dir/", "a.txt"}));
    EXPECT_EQ(f.files.TotalSize(), 3);

    QMimeData text;
    text.setText("no files");
    QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &refused);
    EXPECT_FALSE(refused.isAccepted());
}

TEST(FileList, RecycleBinsOfEveryDriveComeWithTheirContentsFirst) {
    VolumeFixture f;
    const std::string bin = f.root + "$Recycle.Bin/S-1-5-21/";
    put(bin + "$IAB12CD.txt", indexFile(4, u"C:\\docs\\report.txt"));
    put(bin + "$RAB12CD.txt", "data");
    put(bin + "$IFOLDER", indexFile(0, u"C:\\docs\\album"));
    put(bin + "$RFOLDER/one.jpg", "11");
    put(bin + "$RFOLDER/deeper/two.jpg", "222");
    put(bin + "$IGONE", indexFile(1, u"C:\\restored.txt")); // its item went back
    TempDir second;
    put(second.file(".Trash-0/files/notes.md"), "nnnnn");
    put(second.file(".Trash-0/info/notes.md.trashinfo"),
        "[Trash Info]\nPath=/home/user/notes.md\nDeletionDate=2024-05-01T10:00:00\n");
    f.bind({{"T", f.volume.mountPoint()}, {"U", second.path()}});

    f.files.lbl_AddRecyclerClick();
    const std::vector<std::string> rows = {bin + "$RAB12CD.txt",
                                           bin + "$RFOLDER/deeper/two.jpg",
                                           bin + "$RFOLDER/deeper/",
                                           bin + "$RFOLDER/one.jpg",
                                           bin + "$RFOLDER/", //
                                           second.file(".Trash-0/files/notes.md")};
    EXPECT_EQ(f.column(2), rows);
    EXPECT_EQ(f.column(0), (std::vector<std::string>{"report.txt", "two.jpg", "deeper", "one.jpg",
                                                     "album", "notes.md"}));
    EXPECT_EQ(f.column(1), std::vector<std::string>(6, "Papierkorb"));
    EXPECT_EQ(f.files.TotalSize(), 4 + 3 + 2 + 5);
    EXPECT_EQ(f.count->text(), "6");
    EXPECT_FALSE(f.bar->isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(f.list->updatesEnabled());
    EXPECT_TRUE(f.messages.shown.empty());

    // Without a duplicate test: a second time lists everything again.
    f.files.lbl_AddRecyclerClick();
    EXPECT_EQ(f.list->topLevelItemCount(), 12);
    EXPECT_EQ(f.files.TotalSize(), 2 * 14);
    // A path of the bin added by hand is one already listed.
    f.files.AddPath(QString::fromStdString(bin + "$RAB12CD.txt"));
    EXPECT_EQ(f.list->topLevelItemCount(), 12);
}

TEST(FileList, ABinThatCannotBeReadStopsTheActionAndSaysSo) {
    VolumeFixture f;
    TempDir first;
    put(first.file("$Recycle.Bin/$IAAAAAA"), indexFile(1, u"S:\\kept.txt"));
    put(first.file("$Recycle.Bin/$RAAAAAA"), "k");
    const std::string held = f.root + "$Recycle.Bin/$IBBBBBB";
    put(held, indexFile(2, u"T:\\held.txt"));
    put(f.root + "$Recycle.Bin/$RBBBBBB", "hh");
    f.bind({{"S", first.path()}, {"T", f.volume.mountPoint()}});
    put(f.root + "before.txt", "before");
    f.files.AddPath(QString::fromStdString(f.root + "before.txt"));

    {
        Handle holder = platform().CreateFile(held, GENERIC_READ, 0, OPEN_EXISTING, 0);
        ASSERT_TRUE(holder.valid());
        f.files.lbl_AddRecyclerClick();
    }
    EXPECT_EQ(f.column(0), (std::vector<std::string>{"before.txt", "kept.txt"}));
    EXPECT_EQ(f.count->text(), "2");
    EXPECT_EQ(f.files.TotalSize(), 6 + 1);
    EXPECT_FALSE(f.bar->isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(f.list->updatesEnabled());
    ASSERT_EQ(f.messages.shown.size(), 1u);
    EXPECT_EQ(f.messages.shown[0].first, QMessageBox::Critical);
    EXPECT_TRUE(f.messages.shown[0].second.contains("Laufwerk T:"));
    EXPECT_TRUE(f.messages.shown[0].second.contains(QString::fromStdString(held)))
        << f.messages.shown[0].second.toStdString();
}

TEST(FileList, TheWindowAddsBinsOnRequestAndRecordsTheListedSize) {
    VolumeFixture f;
    put(f.root + "$Recycle.Bin/$IAAAAAA", indexFile(3, u"C:\\x.txt"));
    put(f.root + "$Recycle.Bin/$RAAAAAA", "xxx");
    put(f.root + "dir/y.txt", "yyyy");
    put(f.root + "c/etc/config", "config"); // a scratch system drive
    f.bind({{"T", f.root}, {"C", f.root + "c"}});
    TGlobalConfig config;
    config.ForceSave = false;
    TfmMain window(config);
    window.show();
    QApplication::processEvents();
    f.messages.shown.clear();

    window.StartCommandLine({"/recycler"});
    EXPECT_EQ(window.panels->currentWidget(), window.pn_deletefiles);
    ASSERT_EQ(window.lv_DeleteFiles->topLevelItemCount(), 1);
    EXPECT_EQ(window.lv_DeleteFiles->topLevelItem(0)->text(1), "Papierkorb");
    EXPECT_FALSE(window.SectionBar1->isVisible());
    window.HandOver("/file\r\n" + QString::fromStdString(f.root + "dir\r\n" + f.root + "c/etc") +
                    "\r\n");
    EXPECT_EQ(window.lbl_TotalFileCount->text(), "3");
    ASSERT_EQ(f.messages.shown.size(), 1u);
    EXPECT_TRUE(f.messages.shown[0].second.startsWith(
        QString::fromStdString("\"" + f.root + "c/etc\" ist ein Systemordner")));
    f.messages.shown.clear();

    window.wiz_Files->NextButton()->click();
    f.messages.answer = QMessageBox::Yes;
    window.wiz_Files->NextButton()->click();
    EXPECT_EQ(config.LastDeletionFileCount, 3);
    EXPECT_EQ(config.LastDeletionFileSize, 3 + 4);

    QTest::mouseClick(window.lbl_DeleteFile, Qt::LeftButton);
    EXPECT_EQ(window.lv_DeleteFiles->topLevelItemCount(), 0);
    EXPECT_EQ(window.lbl_TotalFileCount->text(), "0");
}

} // namespace
} // namespace purgix
