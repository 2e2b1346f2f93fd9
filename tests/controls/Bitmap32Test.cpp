/*
 * Checks the 32-bit image helpers against pixel values worked out by hand. It covers a blur that
 * spreads one pixel by the binomial kernel, and the conversion of a colour with red in the low
 * byte into ARGB with its alpha clamped. It also covers alpha blending of a foreground over a
 * background, and a vertical gradient drawn into a single column. Each test fills an image with
 * filled, runs one helper and compares exact pixels.
 */
#include "controls/Bitmap32.h"

#include <gtest/gtest.h>

namespace purgix {
namespace {

QImage filled(int w, int h, TColor32 color) {
    QImage image = NewBitmap(w, h);
    image.fill(color);
    return image;
}

TEST(Bitmap32, BlurOfAPointIsTheBinomialKernel) {
    QImage image = filled(5, 5, 0xFF000000);
    image.setPixel(2, 2, 0xFFFFFFFF);
    Blur(image);
    const int kernel[5] = {1, 4, 6, 4, 1};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            // Both kernel rows sum to 16, so the weights total 256 and the result is rounded to
            // nearest. At the centre 255·6·6 = 9180, plus 128 and divided by 256, gives 36; at a
            // corner (255 + 128) / 256 = 1.
            const int expected = (255 * kernel[x] * kernel[y] + 128) / 256;
            EXPECT_EQ(image.pixel(x, y), qRgba(expected, expected, expected, 255)) << x << "," << y;
        }
}

TEST(Bitmap32, BlurKeepsAUniformImageUpToItsEdges) {
    QImage image = filled(7, 3, 0xFF336699);
    Blur(image);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(image.pixel(x, y), 0xFF336699u) << x << "," << y;
}

TEST(Bitmap32, BlurSpreadsAnEdgeSymmetrically) {
    QImage image = filled(8, 1, 0xFF000000);
    for (int x = 4; x < 8; ++x)
        image.setPixel(x, 0, 0xFFFFFFFF);
    Blur(image);
    // Across the step 0|255 the rows weigh 1 4 6 4 1 of 16.
    const int expected[8] = {0, 0, 16, 80, 175, 239, 255, 255};
    // At x = 3 the white pixels 4 and 5 weigh 4 + 1, giving 255·5/16 ≈ 80. At x = 4 the whites 4,
    // 5 and 6 weigh 6 + 4 + 1 = 11, giving 175.
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(qRed(image.pixel(x, 0)), expected[x]) << x;
}

TEST(Bitmap32, ColoursSwapIntoArgbWithAClampedAlpha) {
    EXPECT_EQ(Color32(0x0000FF), 0xFFFF0000u); // TColor red is the low byte
    // In TColor the 0xFF of 0xFF0000 is blue, so it lands in the low byte of the ARGB value; an
    // alpha of 130 is 0x82.
    EXPECT_EQ(Color32(0xFF0000, 130), 0x820000FFu);
    // An alpha of 300 clamps to 255 and -5 clamps to 0, while the bytes 12 34 56 are reversed into
    // ARGB order.
    EXPECT_EQ(Color32(0x123456, 300), 0xFF563412u);
    EXPECT_EQ(Color32(0x123456, -5), 0x00563412u);
}

TEST(Bitmap32, BlendFollowsTheForegroundAlpha) {
    // A foreground with alpha 0 leaves the background unchanged, and one with alpha 255 replaces
    // it.
    EXPECT_EQ(BlendColor(0xFF102030, 0x00FFFFFF), 0xFF102030u);
    EXPECT_EQ(BlendColor(0xFF102030, 0xFFFFFFFF), 0xFFFFFFFFu);
    // Alpha 0x80 mixes white and black about half and half, giving 0x80 in each channel; the
    // background's full alpha stays.
    EXPECT_EQ(BlendColor(0xFF000000, 0x80FFFFFF), 0xFF808080u);
    // Over nothing the colour keeps its own alpha.
    EXPECT_EQ(BlendColor(0x00000000, 0x80FF0000), 0x80FF0000u);
}

TEST(Bitmap32, GradientColumnStepsFromTheFirstColourAndBlends) {
    QImage image = filled(1, 6, 0xFF0000FF);
    // Column 0, rows 0 up to 5, from black to white in steps of a quarter. 255·0.25 = 63.75 rounds
    // to 64, 127.5 to 128 and 191.25 to 191.
    GradientColumn(image, 0, 0, 5, 0xFF000000, 0xFFFFFFFF, 1.0 / 4);
    const int expected[5] = {0, 64, 128, 191, 255};
    for (int y = 0; y < 5; ++y)
        EXPECT_EQ(image.pixel(0, y), qRgb(expected[y], expected[y], expected[y])) << y;
    EXPECT_EQ(image.pixel(0, 5), 0xFF0000FFu); // the end row is not drawn

    QImage half = filled(1, 1, 0xFF000000);
    // A half-transparent white drawn over black is blended onto the pixel already there, rather
    // than stored with its own alpha.
    GradientColumn(half, 0, 0, 1, 0x80FFFFFF, 0x80FFFFFF, 1);
    EXPECT_EQ(half.pixel(0, 0), 0xFF808080u);
}

} // namespace
} // namespace purgix
