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

TWindowProc GetWindowProc(TWindowHandle Window) {
    auto it = Windows().find(Window);
    return it == Windows().end() ? TWindowProc() : it->second.Proc;
}

TWindowProc SetWindowProc(TWindowHandle Window, TWindowProc Proc) {
    auto it = Windows().find(Window);
    if (it == Windows().end()) return {};
    return std::exchange(it->second.Proc, std::move(Proc));
}

std::intptr_t CallWindowProc(const TWindowProc& Proc, TWindowHandle Window, std::uint32_t Msg, std::intptr_t WParam,
                             std::intptr_t LParam) {
    return Proc ? Proc(Window, Msg, WParam, LParam) : 0;
}

std::intptr_t SendMessage(TWindowHandle Window, std::uint32_t Msg, std::intptr_t WParam, std::intptr_t LParam) {
    // A copy: the procedure may replace itself while it runs.
    const TWindowProc proc = GetWindowProc(Window);
    return CallWindowProc(proc, Window, Msg, WParam, LParam);
}

TWindowProc MakeObjectInstance(TWndMethod Method) {
    return [Method = std::move(Method)](TWindowHandle, std::uint32_t Msg, std::intptr_t WParam, std::intptr_t LParam) {
        TMessage message{Msg, WParam, LParam, 0};
        Method(message);
        return message.Result;
    };
}

void FreeObjectInstance(TWindowProc& Instance) { Instance = nullptr; }

void RegisterWindow(TWindowHandle Window, TWinControl* Control, TWindowProc DefaultProc) {
    Windows()[Window] = {Control, std::move(DefaultProc)};
}

void UnregisterWindow(TWindowHandle Window) { Windows().erase(Window); }

TWinControl* FindControl(TWindowHandle Window) {
    auto it = Windows().find(Window);
    return it == Windows().end() ? nullptr : it->second.Control;
}

HDROP NewDrop(std::vector<std::string> Paths) {
    const HDROP drop = NextDrop++;
    Drops()[drop] = std::move(Paths);
    return drop;
}

std::uint32_t DragQueryFile(HDROP Drop, std::uint32_t Index, char* Buffer, std::uint32_t Size) {
    auto it = Drops().find(Drop);
    if (it == Drops().end()) return 0;
    const auto& paths = it->second;
    if (Index == DragQueryFileCount) return std::uint32_t(std::min<std::size_t>(paths.size(), 0x7FFFFFFF));
    if (Index >= paths.size()) return 0;
    const std::string& path = paths[Index];
    const std::size_t length = std::min<std::size_t>(path.size(), 0x7FFFFFFE);
    if (Buffer == nullptr) return std::uint32_t(length);
    if (Size == 0) return 0;
    const std::size_t n = std::min<std::size_t>(length, Size - 1);
    std::memcpy(Buffer, path.data(), n);
    Buffer[n] = '\0';
    return std::uint32_t(n);
}

void DragFinish(HDROP Drop) { Drops().erase(Drop); }

void DragAcceptFiles(TWindowHandle Window, bool Accept) {
    if (auto* form = dynamic_cast<TForm*>(FindControl(Window))) form->SetAcceptFiles(Accept);
}

} // namespace kelmora
