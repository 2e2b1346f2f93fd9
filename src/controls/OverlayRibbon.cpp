/*
 * Shows a strip of program entries that fades in over another widget and out again. ShowRibbon
 * captures and blurs the pixels of BackGroundParent under the strip, shows it and starts
 * FFadeTimer. fadeTick then moves FLevel by FadeStep every 5 ms until it reaches 100 or falls to
 * 0, which hides the strip. Every paint calls Compose, which draws the sharp background and then,
 * scaled by FLevel, the blurred background and a layer holding the fill colour, hover box, hint,
 * icons with reflections, close icons and captions. A click or Enter goes through
 * fadeOutAndReport, which waits in a local event loop until the strip is hidden and only then
 * emits the item signal. Changes to the collection or its items reach the strip through Changed
 * and Invalidate.
 */
#include "OverlayRibbon.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

namespace purgix {

namespace {

// Prefixed to the hint of an entry that is running.
const QString runningPrefix = QStringLiteral("[Gestartet] ");

// A box with corners of radius 10, filled in the given colour at the given alpha.
void roundedBox(QImage& image, const QRect& box, TColor color, int alpha) {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor fill = ToQColor(color);
    fill.setAlpha(ClampAlpha(alpha));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 10, 10);
}

// The icon upside down, fading from 40 % of its opacity at the top to nothing at the bottom.
QImage reflection(const QImage& icon) {
    // mirrored(false, true) flips the icon vertically.
    QImage mirrored = icon.mirrored(false, true);
    const int h = mirrored.height();
    for (int y = 0; y < h; ++y) {
        // g runs from 255 on the top row down to 0 on the bottom row. With h = 51, row 0 keeps 40
        // % of a pixel's alpha, row 25 keeps 20 % and row 50 keeps none. A one-row icon keeps 40
        // %.
        const double g = h > 1 ? 255.0 * (h - 1 - y) / (h - 1) : 255.0;
        auto* line = reinterpret_cast<TColor32*>(mirrored.scanLine(y));
        for (int x = 0; x < mirrored.width(); ++x) {
            const TColor32 alpha = line[x] >> 24;
            // Only the alpha byte changes; the colour bits stay as they were.
            if (alpha != 0)
                line[x] =
                    (line[x] & 0xFFFFFF) | (TColor32(std::lrint(alpha * 0.4 * g / 255.0)) << 24);
        }
    }
    return mirrored;
}

} // namespace

// --- TRibbonCollectionItem ---------------------------------------------------------------------

TRibbonCollectionItem::TRibbonCollectionItem(TRibbonCollection* collection)
    : FCollection(collection) {}

// FCollection is not copied, so the item keeps notifying its own collection.
void TRibbonCollectionItem::Assign(const TRibbonCollectionItem& Source) {
    FCaption = Source.FCaption;
    FIcon = Source.FIcon;
    FHint = Source.FHint;
    FExeFile = Source.FExeFile;
    FModuleIcon = Source.FModuleIcon;
    FisRunning = Source.FisRunning;
    changed();
}

void TRibbonCollectionItem::changed() {
    if (FCollection)
        FCollection->Changed();
}

// --- TRibbonCollection -------------------------------------------------------------------------

TRibbonCollection::TRibbonCollection(TOverlayRibbon* owner) : FOwner(owner) {}

void TRibbonCollection::SetBaseIconPath(const QString& Value) {
    FBaseIconPath = Value;
    Changed();
}

void TRibbonCollection::SetIconAlign(int Value) {
    // Any value other than ia_Right is stored as ia_Left.
    FIconAlign = Value == ia_Right ? ia_Right : ia_Left;
    Changed();
}

TRibbonCollectionItem* TRibbonCollection::Add() {
    FItems.push_back(std::make_unique<TRibbonCollectionItem>(this));
    Changed();
    return FItems.back().get();
}

