/*
 * Loads the pictures shipped in the build's Graphics folder into a section bar, a status box and a
 * shadow panel. It checks that each picture has an alpha channel and the exact size the control
 * lays out. The folder comes from the PURGIX_BIN_DIR environment variable.
 */
#include "controls/ControlPictures.h"

#include "controls/LxInfoBox.h"
#include "controls/lxsectionbar.h"
#include "controls/lxshadowpanel.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace purgix {
namespace {

QString graphicsPath() {
    const char* bin = std::getenv("PURGIX_BIN_DIR");
    // With the variable unset the path becomes "/Graphics/". Loading then finds nothing, and the
    // size checks print the hint about PURGIX_BIN_DIR.
    return QString::fromLocal8Bit(bin ? bin : "") + "/Graphics/";
}

// Pictures with an alpha channel, of the sizes the controls are laid out for.
void expectPicture(const QImage& picture, QSize size, const char* name) {
    // A picture that failed to load has a different size, so this one check also catches missing
    // files.
    EXPECT_EQ(picture.size(), size) << name << " (PURGIX_BIN_DIR names the build's bin folder)";
    EXPECT_TRUE(picture.hasAlphaChannel()) << name;
}

TEST(ControlPictures, ShippedPicturesLoadWithTheirSizes) {
    TSectionBar bar;
    LoadSectionBarShadows(bar, graphicsPath());
    expectPicture(bar.ShadowRightBottom(), {4, 4}, "ShadowRightBottom");
    expectPicture(bar.ShadowRightTop(), {4, 4}, "ShadowRightTop");
    expectPicture(bar.ShadowLeftBottom(), {4, 4}, "ShadowLeftBottom");
    expectPicture(bar.ShadowRight(), {4, 1}, "ShadowRight");
    expectPicture(bar.ShadowBottom(), {1, 4}, "ShadowBottom");

    TLxStatusBox box;
    LoadStatusPictures(box, graphicsPath());
    for (const QImage* header :
         {&box.HeaderRed(), &box.HeaderGreen(), &box.HeaderOrange(), &box.HeaderGrey()})
        expectPicture(*header, {498, 27}, "header");
    expectPicture(box.Edge(), {12, 12}, "Edge");
    // The red and green headers must differ, which catches one file being loaded into both.
    EXPECT_NE(box.HeaderRed(), box.HeaderGreen());

    TShadowPanel panel;
    LoadPanelShadows(panel, graphicsPath());
    expectPicture(panel.TopLeftShadow(), {93, 39}, "TopLeft");
    expectPicture(panel.BottomLeftShadow(), {93, 39}, "BottomLeft");
    expectPicture(panel.TopRightShadow(), {39, 39}, "TopRight");
    expectPicture(panel.BottomRightShadow(), {39, 39}, "BottomRight");
    expectPicture(panel.TopShadow(), {2, 39}, "Top");
    expectPicture(panel.BottomShadow(), {2, 39}, "Bottom");
    expectPicture(panel.LeftShadow(), {93, 2}, "Left");
    expectPicture(panel.RightShadow(), {39, 2}, "Right");
}

} // namespace
} // namespace purgix
