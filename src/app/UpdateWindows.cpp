/*
 * Provides the default TUpdateUi behaviour with two windows. One is a frameless, always-on-top
 * progress panel at the primary screen's lower right; the other is a modal dialog that shows the
 * server's HTML. Progress keeps at most one panel in a file-level pointer, created on the first
 * non-negative percent and destroyed on a negative one.
 */
#include "UpdateWindows.h"

#include "UpdateService.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <memory>

namespace purgix {

TfrmUpdate::TfrmUpdate() {
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    setFixedSize(378, 134);
    // The opacity is 200 on a 0–255 scale.
    setWindowOpacity(200 / 255.0);
    setStyleSheet("background-color: #D4DAE0;"); // 14736084 as 0x00BBGGRR
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Bitte haben Sie einen Augenblick Geduld...", this));
    pb_Status = new QProgressBar(this);
    pb_Status->setRange(0, 100);
    layout->addWidget(pb_Status);
}

void TfrmUpdate::SetPercent(int Percent) {
    pb_Status->setValue(Percent);
}

void TfrmUpdate::showEvent(QShowEvent* Event) {
    if (const QScreen* screen = QApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // Aligns the panel's right edge with the primary screen's right edge, and its bottom 30 px
        // above the screen's bottom edge.
        move(area.width() - width(), area.height() - height() - 30);
    }
    QWidget::showEvent(Event);
}

TfrmHTMLNotify::TfrmHTMLNotify(const QUrl& Address, const QByteArray& Html) {
    setWindowTitle("Info");
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    resize(799, 635);
    auto* layout = new QVBoxLayout(this);
    wb = new QTextBrowser(this);
    wb->setOpenExternalLinks(true);
    // Relative links and images resolve against the page's address, and external links open in the
    // desktop browser.
    wb->document()->setBaseUrl(Address);
    wb->setHtml(QString::fromUtf8(Html));
    layout->addWidget(wb, 1);
    auto* ok = new QPushButton("&OK", this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignRight);
    // The HTML's title, if it has one, replaces "Info".
    const QString title = wb->documentTitle();
    if (!title.isEmpty())
        setWindowTitle(title);
}

namespace {
// One progress window at a time: the service fetches one update at a time.
std::unique_ptr<TfrmUpdate> progressWindow;
} // namespace

void TUpdateUi::ShowInfoPage(const QUrl& Address, const QByteArray& Html) {
    TfrmHTMLNotify dialog(Address, Html);
    dialog.exec();
}

void TUpdateUi::OpenFolder(const QString& Folder) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(Folder));
}

void TUpdateUi::Progress(int Percent) {
    if (Percent < 0) {
        progressWindow.reset();
        return;
    }
    if (!progressWindow) {
        progressWindow = std::make_unique<TfrmUpdate>();
        progressWindow->show();
    }
    progressWindow->SetPercent(Percent);
    // Lets the panel repaint before returning, without handling user input.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace purgix
