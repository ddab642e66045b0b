#pragma once
// TForm: a top-level window with a software surface for its windowless
// controls. Includes Application.h, so TApplication comes with it.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/windowing/Application.h"
#include "platform/windowing/Controls.h"
#include "platform/windowing/WindowSystem.h"

namespace kelmora {

// Told when a designed form changes.
class IDesigner {
public:
    virtual ~IDesigner() = default;
    virtual void Modified() = 0;
};

// Border and caption around a form's client area.
inline constexpr int FormFrameLeft = 4;
inline constexpr int FormFrameTop = 23;
inline constexpr int FormFrameRight = 4;
inline constexpr int FormFrameBottom = 4;

class TForm : public TWinControl, private IWindowClient {
public:
    explicit TForm(TComponent* aOwner);
    ~TForm() override;
    const char* ClassName() const override { return "TForm"; }

    // Width and Height are the outer size; the client area lies inside the frame.
    int ClientWidth() const override;
    int ClientHeight() const override;
    void SetClientWidth(int value);
    void SetClientHeight(int value);
    void SetClientSize(int aClientWidth, int aClientHeight);
    void SetBounds(int aLeft, int aTop, int aWidth, int aHeight) override;

    // The window exists.
    bool HandleAllocated() const override { return FHandle != 0; }
    TWindowHandle Handle();
    void HandleNeeded();
    bool Active() const { return FActive; }

    void SetVisible(bool value) override;
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Hides the form; closing the main form ends the application's loop.
    void Close();

    // Runs OnCreate; the application calls it after constructing a form.
    virtual void DoCreate();

    void Invalidate() override;
    void Repaint() override;
    void Update() override;
    void InvalidateChildArea(const TRect& area) override;
    // Paints the area (client coordinates) now.
    void RepaintArea(const TRect& area);

    // Fills area of the surface with the form's colour, then paints the
    // visible windowless controls that meet it, in drawing order, each with
    // its own origin and clip. Controls without area are skipped.
    void PaintControls(const TRect& area);
    // The client-area pixels (pf32bit).
    const TBitmap& Surface() const override { return FSurface; }
    TBitmap& Surface() { return FSurface; }

    // Queues the message for this form; it is dropped if the form is gone.
    void PostMessage(std::uint32_t Msg, std::intptr_t wParam = 0, std::intptr_t lParam = 0);

    // The window's font: controls with ParentFont on show their text in it.
    TFont& Font() { return FFont; }
    const TFont& Font() const { return FFont; }
    void SetFont(const TFont& value) { FFont.Assign(value); }

    // The windowed control that has the keyboard focus, or nullptr when the
    // window itself (the picture) or nothing has it.
    TWinControl* ActiveControl();

    // The windowless control under p (client coordinates), topmost in
    // drawing order, visible and enabled; nullptr when there is none.
    TControl* ControlAtPos(TPoint p) const;
    // The client area as shown, native controls included (pf32bit); needs
    // the window.
    std::unique_ptr<TBitmap> GrabClientArea();

    // The drag under way (see TControl::BeginDrag), run by the form's mouse
    // input: moves ask the control under the mouse (OnDragOver), the release
    // drops on it when it accepted, and the source hears OnEndDrag.
    const TControl* DragSource() const { return FDragSource; }
    void BeginDrag(TControl& source);
    void EndDrag(bool drop);
    // Shows the cursor of the control under the mouse.
    void UpdateCursor();
    // A control of this form is being destroyed: forget it.
    void ControlGone(TControl& control);

    IDesigner* Designer() const { return FDesigner; }
    void SetDesigner(IDesigner* value) { FDesigner = value; }

    void SetAcceptFiles(bool value);
    bool AcceptFiles() const { return FAcceptFiles; }

    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    // paths of one drop on the form.
    std::function<void(const std::vector<std::string>& paths)> OnFilesDropped;
    // Every key pressed in the window reaches the form first, before the
    // focused control; a handler that sets key to 0 keeps it from that control.
    // A focused button's Space and Return and a focused check box's Space
    // are theirs alone: the form does not see them.
    TKeyEvent OnKeyDown;

    // ---- the mouse wheel, and where the window stands against its screen
    // A turn of the wheel anywhere over the client area (x, y: client coordinates).
    std::function<void(TObject* Sender, const TMouseWheelInput& input)> OnMouseWheel;
    // See IWindowSystem; without a window: no limit, not full screen.
    TSize AvailableClientSize();
    void SetMinimumClientSize(int aClientWidth, int aClientHeight);
    bool FullScreen() const;
    bool Maximized() const;
    void SetFullScreen(bool value);

protected:
    void WndProc(TMessage& message) override;
    void TextChanged() override;
    void TabOrderChanged() override;
    // Runs OnKeyDown.
    virtual void KeyDown(TKeyCode& key, TShiftState shift);
    // A paint failed with e, which goes on to the error report: the form may
    // say which file it was about.
    virtual void PaintFailed(Exception&) {}

private:
    // IWindowClient
    void PaintWindow(const TRect& dirty) override;
    void CloseRequested() override { Close(); }
    void ActiveChanged(bool active) override;
    void ClientResized(int aClientWidth, int aClientHeight) override;
    void FilesDropped(const std::vector<std::string>& paths) override;
    void MouseEvent(const TMouseInput& input) override;
    bool KeyPressed(TKeyCode key, TShiftState shift) override;
    void MouseWheel(const TMouseWheelInput& input) override;

    // The control that takes mouse input at p: the one holding the capture,
    // else the one under p, else the form.
    TControl& MouseTarget(TPoint p);
    void DragMove(TPoint p);
    // In control's own coordinates.
    static TPoint ToControl(const TControl& control, TPoint p);
    void SetWindowCursor(TCursor cursor);

    void DestroyHandle();
    // A window exists and the form is not being torn down.
    bool CanPaint() const;
    void SizeSurface();
    // Realises the palettes of the controls; true when any has one.
    bool RealizeControlPalettes();

    TWindowHandle FHandle = 0;
    bool FActive = false;
    bool FAcceptFiles = false;
    IDesigner* FDesigner = nullptr;
    TBitmap FSurface;
    TFont FFont;
    // Holds the mouse while a button is down on it.
    TControl* FCapture = nullptr;
    TControl* FDragSource = nullptr;
    TDragObject* FDragObject = nullptr;
    // The control under the mouse during a drag, and whether it accepts.
    TControl* FDragTarget = nullptr;
    bool FDragAccepted = false;
    TPoint FMouse{-1, -1};
    TCursor FShownCursor = crDefault;
    // Asked for before the window existed.
    TSize FMinimumClientSize;
    // Lets posted messages find out whether the form still exists.
    std::shared_ptr<TForm*> FSelf;
};

} // namespace kelmora
