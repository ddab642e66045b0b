// The standard windowed controls and their native counterparts.
#include "platform/windowing/StdCtrls.h"

#include <algorithm>

#include "platform/windowing/Forms.h"

namespace kelmora {

namespace {

// Bounds relative to the nearest native ancestor (or the form's client area).
TRect NativeBounds(const TControl& Control) {
    TRect r = Control.BoundsRect();
    for (const TWinControl* p = Control.Parent(); p != nullptr && p->ControlHandle() == 0 && p->Parent() != nullptr;
         p = p->Parent())
        r = OffsetRect(r, p->Left(), p->Top());
    return r;
}

} // namespace

// ---- TNativeControl

TNativeControl::TNativeControl(TComponent* AOwner, TNativeControlKind Kind) : TWinControl(AOwner), FKind(Kind) {
    SetTabStop(Kind != TNativeControlKind::nkPanel);
    FFont.OnChange = [this] {
        FParentFont = false;
        ParentFontChanged();
    };
}

const TFont& TNativeControl::ShownFont() const {
    if (!FParentFont) return FFont;
    if (auto* native = dynamic_cast<const TNativeControl*>(Parent())) return native->ShownFont();
    if (const TForm* form = GetParentForm(); form != nullptr && form != static_cast<const TControl*>(this))
        return form->Font();
    return FFont;
}

void TNativeControl::SetParentFont(bool Value) {
    if (Value == FParentFont) return;
    FParentFont = Value;
    ParentFontChanged();
}

void TNativeControl::ParentFontChanged() {
    if (FControl != 0) GetWindowSystem().SetControlFont(FControl, ShownFont());
    TWinControl::ParentFontChanged();
}

TNativeControl::~TNativeControl() {
    Destroying();
    DestroyNativeHandle();
}

void TNativeControl::CreateNativeHandle(TWindowHandle Window) {
    if (FControl == 0 && Parent() != nullptr && !ComponentState().Contains(csDestroying)) {
        IWindowSystem& ws = GetWindowSystem();
        FControl = ws.CreateControl(Window, Parent()->ControlHandle(), FKind, *this);
        ws.SetControlBounds(FControl, NativeBounds(*this));
        ws.SetControlCaption(FControl, Caption());
        ws.SetControlFont(FControl, ShownFont());
        ws.SetControlEnabled(FControl, Enabled());
        ws.SetControlVisible(FControl, Visible());
        InitNative(ws, FControl);
    }
    TWinControl::CreateNativeHandle(Window);
}

void TNativeControl::DestroyNativeHandle() {
    TWinControl::DestroyNativeHandle();
    if (FControl == 0) return;
    const TControlHandle h = FControl;
    FControl = 0;
    if (HasWindowSystem()) GetWindowSystem().DestroyControl(h);
}

void TNativeControl::SetParent(TWinControl* AParent) {
    if (AParent == Parent()) return;
    DestroyNativeHandle();
    TWinControl::SetParent(AParent);
    TForm* form = GetParentForm();
    if (form != nullptr && form->HandleAllocated()) {
        CreateNativeHandle(form->Handle());
        // The handles exist only now: the window's focus order must hear of them.
        TabOrderChanged();
    }
}

void TNativeControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    TWinControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    if (FControl != 0) GetWindowSystem().SetControlBounds(FControl, NativeBounds(*this));
}

void TNativeControl::SetVisible(bool Value) {
    if (Value == Visible()) return;
    TWinControl::SetVisible(Value);
    if (FControl != 0) GetWindowSystem().SetControlVisible(FControl, Value);
}

void TNativeControl::TextChanged() {
    if (FControl != 0) GetWindowSystem().SetControlCaption(FControl, Caption());
}

void TNativeControl::EnabledChanged() {
    if (FControl != 0) GetWindowSystem().SetControlEnabled(FControl, Enabled());
}

// ---- TButton

TButton::TButton(TComponent* AOwner) : TNativeControl(AOwner, TNativeControlKind::nkPushButton) {
    SetBounds(0, 0, 75, 25);
}

// ---- TCheckBox

TCheckBox::TCheckBox(TComponent* AOwner) : TNativeControl(AOwner, TNativeControlKind::nkCheckBox) {
    SetBounds(0, 0, 97, 17);
}

void TCheckBox::SetChecked(bool Value) {
    if (Value == FChecked) return;
    FChecked = Value;
    if (HandleAllocated()) GetWindowSystem().SetControlChecked(ControlHandle(), Value);
}

void TCheckBox::InitNative(IWindowSystem& System, TControlHandle Handle) { System.SetControlChecked(Handle, FChecked); }

void TCheckBox::NativeClicked(bool Checked) {
    FChecked = Checked;
    Click();
}

// ---- TUpDown

TUpDown::TUpDown(TComponent* AOwner) : TNativeControl(AOwner, TNativeControlKind::nkUpDown) { SetBounds(0, 0, 16, 24); }

void TUpDown::SetMin(std::int16_t Value) {
    FMin = Value;
    if (FMax < FMin) FMax = FMin;
    SetPosition(FPosition);
}

void TUpDown::SetMax(std::int16_t Value) {
    FMax = Value;
    if (FMin > FMax) FMin = FMax;
    SetPosition(FPosition);
}

void TUpDown::SetPosition(std::int16_t Value) { FPosition = std::clamp(Value, FMin, FMax); }

void TUpDown::SetOrientation(TUDOrientation Value) {
    if (Value == FOrientation) return;
    FOrientation = Value;
    if (HandleAllocated()) GetWindowSystem().SetControlOrientation(ControlHandle(), Value);
}

void TUpDown::InitNative(IWindowSystem& System, TControlHandle Handle) {
    System.SetControlOrientation(Handle, FOrientation);
}

void TUpDown::ArrowClick(TUDBtnType Button) {
    if (!Enabled()) return;
    // In int: the 16-bit range must not wrap on its own.
    const int step = Button == btNext ? FIncrement : -FIncrement;
    int next = int(FPosition) + step;
    if (next > FMax || next < FMin) {
        if (!FWrap) return;
        next = step > 0 ? FMin : FMax;
    }
    if (next == FPosition) return;
    FPosition = std::int16_t(next);
    if (OnClick) OnClick(this, Button);
}

// ---- TToolbarPanel

TToolbarPanel::TToolbarPanel(TComponent* AOwner) : TNativeControl(AOwner, TNativeControlKind::nkPanel) {
    SetBounds(0, 0, 185, 33);
    SetAlign(alTop);
}

void TToolbarPanel::SetMargin(int Value) {
    if (Value == FMargin) return;
    FMargin = Value;
    AlignControls();
}

void TToolbarPanel::ArrangeControls() {
    TWinControl::ArrangeControls();
    int x = FMargin;
    for (int i = 0; i < ControlCount(); ++i) {
        TControl* c = Controls(i);
        if (!c->Visible() || c->Align() != alNone) continue;
        c->SetBounds(x, FMargin, c->Width(), c->Height());
        x += c->Width();
    }
}

} // namespace kelmora
