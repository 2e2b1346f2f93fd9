/*
 * Renders the info box family of controls into images and checks pixels at chosen spots. It covers
 * the info box's header band, rounded top corners and optional dotted line, and the status box's
 * pictures and L-shaped frame. It also covers the two-line border, the shadow panel's corner and
 * edge pictures, and the label's sizing, ellipsis, fonts and shadow. Every test picture is a plain
 * fill of its own colour, so the colour at a spot tells which piece was drawn there. Where
 * antialiasing softens a line, near compares with a tolerance instead of exactly.
 */
#include "controls/LxInfoBox.h"
#include "controls/OlanLabelGDIP.h"
#include "controls/lxshadowpanel.h"

#include <QTest>
#include <gtest/gtest.h>

namespace purgix {
namespace {

QImage picture(int w, int h, TColor32 color) {
    QImage image = NewBitmap(w, h);
    image.fill(color);
    return image;
}

// Compares red, green and blue each within the tolerance and ignores alpha. For example 0xFF101010
// counts as near black, and 0xFF202020 does not.
bool near(QRgb a, QRgb b, int tolerance = 24) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// --- TLxInfoBox --------------------------------------------------------------------------------

TEST(InfoBox, HeaderBandAndCutTopCorners) {
    TLxInfoBox box;
    box.resize(120, 80);
    box.SetHeaderColor(0x0000FF);
    // 0x0000FF is red in TColor; Color32 turns it into the ARGB value the rendered image holds.
    const QImage image = box.Render();
    EXPECT_EQ(image.pixel(60, 5), Color32(0x0000FF));
    EXPECT_EQ(image.pixel(60, 40), 0xFFFFFFFFu); // below the curve
    EXPECT_EQ(image.pixel(0, 0), 0xFFFFFFFFu);   // rounded off to the white ground
    // The left border at mid height is antialiased, so it is only checked to be near the border
    // colour.
    EXPECT_TRUE(near(image.pixel(0, 40), Color32(box.BorderColor())));
}

TEST(InfoBox, DottedLineOnlyWhenAskedFor) {
    TLxInfoBox box;
    box.resize(40, 60);
    // The dotted line sits 25 pixels above the bottom, which is row 35 of a 60-pixel box.
    const int y = 60 - 25;
    QImage image = box.Render();
    for (int x = 5; x < 35; ++x)
        EXPECT_EQ(image.pixel(x, y), 0xFFFFFFFFu) << x;
    box.SetBottomDotLine(true);
    box.SetBorderColor(0x000000);
    image = box.Render();
    for (int x = 5; x < 35; ++x)
        EXPECT_EQ(image.pixel(x, y), (x - 5) % 4 == 0 ? 0xFF000000u : 0xFFFFFFFFu) << x;
    EXPECT_EQ(image.pixel(35, y), 0xFFFFFFFFu); // the end is excluded
}

// --- TLxStatusBox ------------------------------------------------------------------------------

class StatusBox : public testing::Test {
protected:
    // A white parent under a 200 x 60 box. The pictures are a blue 32 x 32 icon, a green 12 x 12
    // edge, and red and green 150 x 20 headers, with a black border.
    StatusBox() {
        parent.resize(300, 100);
        parent.setAutoFillBackground(true);
        parent.setPalette(QPalette(Qt::white));
        box.setGeometry(0, 0, 200, 60);
        box.SetIcon(picture(32, 32, 0xFF0000FF));
        box.SetEdge(picture(12, 12, 0xFF00FF00));
        box.SetHeaderRed(picture(150, 20, 0xFFFF0000));
        box.SetHeaderGreen(picture(150, 20, 0xFF00AA00));
        box.SetBorderColor(0x000000);
    }
    QWidget parent;
    TLxStatusBox box{&parent};
};

TEST_F(StatusBox, PicturesAndTheLShapedFrame) {
    const QImage image = box.Render();
    EXPECT_EQ(image.pixel(1, 1), 0xFF0000FFu);           // icon at (0, 0), drawn last
    EXPECT_EQ(image.pixel(140, 10), 0xFFFF0000u);        // header at (16 - 10, 16 - 10)
    // Half the 32-pixel icon width puts the vertical line at x = 16.
    EXPECT_EQ(image.pixel(16, 40), 0xFF000000u);         // vertical line at half the icon width
    EXPECT_EQ(image.pixel(20, 60 - 2 - 5), 0xFF00FF00u); // the edge piece
    EXPECT_EQ(image.pixel(100, 58), 0xFF000000u);        // bottom line
    EXPECT_EQ(image.pixel(151, 58), 0xFFFFFFFFu);        // ends at the header's width
    EXPECT_EQ(image.pixel(190, 50), 0xFFFFFFFFu);        // the parent shows through
}

TEST_F(StatusBox, SwitchingTheHeaderChangesOnlyTheHeaderPicture) {
    box.SetCaption("Bereit");
    const QImage red = box.Render();
    box.SetStatusHeader(sh_Green);
    const QImage green = box.Render();
    // The header's rectangle: (6, 6) from the icon's half width minus 10, and the header picture's
    // 150 x 20 size.
    const QRect header(6, 6, 150, 20);
    int changed = 0;
    for (int y = 0; y < red.height(); ++y)
        for (int x = 0; x < red.width(); ++x)
            if (red.pixel(x, y) != green.pixel(x, y)) {
                ++changed;
                // Every changed pixel must lie in the header, so switching the status leaves the
                // caption and the frame untouched.
                EXPECT_TRUE(header.contains(x, y)) << x << "," << y;
            }
    EXPECT_GT(changed, 0);
}

TEST_F(StatusBox, ANarrowBoxKeepsTheHeadersRoundedEnd) {
    // The last 20 columns are painted blue so the rounded end can be told apart from the middle of
    // the header.
    QImage header = picture(150, 20, 0xFFFF0000);
    for (int y = 0; y < 20; ++y)
        for (int x = 130; x < 150; ++x)
            header.setPixel(x, y, 0xFF0000FF); // the rounded end
    box.SetHeaderRed(header);
    // At 100 pixels the box is narrower than the header's start plus its 150-pixel width, so the
    // header has to shrink.
    box.setGeometry(0, 0, 100, 60);
    const QImage image = box.Render();
    EXPECT_EQ(image.pixel(99, 10), 0xFF0000FFu); // the end sits at the box's right edge
    EXPECT_EQ(image.pixel(80, 10), 0xFF0000FFu);
    EXPECT_EQ(image.pixel(70, 10), 0xFFFF0000u); // the middle gave way
    EXPECT_EQ(image.pixel(99, 58), 0xFF000000u); // the bottom line reaches the edge
}

// --- TLx2LineBorder ----------------------------------------------------------------------------

TEST(TwoLineBorder, DrawsTwoEdgesWithAGapAtTheTop) {
    // A white parent, so pixels the border does not draw read as white.
    QWidget parent;
    parent.resize(100, 100);
    parent.setAutoFillBackground(true);
    parent.setPalette(QPalette(Qt::white));
    TLx2LineBorder border(&parent);
    border.setGeometry(0, 0, 40, 50);
    border.SetBorderColor(0x000000);
    border.SetSpacing(10);
    for (TBorderAlign align : {ba_Right, ba_Left}) {
        border.SetBorderAlign(align);
        const QImage image = border.Render();
        // x = 39 is the last column of the 40-pixel-wide border.
        const int side = align == ba_Right ? 39 : 0;
        const int other = align == ba_Right ? 0 : 39;
        EXPECT_TRUE(near(image.pixel(side, 25), 0xFF000000)) << align;
        EXPECT_EQ(image.pixel(side, 5), 0xFFFFFFFFu) << align; // the gap
        // The bottom line on the last row, y = 49, is drawn for either alignment.
        EXPECT_TRUE(near(image.pixel(20, 49), 0xFF000000)) << align;
        EXPECT_EQ(image.pixel(other, 25), 0xFFFFFFFFu) << align;
        EXPECT_EQ(image.pixel(20, 0), 0xFFFFFFFFu) << align;
    }
}

// --- TShadowPanel ------------------------------------------------------------------------------

TEST(ShadowPanel, CornersOnceAndEdgesRepeated) {
    // Each of the eight shadow pictures carries its own number, 1 to 8, in the blue byte, so the
    // colour at a pixel names the piece drawn there.
    TShadowPanel panel;
    panel.resize(60, 50);
    panel.setPalette(QPalette(Qt::white));
    panel.SetTopLeftShadow(picture(10, 8, 0xFF000001));
    panel.SetTopShadow(picture(1, 2, 0xFF000002));
    panel.SetTopRightShadow(picture(6, 6, 0xFF000003));
    panel.SetRightShadow(picture(2, 1, 0xFF000004));
    panel.SetBottomRightShadow(picture(6, 6, 0xFF000005));
    panel.SetBottomShadow(picture(1, 2, 0xFF000006));
    panel.SetBottomLeftShadow(picture(10, 8, 0xFF000007));
    panel.SetLeftShadow(picture(2, 1, 0xFF000008));
    // Until SetDrawShadow(true), not even a corner picture is drawn and the palette's white shows.
    EXPECT_EQ(panel.Render().pixel(0, 0), 0xFFFFFFFFu);

    panel.SetDrawShadow(true);
    const QImage image = panel.Render();
    struct Spot {
        int x, y;
        TColor32 color;
    };
    // The 6-wide top-right corner starts at x = 60 - 6 = 54, so the top edge repeats from x = 10
    // to 53. The right edge runs from y = 6 down to the bottom-right corner at y = 44. The top
    // edge is only 2 high, so (30, 2) is already the white ground.
    for (const Spot s : {Spot{0, 0, 0xFF000001}, Spot{10, 0, 0xFF000002}, Spot{53, 1, 0xFF000002},
                         Spot{54, 0, 0xFF000003}, Spot{59, 8, 0xFF000004}, Spot{58, 41, 0xFF000004},
                         Spot{59, 49, 0xFF000005}, Spot{10, 49, 0xFF000006},
                         Spot{53, 48, 0xFF000006}, Spot{0, 49, 0xFF000007}, Spot{1, 8, 0xFF000008},
                         Spot{30, 25, 0xFFFFFFFF}, Spot{30, 2, 0xFFFFFFFF}})
        EXPECT_EQ(image.pixel(s.x, s.y), s.color) << s.x << "," << s.y;
}

// --- TOlanLabelGDIP ----------------------------------------------------------------------------

class Label : public testing::Test {
protected:
    QWidget parent;
    TOlanLabelGDIP label{&parent};
};

TEST_F(Label, AutoWidthFitsTheCaptionAndTheShadowAddsAPixel) {
    label.SetCaption("Freien Speicherplatz löschen");
    // AutoWidth is on by default, so setting the caption resizes the label to fit it.
    const QSize plain = label.size();
    EXPECT_GT(plain.width(), 50);
    label.SetShadow(true);
    EXPECT_EQ(label.size(), plain + QSize(1, 1));
    label.SetCaption("Kurz");
    EXPECT_LT(label.width(), plain.width());
}

TEST_F(Label, EndEllipsisOnlyWithoutAutoWidth) {
    label.SetCaption("Dateien oder Verzeichnisse löschen");
    label.SetEndEllipsis(true);
    EXPECT_EQ(label.ShownText(), label.Caption()); // AutoWidth is on
    label.SetAutoWidth(false);
    // At 60 pixels the caption no longer fits, so it must be cut and end in an ellipsis.
    label.resize(60, 16);
    const QString shown = label.ShownText();
    EXPECT_TRUE(shown.endsWith("...")) << shown.toStdString();
    // What is shown is a leading part of the caption plus "...", and it fits within the label's
    // 60-pixel width.
    EXPECT_TRUE(label.Caption().startsWith(shown.chopped(3)));
    EXPECT_LE(QFontMetricsF(label.EffectiveFont()).horizontalAdvance(shown), 60);
    EXPECT_EQ(label.Caption(), "Dateien oder Verzeichnisse löschen");
}

TEST_F(Label, EffectiveFontKeepsOnlyBoldAndUnderline) {
    QFont font("DejaVu Sans");
    font.setPixelSize(13);
    font.setBold(true);
    font.setItalic(true);
    font.setStrikeOut(true);
    label.SetFont(font);
    // Italic and strike-out are dropped, while bold and the pixel size are kept.
    EXPECT_TRUE(label.EffectiveFont().bold());
    EXPECT_FALSE(label.EffectiveFont().italic());
    EXPECT_FALSE(label.EffectiveFont().strikeOut());
    EXPECT_EQ(label.EffectiveFont().pixelSize(), 13);
}

TEST_F(Label, HoverFontWhileTheMouseIsInside) {
    QFont normal("DejaVu Sans");
    normal.setPixelSize(12);
    QFont hover = normal;
    hover.setUnderline(true);
    label.SetFont(normal);
    label.SetHoverFont(hover);
    int entered = 0;
    int left = 0;
    QObject::connect(&label, &TOlanLabelGDIP::OnMouseEnter, [&] { ++entered; });
    QObject::connect(&label, &TOlanLabelGDIP::OnMouseLeave, [&] { ++left; });
    // The enter and leave events are sent straight to the label, so no real mouse is needed.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QEvent leave(QEvent::Leave);

    QApplication::sendEvent(&label, &enter);
    EXPECT_FALSE(label.EffectiveFont().underline()); // Hover is off
    QApplication::sendEvent(&label, &leave);
    label.SetHover(true);
    QApplication::sendEvent(&label, &enter);
    EXPECT_TRUE(label.EffectiveFont().underline());
    QApplication::sendEvent(&label, &leave);
    EXPECT_FALSE(label.EffectiveFont().underline());
    // Both signals fire on every enter and leave, including the pair sent while Hover was off.
    EXPECT_EQ(entered, 2);
    EXPECT_EQ(left, 2);
}

TEST_F(Label, DisabledFontWhenDisabled) {
    QFont disabled("DejaVu Sans");
    disabled.setPixelSize(20);
    label.SetDisabledFont(disabled);
    label.setEnabled(false);
    EXPECT_EQ(label.EffectiveFont().pixelSize(), 20);
    label.setEnabled(true);
    // Once the label is enabled again, the disabled font no longer applies.
    EXPECT_NE(label.EffectiveFont().pixelSize(), 20);
}

TEST_F(Label, ShadowIsDrawnBelowRightOfTheText) {
    parent.resize(200, 50);
    parent.setAutoFillBackground(true);
    parent.setPalette(QPalette(Qt::white));
    label.SetFontColor(Qt::black);
    // 0x0000FF is red in TColor, which is why the shadow is counted by reddish pixels.
    label.SetShadowColor(0x0000FF);
    label.SetCaption("I");
    auto count = [&](auto predicate) {
        // Grabs the parent's area under the label, so the count sees the label drawn over the
        // white ground.
        const QImage image = parent.grab(label.geometry()).toImage();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += predicate(image.pixel(x, y));
        return n;
    };
    auto reddish = [](QRgb c) { return qRed(c) > 150 && qGreen(c) < 100 && qBlue(c) < 100; };
    // Black text on white has no red pixels, so any reddish pixel must come from the shadow.
    EXPECT_EQ(count(reddish), 0);
    label.SetShadow(true);
    EXPECT_GT(count(reddish), 0);
}

} // namespace
} // namespace purgix
