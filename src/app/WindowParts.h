// What the main window's pages share: the roles of list rows, texts, boxes, labels and lists
// built alike on every page.
#pragma once

#include "controls/ControlPictures.h"
#include "controls/LxInfoBox.h"
#include "controls/OlanLabelGDIP.h"
#include "jobs/ProgramPaths.h"

#include <QFont>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QString>
#include <QTreeWidget>
#include <string>

namespace purgix {

// Rows of the status lists carry their job here.
inline constexpr int kJobRole = Qt::UserRole + 1;
// Rows of the disk and drive lists carry the drive letter (or 0) here.
inline constexpr int kLetterRole = Qt::UserRole + 2;

// The links of a text are reached by Tab and followed by Enter, as by the mouse.
inline constexpr Qt::TextInteractionFlags kLinksByKeyboard =
    Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard;

inline const QString kTitleStyle =
    "font-family: Tahoma; font-size: 14pt; color: #58585a; font-weight: bold;";

inline QLabel* title(const QString& text, QWidget* parent) {
    auto* label = new QLabel("<span style=\"" + kTitleStyle + "\">" + text + "</span>", parent);
    label->setTextFormat(Qt::RichText);
    return label;
}

// Running text in the window's font, whatever the box around it draws its caption in.
inline QLabel* prose(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font("Tahoma");
    font.setPixelSize(12);
    font.setBold(false);
    label->setFont(font);
    label->setStyleSheet("color: #404040;");
    return label;
}

inline QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

inline QString graphicsPath() {
    return QString::fromStdString(DataFolder()) + "Graphics/";
}

// The 32 x 32 emblem at the corner of a status box: a glossy disc with a white mark.
inline QImage statusIcon(const QString& mark) {
    QImage icon(32, 32, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    QRadialGradient disc(QPointF(12, 10), 22);
    disc.setColorAt(0, QColor("#7d93c4"));
    disc.setColorAt(1, QColor("#334268"));
    painter.setPen(QPen(QColor(255, 255, 255, 220), 1.5));
    painter.setBrush(disc);
    painter.drawEllipse(QRectF(1.5, 1.5, 29, 29));
    QFont font("Tahoma");
    font.setPixelSize(18);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, mark);
    return icon.convertToFormat(QImage::Format_ARGB32);
}

// A status box with its pictures; its content goes below the header band.
inline TLxStatusBox* statusBox(const QString& caption, TLxStatusHeader header, const QString& mark,
                               QWidget* parent) {
    auto* box = new TLxStatusBox(parent);
    LoadStatusPictures(*box, graphicsPath());
    box->SetIcon(statusIcon(mark));
    QFont font("Tahoma");
    font.setPixelSize(13);
    font.setBold(true);
    box->setFont(font);
    box->SetFontColor(Qt::white);
    box->SetCaption(caption);
    box->SetStatusHeader(header);
    return box;
}

inline TOlanLabelGDIP* actionLabel(const QString& caption, int pixels, QWidget* parent) {
    auto* label = new TOlanLabelGDIP(parent);
    QFont font("Tahoma");
    font.setPixelSize(pixels);
    font.setBold(true);
    QFont hover = font;
    hover.setUnderline(true);
    label->SetFont(font);
    label->SetHoverFont(hover);
    label->SetFontColor(QColor("#334268"));
    label->SetHoverFontColor(QColor("#5b6f9a"));
    label->SetAutoWidth(true);
    label->SetCaption(caption);
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

inline QTreeWidget* listWith(const QStringList& headers, QWidget* parent) {
    auto* list = new QTreeWidget(parent);
    list->setHeaderLabels(headers);
    list->setRootIsDecorated(false);
    list->header()->setStretchLastSection(true);
    list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    return list;
}

} // namespace purgix
