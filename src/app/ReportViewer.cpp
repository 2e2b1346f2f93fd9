/*
 * Shows the reports of a run in a read-only, fixed-width text view with a list to switch between
 * them. Under the text it shows a coloured verdict on the shown report's signature, and a button
 * saves a copy that is handed to the user. Choosing a row in the list calls showReport, which
 * reads the file and has checkText describe its signature. SaveCopy always copies the report
 * currently selected in the list, not the text on screen.
 */
#include "ReportViewer.h"

#include "FileDialog.h"
#include "Messages.h"
#include "engine/WipeLog.h"
#include "platform/Platform.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace purgix {

namespace {

// Turns the signature check of one report file into a coloured rich-text line. An invalid
// signature is tested first, so a report that is both interrupted and badly signed is shown as
// invalid. The interrupted state is only reported when the signature holds.
QString checkText(const std::string& Path) {
    ReportCheck result;
    try {
        result = CheckReportFile(Path);
    } catch (const std::exception& error) {
        // A check that throws is reported through the exception's text. It is escaped below
        // because the label renders rich text.
        result.Problem = error.what();
    }
    if (!result.Valid)
        return "<span style=\"color:#c00000\">Signatur ungültig: " +
               QString::fromStdString(result.Problem).toHtmlEscaped() + "</span>";
    if (result.Interrupted)
        return "<span style=\"color:#c07000\">Zwischenstand eines nicht beendeten Auftrags "
               "(Signatur gültig)</span>";
    return "<span style=\"color:#008000\">Signatur gültig: der Bericht ist unverändert.</span>";
}

} // namespace

TReportViewer::TReportViewer(const QStringList& Files, QWidget* Parent)
    : QDialog(Parent), files_(Files) {
    setWindowTitle("Berichte");
    resize(900, 560);
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    reports = new QListWidget(this);
    for (const QString& file : files_)
        reports->addItem(QFileInfo(file).fileName());
    reports->setMaximumWidth(300);
    // With a single report the list would offer no choice, so only the text and verdict show.
    reports->setVisible(files_.size() > 1);
    row->addWidget(reports);
    text = new QPlainTextEdit(this);
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    row->addWidget(text, 1);
    layout->addLayout(row, 1);
    check = new QLabel(this);
    check->setTextFormat(Qt::RichText);
    check->setWordWrap(true);
    layout->addWidget(check);
    auto* buttons = new QDialogButtonBox(this);
    copy = buttons->addButton("Kopie &speichern …", QDialogButtonBox::ActionRole);
    buttons->addButton("&Schließen", QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected before setCurrentRow(0) below, so selecting the first row is what loads the first
    // report into the text view.
    connect(reports, &QListWidget::currentRowChanged, this, &TReportViewer::showReport);
    connect(copy, &QPushButton::clicked, this, [this] {
        TGermanFileDialog dialog(this, "Kopie des Berichts speichern");
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // files_.value() yields an empty string for a row out of range, so no current row leaves
        // the proposed name empty instead of failing.
        dialog.selectFile(QFileInfo(files_.value(reports->currentRow())).fileName());
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        const QString problem = SaveCopy(dialog.selectedFiles().first());
        if (!problem.isEmpty())
            Messages().Show(this, QMessageBox::Warning, windowTitle(), problem, QMessageBox::Ok);
    });
    // With no reports there is nothing for SaveCopy to copy.
    copy->setEnabled(!files_.isEmpty());
    reports->setCurrentRow(0);
    if (files_.isEmpty())
        text->setPlainText("Zu diesem Lauf gibt es keinen Bericht.");
}

void TReportViewer::showReport(int Row) {
    // The list reports -1 when it has no current row, and nothing is read then.
    if (Row < 0 || Row >= files_.size())
        return;
    QFile file(files_[Row]);
    if (!file.open(QIODevice::ReadOnly)) {
        text->setPlainText("Der Bericht " + files_[Row] +
                           " konnte nicht gelesen werden: " + file.errorString());
        // Cleared so that the verdict of a report shown earlier is not left under this error.
        check->clear();
        return;
    }
    text->setPlainText(QString::fromUtf8(file.readAll()));
    // The signature is checked on the file on disk by its path, not on the text just read.
    check->setText(checkText(files_[Row].toStdString()));
}

QString TReportViewer::SaveCopy(const QString& Target) {
    const QString source = files_.value(reports->currentRow());
    // The dialog asked before an existing file is replaced.
    if (QFileInfo::exists(Target) && !QFile::remove(Target))
        return "Die Datei " + Target + " konnte nicht ersetzt werden.";
    // QFile::copy does not overwrite an existing file, which is why the target is removed first.
    if (!QFile::copy(source, Target))
        return "Die Kopie " + Target + " konnte nicht gespeichert werden.";
    // The copy is given to the user running the program. If either the identity lookup or the
    // hand-over fails, the copy stays on disk and the message says so.
    std::uint32_t user = 0;
    std::string name, home;
    if (!platform().GetUserIdentity(user, name, home) ||
        !platform().GiveFileTo(Target.toStdString(), user))
        return "Die Kopie " + Target +
               " wurde gespeichert, konnte aber nicht Ihrem Benutzer übergeben werden.";
    return {};
}

} // namespace purgix
