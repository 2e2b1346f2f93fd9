// A drop-down menu strip over the upper part of a window: a frosted copy of what lies under
// it fades in, with a row of large icon entries on a translucent tint; a click fades it out
// and then reports the entry.
#pragma once

#include "Bitmap32.h"

#include <QFont>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

namespace purgix {

class TRibbonCollection;
class TOverlayRibbon;

class TRibbonCollectionItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QString Icon READ Icon WRITE SetIcon)
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
    Q_PROPERTY(QString ExeFile READ ExeFile WRITE SetExeFile)
    Q_PROPERTY(QString ModuleIcon READ ModuleIcon WRITE SetModuleIcon)
    Q_PROPERTY(bool isRunning READ isRunning WRITE SetisRunning)

public:
    explicit TRibbonCollectionItem(TRibbonCollection* collection);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& Value) { set(FCaption, Value); }
    // File name relative to the collection's BaseIconPath.
    QString Icon() const { return FIcon; }
    void SetIcon(const QString& Value) { set(FIcon, Value); }
    QString Hint() const { return FHint; }
    void SetHint(const QString& Value) { set(FHint, Value); }
    // Free for the owner's use.
    QString ExeFile() const { return FExeFile; }
    void SetExeFile(const QString& Value) { set(FExeFile, Value); }
    QString ModuleIcon() const { return FModuleIcon; }
    void SetModuleIcon(const QString& Value) { set(FModuleIcon, Value); }
    // Bold caption, marked hint and a close icon.
    bool isRunning() const { return FisRunning; }
    void SetisRunning(bool Value) { set(FisRunning, Value); }

    void Assign(const TRibbonCollectionItem& Source);

private:
    template <typename T> void set(T& field, const T& value) {
        field = value;
        changed();
    }
    void changed();

    TRibbonCollection* FCollection;
    QString FCaption;
    QString FIcon;
    QString FHint;
    QString FExeFile;
    QString FModuleIcon;
    bool FisRunning = false;
};

enum TIconAlign { ia_Left = 0, ia_Right = 1 };

// The entries of a ribbon, in display order; owns them.
class TRibbonCollection : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString BaseIconPath READ BaseIconPath WRITE SetBaseIconPath)
    Q_PROPERTY(int IconAlign READ IconAlign WRITE SetIconAlign)

public:
    explicit TRibbonCollection(TOverlayRibbon* owner = nullptr);

    QString BaseIconPath() const { return FBaseIconPath; }
    void SetBaseIconPath(const QString& Value);
    TIconAlign IconAlign() const { return FIconAlign; }
    void SetIconAlign(int Value);

    int Count() const { return static_cast<int>(FItems.size()); }
    TRibbonCollectionItem* Items(int Index) const { return FItems.at(Index).get(); }
    TRibbonCollectionItem* Add();
    void Delete(int Index);
    void Clear();
    // Copies the entries and settings of Source.
    void Assign(const TRibbonCollection& Source);
    // Repaints the owning ribbon.
    void Changed();

private:
    TOverlayRibbon* FOwner;
    QString FBaseIconPath;
    TIconAlign FIconAlign = ia_Left;
    std::vector<std::unique_ptr<TRibbonCollectionItem>> FItems;
};

class TOverlayRibbon : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int Color MEMBER Color)
    Q_PROPERTY(int FontColor MEMBER FontColor)
    Q_PROPERTY(int HoverColor MEMBER HoverColor)
    Q_PROPERTY(int MaxTransparenzBG MEMBER MaxTransparenzBG)
    Q_PROPERTY(int MaxTransparenzFG MEMBER MaxTransparenzFG)
    Q_PROPERTY(int MaxTransparenzSelection MEMBER MaxTransparenzSelection)
    Q_PROPERTY(int FadeStep MEMBER FadeStep)
    Q_PROPERTY(int ItemWidth MEMBER ItemWidth)
    Q_PROPERTY(int MarginLeft MEMBER MarginLeft)
    Q_PROPERTY(bool Border MEMBER Border)
    Q_PROPERTY(int Bordercolor MEMBER Bordercolor)
    Q_PROPERTY(bool isTopRibbon MEMBER isTopRibbon)
    Q_PROPERTY(bool AutoHideRibbon MEMBER AutoHideRibbon)
    Q_PROPERTY(int HideDelay MEMBER HideDelay)
    Q_PROPERTY(bool ShowHint MEMBER ShowHint)

public:
    explicit TOverlayRibbon(QWidget* parent = nullptr);
    ~TOverlayRibbon() override;

    // Whose pixels lie under the strip; without it the strip cannot be shown.
    QPointer<QWidget> BackGroundParent;
    TRibbonCollection* Items() const { return FItems.get(); }
    void SetItems(const TRibbonCollection& Value) { FItems->Assign(Value); }
    const QImage& CloseItemIcon() const { return FCloseItemIcon; }
    void SetCloseItemIcon(const QImage& Value);

    TColor Color = clBlack;      // tint of the layer over the frosted background
    TColor FontColor = clBlack;  // of captions and hints; the face is the widget's font
    TColor HoverColor = clBlack; // of the highlight and hint boxes
    int MaxTransparenzBG = 100;  // opacities 0..255 at full fade
    int MaxTransparenzFG = 255;
    int MaxTransparenzSelection = 80;
    int FadeStep = 5; // percent per tick
    int ItemWidth = 80;
    int MarginLeft = 10;
    bool Border = false;
    TColor Bordercolor = clBlack;
    bool isTopRibbon = false; // hangs from the top: only leaving it downwards counts for hiding
    bool AutoHideRibbon = false;
    int HideDelay = 0; // milliseconds
    bool ShowHint = false;

    // Drops the strip down, or turns a fade-out back; also resets the auto-hide count.
    void ShowRibbon();
    // Fades out after HideDelay.
    void HideRibbon();
    void Invalidate() { update(); }

    // The entry that column x belongs to: -1 for none, the last one right of all columns.
    int IndexFromX(int X) const;
    // Left edge of entry Index's column.
    int ColumnLeft(int Index) const;
    int FadeLevel() const { return FLevel; }
    bool FadingIn() const { return FFadingIn; }
    int HoveredIndex() const { return FHovered; }
    const QImage& CapturedBackground() const { return FBackground; }
    const QImage& BlurredBackground() const { return FBlurred; }
    // The picture of the last paint.
    const QImage& Composition() const { return FComposition; }
    // Draws the strip into Composition() as a paint would.
    void Compose();

signals:
    void OnItemClicked(TOverlayRibbon* Sender, TRibbonCollectionItem* Item);
    void OnItemCloseClicked(TOverlayRibbon* Sender, TRibbonCollectionItem* Item);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Left, Right, Home and End choose an entry, Enter or Space report it, Escape fades out.
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Fades out, then (if Report) reports entry Index, or its close icon.
    void fadeOutAndReport(int Index, bool OnCloseArea, bool Report);
    void fadeTick();
    void autoHideTick();
    void captureBackground();
    void hideNow();
    // Round(level * max / 100), as an opacity.
    int opacity(int max) const;
    void paintHint(QImage& layer, int index);
    void paintEntry(QImage& layer, int index);

    std::unique_ptr<TRibbonCollection> FItems;
    QImage FCloseItemIcon;
    int FLevel = 0;
    bool FFadingIn = true;
    int FHovered = -1;
    bool FClicking = false;
    int FAutoHideCount = 0;
    QTimer FFadeTimer;
    QTimer FAutoHideTimer;
    QImage FBackground;
    QImage FBlurred;
    QImage FComposition;
};

} // namespace purgix
