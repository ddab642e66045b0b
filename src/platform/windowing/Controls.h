#pragma once
// Controls: TControl (bounds, visibility, colour, painting requests),
// TGraphicControl (windowless: painted by its form into the form's surface),
// TWinControl (has a window; holds child controls) and the parent image copy.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Types.h"
#include "platform/windowing/Component.h"
#include "platform/windowing/Input.h"
#include "platform/windowing/WindowSystem.h"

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

// Where a control sits in its parent: alNone keeps its bounds; the others
// dock it to an edge (taking the parent's width or height) or fill what is left.
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
// dmAutomatic: pressing the left button on the control begins a drag.
enum TDragMode { dmManual, dmAutomatic };
enum TDragState { dsDragEnter, dsDragLeave, dsDragMove };

// What a drag carries; a control's OnStartDrag may supply its own.
class TDragObject : public TObject {
public:
    const char* ClassName() const override { return "TDragObject"; }
};

using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TKeyEvent = std::function<void(TObject* Sender, TKeyCode& Key, TShiftState Shift)>;
// Source is the drag object, or the dragged control when it has none.
using TDragOverEvent =
    std::function<void(TObject* Sender, TObject* Source, int X, int Y, TDragState State, bool& Accept)>;
using TDragDropEvent = std::function<void(TObject* Sender, TObject* Source, int X, int Y)>;
// Target is the control that took the drop, or nullptr when none did.
using TEndDragEvent = std::function<void(TObject* Sender, TObject* Target, int X, int Y)>;
using TStartDragEvent = std::function<void(TObject* Sender, TDragObject*& DragObject)>;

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

    TAlign Align() const { return FAlign; }
    // Realigns the parent's controls.
    void SetAlign(TAlign Value);
    // Shown while the mouse is over the control; crDefault: the parent's.
    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor Value);
    TDragMode DragMode() const { return FDragMode; }
    void SetDragMode(TDragMode Value) { FDragMode = Value; }
    // Shown during a drag over a control that accepts it.
    TCursor DragCursor() const { return FDragCursor; }
    void SetDragCursor(TCursor Value) { FDragCursor = Value; }
    bool Dragging() const;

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

    // Mouse input in the control's own coordinates, as its form routes it
    // (down, up, move, double click). With DragMode dmAutomatic a left
    // press begins a drag instead of a press.
    void MouseInput(const TMouseInput& Input);
    // Expires when the control is destroyed: input routing checks it after
    // each handler, since a handler may free its own control.
    std::weak_ptr<const void> Alive() const { return FAlive; }
    // Begins a drag of this control now (as a left press does with dmAutomatic).
    void BeginDrag();
    // Ends this control's drag: Drop lets the target under the mouse take it.
    void EndDrag(bool Drop);
    // Asks the control whether it takes Source dropped at X, Y (its own
    // coordinates): OnDragOver decides; without it, no.
    virtual bool DragOver(TObject* Source, int X, int Y, TDragState State);
    virtual void DragDrop(TObject* Source, int X, int Y);

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TDragOverEvent OnDragOver;
    TDragDropEvent OnDragDrop;
    TStartDragEvent OnStartDrag;
    TEndDragEvent OnEndDrag;

protected:
    virtual void WndProc(TMessage& Message);
    virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseMove(TShiftState Shift, int X, int Y);
    virtual void Click();
    virtual void DblClick();
    virtual void DoStartDrag(TDragObject*& DragObject);
    virtual void DoEndDrag(TObject* Target, int X, int Y);
    virtual void EnabledChanged() { Invalidate(); }
    // Bounds, visibility or Align changed: the parent may need realigning.
    void RequestAlign();
    virtual void TextChanged() { Invalidate(); }
    // A windowed control's size changed; windowless controls never get it.
    virtual void SizeChanged() {}
    // The area (in this control's own coordinates) needs painting later.
    void InvalidateArea(const TRect& Area);

    friend class TWinControl;
    friend class TForm;

private:
    TWinControl* FParent = nullptr;
    int FLeft = 0;
    int FTop = 0;
    int FWidth = 0;
    int FHeight = 0;
    bool FVisible = true;
    bool FEnabled = true;
    bool FParentColor = true;
    TAlign FAlign = alNone;
    TCursor FCursor = crDefault;
    TDragMode FDragMode = dmManual;
    TCursor FDragCursor = crDrag;
    // Left press noted for OnClick on the release.
    bool FClicked = false;
    TColor FColor = clWindow;
    TControlStyle FControlStyle{csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
    std::string FCaption;
    std::shared_ptr<const char> FAlive = std::make_shared<const char>('\0');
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

    // Places the aligned children: alTop ones from the top down, alBottom
    // from the bottom up, then alLeft, alRight, and alClient in what is left
    // (each kind in drawing order). Runs on every change of the client size
    // or of a child's Align, bounds or visibility.
    void AlignControls();
    // True for a container that places all its children, aligned or not.
    virtual bool ArrangesChildren() const { return false; }

    // Position in the parent's focus order (0 first). Setting it moves the
    // others along; a value past the end puts the control last.
    int TabOrder() const;
    void SetTabOrder(int Value);
    bool TabStop() const { return FTabStop; }
    // Off: Tab passes the control by.
    void SetTabStop(bool Value);
    // The windowed children in focus order.
    std::vector<TWinControl*> TabList() const { return FTabList; }

    // The native control behind this one (0: none; a form's client area).
    virtual TControlHandle ControlHandle() const { return 0; }
    // The window now exists: native controls create theirs (parents first).
    virtual void CreateNativeHandle(TWindowHandle Window);
    // Native controls let theirs go (children first).
    virtual void DestroyNativeHandle();
    // The font children with ParentFont take from here changed.
    virtual void ParentFontChanged();

protected:
    // Children go first, while this control is still whole.
    void DestroyChildren();
    // The focus order of the window changed somewhere below this control.
    virtual void TabOrderChanged();
    void SizeChanged() override { AlignControls(); }
    // The placing itself, inside AlignControls' guard.
    virtual void ArrangeControls();

private:
    std::vector<TControl*> FControls;
    std::vector<TWinControl*> FTabList;
    bool FTabStop = false;
    bool FAligning = false;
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
