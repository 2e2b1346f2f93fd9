// Texts a person cannot read in full on a shown window: a label or button whose text needs more
// room than it has, a painted caption wider than its box, a widget reaching past its parent's
// edge (where the parent clips it).
#pragma once

#include "controls/LxInfoBox.h"
#include "controls/OlanLabelGDIP.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace purgix::test {

inline QString describe(const QWidget& widget, const QString& text) {
    const QString name =
        widget.objectName().isEmpty() ? widget.metaObject()->className() : widget.objectName();
    return QString("%1 \"%2\" (%3×%4)").arg(name, text).arg(widget.width()).arg(widget.height());
}

inline QStringList CutTexts(const QWidget& window) {
    QStringList cut;
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&window) || widget->isWindow())
            continue;
        // What scrolls is not cut: it is reached by its scroll bar.
        const QWidget* parent = widget->parentWidget();
        const bool scrolled =
            parent && qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()) != nullptr;
        if (parent && !scrolled && !parent->rect().contains(widget->geometry()) &&
            widget->geometry().intersects(parent->rect()))
            cut << describe(*widget, "reicht über den Rand von " + describe(*parent, ""));
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            if (label->text().isEmpty())
                continue;
            const bool fits = label->wordWrap()
                                  ? label->heightForWidth(label->width()) <= label->height()
                                  : label->sizeHint().width() <= label->width() &&
                                        label->sizeHint().height() <= label->height();
            if (!fits)
                cut << describe(*label, label->text());
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            if (!button->text().isEmpty() && button->sizeHint().width() > button->width())
                cut << describe(*button, button->text());
        } else if (const auto* action = qobject_cast<const TOlanLabelGDIP*>(widget)) {
            // A disabled label is drawn, and sized, in its disabled font.
            const QFont& font = action->isEnabled() ? action->Font() : action->DisabledFont();
            if (QFontMetrics(font).horizontalAdvance(action->Caption()) > action->width())
                cut << describe(*action, action->Caption());
        } else if (const auto* box = qobject_cast<const TLxStatusBox*>(widget)) {
            const int room = box->width() - box->Icon().width() - 5;
            if (QFontMetrics(box->font()).horizontalAdvance(box->Caption()) > room)
                cut << describe(*box, box->Caption());
        }
    }
    return cut;
}

} // namespace purgix::test
