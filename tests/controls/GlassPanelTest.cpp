#include "controls/BaseTransControl.h"
#include "controls/lxsectionbar.h"

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

namespace purgix {
namespace {

// A shown form of one colour with a one-pixel stripe of another, the glass panel on it.
class GlassPanel : public testing::Test {
protected:
    GlassPanel() {
        form.resize(200, 100);
        form.setAutoFillBackground(true);
        form.setPalette(QPalette(Qt::white));
        stripe.setParent(&form);
        stripe.setGeometry(50, 0, 1, 100);
        stripe.setAutoFillBackground(true);
        stripe.setPalette(QPalette(Qt::black));
        panel.setParent(&form);
        panel.setGeometry(40, 10, 24, 30);
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
    }
    // Fully tinted black: only the corners show what lies behind.
    void blackTint() {
        panel.Color = clBlack;
        panel.SetColorIntensitivity(255);
    }

    QWidget form;
    QWidget stripe;
    TTransparentGlassPanel panel;
};

TEST_F(GlassPanel, BackgroundIsTheScreenUnderThePanelBlurredOnceMoreThanAsked) {
    panel.SetBlurIntensitivity(-1);
    panel.UpdateBackground();
    QImage sharp = panel.BlurredBackground();
    ASSERT_EQ(sharp.size(), panel.size());
    EXPECT_EQ(sharp.pixel(10, 5), 0xFF000000u); // the stripe, at x = 50 of the form
    EXPECT_EQ(sharp.pixel(9, 5), 0xFFFFFFFFu);

    for (int passes : {0, 2}) {
        panel.SetBlurIntensitivity(passes);
        panel.UpdateBackground();
        QImage expected = sharp;
        for (int i = 0; i <= passes; ++i)
            Blur(expected);
        EXPECT_EQ(panel.BlurredBackground(), expected) << passes;
    }
    EXPECT_FALSE(panel.isVisible()); // UpdateBackground alone does not show it
}

// Wherever the window sits and whatever covers it on the screen, the panel shows the window
// under it: not a picture shifted by the window's position, not another window.
TEST_F(GlassPanel, BackgroundIsTheWindowUnderThePanelWhereverItSits) {
    panel.SetBlurIntensitivity(-1);
    QWidget cover(nullptr, Qt::Window | Qt::FramelessWindowHint);
    cover.setAutoFillBackground(true);
    cover.setPalette(QPalette(Qt::red));
    for (const QPoint at : {QPoint(137, 91), QPoint(300, 5), QPoint(0, 0)}) {
        form.move(at);
        cover.setGeometry(QRect(at + panel.pos(), panel.size()));
        cover.show();
        QTest::qWait(50);
        panel.UpdateBackground();
        const QImage sharp = panel.BlurredBackground();
        ASSERT_EQ(sharp.size(), panel.size());
        EXPECT_EQ(sharp.pixel(10, 5), 0xFF000000u) << at.x() << "," << at.y();
        EXPECT_EQ(sharp.pixel(9, 5), 0xFFFFFFFFu) << at.x() << "," << at.y();
        EXPECT_EQ(sharp.pixel(11, 20), 0xFFFFFFFFu) << at.x() << "," << at.y();
    }
}

TEST_F(GlassPanel, ZeroSizedPanelCapturesNothing) {
    TTransparentGlassPanel empty(&form);
    empty.setGeometry(0, 0, 0, 10);
    empty.CaptureScreen();
    EXPECT_TRUE(empty.ScreenCapture().isNull());
}

TEST_F(GlassPanel, TintLayerBlendsWithItsIntensity) {
    panel.SetBlurIntensitivity(-1);
    panel.UpdateBackground();
    panel.Color = clBlack;
    panel.SetColorIntensitivity(0);
    panel.Compose();
    EXPECT_EQ(panel.ComposedImage().pixel(9, 5), 0xFFFFFFFFu);
    panel.SetColorIntensitivity(128);
    panel.Compose();
    EXPECT_EQ(panel.ComposedImage().pixel(9, 5), BlendColor(0xFFFFFFFF, 0x80000000));
}

TEST_F(GlassPanel, RoundingShowsTheUntouchedScreenInTheCorners) {
    blackTint();
    panel.UpdateBackground();
    panel.SetBackRounding(0);
    panel.Compose();
    EXPECT_EQ(panel.ComposedImage().pixel(0, 0), 0xFF000000u); // square: no corner mask
    panel.SetBackRounding(7);
    panel.Compose();
    EXPECT_EQ(panel.ComposedImage().pixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(panel.ComposedImage().pixel(23, 29), 0xFFFFFFFFu);
    EXPECT_EQ(panel.ComposedImage().pixel(12, 15), 0xFF000000u);
}

TEST_F(GlassPanel, HeaderGlassLightensOnlyTheTopBand) {
    panel.setGeometry(40, 10, 24, 60);
    blackTint();
    panel.UpdateBackground();
    panel.ShowGlass = true;
    panel.GlassType = gt_HeaderStyle;
    panel.GlassBaseColor = 0x00FFFFFF; // its alpha does not count
    panel.Compose();
    // Row 0 is the gradient's first colour, inside the mask, at master opacity 119.
    EXPECT_EQ(panel.ComposedImage().pixel(12, 0), qRgb(119, 119, 119));
    EXPECT_NE(panel.ComposedImage().pixel(12, 29), 0xFF000000u);
    EXPECT_EQ(panel.ComposedImage().pixel(12, 40), 0xFF000000u); // below the ellipse
}

TEST_F(GlassPanel, BorderIsDrawnWithItsOwnAlpha) {
    blackTint();
    panel.UpdateBackground();
    panel.DrawBorder = true;
    panel.BorderColor = 0xFFFF0000;
    panel.Compose();
    EXPECT_EQ(panel.ComposedImage().pixel(12, 0), 0xFFFF0000u);
    EXPECT_EQ(panel.ComposedImage().pixel(12, 15), 0xFF000000u);
}

TEST_F(GlassPanel, ShowPanelShowsItAndMakesChildLabelsTransparent) {
    TSectionBar bar(&panel);
    panel.ShowPanel();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(bar.Transparent());
    EXPECT_EQ(panel.BlurredBackground().size(), panel.size());
}

TEST_F(GlassPanel, MessageBoxCoversItsParentWithoutBeingMoved) {
    TTransparentMessageBox box(&form);
    box.ShowMessageBox();
    EXPECT_EQ(box.parentWidget(), &form);
    EXPECT_EQ(box.geometry(), form.rect());
    EXPECT_TRUE(box.isVisible());
    EXPECT_FALSE(box.CoverForm().isVisible());
    box.HideMessageBox();
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.parentWidget(), &form);
}

TEST_F(GlassPanel, ScreenFillingMessageBoxMovesOntoTheCoverFormAndBack) {
    TTransparentMessageBox box(&form);
    box.ScreenFill = true;
    box.ShowMessageBox();
    const QSize screen = form.screen()->geometry().size();
    EXPECT_EQ(box.parentWidget(), &box.CoverForm());
    EXPECT_EQ(box.size(), screen);
    EXPECT_TRUE(box.CoverForm().isVisible());
    EXPECT_TRUE(box.CoverForm().windowFlags() & Qt::WindowStaysOnTopHint);
    box.HideMessageBox();
    EXPECT_FALSE(box.CoverForm().isVisible());
    EXPECT_EQ(box.parentWidget(), &form);
    EXPECT_FALSE(box.isVisible());
}

TEST_F(GlassPanel, MessageBoxFreedWhileOnTheCoverForm) {
    auto box = std::make_unique<TTransparentMessageBox>(&form);
    box->ScreenFill = true;
    box->ShowMessageBox();
    box.reset(); // neither the cover form nor the box may be freed twice
    EXPECT_EQ(form.findChildren<TTransparentMessageBox*>().size(), 0);
}

// --- fading ------------------------------------------------------------------------------------

// Milliseconds from the form's show until it is fully opaque.
qint64 fadeInTime(QWidget& form) {
    QElapsedTimer clock;
    clock.start();
    form.show();
    EXPECT_EQ(form.windowOpacity(), 0.0);
    while (form.windowOpacity() < 1.0 && clock.elapsed() < 20000)
        QTest::qWait(5);
    return clock.elapsed();
}

TEST(AlphaAnimator, FadesInAfterATickAndOutOnClose) {
    QWidget form;
    TAlphaAnimator animator(&form);
    EXPECT_EQ(animator.Speed, 200);
    const qint64 in = fadeInTime(form);
    EXPECT_GE(in, 270); // 100 ms tick (coarse timers fire up to 5 % early) and 200 ms fade
    EXPECT_EQ(form.windowOpacity(), 1.0); // reached, however busy the machine

    QElapsedTimer clock;
    clock.start();
    form.close();
    EXPECT_GE(clock.elapsed(), 200);
    EXPECT_EQ(form.windowOpacity(), 0.0);
    EXPECT_FALSE(form.isVisible());
}

TEST(AlphaAnimator, NegativeSpeedSetsTheEndValuesAtOnce) {
    QWidget form;
    QWidget child(&form);
    TAlphaAnimator animator(&child); // animates the owner's form
    animator.Speed = -1;
    EXPECT_GE(fadeInTime(form), 100);
    QElapsedTimer clock;
    clock.start();
    form.close();
    EXPECT_LT(clock.elapsed(), 150);
    EXPECT_EQ(form.windowOpacity(), 0.0);
}

} // namespace
} // namespace purgix
