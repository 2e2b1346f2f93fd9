/*
 * Each paint builds a fresh image the size of the widget. Render fills it with the background
 * colour and, when DrawShadow is set, places the four corner pictures and repeats each edge
 * picture at every pixel step between them. paintEvent then copies that image onto the widget.
 * Every setter marks the panel for repainting, so a change shows on the next paint.
 */
#include "lxshadowpanel.h"

#include "Bitmap32.h"

#include <QPainter>

namespace purgix {

TShadowPanel::TShadowPanel(QWidget* parent) : QWidget(parent) {
    // Every pixel is replaced on each paint, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TShadowPanel::SetDrawShadow(bool Value) {
    FDrawShadow = Value;
    update();
}

void TShadowPanel::setPicture(QImage& field, const QImage& value) {
    field = value.convertToFormat(QImage::Format_ARGB32);
    update();
}

QImage TShadowPanel::Render() const {
    const int W = width();
    const int H = height();
    QImage image = NewBitmap(W, H);
    image.fill(palette().color(backgroundRole()));
    if (!FDrawShadow)
        return image;
    // Edge pieces fill the space between the corners; a missing picture measures 0 x 0.
    DrawPicture(image, FTopLeft, 0, 0);
    // For W = 100 with corners 8 pixels wide, the top piece is drawn at x = 8 through 91, which is
    // 84 copies.
    DrawPicture(image, FTopRight, W - FTopRight.width(), 0);
    if (!FTop.isNull())
        for (int x = FTopLeft.width(); x < W - FTopRight.width(); ++x)
            DrawPicture(image, FTop, x, 0);
    DrawPicture(image, FBottomLeft, 0, H - FBottomLeft.height());
    if (!FRight.isNull())
        for (int y = FTopLeft.height(); y < H - FBottomLeft.height(); ++y)
            DrawPicture(image, FRight, W - FRight.width(), y);
    DrawPicture(image, FBottomRight, W - FBottomRight.width(), H - FBottomRight.height());
    if (!FBottom.isNull())
        for (int x = FBottomLeft.width(); x < W - FBottomRight.width(); ++x)
            DrawPicture(image, FBottom, x, H - FBottom.height());
    if (!FLeft.isNull())
        for (int y = FTopLeft.height(); y < H - FBottomLeft.height(); ++y)
            DrawPicture(image, FLeft, 0, y);
    return image;
}

void TShadowPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Source takes the image's pixels, alpha included, instead of blending them over what was
    // there.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, Render());
}

} // namespace purgix
