// Controls that paint through a 32-bit off-screen bitmap and may show what lies behind them:
// the transparent base control, frosted-glass panels, the screen-covering message box and the
// fade animator of forms.
#pragma once

#include "Bitmap32.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

namespace purgix {

// Paints the background (its own colour, or with Transparent the parent's pixels under it),
// lets a descendant draw over it in Paint, and copies the bitmap to the screen in one step.
class TTransparentControl : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool Transparent READ Transparent WRITE SetTransparent)

public:
    explicit TTransparentControl(QWidget* parent = nullptr);

    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool Value);
    void Invalidate() { update(); }
    // The picture of the last paint.
    const QImage& Canvas() const { return FBitmap; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // Draws over the background in the work bitmap.
    virtual void Paint(QImage& Bitmap) = 0;

private:
    QImage FBitmap;
    bool FTransparent = false;
};

enum TGlassType { gt_PanelStyle = 0, gt_HeaderStyle = 1 };

// A window with this property set covers the screen: glass on it shows the screen.
inline constexpr const char* kCoversScreen = "CoversScreen";

// A panel that shows a blurred, tinted snapshot of what lies behind it, optionally with a
// glossy highlight, a border and rounded corners; child controls sit on top of it.
class TTransparentGlassPanel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int ColorIntensitivity READ ColorIntensitivity WRITE SetColorIntensitivity)
    Q_PROPERTY(int BlurIntensitivity READ BlurIntensitivity WRITE SetBlurIntensitivity)
    Q_PROPERTY(int BackRounding READ BackRounding WRITE SetBackRounding)
    Q_PROPERTY(bool DrawBorder MEMBER DrawBorder)
    Q_PROPERTY(uint BorderColor MEMBER BorderColor)
    Q_PROPERTY(bool ShowGlass MEMBER ShowGlass)
    Q_PROPERTY(uint GlassBaseColor MEMBER GlassBaseColor)
    Q_PROPERTY(uint GlassBaseColorTo MEMBER GlassBaseColorTo)
    Q_PROPERTY(int Color MEMBER Color)

public:
    explicit TTransparentGlassPanel(QWidget* parent = nullptr);

    int ColorIntensitivity() const { return FColorIntensitivity; }
    void SetColorIntensitivity(int Value);
    int BlurIntensitivity() const { return FBlurIntensitivity; }
    void SetBlurIntensitivity(int Value);
    int BackRounding() const { return FBackRounding; }
    void SetBackRounding(int Value);

    bool DrawBorder = false;
    TColor32 BorderColor = 0xFF000000;
    bool ShowGlass = false;
    TGlassType GlassType = gt_PanelStyle;
    TColor32 GlassBaseColor = 0xDDFFFFFF;
    TColor32 GlassBaseColorTo = 0x88FFFFFF;
    TColor Color = clSilver; // tint

    virtual void UpdateBackground();
    virtual void ShowPanel();
    virtual void CaptureScreen();
    void Invalidate() { update(); }

    // The snapshot of what lies behind (the panel's window, or the screen under a screen-filling
    // cover form), its blurred part under the panel and the last composition.
    const QImage& ScreenCapture() const { return FScreen; }
    const QImage& BlurredBackground() const { return FBackground; }
    const QImage& ComposedImage() const { return FComposed; }
    // Composes the image now (what a paint does when the last one is older than 40 ms).
    void Compose();

protected:
    // Draws on the composed image before it is shown.
    virtual void PaintOverlay(QImage& Image);
    void paintEvent(QPaintEvent* event) override;

private:
    QRect screenRect() const;
    QImage unblurredBackground() const;

    quint8 FColorIntensitivity = 100;
    int FBlurIntensitivity = 2;
    int FBackRounding = 0;
    QImage FScreen;
    QPoint FWindowOffset; // where the panel's window's top-left pixel lies in the capture
    QImage FBackground;
    QImage FComposed;
    QElapsedTimer FComposedAt; // invalid = stale
    bool FCapturing = false;
};

enum TMessageBoxButtons { mbb_OK = 0, mbb_YesNo = 1 };

// A glass panel that covers its parent's client area or, with ScreenFill, the whole screen
// (on an always-on-top cover form) as a modal-looking overlay.
class TTransparentMessageBox : public TTransparentGlassPanel {
    Q_OBJECT
    Q_PROPERTY(bool ScreenFill MEMBER ScreenFill)
    // Settings of a built-in text panel; stored only.
    Q_PROPERTY(QStringList HeaderText MEMBER HeaderText)
    Q_PROPERTY(QStringList BoxText MEMBER BoxText)
    Q_PROPERTY(QImage HeaderPicture MEMBER HeaderPicture)
    Q_PROPERTY(int MessageBoxColor MEMBER MessageBoxColor)
    Q_PROPERTY(int MessageBoxBackRounding MEMBER MessageBoxBackRounding)
    Q_PROPERTY(int MessageBoxColorOntensitivity MEMBER MessageBoxColorOntensitivity)
    Q_PROPERTY(int MessageBoxOverallTransparency MEMBER MessageBoxOverallTransparency)
    Q_PROPERTY(int MessageBoxWidth MEMBER MessageBoxWidth)

public:
    explicit TTransparentMessageBox(QWidget* parent = nullptr);
    ~TTransparentMessageBox() override;

    bool ScreenFill = false;
    QStringList HeaderText;
    QStringList BoxText;
    QImage HeaderPicture;
    TColor MessageBoxColor = 0;
    int MessageBoxBackRounding = 30;
    int MessageBoxColorOntensitivity = 100;
    int MessageBoxOverallTransparency = 255;
    TMessageBoxButtons MessageBoxButtons = mbb_OK;
    int MessageBoxWidth = 300;

    void ShowMessageBox();
    void HideMessageBox();
    void UpdateBackground() override;
    // The borderless, always-on-top form that carries the box while it fills the screen.
    QWidget& CoverForm() { return *FCoverForm; }

private:
    QPointer<QWidget> FSavedParent;
    QWidget* FCoverForm; // owned; deleted with the box
};

// Fades the form of its owner in when it is shown and out when it is closed.
class TAlphaAnimator : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Speed MEMBER Speed)

public:
    // owner: a widget on the form to animate.
    explicit TAlphaAnimator(QWidget* owner);

    int Speed = 200; // milliseconds

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fade(bool in);

    QPointer<QWidget> FForm;
    QTimer FTimer;
};

} // namespace purgix
