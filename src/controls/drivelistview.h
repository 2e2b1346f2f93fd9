// A report-style list of the computer's drives of chosen types, one row per drive with its
// name and icon, total size, free space and file system; sortable by every column.
#pragma once

#include "storage/DriveInfos.h"

#include <QTreeWidget>
#include <array>
#include <set>

namespace purgix {

using TDriveTypes = std::set<TDriveType>;

class TLxDriveListView : public QTreeWidget {
    Q_OBJECT
    Q_PROPERTY(bool Active READ Active WRITE SetActive STORED false)
    Q_PROPERTY(bool CheckBoxes READ CheckBoxes WRITE SetCheckBoxes)
    Q_PROPERTY(bool RowSelect READ RowSelect WRITE SetRowSelect)

public:
    explicit TLxDriveListView(QWidget* parent = nullptr);

    // Only drives of these types are listed (taken at the next fill).
    TDriveTypes DriveTypes = {DRIVE_REMOVABLE, DRIVE_FIXED};

    bool Active() const { return FActive; }
    // true fills the list once; false clears it. A refresh is false, then true.
    void SetActive(bool Value);
    // New rows carry an unticked check box.
    bool CheckBoxes() const { return FCheckBoxes; }
    void SetCheckBoxes(bool Value) { FCheckBoxes = Value; }
    bool RowSelect() const { return selectionBehavior() == QAbstractItemView::SelectRows; }
    void SetRowSelect(bool Value);

    // Removes every row together with its drive.
    void Clear() { clear(); }
    // The drive a row describes (nullptr for the placeholder row).
    static TDriveInfo* Drive(const QTreeWidgetItem* Row);
    // What a click on a column header does: OnColumnClick, then sort by the column; the next
    // click on the same column sorts the other way.
    void ColumnClick(int Column);

    // Size texts with the user's separators: "512 Byte", "1.024,00 KB".
    static QString SizeText(std::int64_t Size);

signals:
    void OnColumnClick(int Column);

private:
    void fill();
    void sortRows(int SortParameter);

    bool FActive = false;
    bool FCheckBoxes = false;
    std::array<int, 4> FTags = {1, 2, 3, 4};
};

} // namespace purgix
