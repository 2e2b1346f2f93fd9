// The list of files and folders the file wizard is to wipe: what the user adds by dialog, drag
// and drop, command line or from the recycle bins, with the totals beside it.
#pragma once

#include <QFileIconProvider>
#include <QHash>
#include <QLabel>
#include <QMultiHash>
#include <QObject>
#include <QStringList>
#include <QTreeWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace purgix {

class TSectionBar;
struct TRecylceEntry;

class TFileList : public QObject {
    Q_OBJECT
public:
    // Columns of a row: name, origin folder, the path that is wiped.
    TFileList(QTreeWidget* List, QLabel* TotalFileCount, QLabel* TotalFileSize,
              TSectionBar* Progress, QObject* Parent = nullptr);

    // One file or folder with everything below it, contents before their folder; missing
    // paths and entries already listed are left out, and a system folder or the root of a
    // system volume is refused with a message.
    void AddPath(const QString& Path);
    // Several paths in the given order, repainting suspended once around all of them.
    void AddPaths(const QStringList& Paths);
    // A recycle-bin item, children first; never treated as a duplicate.
    void AddRecyclerEntry(const TRecylceEntry& Entry);
    void UpdateFileTotals();
    void Clear();
    // Bytes of all rows, as the totals show them.
    std::int64_t TotalSize() const { return total_; }

    void lbl_AddFileClick();
    void lbl_AddDirectoryClick();
    // The bins of every drive; an error reading one stops there and is shown.
    void lbl_AddRecyclerClick();
    void lbl_RemoveSelectedClick();

    // What the dialogs return; tests replace them. Empty: the user cancelled.
    std::function<QStringList()> ChooseFiles;
    std::function<QString()> ChooseFolder;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // Says why when Path must never be wiped.
    bool refused(const QString& Path);
    void entryStep(const std::string& Path);
    bool listed(const QString& Path) const;
    std::string storedSpelling(const std::string& Path) const;
    void addRow(const QIcon& Icon, const QString& Caption, const QString& Origin,
                const QString& Path, std::int64_t Size);
    void recyclerRows(const TRecylceEntry& Entry);
    void flush();
    QIcon fileIcon(const QString& Path);
    QIcon folderIcon();

    QTreeWidget* list_;
    QLabel* count_;
    QLabel* size_;
    TSectionBar* progress_;
    QFileIconProvider icons_;
    QHash<QString, QIcon> iconBySuffix_;
    // Column 2 of every row, keyed in lower case: the duplicate test without a list scan.
    QMultiHash<QString, QString> index_;
    std::int64_t total_ = 0;
    // How the folders met by the duplicate test spell their entries, during one addition.
    struct TSpellings {
        std::unordered_set<std::string> exact;
        std::unordered_map<std::string, std::string> byLowerCase; // the first listed
    };
    mutable std::unordered_map<std::string, TSpellings> spellings_;
    // Rows made but not yet in the list: inserted in one go.
    QList<QTreeWidgetItem*> pending_;
};

} // namespace purgix
