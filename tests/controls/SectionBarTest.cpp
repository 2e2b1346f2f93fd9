/*
 * Paints TSectionBar to images and checks pixels, then checks TSectionBarStyler presets, change
 * notifications and styler ownership. The fixture sizes the bar 101 by 24 and flattens its styler
 * to one opaque colour. addItem flattens each section to another colour, so a pixel tells whether
 * the bar, a section, the frame or the background painted it. Item position and size are
 * percentages of a span one less than the width, so at width 101 they equal pixel offsets plus 1
 * for the left frame column.
 */
#include "controls/lxsectionbar.h"

#include <QPainter>
#include <gtest/gtest.h>
#include <set>

namespace purgix {
namespace {

constexpr TColor kBorder = 12632256; // every preset's frame colour
constexpr TColor kBarColor = 0x00FF00;
constexpr TColor kItemColor = 0x0000FF;

QImage picture(int w, int h, TColor32 color) {
    QImage image = NewBitmap(w, h);
    image.fill(color);
    return image;
}

// One flat colour per styler, so that a pixel tells whose paint it is.
void flatten(TSectionBarStyler& styler, TColor color, int alpha) {
    styler.SetTopColor(color);
    styler.SetTopColorTo(color);
    styler.SetBottomColor(color);
    styler.SetBottomColorTo(color);
    styler.SetAlpha(alpha);
}

class SectionBarPaint : public testing::Test {
protected:
    SectionBarPaint() {
        bar.resize(101, 24);
        flatten(*bar.CurrentStyler(), kBarColor, 255);
    }
    TSectionItem& addItem(int position, int size, int alpha = 255) {
        TSectionItem& item = *bar.Items().Add();
        item.SetPosition(position);
        item.SetSize(size);
        flatten(*item.CurrentStyler(), kItemColor, alpha);
        return item;
    }
    // Converted to ARGB32 so pixel() values compare directly with Color32 results.
    QImage paint() { return bar.grab().toImage().convertToFormat(QImage::Format_ARGB32); }
    // Columns of row y drawn in the frame colour.
    static std::set<int> borderColumns(const QImage& image, int y) {
        std::set<int> columns;
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == Color32(kBorder))
                columns.insert(x);
        return columns;
    }
    QRgb background() const { return bar.palette().color(bar.backgroundRole()).rgba(); }

