/*
 * Drives TOverlayRibbon inside a shown widget tree and checks what can be observed: the entry an x
 * position hits, the captured and blurred background, the fade level over time, the click signals,
 * auto-hide and the composed image pixel by pixel. The Ribbon fixture puts a 400 by 140 ribbon at
 * y 20 on a white 400 by 300 form with a black one-pixel stripe at x 50. Its three entries are 100
 * wide after a 10-pixel margin, so entry i spans x 10 + 100 i to 109 + 100 i. Tests wait for a
 * full fade with showFully, feed mouse events through send, then call Compose before reading
 * Composition.
 */
#include "controls/OverlayRibbon.h"

#include <QCursor>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <vector>

namespace purgix {
namespace {

constexpr TColor32 red = 0xFFFF0000;
constexpr TColor32 white = 0xFFFFFFFF;

// A shown white form with a black stripe and the ribbon across its top, three entries.
class Ribbon : public testing::Test {
protected:
    // Sets BackGroundParent, without which ShowRibbon leaves the ribbon hidden, and waits for
    // exposure before any test captures the form.
    Ribbon() {
        form.resize(400, 300);
        form.setAutoFillBackground(true);
        form.setPalette(QPalette(Qt::white));
        stripe.setParent(&form);
        // The ribbon starts at form x 0, so the stripe is also at x 50 in ribbon coordinates,
        // where the capture and blur tests look for it.
        stripe.setGeometry(50, 0, 1, 300);
        stripe.setAutoFillBackground(true);
        stripe.setPalette(QPalette(Qt::black));
        ribbon.setParent(&form);
        ribbon.setGeometry(0, 20, 400, 140);
        ribbon.BackGroundParent = &form;
        ribbon.ItemWidth = 100;
        ribbon.MarginLeft = 10;
        for (const char* caption : {"Eins", "Zwei", "Drei"}) {
            TRibbonCollectionItem* item = ribbon.Items()->Add();
            item->SetCaption(QString::fromLatin1(caption));
            item->SetHint(QStringLiteral("Hinweis"));
        }
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
    }
    // The fade advances on time, so this polls for up to 3 seconds; a failed ASSERT in a void
    // helper only returns from the helper, and the test goes on.
    void showFully() {
        ribbon.ShowRibbon();
        ASSERT_TRUE(QTest::qWaitFor([&] { return ribbon.FadeLevel() >= 100; }, 3000));
    }
    // The button state is NoButton for moves and the pressed button otherwise. sendEvent delivers
    // synchronously, so the ribbon's handlers have run when this returns.
    void send(QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        QMouseEvent event(type, at, ribbon.mapToGlobal(at), button,
                          type == QEvent::MouseMove ? Qt::NoButton : button, Qt::NoModifier);
        QCoreApplication::sendEvent(&ribbon, &event);
    }
    // Shows only the highlight and hint boxes, red and opaque, over white.
    void plainBoxes() {
        stripe.hide();
        // With MaxTransparenzBG 0 the composition shows the blurred background unchanged, which is
        // plain white once the stripe is hidden.
        ribbon.MaxTransparenzBG = 0;
        ribbon.HoverColor = 0x0000FF;
        ribbon.MaxTransparenzSelection = 255;
        ribbon.FadeStep = 30; // ends at 120 %: opacities must stay at 255
    }

