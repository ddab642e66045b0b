#pragma once
// A window system without a display: a queue-based message loop, windows
// that record what was invalidated and keep the pixels last shown, recorded
// message boxes and scripted answers for open dialogs. The UI thread is the
// thread that created it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Clipboard.h"
#include "platform/windowing/WindowSystem.h"

namespace kelmora {

class THeadlessWindowSystem : public IWindowSystem {
public:
    THeadlessWindowSystem();
    ~THeadlessWindowSystem() override;
    THeadlessWindowSystem(const THeadlessWindowSystem&) = delete;
    THeadlessWindowSystem& operator=(const THeadlessWindowSystem&) = delete;

    // IWindowSystem
    TWindowHandle CreateWindow(IWindowClient& Client, int ClientWidth, int ClientHeight) override;
    void DestroyWindow(TWindowHandle Window) override;
    void SetCaption(TWindowHandle Window, const std::string& Caption) override;
    void SetClientSize(TWindowHandle Window, int ClientWidth, int ClientHeight) override;
    void ShowWindow(TWindowHandle Window, bool Visible) override;
    void AcceptFiles(TWindowHandle Window, bool Accept) override;
    void InvalidateRect(TWindowHandle Window, const TRect& Rect) override;
    // Paint errors reach the caller.
    void RepaintRect(TWindowHandle Window, const TRect& Rect) override;
    void UpdateWindow(TWindowHandle Window) override;
    void Post(std::function<void()> Task) override;
    void Run() override;
    void Quit() override;
    // The tasks queued when it is called, then pending painting.
    void ProcessMessages() override;
    bool IsUIThread() const override { return std::this_thread::get_id() == FUIThread; }
    void MessageBox(const std::string& Text, const std::string& Title, TMessageBoxIcon Icon) override;
    bool OpenDialog(const TOpenDialogOptions& Options, std::string& FileName) override;
    TControlHandle CreateControl(TWindowHandle Window, TControlHandle Parent, TNativeControlKind Kind,
                                 IControlClient& Client) override;
    void DestroyControl(TControlHandle Control) override;
    void SetControlBounds(TControlHandle Control, const TRect& Bounds) override;
    void SetControlCaption(TControlHandle Control, const std::string& Caption) override;
    void SetControlChecked(TControlHandle Control, bool Checked) override;
    void SetControlEnabled(TControlHandle Control, bool Enabled) override;
    void SetControlVisible(TControlHandle Control, bool Visible) override;
    void SetControlFont(TControlHandle Control, const TFont& Font) override;
    void SetControlOrientation(TControlHandle Control, TUDOrientation Orientation) override;
    void SetFocusOrder(TWindowHandle Window, const std::vector<TControlHandle>& Order) override;
    void SetCursor(TWindowHandle Window, TCursor Cursor) override;
    // Each character but a space is a filled box GlyphWidth(Font) - 1 pixels
    // wide and Font.Height() tall in a cell GlyphWidth(Font) wide; turned
    // text stacks the cells from the bottom up.
    void DrawText(TBitmap& Target, const TRect& Clip, int X, int Y, const std::string& Text, const TFont& Font,
                  TTextAngle Angle) override;
    TSize TextExtent(const std::string& Text, const TFont& Font) override;
    static int GlyphWidth(const TFont& Font);
    // The pixels last shown, with each visible native control as a box of
    // the button face colour framed in black.
    std::unique_ptr<TBitmap> GrabWindow(TWindowHandle Window) override;
    IClipboardBackEnd* ClipboardBackEnd() override { return &FClipboard; }

    // The system clipboard's content; a test may put another program's there.
    TMemoryClipboard& Clipboard() { return FClipboard; }

    // Dispatches tasks and painting until Done() holds or Timeout passes;
    // returns Done(). For tests: the timeout only guards against a hang.
    bool RunUntil(const std::function<bool()>& Done, std::chrono::milliseconds Timeout);
    std::size_t PendingTasks() const;

    struct TMessageBoxRecord {
        std::string Text;
        std::string Title;
        TMessageBoxIcon Icon = TMessageBoxIcon::mbNone;
    };
    const std::vector<TMessageBoxRecord>& MessageBoxes() const { return FMessageBoxes; }
    void ClearMessageBoxes() { FMessageBoxes.clear(); }
    // Runs while a message box is open (a modal loop would; a test may
    // dispatch messages here).
    std::function<void(const TMessageBoxRecord&)> OnMessageBox;

    // Answers for the next open dialogs, in order; std::nullopt cancels.
    // Without an answer left the dialog is cancelled.
    void PushOpenDialogAnswer(std::optional<std::string> Path);
    const std::vector<TOpenDialogOptions>& OpenDialogCalls() const { return FOpenDialogCalls; }

