/*
 * Derives gradient colour schemes and paints a bar split into sections that are placed by percent.
 * TSectionBarStyler holds an alpha and gradient colours, taken from a preset or derived from a
 * base colour through HSL, and tells each registered client when they change. The bar and each
 * section item start on their own internal styler and may switch to a shared external one through
 * useStyler, which keeps the client registrations in step; Current points to whichever is in use.
 * Item and collection changes call Update, which invalidates the owning bar, and Paint then draws
 * background, border, sections, separators and shadow.
 */
#include "lxsectionbar.h"

#include <QColor>
#include <algorithm>
#include <cmath>

namespace purgix {

namespace {

// Round half to even, as the bar's geometry is defined.
int roundEven(double value) {
    // nearbyint follows the current rounding mode, which by default rounds to nearest even: 2.5
    // gives 2, 3.5 gives 4.
    return static_cast<int>(std::nearbyint(value));
}

struct Preset {
    int alpha;
    TColor top, topTo, bottom, bottomTo;
    // When false, the styler keeps whatever selected colours it already had.
    bool selected; // whether the selected colours below are written
    TColor selTop, selTopTo, selBottom, selBottomTo;
};

// Indexed by the TSectionBarStyle value, starting at sbs_grey.
constexpr Preset kPresets[] = {
    {130, 16053492, 8355711, 6250335, 8355711, true, 1842403, 1842403, 191, 1842403},  // grey
    {130, 15400938, 3400220, 2539264, 3400220, true, 15395583, 1842403, 191, 1842403}, // green
    {150, 15398143, 21503, 16061, 21503, false, 0, 0, 0, 0},                           // orange
    {130, 15395583, 1842403, 191, 1842403, false, 0, 0, 0, 0},                         // red
    {130, 16772313, 16748320, 8404992, 7288576, false, 0, 0, 0, 0},                    // blue
};

// Saturation and lightness are clamped to 0..1, so scaled inputs such as 1.92 * l cannot leave the
// range. Red is packed in the low byte and blue in bits 16 to 23.
TColor fromHsl(double h, double s, double l) {
    const QColor c =
        QColor::fromHslF(static_cast<float>(h), static_cast<float>(std::clamp(s, 0.0, 1.0)),
                         static_cast<float>(std::clamp(l, 0.0, 1.0)));
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

} // namespace

// --- TSectionBarStyler ------------------------------------------------------------------------

TSectionBarStyler::TSectionBarStyler(QObject* owner) : QObject(owner) {}

TSectionBarStyler::~TSectionBarStyler() {
    // The scan restarts after each hit, because SetSectionStyler erases the client from FClients
    // and invalidates the iteration. It ends when no client still names this styler as its
    // external one.
    for (bool found = true; found;) {
        found = false;
        for (TSectionBarStylerClient* client : FClients)
            if (client->SectionStyler() == this) {
                client->SetSectionStyler(nullptr); // leaves the list
                found = true;
                break;
            }
    }
}

void TSectionBarStyler::SetBaseColor(TColor Value) {
    // The colours are re-derived only while the base colour style is active.
    if (Value == FBaseColor)
        return;
    FBaseColor = Value;
    if (FStyle == sbs_BaseColor)
        SetStyle(sbs_BaseColor);
}

void TSectionBarStyler::SetStyle(int Value) {
    FStyle = static_cast<TSectionBarStyle>(Value);
    // The border colour is reset on every style change, whichever branch follows.
    FBorderColor = 12632256;
    if (FStyle == sbs_BaseColor) {
        float h = 0, s = 0, l = 0;
        ToQColor(FBaseColor).getHslF(&h, &s, &l);
        // For example, with lightness 0.4 the top colour gets lightness 0.768 and the bottom
        // colour 0.3. Above about 0.52 the top colour clamps to 1, which is white. Selected
        // colours are left as they were.
        h = std::max(h, 0.0f); // achromatic colours report no hue
        FAlpha = 130;
        FTopColorTo = fromHsl(h, 0.78 * s, l);
        FTopColor = fromHsl(h, s, 1.92 * l);
        FBottomColor = fromHsl(h, s, 0.75 * l);
        FBottomColorTo = FTopColorTo;
    } else if (FStyle >= sbs_grey && FStyle < sbs_BaseColor) {
        const Preset& p = kPresets[FStyle];
        FAlpha = p.alpha;
        FTopColor = p.top;
        FTopColorTo = p.topTo;
        FBottomColor = p.bottom;
        FBottomColorTo = p.bottomTo;
        if (p.selected) {
            FSelectedTopColor = p.selTop;
            FSelectedTopColorTo = p.selTopTo;
            FSelectedBottomColor = p.selBottom;
            FSelectedBottomColorTo = p.selBottomTo;
        }
    }
    NotifyClients();
}

void TSectionBarStyler::Assign(const TSectionBarStyler& Source) {
    // Copies alpha and colours only, not the style, the base colour or the clients.
    FAlpha = Source.FAlpha;
    FTopColor = Source.FTopColor;
    FTopColorTo = Source.FTopColorTo;
    FSelectedTopColor = Source.FSelectedTopColor;
    FSelectedTopColorTo = Source.FSelectedTopColorTo;
    FBorderColor = Source.FBorderColor;
    FBottomColor = Source.FBottomColor;
    FBottomColorTo = Source.FBottomColorTo;
    FSelectedBottomColor = Source.FSelectedBottomColor;
    FSelectedBottomColorTo = Source.FSelectedBottomColorTo;
    NotifyClients();
}

void TSectionBarStyler::AddClient(TSectionBarStylerClient* Client) {
    // A client already in the list is not added twice, so one RemoveClient is enough to drop it.
    if (std::find(FClients.begin(), FClients.end(), Client) == FClients.end())
        FClients.push_back(Client);
}

void TSectionBarStyler::RemoveClient(TSectionBarStylerClient* Client) {
    std::erase(FClients, Client);
}

void TSectionBarStyler::NotifyClients() {
    // A client may repaint, never join or leave, while it is told.
    for (TSectionBarStylerClient* client : std::vector(FClients))
        client->StylerChanged();
}

// --- TSectionItem -----------------------------------------------------------------------------

TSectionItem::TSectionItem(TSectionCollection& Collection, int Number)
    : FCollection(Collection), FInternalStyler(std::make_unique<TSectionBarStyler>()),
      FCurrentStyler(FInternalStyler.get()) {
    // The number comes from the collection's Add.
    FInternalStyler->setObjectName(QStringLiteral("InternalItemStyler%1").arg(Number));
    // The item listens to its own internal styler, so changes to it reach the item as well.
    FInternalStyler->AddClient(this);
}

TSectionItem::~TSectionItem() {
    // Unregisters from both stylers, so neither keeps a dangling client pointer.
    if (FSectionStyler)
        FSectionStyler->RemoveClient(this);
    FInternalStyler->RemoveClient(this);
}

void TSectionItem::SetSize(int Value) {
    FSize = Value;
    Changed();
}

void TSectionItem::SetPosition(int Value) {
    FPosition = Value;
    Changed();
}

void TSectionItem::SetSelected(bool Value) {
    FSelected = Value;
    Changed();
}

bool TSectionBarStylerClient::useStyler(TSectionBarStyler* Value, TSectionBarStyler* Internal,
                                        TSectionBarStyler*& External, TSectionBarStyler*& Current) {
    // Setting the same external styler again does nothing and returns false. Passing nullptr
    // always proceeds and falls back to the internal styler. A true result tells the caller to
    // repaint.
    if (Value && Value == External)
        return false;
    if (External)
        External->RemoveClient(this);
    External = Value;
    Current = Value ? Value : Internal;
    if (Value)
        Value->AddClient(this);
    return true;
}

void TSectionItem::SetSectionStyler(TSectionBarStyler* Value) {
    if (useStyler(Value, FInternalStyler.get(), FSectionStyler, FCurrentStyler))
        Changed();
}

void TSectionItem::Assign(const TSectionItem& Source) {
    FPosition = Source.FPosition;
    FSize = Source.FSize;
    // The source's external styler is shared, not copied; Selected and the internal colours are
    // not copied either.
    SetSectionStyler(Source.FSectionStyler);
    Changed();
}

void TSectionItem::Changed() {
    FCollection.Update();
}

// --- TSectionCollection -----------------------------------------------------------------------

TSectionItem* TSectionCollection::Add() {
    // Named after the count with the new item, plus one: the first item's styler is number 2.
    FItems.push_back(std::make_unique<TSectionItem>(*this, Count() + 2));
    // Each Add invalidates the owner, so Assign triggers one invalidation per copied item plus its
    // own.
    Update();
    return FItems.back().get();
}

void TSectionCollection::Clear() {
    FItems.clear();
    Update();
}

void TSectionCollection::Assign(const TSectionCollection& Source) {
    FItems.clear();
    for (int i = 0; i < Source.Count(); ++i)
        Add()->Assign(*Source.Items(i));
    Update();
}

void TSectionCollection::Update() {
    // A collection without an owner only stores its items.
    if (FOwner)
        FOwner->Invalidate();
}

// --- TSectionBar ------------------------------------------------------------------------------

TSectionBar::TSectionBar(QWidget* parent)
    : TTransparentControl(parent), FItems(this),
      FInternalStyler(std::make_unique<TSectionBarStyler>()),
      FCurrentStyler(FInternalStyler.get()) {
    FInternalStyler->setObjectName(QStringLiteral("InternalStyler"));
    // The bar starts out with the grey preset.
    FInternalStyler->SetStyle(sbs_grey);
    FInternalStyler->AddClient(this);
}

TSectionBar::~TSectionBar() {
    if (FSectionStyler)
        FSectionStyler->RemoveClient(this);
    FInternalStyler->RemoveClient(this);
}

void TSectionBar::SetDrawShadow(bool Value) {
    FDrawShadow = Value;
    Invalidate();
}

void TSectionBar::setPicture(QImage& field, const QImage& value) {
    // Every shadow picture is stored as ARGB32, whatever format it was given in.
    field = value.convertToFormat(QImage::Format_ARGB32);
    Invalidate();
}

void TSectionBar::SetSectionStyler(TSectionBarStyler* Value) {
    if (useStyler(Value, FInternalStyler.get(), FSectionStyler, FCurrentStyler))
        Invalidate();
}

void TSectionBar::Assign(const TSectionBar& Source) {
    FItems.Assign(Source.FItems);
    FShadowRightBottom = Source.FShadowRightBottom;
    FShadowRightTop = Source.FShadowRightTop;
    FShadowRight = Source.FShadowRight;
    FShadowLeftBottom = Source.FShadowLeftBottom;
    FShadowBottom = Source.FShadowBottom;
    FDrawShadow = Source.FDrawShadow;
    // Shares the source's external styler; the source's internal styler colours are not copied.
    SetSectionStyler(Source.FSectionStyler);
}

void TSectionBar::Paint(QImage& Bitmap) {
    const int W = width();
    const int H = height();
    const int rw = FShadowRight.width();
    const int rh = FShadowRight.height();
    const int rbw = FShadowRightBottom.width();
    const int rbh = FShadowRightBottom.height();
    const int lbw = FShadowLeftBottom.width();
    const int lbh = FShadowLeftBottom.height();
    const int bw = FShadowBottom.width();
    const int rtw = FShadowRightTop.width();
    const int rth = FShadowRightTop.height();

    // A bar of one or two rows has no gradient to speak of: its colours come at full step.
    const int half = (H - rbh) / 2;
    const double step = half > 0 ? 1.0 / half : 1.0;

    const TSectionBarStyler& bar = *FCurrentStyler;
    const int barAlpha = ClampAlpha(bar.Alpha());
    // Columns run from 1 to W - rw - 1, which leaves the right shadow's width free. The top
    // gradient spans rows 0 to half, and the bottom gradient spans half to H - rbh.
    for (int x = 1; x <= W - rw - 1; ++x) {
        GradientColumn(Bitmap, x, 0, half, Color32(bar.TopColor(), barAlpha),
                       Color32(bar.TopColorTo(), barAlpha), step);
        GradientColumn(Bitmap, x, half, H - rbh, Color32(bar.BottomColor(), barAlpha),
                       Color32(bar.BottomColorTo(), barAlpha), step);
    }

    const TColor32 border = Color32(bar.BorderColor());
    auto line = [&](int x0, int y0, int x1, int y1) { // inclusive, horizontal or vertical
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                BlendPixel(Bitmap, x, y, border);
    };
    const int right = W - rw - 1;
    const int bottom = H - rbh - 1;
    // The border is skipped when the widget is smaller than the shadow pictures.
    if (right >= 0 && bottom >= 0) {
        line(0, 0, right, 0);
        line(0, bottom, right, bottom);
        line(0, 0, 0, bottom);
        line(right, 0, right, bottom);
    }

    const int mid = (H - rbh - 1) / 2;
    for (int i = 0; i < FItems.Count(); ++i) {
        const TSectionItem& item = *FItems.Items(i);
        if (item.Size() == 0)
            continue;
        // For example, with W = 210 and rw = 9, span is 200. Position 25 gives start 51, and Size
        // 50 gives len 100, which is capped at W - rw - 2 - start = 148.
        const int span = W - rw - 1;
        const int start = roundEven(span * double(item.Position()) / 100) + 1;
        const int len = std::min(roundEven(span * double(item.Size()) / 100), W - rw - 2 - start);
        // A section pushed past the right edge by its position draws nothing.
        if (len <= 0)
            continue;
        const TSectionBarStyler& s = *item.CurrentStyler();
        const int alpha = ClampAlpha(s.Alpha());
        const bool sel = item.Selected();
        const TColor32 top = Color32(sel ? s.SelectedTopColor() : s.TopColor(), alpha);
        const TColor32 topTo = Color32(sel ? s.SelectedTopColorTo() : s.TopColorTo(), alpha);
        const TColor32 bot = Color32(sel ? s.SelectedBottomColor() : s.BottomColor(), alpha);
        const TColor32 botTo = Color32(sel ? s.SelectedBottomColorTo() : s.BottomColorTo(), alpha);
        // The loop bound is inclusive, so a section covers len + 1 columns.
        for (int x = start; x <= start + len; ++x) {
            GradientColumn(Bitmap, x, 1, mid, top, topTo, step);
            GradientColumn(Bitmap, x, mid, H - rbh - 1, bot, botTo, step);
        }
    }

    // A separator is drawn at both edges of every section except the last, from row 1 to H - rbh -
    // 2.
    for (int i = 0; i + 1 < FItems.Count(); ++i) {
        const TSectionItem& item = *FItems.Items(i);
        const int span = W - rw;
        const int s = roundEven(span * double(item.Position()) / 100) + 1;
        const int l = roundEven(span * double(item.Size()) / 100);
        line(s, 1, s, H - rbh - 2);
        line(s + l, 1, s + l, H - rbh - 2);
    }

    // The bottom strip is tiled from the left-bottom corner's width, and the right strip is tiled
    // below the right-top corner; the three corners are drawn last, over the tiles.
    if (FDrawShadow) {
        for (int x = lbw; x <= W - rbw - bw; ++x)
            DrawPicture(Bitmap, FShadowBottom, x, H - rbh);
        for (int y = rth; y <= H - rbh - rh; ++y)
            DrawPicture(Bitmap, FShadowRight, W - rw, y);
        DrawPicture(Bitmap, FShadowLeftBottom, 0, H - lbh);
        DrawPicture(Bitmap, FShadowRightBottom, W - rbw, H - rbh);
        DrawPicture(Bitmap, FShadowRightTop, W - rtw, 0);
    }
}

} // namespace purgix
