/*
 * Anti-aliased label that keeps a font and colour pair for each of three states. rebuildFont turns
 * the pair for the current state into FDrawFont and FDrawColor, with disabled taking precedence
 * over hovered and hovered over normal. Every font, colour, hover, anti-aliasing, enable and mouse
 * enter or leave change goes through rebuildFont, which then re-sizes the label through
 * applyAutoWidth and repaints. paintEvent and ShownText only read the draw font, so they always
 * measure what is painted. A left-button release inside the label, or Enter, Return or Space while
 * it has focus, emits OnClick.
 */
#include "OlanLabelGDIP.h"

#include <QEnterEvent>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace purgix {

// The three state fonts start as the widget's font. rebuildFont must run before the first paint,
// because FDrawFont is only set there.
TOlanLabelGDIP::TOlanLabelGDIP(QWidget* parent)
    : QWidget(parent), FFont(font()), FHoverFont(font()), FDisabledFont(font()) {
    resize(100, 16);
    setFocusPolicy(Qt::TabFocus); // a click leaves no focus frame behind
    rebuildFont();
}

void TOlanLabelGDIP::SetCaption(const QString& Value) {
    // An unchanged caption skips the resize and the repaint.
    if (Value == FCaption)
        return;
    FCaption = Value;
    applyAutoWidth();
    update();
}

void TOlanLabelGDIP::setFontField(QFont& field, const QFont& value) {
    field = value;
    rebuildFont();
}

void TOlanLabelGDIP::setColorField(QColor& field, const QColor& value) {
    field = value;
    rebuildFont();
}

void TOlanLabelGDIP::SetHover(bool Value) {
    FHover = Value;
    rebuildFont();
}

void TOlanLabelGDIP::SetAutoWidth(bool Value) {
    FAutoWidth = Value;
    applyAutoWidth();
    update();
}

void TOlanLabelGDIP::SetEndEllipsis(bool Value) {
    FEndEllipsis = Value;
    update();
}

void TOlanLabelGDIP::SetShadow(bool Value) {
    FShadow = Value;
    applyAutoWidth();
    update();
}

void TOlanLabelGDIP::SetShadowColor(TColor Value) {
    FShadowColor = Value;
    update();
}

void TOlanLabelGDIP::SetAntiAliasingType(TAntiAliasingType Value) {
    FAntiAliasingType = Value;
    rebuildFont();
}

void TOlanLabelGDIP::rebuildFont() {
    const bool disabled = !isEnabled();
    // Hover styling needs both the Hover property and the mouse inside; the mouse state alone
    // changes nothing.
    const bool hovered = FHover && FMouseInside;
    const QFont& source = disabled ? FDisabledFont : hovered ? FHoverFont : FFont;
    QColor color = disabled ? FDisabledFontColor : hovered ? FHoverFontColor : FFontColor;
    // The draw colour is always opaque.
    color.setAlpha(255);
    // Only weight and underline carry over: italic and strike-out are dropped.
    FDrawFont = QFont(source.family());
    // QFontInfo gives the pixel size of the font actually matched, so a source font given in
    // points or in pixels draws at the same height.
    FDrawFont.setPixelSize(QFontInfo(source).pixelSize());
    FDrawFont.setBold(source.bold());
    FDrawFont.setUnderline(source.underline());
    // Sub-pixel text is the system's choice here; both types draw anti-aliased.
    FDrawFont.setStyleStrategy(FAntiAliasingType == at_cleartype ? QFont::PreferDefault
                                                                 : QFont::PreferAntialias);
    FDrawColor = color;
    applyAutoWidth();
    update();
}

double TOlanLabelGDIP::measure(const QString& text) const {
    return QFontMetricsF(FDrawFont).horizontalAdvance(text);
}