void TRibbonCollection::Delete(int Index) {
    // Index must lie in 0..Count() - 1; the erase does not check it.
    FItems.erase(FItems.begin() + Index);
    Changed();
}

void TRibbonCollection::Clear() {
    FItems.clear();
    Changed();
}

void TRibbonCollection::Assign(const TRibbonCollection& Source) {
    // Without this check, FItems.clear() would destroy the items being copied.
    if (&Source == this)
        return;
    FBaseIconPath = Source.FBaseIconPath;
    FIconAlign = Source.FIconAlign;
    FItems.clear();
    for (const auto& item : Source.FItems) {
        // The copies belong to this collection, so their later changes notify this one.
        FItems.push_back(std::make_unique<TRibbonCollectionItem>(this));
        FItems.back()->Assign(*item);
    }
    Changed();
}

void TRibbonCollection::Changed() {
    if (FOwner)
        FOwner->Invalidate();
}

// --- TOverlayRibbon ----------------------------------------------------------------------------

TOverlayRibbon::TOverlayRibbon(QWidget* parent)
    : QWidget(parent), FItems(std::make_unique<TRibbonCollection>(this)) {
    // paintEvent overwrites every pixel with the composed image.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Mouse moves arrive without a pressed button, which keeps the hover and re-shows a fading
    // strip.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus); // given the focus only when opened by keyboard
    FFadeTimer.setInterval(20);
    connect(&FFadeTimer, &QTimer::timeout, this, &TOverlayRibbon::fadeTick);
    // Auto-hide polls the cursor every 100 ms.
    FAutoHideTimer.setInterval(100);
    connect(&FAutoHideTimer, &QTimer::timeout, this, &TOverlayRibbon::autoHideTick);
    hide();
}

TOverlayRibbon::~TOverlayRibbon() = default;

void TOverlayRibbon::SetCloseItemIcon(const QImage& Value) {
    FCloseItemIcon = Value.convertToFormat(QImage::Format_ARGB32);
    update();
}

void TOverlayRibbon::ShowRibbon() {
    // While fadeOutAndReport waits for the strip to vanish, nothing may fade it back in.
    if (FClicking)
        return;
    FAutoHideCount = 0;
    // The first entry is hovered, or none (-1) when the collection is empty.
    FHovered = FItems->Count() > 0 ? 0 : -1;
    if (isHidden()) {
        // A hidden strip with no BackGroundParent stays hidden.
        if (!BackGroundParent)
            return;
        // The background is captured while the strip is hidden, so render() does not draw the
        // strip into its own background.
        captureBackground();
        raise();
        FLevel = 0;
        show();
        FFadeTimer.start(5);
    }
    // On a visible strip that is fading out, this only turns the direction; the next tick climbs
    // from the current FLevel.
    FFadingIn = true;
}

void TOverlayRibbon::HideRibbon() {
    if (isHidden())
        return;
    FAutoHideTimer.stop();
    FFadingIn = false;
    // The first fade-out step waits HideDelay ms, with a negative delay treated as 0; fadeTick
    // then makes the later steps 5 ms apart.
    FFadeTimer.start(std::max(0, HideDelay));
}

void TOverlayRibbon::hideNow() {
    FFadeTimer.stop();
    FAutoHideTimer.stop();
    FLevel = 0;
    hide();
}

int TOverlayRibbon::ColumnLeft(int Index) const {
    // Right-aligned columns end 2 * MarginLeft before the right edge. With width 600, 4 entries of
    // 80 and a margin of 10, the first starts at 260 and the columns begin at 260, 340, 420 and
    // 500.
    const int first = FItems->IconAlign() == ia_Right
                          ? width() - FItems->Count() * ItemWidth - 2 * MarginLeft
                          : MarginLeft;
    return first + Index * ItemWidth;
}

int TOverlayRibbon::IndexFromX(int X) const {
    if (ItemWidth <= 0)
        return -1;
    // Continuing the example, X = 350 gives (350 - 260) / 80 = 1. Any X right of the last column
    // gives Count() - 1, and an empty collection gives -1.
    const int index = std::min((X - ColumnLeft(0)) / ItemWidth, FItems->Count() - 1);
    // Far left of right-aligned columns lies no entry.
    return std::max(index, -1);
}

