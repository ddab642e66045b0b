#pragma once
// The one interface between the component model and a window system (Qt for
// the program, headless for tests). Everything here is called on the UI
// thread, except Post, which any thread may call.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics/Types.h"
#include "platform/windowing/Font.h"
#include "platform/windowing/Input.h"

namespace kelmora {

class TBitmap;
class IClipboardBackEnd;

// 0 stands for "no window".
using TWindowHandle = std::uint64_t;
// A native child control of a window; 0 stands for "none" (as a parent: the
// window's client area itself).
using TControlHandle = std::uint64_t;

enum class TNativeControlKind {
    nkPushButton,
    nkCheckBox,
    // Two arrow buttons (left/right or up/down) that repeat while held.
    nkUpDown,
    // A plain container: its children are placed relative to it; it shows
    // the window's surface through.
    nkPanel,
};

struct TSize {
    int cx = 0;
    int cy = 0;
    bool operator==(const TSize&) const = default;
};

// Text turned 90 degrees counter-clockwise reads upwards.
enum class TTextAngle { ta0, ta90 };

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
    // With PicturePreview: what the preview pane shows for the selected
    // file. It may return nullptr (nothing to show) or raise; the pane then
    // shows the error's message.
    std::function<std::unique_ptr<TBitmap>(const std::string& path)> Preview;
};

// The viewer's save dialog and information dialog.
struct TSaveDialogOptions {
    std::string Title;
    // "Description|pattern|Description|pattern..."; the first entry is selected.
    std::string Filter;
    // Added to a typed name that has no extension ("png").
    std::string DefaultExt;
};

// One entry of a popup menu: its text and, right of it, its keys.
struct TPopupMenuItem {
    std::string Text;
    std::string Keys;
    bool Enabled = true;
    // A switch: shown with a tick when Checked.
    bool Checkable = false;
    bool Checked = false;
};

// A modal dialog of facts (label, value) above a table of rows.
struct TTableDialogOptions {
    std::string Title;
    std::vector<std::pair<std::string, std::string>> Facts;
    std::vector<std::string> Columns;
    std::vector<std::vector<std::string>> Rows;
    // Selected when the dialog opens; -1: none.
    int SelectedRow = -1;
    // The user chose a row (by mouse or keys) while the dialog is open; what
    // it raises goes to the error report.
    std::function<void(int row)> OnRowChosen;
};

// What a native child control reports back to its component.
class IControlClient {
public:
    virtual ~IControlClient() = default;
    // A push button was pressed, or a check box was clicked and its state
    // flipped (checked is the new state).
    virtual void ControlClicked(bool checked) = 0;
    // One click (or one auto-repeat step) on an up-down arrow.
    virtual void ArrowClicked(TUDBtnType button) = 0;
};

enum class TMouseAction { maDown, maUp, maMove, maDoubleClick };

struct TMouseInput {
    TMouseAction Action = TMouseAction::maMove;
    // The button that went down or up (for a move: mbLeft, unused).
    TMouseButton Button = mbLeft;
    // Modifier keys and the buttons held, after the event.
    TShiftState Shift;
    // Client coordinates.
    int X = 0;
    int Y = 0;
};

// A turn of the mouse wheel over the client area, outside the native controls.
struct TMouseWheelInput {
    // In eighths of a degree, 120 for one notch; positive: away from the
    // user (DeltaY) or to the right (DeltaX, tilted wheels and touchpads).
    int DeltaX = 0;
    int DeltaY = 0;
    TShiftState Shift;
    // Client coordinates.
    int X = 0;
    int Y = 0;
};

// What a top-level window reports back to its owner (a form).
class IWindowClient {
public:
    virtual ~IWindowClient() = default;
    // Paint the rectangle (client coordinates) into Surface(); the window
    // system shows the surface's rectangle afterwards.
    virtual void PaintWindow(const TRect& dirty) = 0;
    // The client-area pixels, pf32bit, client width x height.
    virtual const TBitmap& Surface() const = 0;
    // The user asked to close the window.
    virtual void CloseRequested() = 0;
    virtual void ActiveChanged(bool active) = 0;
    // The window system changed the client size (the user resized the window).
    virtual void ClientResized(int clientWidth, int clientHeight) = 0;
    // Local paths of one drop, in the order the drop lists them.
    virtual void FilesDropped(const std::vector<std::string>& paths) = 0;
    // Mouse input over the client area outside the native controls.
    virtual void MouseEvent(const TMouseInput& input) = 0;
    // A key went down anywhere in the window, before the focused native
    // control sees it; true keeps it from that control.
    virtual bool KeyPressed(TKeyCode key, TShiftState shift) = 0;

    // ---- the mouse wheel
    virtual void MouseWheel(const TMouseWheelInput& input) { (void)input; }
};

class IWindowSystem {
public:
    virtual ~IWindowSystem() = default;

    virtual TWindowHandle CreateWindow(IWindowClient& client, int clientWidth, int clientHeight) = 0;
    virtual void DestroyWindow(TWindowHandle window) = 0;
    virtual void SetCaption(TWindowHandle window, const std::string& caption) = 0;
    virtual void SetClientSize(TWindowHandle window, int clientWidth, int clientHeight) = 0;
    // Showing a window makes it the active one.
    virtual void ShowWindow(TWindowHandle window, bool visible) = 0;
    virtual void AcceptFiles(TWindowHandle window, bool accept) = 0;

