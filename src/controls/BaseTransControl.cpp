/*
 * Builds widget pictures in a 32-bit ARGB image and copies that image to the screen with Source
 * composition, so whatever was on screen before does not show through. TTransparentControl fills
 * its image with its palette colour or with the parent's rendered pixels, then lets a subclass
 * Paint over it. TTransparentGlassPanel takes a snapshot of its window, or of the whole screen
 * when the window carries kCoversScreen. It cuts out the part under itself and blurs it, then adds
 * tint, gloss, border and rounded corners when it paints. TTransparentMessageBox moves such a
 * panel onto a frameless cover window to fill the screen, and TAlphaAnimator fades a window's
 * opacity when it is shown and closed.
 */
#include "BaseTransControl.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <cmath>

namespace purgix {

// --- TTransparentControl ----------------------------------------------------------------------

TTransparentControl::TTransparentControl(QWidget* parent) : QWidget(parent) {
    // Every paint covers each pixel, because the image is filled or copied first and then drawn in
    // Source mode, so Qt need not erase the widget first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TTransparentControl::SetTransparent(bool Value) {
    FTransparent = Value;
    Invalidate();
}

void TTransparentControl::paintEvent(QPaintEvent*) {
    // With Transparent set, the image is rebuilt on each paint from the parent's pixels under this
    // control. Otherwise it is reused while the size holds and refilled with the background role
    // colour.
    if (FTransparent) {
        FBitmap = ParentBackground(*this);
    } else {
        if (FBitmap.size() != size())
            FBitmap = NewBitmap(width(), height());
        FBitmap.fill(palette().color(backgroundRole()));
    }
    Paint(FBitmap);
    QPainter painter(this);
    // Source mode copies the image's pixels, alpha included, instead of blending them over what
    // the widget showed before.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, FBitmap);
}

// --- TTransparentGlassPanel -------------------------------------------------------------------

namespace {

// An anti-aliased rounded rectangle (radius 0: plain) filled into a mask of `size`.
QImage roundedMask(QSize size, int radius, const QColor& outside, const QColor& inside) {
    QImage mask = NewBitmap(size.width(), size.height());
    mask.fill(outside);
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(inside);
    // Pixels outside the rounded area keep `outside`, pixels inside get `inside`, and anti-aliased
    // edges get shades in between. AlphaFromMask later reads those shades from the red channel.
    painter.drawRoundedRect(QRectF(0, 0, size.width(), size.height()), radius, radius);
    return mask;
}

} // namespace

TTransparentGlassPanel::TTransparentGlassPanel(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The panel starts hidden: ShowPanel takes the snapshot first and shows the panel after it.
    hide();
}

void TTransparentGlassPanel::SetColorIntensitivity(int Value) {
    // The cast keeps only the low 8 bits, so 300 becomes 44. The value is used as the tint's alpha
    // in Compose.
    FColorIntensitivity = static_cast<quint8>(Value);
    Invalidate();
}

void TTransparentGlassPanel::SetBlurIntensitivity(int Value) {
    FBlurIntensitivity = Value;
    Invalidate();
}

void TTransparentGlassPanel::SetBackRounding(int Value) {
    FBackRounding = Value;
    Invalidate();
}

// Behind a panel lies its own window: the window is drawn into the capture, in its own
// coordinates, so that neither its place on the screen nor what covers it there shifts or
// spoils the picture. Only a screen-filling cover form shows the screen itself.
void TTransparentGlassPanel::CaptureScreen() {
    // A zero-sized panel takes no snapshot and keeps the previous FScreen and offset.
    if (width() == 0 || height() == 0)
        return;
    QWidget* form = window();
    if (form->property(kCoversScreen).toBool()) {
        QScreen* display = screen();
        const QRect geometry = display->geometry();
        // For example, a form at (100, 50) on a screen whose origin is (0, 0) maps the window
        // point (10, 10) to (110, 60) in the shot.
        FWindowOffset = form->geometry().topLeft() - geometry.topLeft();
        const QPixmap shot = display->grabWindow(0);
        if (!shot.isNull()) {
            FScreen = shot.toImage().convertToFormat(QImage::Format_ARGB32);
            return;
        }
        // Where the system lets no program read the screen, a dark screen lies behind.
        FScreen = NewBitmap(geometry.width(), geometry.height());
        FScreen.fill(Qt::black);
        return;
    }
    FWindowOffset = QPoint(0, 0);
    FScreen = NewBitmap(form->width(), form->height());
    FScreen.fill(Qt::black);
    // While render walks the window, paintEvent returns at once, so the panel draws nothing into
    // its own background and does not start Compose.
    FCapturing = true; // the panel itself stays out of the picture
    form->render(&FScreen);
    FCapturing = false;
    // The captured pixels are forced opaque, so areas that render left transparent cannot make
    // holes later.
    SetAlpha(FScreen, 255);
}

QRect TTransparentGlassPanel::screenRect() const {
    // The panel's rectangle in capture coordinates is its top-left mapped into the window plus the
    // window's place in the capture.
    return QRect(mapTo(window(), QPoint(0, 0)) + FWindowOffset, size());
}

QImage TTransparentGlassPanel::unblurredBackground() const {
    // Only the part of the capture that overlaps the panel is used. A panel partly outside the
    // capture gets that part stretched to its full size; a panel fully outside gets black.
    const QRect clipped = screenRect() & FScreen.rect();
    if (clipped.isEmpty()) {
        QImage black = NewBitmap(width(), height());
        black.fill(Qt::black);
        return black;
    }
    QImage part = FScreen.copy(clipped);
    if (part.size() != size())
        part = part.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return part.convertToFormat(QImage::Format_ARGB32);
}

void TTransparentGlassPanel::UpdateBackground() {
    // The panel is hidden, pending events are processed, and the parent is repainted at once, so
    // the capture shows what lies behind without the panel's old picture.
    hide();
    QCoreApplication::processEvents();
    if (QWidget* parent = parentWidget())
        parent->repaint();
    CaptureScreen();
    FBackground = unblurredBackground();
    // The loop blurs FBlurIntensitivity + 1 times, so the default 2 gives 3 passes and a negative
    // value gives none.
    for (int pass = 0; pass <= FBlurIntensitivity; ++pass)
        Blur(FBackground);
    // Invalidating the timer makes the next paint compose again from the new background.
    FComposedAt.invalidate();
}

void TTransparentGlassPanel::ShowPanel() {
    QCoreApplication::processEvents();
    UpdateBackground();
    show();
    // findChildren searches all descendants. Those with a Transparent property switch it on, so
    // they paint the panel's pixels under them, and labels stop filling their own background.
    for (QWidget* child : findChildren<QWidget*>()) {
        if (child->metaObject()->indexOfProperty("Transparent") >= 0)
            child->setProperty("Transparent", true);
        else if (auto* label = qobject_cast<QLabel*>(child))
            label->setAutoFillBackground(false);
    }
}

void TTransparentGlassPanel::PaintOverlay(QImage&) {}

void TTransparentGlassPanel::Compose() {
    const int w = width();
    const int h = height();
    // If the size has changed since the last snapshot, the unblurred cut is used, so the composed
    // image always has the panel's size.
    QImage image = FBackground.size() == size() ? FBackground : unblurredBackground();
    SetAlpha(image, 255);

    // The tint is blended over every pixel. For example, intensity 100 over an opaque background
    // weighs tint to background about 100 to 155.
    const TColor32 tint = Color32(Color, FColorIntensitivity);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            BlendPixel(image, x, y, tint);
    SetAlpha(image, 255);

    if (ShowGlass) {
        QImage gradient = NewBitmap(w, h);
        QImage mask = NewBitmap(w, h);
        QRectF ellipse;
        int last = 0;
        // In header style, a white ellipse spanning x from -w/2 to 1.5w and y from -30 to 30 marks
        // the gloss in the top rows. In panel style, a black ellipse starting at row h/15 removes
        // the gloss below its curve.
        if (GlassType == gt_HeaderStyle) {
            mask.fill(Qt::black);
            const double left = std::nearbyint(w * -0.5);
            ellipse = QRectF(left, -30, std::nearbyint(w * 1.5) - left, 60);
            last = 30;
        } else {
            mask.fill(Qt::white);
            ellipse = QRectF(-w, h / 15, 5.0 * w, 4.0 * h - h / 15);
            last = h / 2;
        }
        {
            QPainter painter(&mask);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(GlassType == gt_HeaderStyle ? Qt::white : Qt::black);
            painter.drawEllipse(ellipse);
        }
        // The gradient runs over rows 0 to last: with last = 30, row 30 gets GlassBaseColorTo.
        // Both colours are forced opaque, because AlphaFromMask then replaces every alpha with the
        // mask's red value, so the mask alone decides where gloss shows.
        const double step = last > 0 ? 1.0 / last : 1.0;
        for (int x = 0; x < w; ++x)
            GradientColumn(gradient, x, 0, last + 1, GlassBaseColor | 0xFF000000,
                           GlassBaseColorTo | 0xFF000000, step);
        AlphaFromMask(gradient, mask, 0, h);
        // The master value scales each gloss alpha before it is blended over the image.
        DrawPicture(image, gradient, 0, 0, 119);
    }
    SetAlpha(image, 255);

    if (DrawBorder) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QColor::fromRgba(BorderColor));
        painter.setBrush(Qt::NoBrush);
        // The half-pixel offset places a 1-pixel pen on the edge pixels instead of splitting it
        // across two rows.
        painter.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), FBackRounding, FBackRounding);
    }
    if (FBackRounding > 0) {
        // The mask is white outside the rounded rectangle, so the corners become opaque copies of
        // the unblurred background and the panel looks rounded.
        QImage corners = unblurredBackground();
        AlphaFromMask(corners, roundedMask(size(), FBackRounding, Qt::white, Qt::black), 0, h);
        DrawPicture(image, corners, 0, 0);
    }
    SetAlpha(image, 255);
    PaintOverlay(image);
    FComposed = image;
    FComposedAt.start();
}

