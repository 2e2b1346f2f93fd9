/*
 * Paints three decorative widgets. Each one renders itself into an off-screen ARGB image in
 * Render, and paintEvent copies that image whole onto the widget. Every setter stores its value
 * and calls update(), so the next paint renders anew; nothing is cached between paints. The info
 * box builds its own white picture. The status box and the border line start from
 * ParentBackground, so they appear drawn on their parent. All three set WA_OpaquePaintEvent
 * because the copy covers the widget with opaque pixels.
 */
#include "LxInfoBox.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>

namespace purgix {

namespace {

// CompositionMode_Source writes the image's pixels, alpha included, instead of blending them over
// what the widget already holds.
void copyToWidget(QWidget& widget, const QImage& image) {
    QPainter painter(&widget);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, image);
}

// An anti-aliased one-pixel outline of the rounded rectangle from (x1, y1) to (x2, y2),
// corners included, through the pixel centres.
void roundedOutline(QImage& image, double x1, double y1, double x2, double y2, double radius,
                    const QColor& color) {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1));
    painter.setBrush(Qt::NoBrush);
    // The +0.5 puts the one-pixel pen on pixel centres, so straight edges cover whole pixels
    // instead of blurring over two. A width of x2 - x1 makes x1 = 0, x2 = W - 1 run the right edge
    // through the centre of column W - 1.
    painter.drawRoundedRect(QRectF(x1 + 0.5, y1 + 0.5, x2 - x1, y2 - y1), radius, radius);
}

} // namespace

// --- TLxInfoBox -------------------------------------------------------------------------------

TLxInfoBox::TLxInfoBox(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TLxInfoBox::SetBorderColor(TColor Value) {
    FBorderColor = Value;
    update();
}

void TLxInfoBox::SetHeaderColor(TColor Value) {
    FHeaderColor = Value;
    update();
}

void TLxInfoBox::SetBottomDotLine(bool Value) {
    FBottomDotLine = Value;
    update();
}

void TLxInfoBox::SetBottomDotLineSpacing(int Value) {
    FBottomDotLineSpacing = Value;
    update();
}

QImage TLxInfoBox::Render() const {
    const int W = width();
    const int H = height();
    QImage box = NewBitmap(W, H);
    // The body starts opaque white; only the mask below makes the top corners transparent.
    box.fill(Qt::white);
    {
        QPainter painter(&box);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ToQColor(FHeaderColor));
        // Integer division: for W = 300, left = -100 and the width is 100 + 300 + 100 = 500. The
        // ellipse therefore spans -100..400, centred over the box, and its lower curve reaches row
        // 27 (-200 + 227) in the middle.
        const double left = -(W / 3);
        painter.drawEllipse(QRectF(left, -200, W / 3 + W - left, 227));
    }
    QImage mask = NewBitmap(W, H);
    // In the mask, the red channel becomes the alpha: white (255) inside the rounded rectangle
    // keeps a pixel, black (0) outside clears it.
    mask.fill(Qt::black);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(0, 0, W, H), 15, 15);
    }
    // Rows 0..15 hold the whole of the radius 15 top corners.
    AlphaFromMask(box, mask, 0, 16); // the bottom corners stay square
    // The outline is drawn after masking so that its anti-aliased pixels are not cut away by the
    // mask.
    roundedOutline(box, 0, 0, W - 1, H - 1, 15, ToQColor(FBorderColor));
    if (FBottomDotLine) {
        // The dotted row lies FBottomDotLineSpacing above the bottom. With H = 100 and spacing 25
        // it is row 75. A spacing of 0, or one larger than H, puts the row outside the image and
        // nothing is drawn.
        const int y = H - FBottomDotLineSpacing;
        for (int x = 5; x < W - 5; ++x)
            if (y >= 0 && y < H)
                box.setPixel(x, y, (x - 5) % 4 == 0 ? Color32(FBorderColor) : 0xFFFFFFFF);
    }
    QImage result = NewBitmap(W, H);
    // The box is blended over white, so the corners the mask cleared show white, not the parent.
    // The result is opaque, as WA_OpaquePaintEvent needs.
    result.fill(Qt::white);
    DrawPicture(result, box, 0, 0);
    return result;
}

void TLxInfoBox::paintEvent(QPaintEvent*) {
    copyToWidget(*this, Render());
}

// --- TLxStatusBox -----------------------------------------------------------------------------