    TSectionBar bar;
};

// Shadow pictures 4 pixels wide and tall pull the frame in even with DrawShadow off. The right
// frame column becomes 101 - 4 - 1 = 96 and the bottom frame row 24 - 4 - 1 = 19, with background
// beyond them.
TEST_F(SectionBarPaint, FrameLeavesRoomForTheShadowPictures) {
    bar.SetShadowRight(picture(4, 1, 0xFF000000));
    bar.SetShadowRightBottom(picture(4, 4, 0xFF000000));
    const QImage image = paint(); // DrawShadow is off: the room stays background
    const int right = 101 - 4 - 1;
    const int bottom = 24 - 4 - 1;
    EXPECT_EQ(image.pixel(right, 10), Color32(kBorder));
    EXPECT_EQ(image.pixel(0, 10), Color32(kBorder));
    EXPECT_EQ(image.pixel(50, bottom), Color32(kBorder));
    EXPECT_EQ(image.pixel(50, 0), Color32(kBorder));
    EXPECT_EQ(image.pixel(right + 1, 10), background());
    EXPECT_EQ(image.pixel(50, bottom + 1), background());
    EXPECT_EQ(image.pixel(right - 1, 10), Color32(kBarColor));
}

// Without shadows the frame sits at columns 0 and 100 and rows 0 and 23, so a full section fills x
// 1..99 and rows 1..22.
TEST_F(SectionBarPaint, FullSectionStopsBeforeTheFrame) {
    addItem(0, 100);
    const QImage image = paint();
    EXPECT_EQ(image.pixel(0, 5), Color32(kBorder));
    EXPECT_EQ(image.pixel(1, 5), Color32(kItemColor));
    EXPECT_EQ(image.pixel(101 - 2, 5), Color32(kItemColor));
    EXPECT_EQ(image.pixel(101 - 1, 5), Color32(kBorder));
    // The section's bands run from row 1 to the row above the bottom frame.
    EXPECT_EQ(image.pixel(50, 1), Color32(kItemColor));
    EXPECT_EQ(image.pixel(50, 22), Color32(kItemColor));
}

// first and last are the filled columns: 25 + 50 fills 26..76, and 90 + 30 is cut off at 99 before
// the frame. Size 1 at position 33 still fills the two columns 34..35, and size 0 fills nothing.
TEST_F(SectionBarPaint, SectionSpanFollowsPositionAndSize) {
    struct Case {
        int position, size, first, last; // width 101: span 100 for the fill
    };
    for (const Case c : {Case{0, 10, 1, 11}, Case{25, 50, 26, 76}, Case{90, 30, 91, 99},
                         Case{33, 1, 34, 35}, Case{50, 0, 0, -1}}) {
        bar.Items().Clear();
        addItem(c.position, c.size, 255);
        const QImage image = paint();
        for (int x = 1; x < 100; ++x) {
            const bool inside = x >= c.first && x <= c.last;
            EXPECT_EQ(image.pixel(x, 5), Color32(inside ? kItemColor : kBarColor))
                << "position " << c.position << " size " << c.size << " column " << x;
        }
    }
}

// At width 100 the fill spans 99, so a section at 70 starts at Round(0.7 * 99) + 1 = 70.
// Separators use span 100, giving 70 + 1 = 71 and 90 + 1 = 91. The frame columns are 0 and 99. The
// second item is last and adds no separators.
TEST_F(SectionBarPaint, FillAndSeparatorRoundOnSpansOneApart) {
    bar.resize(100, 24); // fill span 99, separator span 100
    addItem(70, 20);
    addItem(0, 0);
    const QImage image = paint();
    EXPECT_EQ(image.pixel(70, 5), Color32(kItemColor)); // Round(69.3) + 1
    EXPECT_EQ(image.pixel(69, 5), Color32(kBarColor));
    EXPECT_EQ(borderColumns(image, 5), (std::set<int>{0, 71, 91, 99}));
    for (int y = 1; y <= 22; ++y)
        EXPECT_EQ(image.pixel(71, y), Color32(kBorder)) << y;
}

// With every alpha at 0, only frame-coloured pixels remain. A lone item is last and adds nothing.
// With three items, the first adds columns 1 and 31, the size-0 second adds 41 twice, and the last
// adds none.
TEST_F(SectionBarPaint, EveryItemButTheLastGetsTwoSeparators) {
    flatten(*bar.CurrentStyler(), kBarColor, 0);
    addItem(0, 30, 0);
    EXPECT_EQ(borderColumns(paint(), 5), (std::set<int>{0, 100}));
    addItem(40, 0, 0); // coinciding separators
    addItem(60, 40, 0);
    EXPECT_EQ(borderColumns(paint(), 5), (std::set<int>{0, 1, 31, 41, 100}));
}

// Alpha above 255 paints opaque; alpha below 0 paints nothing, like 0. The frame is drawn in every
// case.
TEST_F(SectionBarPaint, AlphaIsClampedWhenDrawn) {
    struct Case {
        int alpha;
        bool opaque;
    };
    for (const Case c : {Case{300, true}, Case{255, true}, Case{-5, false}, Case{0, false}}) {
        bar.CurrentStyler()->SetAlpha(c.alpha);
        const QImage image = paint();
        EXPECT_EQ(image.pixel(50, 5), c.opaque ? Color32(kBarColor) : background()) << c.alpha;
        EXPECT_EQ(image.pixel(50, 0), Color32(kBorder)) << c.alpha;
    }
}

TEST_F(SectionBarPaint, SemiTransparentGradientBlendsOverTheBackground) {
    bar.CurrentStyler()->SetAlpha(128);
    const QImage image = paint();
    EXPECT_EQ(image.pixel(50, 5), BlendColor(background(), Color32(kBarColor, 128)));
}

// Row 1 is the section's top band, so a selected section shows its selected top colour there.
TEST_F(SectionBarPaint, SelectedSectionUsesTheSelectedColours) {
    TSectionItem& item = addItem(0, 100);
    item.CurrentStyler()->SetSelectedTopColor(0xFF0000);
    item.CurrentStyler()->SetSelectedTopColorTo(0xFF0000);
    item.SetSelected(true);
    EXPECT_EQ(paint().pixel(50, 1), Color32(0xFF0000));
}

// Without DrawShadow, x 98 shows background. With it, each of the five pictures appears at its own
// edge or corner.
TEST_F(SectionBarPaint, ShadowsOnlyWithDrawShadow) {
    bar.SetShadowRight(picture(4, 1, 0xFF111111));
    bar.SetShadowRightBottom(picture(4, 4, 0xFF222222));
    bar.SetShadowBottom(picture(1, 4, 0xFF333333));
    bar.SetShadowLeftBottom(picture(4, 4, 0xFF444444));
    bar.SetShadowRightTop(picture(4, 4, 0xFF555555));
    EXPECT_EQ(paint().pixel(98, 10), background());
    bar.SetDrawShadow(true);
    const QImage image = paint();
    EXPECT_EQ(image.pixel(98, 10), 0xFF111111u);
    EXPECT_EQ(image.pixel(99, 22), 0xFF222222u);
    EXPECT_EQ(image.pixel(50, 22), 0xFF333333u);
    EXPECT_EQ(image.pixel(1, 22), 0xFF444444u);
    EXPECT_EQ(image.pixel(99, 1), 0xFF555555u);
}

// A parent that paints each column in its own colour.
class StripedParent : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        for (int x = 0; x < width(); ++x)
            painter.fillRect(x, 0, 1, height(), stripe(x));
    }

