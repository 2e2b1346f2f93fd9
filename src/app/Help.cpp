#include "Help.h"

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
    explicit THelpViewer(QWidget* parent) : QDialog(parent), browser_(new QTextBrowser(this)) {
        setWindowTitle("Veltrano 2009 - PURGIX - Hilfe");
        resize(720, 560);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(browser_);
        browser_->setSearchPaths({QString::fromStdString(ProgramFolder()) + "Help/"});
        browser_->setOpenExternalLinks(true);
    }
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
    static QPointer<THelpViewer> viewer;
    if (!viewer)
        viewer = new THelpViewer(Parent);
    viewer->show(HelpTopic(HelpContext));
    return viewer;
}

QDialog* MakeInformationDialog(QWidget* Parent) {
    auto* dialog = new QDialog(Parent);
    dialog->setWindowTitle("Information");
    auto* layout = new QVBoxLayout(dialog);
    auto* text = new QLabel(
        QString("<h2>Veltrano 2009 - PURGIX</h2>"
                "<p>Version %1<br>Build %2</p>"
                "<p>Purgix vernichtet Daten unwiederbringlich: ganze Datenträger, Partitionen, "
                "Dateien und Ordner sowie den freien Speicherplatz von Laufwerken.</p>"
                "<p><b>Lizenz:</b> Das Programm wird ohne jede Gewährleistung bereitgestellt. "
                "Überschriebene Daten lassen sich nicht wiederherstellen; die Verantwortung für "
                "die Auswahl liegt bei Ihnen.</p>")
            .arg(PURGIX_VERSION, PURGIX_BUILD),
        dialog);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    layout->addWidget(buttons);
    text->setMinimumWidth(420);
    return dialog;
}

void ShowInformation(QWidget* Parent) {
    const std::unique_ptr<QDialog> dialog(MakeInformationDialog(Parent));
    dialog->exec();
}

} // namespace purgix
