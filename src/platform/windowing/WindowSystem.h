#pragma once
// The one interface between the component model and a window system (Qt for
// the program, headless for tests). Everything here is called on the UI
// thread, except Post, which any thread may call.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/graphics/Types.h"

namespace kelmora {

class TBitmap;
class IClipboardBackEnd;

// 0 stands for "no window".
using TWindowHandle = std::uint64_t;

enum class TMessageBoxIcon { mbNone, mbIconError, mbIconWarning, mbIconInformation };

struct TOpenDialogOptions {
    std::string Title;
    std::string DefaultExt;
    // "Description|pattern|Description|pattern..."
    std::string Filter;
    int FilterIndex = 1;
    std::string InitialDir;
    bool HideReadOnly = false;
    bool PicturePreview = false;
};

// What a top-level window reports back to its owner (a form).
class IWindowClient {
public:
    virtual ~IWindowClient() = default;
    // Paint the rectangle (client coordinates) into Surface(); the window
    // system shows the surface's rectangle afterwards.
    virtual void PaintWindow(const TRect& Dirty) = 0;
    // The client-area pixels, pf32bit, client width x height.
    virtual const TBitmap& Surface() const = 0;
    // The user asked to close the window.
    virtual void CloseRequested() = 0;
    virtual void ActiveChanged(bool Active) = 0;
    // The window system changed the client size (the user resized the window).
    virtual void ClientResized(int ClientWidth, int ClientHeight) = 0;
    // Local paths of one drop, in the order the drop lists them.
    virtual void FilesDropped(const std::vector<std::string>& Paths) = 0;
};

class IWindowSystem {
public:
    virtual ~IWindowSystem() = default;

    virtual TWindowHandle CreateWindow(IWindowClient& Client, int ClientWidth, int ClientHeight) = 0;
    virtual void DestroyWindow(TWindowHandle Window) = 0;
    virtual void SetCaption(TWindowHandle Window, const std::string& Caption) = 0;
    virtual void SetClientSize(TWindowHandle Window, int ClientWidth, int ClientHeight) = 0;
    // Showing a window makes it the active one.
    virtual void ShowWindow(TWindowHandle Window, bool Visible) = 0;
    virtual void AcceptFiles(TWindowHandle Window, bool Accept) = 0;

    // Repaint the rectangle in the next paint cycle.
    virtual void InvalidateRect(TWindowHandle Window, const TRect& Rect) = 0;
    // Paint the rectangle now (the client's PaintWindow runs before this returns).
    virtual void RepaintRect(TWindowHandle Window, const TRect& Rect) = 0;
    // Do the window's pending painting now.
    virtual void UpdateWindow(TWindowHandle Window) = 0;

    // Queue a task for the UI thread. Thread-safe; never blocks on the UI thread.
    virtual void Post(std::function<void()> Task) = 0;
    // Run the loop on the UI thread until Quit.
    virtual void Run() = 0;
    virtual void Quit() = 0;
    // Dispatch what is pending now (tasks, then painting) without waiting.
    virtual void ProcessMessages() = 0;
    virtual bool IsUIThread() const = 0;

    // Modal; the loop's posted tasks go on while the box or dialog is open.
    virtual void MessageBox(const std::string& Text, const std::string& Title, TMessageBoxIcon Icon) = 0;
    // True and the chosen path, or false when cancelled.
    virtual bool OpenDialog(const TOpenDialogOptions& Options, std::string& FileName) = 0;

    // The system clipboard (platform/graphics/Clipboard.h), which the
    // clipboard uses while this window system is installed; nullptr keeps
    // clipboard content inside the process.
    virtual IClipboardBackEnd* ClipboardBackEnd() { return nullptr; }
};

// The window system the components use, and its clipboard back end. The
// application installs it; it must outlive every form and timer.
void SetWindowSystem(IWindowSystem* System);
// Raises EInvalidOperation when none is installed.
IWindowSystem& GetWindowSystem();
bool HasWindowSystem();

// Call from inside a catch block around a dispatched task, paint or window
// callback: hands the error to the application's error report so that the
// loop goes on.
void HandleDispatchException() noexcept;

} // namespace kelmora