void TTransparentGlassPanel::paintEvent(QPaintEvent*) {
    // Nothing is painted while the panel is hidden or while CaptureScreen renders its window.
    if (!isVisible() || FCapturing)
        return;
    if (FBackground.size() != size()) {
        // Resized since the snapshot: cut a fresh one rather than compose a misfit.
        CaptureScreen();
        FBackground = unblurredBackground();
        for (int pass = 0; pass <= FBlurIntensitivity; ++pass)
            Blur(FBackground);
        FComposedAt.invalidate();
    }
    // A composition is reused for paints within 40 ms of the last one, so a burst of paints costs
    // a single compose.
    if (!FComposedAt.isValid() || FComposedAt.elapsed() > 40)
        Compose();
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, FComposed);
}

// --- TTransparentMessageBox -------------------------------------------------------------------

TTransparentMessageBox::TTransparentMessageBox(QWidget* parent)
    : TTransparentGlassPanel(parent),
      FCoverForm(
          new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)) {
    // The kCoversScreen property sends any panel on this form down the screen-grab path in
    // CaptureScreen.
    FCoverForm->setAttribute(Qt::WA_NoSystemBackground);
    FCoverForm->setProperty(kCoversScreen, true);
}

TTransparentMessageBox::~TTransparentMessageBox() {
    // While filling the screen, the box is the cover form's child. Detaching it first keeps the
    // deletion of the cover form from deleting the box as well.
    if (parentWidget() == FCoverForm)
        setParent(nullptr);
    delete FCoverForm;
}

