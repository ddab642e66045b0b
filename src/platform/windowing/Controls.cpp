// Controls: windowless and windowed, their bounds, painting and the standard kinds.
#include "platform/windowing/Controls.h"

#include <algorithm>

#include "platform/graphics/Strings.h"
#include "platform/windowing/Forms.h"

namespace kelmora {

TRect IntersectRect(const TRect& a, const TRect& b) {
    TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
    if (r.Right < r.Left) r.Right = r.Left;
    if (r.Bottom < r.Top) r.Bottom = r.Top;
    return r;
}

bool IsRectEmpty(const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }

TRect OffsetRect(const TRect& r, int dx, int dy) { return Rect(r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy); }

// ---- TControl

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {}

TControl::~TControl() {
    if (TForm* form = GetParentForm(); form != nullptr && form != this) form->ControlGone(*this);
    if (FParent != nullptr) FParent->RemoveControl(this);
}

void TControl::SetParent(TWinControl* AParent) {
    if (AParent == FParent) return;
    if (AParent == this) throw EInvalidOperation(strings::SControlParentSelf);
    if (FParent != nullptr) FParent->RemoveControl(this);
    if (AParent != nullptr) AParent->InsertControl(this);
}

TForm* TControl::GetParentForm() const {
    const TControl* c = this;
    while (c->FParent != nullptr) c = c->FParent;
    return dynamic_cast<TForm*>(const_cast<TControl*>(c));
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) return;
    InvalidateArea(ClientRect());
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
    InvalidateArea(ClientRect());
    RequestAlign();
}

void TControl::SetVisible(bool Value) {
    if (Value == FVisible) return;
    // Invalidate while visible, so both the appearing and the leaving area repaint.
    if (!Value) Invalidate();
    FVisible = Value;
    if (Value) Invalidate();
    RequestAlign();
}

void TControl::SetEnabled(bool Value) {
    if (Value == FEnabled) return;
    FEnabled = Value;
    if (!Value && Dragging()) EndDrag(false);
    EnabledChanged();
}

void TControl::SetAlign(TAlign Value) {
    if (Value == FAlign) return;
    FAlign = Value;
    RequestAlign();
}

void TControl::RequestAlign() {
    if (FParent != nullptr && (FAlign != alNone || FParent->ArrangesChildren())) FParent->AlignControls();
}

void TControl::SetCursor(TCursor Value) {
    if (Value == FCursor) return;
    FCursor = Value;
    if (TForm* form = GetParentForm()) form->UpdateCursor();
}

bool TControl::Dragging() const {
    const TForm* form = GetParentForm();
    return form != nullptr && form->DragSource() == this;
}

void TControl::BeginDrag() {
    if (TForm* form = GetParentForm()) form->BeginDrag(*this);
}

void TControl::EndDrag(bool Drop) {
    if (Dragging()) GetParentForm()->EndDrag(Drop);
}

void TControl::MouseInput(const TMouseInput& Input) {
    // A handler may free this control: nothing of it is touched after that.
    const std::weak_ptr<const void> alive = FAlive;
    TShiftState shift = Input.Shift;
    switch (Input.Action) {
        case TMouseAction::maDown:
        case TMouseAction::maDoubleClick: {
            if (Input.Button == mbLeft && FDragMode == dmAutomatic) {
                BeginDrag();
                return;
            }
            // A control that does not take double clicks sees a second press.
            const bool dbl = Input.Action == TMouseAction::maDoubleClick && FControlStyle.Contains(csDoubleClicks);
            if (dbl) {
                DblClick();
                if (alive.expired()) return;
                shift.Include(ssDouble);
            } else if (Input.Button == mbLeft && FControlStyle.Contains(csClickEvents)) {
                FClicked = true;
            }
            MouseDown(Input.Button, shift, Input.X, Input.Y);
            break;
        }
        case TMouseAction::maUp:
            if (Input.Button == mbLeft && FClicked) {
                FClicked = false;
                // Released outside: no click.
                if (Input.X >= 0 && Input.Y >= 0 && Input.X < FWidth && Input.Y < FHeight) Click();
                if (alive.expired()) return;
            }
            MouseUp(Input.Button, shift, Input.X, Input.Y);
            break;
        case TMouseAction::maMove:
            MouseMove(shift, Input.X, Input.Y);
            break;
    }
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}

void TControl::MouseMove(TShiftState Shift, int X, int Y) {
    if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}

void TControl::Click() {
    if (OnClick) OnClick(this);
}

void TControl::DblClick() {
    if (OnDblClick) OnDblClick(this);
}

void TControl::DoStartDrag(TDragObject*& DragObject) {
    if (OnStartDrag) OnStartDrag(this, DragObject);
}

