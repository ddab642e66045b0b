#pragma once
// For tests of the Qt window system: what its widgets show and real Qt
// events sent to them, without any Qt type in the interface.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/windowing/WindowSystem.h"

namespace kelmora::qttest {

// The client area on the screen (left, top, right, bottom); the window's frame is not counted.
TRect WindowGeometry(IWindowSystem& system, TWindowHandle window);
bool WindowVisible(IWindowSystem& system, TWindowHandle window);
std::string WindowTitle(IWindowSystem& system, TWindowHandle window);

// Relative to the window's client area.
TRect ControlGeometry(IWindowSystem& system, TControlHandle control);
std::string ControlText(IWindowSystem& system, TControlHandle control);
bool ControlChecked(IWindowSystem& system, TControlHandle control);
bool ControlVisible(IWindowSystem& system, TControlHandle control);
std::string ControlFontFamily(IWindowSystem& system, TControlHandle control);
int ControlFontPixels(IWindowSystem& system, TControlHandle control);
// The native controls in the order Tab visits them, starting from first.
std::vector<TControlHandle> TabChain(IWindowSystem& system, TControlHandle first, std::size_t count);

// A press and a release of the left button in the middle of the control
// (of the given arrow, for an up-down).
void ClickControl(IWindowSystem& system, TControlHandle control, TUDBtnType arrow = btNext);
// Left press and release at client coordinates of the window.
void ClickWindow(IWindowSystem& system, TWindowHandle window, int x, int y);
// A press and release of the right button there.
void RightClickWindow(IWindowSystem& system, TWindowHandle window, int x, int y);

// While it lives, each popup menu that opens is answered: choose gets its
// entries' texts ("Next frame\tRight, .", with "(disabled) " and "(ticked) "
// before them as they are shown) and returns the index to choose, or -1 to
// close the menu.
class TPopupMenuAnswerer {
public:
    explicit TPopupMenuAnswerer(std::function<int(const std::vector<std::string>& entries)> choose);
    ~TPopupMenuAnswerer();
    TPopupMenuAnswerer(const TPopupMenuAnswerer&) = delete;
    TPopupMenuAnswerer& operator=(const TPopupMenuAnswerer&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};
// A key such as "Space", "Ctrl+O" or "+" (QKeySequence's text form), to the
// focused widget of the window or the window itself.
void SendKey(IWindowSystem& system, TWindowHandle window, const std::string& key);
// A drag entering the window with text/uri-list data of these URIs, and its
// drop; true when the window took the drop.
bool DropUris(IWindowSystem& system, TWindowHandle window, const std::vector<std::string>& uris);
// Gives the keyboard focus to the control (0: the window itself), as Tab would.
void FocusControl(IWindowSystem& system, TWindowHandle window, TControlHandle control);
// What a drop's source offers (and proposes), and what the window took it as.
enum class TDropAction { daNone, daCopy, daMove, daLink };
// As DropUris, with a source that offers these actions and proposes one; gives
// the action the window answered the drop with (daNone: it was refused, at
// the enter or at the drop).
TDropAction DropUrisOffering(IWindowSystem& system, TWindowHandle window, const std::vector<std::string>& uris,
                             const std::vector<TDropAction>& offered, TDropAction proposed);
// Asks the window to close, as its title bar's button does.
void CloseWindow(IWindowSystem& system, TWindowHandle window);

// The primary screen's available area.
TRect ScreenGeometry();

// ---- the window against its screen, and the wheel
// The least client size the user can resize the window to.
TSize WindowMinimumSize(IWindowSystem& system, TWindowHandle window);
// The user resizes the window (as a window manager would) to this client size, no smaller than its minimum.
void ResizeWindow(IWindowSystem& system, TWindowHandle window, int clientWidth, int clientHeight);
// A turn of the wheel over client coordinates x, y (120 for one notch away
// from the user); shift, ctrl: the modifiers held.
void WheelWindow(IWindowSystem& system, TWindowHandle window, int x, int y, int deltaY, bool shift = false,
                 bool ctrl = false);

// While it lives, each modal window that is open is shown to answer every
// 20 ms (title and text of a message box; title of a dialog) until answer
// returns true; the window is then closed as cancelled.
class TModalAnswerer {
public:
    explicit TModalAnswerer(std::function<bool(const std::string& title, const std::string& text)> answer);
    ~TModalAnswerer();
    TModalAnswerer(const TModalAnswerer&) = delete;
    TModalAnswerer& operator=(const TModalAnswerer&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

// For the open dialog that is the active modal window: the selected name
// filter; what its preview pane shows for path (the text, or "picture W x H");
// and choosing path as the user would (the dialog then closes accepted, once
// the answer has returned, or shows why it cannot).
std::string ActiveDialogFilter();
std::string ActiveDialogPreview(const std::string& path);
void AcceptActiveDialog(const std::string& path);

// For the table dialog (the viewer's information) that is the active modal
// window: its facts as "label value" lines, its rows and the selected row
// (-1: none); choosing a row clicks its first cell as the user would.
struct TActiveTable {
    std::vector<std::string> Facts;
    std::vector<std::vector<std::string>> Rows;
    int Selected = -1;
};
TActiveTable ActiveTableDialog();
void ChooseActiveTableRow(int row);

// Runs the window system's loop until done or five seconds have passed; false on the timeout.
bool WaitFor(IWindowSystem& system, const std::function<bool()>& done);

// Writes a pf32bit bitmap as a PNG; false when it cannot.
bool SavePng(const TBitmap& picture, const std::string& path);

} // namespace kelmora::qttest
