/*
 * Drives TLxDriveListView against a fake platform that answers every drive query from a fixed
 * table. It checks which drives become rows, the texts in their columns, sorting by header clicks,
 * check boxes and selection across sorts, and the placeholder painted during enumeration. The
 * fixture declares the fake, then the ScopedPlatform, then the view, so the view is destroyed
 * while the fake is still installed. A last test mounts a real ext4 volume under a mapped letter
 * and compares the view with what that file system reports.
 */
#include "controls/drivelistview.h"

#include "fixtures/Fixtures.h"
#include "platform/DriveMap.h"
#include "platform/ForwardingPlatform.h"
#include "storage/FormatSize.h"

#include <QEvent>
#include <QHeaderView>
#include <QTest>
#include <gtest/gtest.h>
#include <map>

namespace purgix {
namespace {

using namespace test;

// type is one of the DRIVE_ constants; total and free are in bytes.
struct FakeDrive {
    std::uint32_t type;
    std::string displayName;
    std::string fileSystem;
    std::uint64_t total;
    std::uint64_t free;
};

// Answers the drive queries from a table; the drives have no device behind them.
class DrivePlatform : public ForwardingPlatform {
public:
    explicit DrivePlatform(std::map<char, FakeDrive> drives) : drives_(std::move(drives)) {}

    // Runs inside GetLogicalDrives, so a test can look at the view while the drives are being
    // enumerated.
    std::function<void()> onEnumerate;
    int enumerations = 0;
    std::uint32_t errorMode = 0;
    // Copies errorMode at each enumeration, so a test can see the mode that was in force then and
    // compare it with the one restored afterwards.
    std::uint32_t errorModeWhileEnumerating = 0;

