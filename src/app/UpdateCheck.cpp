/*
 * Acts as its own service's user interface. Messages appear as boxes over the active window, and
 * the config's info-page hash is updated in place.
 */
#include "UpdateCheck.h"

#include "Messages.h"

#include <QApplication>

namespace purgix {

TUpdateCheck::TUpdateCheck(TGlobalConfig& Config)
    : service_(Config.UpdateServer, Config.IHash, *this) {}

int TUpdateCheck::CheckForUpdates(bool Silent) {
    return service_.CheckForUpdates(Silent);
}

void TUpdateCheck::Tell(QMessageBox::Icon Icon, const QString& Text) {
    Messages().Show(QApplication::activeWindow(), Icon, QApplication::applicationName(), Text,
                    QMessageBox::Ok);
}

} // namespace purgix
