// Decorative boxes of the main window: a box with a curved header band, a status box with an
// icon, a coloured header picture and an L-shaped frame, and a two-edge border line.
#pragma once

#include "Bitmap32.h"

#include <QColor>
#include <QImage>
#include <QWidget>

namespace purgix {

// Box with a white body, a header band cut from a large ellipse, and top corners rounded with
// radius 15. It paints every pixel itself and never shows its parent through the cut corners,
// which are white.
class TLxInfoBox : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int BorderColor READ BorderColor WRITE SetBorderColor)
    Q_PROPERTY(int HeaderColor READ HeaderColor WRITE SetHeaderColor)
    Q_PROPERTY(bool BottomDotLine READ BottomDotLine WRITE SetBottomDotLine)
    Q_PROPERTY(int BottomDotLineSpacing READ BottomDotLineSpacing WRITE SetBottomDotLineSpacing)

public:
    explicit TLxInfoBox(QWidget* parent = nullptr);

    // A TColor, so a negative value names a system colour; the property exposes it as int.
    TColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(TColor Value);
    TColor HeaderColor() const { return FHeaderColor; }
    void SetHeaderColor(TColor Value);
    bool BottomDotLine() const { return FBottomDotLine; }
    void SetBottomDotLine(bool Value);
    int BottomDotLineSpacing() const { return FBottomDotLineSpacing; }
    void SetBottomDotLineSpacing(int Value);

    // The box as it is painted.
    QImage Render() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // TColor values, read as 0x00BBGGRR.
    TColor FBorderColor = 14935011;
    TColor FHeaderColor = 16119285;
    // When set, a dotted line is drawn inside the box, parallel to its bottom edge.
    bool FBottomDotLine = false;
    // Distance of the dotted line above the bottom edge. Only values from 1 to the box's height
    // give a visible line.
    int FBottomDotLineSpacing = 25;
};

// The values index FHeaders, so their order must match the four Header setters.
enum TLxStatusHeader { sh_Red = 0, sh_Green = 1, sh_Orange = 2, sh_Grey = 3 };

// Draws over its parent's pixels: an icon at the top left and a header picture whose band is
// centred on the icon's middle row. An L-shaped frame runs down from the icon's centre and along
// the bottom, and the caption sits right of the icon.
class TLxStatusBox : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int BorderColor READ BorderColor WRITE SetBorderColor)
    Q_PROPERTY(QImage HeaderRed READ HeaderRed WRITE SetHeaderRed)
    Q_PROPERTY(QImage HeaderGreen READ HeaderGreen WRITE SetHeaderGreen)
    Q_PROPERTY(QImage HeaderOrange READ HeaderOrange WRITE SetHeaderOrange)
    Q_PROPERTY(QImage HeaderGrey READ HeaderGrey WRITE SetHeaderGrey)
    Q_PROPERTY(QImage Icon READ Icon WRITE SetIcon)
    Q_PROPERTY(QImage Edge READ Edge WRITE SetEdge)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QColor FontColor READ FontColor WRITE SetFontColor)

public:
    explicit TLxStatusBox(QWidget* parent = nullptr);

    TColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(TColor Value);
    // Each Header getter returns the stored picture, already converted to ARGB32 by its setter.
    const QImage& HeaderRed() const { return FHeaders[sh_Red]; }
    void SetHeaderRed(const QImage& Value) { setPicture(FHeaders[sh_Red], Value); }
    const QImage& HeaderGreen() const { return FHeaders[sh_Green]; }
    void SetHeaderGreen(const QImage& Value) { setPicture(FHeaders[sh_Green], Value); }
    const QImage& HeaderOrange() const { return FHeaders[sh_Orange]; }
    void SetHeaderOrange(const QImage& Value) { setPicture(FHeaders[sh_Orange], Value); }
    const QImage& HeaderGrey() const { return FHeaders[sh_Grey]; }
    void SetHeaderGrey(const QImage& Value) { setPicture(FHeaders[sh_Grey], Value); }
    const QImage& Icon() const { return FIcon; }
    void SetIcon(const QImage& Value) { setPicture(FIcon, Value); }
    const QImage& Edge() const { return FEdge; }
    void SetEdge(const QImage& Value) { setPicture(FEdge, Value); }
    TLxStatusHeader StatusHeader() const { return FStatusHeader; }
    // Render indexes FHeaders with this value without a check, so it must be one of the four enum
    // values.
    void SetStatusHeader(TLxStatusHeader Value);
    const QString& Caption() const { return FCaption; }
    void SetCaption(const QString& Value);
    // The caption's colour (the font is the widget's own).
    QColor FontColor() const { return FFontColor; }
    void SetFontColor(const QColor& Value);

    // The box as it is painted over its parent's pixels.
    QImage Render() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Stores the picture converted to the bitmaps' format and repaints.
    void setPicture(QImage& field, const QImage& value);

    TColor FBorderColor = 14935011;
    // One picture per TLxStatusHeader value. The selected one is drawn whole, or shortened in the
    // middle when the box is too narrow for it.
    QImage FHeaders[4];
    // Its size sets the layout: half its width gives the frame's column, half its height the
    // header's centre row, and the caption starts 5 pixels right of it.
    QImage FIcon;
    // Corner piece where the vertical and the bottom line meet.
    QImage FEdge;
    TLxStatusHeader FStatusHeader = sh_Red;
    QString FCaption;
    // Only the colour's RGB is used; Render paints the caption opaque.
    QColor FFontColor = Qt::black;
};

// Which side of the widget carries the vertical edge.
enum TBorderAlign { ba_Left = 0, ba_Right = 1 };

// Draws, over its parent's pixels, a bottom edge and one side edge joined by a rounded corner of
// radius 15. The top of the side edge can be left white.
class TLx2LineBorder : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int BorderColor READ BorderColor WRITE SetBorderColor)
    Q_PROPERTY(int Spacing READ Spacing WRITE SetSpacing)

public:
    explicit TLx2LineBorder(QWidget* parent = nullptr);

    TColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(TColor Value);
    TBorderAlign BorderAlign() const { return FBorderAlign; }
    void SetBorderAlign(TBorderAlign Value);
    // Length of the white gap at the top of the side edge.
    int Spacing() const { return FSpacing; }
    void SetSpacing(int Value);

    // The parent's pixels with the two edges drawn over them.
    QImage Render() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TColor FBorderColor = 14935011;
    TBorderAlign FBorderAlign = ba_Left;
    // Zero leaves no gap.
    int FSpacing = 0;
};

} // namespace purgix