    QWidget form;
    QWidget stripe;
    TOverlayRibbon ribbon;
};

// IndexFromX on an unshown ribbon 500 wide. Left-aligned, x left of the first column still gives 0
// and x past the last column gives the last entry. Right-aligned, x 81 to 179 still gives 0 while
// x 80 and below gives -1. With no entries the result is -1 for either alignment.
TEST(RibbonIndex, FromXLeftAndRightAligned) {
    TOverlayRibbon ribbon;
    ribbon.resize(500, 140);
    ribbon.ItemWidth = 100;
    ribbon.MarginLeft = 10;
    struct Case {
        TIconAlign align;
        int count;
        int x;
        int index;
    };
    // Right-aligned columns start at 500 - 3 * 100 - 2 * 10 = 180, as they are painted.
    const std::vector<Case> cases = {
        {ia_Left, 3, 0, 0},    {ia_Left, 3, 9, 0},    {ia_Left, 3, 109, 0},  {ia_Left, 3, 110, 1},
        {ia_Left, 3, 309, 2},  {ia_Left, 3, 499, 2},  {ia_Left, 0, 50, -1},  {ia_Left, 1, 350, 0},
        {ia_Right, 3, 180, 0}, {ia_Right, 3, 179, 0}, {ia_Right, 3, 81, 0},  {ia_Right, 3, 80, -1},
        {ia_Right, 3, 0, -1},  {ia_Right, 3, 280, 1}, {ia_Right, 3, 480, 2}, {ia_Right, 3, 499, 2},
        {ia_Right, 0, 499, -1}};
    for (const Case& c : cases) {
        // One ribbon serves every case, so it is cleared and refilled with default items each
        // round.
        ribbon.Items()->Clear();
        ribbon.Items()->SetIconAlign(c.align);
        for (int i = 0; i < c.count; ++i)
            ribbon.Items()->Add();
        EXPECT_EQ(ribbon.IndexFromX(c.x), c.index)
            << "align " << c.align << ", " << c.count << " entries, x " << c.x;
        // Positions outside the painted columns are left out of this check, because they map to an
        // edge entry without lying inside it.
        if (c.index >= 0 && c.x >= ribbon.ColumnLeft(0) &&
            c.x < ribbon.ColumnLeft(c.count - 1) + ribbon.ItemWidth) {
            // Within the painted columns, the hit entry is the one painted there.
            EXPECT_TRUE(c.x >= ribbon.ColumnLeft(c.index) &&
                        c.x < ribbon.ColumnLeft(c.index) + ribbon.ItemWidth);
        }
    }
}

// Ribbon y 10 is form y 30, where x 50 is the black stripe and x 49 is white. The blurred image
// must equal five Blur passes over the capture with alpha forced to 255. x 52 must not be white,
// since one pass would not reach two pixels from the stripe. The ribbon is visible at once, at
// fade level 0.
TEST_F(Ribbon, CapturesTheFormUnderItAndBlursItFiveTimes) {
    ribbon.ShowRibbon();
    const QImage& sharp = ribbon.CapturedBackground();
    ASSERT_EQ(sharp.size(), ribbon.size());
    EXPECT_EQ(sharp.pixel(50, 10), 0xFF000000u);
    EXPECT_EQ(sharp.pixel(49, 10), white);
    QImage expected = sharp;
    for (int pass = 0; pass < 5; ++pass)
        Blur(expected);
    SetAlpha(expected, 255);
    EXPECT_EQ(ribbon.BlurredBackground(), expected);
    EXPECT_NE(ribbon.BlurredBackground().pixel(52, 10), white); // spread beyond one pass
    EXPECT_TRUE(ribbon.isVisible());
    EXPECT_EQ(ribbon.FadeLevel(), 0);
}

TEST(RibbonShow, NeedsABackgroundParent) {
    QWidget form;
    TOverlayRibbon ribbon(&form);
    ribbon.setGeometry(0, 0, 100, 50);
    form.show();
    ribbon.ShowRibbon();
    EXPECT_TRUE(ribbon.isHidden());
}

// At level 0 the composition is the sharp capture. At level 100, with both transparency maxima 0,
// it equals the blurred background, checked at a plain pixel and at x 52, where sharp and blurred
// differ.
TEST_F(Ribbon, FadesInAndComposesBlurOverSharpByLevel) {
    ribbon.ShowRibbon();
    ribbon.Compose();
    EXPECT_EQ(ribbon.Composition(), ribbon.CapturedBackground()); // level 0: sharp only
    showFully();
    EXPECT_EQ(ribbon.FadeLevel(), 100);
    EXPECT_TRUE(ribbon.FadingIn());
    ribbon.MaxTransparenzBG = 0;
    ribbon.MaxTransparenzSelection = 0;
    ribbon.Compose();
    EXPECT_EQ(ribbon.Composition().pixel(200, 70), ribbon.BlurredBackground().pixel(200, 70));
    EXPECT_EQ(ribbon.Composition().pixel(52, 70), ribbon.BlurredBackground().pixel(52, 70));
}

// Entries are only ever deleted, so the cases run from three entries down to none. x 399 lies past
// entry 2's right edge at 309 and still reports entry 2. With no entries the signal still fires
// once, with a null item. The handler records isHidden at emit time, which shows the report comes
// after the fade-out.
TEST_F(Ribbon, ClickIsReportedOnlyAfterTheFadeOut) {
    struct Case {
        int entries;
        QPoint at;
        int expected; // entry index, -1 for none
    };
    for (const Case& c : {Case{3, {150, 50}, 1}, Case{3, {399, 50}, 2}, Case{0, {150, 50}, -1}}) {
        while (ribbon.Items()->Count() > c.entries)
            ribbon.Items()->Delete(0);
        showFully();
        std::vector<TRibbonCollectionItem*> reported;
        bool hiddenWhenReported = false;
        const auto connection =
            QObject::connect(&ribbon, &TOverlayRibbon::OnItemClicked,
                             [&](TOverlayRibbon* sender, TRibbonCollectionItem* item) {
                                 EXPECT_EQ(sender, &ribbon);
                                 reported.push_back(item);
                                 hiddenWhenReported = ribbon.isHidden();
                             });
        send(QEvent::MouseButtonPress, c.at);
        // Disconnected right after the synchronous press, so the lambda cannot run in a later
        // round with this round's locals.
        QObject::disconnect(connection);
        ASSERT_EQ(reported.size(), 1u) << c.at.x();
        EXPECT_TRUE(hiddenWhenReported);
        EXPECT_LE(ribbon.FadeLevel(), 0);
        EXPECT_EQ(reported[0], c.expected < 0 ? nullptr : ribbon.Items()->Items(c.expected));
    }
}

// A right-button press hides the ribbon and emits no OnItemClicked.
TEST_F(Ribbon, OtherButtonsOnlyFadeOut) {
    showFully();
    int reports = 0;
    QObject::connect(&ribbon, &TOverlayRibbon::OnItemClicked, [&] { ++reports; });
    send(QEvent::MouseButtonPress, {150, 50}, Qt::RightButton);
    EXPECT_TRUE(ribbon.isHidden());
    EXPECT_EQ(reports, 0);
}

// A press inside the close icon of running entry 1 emits only OnItemCloseClicked. Below the icon
// (y 25), left of it (x 190), or on entry 2, which is not running, the ordinary click fires
// instead.
TEST_F(Ribbon, CloseIconOfARunningEntryReportsTheCloseClick) {
    QImage close = NewBitmap(12, 12);
    close.fill(red);
    ribbon.SetCloseItemIcon(close);
    ribbon.Items()->Items(1)->SetisRunning(true);
    // Entry 1 spans x 110..209; its close icon is in x > 198, y < 19.
    struct Case {
        QPoint at;
        int entry;
        bool close;
    };
    for (const Case& c : {Case{{205, 10}, 1, true}, Case{{205, 25}, 1, false},
                          Case{{190, 10}, 1, false}, Case{{305, 10}, 2, false}}) {
        showFully();
        TRibbonCollectionItem* clicked = nullptr;
        TRibbonCollectionItem* closed = nullptr;
        const auto a =
            QObject::connect(&ribbon, &TOverlayRibbon::OnItemClicked,
                             [&](TOverlayRibbon*, TRibbonCollectionItem* item) { clicked = item; });
        const auto b =
            QObject::connect(&ribbon, &TOverlayRibbon::OnItemCloseClicked,
                             [&](TOverlayRibbon*, TRibbonCollectionItem* item) { closed = item; });
        send(QEvent::MouseButtonPress, c.at);
        QObject::disconnect(a);
        QObject::disconnect(b);
        TRibbonCollectionItem* item = ribbon.Items()->Items(c.entry);
        EXPECT_EQ(closed, c.close ? item : nullptr) << c.at.x() << "," << c.at.y();
        EXPECT_EQ(clicked, c.close ? nullptr : item) << c.at.x() << "," << c.at.y();
    }
    showFully();
    ribbon.Compose();
    // 2 * 100 + 10 = 210 is the first column past entry 1, and 210 - 12 - 2 = 196 falls inside the
    // drawn icon at row 7.
    EXPECT_EQ(ribbon.Composition().pixel(2 * 100 + 10 - 12 - 2, 7), red); // drawn where it is hit
}

// The stripe moves after the first capture, so an unchanged CapturedBackground at the end shows
// the ribbon turned back without grabbing again. FadeStep 1 slows the fade-out enough for polling
// to catch it below 80. A move to x 250, inside entry 2, turns it back to fading in with entry 2
// hovered.
TEST_F(Ribbon, MouseOverFadingOutTurnsBackWithoutRecapturing) {
    ribbon.HideDelay = 0;
    showFully();
    const QImage captured = ribbon.CapturedBackground();
    stripe.move(60, 0);
    ribbon.FadeStep = 1; // a long fade-out, to catch it halfway
    ribbon.HideRibbon();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ribbon.FadeLevel() < 80; }, 3000));
    send(QEvent::MouseMove, {250, 50});
    EXPECT_TRUE(ribbon.FadingIn());
    EXPECT_EQ(ribbon.HoveredIndex(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ribbon.FadeLevel() >= 100; }, 3000));
    EXPECT_FALSE(ribbon.isHidden());
    EXPECT_EQ(ribbon.CapturedBackground(), captured);
}

