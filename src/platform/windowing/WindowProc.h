#pragma once
// Window procedures and dropped files, keyed by window handle.
//
// Every window a form creates has a window procedure: at first one that
// hands the message to the form's own WndProc. Anyone may read it and put
// another in its place (keeping the old one to pass messages on), which is
// how a component hooks its owner window. Messages that arrive from the
// window system for a window (a drop of files) and messages posted to a form
// go through the current procedure, so a hook sees them before the form's
// own handling.
//
// A drop arrives as the dropped-files message with a drop handle in its first
// parameter; DragQueryFile reads the paths of the drop, DragFinish releases it.
// All of it runs on the UI thread.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/windowing/Controls.h"
#include "platform/windowing/WindowSystem.h"

namespace kelmora {

inline constexpr std::uint32_t WM_DROPFILES = 0x0233;

using TWindowProc =
    std::function<std::intptr_t(TWindowHandle window, std::uint32_t Msg, std::intptr_t wParam, std::intptr_t lParam)>;
// A message method of an object.
using TWndMethod = std::function<void(TMessage& message)>;

// The window's current procedure; empty for a window that does not exist.
TWindowProc GetWindowProc(TWindowHandle window);
// Installs proc and returns the procedure it replaced; does nothing (and
// returns an empty one) for a window that does not exist.
TWindowProc SetWindowProc(TWindowHandle window, TWindowProc proc);
// Calls a saved procedure; 0 for an empty one.
std::intptr_t CallWindowProc(const TWindowProc& proc, TWindowHandle window, std::uint32_t Msg, std::intptr_t wParam,
                             std::intptr_t lParam);
// Through the window's current procedure; 0 for a window that does not exist.
std::intptr_t SendMessage(TWindowHandle window, std::uint32_t Msg, std::intptr_t wParam = 0, std::intptr_t lParam = 0);
// A window procedure that routes every message to method and returns its result.
TWindowProc MakeObjectInstance(TWndMethod method);
void FreeObjectInstance(TWindowProc& instance);

// For the owners of windows (forms): a new window and the control behind it,
// with its first procedure; and the window's end.
void RegisterWindow(TWindowHandle window, TWinControl* control, TWindowProc defaultProc);
void UnregisterWindow(TWindowHandle window);
// The control whose window it is, or nullptr.
TWinControl* FindControl(TWindowHandle window);

// Drop handles: 0 stands for none.
using HDROP = std::uintptr_t;
inline constexpr std::uint32_t DragQueryFileCount = 0xFFFFFFFF;

// A drop of these local paths, in the drop's order, until DragFinish.
HDROP NewDrop(std::vector<std::string> paths);
// index DragQueryFileCount: the number of files. buffer null: the length of
// file index's path, without the terminating zero. Otherwise copies at most
// size - 1 characters of it and a terminating zero into buffer and returns
// how many characters it copied. 0 for an unknown drop or index.
std::uint32_t DragQueryFile(HDROP drop, std::uint32_t index, char* buffer, std::uint32_t size);
// Releases the drop; nothing for an unknown one.
void DragFinish(HDROP drop);
// Whether the window takes dropped files; nothing for a window that does not exist.
void DragAcceptFiles(TWindowHandle window, bool accept);

} // namespace kelmora
