// A flat horizontal bar of sections over a common length (partitions of a disk, the used share
// of a volume, the progress of a job), coloured by stylers. It only displays: no mouse, no
// keyboard, no events.
#pragma once

#include "BaseTransControl.h"

#include <QImage>
#include <QObject>
#include <memory>
#include <vector>

namespace purgix {

enum TSectionBarStyle {
    sbs_grey = 0,
    sbs_green = 1,
    sbs_orange = 2,
    sbs_red = 3,
    sbs_blue = 4,
    sbs_BaseColor = 5
};

class TSectionBarStyler;

// A bar or an item that takes its colours from a styler.
class TSectionBarStylerClient {
public:
    virtual TSectionBarStyler* SectionStyler() const = 0;
    virtual void SetSectionStyler(TSectionBarStyler* Value) = 0;
    // The styler's colours changed.
    virtual void StylerChanged() = 0;

protected:
    ~TSectionBarStylerClient() = default;
    // Makes Value (without one: Internal) the styler in use and follows Value's changes; false
    // when Value was the external styler already.
    bool useStyler(TSectionBarStyler* Value, TSectionBarStyler* Internal,
                   TSectionBarStyler*& External, TSectionBarStyler*& Current);
};

class TSectionBarStyler : public QObject {
    Q_OBJECT
    Q_PROPERTY(int BaseColor READ BaseColor WRITE SetBaseColor)
    Q_PROPERTY(int TopColor READ TopColor WRITE SetTopColor)
    Q_PROPERTY(int TopColorTo READ TopColorTo WRITE SetTopColorTo)
    Q_PROPERTY(int BottomColor READ BottomColor WRITE SetBottomColor)
    Q_PROPERTY(int BottomColorTo READ BottomColorTo WRITE SetBottomColorTo)
    Q_PROPERTY(int SelectedTopColorTo READ SelectedTopColorTo WRITE SetSelectedTopColorTo)
    Q_PROPERTY(int SelectedBottomColor READ SelectedBottomColor WRITE SetSelectedBottomColor)
    Q_PROPERTY(int SelectedBottomColorTo READ SelectedBottomColorTo WRITE SetSelectedBottomColorTo)
    Q_PROPERTY(int SelectedTopColor READ SelectedTopColor WRITE SetSelectedTopColor)
    Q_PROPERTY(int Alpha READ Alpha WRITE SetAlpha)
    Q_PROPERTY(int BorderColor READ BorderColor WRITE SetBorderColor)
    Q_PROPERTY(int Style READ Style WRITE SetStyle)

public:
    explicit TSectionBarStyler(QObject* owner = nullptr);
    // Clients that use this styler as their external one fall back to their internal styler.
    ~TSectionBarStyler() override;

    TColor BaseColor() const { return FBaseColor; }
    void SetBaseColor(TColor Value);
    TColor TopColor() const { return FTopColor; }
    void SetTopColor(TColor Value) { set(FTopColor, Value); }
    TColor TopColorTo() const { return FTopColorTo; }
    void SetTopColorTo(TColor Value) { set(FTopColorTo, Value); }
    TColor BottomColor() const { return FBottomColor; }
    void SetBottomColor(TColor Value) { set(FBottomColor, Value); }
    TColor BottomColorTo() const { return FBottomColorTo; }
    void SetBottomColorTo(TColor Value) { set(FBottomColorTo, Value); }
    TColor SelectedTopColorTo() const { return FSelectedTopColorTo; }
    void SetSelectedTopColorTo(TColor Value) { set(FSelectedTopColorTo, Value); }
    TColor SelectedBottomColor() const { return FSelectedBottomColor; }
    void SetSelectedBottomColor(TColor Value) { set(FSelectedBottomColor, Value); }
    TColor SelectedBottomColorTo() const { return FSelectedBottomColorTo; }
    void SetSelectedBottomColorTo(TColor Value) { set(FSelectedBottomColorTo, Value); }
    TColor SelectedTopColor() const { return FSelectedTopColor; }
    void SetSelectedTopColor(TColor Value) { set(FSelectedTopColor, Value); }
    int Alpha() const { return FAlpha; }
    void SetAlpha(int Value) { set(FAlpha, Value); }
    TColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(TColor Value) { set(FBorderColor, Value); }
    TSectionBarStyle Style() const { return FStyle; }
    // Writes the preset colours of the style, then notifies the clients.
    void SetStyle(int Value);

    // Copies the colours and Alpha (not BaseColor, not Style) and notifies the clients.
    void Assign(const TSectionBarStyler& Source);

    void AddClient(TSectionBarStylerClient* Client);
    void RemoveClient(TSectionBarStylerClient* Client);
    void NotifyClients();

private:
    void set(int& field, int value) {
        field = value;
        NotifyClients();
    }

    TColor FBaseColor = 0;
    TColor FTopColor = 15400938;
    TColor FTopColorTo = 3400220;
    TColor FBottomColor = 2539264;
    TColor FBottomColorTo = 3400220;
    TColor FSelectedTopColorTo = 1842403;
    TColor FSelectedBottomColor = 191;
    TColor FSelectedBottomColorTo = 1842403;
    TColor FSelectedTopColor = 15395583;
    std::vector<TSectionBarStylerClient*> FClients; // not owned
    int FAlpha = 130;
    TColor FBorderColor = 0;
    TSectionBarStyle FStyle = sbs_grey;
};

class TSectionBar;
class TSectionCollection;

class TSectionItem : public TSectionBarStylerClient {
public:
    TSectionItem(TSectionCollection& Collection, int Number);
    ~TSectionItem();
    TSectionItem(const TSectionItem&) = delete;
    TSectionItem& operator=(const TSectionItem&) = delete;