// Each 600 ms wait is three times HideDelay, so any pending hide would have run. The cursor inside
// the ribbon, or above this top ribbon, keeps it shown. At y 141, one row below its 140-pixel
// height, it hides.
TEST_F(Ribbon, AutoHideWhenTheCursorStaysBelowATopRibbon) {
    ribbon.AutoHideRibbon = true;
    ribbon.isTopRibbon = true;
    ribbon.HideDelay = 200;
    QCursor::setPos(ribbon.mapToGlobal(QPoint(200, 70)));
    showFully();
    QTest::qWait(600);
    EXPECT_FALSE(ribbon.isHidden()); // inside: stays

    QCursor::setPos(ribbon.mapToGlobal(QPoint(200, -5))); // above a top ribbon: stays too
    QTest::qWait(600);
    EXPECT_FALSE(ribbon.isHidden());

    QCursor::setPos(ribbon.mapToGlobal(QPoint(200, 141)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ribbon.isHidden(); }, 3000));
    EXPECT_LE(ribbon.FadeLevel(), 0);
}

// Resizing a shown ribbon hides it without a fade and leaves level 0.
TEST_F(Ribbon, ResizeHidesAtOnce) {
    showFully();
    ribbon.resize(300, 140);
    EXPECT_TRUE(ribbon.isHidden());
    EXPECT_EQ(ribbon.FadeLevel(), 0);
}

