// The program's own pictures of the painted controls, read from its Graphics folder (a path
// ending with '/'). A missing file leaves that picture empty.
#pragma once

#include <QString>

namespace purgix {

class TSectionBar;
class TLxStatusBox;
class TShadowPanel;

// The five shadow pieces along the right and bottom edges of a bar.
void LoadSectionBarShadows(TSectionBar& Bar, const QString& GraphicsPath);
// The four coloured header bands and the corner piece of the frame.
void LoadStatusPictures(TLxStatusBox& Box, const QString& GraphicsPath);
// Corners and edge strips of the soft shadow around a panel.
void LoadPanelShadows(TShadowPanel& Panel, const QString& GraphicsPath);

} // namespace purgix
