// Controls: windowless and windowed, their bounds, painting and the standard kinds.
#include "platform/windowing/Controls.h"

#include <algorithm>

#include "platform/core/Strings.h"
#include "platform/windowing/Forms.h"

namespace kelmora {

// ---- TControl

TControl::TControl(TComponent* aOwner) : TComponent(aOwner) {}

// The form is told first, because GetParentForm finds it through FParent, which RemoveControl then
// clears.
TControl::~TControl() {
    if (TForm* form = GetParentForm(); form != nullptr && form != this) form->ControlGone(*this);
    if (FParent != nullptr) FParent->RemoveControl(this);
}

void TControl::SetParent(TWinControl* aParent) {
    if (aParent == FParent) return;
    if (aParent == this) throw EInvalidOperation(strings::SControlParentSelf);
    // The old parent repaints and realigns without the control before the new one appends it to
    // its lists.
    if (FParent != nullptr) FParent->RemoveControl(this);
    if (aParent != nullptr) aParent->InsertControl(this);
}

// Climbs to the topmost control and returns null when that is no form. A form without a parent
// gets itself, which is why several callers compare the result with this.
TForm* TControl::GetParentForm() const {
    const TControl* c = this;
    while (c->FParent != nullptr) c = c->FParent;
    return dynamic_cast<TForm*>(const_cast<TControl*>(c));
}

void TControl::SetBounds(int aLeft, int aTop, int aWidth, int aHeight) {
    // Unchanged bounds stop here, so realigning a layout that already fits causes no repaint and
    // no OnResize.
    if (aLeft == FLeft && aTop == FTop && aWidth == FWidth && aHeight == FHeight) return;
    const bool resized = aWidth != FWidth || aHeight != FHeight;
    // Called before and after the change, since InvalidateArea shifts by the current FLeft and
    // FTop: first the old place repaints, then the new one.
    InvalidateArea(ClientRect());
    FLeft = aLeft;
    FTop = aTop;
    FWidth = aWidth;
    FHeight = aHeight;
    InvalidateArea(ClientRect());
    RequestAlign();
    if (resized && OnResize) OnResize(this);
}

void TControl::SetVisible(bool value) {
    if (value == FVisible) return;
    // Invalidate while visible, so both the appearing and the leaving area repaint.
    if (!value) Invalidate();
    FVisible = value;
    if (value) Invalidate();
    // ArrangeControls skips hidden controls, so aligned siblings take up the space or give it
    // back.
    RequestAlign();
}

void TControl::SetEnabled(bool value) {
    if (value == FEnabled) return;
    FEnabled = value;
    // A control disabled during its own drag cancels it without a drop.
    if (!value && Dragging()) EndDrag(false);
    EnabledChanged();
}

void TControl::SetAlign(TAlign value) {
    if (value == FAlign) return;
    FAlign = value;
    RequestAlign();
}

void TControl::RequestAlign() {
    // A control with alNone matters to the layout only when the parent arranges its children
    // itself.
    if (FParent != nullptr && (FAlign != alNone || FParent->ArrangesChildren())) FParent->AlignControls();
}

void TControl::SetCursor(TCursor value) {
    if (value == FCursor) return;
    FCursor = value;
    if (TForm* form = GetParentForm()) form->UpdateCursor();
}

bool TControl::Dragging() const {
    const TForm* form = GetParentForm();
    return form != nullptr && form->DragSource() == this;
}

void TControl::BeginDrag() {
    if (TForm* form = GetParentForm()) form->BeginDrag(*this);
}

void TControl::EndDrag(bool drop) {
    // Only the source can end its drag. Dragging is true only when there is a form, so the pointer
    // needs no further test.
    if (Dragging()) GetParentForm()->EndDrag(drop);
}

// Turns one input into events. A left press sets FClicked, and the release gives Click, then
// MouseUp. With csDoubleClicks, the second press of a pair gives DblClick, then MouseDown with
// ssDouble, and leaves FClicked unset, so its release brings no second Click.
void TControl::MouseInput(const TMouseInput& input) {
    // A handler may free this control: nothing of it is touched after that.
    const std::weak_ptr<const void> alive = FAlive;
    TShiftState shift = input.Shift;
    switch (input.Action) {
        case TMouseAction::maDown:
        case TMouseAction::maDoubleClick: {
            // An automatic drag replaces the press: no MouseDown, and FClicked is not set.
            if (input.Button == mbLeft && FDragMode == dmAutomatic) {
                BeginDrag();
                return;
            }
            // A control that does not take double clicks sees a second press.
            const bool dbl = input.Action == TMouseAction::maDoubleClick && FControlStyle.Contains(csDoubleClicks);
            if (dbl) {
                DblClick();
                if (alive.expired()) return;
                shift.Include(ssDouble);
            } else if (input.Button == mbLeft && FControlStyle.Contains(csClickEvents)) {
                FClicked = true;
            }
            MouseDown(input.Button, shift, input.X, input.Y);
            break;
        }
        case TMouseAction::maUp:
            if (input.Button == mbLeft && FClicked) {
                // Cleared before Click runs, so a release that arrives during the handler does not
                // click again.
                FClicked = false;
                // Released outside: no click.
                if (input.X >= 0 && input.Y >= 0 && input.X < FWidth && input.Y < FHeight) Click();
                if (alive.expired()) return;
            }
            MouseUp(input.Button, shift, input.X, input.Y);
            break;
        case TMouseAction::maMove:
            MouseMove(shift, input.X, input.Y);
            break;
    }
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int x, int y) {
    if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TControl::Click() {
    if (OnClick) OnClick(this);
}

void TControl::DblClick() {
    if (OnDblClick) OnDblClick(this);
}

void TControl::DoStartDrag(TDragObject*& dragObject) {
    if (OnStartDrag) OnStartDrag(this, dragObject);
}

void TControl::DoEndDrag(TObject* target, int x, int y) {
    if (OnEndDrag) OnEndDrag(this, target, x, y);
}

bool TControl::DragOver(TObject* source, int x, int y, TDragState state) {
    if (!OnDragOver) return false;
    // Acceptance is the default once a handler is set; the handler has to clear it to refuse.
    // Without a handler the control refuses.
    bool accept = true;
    OnDragOver(this, source, x, y, state, accept);
    return accept;
}

void TControl::DragDrop(TObject* source, int x, int y) {
    if (OnDragDrop) OnDragDrop(this, source, x, y);
}

TColor TControl::Color() const {
    if (FParentColor && FParent != nullptr) return FParent->Color();
    return FColor;
}

void TControl::SetColor(TColor value) {
    // The same value still counts while the colour is inherited, because setting it cuts the link
    // to the parent.
    if (value == FColor && !FParentColor) return;
    FColor = value;
    FParentColor = false;
    Invalidate();
}

void TControl::SetParentColor(bool value) {
    if (value == FParentColor) return;
    // Takes over the colour shown so far, so that cutting the link does not change the look.
    if (!value && FParent != nullptr) FColor = FParent->Color();
    FParentColor = value;
    Invalidate();
}

void TControl::SetCaption(const std::string& value) {
    if (value == FCaption) return;
    FCaption = value;
    TextChanged();
}

// The bounds in the form's client coordinates. The loop stops before the topmost control, whose
// position is not part of them: a 10x10 control at (5,5) in a panel at (20,30) on the form gives
// (25,35)-(35,45).
TRect TControl::FormRect() const {
    TRect r = BoundsRect();
    for (const TControl* p = FParent; p != nullptr && p->FParent != nullptr; p = p->FParent)
        r = OffsetRect(r, p->FLeft, p->FTop);
    return r;
}

void TControl::InvalidateArea(const TRect& area) {
    // The area climbs one parent at a time, each adding its own position, so a hidden ancestor on
    // the way drops the request as well.
    if (!FVisible || FParent == nullptr || IsRectEmpty(area)) return;
    FParent->InvalidateChildArea(OffsetRect(area, FLeft, FTop));
}

void TControl::Invalidate() { InvalidateArea(ClientRect()); }

void TControl::Repaint() {
    if (!FVisible) return;
    TForm* form = GetParentForm();
    // A form's FormRect is its own bounds, not an area inside it, so it is left out here.
    if (form == nullptr || form == this) return;
    form->RepaintArea(FormRect());
}

void TControl::Update() {
    if (TForm* form = GetParentForm(); form != nullptr && form != this) form->Update();
}

std::intptr_t TControl::Perform(std::uint32_t Msg, std::intptr_t wParam, std::intptr_t lParam) {
    // The result stays 0 when no override of WndProc sets it.
    TMessage m{Msg, wParam, lParam, 0};
    WndProc(m);
    return m.Result;
}

void TControl::WndProc(TMessage&) {}

// ---- TGraphicControl

TGraphicControl::TGraphicControl(TComponent* aOwner) : TControl(aOwner) {}

TGraphicControl::~TGraphicControl() = default;

// Inside Paint this is the canvas PaintControl set up. At other times it draws straight on the
// form's surface, which needs a parent form.
TCanvas& TGraphicControl::Canvas() {
    if (FPaintCanvas != nullptr) return *FPaintCanvas;
    TForm* form = GetParentForm();
    if (form == nullptr) throw EInvalidOperation(Format(strings::SParentRequired, Name().c_str()));
    // The surface may have been reallocated since last time.
    TBitmap& surface = form->Surface();
    if (!FSurfaceCanvas || &FSurfaceCanvas->Target() != &surface) FSurfaceCanvas = std::make_unique<TCanvas>(surface);
    // Set on each call, as the control may have moved or been resized since; the clip keeps
    // drawing within both the control and the surface.
    const TRect r = FormRect();
    FSurfaceCanvas->SetOrigin({r.Left, r.Top});
    FSurfaceCanvas->SetClipRect(IntersectRect(r, Rect(0, 0, surface.Width(), surface.Height())));
    return *FSurfaceCanvas;
}

void TGraphicControl::PaintControl(TBitmap& target, TPoint origin, const TRect& clip) {
    TCanvas canvas(target);
    canvas.SetOrigin(origin);
    canvas.SetClipRect(clip);
    TCanvas* saved = FPaintCanvas;
    // While this is set, Canvas() returns the local canvas, so the same Paint can draw into any
    // bitmap at any origin.
    FPaintCanvas = &canvas;
    // Puts the previous canvas back even when Paint throws; otherwise FPaintCanvas would point to
    // a dead local. Saving the old value also allows a nested paint of the same control.
    struct Restore {
        TCanvas*& Slot;
        TCanvas* Value;
        ~Restore() { Slot = Value; }
    } restore{FPaintCanvas, saved};
    Paint();
}

// ---- TWinControl

TWinControl::TWinControl(TComponent* aOwner) : TControl(aOwner) {}

TWinControl::~TWinControl() { DestroyChildren(); }

void TWinControl::DestroyChildren() {
    // The flag comes first: owned controls call RemoveControl as they die, and it then skips
    // repainting and realigning a parent that is going away.
    Destroying();
    DestroyComponents();
    // Children owned elsewhere outlive this parent: let them go.
    for (TControl* c : FControls) c->FParent = nullptr;
    FControls.clear();
}

TControl* TWinControl::Controls(int index) const {
    if (index < 0 || index >= ControlCount()) ListIndexError(index);
    return FControls[std::size_t(index)];
}

void TWinControl::InsertControl(TControl* control) {
    if (control == nullptr || control->FParent == this) return;
    if (control->FParent != nullptr) control->FParent->RemoveControl(control);
    FControls.push_back(control);
    // Must be set before Invalidate, which reaches the form through FParent.
    control->FParent = this;
    if (auto* w = dynamic_cast<TWinControl*>(control)) {
        FTabList.push_back(w);
        TabOrderChanged();
    }
    control->Invalidate();
    if (control->FAlign != alNone || ArrangesChildren()) AlignControls();
}

void TWinControl::RemoveControl(TControl* control) {
    auto it = std::find(FControls.begin(), FControls.end(), control);
    if (it == FControls.end()) return;
    const bool destroying = ComponentState().Contains(csDestroying);
    // While FParent is still set, otherwise the area left behind would not repaint.
    if (!destroying) control->Invalidate();
    FControls.erase(it);
    control->FParent = nullptr;
    // Searched by pointer, without a cast: when ~TControl calls this, dynamic_cast to TWinControl
    // would already fail.
    if (auto t = std::find(FTabList.begin(), FTabList.end(), control); t != FTabList.end()) {
        FTabList.erase(t);
        if (!destroying) TabOrderChanged();
    }
    if ((control->FAlign != alNone || ArrangesChildren()) && !destroying) AlignControls();
}

void TWinControl::SetBounds(int aLeft, int aTop, int aWidth, int aHeight) {
    // Taken before the base call overwrites the size. OnResize therefore runs before SizeChanged.
    const bool resized = aWidth != Width() || aHeight != Height();
    TControl::SetBounds(aLeft, aTop, aWidth, aHeight);
    if (resized) SizeChanged();
}

void TWinControl::AlignControls() {
    // SetBounds on an aligned child asks its parent to align again; that nested request ends here
    // instead of recursing.
    if (FAligning) return;
    FAligning = true;
    // Clears the flag on an exception too, or this parent would never align again.
    struct Reset {
        bool& Flag;
        ~Reset() { Flag = false; }
    } reset{FAligning};
    ArrangeControls();
}

// Each pass cuts its strips off the rectangle that is left. In a 200x100 client area, a top
// control 20 high gets (0,0,200,20), a left one 50 wide gets (0,20,50,80), and an alClient one
// gets the remaining 150x80 at (50,20). Within a pass, the earlier child lies nearer the edge.
void TWinControl::ArrangeControls() {
    int left = 0, top = 0, right = ClientWidth(), bottom = ClientHeight();
    for (TAlign kind : {alTop, alBottom, alLeft, alRight, alClient}) {
        // A copy: a child's bounds change may reach user code.
        const std::vector<TControl*> children = FControls;
        for (TControl* c : children) {
            if (c->FAlign != kind || !c->FVisible) continue;
            // Strips larger than the client area leave 0, not a negative size.
            const int w = std::max(0, right - left), h = std::max(0, bottom - top);
            switch (kind) {
                case alTop:
                    c->SetBounds(left, top, w, c->FHeight);
                    // The height is read after SetBounds, so a change made in OnResize counts for
                    // the next child.
                    top += c->FHeight;
                    break;
                case alBottom:
                    c->SetBounds(left, bottom - c->FHeight, w, c->FHeight);
                    bottom -= c->FHeight;
                    break;
                case alLeft:
                    c->SetBounds(left, top, c->FWidth, h);
                    left += c->FWidth;
                    break;
                case alRight:
                    c->SetBounds(right - c->FWidth, top, c->FWidth, h);
                    right -= c->FWidth;
                    break;
                case alClient:
                    // Takes nothing off the rectangle, so several alClient children lie on top of
                    // each other.
                    c->SetBounds(left, top, w, h);
                    break;
                case alNone:
                    break;
            }
        }
    }
}

// The position among the parent's windowed children; graphic controls are not counted. It is -1
// without a parent.
int TWinControl::TabOrder() const {
    if (Parent() == nullptr) return -1;
    const auto& list = Parent()->FTabList;
    return int(std::find(list.begin(), list.end(), this) - list.begin());
}

void TWinControl::SetTabOrder(int value) {
    if (Parent() == nullptr) return;
    auto& list = Parent()->FTabList;
    auto it = std::find(list.begin(), list.end(), this);
    const int current = int(it - list.begin());
    // Out-of-range values go to the nearest end: with four entries, 9 becomes 3. The list holds at
    // least this control, so the upper bound is not negative.
    const int target = std::clamp(value, 0, int(list.size()) - 1);
    if (target == current) return;
    list.erase(it);
    // The index holds for the shortened list as well: moving A to 2 in A B C leaves B C, then
    // gives B C A.
    list.insert(list.begin() + target, this);
    Parent()->TabOrderChanged();
}

void TWinControl::SetTabStop(bool value) {
    if (value == FTabStop) return;
    FTabStop = value;
    TabOrderChanged();
}

void TWinControl::TabOrderChanged() {
    // Climbs parent by parent, so a change deep in the tree reaches the topmost control.
    if (Parent() != nullptr) Parent()->TabOrderChanged();
}

// Goes through FControls and not FTabList, because SetTabOrder rearranges the latter without
// changing which sibling lies on top.
void TWinControl::CreateNativeHandle(TWindowHandle window) {
    // Drawing order: a later sibling lies above an earlier one.
    for (TControl* c : FControls)
        if (auto* w = dynamic_cast<TWinControl*>(c)) w->CreateNativeHandle(window);
}

void TWinControl::DestroyNativeHandle() {
    // Order does not matter here, and FTabList already holds just the windowed children.
    for (TWinControl* w : FTabList) w->DestroyNativeHandle();
}

void TWinControl::ParentFontChanged() {
    for (TWinControl* w : FTabList) w->ParentFontChanged();
}

void TWinControl::InvalidateChildArea(const TRect& area) { InvalidateArea(area); }

// ---- parent image copy

void CopyParentImage(TControl& control, TCanvas& dest) {
    // Draws what lies behind the control: the parent's colour, then the graphic siblings below it.
    // Without a parent, dest stays unchanged.
    TWinControl* parent = control.Parent();
    if (parent == nullptr) return;
    const TRect own = control.BoundsRect();
    const TPoint origin = dest.Origin();
    // dest pixels that stand for the control's area.
    const TRect area = IntersectRect(dest.ClipRect(), OffsetRect(control.ClientRect(), origin.X, origin.Y));
    if (IsRectEmpty(area)) return;

    // Fill exactly the clipped area, whatever the canvas origin.
    TCanvas fill(dest.Target());
    fill.SetClipRect(area);
    fill.Brush.Color = parent->Color();
    fill.FillRect(area);

    for (int i = 0; i < parent->ControlCount(); ++i) {
        TControl* sibling = parent->Controls(i);
        // Later siblings lie above the control and are no part of its background. Windowed ones
        // are skipped by the cast below.
        if (sibling == &control) break;
        auto* graphic = dynamic_cast<TGraphicControl*>(sibling);
        if (graphic == nullptr || !graphic->Visible() || graphic->Width() <= 0 || graphic->Height() <= 0) continue;
        const TRect sr = graphic->BoundsRect();
        if (IsRectEmpty(IntersectRect(sr, own))) continue;
        // Moves the sibling from parent to dest coordinates: with origin (0,0), a control at
        // (30,10) and a sibling at (20,5), it starts at (-10,-5), and the clip cuts off what
        // sticks out.
        const TPoint at{origin.X + sr.Left - own.Left, origin.Y + sr.Top - own.Top};
        const TRect clip = IntersectRect(area, Rect(at.X, at.Y, at.X + graphic->Width(), at.Y + graphic->Height()));
        graphic->PaintControl(dest.Target(), at, clip);
    }
}

} // namespace kelmora
