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

namespace {

// kRibbonHeight sets the ribbon's height in setGeometry; kRibbonItemWidth is applied each time a
// category opens.
constexpr int kRibbonHeight = 140;
constexpr int kRibbonItemWidth = 120;

} // namespace

// Loads the categories and modules from modules.xml in the data path, builds the drop-down ribbon
// and wires up help. HelpRequested shows a given context, and the help key shows the context of
// the current panel.
void TfmMain::loadSuiteMenu() {
    const std::string file = DataPath() + "modules.xml";
    // A missing or broken file leaves the menu empty; the window starts all the same.
    try {
        LoadCategories(Categories, file, "DE");
        LoadModules(Modules, file, "DE");
    } catch (const ModuleListError& error) {
        // Both lists are cleared, so a half-read file leaves no partial menu. The error text is
        // kept in ModulesProblem.
        Categories.clear();
        Modules.clear();
        ModulesProblem = QString::fromUtf8(error.what());
    }
    // The menu drops down from under the header, over the panels.
    OverlayRibbon_MainMenu = new TOverlayRibbon(this);
    OverlayRibbon_MainMenu->BackGroundParent = this;
    // The top edge sits one pixel inside the header's bottom row, and the ribbon spans the
    // window's width.
    OverlayRibbon_MainMenu->setGeometry(0, img_Menu_HelpCenter->parentWidget()->height() - 1,
                                        width(), kRibbonHeight);
    OverlayRibbon_MainMenu->ShowHint = true;
    // A light frost in the window's colours (TColor: blue in the high byte).
    OverlayRibbon_MainMenu->Color = 0xFFFFFF;
    OverlayRibbon_MainMenu->FontColor = 0x5A5858;
    OverlayRibbon_MainMenu->HoverColor = 0x684233;
    OverlayRibbon_MainMenu->isTopRibbon = true; // the way up leads to its button
    OverlayRibbon_MainMenu->AutoHideRibbon = true;
    OverlayRibbon_MainMenu->HideDelay = 200;
    OverlayRibbon_MainMenu->Items()->SetBaseIconPath(QString::fromStdString(DataFolder()) +
                                                     "Graphics/Ribbon/");
    connect(OverlayRibbon_MainMenu, &TOverlayRibbon::OnItemClicked, this,
            [this](TOverlayRibbon*, TRibbonCollectionItem* item) {
                // A click runs the item's ExeFile through RunModuleAction; a null item is ignored.
                if (item)
                    RunModuleAction(item->ExeFile());
            });
    connect(this, &TfmMain::HelpRequested, this, [this](int context) { ShowHelp(context, this); });
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, [this] { ShowHelp(CurrentHelpContext(), this); });
}

// The items are rebuilt on every hover. The image's "Tag" property, read as a number, picks the
// category, and only modules whose category string equals it are listed. For example, Tag 3 lists
// the modules with category "3".
void TfmMain::img_Menu_HelpCenterMouseEnter() {
    const QString category = QString::number(img_Menu_HelpCenter->property("Tag").toInt());
    TOverlayRibbon& ribbon = *OverlayRibbon_MainMenu;
    ribbon.ItemWidth = kRibbonItemWidth;
    ribbon.Items()->Clear();
    ribbon.Items()->SetIconAlign(FindCategoryAlign(Categories, category.toStdString()));
    for (const auto& module : Modules) {
        if (QString::fromStdString(module->category) != category)
            continue;
        TRibbonCollectionItem* item = ribbon.Items()->Add();
        item->SetCaption(QString::fromStdString(module->name));
        item->SetHint(QString::fromStdString(module->description));
        // ExeFile is ProgramFolder plus the module's exe. RunModuleAction later matches only the
        // file name of this path, in lower case.
        item->SetExeFile(QString::fromStdString(ProgramFolder() + module->exe));
        item->SetIcon(QString::fromStdString(module->icon));
    }
    // Raised so that it draws above the panels it overlaps.
    ribbon.raise();
    ribbon.ShowRibbon();
}

// Each wizard panel asks its wizard for the context of the active page; any other panel gives
// context 1.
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
    // Only the lower-cased file name counts: ".../GO_Update" becomes "go_update". File names that
    // match no action do nothing.
    const QString action = QFileInfo(ExeFile).fileName().toLower();
    if (action == "go_info") {
        ShowInformation(this);
    } else if (action == "go_update") {
        // The check is not silent, so an available update is fetched with the service's own
        // messages. Only results 1 and 0 are reported here; result 2 needs nothing more.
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
        // An empty address gets a message instead of opening the browser.
        if (config_.WebsiteAddress.isEmpty())
            Messages().Show(this, QMessageBox::Information, windowTitle(),
                            "Es ist keine Adresse der Webseite eingestellt.", QMessageBox::Ok);
        else
            QDesktopServices::openUrl(QUrl(config_.WebsiteAddress));
    }
}

} // namespace purgix