void TControl::DoEndDrag(TObject* Target, int X, int Y) {
    if (OnEndDrag) OnEndDrag(this, Target, X, Y);
}

bool TControl::DragOver(TObject* Source, int X, int Y, TDragState State) {
    if (!OnDragOver) return false;
    bool accept = true;
    OnDragOver(this, Source, X, Y, State, accept);
    return accept;
}

void TControl::DragDrop(TObject* Source, int X, int Y) {
    if (OnDragDrop) OnDragDrop(this, Source, X, Y);
}

TColor TControl::Color() const {
    if (FParentColor && FParent != nullptr) return FParent->Color();
    return FColor;
}

void TControl::SetColor(TColor Value) {
    if (Value == FColor && !FParentColor) return;
    FColor = Value;
    FParentColor = false;
    Invalidate();
}

void TControl::SetParentColor(bool Value) {
    if (Value == FParentColor) return;
    if (!Value && FParent != nullptr) FColor = FParent->Color();
    FParentColor = Value;
    Invalidate();
}

void TControl::SetCaption(const std::string& Value) {
    if (Value == FCaption) return;
    FCaption = Value;
    TextChanged();
}

TRect TControl::FormRect() const {
    TRect r = BoundsRect();
    for (const TControl* p = FParent; p != nullptr && p->FParent != nullptr; p = p->FParent)
        r = OffsetRect(r, p->FLeft, p->FTop);
    return r;
}

void TControl::InvalidateArea(const TRect& Area) {
    if (!FVisible || FParent == nullptr || IsRectEmpty(Area)) return;
    FParent->InvalidateChildArea(OffsetRect(Area, FLeft, FTop));
}

void TControl::Invalidate() { InvalidateArea(ClientRect()); }

void TControl::Repaint() {
    if (!FVisible) return;
    TForm* form = GetParentForm();
    if (form == nullptr || form == this) return;
    form->RepaintArea(FormRect());
}

void TControl::Update() {
    if (TForm* form = GetParentForm(); form != nullptr && form != this) form->Update();
}

std::intptr_t TControl::Perform(std::uint32_t Msg, std::intptr_t WParam, std::intptr_t LParam) {
    TMessage m{Msg, WParam, LParam, 0};
    WndProc(m);
    return m.Result;
}

void TControl::WndProc(TMessage&) {}

// ---- TGraphicControl

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner) {}

TGraphicControl::~TGraphicControl() = default;

TCanvas& TGraphicControl::Canvas() {
    if (FPaintCanvas != nullptr) return *FPaintCanvas;
    TForm* form = GetParentForm();
    if (form == nullptr) throw EInvalidOperation(Format(strings::SParentRequired, Name().c_str()));
    // The surface may have been reallocated since last time.
    TBitmap& surface = form->Surface();
    if (!FSurfaceCanvas || &FSurfaceCanvas->Target() != &surface) FSurfaceCanvas = std::make_unique<TCanvas>(surface);
    const TRect r = FormRect();
    FSurfaceCanvas->SetOrigin({r.Left, r.Top});
    FSurfaceCanvas->SetClipRect(IntersectRect(r, Rect(0, 0, surface.Width(), surface.Height())));
    return *FSurfaceCanvas;
}

void TGraphicControl::PaintControl(TBitmap& Target, TPoint Origin, const TRect& Clip) {
    TCanvas canvas(Target);
    canvas.SetOrigin(Origin);
    canvas.SetClipRect(Clip);
    TCanvas* saved = FPaintCanvas;
    FPaintCanvas = &canvas;
    struct Restore {
        TCanvas*& Slot;
        TCanvas* Value;
        ~Restore() { Slot = Value; }
    } restore{FPaintCanvas, saved};
    Paint();
}

// ---- TWinControl

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl() { DestroyChildren(); }

void TWinControl::DestroyChildren() {
    Destroying();
    DestroyComponents();
    // Children owned elsewhere outlive this parent: let them go.
    for (TControl* c : FControls) c->FParent = nullptr;
    FControls.clear();
}

TControl* TWinControl::Controls(int Index) const {
    if (Index < 0 || Index >= ControlCount()) ListIndexError(Index);
    return FControls[std::size_t(Index)];
}

void TWinControl::InsertControl(TControl* Control) {
    if (Control == nullptr || Control->FParent == this) return;
    if (Control->FParent != nullptr) Control->FParent->RemoveControl(Control);
    FControls.push_back(Control);
    Control->FParent = this;
    if (auto* w = dynamic_cast<TWinControl*>(Control)) {
        FTabList.push_back(w);
        TabOrderChanged();
    }
    Control->Invalidate();
    if (Control->FAlign != alNone || ArrangesChildren()) AlignControls();
}

