/*
 * Lists one row per logical drive whose type is in DriveTypes, showing the trimmed display name, a
 * style icon chosen by drive type, total and free size texts and the file system text. Each row is
 * a TDriveRow that owns its TDriveInfo, so clearing the widget also deletes the drives, and
 * Drive() recovers the info from any row. Filling first paints a single placeholder row, then
 * examines the drive bitmask with updates and critical-error dialogs suppressed. A header click
 * emits OnColumnClick, sorts by that column's signed tag and negates the tag, so the next click
 * reverses the order.
 */
#include "drivelistview.h"

#include "storage/FormatSize.h"

#include <QApplication>
#include <QHeaderView>
#include <QStyle>
#include <algorithm>
#include <memory>

namespace purgix {

namespace {

// A row owns the drive it shows.
class TDriveRow : public QTreeWidgetItem {
public:
    // The row takes ownership, so the drive lives exactly as long as the row does.
    explicit TDriveRow(std::unique_ptr<TDriveInfo> drive) : Drive(std::move(drive)) {}
    std::unique_ptr<TDriveInfo> Drive;
};

// Strips only spaces, from both ends: "  C:  " gives "C:". Empty or all-space text gives an empty
// QString.
QString trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return QString();
    return QString::fromStdString(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// The icon index of a drive is its type here.
QIcon driveIcon(std::int32_t iconIndex) {
    // Any type not listed here, such as a fixed drive, gets the hard disk icon.
    switch (iconIndex) {
    case DRIVE_REMOVABLE:
        return QApplication::style()->standardIcon(QStyle::SP_DriveFDIcon);
    case DRIVE_REMOTE:
        return QApplication::style()->standardIcon(QStyle::SP_DriveNetIcon);
    case DRIVE_CDROM:
        return QApplication::style()->standardIcon(QStyle::SP_DriveCDIcon);
    default:
        return QApplication::style()->standardIcon(QStyle::SP_DriveHDIcon);
    }
}

// Collapses any value to -1, 0 or 1, so results can be negated uniformly for descending sorts.
int sign(long long value) {
    return (value > 0) - (value < 0);
}

// Both texts are lowercased first, so the order ignores case.
int compareText(const QString& a, const QString& b) {
    return sign(QString::localeAwareCompare(a.toLower(), b.toLower()));
}

// abs(parameter) picks the column: 1 drive letter, 2 total size, 3 free size, 4 file system. A
// negative parameter reverses the result, and any other value gives 0, which leaves the order
// unchanged.
int compareDrives(const TDriveInfo& a, const TDriveInfo& b, int parameter) {
    int result = 0;
    switch (std::abs(parameter)) {
    case 1:
        result = compareText(QString(QChar(a.DriveLetter)), QString(QChar(b.DriveLetter)));
        break;
    case 2:
        // The ternary yields -1, or the bool of the second test, so 0 for equal and 1 for greater.
        result = sign(a.TotalSize < b.TotalSize ? -1 : a.TotalSize > b.TotalSize);
        break;
    case 3:
        result = sign(a.FreeSize < b.FreeSize ? -1 : a.FreeSize > b.FreeSize);
        break;
    case 4:
        result = compareText(QString::fromStdString(FileSystemText(a)),
                             QString::fromStdString(FileSystemText(b)));
        break;
    }
    return parameter < 0 ? -result : result;
}

// Drives without a medium must not raise system dialogs while the list is filled.
class ErrorModeScope {
public:
    // Remembers the previous error mode and restores it in the destructor, so the suppression
    // lasts only while the scope object exists.
    ErrorModeScope() : saved_(platform().SetErrorMode(SEM_FAILCRITICALERRORS)) {}
    ~ErrorModeScope() { platform().SetErrorMode(saved_); }
    ErrorModeScope(const ErrorModeScope&) = delete;
    ErrorModeScope& operator=(const ErrorModeScope&) = delete;

private:
    std::uint32_t saved_;
};

class UpdatesSuspended {
public:
    // Painting stays off from construction until destruction, including on early exit.
    explicit UpdatesSuspended(QWidget& widget) : widget_(widget) {
        widget_.setUpdatesEnabled(false);
    }
    ~UpdatesSuspended() { widget_.setUpdatesEnabled(true); }
    UpdatesSuspended(const UpdatesSuspended&) = delete;
    UpdatesSuspended& operator=(const UpdatesSuspended&) = delete;

private:
    QWidget& widget_;
};

} // namespace

TLxDriveListView::TLxDriveListView(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The four columns match compareDrives parameters 1 to 4 through FTags.
    setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Größe"), QStringLiteral("Frei"),
                     QStringLiteral("Dateisystem")});
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(false);
    setColumnWidth(3, 100);
    connect(header(), &QHeaderView::sectionClicked, this, &TLxDriveListView::ColumnClick);
}

