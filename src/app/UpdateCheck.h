// The update check of the start, the start panel and its update link, with the program's
// message boxes.
#pragma once

#include "GlobalSettings.h"
#include "UpdateService.h"

namespace purgix {

class TUpdateCheck : private TUpdateUi {
public:
    explicit TUpdateCheck(TGlobalConfig& Config);
    // 0 no connection, 1 no update, 2 updates available; Silent only reports. An update is
    // handed to the user, never installed over the running program, so no restart follows.
    int CheckForUpdates(bool Silent);

private:
    void Tell(QMessageBox::Icon Icon, const QString& Text) override;
    TUpdateService service_;
};

} // namespace purgix
