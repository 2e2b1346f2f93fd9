// An anti-aliased label with hover and disabled fonts, an optional drop shadow, automatic size
// and an end ellipsis. It takes the keyboard focus (shown by a dotted frame): Enter or Space
// clicks it.
#pragma once

#include "Bitmap32.h"

#include <QColor>
#include <QFont>
#include <QWidget>

namespace purgix {

enum TAntiAliasingType { at_antialiasing = 0, at_cleartype = 1 };

class TOlanLabelGDIP : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QFont Font READ Font WRITE SetFont)
    Q_PROPERTY(QColor FontColor READ FontColor WRITE SetFontColor)
    Q_PROPERTY(QFont HoverFont READ HoverFont WRITE SetHoverFont)
    Q_PROPERTY(QColor HoverFontColor READ HoverFontColor WRITE SetHoverFontColor)
    Q_PROPERTY(QFont DisabledFont READ DisabledFont WRITE SetDisabledFont)
    Q_PROPERTY(QColor DisabledFontColor READ DisabledFontColor WRITE SetDisabledFontColor)
    Q_PROPERTY(bool Hover READ Hover WRITE SetHover)
    Q_PROPERTY(bool AutoWidth READ AutoWidth WRITE SetAutoWidth)
    Q_PROPERTY(bool EndEllipsis READ EndEllipsis WRITE SetEndEllipsis)
    Q_PROPERTY(bool Shadow READ Shadow WRITE SetShadow)
    Q_PROPERTY(int ShadowColor READ ShadowColor WRITE SetShadowColor)

public:
    explicit TOlanLabelGDIP(QWidget* parent = nullptr);

    const QString& Caption() const { return FCaption; }
    void SetCaption(const QString& Value);
    // A font and its colour for the normal, the hovered and the disabled state.
    const QFont& Font() const { return FFont; }
    void SetFont(const QFont& Value) { setFontField(FFont, Value); }
    QColor FontColor() const { return FFontColor; }
    void SetFontColor(const QColor& Value) { setColorField(FFontColor, Value); }
    const QFont& HoverFont() const { return FHoverFont; }
    void SetHoverFont(const QFont& Value) { setFontField(FHoverFont, Value); }
    QColor HoverFontColor() const { return FHoverFontColor; }
    void SetHoverFontColor(const QColor& Value) { setColorField(FHoverFontColor, Value); }
    const QFont& DisabledFont() const { return FDisabledFont; }
    void SetDisabledFont(const QFont& Value) { setFontField(FDisabledFont, Value); }
    QColor DisabledFontColor() const { return FDisabledFontColor; }
    void SetDisabledFontColor(const QColor& Value) { setColorField(FDisabledFontColor, Value); }
    bool Hover() const { return FHover; }
    void SetHover(bool Value);
    bool AutoWidth() const { return FAutoWidth; }
    void SetAutoWidth(bool Value);
    bool EndEllipsis() const { return FEndEllipsis; }
    void SetEndEllipsis(bool Value);
    bool Shadow() const { return FShadow; }
    void SetShadow(bool Value);
    TColor ShadowColor() const { return FShadowColor; }
    void SetShadowColor(TColor Value);
    TAntiAliasingType AntiAliasingType() const { return FAntiAliasingType; }
    void SetAntiAliasingType(TAntiAliasingType Value);

    // The font the label draws with now (bold and underline of the state's font only) and the
    // text it shows at its current width.
    const QFont& EffectiveFont() const { return FDrawFont; }
    QString ShownText() const;

    // In a layout the label keeps the size it gave itself.
    QSize sizeHint() const override { return size(); }
    QSize minimumSizeHint() const override { return size(); }

signals:
    void OnClick();
    void OnMouseEnter();
    void OnMouseLeave();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setFontField(QFont& field, const QFont& value);
    void setColorField(QColor& field, const QColor& value);
    void rebuildFont();
    void applyAutoWidth();
    double measure(const QString& text) const;

    QString FCaption = QStringLiteral("xxxxxx");
    QFont FFont;
    QColor FFontColor = Qt::black;
    QFont FHoverFont;
    QColor FHoverFontColor = Qt::black;
    QFont FDisabledFont;
    QColor FDisabledFontColor = Qt::gray;
    bool FHover = false;
    bool FAutoWidth = true;
    bool FEndEllipsis = false;
    bool FShadow = false;
    TColor FShadowColor = 0;
    TAntiAliasingType FAntiAliasingType = at_antialiasing;
    bool FMouseInside = false;
    QFont FDrawFont;
    QColor FDrawColor;
};

} // namespace purgix
