/*
 * Provides the pixel helpers for the transparent controls. They treat Format_ARGB32 pixels as
 * 32-bit words with alpha in the top byte and red, green and blue below it. TColor values hold red
 * in the low byte, or a palette role when negative, and become TColor32 through Color32.
 * BlendPixel wraps BlendColor's source-over blend with a bounds check, and GradientColumn and
 * DrawPicture build on it. SetAlpha and AlphaFromMask rewrite only the alpha byte, Blur smooths an
 * image in place, and ParentBackground renders a parent's pixels under a child.
 */
#include "Bitmap32.h"

#include <QPainter>
#include <QPalette>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <vector>

namespace purgix {

namespace {

// Indices that are not listed fall back to the Window role.
QPalette::ColorRole systemRole(int index) {
    switch (index) {
    case 5: // COLOR_WINDOW
        return QPalette::Base;
    case 8: // COLOR_WINDOWTEXT
        return QPalette::WindowText;
    case 13: // COLOR_HIGHLIGHT
        return QPalette::Highlight;
    case 14: // COLOR_HIGHLIGHTTEXT
        return QPalette::HighlightedText;
    case 16: // COLOR_BTNSHADOW
        return QPalette::Mid;
    case 18: // COLOR_BTNTEXT
        return QPalette::ButtonText;
    case 20: // COLOR_BTNHIGHLIGHT
        return QPalette::Light;
    default: // COLOR_BTNFACE and the rest
        return QPalette::Window;
    }
}

int channel(TColor32 c, int shift) {
    return static_cast<int>((c >> shift) & 0xFF);
}

} // namespace

int ClampAlpha(int alpha) {
    return std::clamp(alpha, 0, 255);
}

QColor ToQColor(TColor color) {
    // A negative value picks a palette colour, with the role index in its low byte. For a positive
    // value, 0x00FF8000 gives red 0, green 0x80 and blue 0xFF.
    if (color < 0)
        return QPalette().color(systemRole(color & 0xFF));
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

TColor32 Color32(TColor color, int alpha) {
    const QColor c = ToQColor(color);
    return qRgba(c.red(), c.green(), c.blue(), ClampAlpha(alpha));
}

QImage NewBitmap(int width, int height) {
    // Negative sizes become 0, and the new image starts fully transparent.
    QImage bitmap(std::max(width, 0), std::max(height, 0), QImage::Format_ARGB32);
    bitmap.fill(0);
    return bitmap;
}

// For example, opaque back with fore alpha 128 gives weights 32640 and 32385, whose sum is 65025,
// so the result alpha is 255 and the channels mix about 128 to 127.
TColor32 BlendColor(TColor32 back, TColor32 fore) {
    const int fa = channel(fore, 24);
    if (fa == 0)
        return back;
    if (fa == 255)
        return fore;
    const int ba = channel(back, 24);
    // Weights of fore and back in units of 255 * 255.
    const int wf = fa * 255;
    const int wb = ba * (255 - fa);
    // wsum is never 0 here, because fa > 0 makes wf positive.
    const int wsum = wf + wb;
    auto mix = [&](int shift) {
        return (channel(fore, shift) * wf + channel(back, shift) * wb + wsum / 2) / wsum;
    };
    const int alpha = (wsum + 127) / 255;
    return (TColor32(alpha) << 24) | (TColor32(mix(16)) << 16) | (TColor32(mix(8)) << 8) |
           TColor32(mix(0));
}

void BlendPixel(QImage& bitmap, int x, int y, TColor32 color) {
    if (x < 0 || y < 0 || x >= bitmap.width() || y >= bitmap.height())
        return;
    // The scanline is indexed as 32-bit words, so the image must be in a 32-bit format.
    auto* line = reinterpret_cast<TColor32*>(bitmap.scanLine(y));
    line[x] = BlendColor(line[x], color);
}

// Weight 0 gives c1 and weight 255 gives c2. All four bytes are mixed, alpha included.
TColor32 MixColor(TColor32 c1, TColor32 c2, int weight) {
    TColor32 result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int v =
            (channel(c1, shift) * (255 - weight) + channel(c2, shift) * weight + 127) / 255;
        result |= TColor32(v) << shift;
    }
    return result;
}

void GradientColumn(QImage& bitmap, int x, int from, int to, TColor32 c1, TColor32 c2,
                    double step) {
    for (int y = from; y < to; ++y) {
        // t is capped at 1, so rows beyond 1/step keep c2.
        const double t = std::min((y - from) * step, 1.0);
        BlendPixel(bitmap, x, y, MixColor(c1, c2, static_cast<int>(std::lround(t * 255))));
    }
}

void DrawPicture(QImage& bitmap, const QImage& picture, int x, int y, int master) {
    if (picture.isNull())
        return;
    // The conversion lets a picture in any format be drawn pixel by pixel.
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32);
    master = ClampAlpha(master);
    for (int py = 0; py < source.height(); ++py) {
        const auto* line = reinterpret_cast<const TColor32*>(source.constScanLine(py));
        for (int px = 0; px < source.width(); ++px) {
            TColor32 c = line[px];
            // For example, alpha 200 with master 128 becomes (25600 + 127) / 255 = 100.
            if (master < 255)
                c = (c & 0xFFFFFF) | (TColor32((channel(c, 24) * master + 127) / 255) << 24);
            BlendPixel(bitmap, x + px, y + py, c);
        }
    }
}