void TWinControl::RemoveControl(TControl* Control) {
    auto it = std::find(FControls.begin(), FControls.end(), Control);
    if (it == FControls.end()) return;
    const bool destroying = ComponentState().Contains(csDestroying);
    if (!destroying) Control->Invalidate();
    FControls.erase(it);
    Control->FParent = nullptr;
    if (auto t = std::find(FTabList.begin(), FTabList.end(), Control); t != FTabList.end()) {
        FTabList.erase(t);
        if (!destroying) TabOrderChanged();
    }
    if ((Control->FAlign != alNone || ArrangesChildren()) && !destroying) AlignControls();
}

void TWinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    const bool resized = AWidth != Width() || AHeight != Height();
    TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    if (resized) SizeChanged();
}

void TWinControl::AlignControls() {
    if (FAligning) return;
    FAligning = true;
    struct Reset {
        bool& Flag;
        ~Reset() { Flag = false; }
    } reset{FAligning};
    ArrangeControls();
}

void TWinControl::ArrangeControls() {
    int left = 0, top = 0, right = ClientWidth(), bottom = ClientHeight();
    for (TAlign kind : {alTop, alBottom, alLeft, alRight, alClient}) {
        // A copy: a child's bounds change may reach user code.
        const std::vector<TControl*> children = FControls;
        for (TControl* c : children) {
            if (c->FAlign != kind || !c->FVisible) continue;
            const int w = std::max(0, right - left), h = std::max(0, bottom - top);
            switch (kind) {
                case alTop:
                    c->SetBounds(left, top, w, c->FHeight);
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
                    c->SetBounds(left, top, w, h);
                    break;
                case alNone:
                    break;
            }
        }
    }
}

int TWinControl::TabOrder() const {
    if (Parent() == nullptr) return -1;
    const auto& list = Parent()->FTabList;
    return int(std::find(list.begin(), list.end(), this) - list.begin());
}

void TWinControl::SetTabOrder(int Value) {
    if (Parent() == nullptr) return;
    auto& list = Parent()->FTabList;
    auto it = std::find(list.begin(), list.end(), this);
    const int current = int(it - list.begin());
    const int target = std::clamp(Value, 0, int(list.size()) - 1);
    if (target == current) return;
    list.erase(it);
    list.insert(list.begin() + target, this);
    Parent()->TabOrderChanged();
}

void TWinControl::SetTabStop(bool Value) {
    if (Value == FTabStop) return;
    FTabStop = Value;
    TabOrderChanged();
}

void TWinControl::TabOrderChanged() {
    if (Parent() != nullptr) Parent()->TabOrderChanged();
}

void TWinControl::CreateNativeHandle(TWindowHandle Window) {
    // Drawing order: a later sibling lies above an earlier one.
    for (TControl* c : FControls)
        if (auto* w = dynamic_cast<TWinControl*>(c)) w->CreateNativeHandle(Window);
}

void TWinControl::DestroyNativeHandle() {
    for (TWinControl* w : FTabList) w->DestroyNativeHandle();
}

void TWinControl::ParentFontChanged() {
    for (TWinControl* w : FTabList) w->ParentFontChanged();
}

void TWinControl::InvalidateChildArea(const TRect& Area) { InvalidateArea(Area); }

// ---- parent image copy

void CopyParentImage(TControl& Control, TCanvas& Dest) {
    TWinControl* parent = Control.Parent();
    if (parent == nullptr) return;
    const TRect own = Control.BoundsRect();
    const TPoint origin = Dest.Origin();
    // Dest pixels that stand for the control's area.
    const TRect area = IntersectRect(Dest.ClipRect(), OffsetRect(Control.ClientRect(), origin.X, origin.Y));
    if (IsRectEmpty(area)) return;

    // Fill exactly the clipped area, whatever the canvas origin.
    TCanvas fill(Dest.Target());
    fill.SetClipRect(area);
    fill.Brush.Color = parent->Color();
    fill.FillRect(area);

    for (int i = 0; i < parent->ControlCount(); ++i) {
        TControl* sibling = parent->Controls(i);
        if (sibling == &Control) break;
        auto* graphic = dynamic_cast<TGraphicControl*>(sibling);
        if (graphic == nullptr || !graphic->Visible() || graphic->Width() <= 0 || graphic->Height() <= 0) continue;
        const TRect sr = graphic->BoundsRect();
        if (IsRectEmpty(IntersectRect(sr, own))) continue;
        const TPoint at{origin.X + sr.Left - own.Left, origin.Y + sr.Top - own.Top};
        const TRect clip = IntersectRect(area, Rect(at.X, at.Y, at.X + graphic->Width(), at.Y + graphic->Height()));
        graphic->PaintControl(Dest.Target(), at, clip);
    }
}

} // namespace kelmora
