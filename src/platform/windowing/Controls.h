#pragma once
// Controls: TControl (bounds, visibility, colour, painting requests),
// TGraphicControl (windowless: painted by its form into the form's surface),
// TWinControl (has a window; holds child controls) and the parent image copy.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Component.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Types.h"

namespace kelmora {

// Messages a control handles through Perform / PostMessage.
inline constexpr std::uint32_t WM_QUERYNEWPALETTE = 0x030F;

struct TMessage {
    std::uint32_t Msg = 0;
    std::intptr_t WParam = 0;
    std::intptr_t LParam = 0;
    std::intptr_t Result = 0;
};

enum TControlStyleItem {
    csAcceptsControls,
    csCaptureMouse,
    csClickEvents,
    csSetCaption,
    // Paints every pixel of its area: nothing beneath it needs painting first.
    csOpaque,
    csDoubleClicks,
    csReplicatable,
    csNoDesignVisible,
};
using TControlStyle = TSet<TControlStyleItem>;

class TWinControl;
class TForm;

class TControl : public TComponent {
public:
    explicit TControl(TComponent* AOwner);
    ~TControl() override;
    const char* ClassName() const override { return "TControl"; }

    TWinControl* Parent() const { return FParent; }
    // Appends the control to the new parent's drawing order.
    virtual void SetParent(TWinControl* AParent);
    // The form that contains the control (itself for a form), or nullptr.
    TForm* GetParentForm() const;

    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetLeft(int Value) { SetBounds(Value, FTop, FWidth, FHeight); }
    void SetTop(int Value) { SetBounds(FLeft, Value, FWidth, FHeight); }
    void SetWidth(int Value) { SetBounds(FLeft, FTop, Value, FHeight); }
    void SetHeight(int Value) { SetBounds(FLeft, FTop, FWidth, Value); }
    // A change invalidates the old and the new area.
    virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    TRect BoundsRect() const { return Rect(FLeft, FTop, FLeft + FWidth, FTop + FHeight); }
    virtual int ClientWidth() const { return FWidth; }
    virtual int ClientHeight() const { return FHeight; }
    TRect ClientRect() const { return Rect(0, 0, ClientWidth(), ClientHeight()); }

    bool Visible() const { return FVisible; }
    virtual void SetVisible(bool Value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);

    // With ParentColor on, the parent's colour.
    TColor Color() const;
    // Turns ParentColor off.
    void SetColor(TColor Value);
    bool ParentColor() const { return FParentColor; }
    void SetParentColor(bool Value);

    TControlStyle ControlStyle() const { return FControlStyle; }
    void SetControlStyle(TControlStyle Value) { FControlStyle = Value; }

    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& Value);
    const std::string& Text() const { return FCaption; }
    void SetText(const std::string& Value) { SetCaption(Value); }

    // Painted in the form's next paint cycle.
    virtual void Invalidate();
    // Painted now.
    virtual void Repaint();
    // The form's pending painting, now.
    virtual void Update();

    virtual HPALETTE GetPalette() { return 0; }

    // Sends the message now and returns its result.
    std::intptr_t Perform(std::uint32_t Msg, std::intptr_t WParam = 0, std::intptr_t LParam = 0);

    // The control's area in its form's client coordinates.
    TRect FormRect() const;

    TNotifyEvent OnClick;

protected:
    virtual void WndProc(TMessage& Message);
    virtual void TextChanged() { Invalidate(); }
    // A windowed control's size changed; windowless controls never get it.
    virtual void SizeChanged() {}
    // The area (in this control's own coordinates) needs painting later.
    void InvalidateArea(const TRect& Area);

    friend class TWinControl;

private:
    TWinControl* FParent = nullptr;
    int FLeft = 0;
    int FTop = 0;
    int FWidth = 0;
    int FHeight = 0;
    bool FVisible = true;
    bool FEnabled = true;
    bool FParentColor = true;
    TColor FColor = clWindow;
    TControlStyle FControlStyle{csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
    std::string FCaption;
};

// A control without a window: its form paints it, in drawing order, into the
// form's surface, through a canvas whose origin is the control's top-left
// corner and whose clip is the control's area.
class TGraphicControl : public TControl {
public:
    explicit TGraphicControl(TComponent* AOwner);
    ~TGraphicControl() override;
    const char* ClassName() const override { return "TGraphicControl"; }

    // While painting, the canvas of that paint; otherwise a canvas on the
    // form's surface. Without a form: EInvalidOperation.
    TCanvas& Canvas();

    // Runs Paint with Canvas() drawing on Target, the control's (0, 0) at
    // Origin (target pixels), clipped to Clip (target pixels).
    void PaintControl(TBitmap& Target, TPoint Origin, const TRect& Clip);

protected:
    virtual void Paint() {}

private:
    TCanvas* FPaintCanvas = nullptr;
    std::unique_ptr<TCanvas> FSurfaceCanvas;
};

class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* AOwner);
    ~TWinControl() override;
    const char* ClassName() const override { return "TWinControl"; }

    // Child controls in drawing order (the order they were parented).
    int ControlCount() const { return int(FControls.size()); }
    TControl* Controls(int Index) const;
    void InsertControl(TControl* Control);
    void RemoveControl(TControl* Control);

    virtual bool HandleAllocated() const { return false; }

    // Windowed controls hear of their own size changes.
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;

    // The area (in this control's coordinates) needs painting later.
    virtual void InvalidateChildArea(const TRect& Area);

protected:
    // Children go first, while this control is still whole.
    void DestroyChildren();

private:
    std::vector<TControl*> FControls;
};

// Paints into Dest what lies under Control: the parent's background (its
// colour) and then every visible windowless sibling that comes before
// Control in the drawing order and overlaps it, shifted so that Control's
// top-left corner lands on Dest's origin.
void CopyParentImage(TControl& Control, TCanvas& Dest);

// Intersection of two rectangles; empty (Right <= Left or Bottom <= Top) when disjoint.
TRect IntersectRect(const TRect& a, const TRect& b);
bool IsRectEmpty(const TRect& r);
TRect OffsetRect(const TRect& r, int dx, int dy);

} // namespace kelmora