public:
    static QColor stripe(int x) { return QColor(x % 256, 100, 200); }
};

// At alpha 0 an opaque bar shows its own palette colour. Once transparent, bar pixel x shows
// parent column 30 + x, because the bar sits at parent x 30. The frame is still drawn on top.
TEST(SectionBarTransparent, BackgroundIsWhatTheParentPaintsUnderTheBar) {
    StripedParent parent;
    parent.resize(200, 60);
    TSectionBar bar(&parent);
    bar.setGeometry(30, 20, 101, 24);
    bar.CurrentStyler()->SetAlpha(0);
    const QRgb own = bar.palette().color(bar.backgroundRole()).rgba();
    EXPECT_EQ(bar.grab().toImage().pixel(10, 5), own);
    bar.SetTransparent(true);
    const QImage image = bar.grab().toImage();
    for (int x : {1, 10, 99})
        EXPECT_EQ(image.pixel(x, 5), StripedParent::stripe(30 + x).rgba()) << x;
    EXPECT_EQ(image.pixel(0, 5), Color32(kBorder)); // the frame still on top
}

// --- styler behaviour --------------------------------------------------------------------------

struct CountingClient : TSectionBarStylerClient {
    TSectionBarStyler* SectionStyler() const override { return nullptr; }
    void SetSectionStyler(TSectionBarStyler*) override {}
    void StylerChanged() override { ++notifications; }
    int notifications = 0;
};

// A fresh styler reports sbs_grey and alpha 130, while the bar's internal styler has a different
// TopColor. Each added item's internal styler gets a name whose number grows with every item.
TEST(SectionBarStyler, CreationDefaultsAreTheGreenSet) {
    TSectionBarStyler styler;
    EXPECT_EQ(styler.Alpha(), 130);
    EXPECT_EQ(styler.TopColor(), 15400938);
    EXPECT_EQ(styler.SelectedTopColor(), 15395583);
    EXPECT_EQ(styler.BorderColor(), 0);
    EXPECT_EQ(styler.Style(), sbs_grey);
    TSectionBar bar; // its own styler has the grey style applied
    EXPECT_EQ(bar.CurrentStyler()->TopColor(), 16053492);
    EXPECT_EQ(bar.CurrentStyler()->objectName(), "InternalStyler");
    EXPECT_EQ(bar.Items().Add()->CurrentStyler()->objectName(), "InternalItemStyler2");
    EXPECT_EQ(bar.Items().Add()->CurrentStyler()->objectName(), "InternalItemStyler3");
}

// Switching among orange, red and blue leaves the selected colours at the same values each time,
// while orange still sets its own alpha, gradient and border.
TEST(SectionBarStyler, PartialPresetsKeepTheSelectedColours) {
    TSectionBarStyler styler;
    styler.SetStyle(sbs_grey);
    for (TSectionBarStyle style : {sbs_orange, sbs_red, sbs_blue}) {
        styler.SetStyle(style);
        EXPECT_EQ(styler.SelectedTopColor(), 1842403) << style;
        EXPECT_EQ(styler.SelectedTopColorTo(), 1842403) << style;
        EXPECT_EQ(styler.SelectedBottomColor(), 191) << style;
    }
    styler.SetStyle(sbs_orange);
    EXPECT_EQ(styler.Alpha(), 150);
    EXPECT_EQ(styler.TopColor(), 15398143);
    EXPECT_EQ(styler.BottomColor(), 16061);
    EXPECT_EQ(styler.BorderColor(), kBorder);
}