    int Size() const { return FSize; }
    void SetSize(int Value);
    int Position() const { return FPosition; }
    void SetPosition(int Value);
    bool Selected() const { return FSelected; }
    void SetSelected(bool Value);

    TSectionBarStyler* SectionStyler() const override { return FSectionStyler; }
    void SetSectionStyler(TSectionBarStyler* Value) override;
    TSectionBarStyler* CurrentStyler() const { return FCurrentStyler; }
    void StylerChanged() override { Changed(); }

    // Copies Position, Size and the external styler, not Selected.
    void Assign(const TSectionItem& Source);

private:
    void Changed();

    TSectionCollection& FCollection;
    int FSize = 0;
    int FPosition = 0;
    bool FSelected = false;
    std::unique_ptr<TSectionBarStyler> FInternalStyler;
    TSectionBarStyler* FSectionStyler = nullptr;
    TSectionBarStyler* FCurrentStyler;
};

// The sections of a bar; owns its items. Every change of an item repaints the bar.
class TSectionCollection {
public:
    explicit TSectionCollection(TSectionBar* Owner) : FOwner(Owner) {}
    TSectionCollection(const TSectionCollection&) = delete;
    TSectionCollection& operator=(const TSectionCollection&) = delete;

    TSectionItem* Add();
    TSectionItem* Items(int Index) const {
        return FItems.at(static_cast<std::size_t>(Index)).get();
    }
    int Count() const { return static_cast<int>(FItems.size()); }
    void Clear();
    // Replaces the items with copies of Source's.
    void Assign(const TSectionCollection& Source);
    TSectionBar* Owner() const { return FOwner; }
    // The update notification: repaints the owning bar.
    void Update();

private:
    TSectionBar* FOwner;
    std::vector<std::unique_ptr<TSectionItem>> FItems;
};

class TSectionBar : public TTransparentControl, public TSectionBarStylerClient {
    Q_OBJECT
    Q_PROPERTY(QImage ShadowRightBottom READ ShadowRightBottom WRITE SetShadowRightBottom)
    Q_PROPERTY(QImage ShadowRightTop READ ShadowRightTop WRITE SetShadowRightTop)
    Q_PROPERTY(QImage ShadowRight READ ShadowRight WRITE SetShadowRight)
    Q_PROPERTY(QImage ShadowLeftBottom READ ShadowLeftBottom WRITE SetShadowLeftBottom)
    Q_PROPERTY(QImage ShadowBottom READ ShadowBottom WRITE SetShadowBottom)
    Q_PROPERTY(bool DrawShadow READ DrawShadow WRITE SetDrawShadow)

public:
    explicit TSectionBar(QWidget* parent = nullptr);
    ~TSectionBar() override;

    TSectionCollection& Items() { return FItems; }
    void SetItems(const TSectionCollection& Value) { FItems.Assign(Value); }

    const QImage& ShadowRightBottom() const { return FShadowRightBottom; }
    void SetShadowRightBottom(const QImage& Value) { setPicture(FShadowRightBottom, Value); }
    const QImage& ShadowRightTop() const { return FShadowRightTop; }
    void SetShadowRightTop(const QImage& Value) { setPicture(FShadowRightTop, Value); }
    const QImage& ShadowRight() const { return FShadowRight; }
    void SetShadowRight(const QImage& Value) { setPicture(FShadowRight, Value); }
    const QImage& ShadowLeftBottom() const { return FShadowLeftBottom; }
    void SetShadowLeftBottom(const QImage& Value) { setPicture(FShadowLeftBottom, Value); }
    const QImage& ShadowBottom() const { return FShadowBottom; }
    void SetShadowBottom(const QImage& Value) { setPicture(FShadowBottom, Value); }
    bool DrawShadow() const { return FDrawShadow; }
    void SetDrawShadow(bool Value);

    TSectionBarStyler* SectionStyler() const override { return FSectionStyler; }
    void SetSectionStyler(TSectionBarStyler* Value) override;
    TSectionBarStyler* CurrentStyler() const { return FCurrentStyler; }
    void StylerChanged() override { Invalidate(); }

    // Copies the items, the shadow pictures, DrawShadow and the external styler.
    void Assign(const TSectionBar& Source);

protected:
    void Paint(QImage& Bitmap) override;

private:
    void setPicture(QImage& field, const QImage& value);

    TSectionCollection FItems;
    QImage FShadowRightBottom;
    QImage FShadowRightTop;
    QImage FShadowRight;
    QImage FShadowLeftBottom;
    QImage FShadowBottom;
    bool FDrawShadow = false;
    std::unique_ptr<TSectionBarStyler> FInternalStyler;
    TSectionBarStyler* FSectionStyler = nullptr;
    TSectionBarStyler* FCurrentStyler;
};

} // namespace purgix