// Entry 1's red highlight covers x 110..209 and y 5..99. The hint box sits on row 140 - 20 = 120
// and starts at the column's left edge, so x 112 is red and x 107 is white.
TEST_F(Ribbon, HighlightAndHintBoxesOfTheHoveredEntry) {
    plainBoxes();
    ribbon.ShowHint = true;
    showFully();
    send(QEvent::MouseMove, {150, 50});
    ASSERT_EQ(ribbon.HoveredIndex(), 1);
    ribbon.Compose();
    const QImage& image = ribbon.Composition();
    const int hintRow = 140 - 20;
    EXPECT_EQ(image.pixel(160, 20), red);      // highlight of entry 1 (x 110..209, y 5..99)
    EXPECT_EQ(image.pixel(160, 3), white);     // above it
    EXPECT_EQ(image.pixel(160, 103), white);   // between highlight and hint box
    EXPECT_EQ(image.pixel(60, 20), white);     // entry 0
    EXPECT_EQ(image.pixel(112, hintRow), red); // the hint box starts at the column
    EXPECT_EQ(image.pixel(107, hintRow), white);

    // A hint too long for the strip ends at the column's right edge instead.
    const QString hint = QStringLiteral("Ein Hinweis, der über den Rand reicht");
    QFont font = ribbon.font();
    font.setBold(false);
    const int textWidth = QFontMetrics(font).horizontalAdvance(hint);
    // Preconditions measured in the ribbon font without bold. A box from entry 2's left edge (210
    // + 10 + text + 5) would pass the 400-pixel width, while one ending at its right edge (310)
    // still starts at x 10 or beyond.
    ASSERT_GT(210 + 10 + textWidth + 5, 400);
    ASSERT_GE(310 - 10 - textWidth - 5, 10);
    ribbon.Items()->Items(2)->SetHint(hint);
    send(QEvent::MouseMove, {350, 50});
    ribbon.Compose();
    EXPECT_EQ(ribbon.Composition().pixel(307, hintRow), red);
    EXPECT_EQ(ribbon.Composition().pixel(313, hintRow), white);
}

// With ShowHint off, the highlight reaches row 120, where the hint box would otherwise be, and
// column 0 stays white at that row.
TEST_F(Ribbon, WithoutHintsTheHighlightRunsToTheBottom) {
    plainBoxes();
    ribbon.ShowHint = false;
    showFully();
    send(QEvent::MouseMove, {150, 50});
    ribbon.Compose();
    const QImage& image = ribbon.Composition();
    EXPECT_EQ(image.pixel(160, 120), red);
    EXPECT_EQ(image.pixel(112, 120), red);
    EXPECT_EQ(image.pixel(60, 120), white); // no hint box left of it either
}

