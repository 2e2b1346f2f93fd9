/*
 * Keeps the list of files to wipe. A chosen path is walked, rows are collected in pending_ and
 * added to the view in one flush, while index_ maps each lower-cased path to its spellings so that
 * each file is listed once. total_ sums the row sizes, and removing a row subtracts its size
 * again. Paths arrive from the file and folder dialogs, from drag and drop, and from each drive's
 * recycle bin. FrozenView halts repainting during bulk additions, and UpdateFileTotals writes
 * count and size to the labels afterwards.
 */
#include "FileList.h"

#include "FileDialog.h"
#include "Messages.h"
#include "WindowParts.h"
#include "controls/lxsectionbar.h"
#include "jobs/TargetCheck.h"
#include "platform/Platform.h"
#include "storage/DeviceAccess.h"
#include "storage/FormatSize.h"
#include "storage/lxrecycler.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QSet>
#include <QUrl>
#include <cmath>

namespace purgix {

namespace {

// Rows keep the size they were counted with, so that removing them takes it off again.
constexpr int kSizeRole = Qt::UserRole + 1;

// Suspends repainting for a scope; nested scopes leave it to the outermost.
class FrozenView {
public:
    explicit FrozenView(QWidget* view) : view_(view), was_(view->updatesEnabled()) {
        view_->setUpdatesEnabled(false);
    }
    ~FrozenView() { view_->setUpdatesEnabled(was_); }
    FrozenView(const FrozenView&) = delete;
    FrozenView& operator=(const FrozenView&) = delete;

private:
    QWidget* view_;
    bool was_;
};

class QuietErrorMode {
public:
    // Sets SEM_FAILCRITICALERRORS for its scope and restores the previous mode when the scope
    // ends. It is used while reading the drives' bins, where a drive without media would otherwise
    // bring up the system's critical-error box.
    QuietErrorMode() : previous_(platform().SetErrorMode(SEM_FAILCRITICALERRORS)) {}
    ~QuietErrorMode() { platform().SetErrorMode(previous_); }
    QuietErrorMode(const QuietErrorMode&) = delete;
    QuietErrorMode& operator=(const QuietErrorMode&) = delete;

private:
    std::uint32_t previous_;
};

// One status query: a directory search would read the whole folder for each file.
std::int64_t sizeOf(const QString& path) {
    return EntrySize(path.toStdString());
}

QString normalised(const QString& path) {
    // An absolute path without dot parts or doubled slashes, so a file reached two ways gets the
    // same key.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

TFileList::TFileList(QTreeWidget* List, QLabel* TotalFileCount, QLabel* TotalFileSize,
                     TSectionBar* Progress, QObject* Parent)
    : QObject(Parent), list_(List), count_(TotalFileCount), size_(TotalFileSize),
      progress_(Progress) {
    // The recycler progress resizes Items(0), so the bar must hold at least one item.
    if (progress_->Items().Count() == 0)
        progress_->Items().Add();
    progress_->hide();
    // Filters the list for the Delete key and its viewport for drag and drop.
    list_->installEventFilter(this);
    list_->viewport()->installEventFilter(this);
    list_->setAcceptDrops(true);
    list_->viewport()->setAcceptDrops(true);

    ChooseFiles = [this] {
        TGermanFileDialog dialog(list_->window(), QString());
        dialog.setFileMode(QFileDialog::ExistingFiles);
        // Hidden and system entries are shown as well.
        dialog.setFilter(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
    };
    ChooseFolder = [this] {
        TGermanFileDialog dialog(
            list_->window(),
            "Wählen Sie einen Ordner aus, der vernichtet werden soll. Alle Unterordner und "
            "enthaltenen Dateien werden automatisch hinzugefügt.");
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                   ? dialog.selectedFiles().first()
                   : QString();
    };
}

void TFileList::AddPath(const QString& Path) {
    // A refused path stops here after a message, and a missing one stops silently.
    if (Path.isEmpty() || refused(Path))
        return;
    {
        FrozenView frozen(list_);
        // Rows are only pending until flush adds them to the view in one call.
        entryStep(normalised(Path).toStdString());
        flush();
        spellings_.clear(); // folders may change before the next addition
    }
    // Totals are written once per path, outside the frozen scope.
    UpdateFileTotals();
}

bool TFileList::refused(const QString& Path) {
    const TTargetVerdict verdict = CheckFileTarget(normalised(Path).toStdString());
    // What is not there is left out without a word, as entries gone from a folder are.
    if (verdict.Allowed() || verdict.Rule == tr_missing)
        return false;
    Messages().Show(list_->window(), QMessageBox::Warning, list_->window()->windowTitle(),
                    qs(verdict.German), QMessageBox::Ok);
    return true;
}

void TFileList::AddPaths(const QStringList& Paths) {
    FrozenView frozen(list_);
    for (const QString& path : Paths)
        AddPath(path);
}

void TFileList::entryStep(const std::string& Path) {
    WalkFileSelection(Path, [this](const std::string& entry) {
        const QString path = qs(entry);
        if (listed(path))
            return;
        // A folder entry ends in '/'. Its caption is the folder's own name, its origin and path
        // are the folder path, and its size 0 adds nothing to the total.
        if (path.endsWith('/'))
            addRow(folderIcon(), QFileInfo(path.chopped(1)).fileName(), path, path, 0);
        else
            addRow(fileIcon(path), path.mid(path.lastIndexOf('/') + 1),
                   path.left(path.lastIndexOf('/') + 1), path, sizeOf(path));
    });
}

// Names that differ in case only are one entry where the file system ignores case, and two
// entries to wipe where it holds both.
bool TFileList::listed(const QString& Path) const {
    // Candidates share the lower-cased key, and one counts as the same entry when spelled
    // identically or when both resolve to the same stored spelling. Example: with /d/Report.txt
    // listed, adding /d/report.txt where the folder holds only Report.txt resolves both alike and
    // is skipped. Where the folder holds both names, each keeps its exact spelling and both are
    // listed.
    const auto [first, last] = index_.equal_range(Path.toLower());
    for (auto it = first; it != last; ++it)
        if (it.value() == Path ||
            storedSpelling(it.value().toStdString()) == storedSpelling(Path.toStdString()))
            return true;
    return false;
}

// The path as the file system spells it: each part as its folder lists it, the exact name where
// the folder holds one, else the one that matches ignoring case; parts it lacks stay as given.
std::string TFileList::storedSpelling(const std::string& Path) const {
    // Path is taken as absolute. Its leading '/' is the starting value and is skipped.
    std::string out = "/";
    std::size_t start = 1;
    while (start < Path.size()) {
        std::size_t end = Path.find('/', start);
        if (end == std::string::npos)
            end = Path.size();
        const std::string name = Path.substr(start, end - start);
        start = end + 1;
        // Each folder is listed once and cached in spellings_ until AddPath clears the cache.
        auto folder = spellings_.find(out);
        if (folder == spellings_.end()) {
            folder = spellings_.emplace(out, TSpellings()).first;
            TSearchRec rec;
            for (int r = platform().FindFirst(out + "*", faAnyFile, rec); r == 0;
                 r = platform().FindNext(rec)) {
                folder->second.exact.insert(rec.Name);
                folder->second.byLowerCase.emplace(qs(rec.Name).toLower().toStdString(), rec.Name);
            }
            platform().FindClose(rec);
        }
        const TSpellings& names = folder->second;
        const auto other = names.byLowerCase.find(qs(name).toLower().toStdString());
        out +=
            (names.exact.count(name) || other == names.byLowerCase.end() ? name : other->second) +
            '/';
    }
    // A trailing slash, as folder paths carry, is kept. Otherwise the slash appended after the
    // last part is dropped.
    if (Path.back() != '/')
        out.pop_back();
    return out;
}

void TFileList::addRow(const QIcon& Icon, const QString& Caption, const QString& Origin,
                       const QString& Path, std::int64_t Size) {
    // Columns are caption, origin and full path, and the path column also carries the size under
    // kSizeRole.
    auto* row = new QTreeWidgetItem({Caption, Origin, Path});
    row->setIcon(0, Icon);
    row->setData(2, kSizeRole, qint64(Size));
    pending_.append(row);
    // index_ and total_ change at once, even though the row is only pending until flush.
    index_.insert(Path.toLower(), Path);
    total_ += Size;
}

void TFileList::flush() {
    list_->addTopLevelItems(pending_);
    pending_.clear();
}

QIcon TFileList::fileIcon(const QString& Path) {
    const QFileInfo info(Path);
    const QString key = info.suffix().toLower();
    auto found = iconBySuffix_.find(key);
    // One icon per lower-cased suffix. Files without a suffix share the empty key.
    if (found == iconBySuffix_.end())
        found = iconBySuffix_.insert(key, icons_.icon(info));
    return found.value();
}

QIcon TFileList::folderIcon() {
    // No suffix holds a '/'.
    const QString key = "/";
    auto found = iconBySuffix_.find(key);
    if (found == iconBySuffix_.end())
        found = iconBySuffix_.insert(key, icons_.icon(QFileIconProvider::Folder));
    return found.value();
}

void TFileList::AddRecyclerEntry(const TRecylceEntry& Entry) {
    recyclerRows(Entry);
    flush();
}

void TFileList::recyclerRows(const TRecylceEntry& Entry) {
    if (Entry.IsFolder)
        for (const auto& child : Entry.Children)
            recyclerRows(*child);
    // Children come first, so a folder's contents are listed before the folder's own row.
    std::string former = Entry.FormerPath;
    // Trailing delimiters are dropped, so the last name can be cut after the final delimiter.
    while (!former.empty() && former.back() == Entry.FormerDelimiter)
        former.pop_back();
    // An item whose origin is unknown is named as it lies in the bin.
    if (former.empty()) {
        former = Entry.PhysicalName;
        while (!former.empty() && former.back() == '/')
            former.pop_back();
        // When no '/' is found, rfind's npos plus 1 wraps to 0 and the whole name is kept. The
        // same holds for the delimiter below.
        former = former.substr(former.rfind('/') + 1);
    }
    const QString caption = qs(former.substr(former.rfind(Entry.FormerDelimiter) + 1));
    const QString physical = qs(Entry.PhysicalName);
    // The bin's physical name is the path that is wiped, and the origin column reads Papierkorb.
    addRow(Entry.IsFolder ? folderIcon() : fileIcon(physical), caption, "Papierkorb", physical,
           sizeOf(physical));
}

void TFileList::UpdateFileTotals() {
    count_->setText(QString::number(list_->topLevelItemCount()));
    size_->setText(qs(FormatSize(total_)));
}

void TFileList::Clear() {
    list_->clear();
    // pending_ and spellings_ are left alone, because each addition empties them before it
    // returns.
    index_.clear();
    total_ = 0;
    UpdateFileTotals();
}

void TFileList::lbl_AddFileClick() {
    const QStringList files = ChooseFiles();
    if (!files.isEmpty())
        AddPaths(files);
}

void TFileList::lbl_AddDirectoryClick() {
    const QString folder = ChooseFolder();
    if (!folder.isEmpty())
        AddPath(folder);
}

void TFileList::lbl_AddRecyclerClick() {
    TLxRecycler recycler;
    // Keeps the window painted; input waits, so nothing changes the list meanwhile.
    recycler.OnProcessMessages = [] {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    // Bit 0 stands for A through bit 25 for Z, and only drives whose bit is set are read.
    const std::uint32_t drives = platform().GetLogicalDrives();
    QString problem;
    {
        QuietErrorMode quiet;
        progress_->show();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        FrozenView frozen(list_);
        TSectionItem* bar = progress_->Items().Items(0);
        // Holds the drive being read, so the message can name it.
        char letter = 'A';
        try {
            for (int drive = 0; drive < 26; ++drive) {
                if (!(drives & (1u << drive)))
                    continue;
                letter = static_cast<char>('A' + drive);
                bar->SetSize(0);
                recycler.ReadDrive(letter);
                const auto count = recycler.Entries.size();
                for (std::size_t i = 0; i < count; ++i) {
                    AddRecyclerEntry(*recycler.Entries[i]);
                    // Percent of this drive's entries: entry 5 of 20 gives 25. The bar starts
                    // again at 0 for each drive.
                    bar->SetSize(int(std::lround(double(i) / double(count) * 100)));
                    progress_->repaint();
                }
            }
        } catch (const std::exception& error) {
            // Any failure ends the whole loop. Later drives are not read, and rows already added
            // stay.
            problem = QString("Der Papierkorb von Laufwerk %1: konnte nicht gelesen werden.\r\n")
                          .arg(QChar(letter)) +
                      QString::fromUtf8(error.what());
        }
        QApplication::restoreOverrideCursor();
    }
    progress_->hide();
    UpdateFileTotals();
    // The message is shown only after the cursor, the list and the bar are restored.
    if (!problem.isEmpty())
        Messages().Show(list_->window(), QMessageBox::Critical, list_->window()->windowTitle(),
                        problem, QMessageBox::Ok);
}

void TFileList::lbl_RemoveSelectedClick() {
    {
        FrozenView frozen(list_);
        const QList<QTreeWidgetItem*> chosen = list_->selectedItems();
        const QSet<QTreeWidgetItem*> selected(chosen.begin(), chosen.end());
        // Walks backwards, so taking a row out does not shift the indexes still to visit.
        for (int i = list_->topLevelItemCount() - 1; i >= 0; --i) {
            QTreeWidgetItem* row = list_->topLevelItem(i);
            if (!selected.contains(row))
                continue;
            const QString path = row->text(2);
            // Finding by key and value removes only this spelling and keeps other paths that share
            // its lower-cased key.
            const auto entry = index_.find(path.toLower(), path);
            if (entry != index_.end())
                index_.erase(entry);
            total_ -= row->data(2, kSizeRole).toLongLong();
            delete list_->takeTopLevelItem(i);
        }
    }
    UpdateFileTotals();
}

bool TFileList::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == list_ && Event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Delete) {
        lbl_RemoveSelectedClick();
        // The key is consumed so the tree does not handle it as well.
        return true;
    }
    if (Watched != list_->viewport())
        return false;
    switch (Event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(Event);
        // Only local files are taken. All three events collect the same paths, because a drag must
        // be accepted on enter and move for the drop to arrive.
        QStringList paths;
        if (drop->mimeData())
            for (const QUrl& url : drop->mimeData()->urls())
                if (url.isLocalFile())
                    paths.append(url.toLocalFile());
        if (paths.isEmpty()) {
            drop->ignore();
            return true;
        }
        // A copy action leaves the source's files in place, since the list only records their
        // paths.
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        if (Event->type() == QEvent::Drop)
            AddPaths(paths);
        return true;
    }
    default:
        return false;
    }
}

} // namespace purgix
