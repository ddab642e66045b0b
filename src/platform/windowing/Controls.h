#pragma once
// Controls: TControl (bounds, visibility, colour, painting requests),
// TGraphicControl (windowless: painted by its form into the form's surface),
// TWinControl (has a window; holds child controls) and the parent image copy.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/RectAlgebra.h"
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

using TMouseEvent = std::function<void(TObject* Sender, TMouseButton button, TShiftState shift, int x, int y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState shift, int x, int y)>;
using TKeyEvent = std::function<void(TObject* Sender, TKeyCode& key, TShiftState shift)>;
// source is the drag object, or the dragged control when it has none.
using TDragOverEvent =
    std::function<void(TObject* Sender, TObject* source, int x, int y, TDragState state, bool& accept)>;
using TDragDropEvent = std::function<void(TObject* Sender, TObject* source, int x, int y)>;
// target is the control that took the drop, or nullptr when none did.
using TEndDragEvent = std::function<void(TObject* Sender, TObject* target, int x, int y)>;
using TStartDragEvent = std::function<void(TObject* Sender, TDragObject*& dragObject)>;

class TControl : public TComponent {
public:
    explicit TControl(TComponent* aOwner);
    ~TControl() override;
    const char* ClassName() const override { return "TControl"; }

    TWinControl* Parent() const { return FParent; }
    // Appends the control to the new parent's drawing order.
    virtual void SetParent(TWinControl* aParent);
    // The form that contains the control (itself for a form), or nullptr.
    TForm* GetParentForm() const;

    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetLeft(int value) { SetBounds(value, FTop, FWidth, FHeight); }
    void SetTop(int value) { SetBounds(FLeft, value, FWidth, FHeight); }
    void SetWidth(int value) { SetBounds(FLeft, FTop, value, FHeight); }
    void SetHeight(int value) { SetBounds(FLeft, FTop, FWidth, value); }
    // A change invalidates the old and the new area.
    virtual void SetBounds(int aLeft, int aTop, int aWidth, int aHeight);
    TRect BoundsRect() const { return Rect(FLeft, FTop, FLeft + FWidth, FTop + FHeight); }
    virtual int ClientWidth() const { return FWidth; }
    virtual int ClientHeight() const { return FHeight; }
    TRect ClientRect() const { return Rect(0, 0, ClientWidth(), ClientHeight()); }

    bool Visible() const { return FVisible; }
    virtual void SetVisible(bool value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);

    TAlign Align() const { return FAlign; }
    // Realigns the parent's controls.
    void SetAlign(TAlign value);
    // Shown while the mouse is over the control; crDefault: the parent's.
    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor value);
    TDragMode DragMode() const { return FDragMode; }
    void SetDragMode(TDragMode value) { FDragMode = value; }
    // Shown during a drag over a control that accepts it.
    TCursor DragCursor() const { return FDragCursor; }
    void SetDragCursor(TCursor value) { FDragCursor = value; }
    bool Dragging() const;

    // With ParentColor on, the parent's colour.
    TColor Color() const;
    // Turns ParentColor off.
    void SetColor(TColor value);
    bool ParentColor() const { return FParentColor; }
    void SetParentColor(bool value);

    TControlStyle ControlStyle() const { return FControlStyle; }
    void SetControlStyle(TControlStyle value) { FControlStyle = value; }

    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& value);
    const std::string& Text() const { return FCaption; }
    void SetText(const std::string& value) { SetCaption(value); }

    // Painted in the form's next paint cycle.
    virtual void Invalidate();
    // Painted now.
    virtual void Repaint();
    // The form's pending painting, now.
    virtual void Update();

    virtual HPALETTE GetPalette() { return 0; }

    // Sends the message now and returns its result.
    std::intptr_t Perform(std::uint32_t Msg, std::intptr_t wParam = 0, std::intptr_t lParam = 0);

    // The control's area in its form's client coordinates.
    TRect FormRect() const;

    // Mouse input in the control's own coordinates, as its form routes it
    // (down, up, move, double click). With DragMode dmAutomatic a left
    // press begins a drag instead of a press.
    void MouseInput(const TMouseInput& input);
    // Expires when the control is destroyed: input routing checks it after
    // each handler, since a handler may free its own control.
    std::weak_ptr<const void> Alive() const { return FAlive; }
    // Begins a drag of this control now (as a left press does with dmAutomatic).
    void BeginDrag();
    // Ends this control's drag: drop lets the target under the mouse take it.
    void EndDrag(bool drop);
    // Asks the control whether it takes source dropped at x, y (its own
    // coordinates): OnDragOver decides; without it, no.
    virtual bool DragOver(TObject* source, int x, int y, TDragState state);
    virtual void DragDrop(TObject* source, int x, int y);

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TDragOverEvent OnDragOver;
    TDragDropEvent OnDragDrop;
    TStartDragEvent OnStartDrag;
    TEndDragEvent OnEndDrag;
    // The width or the height changed (also a form's, when the user resized it).
    TNotifyEvent OnResize;

