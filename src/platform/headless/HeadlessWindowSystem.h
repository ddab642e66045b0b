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
    TWindowHandle CreateWindow(IWindowClient& client, int clientWidth, int clientHeight) override;
    void DestroyWindow(TWindowHandle window) override;
    void SetCaption(TWindowHandle window, const std::string& caption) override;
    void SetClientSize(TWindowHandle window, int clientWidth, int clientHeight) override;
    void ShowWindow(TWindowHandle window, bool visible) override;
    void AcceptFiles(TWindowHandle window, bool accept) override;
    void InvalidateRect(TWindowHandle window, const TRect& rect) override;
    // Paint errors reach the caller.
    void RepaintRect(TWindowHandle window, const TRect& rect) override;
    void UpdateWindow(TWindowHandle window) override;
    void Post(std::function<void()> task) override;
    void Run() override;
    void Quit() override;
    // The tasks queued when it is called, then pending painting.
    void ProcessMessages() override;
    bool IsUIThread() const override { return std::this_thread::get_id() == FUIThread; }
    void MessageBox(const std::string& text, const std::string& title, TMessageBoxIcon icon) override;
    bool OpenDialog(const TOpenDialogOptions& options, std::string& fileName) override;
    TControlHandle CreateControl(TWindowHandle window, TControlHandle parent, TNativeControlKind kind,
                                 IControlClient& client) override;
    void DestroyControl(TControlHandle control) override;
    void SetControlBounds(TControlHandle control, const TRect& bounds) override;
    void SetControlCaption(TControlHandle control, const std::string& caption) override;
    void SetControlChecked(TControlHandle control, bool checked) override;
    void SetControlEnabled(TControlHandle control, bool enabled) override;
    void SetControlVisible(TControlHandle control, bool visible) override;
    void SetControlFont(TControlHandle control, const TFont& font) override;
    void SetControlOrientation(TControlHandle control, TUDOrientation orientation) override;
    void SetFocusOrder(TWindowHandle window, const std::vector<TControlHandle>& order) override;
    void SetCursor(TWindowHandle window, TCursor cursor) override;
    // Each character but a space is a filled box GlyphWidth(font) - 1 pixels
    // wide and font.Height() tall in a cell GlyphWidth(font) wide; turned
    // text stacks the cells from the bottom up.
    void DrawText(TBitmap& target, const TRect& clip, int x, int y, const std::string& text, const TFont& font,
                  TTextAngle angle) override;
    TSize TextExtent(const std::string& text, const TFont& font) override;
    static int GlyphWidth(const TFont& font);
    // The pixels last shown, with each visible native control as a box of
    // the button face colour framed in black.
    std::unique_ptr<TBitmap> GrabWindow(TWindowHandle window) override;
    IClipboardBackEnd* ClipboardBackEnd() override { return &FClipboard; }
    // ---- the window against its screen
    // The screen's available client area (1024 x 740 unless set) and, in
    // full screen, the whole screen (1024 x 768 unless set).
    TSize AvailableClientSize(TWindowHandle window) override;
    void SetMinimumClientSize(TWindowHandle window, int clientWidth, int clientHeight) override;
    void SetFullScreen(TWindowHandle window, bool fullScreen) override;
    bool FullScreen(TWindowHandle window) const override;
    bool Maximized(TWindowHandle window) const override;
    // The viewer's save dialog and information dialog: scripted below.
    bool SaveDialog(const TSaveDialogOptions& options, std::string& fileName) override;
    void TableDialog(const TTableDialogOptions& options) override;
    // The viewer's context menu: each call recorded, answered from the queue
    // (empty: dismissed).
    int PopupMenu(TWindowHandle window, int x, int y, const std::vector<TPopupMenuItem>& items) override;
    struct TPopupMenuCall {
        TPoint At;
        std::vector<TPopupMenuItem> Items;
    };
    // The index to choose next; -1 dismisses.
    void PushPopupMenuAnswer(int index) { FPopupMenuAnswers.push_back(index); }
    const std::vector<TPopupMenuCall>& PopupMenuCalls() const { return FPopupMenuCalls; }
    // The control UserFocus gave the focus to, while it exists and is reachable.
    TControlHandle FocusedControl(TWindowHandle window) override;

    // The system clipboard's content; a test may put another program's there.
    TMemoryClipboard& Clipboard() { return FClipboard; }

    // Dispatches tasks and painting until done() holds or timeout passes;
    // returns done(). For tests: the timeout only guards against a hang.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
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
    void PushOpenDialogAnswer(std::optional<std::string> path);
    const std::vector<TOpenDialogOptions>& OpenDialogCalls() const { return FOpenDialogCalls; }

    // Save dialogs: answers in order as for open dialogs; each call with the
    // name it proposed.
    void PushSaveDialogAnswer(std::optional<std::string> path);
    struct TSaveDialogCall {
        TSaveDialogOptions Options;
        std::string Proposed;
    };
    const std::vector<TSaveDialogCall>& SaveDialogCalls() const { return FSaveDialogCalls; }
    // Table dialogs: each call recorded; OnTableDialog runs while one is
    // open (it closes when that returns), and ChooseTableRow chooses a row
    // of the open one as the user would (ignored outside its rows or with
    // none open).
    const std::vector<TTableDialogOptions>& TableDialogCalls() const { return FTableDialogCalls; }
    std::function<void(const TTableDialogOptions&)> OnTableDialog;
    void ChooseTableRow(int row);

    // Windows
    bool WindowExists(TWindowHandle window) const { return FWindows.count(window) != 0; }
    std::size_t WindowCount() const { return FWindows.size(); }
    const std::string& Caption(TWindowHandle window) const;
    int ClientWidth(TWindowHandle window) const;
    int ClientHeight(TWindowHandle window) const;
    bool IsVisible(TWindowHandle window) const;
    bool AcceptsFiles(TWindowHandle window) const;
    TWindowHandle ActiveWindow() const { return FActive; }
    // Every rectangle passed to InvalidateRect since the last clear.
    const std::vector<TRect>& InvalidatedRects(TWindowHandle window) const;
    void ClearInvalidatedRects(TWindowHandle window);
    // The union of what waits for the next paint cycle, if anything.
    std::optional<TRect> PendingPaint(TWindowHandle window) const;
    // The pixels last shown (client size, pf32bit).
    const TBitmap& Screen(TWindowHandle window) const;
    TColor ScreenPixel(TWindowHandle window, int x, int y) const;
    int PaintCount(TWindowHandle window) const;
    // The rectangle the last paint covered (empty before the first).
    TRect LastPaintedRect(TWindowHandle window) const;

    // Simulated user input; errors in the handlers go to the error report.
    void UserClose(TWindowHandle window);
    void UserResize(TWindowHandle window, int clientWidth, int clientHeight);
    // Ignored unless the window accepts files.
    void UserDropFiles(TWindowHandle window, const std::vector<std::string>& paths);
    // Mouse input at client coordinates, as the window would deliver it.
    void UserMouse(TWindowHandle window, TMouseAction action, int x, int y, TMouseButton button = mbLeft,
                   TShiftState shift = {});
    // A turn of the wheel at x, y (120 for one notch away from the user).
    void UserWheel(TWindowHandle window, int x, int y, int deltaY, int deltaX = 0, TShiftState shift = {});
    // The screen the windows stand on.
    void SetScreen(TSize available, TSize whole);
    TSize MinimumClientSize(TWindowHandle window) const;
    // The user maximizes the window (to the available area) or restores it.
    void UserMaximize(TWindowHandle window, bool maximized);
    // A press and a release of the left button at x, y.
    void UserClickAt(TWindowHandle window, int x, int y);
    // A key press; true when the form kept it from the focused control. A
    // key the form leaves reaches the focused control as a native one
    // would: a button is pressed by Space or Return, a check box flips on
    // Space (neither with Ctrl or Alt).
    bool UserKey(TWindowHandle window, TKeyCode key, TShiftState shift = {});
    // Gives the keyboard focus to a control of the window, or with 0 to the
    // window itself, as a click or Tab would.
    void UserFocus(TWindowHandle window, TControlHandle control);
    // A click on a native control as the user would make it: ignored when
    // the control or one of its parents is disabled or hidden. A check box
    // flips first; an up-down takes the arrow.
    void UserClick(TControlHandle control, TUDBtnType arrow = btNext);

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
    bool ControlExists(TControlHandle control) const { return FControls.count(control) != 0; }
    const TControlState& Control(TControlHandle control) const;
    // The window's controls, in creation order.
    std::vector<TControlHandle> Controls(TWindowHandle window) const;
    const std::vector<TControlHandle>& FocusOrder(TWindowHandle window) const;
    TCursor Cursor(TWindowHandle window) const;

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
        TSize MinimumSize;
        bool FullScreen = false;
        bool Maximized = false;
        // The client size before full screen.
        TSize Normal;
        TControlHandle Focus = 0;
    };
    struct NativeControl {
        TControlState State;
        IControlClient* Client = nullptr;
    };
    NativeControl& GetControl(TControlHandle control);
    // Shown and enabled, with every parent.
    bool Reachable(TControlHandle control) const;
    Window& Get(TWindowHandle window);
    const Window& Get(TWindowHandle window) const;
    // One task, or one round of painting; waits until deadline when idle
    // (or until Quit, for Run).
    bool Step(std::optional<std::chrono::steady_clock::time_point> deadline, bool wakeOnQuit);
    bool PaintPending();
    void Paint(TWindowHandle handle, const TRect& rect);
    void Activate(TWindowHandle window);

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
    std::deque<std::optional<std::string>> FSaveDialogAnswers;
    std::vector<TSaveDialogCall> FSaveDialogCalls;
    std::vector<TTableDialogOptions> FTableDialogCalls;
    std::deque<int> FPopupMenuAnswers;
    std::vector<TPopupMenuCall> FPopupMenuCalls;
    const TTableDialogOptions* FOpenTable = nullptr;
    std::map<TControlHandle, NativeControl> FControls;
    TControlHandle FNextControl = 1;
    TMemoryClipboard FClipboard;
    TSize FAvailable{1024, 740};
    TSize FWholeScreen{1024, 768};
};

} // namespace kelmora