    std::uint32_t SetErrorMode(std::uint32_t mode) override {
        // Returns the previous mode, as SetErrorMode is expected to, so the caller can put it
        // back.
        return std::exchange(errorMode, mode);
    }
    std::uint32_t GetLogicalDrives() override {
        ++enumerations;
        errorModeWhileEnumerating = errorMode;
        if (onEnumerate)
            onEnumerate();
        std::uint32_t mask = 0;
        for (const auto& [letter, drive] : drives_)
            mask |= 1u << (letter - 'A');
        return mask;
    }
    std::string DriveRootPath(char letter) override {
        // Unknown letters get an empty root, which the other queries never receive.
        return drives_.contains(letter) ? std::string("/drives/") + letter + "/" : std::string();
    }
    std::uint32_t GetDriveType(const std::string& root) override { return drive(root).type; }
    bool SHGetFileInfo(const std::string& root, std::string& displayName,
                       std::int32_t& iconIndex) override {
        displayName = drive(root).displayName;
        // The drive type doubles as the icon index, so drives of different types get different
        // icons.
        iconIndex = static_cast<std::int32_t>(drive(root).type);
        return true;
    }
    bool GetVolumeNameForVolumeMountPoint(const std::string&, std::string&) override {
        return false;
    }
    bool GetVolumeInformation(const std::string& root, std::string* label, std::uint32_t*,
                              std::uint32_t*, std::string* fileSystem) override {
        if (label)
            label->clear();
        if (fileSystem)
            *fileSystem = drive(root).fileSystem;
        return true;
    }
    bool GetDiskFreeSpaceEx(const std::string& root, std::uint64_t* freeToCaller,
                            std::uint64_t* total, std::uint64_t* totalFree) override {
        // Free space for the caller and total free space are the same value here, since there are
        // no quotas.
        for (std::uint64_t* value : {freeToCaller, totalFree})
            if (value)
                *value = drive(root).free;
        if (total)
            *total = drive(root).total;
        return true;
    }
    bool GetDiskFreeSpace(const std::string&, std::uint32_t* sectorsPerCluster,
                          std::uint32_t* bytesPerSector, std::uint32_t*, std::uint32_t*) override {
        *sectorsPerCluster = 8;
        *bytesPerSector = 512;
        return true;
    }

private:
    // "/drives/" is 8 characters long, so index 8 of a root such as "/drives/D/" is the letter.
    // map::at throws on a letter not in the table.
    const FakeDrive& drive(const std::string& root) const { return drives_.at(root.at(8)); }
    std::map<char, FakeDrive> drives_;
};

// Display names sort the other way round than the letters; sizes in yet another order.
const std::map<char, FakeDrive> kDrives = {
    {'D', {DRIVE_FIXED, "Zeta (D:)", "xfs", 1073741824, 10}},
    {'E', {DRIVE_REMOVABLE, "Mid (E:)", "ext4", 1024, 5000}},
    {'F', {DRIVE_FIXED, "  Alpha (F:)  ", "btrfs", 1048576, 5}},
    {'G', {DRIVE_CDROM, "Disc (G:)", "iso9660", 700000000, 0}},
};

// Reads the rows top to bottom into a string of drive letters, such as "DEF".
std::string letters(const TLxDriveListView& view) {
    std::string result;
    for (int i = 0; i < view.topLevelItemCount(); ++i)
        result += TLxDriveListView::Drive(view.topLevelItem(i))->DriveLetter;
    return result;
}

class DriveList : public testing::Test {
protected:
    DrivePlatform fake{kDrives};
    ScopedPlatform scoped{fake};
    TLxDriveListView view;
};

TEST_F(DriveList, FillListsTheChosenTypesWithTheirTexts) {
    view.SetActive(true);
    ASSERT_EQ(letters(view), "DEF"); // the CD drive is not of a chosen type
    const QTreeWidgetItem& f = *view.topLevelItem(2);
    EXPECT_EQ(f.text(0), "Alpha (F:)");
    // F's display name comes out trimmed. Its total of 1048576 bytes is 1024 KB, written with a
    // dot for thousands and a comma for decimals.
    EXPECT_EQ(f.text(1), "1.024,00 KB");
    EXPECT_EQ(f.text(2), "5 Byte");
    EXPECT_EQ(f.text(3), "btrfs");
    EXPECT_EQ(view.topLevelItem(0)->text(1), "1.024,00 MB");
    // E's 1024 bytes stay in bytes, while its free 5000 bytes become 5000/1024 ≈ 4.88 KB.
    EXPECT_EQ(view.topLevelItem(1)->text(1), "1024 Byte");
    EXPECT_EQ(view.topLevelItem(1)->text(2), "4,88 KB");
    EXPECT_EQ(view.headerItem()->text(1), "Größe");
    EXPECT_EQ(view.columnWidth(3), 100);
}

TEST_F(DriveList, DriveTypesChooseTheRows) {
    struct Case {
        TDriveTypes types;
        std::string expected;
    };
    for (const Case& c :
         {Case{{}, ""}, Case{{DRIVE_CDROM}, "G"}, Case{{DRIVE_REMOVABLE, DRIVE_CDROM}, "EG"}}) {
        view.DriveTypes = c.types;
        view.SetActive(true);
        EXPECT_EQ(letters(view), c.expected);
        view.SetActive(false);
        EXPECT_EQ(view.topLevelItemCount(), 0);
    }
}

TEST_F(DriveList, PlaceholderIsPaintedWhileTheDrivesAreExamined) {
    // Takes a snapshot of the row names at every paint of the viewport. It returns false so the
    // paint still goes ahead.
    struct PaintRecorder : QObject {
        TLxDriveListView* view = nullptr;
        std::vector<QStringList> paints;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) {
                QStringList rows;
                for (int i = 0; i < view->topLevelItemCount(); ++i)
                    rows << view->topLevelItem(i)->text(0);
                paints.push_back(rows);
            }
            return false;
        }
    } recorder;
    recorder.view = &view;
    view.resize(400, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Installed after the window is exposed, so the first paints, made before any rows exist, are
    // not recorded.
    view.viewport()->installEventFilter(&recorder);
    bool updatesWhileEnumerating = true;
    fake.onEnumerate = [&] { updatesWhileEnumerating = view.updatesEnabled(); };

    view.SetActive(true);

    ASSERT_FALSE(recorder.paints.empty());
    // No event loop runs after SetActive returns. The last recorded paint therefore happened
    // inside it, and it showed only the placeholder row.
    EXPECT_EQ(recorder.paints.back(), QStringList{"Wird ermittelt..."});
    EXPECT_FALSE(updatesWhileEnumerating); // the placeholder stays on screen meanwhile
    EXPECT_TRUE(view.updatesEnabled());
    EXPECT_EQ(letters(view), "DEF");
    // The fake saw SEM_FAILCRITICALERRORS while enumerating and 0 afterwards, so the view set the
    // mode around enumeration and then restored it.
    EXPECT_EQ(fake.errorModeWhileEnumerating, SEM_FAILCRITICALERRORS);
    EXPECT_EQ(fake.errorMode, 0u); // restored
}

TEST_F(DriveList, ActivatingTwiceKeepsTheRows) {
    view.SetActive(true);
    QTreeWidgetItem* first = view.topLevelItem(0);
    view.SetActive(true);
    // Activating an already active view neither enumerates again nor replaces its items; only
    // deactivating and reactivating refills the rows.
    EXPECT_EQ(fake.enumerations, 1);
    EXPECT_EQ(view.topLevelItem(0), first);
    view.SetActive(false);
    view.SetActive(true);
    EXPECT_EQ(fake.enumerations, 2);
}

TEST_F(DriveList, EachColumnSortsByItsValueAndTurnsItsOwnDirection) {
    view.SetActive(true);
    std::vector<int> raised;
    QObject::connect(&view, &TLxDriveListView::OnColumnClick,
                     [&](int column) { raised.push_back(column); });
    struct Click {
        int column;
        std::string expected;
    };
    // Column 1 sorts by total size: E 1024 < F 1048576 < D 1073741824 gives EFD. Column 2 sorts by
    // free space: F 5 < D 10 < E 5000 gives FDE, ascending even though column 1 was last
    // descending.
    for (const Click& c : {Click{0, "DEF"},  // letters, not the display names
                           Click{0, "FED"},  // same column again: descending
                           Click{1, "EFD"},  // total size, ascending
                           Click{1, "DFE"},  // descending
                           Click{2, "FDE"},  // free space starts ascending
                           Click{3, "FED"},  // "btrfs", "ext4", "xfs"
                           Click{0, "DEF"}}) // the name column remembered its direction
    {
        // Emits the header's signal directly, just as a mouse click on the section would.
        view.header()->sectionClicked(c.column);
        EXPECT_EQ(letters(view), c.expected) << "column " << c.column;
    }
    EXPECT_EQ(raised, (std::vector<int>{0, 0, 1, 1, 2, 3, 0}));
}

TEST_F(DriveList, SortingKeepsTheSelection) {
    view.SetActive(true);
    view.SetCheckBoxes(true);
    view.topLevelItem(1)->setSelected(true); // E
    // Two clicks sort ascending and then descending; E stays in the middle, and it must still be
    // the only selected row.
    view.ColumnClick(0);
    view.ColumnClick(0);
    ASSERT_EQ(view.selectedItems().size(), 1);
    EXPECT_EQ(TLxDriveListView::Drive(view.selectedItems()[0])->DriveLetter, 'E');
}

TEST_F(DriveList, CheckBoxesAreOfferedWhenAskedFor) {
    view.SetCheckBoxes(true);
    view.SetActive(true);
    EXPECT_EQ(view.topLevelItem(0)->checkState(0), Qt::Unchecked);
    view.topLevelItem(0)->setCheckState(0, Qt::Checked);
    view.ColumnClick(0);
    // The comment notes that D moves to the end; it must still be ticked there, so the check state
    // travels with the item.
    view.ColumnClick(0); // D moves to the end and keeps its tick
    EXPECT_EQ(view.topLevelItem(2)->checkState(0), Qt::Checked);
}

TEST(DriveListMounted, ListsAMountedExt4Volume) {
    // Mounting the volume needs root privileges.
    RequireRoot();
    TempDir dir;
    MountedVolume volume(dir, FsKind::Ext4);
    // The map file assigns letter T to the volume's mount point; ScopedDriveMap is given that
    // file's path for the rest of the test.
    DriveMapFile map(dir, {{"T", volume.mountPoint()}});
    ScopedDriveMap scoped(map.path());

    TLxDriveListView view;
    view.DriveTypes = {DRIVE_FIXED, DRIVE_REMOVABLE};
    view.SetActive(true);
    ASSERT_EQ(view.topLevelItemCount(), 1);
    const TDriveInfo& drive = *TLxDriveListView::Drive(view.topLevelItem(0));
    EXPECT_EQ(drive.DriveLetter, 'T');
    EXPECT_GT(drive.TotalSize, 0);
    // Compares against FormatSize of the reported sizes, so the test does not depend on how large
    // the volume happens to be.
    EXPECT_EQ(view.topLevelItem(0)->text(1).toStdString(), FormatSize(drive.TotalSize));
    EXPECT_EQ(view.topLevelItem(0)->text(2).toStdString(), FormatSize(drive.FreeSize));
    EXPECT_EQ(view.topLevelItem(0)->text(3), "ext4");
    view.SetActive(false); // the rows' drives go before the volume does
}

} // namespace
} // namespace purgix