protected:
    virtual void WndProc(TMessage& message);
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseMove(TShiftState shift, int x, int y);
    virtual void Click();
    virtual void DblClick();
    virtual void DoStartDrag(TDragObject*& dragObject);
    virtual void DoEndDrag(TObject* target, int x, int y);
    virtual void EnabledChanged() { Invalidate(); }
    // Bounds, visibility or Align changed: the parent may need realigning.
    void RequestAlign();
    virtual void TextChanged() { Invalidate(); }
    // A windowed control's size changed; windowless controls never get it.
    virtual void SizeChanged() {}
    // The area (in this control's own coordinates) needs painting later.
    void InvalidateArea(const TRect& area);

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
    explicit TGraphicControl(TComponent* aOwner);
    ~TGraphicControl() override;
    const char* ClassName() const override { return "TGraphicControl"; }

    // While painting, the canvas of that paint; otherwise a canvas on the
    // form's surface. Without a form: EInvalidOperation.
    TCanvas& Canvas();

    // Runs Paint with Canvas() drawing on target, the control's (0, 0) at
    // origin (target pixels), clipped to clip (target pixels).
    void PaintControl(TBitmap& target, TPoint origin, const TRect& clip);

protected:
    virtual void Paint() {}

private:
    TCanvas* FPaintCanvas = nullptr;
    std::unique_ptr<TCanvas> FSurfaceCanvas;
};

class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* aOwner);
    ~TWinControl() override;
    const char* ClassName() const override { return "TWinControl"; }

    // Child controls in drawing order (the order they were parented).
    int ControlCount() const { return int(FControls.size()); }
    TControl* Controls(int index) const;
    void InsertControl(TControl* control);
    void RemoveControl(TControl* control);

    virtual bool HandleAllocated() const { return false; }

    // Windowed controls hear of their own size changes.
    void SetBounds(int aLeft, int aTop, int aWidth, int aHeight) override;

    // The area (in this control's coordinates) needs painting later.
    virtual void InvalidateChildArea(const TRect& area);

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
    void SetTabOrder(int value);
    bool TabStop() const { return FTabStop; }
    // Off: Tab passes the control by.
    void SetTabStop(bool value);
    // The windowed children in focus order.
    std::vector<TWinControl*> TabList() const { return FTabList; }

    // The native control behind this one (0: none; a form's client area).
    virtual TControlHandle ControlHandle() const { return 0; }
    // While it has the focus, the native control acts on this key itself (a
    // button's Space): the form leaves the key to it.
    virtual bool HandlesKey(TKeyCode, TShiftState) const { return false; }
    // The window now exists: native controls create theirs (parents first).
    virtual void CreateNativeHandle(TWindowHandle window);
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

// Paints into dest what lies under control: the parent's background (its
// colour) and then every visible windowless sibling that comes before
// control in the drawing order and overlaps it, shifted so that control's
// top-left corner lands on dest's origin.
void CopyParentImage(TControl& control, TCanvas& dest);

} // namespace kelmora
