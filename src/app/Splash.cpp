/*
 * Shows a frameless, always-on-top splash window with either a given picture or one it paints
 * itself. The window can show a label and a busy bar while updates are searched for. showEvent
 * starts the timer that CloseWhenAllowed reads through ShownFor and centres the window on its
 * screen. CloseWhenAllowed closes the window at once or later, so it stays up for at least
 * kSplashMinimumMs.
 */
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
    // Without a picture the window takes a fixed 480 by 280 size for the drawing below. Otherwise
    // it takes the picture's size.
    resize(picture_.isNull() ? QSize(480, 280) : picture_.size());
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    searching_->setStyleSheet("color: white;");
    layout->addWidget(searching_);
    // A range of 0 to 0 makes the bar a busy indicator without a value.
    indicator_->setRange(0, 0);
    indicator_->setTextVisible(false);
    indicator_->setFixedHeight(6);
    layout->addWidget(indicator_);
    // The search label and the bar are hidden until ShowSearching(true) is called.
    ShowSearching(false);
}

void TfrmSplash::ShowSearching(bool Searching) {
    searching_->setVisible(Searching);
    indicator_->setVisible(Searching);
}

void TfrmSplash::CloseWhenAllowed() {
    // When time is left, closing is deferred with 100 ms to spare. For example, 700 ms left closes
    // the window after 800 ms.
    const qint64 left = kSplashMinimumMs - ShownFor();
    if (left <= 0)
        close();
    else
        QTimer::singleShot(int(left) + 100, this, &QWidget::close);
}

void TfrmSplash::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    // The timer starts when the window is shown, not when it is built, so the minimum counts time
    // on screen.
    shown_.start();
    if (const QScreen* screen = this->screen())
        move(screen->geometry().center() - rect().center());
}

// Without a picture of its own the splash draws one: the header's colours with a gloss, the
// program's emblem, its name and what it is for.
void TfrmSplash::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!picture_.isNull()) {
        painter.drawPixmap(0, 0, picture_);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel antialiased border on pixel centres, so it is drawn
    // sharp and inside the window.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient background(0, 0, 0, height());
    background.setColorAt(0, QColor("#6d82ad"));
    background.setColorAt(0.55, QColor("#42527c"));
    background.setColorAt(1, QColor("#26314f"));
    painter.setPen(QPen(QColor("#1c2540"), 1));
    painter.setBrush(background);
    painter.drawRect(area);
    // A soft gloss over the upper part.
    QLinearGradient gloss(0, 0, 0, height() * 0.45);
    gloss.setColorAt(0, QColor(255, 255, 255, 70));
    gloss.setColorAt(1, QColor(255, 255, 255, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gloss);
    // The ellipse is larger than the window and reaches above it, so only its lower curve shows as
    // the edge of the gloss.
    painter.drawEllipse(QRectF(-width() * 0.25, -height() * 0.9, width() * 1.5, height() * 1.35));

    // The emblem: a disc whose tracks are crossed out by stripes.
    const QRectF disc(36, 70, 110, 110);
    // The gradient's centre sits above and left of the disc's centre, which places the highlight
    // there.
    QRadialGradient face(disc.center() - QPointF(18, 22), disc.width() * 0.7);
    face.setColorAt(0, QColor("#f4f6fb"));
    face.setColorAt(1, QColor("#a9b5d1"));
    painter.setPen(QPen(QColor(255, 255, 255, 200), 2));
    painter.setBrush(face);
    painter.drawEllipse(disc);
    painter.setBrush(Qt::NoBrush);
    for (int ring = 1; ring <= 3; ++ring) {
        painter.setPen(QPen(QColor(51, 66, 104, 90), 1.2));
        // Rings are inset by 12, 24 and 36 pixels in the 110-pixel disc.
        const qreal inset = ring * 12;
        painter.drawEllipse(disc.adjusted(inset, inset, -inset, -inset));
    }
    painter.setBrush(QColor("#334268"));
    painter.setPen(QPen(Qt::white, 2));
    painter.drawEllipse(QRectF(disc.center() - QPointF(9, 9), QSizeF(18, 18)));
    painter.save();
    // Clipping to the disc keeps the stripes inside it. The outer save and restore remove the clip
    // before the text is drawn.
    painter.setClipRegion(QRegion(disc.toRect(), QRegion::Ellipse));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(204, 52, 45, 210));
    for (int stripe = 0; stripe < 3; ++stripe) {
        painter.save();
        painter.translate(disc.center());
        painter.rotate(-35);
        // Each stripe is 7 pixels high at offsets −22, −4 and 14 from the centre. Its width of
        // twice the disc still spans the disc after the rotation.
        painter.drawRect(QRectF(-disc.width(), -22 + stripe * 18, disc.width() * 2, 7));
        painter.restore();
    }
    painter.restore();

    // The text column starts to the right of the disc, which ends at x = 146.
    const int left = 170;
    painter.setPen(Qt::white);
    QFont font("Tahoma");
    font.setPixelSize(34);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(left, 70, width() - left - 20, 44), Qt::AlignLeft | Qt::AlignVCenter,
                     "Veltrano 2009");
    font.setPixelSize(28);
    font.setBold(false);
    painter.setFont(font);
    painter.drawText(QRect(left, 112, width() - left - 20, 36), Qt::AlignLeft | Qt::AlignVCenter,
                     "Purgix");
    painter.setPen(QPen(QColor(255, 255, 255, 120), 1));
    painter.drawLine(QPointF(left, 154), QPointF(width() - 24, 154));
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(QColor("#dfe5f2"));
    painter.drawText(QRect(left, 160, width() - left - 20, 22), Qt::AlignLeft | Qt::AlignVCenter,
                     "Daten sicher und unwiderruflich vernichten");
}

} // namespace purgix