// Icons load from BaseIconPath plus the item's file name. Entry 0's red 20 by 10 icon is centred
// in its column. The reflection's top row is 40 % red over white, which leaves green 255 - 102 =
// 153, allowing 1 for rounding. By row 29 it has faded to white. Entry 1's file does not exist,
// and its column stays white.
TEST_F(Ribbon, MissingIconDrawsNothingAndPresentIconHasAReflection) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QImage icon = NewBitmap(20, 10);
    icon.fill(red);
    ASSERT_TRUE(icon.save(folder.filePath(QStringLiteral("icon.png"))));
    plainBoxes();
    ribbon.Items()->SetBaseIconPath(folder.path());
    ribbon.Items()->Items(0)->SetIcon(QStringLiteral("icon.png"));
    ribbon.Items()->Items(1)->SetIcon(QStringLiteral("missing.png"));
    showFully();
    send(QEvent::MouseMove, {350, 50}); // highlight away from both
    ribbon.Compose();
    const QImage& image = ribbon.Composition();
    EXPECT_EQ(image.pixel(60, 8), red); // icon centred: x 50..69, y 8..17
    EXPECT_EQ(image.pixel(49, 8), white);
    // Reflection from y = 20: 40 % at its top row, fading to nothing at its bottom row.
    EXPECT_NEAR(qGreen(image.pixel(60, 20)), 255 - 102, 1);
    EXPECT_EQ(image.pixel(60, 29), white);
    EXPECT_EQ(image.pixel(160, 12), white); // the missing icon of entry 1
}

} // namespace
} // namespace purgix

namespace purgix {
namespace {

// The hint box ends at column left 10 + padding 10 + text width + 5. A running entry's hint gains
// the "[Gestartet] " prefix, so a pixel 12 past the plain end on the box's top row (111) turns
// red. A pixel 2 past the longer end stays white on row 120.
TEST_F(Ribbon, RunningEntryHintCarriesThePrefix) {
    plainBoxes();
    ribbon.ShowHint = true;
    QFont font = ribbon.font();
    font.setBold(false);
    const QFontMetrics metrics(font);
    const int plainEnd = 10 + 10 + metrics.horizontalAdvance(QStringLiteral("Hinweis")) + 5;
    const int runningEnd =
        10 + 10 + metrics.horizontalAdvance(QStringLiteral("[Gestartet] Hinweis")) + 5;
    showFully();
    const int aboveText = 140 - 29; // top row of the hint box, clear of the letters
    ribbon.Compose();
    EXPECT_EQ(ribbon.Composition().pixel(plainEnd + 12, aboveText), white);
    ribbon.Items()->Items(0)->SetisRunning(true);
    ribbon.Compose();
    EXPECT_EQ(ribbon.Composition().pixel(plainEnd + 12, aboveText), red);
    EXPECT_EQ(ribbon.Composition().pixel(runningEnd + 2, 140 - 20), white);
}

// Border draws a one-pixel Bordercolor line on all four edges, sampled once per edge; row 1 inside
// the line stays white.
TEST_F(Ribbon, BorderOutlinesTheStrip) {
    plainBoxes();
    ribbon.Border = true;
    ribbon.Bordercolor = 0x00FF00;
    showFully();
    ribbon.Compose();
    const QImage& image = ribbon.Composition();
    for (QPoint at : {QPoint(300, 0), QPoint(399, 70), QPoint(300, 139), QPoint(0, 70)})
        EXPECT_EQ(image.pixel(at), 0xFF00FF00u) << at.x() << "," << at.y();
    EXPECT_EQ(image.pixel(300, 1), white);
}

// SetItems copies the items. The copy is a distinct object that keeps the old caption after the
// source changes, and the executable, running flag, base icon path and alignment all come across.
TEST(RibbonItems, SettingItemsCopiesThem) {
    TRibbonCollection source;
    source.SetBaseIconPath(QStringLiteral("/icons"));
    source.SetIconAlign(ia_Right);
    TRibbonCollectionItem* item = source.Add();
    item->SetCaption(QStringLiteral("Eins"));
    item->SetExeFile(QStringLiteral("go_help"));
    item->SetisRunning(true);
    TOverlayRibbon ribbon;
    ribbon.SetItems(source);
    item->SetCaption(QStringLiteral("geändert"));
    ASSERT_EQ(ribbon.Items()->Count(), 1);
    const TRibbonCollectionItem& copy = *ribbon.Items()->Items(0);
    EXPECT_NE(&copy, item);
    EXPECT_EQ(copy.Caption(), QStringLiteral("Eins"));
    EXPECT_EQ(copy.ExeFile(), QStringLiteral("go_help"));
    EXPECT_TRUE(copy.isRunning());
    EXPECT_EQ(ribbon.Items()->BaseIconPath(), QStringLiteral("/icons"));
    EXPECT_EQ(ribbon.Items()->IconAlign(), ia_Right);
}

} // namespace
} // namespace purgix