int TOverlayRibbon::opacity(int max) const {
    // FLevel 40 with max 200 gives 80.
    return ClampAlpha(static_cast<int>(std::lrint(FLevel * static_cast<double>(max) / 100.0)));
}

void TOverlayRibbon::fadeTick() {
    // The timer is stopped and restarted at each step, so a step never overlaps the next. The fade
    // ends only when a branch returns without restarting it.
    FFadeTimer.stop();
    FFadeTimer.setInterval(5);
    // A step below one would never end a fade, and a click waits for its end.
    const int step = std::max(1, FadeStep);
    if (FFadingIn) {
        FLevel += step;
        update();
        if (FLevel >= 100) {
            // Auto-hide starts only once the strip is fully shown.
            if (AutoHideRibbon)
                FAutoHideTimer.start();
            return;
        }
    } else {
        FLevel -= step;
        update();
        if (FLevel <= 0) {
            hide();
            FAutoHideTimer.stop();
            return;
        }
    }
    FFadeTimer.start();
}

void TOverlayRibbon::autoHideTick() {
    if (!AutoHideRibbon || !parentWidget()) {
        FAutoHideTimer.stop();
        return;
    }
    // Whoever works the strip by keyboard has no mouse on it.
    if (hasFocus())
        return;
    const QPoint cursor = mapFromGlobal(QCursor::pos());
    // A top strip counts the cursor as outside only below its bottom edge. Any other strip counts
    // it outside anywhere beyond its rectangle.
    if (isTopRibbon ? cursor.y() > height() : !rect().contains(cursor))
        ++FAutoHideCount;
    // FAutoHideCount is reset only by ShowRibbon, which every mouse move on the strip calls. With
    // HideDelay 1000, the eleventh outside tick since then starts the fade-out.
    if (FAutoHideCount > HideDelay / 100)
        HideRibbon();
}

// Only with a BackGroundParent.
void TOverlayRibbon::captureBackground() {
    FBackground = NewBitmap(width(), height());
    // Parts of the strip beyond BackGroundParent stay white.
    FBackground.fill(Qt::white);
    // The strip's rectangle in BackGroundParent's coordinates.
    const QRect under(BackGroundParent->mapFromGlobal(mapToGlobal(QPoint(0, 0))), size());
    const QRect clipped = under & BackGroundParent->rect();
    if (!clipped.isEmpty())
        BackGroundParent->render(&FBackground, clipped.topLeft() - under.topLeft(),
                                 QRegion(clipped));
    // Forces the captured pixels opaque, whatever alpha render left in them.
    SetAlpha(FBackground, 255);
    FBlurred = FBackground;
    for (int pass = 0; pass < 5; ++pass)
        Blur(FBlurred);
    // The blur averages the alpha channel too, so opacity is forced again.
    SetAlpha(FBlurred, 255);
}

