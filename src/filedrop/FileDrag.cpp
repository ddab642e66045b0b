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

TFileDrag::TFileDrag(TComponent* AOwner) : TComponent(AOwner) {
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
    FHookProc = MakeObjectInstance([this](TMessage& Message) { HookedWndProc(Message); });
    FPreviousWindowProc = SetWindowProc(FOwnerWindow, FHookProc);
}

void TFileDrag::UnhookOwner() {
    if (FOwnerWindow == 0) return;
    SetWindowProc(FOwnerWindow, FPreviousWindowProc);
    FreeObjectInstance(FHookProc);
}

void TFileDrag::SetEnableDrop(bool Value) {
    FEnableDrop = Value;
    if (FOwnerWindow != 0) DragAcceptFiles(FOwnerWindow, Value);
}

void TFileDrag::HookedWndProc(TMessage& Message) {
    if (Message.Msg == WM_DROPFILES) {
        try {
            DropFiles(HDROP(Message.WParam));
        } catch (...) {
            HandleDispatchException();
        }
        Message.Result = 0;
        return;
    }
    Message.Result = CallWindowProc(FPreviousWindowProc, FOwnerWindow, Message.Msg, Message.WParam, Message.LParam);
}

void TFileDrag::SplitPath(const std::string& Path, std::string& NameOnly, std::string& Extension) {
    std::size_t nameStart = std::string::npos, extStart = std::string::npos;
    // From the end: the dot nearest the front of the name wins; the last
    // separator ends the scan.
    for (std::size_t i = Path.size(); i-- > 0;) {
        if (Path[i] == '.') {
            extStart = i + 1;
        } else if (Path[i] == '/') {
            nameStart = i + 1;
            break;
        }
    }
    NameOnly = nameStart == std::string::npos ? std::string() : Path.substr(nameStart);
    Extension = extStart == std::string::npos ? std::string() : Path.substr(extStart);
}

void TFileDrag::DropFiles(HDROP Drop) {
    std::vector<char> buffer(InitialNameBuffer);
    FNameWithPath.Clear();
    FNameOnly.Clear();
    FExtension.Clear();
    FFileCount = int(DragQueryFile(Drop, DragQueryFileCount, nullptr, 0));
    for (int i = 0; i < FFileCount; ++i) {
        const std::size_t need = std::size_t(DragQueryFile(Drop, std::uint32_t(i), nullptr, 0)) + 1;
        if (need > buffer.size()) buffer.assign(need, '\0');
        DragQueryFile(Drop, std::uint32_t(i), buffer.data(), std::uint32_t(buffer.size()));
        const std::string path(buffer.data());
        std::string name, extension;
        SplitPath(path, name, extension);
        FNameWithPath.Add(path);
        FNameOnly.Add(std::move(name));
        FExtension.Add(std::move(extension));
    }
    DragFinish(Drop);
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
