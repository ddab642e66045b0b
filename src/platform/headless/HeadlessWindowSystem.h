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

    // Simulated user input; errors in the handlers go to the error report.
    void UserClose(TWindowHandle Window);
    void UserResize(TWindowHandle Window, int ClientWidth, int ClientHeight);
    // Ignored unless the window accepts files.
    void UserDropFiles(TWindowHandle Window, const std::vector<std::string>& Paths);

private:
    struct Window {
        IWindowClient* Client = nullptr;
        std::string Caption;
        int Width = 0;
        int Height = 0;
        bool Visible = false;
        bool AcceptFiles = false;
        std::vector<TRect> Invalidated;
        std::optional<TRect> Dirty;
        TBitmap Screen;
        int Paints = 0;
    };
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
    TMemoryClipboard FClipboard;
};

} // namespace kelmora