void TLxDriveListView::SetActive(bool Value) {
    // Setting the current value again does nothing, so setting true twice does not refill.
    if (Value == FActive)
        return;
    if (Value)
        fill();
    else
        Clear();
    FActive = Value;
}

void TLxDriveListView::SetRowSelect(bool Value) {
    setSelectionBehavior(Value ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

TDriveInfo* TLxDriveListView::Drive(const QTreeWidgetItem* Row) {
    const auto* row = dynamic_cast<const TDriveRow*>(Row);
    return row ? row->Drive.get() : nullptr;
}

QString TLxDriveListView::SizeText(std::int64_t Size) {
    return QString::fromStdString(FormatSize(Size));
}

void TLxDriveListView::fill() {
    Clear();
    // This placeholder row has no drive, so Drive() returns nullptr for it.
    addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("Wird ermittelt...")}));
    // Painted synchronously before updates are suspended, so the placeholder is visible during the
    // slow drive queries.
    viewport()->repaint();

    // The placeholder stays on screen while the drives are examined.
    UpdatesSuspended suspended(*this);
    // The placeholder is removed here, but with updates off the screen keeps showing it until the
    // suspension ends at function exit.
    Clear();
    ErrorModeScope errorMode;
    const std::uint32_t drives = platform().GetLogicalDrives();
    // Bit n of the mask stands for letter 'A' + n; for example, bit 2 is drive C.
    for (int bit = 0; bit < 26; ++bit) {
        if (!(drives & (1u << bit)))
            continue;
        auto drive = std::make_unique<TDriveInfo>(static_cast<char>('A' + bit));
        // Types above DRIVE_RAMDISK are skipped even when they are listed in DriveTypes.
        if (drive->DriveType > DRIVE_RAMDISK || !DriveTypes.contains(drive->DriveType))
            continue;
        auto* row = new TDriveRow(std::move(drive));
        const TDriveInfo& info = *row->Drive;
        row->setText(0, trimmed(info.DisplayName));
        row->setIcon(0, driveIcon(info.IconIndex));
        row->setText(1, SizeText(info.TotalSize));
        row->setText(2, SizeText(info.FreeSize));
        row->setText(3, QString::fromStdString(FileSystemText(info)));
        if (FCheckBoxes)
            row->setCheckState(0, Qt::Unchecked);
        addTopLevelItem(row);
    }
    // Only the first three columns are fitted; column 3 keeps the width of 100 set in the
    // constructor.
    for (int column = 0; column < 3; ++column)
        resizeColumnToContents(column);
}

void TLxDriveListView::ColumnClick(int Column) {
    // A column without a tag is ignored and emits no signal.
    if (Column < 0 || Column >= static_cast<int>(FTags.size()))
        return;
    emit OnColumnClick(Column);
    // The current tag sorts, then flips. Column 1 sorts ascending with tag 1, the tag becomes -1,
    // and the next click sorts descending.
    sortRows(FTags[Column]);
    FTags[Column] = -FTags[Column];
}

void TLxDriveListView::sortRows(int SortParameter) {
    // Rows are taken out and re-added in order. Taking them loses the current item and selection,
    // so both are recorded first.
    std::vector<QTreeWidgetItem*> rows;
    std::vector<QTreeWidgetItem*> selected;
    QTreeWidgetItem* current = currentItem();
    for (QTreeWidgetItem* row : selectedItems())
        selected.push_back(row);
    while (topLevelItemCount() > 0)
        rows.push_back(takeTopLevelItem(0));
    std::stable_sort(rows.begin(), rows.end(), [&](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        const TDriveInfo* da = Drive(a);
        const TDriveInfo* db = Drive(b);
        // A row without a drive is never ordered before another row, and no row is ordered before
        // it.
        return da && db && compareDrives(*da, *db, SortParameter) < 0;
    });
    for (QTreeWidgetItem* row : rows)
        addTopLevelItem(row);
    // NoUpdate restores the current item without disturbing the selection, which is reapplied
    // next.
    if (current)
        setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    for (QTreeWidgetItem* row : selected)
        row->setSelected(true);
}

} // namespace purgix