void TTransparentMessageBox::ShowMessageBox() {
    // Clearing FSavedParent means HideMessageBox reparents the box only after a screen-filling
    // show.
    FSavedParent = nullptr;
    hide();
    if (ScreenFill) {
        const QRect area = screen()->geometry();
        FSavedParent = parentWidget();
        FCoverForm->setGeometry(area);
        // On the cover form, CaptureScreen grabs the screen, and the box fills the whole form.
        setParent(FCoverForm);
        setGeometry(QRect(QPoint(0, 0), area.size()));
    } else if (QWidget* parent = parentWidget()) {
        setGeometry(parent->rect());
    }
    ShowPanel();
    // The cover form is shown only after ShowPanel has taken the capture, so the form does not
    // appear in the shot.
    if (ScreenFill)
        FCoverForm->show();
}

void TTransparentMessageBox::HideMessageBox() {
    FCoverForm->hide();
    // QPointer is null if the saved parent was deleted, and in that case no reparenting happens.
    if (FSavedParent)
        setParent(FSavedParent);
    hide();
    QCoreApplication::processEvents();
}

void TTransparentMessageBox::UpdateBackground() {
    // Both the box and its cover form are hidden before the capture, so the shot shows what lies
    // under them.
    hide();
    if (ScreenFill)
        FCoverForm->hide();
    TTransparentGlassPanel::UpdateBackground();
}

// --- TAlphaAnimator ---------------------------------------------------------------------------

TAlphaAnimator::TAlphaAnimator(QWidget* owner) : QObject(owner), FForm(owner->window()) {
    // The window starts fully transparent until the fade-in raises its opacity.
    FForm->setWindowOpacity(0);
    FForm->installEventFilter(this);
    FTimer.setInterval(100);
    FTimer.setSingleShot(true);
    connect(&FTimer, &QTimer::timeout, this, [this] { fade(true); });
}

bool TAlphaAnimator::eventFilter(QObject* watched, QEvent* event) {
    // Each Show resets opacity to 0 and starts a 100 ms single-shot wait before fading in, unless
    // a wait is already running.
    if (watched == FForm && event->type() == QEvent::Show) {
        FForm->setWindowOpacity(0);
        if (!FTimer.isActive())
            FTimer.start();
    } else if (watched == FForm && event->type() == QEvent::Close) {
        FTimer.stop();
        // The fade-out runs to the end before the close goes on. The filter returns false, so the
        // form still receives the event.
        fade(false);
    }
    return false;
}

void TAlphaAnimator::fade(bool in) {
    // FForm is null once the form is destroyed.
    if (!FForm)
        return;
    QElapsedTimer clock;
    clock.start();
    // The fade blocks the calling thread for about Speed ms and repaints roughly every 5 ms. With
    // Speed of 0 or less, the loop does not run.
    for (qint64 elapsed = clock.elapsed(); elapsed < Speed; elapsed = clock.elapsed()) {
        // The share is rounded to steps of 1/255. At 100 ms of 200, 127.5 rounds to 128, so the
        // opacity is 128/255.
        const double share = std::nearbyint(double(elapsed) / Speed * 255) / 255;
        FForm->setWindowOpacity(in ? share : 1 - share);
        FForm->repaint();
        QThread::msleep(5);
    }
    // The loop ends before reaching Speed, so the final opacity is set exactly here.
    FForm->setWindowOpacity(in ? 1 : 0);
}

} // namespace purgix
