#pragma once
// The standard windowed controls: each is a native control of the window
// system (a real push button, check box, up-down or panel on Qt), created
// when its form's window exists and kept in step with the component's
// properties. Parent them to a form or to a TToolbarPanel; positions are
// relative to the parent.
#include <cstdint>
#include <functional>

#include "platform/windowing/Controls.h"
#include "platform/windowing/Font.h"
#include "platform/windowing/WindowSystem.h"

namespace kelmora {

class TNativeControl : public TWinControl, private IControlClient {
public:
    ~TNativeControl() override;
    const char* ClassName() const override { return "TNativeControl"; }

    bool HandleAllocated() const override { return FControl != 0; }
    TControlHandle ControlHandle() const override { return FControl; }

    void SetParent(TWinControl* aParent) override;
    void SetBounds(int aLeft, int aTop, int aWidth, int aHeight) override;
    void SetVisible(bool value) override;

    // Name and pixel height reach the native control; a change applies at
    // once and turns ParentFont off.
    TFont& Font() { return FFont; }
    const TFont& Font() const { return FFont; }
    void SetFont(const TFont& value) { FFont.Assign(value); }
    // On: the text shows in the parent's font (the form's, or the panel's
    // it sits on) instead of its own.
    bool ParentFont() const { return FParentFont; }
    void SetParentFont(bool value);
    // The font the text shows in.
    const TFont& ShownFont() const;
    void ParentFontChanged() override;

    void CreateNativeHandle(TWindowHandle window) override;
    void DestroyNativeHandle() override;

protected:
    TNativeControl(TComponent* aOwner, TNativeControlKind kind);
    // The new native control exists: give it the state that is not common
    // to all (checked, orientation).
    virtual void InitNative(IWindowSystem&, TControlHandle) {}
    void TextChanged() override;
    void EnabledChanged() override;

    // What the native control reports; by default nothing happens.
    virtual void NativeClicked(bool) {}
    virtual void NativeArrow(TUDBtnType) {}

private:
    // IControlClient
    void ControlClicked(bool checked) override { NativeClicked(checked); }
    void ArrowClicked(TUDBtnType button) override { NativeArrow(button); }

    TNativeControlKind FKind;
    TControlHandle FControl = 0;
    TFont FFont;
    bool FParentFont = true;
};

// A push button: OnClick when pressed (also by Space or Return while it has
// the focus).
class TButton : public TNativeControl {
public:
    explicit TButton(TComponent* aOwner);
    const char* ClassName() const override { return "TButton"; }
    bool HandlesKey(TKeyCode key, TShiftState shift) const override;

protected:
    void NativeClicked(bool) override { Click(); }
};

// A check box: a user's click (or Space while it has the focus) flips
// Checked, then OnClick runs. Setting Checked from code runs no handler.
class TCheckBox : public TNativeControl {
public:
    explicit TCheckBox(TComponent* aOwner);
    const char* ClassName() const override { return "TCheckBox"; }
    bool HandlesKey(TKeyCode key, TShiftState shift) const override;

    bool Checked() const { return FChecked; }
    void SetChecked(bool value);

protected:
    void InitNative(IWindowSystem& system, TControlHandle handle) override;
    void NativeClicked(bool checked) override;

private:
    bool FChecked = false;
};

using TUDClickEvent = std::function<void(TObject* Sender, TUDBtnType button)>;

// An up-down: two arrows that move Position by Increment within Min..Max.
// Without Wrap a click at an end does not move and runs no handler; each
// move runs OnClick once with the arrow (btNext raises the position: the
// right or the up arrow).
class TUpDown : public TNativeControl {
public:
    explicit TUpDown(TComponent* aOwner);
    const char* ClassName() const override { return "TUpDown"; }

    std::int16_t Min() const { return FMin; }
    void SetMin(std::int16_t value);
    std::int16_t Max() const { return FMax; }
    void SetMax(std::int16_t value);
    // Kept within Min..Max.
    std::int16_t Position() const { return FPosition; }
    void SetPosition(std::int16_t value);
    int Increment() const { return FIncrement; }
    void SetIncrement(int value) { FIncrement = value; }
    bool Wrap() const { return FWrap; }
    void SetWrap(bool value) { FWrap = value; }
    TUDOrientation Orientation() const { return FOrientation; }
    void SetOrientation(TUDOrientation value);

    // What an arrow click does (also the native control's route).
    void ArrowClick(TUDBtnType button);

    TUDClickEvent OnClick;

protected:
    void InitNative(IWindowSystem& system, TControlHandle handle) override;
    void NativeArrow(TUDBtnType button) override { ArrowClick(button); }

private:
    std::int16_t FMin = 0;
    std::int16_t FMax = 100;
    std::int16_t FPosition = 0;
    int FIncrement = 1;
    bool FWrap = false;
    TUDOrientation FOrientation = udVertical;
};

// A panel along the top of its parent (Align alTop, so it follows the
// window's width) that holds buttons in one row: each visible child in
// drawing order is placed Margin pixels in from the top, one after the other
// from Margin pixels in from the left, keeping its own size.
class TToolbarPanel : public TNativeControl {
public:
    explicit TToolbarPanel(TComponent* aOwner);
    const char* ClassName() const override { return "TToolbarPanel"; }

    int Margin() const { return FMargin; }
    void SetMargin(int value);

    bool ArrangesChildren() const override { return true; }

protected:
    void ArrangeControls() override;

private:
    int FMargin = 4;
};

} // namespace kelmora
