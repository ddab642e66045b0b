// The standard windowed controls and their native counterparts.
#include "platform/windowing/StdCtrls.h"

#include <algorithm>

#include "platform/windowing/Forms.h"

namespace kelmora {

namespace {

// Bounds relative to the nearest native ancestor (or the form's client area).
TRect NativeBounds(const TControl& control) {
    // BoundsRect is relative to the direct parent, so the loop adds the offset of each ancestor
    // that has no native control of its own. It stops before a parentless ancestor, whose own
    // position must not be added. A control at (5, 6) in such a container at (10, 20) on the form
    // gives (15, 26).
    TRect r = control.BoundsRect();
    for (const TWinControl* p = control.Parent(); p != nullptr && p->ControlHandle() == 0 && p->Parent() != nullptr;
         p = p->Parent())
        r = OffsetRect(r, p->Left(), p->Top());
    return r;
}

} // namespace

// ---- TNativeControl

TNativeControl::TNativeControl(TComponent* aOwner, TNativeControlKind kind) : TWinControl(aOwner), FKind(kind) {
    SetTabStop(kind != TNativeControlKind::nkPanel);
    // Sets the field directly: SetParentFont(false) would return early when ParentFont is already
    // off, and a second font change would then not reach the native control.
    FFont.OnChange = [this] {
        FParentFont = false;
        ParentFontChanged();
    };
}

// Recurses through native parents, so a panel that itself uses its parent's font passes the form's
// font down. Without a native parent or a form, the control's own font is the fallback.
const TFont& TNativeControl::ShownFont() const {
    if (!FParentFont) return FFont;
    if (auto* native = dynamic_cast<const TNativeControl*>(Parent())) return native->ShownFont();
    if (const TForm* form = GetParentForm(); form != nullptr && form != static_cast<const TControl*>(this))
        return form->Font();
    return FFont;
}

void TNativeControl::SetParentFont(bool value) {
    if (value == FParentFont) return;
    FParentFont = value;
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

void TNativeControl::CreateNativeHandle(TWindowHandle window) {
    if (FControl == 0 && Parent() != nullptr && !ComponentState().Contains(csDestroying)) {
        IWindowSystem& ws = GetWindowSystem();
        FControl = ws.CreateControl(window, Parent()->ControlHandle(), FKind, *this);
        // The setters skip the window system while FControl is 0, so everything set before now is
        // handed over here.
        ws.SetControlBounds(FControl, NativeBounds(*this));
        ws.SetControlCaption(FControl, Caption());
        ws.SetControlFont(FControl, ShownFont());
        ws.SetControlEnabled(FControl, Enabled());
        ws.SetControlVisible(FControl, Visible());
        InitNative(ws, FControl);
    }
    // Comes after FControl is set, because child controls read it through
    // Parent()->ControlHandle() when they are created.
    TWinControl::CreateNativeHandle(window);
}

void TNativeControl::DestroyNativeHandle() {
    TWinControl::DestroyNativeHandle();
    if (FControl == 0) return;
    // FControl is cleared before the native control goes, so a setter called during DestroyControl
    // finds no handle to use.
    const TControlHandle h = FControl;
    FControl = 0;
    if (HasWindowSystem()) GetWindowSystem().DestroyControl(h);
}

void TNativeControl::SetParent(TWinControl* aParent) {
    if (aParent == Parent()) return;
    // The native control was created inside the old parent's, so it is destroyed here and built
    // anew under the new parent. If the new form has no window yet, creation waits.
    DestroyNativeHandle();
    TWinControl::SetParent(aParent);
    TForm* form = GetParentForm();
    if (form != nullptr && form->HandleAllocated()) {
        CreateNativeHandle(form->Handle());
        // The handles exist only now: the window's focus order must hear of them.
        TabOrderChanged();
    }
}

void TNativeControl::SetBounds(int aLeft, int aTop, int aWidth, int aHeight) {
    TWinControl::SetBounds(aLeft, aTop, aWidth, aHeight);
    // Uses NativeBounds, not the arguments, since the parent may have no native control; the base
    // call has to store the new bounds first.
    if (FControl != 0) GetWindowSystem().SetControlBounds(FControl, NativeBounds(*this));
}

void TNativeControl::SetVisible(bool value) {
    if (value == Visible()) return;
    TWinControl::SetVisible(value);
    if (FControl != 0) GetWindowSystem().SetControlVisible(FControl, value);
}

void TNativeControl::TextChanged() {
    if (FControl != 0) GetWindowSystem().SetControlCaption(FControl, Caption());
}

void TNativeControl::EnabledChanged() {
    if (FControl != 0) GetWindowSystem().SetControlEnabled(FControl, Enabled());
}

// ---- TButton

TButton::TButton(TComponent* aOwner) : TNativeControl(aOwner, TNativeControlKind::nkPushButton) {
    SetBounds(0, 0, 75, 25);
}

namespace {
// The keys a focused button or check box presses itself with: no Ctrl or Alt.
bool PlainKey(TShiftState shift) { return !shift.Contains(ssCtrl) && !shift.Contains(ssAlt); }
} // namespace

// Shift does not matter: Shift+Space still counts as a press.
bool TButton::HandlesKey(TKeyCode key, TShiftState shift) const {
    return (key == VK_SPACE || key == VK_RETURN) && PlainKey(shift);
}

// ---- TCheckBox

TCheckBox::TCheckBox(TComponent* aOwner) : TNativeControl(aOwner, TNativeControlKind::nkCheckBox) {
    SetBounds(0, 0, 97, 17);
}

bool TCheckBox::HandlesKey(TKeyCode key, TShiftState shift) const { return key == VK_SPACE && PlainKey(shift); }

void TCheckBox::SetChecked(bool value) {
    if (value == FChecked) return;
    FChecked = value;
    if (HandleAllocated()) GetWindowSystem().SetControlChecked(ControlHandle(), value);
}

void TCheckBox::InitNative(IWindowSystem& system, TControlHandle handle) { system.SetControlChecked(handle, FChecked); }

void TCheckBox::NativeClicked(bool checked) {
    // The native control already shows the new state, so only the field is updated, before Click
    // so that OnClick reads the new value.
    FChecked = checked;
    Click();
}

// ---- TUpDown

TUpDown::TUpDown(TComponent* aOwner) : TNativeControl(aOwner, TNativeControlKind::nkUpDown) { SetBounds(0, 0, 16, 24); }

void TUpDown::SetMin(std::int16_t value) {
    FMin = value;
    // Max must follow before the position is clamped, since std::clamp requires its low bound not
    // to exceed the high one. With 0..100 at 50, SetMin(120) gives 120..120 and position 120.
    if (FMax < FMin) FMax = FMin;
    SetPosition(FPosition);
}

void TUpDown::SetMax(std::int16_t value) {
    FMax = value;
    if (FMin > FMax) FMin = FMax;
    SetPosition(FPosition);
}

void TUpDown::SetPosition(std::int16_t value) { FPosition = std::clamp(value, FMin, FMax); }

void TUpDown::SetOrientation(TUDOrientation value) {
    if (value == FOrientation) return;
    FOrientation = value;
    if (HandleAllocated()) GetWindowSystem().SetControlOrientation(ControlHandle(), value);
}

void TUpDown::InitNative(IWindowSystem& system, TControlHandle handle) {
    system.SetControlOrientation(handle, FOrientation);
}

void TUpDown::ArrowClick(TUDBtnType button) {
    if (!Enabled()) return;
    // In int: the 16-bit range must not wrap on its own.
    const int step = button == btNext ? FIncrement : -FIncrement;
    int next = int(FPosition) + step;
    // With 0..100, position 98 and Increment 5, btNext gives 103: without Wrap the position stays
    // 98, with Wrap it becomes 0.
    if (next > FMax || next < FMin) {
        if (!FWrap) return;
        // The sign of the step picks the end, not the arrow, so a negative Increment wraps the
        // other way.
        next = step > 0 ? FMin : FMax;
    }
    // Reached with a zero Increment, or when wrapping with Min equal to Max: nothing moved, so
    // OnClick does not run.
    if (next == FPosition) return;
    FPosition = std::int16_t(next);
    if (OnClick) OnClick(this, button);
}

// ---- TToolbarPanel

TToolbarPanel::TToolbarPanel(TComponent* aOwner) : TNativeControl(aOwner, TNativeControlKind::nkPanel) {
    SetBounds(0, 0, 185, 33);
    SetAlign(alTop);
}

void TToolbarPanel::SetMargin(int value) {
    if (value == FMargin) return;
    FMargin = value;
    AlignControls();
}

void TToolbarPanel::ArrangeControls() {
    TWinControl::ArrangeControls();
    int x = FMargin;
    for (int i = 0; i < ControlCount(); ++i) {
        TControl* c = Controls(i);
        // Hidden children leave no gap, and aligned ones are not part of the row. With Margin 4,
        // two 75-pixel buttons land at x 4 and 79.
        if (!c->Visible() || c->Align() != alNone) continue;
        c->SetBounds(x, FMargin, c->Width(), c->Height());
        x += c->Width();
    }
}

} // namespace kelmora
