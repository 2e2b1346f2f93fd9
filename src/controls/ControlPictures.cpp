/*
 * Loads the PNG pictures of the section bar shadows, the status box headers and frame corner, and
 * the shadow panel pieces, each from its own subfolder of the graphics path. Each picture goes to
 * its control through that control's setter.
 */
#include "ControlPictures.h"

#include "LxInfoBox.h"
#include "lxsectionbar.h"
#include "lxshadowpanel.h"

namespace purgix {

namespace {

// The file is folder + name + ".png". QImage built from a file name is a null image when the file
// cannot be read.
QImage load(const QString& folder, const char* name) {
    return QImage(folder + QLatin1String(name) + QLatin1String(".png"));
}

} // namespace

void LoadSectionBarShadows(TSectionBar& Bar, const QString& GraphicsPath) {
    // The subfolder is appended to GraphicsPath directly, so "Graphics/" gives
    // "Graphics/SectionBar/ShadowRight.png" for the "ShadowRight" piece.
    const QString folder = GraphicsPath + QLatin1String("SectionBar/");
    Bar.SetShadowRightBottom(load(folder, "ShadowRightBottom"));
    Bar.SetShadowRightTop(load(folder, "ShadowRightTop"));
    Bar.SetShadowRight(load(folder, "ShadowRight"));
    Bar.SetShadowLeftBottom(load(folder, "ShadowLeftBottom"));
    Bar.SetShadowBottom(load(folder, "ShadowBottom"));
}

void LoadStatusPictures(TLxStatusBox& Box, const QString& GraphicsPath) {
    const QString folder = GraphicsPath + QLatin1String("StatusBox/");
    Box.SetHeaderRed(load(folder, "HeaderRed"));
    Box.SetHeaderGreen(load(folder, "HeaderGreen"));
    Box.SetHeaderOrange(load(folder, "HeaderOrange"));
    Box.SetHeaderGrey(load(folder, "HeaderGrey"));
    Box.SetEdge(load(folder, "Edge"));
}

void LoadPanelShadows(TShadowPanel& Panel, const QString& GraphicsPath) {
    const QString folder = GraphicsPath + QLatin1String("ShadowPanel/");
    Panel.SetTopLeftShadow(load(folder, "TopLeft"));
    Panel.SetTopShadow(load(folder, "Top"));
    Panel.SetTopRightShadow(load(folder, "TopRight"));
    Panel.SetRightShadow(load(folder, "Right"));
    Panel.SetBottomRightShadow(load(folder, "BottomRight"));
    Panel.SetBottomShadow(load(folder, "Bottom"));
    Panel.SetBottomLeftShadow(load(folder, "BottomLeft"));
    Panel.SetLeftShadow(load(folder, "Left"));
}

} // namespace purgix
