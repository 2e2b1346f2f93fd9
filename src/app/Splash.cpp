#include "Splash.h"

#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace purgix {

TfrmSplash::TfrmSplash(const QString& Picture, QWidget* Parent)
    : QWidget(Parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      picture_(Picture), searching_(new QLabel("Updates werden gesucht", this)),
      indicator_(new QProgressBar(this)) {
    resize(picture_.isNull() ? QSize(480, 280) : picture_.size());
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    searching_->setStyleSheet("color: white;");
    layout->addWidget(searching_);
    indicator_->setRange(0, 0);
    indicator_->setTextVisible(false);
    indicator_->setFixedHeight(6);
    layout->addWidget(indicator_);
    ShowSearching(false);
}

void TfrmSplash::ShowSearching(bool Searching) {
    searching_->setVisible(Searching);
    indicator_->setVisible(Searching);
}

void TfrmSplash::CloseWhenAllowed() {
    const qint64 left = kSplashMinimumMs - ShownFor();
    if (left <= 0)
        close();
    else
        QTimer::singleShot(int(left) + 100, this, &QWidget::close);
}

void TfrmSplash::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    shown_.start();
    if (const QScreen* screen = this->screen())
        move(screen->geometry().center() - rect().center());
}

// Without a picture of its own the splash draws the program's name on the header colours.
void TfrmSplash::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!picture_.isNull()) {
        painter.drawPixmap(0, 0, picture_);
        return;
    }
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, QColor("#5b6f9a"));
    gradient.setColorAt(1, QColor("#334268"));
    painter.fillRect(rect(), gradient);
    painter.setPen(Qt::white);
    QFont font("Tahoma");
    font.setPixelSize(34);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(rect().adjusted(0, -30, 0, -30), Qt::AlignCenter, "Veltrano 2009");
    font.setPixelSize(22);
    font.setBold(false);
    painter.setFont(font);
    painter.drawText(rect().adjusted(0, 30, 0, 30), Qt::AlignCenter, "Purgix");
}

} // namespace purgix
