// The drawing primitives of the painted controls: 32-bit ARGB off-screen bitmaps
// (QImage::Format_ARGB32, not premultiplied, so a pixel is a TColor32), blending,
// gradient lines and the 5 x 5 binomial blur.
#pragma once

#include <QImage>
#include <cstdint>

class QWidget;

namespace purgix {

// 0x00BBGGRR; negative values name system colours, resolved when drawn.
using TColor = std::int32_t;
// 0xAARRGGBB, as a pixel of the bitmaps.
using TColor32 = std::uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clSilver = 0xC0C0C0;

int ClampAlpha(int alpha);
// A TColor as a bitmap pixel with the given alpha (clamped to 0..255).
TColor32 Color32(TColor color, int alpha = 255);
// A TColor as the QColor of the current palette (system colours resolved), opaque.
QColor ToQColor(TColor color);

// An empty bitmap of the given size in the bitmaps' format.
QImage NewBitmap(int width, int height);
// fore blended over back: back shows through as far as fore's alpha lets it.
TColor32 BlendColor(TColor32 back, TColor32 fore);
void BlendPixel(QImage& bitmap, int x, int y, TColor32 color);
// Mixes c1 and c2 with an 8-bit weight of c2 (0..255), all four channels.
TColor32 MixColor(TColor32 c1, TColor32 c2, int weight);

// A vertical line in column x from row `from` down to row `to` (excluded): the first pixel is
// c1, each further one `step` closer to c2; every pixel is blended over the bitmap.
void GradientColumn(QImage& bitmap, int x, int from, int to, TColor32 c1, TColor32 c2, double step);
// Draws picture with its own alpha channel, its top-left corner at (x, y); master scales that
// alpha (0..255).
void DrawPicture(QImage& bitmap, const QImage& picture, int x, int y, int master = 255);
// Sets the alpha byte of every pixel.
void SetAlpha(QImage& bitmap, int alpha);
// Every pixel takes the red value of the mask's pixel at the same place as its alpha, rows
// `from` to `to` (excluded).
void AlphaFromMask(QImage& bitmap, const QImage& mask, int from, int to);
// One pass of the 5 x 5 binomial kernel (1 4 6 4 1 in rows and columns, divisor 256) over all
// four channels; outside pixels repeat the nearest edge pixel.
void Blur(QImage& bitmap);

// The pixels that the parent of `control` paints under it (its own painting, without its
// child controls), opaque; the palette's window colour where there is no parent.
QImage ParentBackground(const QWidget& control);

} // namespace purgix
