// The windows of the update service: the download's progress and the information page.
#pragma once

#include <QDialog>
#include <QUrl>

class QProgressBar;
class QTextBrowser;

namespace purgix {

class TfrmUpdate : public QWidget {
    Q_OBJECT
public:
    TfrmUpdate();
    void SetPercent(int Percent);

    QProgressBar* pb_Status = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;
};

class TfrmHTMLNotify : public QDialog {
    Q_OBJECT
public:
    TfrmHTMLNotify(const QUrl& Address, const QByteArray& Html);

    QTextBrowser* wb = nullptr;
};

} // namespace purgix
