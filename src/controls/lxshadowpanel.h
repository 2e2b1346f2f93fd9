// A panel framed by shadow pictures: corners drawn once, edge pieces repeated along the edges.
#pragma once

#include <QImage>
#include <QWidget>

namespace purgix {

// Nothing is cached: each paint renders the whole frame again at the current size. Changing a
// picture or DrawShadow only schedules that repaint.
class TShadowPanel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool DrawShadow READ DrawShadow WRITE SetDrawShadow)
    Q_PROPERTY(QImage TopLeftShadow READ TopLeftShadow WRITE SetTopLeftShadow)
    Q_PROPERTY(QImage TopShadow READ TopShadow WRITE SetTopShadow)
    Q_PROPERTY(QImage TopRightShadow READ TopRightShadow WRITE SetTopRightShadow)
    Q_PROPERTY(QImage RightShadow READ RightShadow WRITE SetRightShadow)
    Q_PROPERTY(QImage BottomRightShadow READ BottomRightShadow WRITE SetBottomRightShadow)
    Q_PROPERTY(QImage BottomShadow READ BottomShadow WRITE SetBottomShadow)
    Q_PROPERTY(QImage BottomLeftShadow READ BottomLeftShadow WRITE SetBottomLeftShadow)
    Q_PROPERTY(QImage LeftShadow READ LeftShadow WRITE SetLeftShadow)

public:
    // The panel paints all of itself, so it shows no parent background through it.
    explicit TShadowPanel(QWidget* parent = nullptr);

    bool DrawShadow() const { return FDrawShadow; }
    // When off, Render returns only the background colour, even if pictures are set.
    void SetDrawShadow(bool Value);
    const QImage& TopLeftShadow() const { return FTopLeft; }
    void SetTopLeftShadow(const QImage& Value) { setPicture(FTopLeft, Value); }
    const QImage& TopShadow() const { return FTop; }
    void SetTopShadow(const QImage& Value) { setPicture(FTop, Value); }
    const QImage& TopRightShadow() const { return FTopRight; }
    void SetTopRightShadow(const QImage& Value) { setPicture(FTopRight, Value); }
    const QImage& RightShadow() const { return FRight; }
    void SetRightShadow(const QImage& Value) { setPicture(FRight, Value); }
    const QImage& BottomRightShadow() const { return FBottomRight; }
    void SetBottomRightShadow(const QImage& Value) { setPicture(FBottomRight, Value); }
    const QImage& BottomShadow() const { return FBottom; }
    void SetBottomShadow(const QImage& Value) { setPicture(FBottom, Value); }
    const QImage& BottomLeftShadow() const { return FBottomLeft; }
    void SetBottomLeftShadow(const QImage& Value) { setPicture(FBottomLeft, Value); }
    const QImage& LeftShadow() const { return FLeft; }
    void SetLeftShadow(const QImage& Value) { setPicture(FLeft, Value); }

    // The panel as it is painted (child controls draw over it).
    QImage Render() const;

protected:
    // Draws Render's result at 0,0 and so renders the full frame on every paint event.
    void paintEvent(QPaintEvent* event) override;

private:
    // Keeps a copy converted to ARGB32, so the getters return that format whatever format was
    // passed in, then schedules a repaint.
    void setPicture(QImage& field, const QImage& value);

    bool FDrawShadow = false;
    // A null picture measures 0 x 0, so the edges beside it run on to the panel's border. A null
    // edge piece is skipped altogether.
    QImage FTopLeft, FTop, FTopRight, FRight, FBottomRight, FBottom, FBottomLeft, FLeft;
};

} // namespace purgix