void TOverlayRibbon::paintHint(QImage& layer, int index) {
    // Items(index) is used unchecked; callers pass an index in range.
    const TRibbonCollectionItem& item = *FItems->Items(index);
    const QString text = item.isRunning() ? runningPrefix + item.Hint() : item.Hint();
    QFont hintFont = font();
    hintFont.setBold(false);
    hintFont.setStyleStrategy(QFont::NoAntialias);
    const QFontMetrics metrics(hintFont);
    const int textWidth = metrics.horizontalAdvance(text);
    const int left = ColumnLeft(index);
    int start = left;
    // The box starts at the column's left and is MarginLeft + text + 5 wide. With width 600,
    // column 500, ItemWidth 80, margin 10 and a 150-pixel text, the end 665 is too far, so the box
    // moves to 415..580, ending with the column. If that start were left of MarginLeft, the box
    // would start at MarginLeft instead.
    int end = start + MarginLeft + textWidth + 5;
    if (end > width()) {
        end = left + ItemWidth;
        start = end - MarginLeft - textWidth - 5;
        if (start < MarginLeft) {
            start = MarginLeft;
            end = start + MarginLeft + textWidth + 5;
        }
    }
    // The hint box is 20 high and ends 10 above the bottom.
    roundedBox(layer, QRect(start, height() - 30, end - start, 20), HoverColor,
               opacity(MaxTransparenzSelection));
    QPainter painter(&layer);
    painter.setFont(hintFont);
    QColor color = ToQColor(FontColor);
    color.setAlpha(opacity(MaxTransparenzFG));
    painter.setPen(color);
    // A line's height, which is what measuring "A" yields, so that the line ends 10 above
    // the bottom.
    const int top = height() - metrics.height() - 10;
    painter.drawText(QPoint(start + 5, top + metrics.ascent()), text);
}

void TOverlayRibbon::paintEntry(QImage& layer, int index) {
    const TRibbonCollectionItem& item = *FItems->Items(index);
    const int left = ColumnLeft(index);
    const int foreground = opacity(MaxTransparenzFG);

    // Read at every paint, so that a changed file shows without a restart.
    QString folder = FItems->BaseIconPath();
    // Without this slash, the icon's file name would be joined to the folder's last name.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    const QString iconFile = folder + item.Icon();
    QImage icon;
    // A missing or unreadable file leaves the entry without an icon; its caption is still drawn.
    if (!item.Icon().isEmpty() && QFileInfo(iconFile).isFile())
        icon = QImage(iconFile).convertToFormat(QImage::Format_ARGB32);
    if (!icon.isNull()) {
        // The icon is centred in its column, 8 from the top; its reflection starts 2 rows below
        // the icon's bottom.
        const int x = left + (ItemWidth - icon.width()) / 2;
        DrawPicture(layer, icon, x, 8, foreground);
        DrawPicture(layer, reflection(icon), x, icon.height() + 10);
    }

    if (item.isRunning())
        DrawPicture(layer, FCloseItemIcon, left + ItemWidth - FCloseItemIcon.width() - 2, 7);

    QFont captionFont = font();
    // Running entries have bold captions.
    captionFont.setBold(item.isRunning());
    captionFont.setStyleStrategy(QFont::PreferAntialias);
    const QFontMetrics metrics(captionFont);
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(captionFont);
    QColor color = ToQColor(FontColor);
    color.setAlpha(foreground);
    painter.setPen(color);
    const int x = left + ItemWidth / 2 - metrics.horizontalAdvance(item.Caption()) / 2;
    // With hints, the caption sits 60 above the bottom, clear of the hint box.
    const int top = ShowHint ? height() - 60 : height();
    painter.drawText(QPoint(x, top + metrics.ascent()), item.Caption());
}

void TOverlayRibbon::Compose() {
    FComposition = NewBitmap(width(), height());
    // Source mode copies FBackground's pixels as they are, so the sharp capture is the base of
    // every frame.
    FComposition.fill(Qt::white);
    {
        QPainter painter(&FComposition);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, FBackground);
    }
    // At level 0, only the sharp background shows.
    if (FLevel <= 0)
        return;

    QImage layer = NewBitmap(width(), height());
    layer.fill(QColor::fromRgba(Color32(Color, opacity(MaxTransparenzBG))));
    // FHovered may be -1, or stale after entries were removed.
    const bool hovered = FHovered >= 0 && FHovered < FItems->Count();
    if (hovered) {
        // The hover box runs from 5 below the top to the bottom, or stops 40 above it to leave
        // room for the hint.
        const int bottom = ShowHint ? height() - 40 : height();
        roundedBox(layer, QRect(ColumnLeft(FHovered), 5, ItemWidth, bottom - 5), HoverColor,
                   opacity(MaxTransparenzSelection));
        if (ShowHint)
            paintHint(layer, FHovered);
    }
    for (int i = 0; i < FItems->Count(); ++i)
        paintEntry(layer, i);
    if (Border) {
        QPainter painter(&layer);
        QColor color = ToQColor(Bordercolor);
        color.setAlpha(opacity(MaxTransparenzFG));
        painter.setPen(QPen(color, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(0, 0, width() - 1, height() - 1));
    }

    // The blur fades in with the strip: at FLevel 50 it is drawn at alpha 128 over the sharp
    // background.
    DrawPicture(FComposition, FBlurred, 0, 0, opacity(255));
    DrawPicture(FComposition, layer, 0, 0);
}

