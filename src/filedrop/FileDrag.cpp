/*
 * Puts its own procedure in front of an owning form's window procedure and turns each
 * dropped-files message into three parallel lists. HookedWndProc hands such a message to
 * DropFiles, which splits every path with SplitPath, releases the drop and then calls OnDrop.
 * FOwnerWindow ties the parts together: while it is 0, unhooking does nothing and SetEnableDrop
 * only stores its value.
 */
#include "filedrop/FileDrag.h"

#include <algorithm>
#include <vector>

#include "platform/windowing/Definitions.h"
#include "platform/windowing/Forms.h"

namespace kelmora {

namespace {
// Grows when a drop reports a longer path.
constexpr std::size_t InitialNameBuffer = 128;
} // namespace

TFileDrag::TFileDrag(TComponent* aOwner) : TComponent(aOwner) {
    // Hooking comes first because SetEnableDrop reaches the window only once FOwnerWindow is set.
    HookOwner();
    SetEnableDrop(FEnableDrop);
}

TFileDrag::~TFileDrag() {
    // Destruction never raises: the window system may already be gone.
    try {
        UnhookOwner();
        SetEnableDrop(false);
    } catch (...) {}
}

void TFileDrag::HookOwner() {
    auto* form = dynamic_cast<TForm*>(Owner());
    if (form == nullptr) {
        FEnableDrop = false;
        return;
    }
    FOwnerWindow = form->Handle();
    FHookProc = MakeObjectInstance([this](TMessage& message) { HookedWndProc(message); });
    FPreviousWindowProc = SetWindowProc(FOwnerWindow, FHookProc);
}

void TFileDrag::UnhookOwner() {
    if (FOwnerWindow == 0) return;
    // The previous procedure goes back before the instance is freed, so the window does not keep
    // pointing at a freed one.
    SetWindowProc(FOwnerWindow, FPreviousWindowProc);
    FreeObjectInstance(FHookProc);
}

void TFileDrag::SetEnableDrop(bool value) {
    FEnableDrop = value;
    if (FOwnerWindow != 0) DragAcceptFiles(FOwnerWindow, value);
}

void TFileDrag::HookedWndProc(TMessage& message) {
    if (message.Msg == WM_DROPFILES) {
        // An exception, also one from an OnDrop handler, is handled here and does not leave the
        // window procedure; the message counts as handled either way.
        try {
            DropFiles(HDROP(message.WParam));
        } catch (...) {
            HandleDispatchException();
        }
        message.Result = 0;
        return;
    }
    message.Result = CallWindowProc(FPreviousWindowProc, FOwnerWindow, message.Msg, message.WParam, message.LParam);
}

void TFileDrag::SplitPath(const std::string& path, std::string& nameOnly, std::string& extension) {
    std::size_t nameStart = std::string::npos, extStart = std::string::npos;
    // From the end: the dot nearest the front of the name wins; the last
    // separator ends the scan.
    for (std::size_t i = path.size(); i-- > 0;) {
        // Each dot further left overwrites extStart, so "/a/b.tar.gz" gives the name "b.tar.gz"
        // and the extension "tar.gz". Dots in directory names are not reached.
        if (path[i] == '.') {
            extStart = i + 1;
        } else if (path[i] == '/') {
            nameStart = i + 1;
            break;
        }
    }
    nameOnly = nameStart == std::string::npos ? std::string() : path.substr(nameStart);
    extension = extStart == std::string::npos ? std::string() : path.substr(extStart);
}

void TFileDrag::DropFiles(HDROP drop) {
    std::vector<char> buffer(InitialNameBuffer);
    FNameWithPath.Clear();
    FNameOnly.Clear();
    FExtension.Clear();
    FFileCount = int(DragQueryFile(drop, DragQueryFileCount, nullptr, 0));
    for (int i = 0; i < FFileCount; ++i) {
        // The extra 1 is for the terminating null: a path of 200 characters needs 201 and grows
        // the buffer, which later files reuse.
        const std::size_t need = std::size_t(DragQueryFile(drop, std::uint32_t(i), nullptr, 0)) + 1;
        if (need > buffer.size()) buffer.assign(need, '\0');
        DragQueryFile(drop, std::uint32_t(i), buffer.data(), std::uint32_t(buffer.size()));
        const std::string path(buffer.data());
        std::string name, extension;
        SplitPath(path, name, extension);
        FNameWithPath.Add(path);
        FNameOnly.Add(std::move(name));
        FExtension.Add(std::move(extension));
    }
    // The paths are copied by now, so the drop can be released before OnDrop, and a handler that
    // raises does not leave it open.
    DragFinish(drop);
    if (OnDrop) OnDrop(this);
}

void RegisterFileDragClasses() {
    RegisterComponentClass<TFileDrag>(
        "TFileDrag", {
                         BooleanProperty<TFileDrag>("EnableDrop", [](TFileDrag& d, bool v) { d.SetEnableDrop(v); }),
                         EventProperty<TFileDrag>("OnDrop", &TFileDrag::OnDrop),
                     });
}

} // namespace kelmora
