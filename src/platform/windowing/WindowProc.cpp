/*
 * Keeps two process-wide tables, one from window handle to its control and current procedure, the
 * other from drop handle to the dropped paths. SendMessage runs whatever procedure is installed at
 * that moment, and a hook made with MakeObjectInstance passes messages on by giving the procedure
 * it replaced to CallWindowProc. Neither table is locked, so calls belong on the UI thread. A drop
 * stays in its table from NewDrop until DragFinish.
 */
#include "platform/windowing/WindowProc.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "platform/windowing/Forms.h"

namespace kelmora {

namespace {

struct TWindowEntry {
    TWinControl* Control = nullptr;
    TWindowProc Proc;
};

std::map<TWindowHandle, TWindowEntry>& Windows() {
    static std::map<TWindowHandle, TWindowEntry> windows;
    return windows;
}

std::map<HDROP, std::vector<std::string>>& Drops() {
    static std::map<HDROP, std::vector<std::string>> drops;
    return drops;
}
HDROP NextDrop = 1;

} // namespace

TWindowProc GetWindowProc(TWindowHandle window) {
    auto it = Windows().find(window);
    return it == Windows().end() ? TWindowProc() : it->second.Proc;
}

TWindowProc SetWindowProc(TWindowHandle window, TWindowProc proc) {
    auto it = Windows().find(window);
    if (it == Windows().end()) return {};
    return std::exchange(it->second.Proc, std::move(proc));
}

std::intptr_t CallWindowProc(const TWindowProc& proc, TWindowHandle window, std::uint32_t Msg, std::intptr_t wParam,
                             std::intptr_t lParam) {
    return proc ? proc(window, Msg, wParam, lParam) : 0;
}

std::intptr_t SendMessage(TWindowHandle window, std::uint32_t Msg, std::intptr_t wParam, std::intptr_t lParam) {
    // A copy: the procedure may replace itself while it runs.
    const TWindowProc proc = GetWindowProc(window);
    return CallWindowProc(proc, window, Msg, wParam, lParam);
}

TWindowProc MakeObjectInstance(TWndMethod method) {
    // The closure owns method, but whatever method refers to must outlive every copy of this
    // procedure, including one saved by a later hook.
    return [method = std::move(method)](TWindowHandle, std::uint32_t Msg, std::intptr_t wParam, std::intptr_t lParam) {
        TMessage message{Msg, wParam, lParam, 0};
        method(message);
        return message.Result;
    };
}

// Empties only the variable passed in. A copy installed with SetWindowProc stays in force, so a
// hook has to put the old procedure back as well.
void FreeObjectInstance(TWindowProc& instance) { instance = nullptr; }

void RegisterWindow(TWindowHandle window, TWinControl* control, TWindowProc defaultProc) {
    Windows()[window] = {control, std::move(defaultProc)};
}

void UnregisterWindow(TWindowHandle window) { Windows().erase(window); }

TWinControl* FindControl(TWindowHandle window) {
    auto it = Windows().find(window);
    return it == Windows().end() ? nullptr : it->second.Control;
}

HDROP NewDrop(std::vector<std::string> paths) {
    const HDROP drop = NextDrop++;
    Drops()[drop] = std::move(paths);
    return drop;
}

std::uint32_t DragQueryFile(HDROP drop, std::uint32_t index, char* buffer, std::uint32_t size) {
    auto it = Drops().find(drop);
    if (it == Drops().end()) return 0;
    const auto& paths = it->second;
    if (index == DragQueryFileCount) return std::uint32_t(std::min<std::size_t>(paths.size(), 0x7FFFFFFF));
    if (index >= paths.size()) return 0;
    const std::string& path = paths[index];
    const std::size_t length = std::min<std::size_t>(path.size(), 0x7FFFFFFE);
    if (buffer == nullptr) return std::uint32_t(length);
    if (size == 0) return 0;
    // One byte is kept for the terminator: a path of 10 characters with size 4 copies 3 and
    // returns 3, so a result of size - 1 can mean that the path was cut.
    const std::size_t n = std::min<std::size_t>(length, size - 1);
    std::memcpy(buffer, path.data(), n);
    buffer[n] = '\0';
    return std::uint32_t(n);
}

void DragFinish(HDROP drop) { Drops().erase(drop); }

void DragAcceptFiles(TWindowHandle window, bool accept) {
    if (auto* form = dynamic_cast<TForm*>(FindControl(window))) form->SetAcceptFiles(accept);
}

} // namespace kelmora
