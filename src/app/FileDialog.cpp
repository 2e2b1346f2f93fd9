/*
 * Supplies a non-native Qt file dialog whose size and date columns are formatted through QLocale
 * by a proxy over the dialog's file model. StartersHome asks the platform for the starting user's
 * home and falls back to QDir::homePath when the lookup fails or that folder does not exist. Each
 * dialog opens there.
 */
#include "FileDialog.h"

#include "platform/Platform.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QTreeView>

namespace purgix {

namespace {

// Qt's file model writes sizes and dates in the system's locale, which may be English: they
// are written in the program's.
class TGermanFileModel : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        // Only the display text of columns 1 and 3, size and date, is rewritten. Other roles and
        // columns pass through, as they do when the source is not a QFileSystemModel.
        if (role != Qt::DisplayRole || !files || (index.column() != 1 && index.column() != 3))
            return QIdentityProxyModel::data(index, role);
        const QFileInfo info = files->fileInfo(mapToSource(index));
        if (index.column() == 3)
            return QLocale().toString(info.lastModified(), QLocale::ShortFormat);
        // Folders show no size.
        return info.isDir() ? QString() : QLocale().formattedDataSize(info.size());
    }
};

} // namespace

QString StartersHome() {
    std::uint32_t id = 0;
    std::string name, home;
    if (platform().GetUserIdentity(id, name, home) &&
        QFileInfo(QString::fromStdString(home)).isDir())
        return QString::fromStdString(home);
    return QDir::homePath();
}

TGermanFileDialog::TGermanFileDialog(QWidget* parent, const QString& caption)
    : QFileDialog(parent, caption) {
    // The proxy model and the named tree view used below belong to Qt's own dialog, not a native
    // one.
    setOption(QFileDialog::DontUseNativeDialog);
    // Not the program's own folder, where it was started from.
    setDirectory(StartersHome());
    setProxyModel(new TGermanFileModel(this));
    setSizeGripEnabled(true);
    resize(900, 540);
    // The detail view is looked up by its object name. If it is not found, the columns keep their
    // default sizing.
    if (auto* details = findChild<QTreeView*>("treeView"))
        for (int column = 1; column < 4; ++column)
            details->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

} // namespace purgix