// SetBaseColor notifies no client while the style is not sbs_BaseColor. Switching to that style
// notifies once. After that, the same base colour again is silent, and a new one notifies. The
// client is removed first because, declared later, it is destroyed before the styler.
TEST(SectionBarStyler, BaseColorCountsOnlyInItsOwnStyle) {
    TSectionBarStyler styler;
    CountingClient client;
    styler.AddClient(&client);
    styler.SetBaseColor(0x0000FF);
    EXPECT_EQ(client.notifications, 0);
    EXPECT_EQ(styler.TopColorTo(), 3400220);

    styler.SetStyle(sbs_BaseColor); // pure red: the red preset's darker colours
    EXPECT_EQ(client.notifications, 1);
    EXPECT_EQ(styler.TopColorTo(), 1842403);
    EXPECT_EQ(styler.BottomColor(), 191);
    EXPECT_EQ(styler.BottomColorTo(), 1842403);
    styler.SetBaseColor(0x0000FF);
    EXPECT_EQ(client.notifications, 1); // unchanged value
    styler.SetBaseColor(0xFF0000);
    EXPECT_EQ(client.notifications, 2);
    styler.RemoveClient(&client);
}

// Assign copies the colours, alpha and border from a blue-styled source, but the target keeps base
// colour 0 and style sbs_grey.
TEST(SectionBarStyler, AssignCopiesColoursNotBaseColorOrStyle) {
    TSectionBarStyler source;
    source.SetStyle(sbs_blue);
    source.SetBaseColor(42);
    TSectionBarStyler target;
    target.Assign(source);
    EXPECT_EQ(target.TopColor(), 16772313);
    EXPECT_EQ(target.Alpha(), 130);
    EXPECT_EQ(target.BorderColor(), kBorder);
    EXPECT_EQ(target.BaseColor(), 0);
    EXPECT_EQ(target.Style(), sbs_grey);
}

// Item Assign copies position, size and the external styler, which also becomes the current
// styler; the selected flag is not copied.
TEST(SectionBarStyler, ItemAssignCopiesAllButSelected) {
    TSectionBar bar;
    TSectionBarStyler shared;
    TSectionItem& source = *bar.Items().Add();
    source.SetPosition(10);
    source.SetSize(20);
    source.SetSelected(true);
    source.SetSectionStyler(&shared);
    TSectionItem& target = *bar.Items().Add();
    target.Assign(source);
    EXPECT_EQ(target.Position(), 10);
    EXPECT_EQ(target.Size(), 20);
    EXPECT_FALSE(target.Selected());
    EXPECT_EQ(target.SectionStyler(), &shared);
    EXPECT_EQ(target.CurrentStyler(), &shared);
}

// Destroying an external styler in use clears SectionStyler on both the bar and its item. The bar
// falls back to its internal styler, the item keeps a non-null current styler, and the next paint
// drops the external colour.
TEST(SectionBarStyler, FreedExternalStylerFallsBackToTheInternalOne) {
    TSectionBar bar;
    bar.resize(50, 16);
    TSectionBarStyler* const internal = bar.CurrentStyler();
    auto external = std::make_unique<TSectionBarStyler>();
    flatten(*external, 0x123456, 255);
    bar.SetSectionStyler(external.get());
    TSectionItem& item = *bar.Items().Add();
    item.SetSectionStyler(external.get());
    EXPECT_EQ(bar.CurrentStyler(), external.get());
    EXPECT_EQ(bar.grab().toImage().pixel(20, 1), Color32(0x123456));

    external.reset();
    EXPECT_EQ(bar.SectionStyler(), nullptr);
    EXPECT_EQ(bar.CurrentStyler(), internal);
    EXPECT_EQ(item.SectionStyler(), nullptr);
    EXPECT_NE(item.CurrentStyler(), nullptr);
    EXPECT_NE(bar.grab().toImage().pixel(20, 1), Color32(0x123456));
}

} // namespace
} // namespace purgix