void TOverlayRibbon::paintEvent(QPaintEvent*) {
    Compose();
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, FComposition);
}

void TOverlayRibbon::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
    // Each move restarts auto-hide counting, and turns a fading-out strip back to fading in.
    ShowRibbon();
    FHovered = IndexFromX(event->position().toPoint().x());
    update();
}

void TOverlayRibbon::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    const QPoint at = event->position().toPoint();
    const int index = IndexFromX(at.x());
    // The close area is the last FCloseItemIcon.width() columns of the entry's column, above the
    // close icon's bottom (it is drawn from row 7).
    const bool closeArea = index >= 0 && !FCloseItemIcon.isNull() &&
                           at.x() > ColumnLeft(index) + ItemWidth - FCloseItemIcon.width() &&
                           at.y() < FCloseItemIcon.height() + 7;
    // Every button fades the strip out; only the left button reports an entry.
    fadeOutAndReport(index, closeArea, event->button() == Qt::LeftButton);
}

void TOverlayRibbon::keyPressEvent(QKeyEvent* event) {
    const int count = FItems->Count();
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
        if (count > 0) {
            const int key = event->key();
            FHovered = key == Qt::Key_Home   ? 0
                       : key == Qt::Key_End  ? count - 1
                       : key == Qt::Key_Left ? std::max(0, FHovered - 1)
                                             : std::min(count - 1, FHovered + 1);
            update();
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // The keyboard always reports a plain click, never the close area.
        fadeOutAndReport(FHovered, false, true);
        break;
    case Qt::Key_Escape:
        HideRibbon();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TOverlayRibbon::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // fadeOutAndReport's wait can move the focus away; that must not start a second fade-out.
    if (!FClicking)
        HideRibbon();
}

void TOverlayRibbon::fadeOutAndReport(int Index, bool OnCloseArea, bool Report) {
    // Blocks ShowRibbon, so mouse moves during the wait do not reverse the fade.
    FClicking = true;
    HideRibbon();
    // The entry is reported only once the strip has gone, so that what it opens is not
    // covered by the fading strip.
    const QPointer<TOverlayRibbon> alive(this);
    // The loop runs the fade timer's events until fadeTick or hideNow hides the strip. The
    // QPointer becomes null if the strip is deleted meanwhile.
    while (alive && !isHidden())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!alive)
        return;
    FClicking = false;
    // With no slot on OnItemClicked, nothing is emitted, not even OnItemCloseClicked.
    if (Report && isSignalConnected(QMetaMethod::fromSignal(&TOverlayRibbon::OnItemClicked))) {
        // The entries may have changed while the strip faded out.
        if (Index < 0 || Index >= FItems->Count()) {
            emit OnItemClicked(this, nullptr);
        } else {
            TRibbonCollectionItem* item = FItems->Items(Index);
            // A close click on an entry that is not running counts as a click on the entry.
            if (OnCloseArea && item->isRunning())
                emit OnItemCloseClicked(this, item);
            else
                emit OnItemClicked(this, item);
        }
    }
    // A slot may have deleted the strip.
    if (alive)
        update();
}

void TOverlayRibbon::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A pending resize delivered at show time has no old size and must not hide again.
    if (!isHidden() && event->oldSize().isValid())
        hideNow();
}

} // namespace purgix