    // Repaint the rectangle in the next paint cycle.
    virtual void InvalidateRect(TWindowHandle window, const TRect& rect) = 0;
    // Paint the rectangle now (the client's PaintWindow runs before this returns).
    virtual void RepaintRect(TWindowHandle window, const TRect& rect) = 0;
    // Do the window's pending painting now.
    virtual void UpdateWindow(TWindowHandle window) = 0;

    // Queue a task for the UI thread. Thread-safe; never blocks on the UI thread.
    virtual void Post(std::function<void()> task) = 0;
    // Run the loop on the UI thread until Quit.
    virtual void Run() = 0;
    virtual void Quit() = 0;
    // Dispatch what is pending now (tasks, then painting) without waiting.
    virtual void ProcessMessages() = 0;
    virtual bool IsUIThread() const = 0;

    // Modal; the loop's posted tasks go on while the box or dialog is open.
    virtual void MessageBox(const std::string& text, const std::string& title, TMessageBoxIcon icon) = 0;
    // True and the chosen path, or false when cancelled.
    virtual bool OpenDialog(const TOpenDialogOptions& options, std::string& fileName) = 0;

    // Native child controls. parent 0 is the window's client area; bounds
    // are relative to the parent. A new control is visible, enabled,
    // unchecked and without caption. Destroying a window or a panel
    // destroys the controls on it; their handles must not be used after.
    virtual TControlHandle CreateControl(TWindowHandle window, TControlHandle parent, TNativeControlKind kind,
                                         IControlClient& client) = 0;
    virtual void DestroyControl(TControlHandle control) = 0;
    virtual void SetControlBounds(TControlHandle control, const TRect& bounds) = 0;
    virtual void SetControlCaption(TControlHandle control, const std::string& caption) = 0;
    virtual void SetControlChecked(TControlHandle control, bool checked) = 0;
    virtual void SetControlEnabled(TControlHandle control, bool enabled) = 0;
    virtual void SetControlVisible(TControlHandle control, bool visible) = 0;
    virtual void SetControlFont(TControlHandle control, const TFont& font) = 0;
    // For up-downs.
    virtual void SetControlOrientation(TControlHandle control, TUDOrientation orientation) = 0;
    // The order in which Tab moves the focus through the window's controls;
    // the controls left out are passed by.
    virtual void SetFocusOrder(TWindowHandle window, const std::vector<TControlHandle>& order) = 0;

    // The mouse cursor over the window's client area.
    virtual void SetCursor(TWindowHandle window, TCursor cursor) = 0;

    // Draws text into target (pf32bit) with its top-left corner (of the
    // turned text's box, for ta90) at x, y in target pixels, clipped to clip.
    virtual void DrawText(TBitmap& target, const TRect& clip, int x, int y, const std::string& text, const TFont& font,
                          TTextAngle angle) = 0;
    // Width and height of text unturned.
    virtual TSize TextExtent(const std::string& text, const TFont& font) = 0;

    // The client area as shown, native controls included, as a pf32bit bitmap.
    virtual std::unique_ptr<TBitmap> GrabWindow(TWindowHandle window) = 0;

    // The viewer's save dialog and information dialog.
    // True and the chosen path (fileName comes in as the name proposed), or
    // false when cancelled; replacing a file that exists is confirmed in it.
    virtual bool SaveDialog(const TSaveDialogOptions& options, std::string& fileName) = 0;
    // Modal until the user closes it.
    virtual void TableDialog(const TTableDialogOptions& options) = 0;
    // Keyboard focus.
    // The native control of the window that has the keyboard focus; 0 when
    // the window itself (the picture) or nothing has it.
    virtual TControlHandle FocusedControl(TWindowHandle) { return 0; }

    // The system clipboard (platform/graphics/Clipboard.h), which the
    // clipboard uses while this window system is installed; nullptr keeps
    // clipboard content inside the process.
    virtual IClipboardBackEnd* ClipboardBackEnd() { return nullptr; }

    // ---- the viewer's context menu
    // Shows a popup menu at x, y of the window's client area until the user
    // chooses an entry or dismisses it; the index chosen, or -1.
    virtual int PopupMenu(TWindowHandle window, int x, int y, const std::vector<TPopupMenuItem>& items) = 0;

    // ---- the window against its screen: fitting and full screen
    // The largest client size the window can take: the available area of its
    // screen (panels and docks left out) less the window's frame.
    virtual TSize AvailableClientSize(TWindowHandle window) = 0;
    // The user cannot make the client area smaller than this.
    virtual void SetMinimumClientSize(TWindowHandle window, int clientWidth, int clientHeight) = 0;
    // Full screen: the client area covers the whole screen, without a frame;
    // leaving it gives the window back its size and place. The client hears
    // of the new size through ClientResized.
    virtual void SetFullScreen(TWindowHandle window, bool fullScreen) = 0;
    virtual bool FullScreen(TWindowHandle window) const = 0;
    // The user (or the window manager) maximized the window.
    virtual bool Maximized(TWindowHandle window) const = 0;
};

// The window system the components use, and its clipboard back end. The
// application installs it; it must outlive every form and timer.
void SetWindowSystem(IWindowSystem* system);
// Raises EInvalidOperation when none is installed.
IWindowSystem& GetWindowSystem();
bool HasWindowSystem();

// Call from inside a catch block around a dispatched task, paint or window
// callback: hands the error to the application's error report so that the
// loop goes on.
void HandleDispatchException() noexcept;

} // namespace kelmora