void SetAlpha(QImage& bitmap, int alpha) {
    const TColor32 a = TColor32(ClampAlpha(alpha)) << 24;
    for (int y = 0; y < bitmap.height(); ++y) {
        auto* line = reinterpret_cast<TColor32*>(bitmap.scanLine(y));
        for (int x = 0; x < bitmap.width(); ++x)
            line[x] = (line[x] & 0xFFFFFF) | a;
    }
}

void AlphaFromMask(QImage& bitmap, const QImage& mask, int from, int to) {
    const QImage m = mask.convertToFormat(QImage::Format_ARGB32);
    // The row range is clamped to both images' heights, and a negative from starts at 0.
    to = std::min({to, bitmap.height(), m.height()});
    const int width = std::min(bitmap.width(), m.width());
    for (int y = std::max(from, 0); y < to; ++y) {
        auto* line = reinterpret_cast<TColor32*>(bitmap.scanLine(y));
        const auto* maskLine = reinterpret_cast<const TColor32*>(m.constScanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = (line[x] & 0xFFFFFF) | (TColor32(channel(maskLine[x], 16)) << 24);
    }
}

void Blur(QImage& bitmap) {
    // The 1-4-6-4-1 kernel sums to 16, and it runs across rows and then down columns, so the total
    // weight of 256 is divided out with rounding at the end. Edge pixels are repeated past the
    // border.
    static constexpr int kernel[5] = {1, 4, 6, 4, 1};
    const int w = bitmap.width();
    const int h = bitmap.height();
    if (w == 0 || h == 0)
        return;
    auto pixel = [&](int x, int y) {
        return reinterpret_cast<const TColor32*>(bitmap.constScanLine(y))[x];
    };
    // Rows first, kept unscaled (sums up to 16 * 255) so that only the end result rounds.
    std::vector<int> rows(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int k = 0; k < 5; ++k)
                    sum += kernel[k] * channel(pixel(std::clamp(x + k - 2, 0, w - 1), y), c * 8);
                rows[(static_cast<std::size_t>(y) * w + x) * 4 + c] = sum;
            }
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<TColor32*>(bitmap.scanLine(y));
        for (int x = 0; x < w; ++x) {
            TColor32 result = 0;
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int k = 0; k < 5; ++k) {
                    const int yy = std::clamp(y + k - 2, 0, h - 1);
                    sum += kernel[k] * rows[(static_cast<std::size_t>(yy) * w + x) * 4 + c];
                }
                result |= TColor32((sum + 128) / 256) << (c * 8);
            }
            line[x] = result;
        }
    }
}

QImage ParentBackground(const QWidget& control) {
    QImage background = NewBitmap(control.width(), control.height());
    const QWidget* parent = control.parentWidget();
    if (!parent) {
        // Without a parent, the image is filled with the control's Window colour.
        background.fill(control.palette().color(QPalette::Window));
        return background;
    }
    background.fill(parent->palette().color(parent->backgroundRole()));
    // Only the region under the control is rendered, and with DrawWindowBackground alone the
    // parent's children, this control included, are left out.
    const_cast<QWidget*>(parent)->render(&background, QPoint(), QRegion(control.geometry()),
                                         QWidget::DrawWindowBackground);
    // Rendered pixels are forced opaque, so the Source-mode copy in TTransparentControl leaves no
    // holes.
    SetAlpha(background, 255);
    return background;
}

} // namespace purgix