TLxStatusBox::TLxStatusBox(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TLxStatusBox::SetBorderColor(TColor Value) {
    FBorderColor = Value;
    update();
}

void TLxStatusBox::setPicture(QImage& field, const QImage& value) {
    // Converting keeps every picture in the bitmaps' non-premultiplied format, where a pixel is a
    // TColor32, as DrawPicture expects.
    field = value.convertToFormat(QImage::Format_ARGB32);
    update();
}

void TLxStatusBox::SetStatusHeader(TLxStatusHeader Value) {
    FStatusHeader = Value;
    update();
}

void TLxStatusBox::SetCaption(const QString& Value) {
    FCaption = Value;
    update();
}

void TLxStatusBox::SetFontColor(const QColor& Value) {
    FFontColor = Value;
    update();
}

void TLxStatusBox::changeEvent(QEvent* event) {
    // Render draws the caption with font(), so a new font needs a repaint.
    if (event->type() == QEvent::FontChange)
        update();
    QWidget::changeEvent(event);
}

QImage TLxStatusBox::Render() const {
    QImage image = ParentBackground(*this);
    const int W = width();
    const int H = height();
    // Indexed by the enum value without a check, so FStatusHeader must be one of the four values.
    const QImage& header = FHeaders[FStatusHeader];
    const int iw = FIcon.width(), ih = FIcon.height();
    const int hw = header.width(), hh = header.height();
    const int ew = FEdge.width(), eh = FEdge.height();
    // The frame's vertical line runs down the icon's centre column.
    const int c = iw / 2;
    const TColor32 border = Color32(FBorderColor);

    // A box narrower than its header picture keeps the picture's rounded end: the middle is
    // left out instead of running off the right edge.
    const int headerX = c - hh / 2;
    const int headerWidth = std::min(hw, W - headerX);
    // The corner piece sits with its left at the line's column and its bottom two rows above the
    // box's bottom.
    DrawPicture(image, FEdge, c, H - eh - 2);
    // The line starts where the header band ends (the band's top is ih/2 - hh/2) and runs down to
    // the row above the corner piece.
    for (int y = ih / 2 + hh / 2; y <= H - eh - 1; ++y)
        BlendPixel(image, c, y, border);
    // The bottom line is never longer than the header picture, nor past the box's right edge.
    for (int x = c + ew; x <= std::min(hw, W - 1); ++x)
        BlendPixel(image, x, H - 2, border);
    if (headerWidth == hw) {
        DrawPicture(image, header, headerX, ih / 2 - hh / 2);
    } else if (headerWidth > 0) {
        // Continuing the example: end = 20. Columns 0..123 are drawn at x 6, and the last 20
        // columns (180..199) at 130, so the rounded end finishes at column 149, which is W - 1.
        const int end = std::min(hh, headerWidth);
        DrawPicture(image, header.copy(0, 0, headerWidth - end, hh), headerX, ih / 2 - hh / 2);
        DrawPicture(image, header.copy(hw - end, 0, end, hh), headerX + headerWidth - end,
                    ih / 2 - hh / 2);
    }
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font());
        QColor color = FFontColor;
        // The caption is always opaque, whatever alpha FontColor carries.
        color.setAlpha(255);
        painter.setPen(color);
        const int textHeight = painter.fontMetrics().height();
        // The text's row is centred on the icon's middle row and starts 5 pixels right of the
        // icon.
        painter.drawText(QRect(iw + 5, ih / 2 - textHeight / 2, width(), textHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, FCaption);
    }
    // The icon is drawn last, so it covers the upper ends of the line and the header.
    DrawPicture(image, FIcon, 0, 0);
    return image;
}

void TLxStatusBox::paintEvent(QPaintEvent*) {
    copyToWidget(*this, Render());
}

// --- TLx2LineBorder ---------------------------------------------------------------------------

TLx2LineBorder::TLx2LineBorder(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TLx2LineBorder::SetBorderColor(TColor Value) {
    FBorderColor = Value;
    update();
}

void TLx2LineBorder::SetBorderAlign(TBorderAlign Value) {
    FBorderAlign = Value;
    update();
}

void TLx2LineBorder::SetSpacing(int Value) {
    FSpacing = Value;
    update();
}

QImage TLx2LineBorder::Render() const {
    QImage image = ParentBackground(*this);
    const int W = width();
    const int H = height();
    // The outline's rectangle reaches 15 pixels beyond the top and the far side. Only the bottom
    // edge, one side edge and the rounded corner between them fall inside the image.
    const bool right = FBorderAlign == ba_Right;
    if (right)
        roundedOutline(image, -15, -15, W - 1, H - 1, 15, ToQColor(FBorderColor));
    else
        roundedOutline(image, 0, -15, W + 15, H - 1, 15, ToQColor(FBorderColor));
    // The gap is painted on the side edge that the outline kept: column W - 1 for ba_Right, column
    // 0 otherwise.
    const int x = right ? W - 1 : 0;
    // Opaque white pixels overwrite the outline's top FSpacing rows, clipped to the widget's
    // height.
    for (int y = 0; y < FSpacing && y < H; ++y)
        image.setPixel(x, y, 0xFFFFFFFF);
    return image;
}

void TLx2LineBorder::paintEvent(QPaintEvent*) {
    copyToWidget(*this, Render());
}

} // namespace purgix
