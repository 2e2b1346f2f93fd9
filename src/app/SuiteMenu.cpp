// The suite menu's entries and actions, and the help key.
#include "Help.h"
#include "Messages.h"
#include "UpdateCheck.h"
#include "frmmain.h"
#include "jobs/ProgramPaths.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QShortcut>
#include <QUrl>

namespace purgix {

void TfmMain::loadSuiteMenu() {
    const std::string file = DataPath() + "modules.xml";
    // A missing or broken file leaves the menu empty; the window starts all the same.
    try {
        LoadCategories(Categories, file, "DE");
        LoadModules(Modules, file, "DE");
    } catch (const ModuleListError& error) {
        Categories.clear();
        Modules.clear();
        ModulesProblem = QString::fromUtf8(error.what());
    }
    connect(this, &TfmMain::HelpRequested, this, [this](int context) { ShowHelp(context, this); });
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, [this] { ShowHelp(CurrentHelpContext(), this); });
}

int TfmMain::CurrentHelpContext() const {
    const QWidget* panel = panels->currentWidget();
    if (panel == pn_partitions)
        return JvWizard1->ActiveHelpContext();
    if (panel == pn_deletefiles)
        return wiz_Files->ActiveHelpContext();
    if (panel == pn_freespace)
        return wiz_FreeSpace->ActiveHelpContext();
    return 1;
}

void TfmMain::RunModuleAction(const QString& ExeFile) {
    const QString action = QFileInfo(ExeFile).fileName().toLower();
    if (action == "go_info") {
        ShowInformation(this);
    } else if (action == "go_update") {
        const int result = TUpdateCheck(config_).CheckForUpdates(false);
        if (result == 1)
            Messages().Show(this, QMessageBox::Information, windowTitle(),
                            "Es sind keine Updates verfügbar.", QMessageBox::Ok);
        else if (result == 0)
            Messages().Show(this, QMessageBox::Warning, windowTitle(),
                            "Es konnte keine Verbindung zum Updateserver hergestellt werden!",
                            QMessageBox::Ok);
    } else if (action == "go_help") {
        ShowHelp(0, this);
    } else if (action == "go_website") {
        if (config_.WebsiteAddress.isEmpty())
            Messages().Show(this, QMessageBox::Information, windowTitle(),
                            "Es ist keine Adresse der Webseite eingestellt.", QMessageBox::Ok);
        else
            QDesktopServices::openUrl(QUrl(config_.WebsiteAddress));
    }
}

} // namespace purgix