void TOlanLabelGDIP::applyAutoWidth() {
    // Without a parent the size is not touched; changeEvent calls this again once a parent is set.
    if (!FAutoWidth || !parentWidget())
        return;
    // The shadow is drawn one pixel right and down, so it needs one extra column and row.
    const int extra = FShadow ? 1 : 0;
    // A caption measuring 41.3 pixels with a shadow gives ceil(41.3) + 1 = 43.
    const int w = static_cast<int>(std::ceil(measure(FCaption))) + extra;
    const int h = static_cast<int>(std::ceil(QFontMetricsF(FDrawFont).height())) + extra;
    // An empty caption without a shadow measures 0, so the label keeps its previous size.
    if (w > 0 && h > 0) {
        resize(w, h);
        // sizeHint returns size(), so layouts must be told that it changed.
        updateGeometry();
    }
}

QString TOlanLabelGDIP::ShownText() const {
    // An auto-sized label is always wide enough for its whole caption.
    if (!FEndEllipsis || FAutoWidth)
        return FCaption;
    QString text = FCaption;
    QString shown = text;
    // Each pass drops one more character and appends "...". "Settings" becomes "Setting...", then
    // "Settin...", and stops at "Set...". A caption that fits, or one of three characters or
    // fewer, is returned unchanged.
    while (measure(shown) > width() && text.length() > 3) {
        text.chop(1);
        shown = text + QStringLiteral("...");
    }
    return shown;
}

void TOlanLabelGDIP::paintEvent(QPaintEvent*) {
    // An empty caption paints nothing, not even the focus frame.
    if (FCaption.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(FDrawFont);
    const QString text = ShownText();
    // The baseline sits at the ascent, so the text's top touches row 0.
    const double ascent = QFontMetricsF(FDrawFont).ascent();
    // The shadow is drawn first, so the text covers it where they overlap.
    if (FShadow) {
        painter.setPen(ToQColor(FShadowColor));
        painter.drawText(QPointF(1, 1 + ascent), text);
    }
    painter.setPen(FDrawColor);
    painter.drawText(QPointF(0, ascent), text);
    if (hasFocus()) {
        painter.setPen(QPen(FDrawColor, 1, Qt::DotLine));
        // The frame is as wide as the shown text plus 2, but never wider than the widget.
        // adjusted(-1) keeps its right and bottom lines inside.
        const int textWidth = static_cast<int>(std::ceil(measure(text)));
        painter.drawRect(
            QRect(0, 0, std::min(width(), textWidth + 2), height()).adjusted(0, 0, -1, -1));
    }
}

void TOlanLabelGDIP::enterEvent(QEnterEvent* event) {
    FMouseInside = true;
    // Without Hover the drawn font does not depend on the mouse, so nothing is rebuilt.
    if (FHover)
        rebuildFont();
    emit OnMouseEnter();
    QWidget::enterEvent(event);
}

void TOlanLabelGDIP::leaveEvent(QEvent* event) {
    FMouseInside = false;
    if (FHover)
        rebuildFont();
    emit OnMouseLeave();
    QWidget::leaveEvent(event);
}

void TOlanLabelGDIP::mouseReleaseEvent(QMouseEvent* event) {
    // A press dragged off the label and released outside it is not a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit OnClick();
    QWidget::mouseReleaseEvent(event);
}

void TOlanLabelGDIP::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Accepted here, so these keys do not reach the parent.
        event->accept();
        emit OnClick();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void TOlanLabelGDIP::focusInEvent(QFocusEvent* event) {
    // Repaints to draw or remove the dotted focus frame.
    update();
    QWidget::focusInEvent(event);
}

void TOlanLabelGDIP::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

void TOlanLabelGDIP::changeEvent(QEvent* event) {
    // Enabling or disabling switches to or from the disabled font and colour.
    if (event->type() == QEvent::EnabledChange)
        rebuildFont();
    else if (event->type() == QEvent::ParentChange)
        applyAutoWidth();
    QWidget::changeEvent(event);
}

} // namespace purgix
