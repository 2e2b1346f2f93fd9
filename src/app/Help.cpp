/*
 * Shows help pages and the program's information dialog. HelpTopic turns a context number into an
 * HTML file name, and ShowHelp loads it into one shared dialog that resolves names inside the data
 * folder's Help folder. MakeInformationDialog builds a styled dialog with a name and version
 * header above the text, and ShowInformation shows it modally and then deletes it.
 */
#include "Help.h"

#include "Messages.h"
#include "PurgixVersion.h"
#include "jobs/ProgramPaths.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <map>
#include <memory>

namespace purgix {

namespace {

// Shown inside the program: a browser started for the administrator would run as root.
class THelpViewer : public QDialog {
public:
    // The search path lets the bare file names from HelpTopic resolve inside the Help folder.
    // Links to outside addresses are handed to the system.
    explicit THelpViewer(QWidget* parent) : QDialog(parent), browser_(new QTextBrowser(this)) {
        setWindowTitle("Veltrano 2009 - PURGIX - Hilfe");
        resize(720, 560);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(browser_);
        browser_->setSearchPaths({QString::fromStdString(DataFolder()) + "Help/"});
        browser_->setOpenExternalLinks(true);
    }
    // raise and activateWindow bring the viewer forward when it is already open behind other
    // windows.
    void show(const QString& topic) {
        browser_->setSource(QUrl(topic));
        QDialog::show();
        raise();
        activateWindow();
    }

private:
    QTextBrowser* browser_;
};

} // namespace

// Any number not in the table, such as 0 or 11, falls back to index.htm.
QString HelpTopic(int HelpContext) {
    static const std::map<int, QString> topics = {
        {1, "3.1_Programmstart.htm"},
        {2, "Datenträger_wählen.htm"},
        {3, "Löschmethode_wählen.htm"},
        {4, "Operation_durchführen.htm"},
        {5, "Dateien_Verzeichnisse_auswählen.htm"},
        {6, "Löschmethode_wählen1.htm"},
        {7, "Operation_durchführen1.htm"},
        {8, "Datenträger_wählen1.htm"},
        {9, "Löschmethode_wählen2.htm"},
        {10, "Operation_durchführen2.htm"},
    };
    const auto found = topics.find(HelpContext);
    return found == topics.end() ? "index.htm" : found->second;
}

QWidget* ShowHelp(int HelpContext, QWidget* Parent) {
    // The QPointer becomes null when the viewer is destroyed, for example together with its
    // parent, and the next call then builds a new one. Only the Parent of the call that builds the
    // viewer owns it.
    static QPointer<THelpViewer> viewer;
    if (!viewer)
        viewer = new THelpViewer(Parent);
    viewer->show(HelpTopic(HelpContext));
    // The viewer is shown without blocking, so the caller gets control back at once.
    return viewer;
}

// In the window's look: the header's colours above, white below, the window's font.
QDialog* MakeInformationDialog(QWidget* Parent) {
    auto* dialog = new QDialog(Parent);
    dialog->setObjectName("InformationDialog");
    dialog->setWindowTitle("Information");
    // The rules select widgets by object name, so each part below must get the matching
    // setObjectName.
    dialog->setStyleSheet(
        "#InformationDialog { background: white; }"
        "#InformationHeader { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 "
        "#5b6f9a, stop:1 #334268); }"
        "#InformationHeader QLabel { color: white; }"
        "#InformationBody QLabel { color: #404040; }");
    QFont tahoma("Tahoma");
    tahoma.setPixelSize(12);
    dialog->setFont(tahoma);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 12);
    layout->setSpacing(0);

    auto* header = new QWidget(dialog);
    header->setObjectName("InformationHeader");
    // A plain QWidget paints a style-sheet background only with this attribute set.
    header->setAttribute(Qt::WA_StyledBackground);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(20, 14, 20, 14);
    auto* name =
        new QLabel("<span style=\"font-size: 18pt;\"><b>Veltrano 2009</b> Purgix</span>", header);
    headerLayout->addWidget(name);
    auto* version = new QLabel(
        QString("Version %1 · Build %2").arg(kProgramVersion, kProgramBuildDate), header);
    headerLayout->addWidget(version);
    layout->addWidget(header);

    auto* body = new QWidget(dialog);
    body->setObjectName("InformationBody");
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(20, 16, 20, 8);
    auto* text =
        new QLabel("<p style=\"font-size: 14pt; color: #58585a;\"><b>Veltrano 2009 - PURGIX</b></p>"
                   "<p>Purgix vernichtet Daten unwiederbringlich: ganze Datenträger, Partitionen, "
                   "Dateien und Ordner sowie den freien Speicherplatz von Laufwerken.</p>"
                   "<p><b>Lizenz:</b> Das Programm wird ohne jede Gewährleistung bereitgestellt. "
                   "Überschriebene Daten lassen sich nicht wiederherstellen; die Verantwortung für "
                   "die Auswahl liegt bei Ihnen.</p>",
                   body);
    text->setWordWrap(true);
    // The fixed width, together with word wrap, sets how wide the dialog becomes.
    text->setFixedWidth(440);
    bodyLayout->addWidget(text);
    layout->addWidget(body, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
    buttons->setContentsMargins(20, 0, 20, 0);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    layout->addWidget(buttons);
    CentreWhenShown(*dialog, Parent);
    return dialog;
}

void ShowInformation(QWidget* Parent) {
    // The dialog is deleted once exec returns, so each call builds a new one.
    const std::unique_ptr<QDialog> dialog(MakeInformationDialog(Parent));
    dialog->exec();
}

} // namespace purgix
