// The reports of a run in a window of the program's own. The program runs as root and its
// reports are root's alone: a desktop's opener, started as the person at the screen, could not
// read them. A copy saved from here belongs to the person who started the program.
#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace purgix {

class TReportViewer : public QDialog {
    Q_OBJECT

public:
    explicit TReportViewer(const QStringList& Files, QWidget* Parent = nullptr);

    QListWidget* reports; // one row per report; hidden when there is one only
    QPlainTextEdit* text;
    QLabel* check; // what the signature says of the shown report
    QPushButton* copy;

    // Writes the shown report to Target for that person; empty on success, else why not.
    QString SaveCopy(const QString& Target);

private:
    void showReport(int Row);
    QStringList files_;
};

} // namespace purgix