    // Windows
    bool WindowExists(TWindowHandle Window) const { return FWindows.count(Window) != 0; }
    std::size_t WindowCount() const { return FWindows.size(); }
    const std::string& Caption(TWindowHandle Window) const;
    int ClientWidth(TWindowHandle Window) const;
    int ClientHeight(TWindowHandle Window) const;
    bool IsVisible(TWindowHandle Window) const;
    bool AcceptsFiles(TWindowHandle Window) const;
    TWindowHandle ActiveWindow() const { return FActive; }
    // Every rectangle passed to InvalidateRect since the last clear.
    const std::vector<TRect>& InvalidatedRects(TWindowHandle Window) const;
    void ClearInvalidatedRects(TWindowHandle Window);
    // The union of what waits for the next paint cycle, if anything.
    std::optional<TRect> PendingPaint(TWindowHandle Window) const;
    // The pixels last shown (client size, pf32bit).
    const TBitmap& Screen(TWindowHandle Window) const;
    TColor ScreenPixel(TWindowHandle Window, int X, int Y) const;
    int PaintCount(TWindowHandle Window) const;
    // The rectangle the last paint covered (empty before the first).
    TRect LastPaintedRect(TWindowHandle Window) const;

    // Simulated user input; errors in the handlers go to the error report.
    void UserClose(TWindowHandle Window);
    void UserResize(TWindowHandle Window, int ClientWidth, int ClientHeight);
    // Ignored unless the window accepts files.
    void UserDropFiles(TWindowHandle Window, const std::vector<std::string>& Paths);
    // Mouse input at client coordinates, as the window would deliver it.
    void UserMouse(TWindowHandle Window, TMouseAction Action, int X, int Y, TMouseButton Button = mbLeft,
                   TShiftState Shift = {});
    // A press and a release of the left button at X, Y.
    void UserClickAt(TWindowHandle Window, int X, int Y);
    // A key press; true when the form kept it from the focused control.
    bool UserKey(TWindowHandle Window, TKeyCode Key, TShiftState Shift = {});
    // A click on a native control as the user would make it: ignored when
    // the control or one of its parents is disabled or hidden. A check box
    // flips first; an up-down takes the arrow.
    void UserClick(TControlHandle Control, TUDBtnType Arrow = btNext);

    struct TControlState {
        TWindowHandle Window = 0;
        TControlHandle Parent = 0;
        TNativeControlKind Kind = TNativeControlKind::nkPushButton;
        TRect Bounds;
        std::string Caption;
        bool Checked = false;
        bool Enabled = true;
        bool Visible = true;
        TFont Font;
        TUDOrientation Orientation = udVertical;
    };
    bool ControlExists(TControlHandle Control) const { return FControls.count(Control) != 0; }
    const TControlState& Control(TControlHandle Control) const;
    // The window's controls, in creation order.
    std::vector<TControlHandle> Controls(TWindowHandle Window) const;
    const std::vector<TControlHandle>& FocusOrder(TWindowHandle Window) const;
    TCursor Cursor(TWindowHandle Window) const;

private:
    struct Window {
        IWindowClient* Client = nullptr;
        std::string Caption;
        int Width = 0;
        int Height = 0;
        bool Visible = false;
        bool AcceptFiles = false;
        std::vector<TRect> Invalidated;
        TRect LastPainted;
        std::optional<TRect> Dirty;
        TBitmap Screen;
        int Paints = 0;
        std::vector<TControlHandle> FocusOrder;
        TCursor Cursor = crDefault;
    };
    struct NativeControl {
        TControlState State;
        IControlClient* Client = nullptr;
    };
    NativeControl& GetControl(TControlHandle Control);
    // Shown and enabled, with every parent.
    bool Reachable(TControlHandle Control) const;
    Window& Get(TWindowHandle Window);
    const Window& Get(TWindowHandle Window) const;
    // One task, or one round of painting; waits until Deadline when idle
    // (or until Quit, for Run).
    bool Step(std::optional<std::chrono::steady_clock::time_point> Deadline, bool WakeOnQuit);
    bool PaintPending();
    void Paint(TWindowHandle Handle, const TRect& Rect);
    void Activate(TWindowHandle Window);

    std::thread::id FUIThread;
    mutable std::mutex FQueueMutex;
    std::condition_variable FQueueCV;
    std::deque<std::function<void()>> FQueue;
    std::atomic<bool> FQuit{false};

    std::map<TWindowHandle, Window> FWindows;
    TWindowHandle FNextHandle = 1;
    TWindowHandle FActive = 0;
    std::vector<TMessageBoxRecord> FMessageBoxes;
    std::deque<std::optional<std::string>> FOpenDialogAnswers;
    std::vector<TOpenDialogOptions> FOpenDialogCalls;
    std::map<TControlHandle, NativeControl> FControls;
    TControlHandle FNextControl = 1;
    TMemoryClipboard FClipboard;
};

} // namespace kelmora
