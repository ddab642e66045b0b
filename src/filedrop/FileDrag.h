#pragma once
// TFileDrag: a non-visual component that lets its owner window accept files
// dropped on it. At creation it hooks the owner form's window procedure; each
// dropped-files message is read into three lists (full path, file name,
// extension: entry i of each belongs to file i), FileCount, and then OnDrop.
// Every other message passes on to the window's previous procedure
// unchanged. Drop acceptance starts off; the owner turns it on with
// SetEnableDrop(true).
//
//     auto* drag = new TFileDrag(form);          // owned by the form
//     drag->OnDrop = [&](TObject*) { Load(drag->NameWithPath()[0]); };
//     drag->SetEnableDrop(true);
#include <string>

#include "platform/core/Classes.h"
#include "platform/windowing/Component.h"
#include "platform/windowing/WindowProc.h"

namespace kelmora {

class TFileDrag : public TComponent {
public:
    // Attaches to the owner's window when the owner is a form (creating the
    // window if need be); otherwise stays detached and never sees a drop.
    explicit TFileDrag(TComponent* aOwner);
    // Puts the window's previous procedure back and turns acceptance off.
    ~TFileDrag() override;
    const char* ClassName() const override { return "TFileDrag"; }

    // The lists of the last drop; the objects themselves never change.
    const TStringList& NameWithPath() const { return FNameWithPath; }
    const TStringList& NameOnly() const { return FNameOnly; }
    const TStringList& Extension() const { return FExtension; }
    // Files of the last drop; 0 after creation.
    int FileCount() const { return FFileCount; }

    bool EnableDrop() const { return FEnableDrop; }
    // Stores value and tells the owner window on every call, also when the
    // value does not change; without an owner window it only stores.
    void SetEnableDrop(bool value);

    // The owner's window, or 0 when detached.
    TWindowHandle OwnerWindow() const { return FOwnerWindow; }

    // Called with the component as sender after a drop has been read.
    TNotifyEvent OnDrop;

    // Splits a path: the name is what follows the last "/" (empty without
    // one); the extension what follows the first "." of the name (empty
    // without one).
    static void SplitPath(const std::string& path, std::string& nameOnly, std::string& extension);

protected:
    void HookOwner();
    void UnhookOwner();
    // The owner window's procedure while attached.
    void HookedWndProc(TMessage& message);
    // Reads the drop into the lists, finishes it, then OnDrop.
    void DropFiles(HDROP drop);

private:
    TStringList FNameWithPath;
    TStringList FNameOnly;
    TStringList FExtension;
    int FFileCount = 0;
    bool FEnableDrop = false;
    TWindowHandle FOwnerWindow = 0;
    TWindowProc FPreviousWindowProc;
    TWindowProc FHookProc;
};

// Registers TFileDrag (EnableDrop, OnDrop) with the class registry.
void RegisterFileDragClasses();

} // namespace kelmora
