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
TRect WindowGeometry(IWindowSystem& System, TWindowHandle Window);
bool WindowVisible(IWindowSystem& System, TWindowHandle Window);
std::string WindowTitle(IWindowSystem& System, TWindowHandle Window);

// Relative to the window's client area.
TRect ControlGeometry(IWindowSystem& System, TControlHandle Control);
std::string ControlText(IWindowSystem& System, TControlHandle Control);
bool ControlChecked(IWindowSystem& System, TControlHandle Control);
bool ControlVisible(IWindowSystem& System, TControlHandle Control);
std::string ControlFontFamily(IWindowSystem& System, TControlHandle Control);
int ControlFontPixels(IWindowSystem& System, TControlHandle Control);
// The native controls in the order Tab visits them, starting from First.
std::vector<TControlHandle> TabChain(IWindowSystem& System, TControlHandle First, std::size_t Count);

// A press and a release of the left button in the middle of the control
// (of the given arrow, for an up-down).
void ClickControl(IWindowSystem& System, TControlHandle Control, TUDBtnType Arrow = btNext);
// Left press and release at client coordinates of the window.
void ClickWindow(IWindowSystem& System, TWindowHandle Window, int X, int Y);
// A key such as "Space", "Ctrl+O" or "+" (QKeySequence's text form), to the
// focused widget of the window or the window itself.
void SendKey(IWindowSystem& System, TWindowHandle Window, const std::string& Key);
// A drag entering the window with text/uri-list data of these URIs, and its
// drop; true when the window took the drop.
bool DropUris(IWindowSystem& System, TWindowHandle Window, const std::vector<std::string>& Uris);
// Asks the window to close, as its title bar's button does.
void CloseWindow(IWindowSystem& System, TWindowHandle Window);

// The primary screen's available area.
TRect ScreenGeometry();

// While it lives, each modal window that is open is shown to Answer every
// 20 ms (title and text of a message box; title of a dialog) until Answer
// returns true; the window is then closed as cancelled.
class TModalAnswerer {
public:
    explicit TModalAnswerer(std::function<bool(const std::string& Title, const std::string& Text)> Answer);
    ~TModalAnswerer();
    TModalAnswerer(const TModalAnswerer&) = delete;
    TModalAnswerer& operator=(const TModalAnswerer&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

// For the open dialog that is the active modal window: the selected name
// filter; what its preview pane shows for Path (the text, or "picture W x H");
// and choosing Path as the user would (the dialog then closes accepted).
std::string ActiveDialogFilter();
std::string ActiveDialogPreview(const std::string& Path);
void AcceptActiveDialog(const std::string& Path);

// Writes a pf32bit bitmap as a PNG; false when it cannot.
bool SavePng(const TBitmap& Picture, const std::string& Path);

} // namespace kelmora::qttest
