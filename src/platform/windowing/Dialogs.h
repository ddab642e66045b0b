#pragma once
// TOpenPictureDialog: the modal file-open dialog with a preview pane.
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/graphics/Bitmap.h"
#include "platform/windowing/Component.h"
#include "platform/windowing/WindowSystem.h"

namespace kelmora {

enum TOpenOption { ofReadOnly, ofHideReadOnly, ofAllowMultiSelect, ofPathMustExist, ofFileMustExist };
using TOpenOptions = TSet<TOpenOption>;

class TOpenPictureDialog : public TComponent {
public:
    explicit TOpenPictureDialog(TComponent* AOwner);
    const char* ClassName() const override { return "TOpenPictureDialog"; }

    // Added to a typed name that has no extension ("GIF").
    const std::string& DefaultExt() const { return FDefaultExt; }
    void SetDefaultExt(const std::string& Value) { FDefaultExt = Value; }
    // "Description|pattern|Description|pattern..."
    const std::string& Filter() const { return FFilter; }
    void SetFilter(const std::string& Value) { FFilter = Value; }
    // 1-based entry of Filter selected when the dialog opens.
    int FilterIndex() const { return FFilterIndex; }
    void SetFilterIndex(int Value) { FFilterIndex = Value; }
    TOpenOptions Options() const { return FOptions; }
    void SetOptions(TOpenOptions Value) { FOptions = Value; }
    const std::string& Title() const { return FTitle; }
    void SetTitle(const std::string& Value) { FTitle = Value; }
    const std::string& InitialDir() const { return FInitialDir; }
    void SetInitialDir(const std::string& Value) { FInitialDir = Value; }
    // The chosen file after Execute; also where the dialog starts.
    const std::string& FileName() const { return FFileName; }
    void SetFileName(const std::string& Value) { FFileName = Value; }

    // What the preview pane shows for a selected path: a picture, nullptr
    // for none, or an exception whose message the pane shows.
    using TPreviewProc = std::function<std::unique_ptr<TBitmap>(const std::string& Path)>;
    const TPreviewProc& Preview() const { return FPreview; }
    void SetPreview(TPreviewProc Value) { FPreview = std::move(Value); }

    // Shows the dialog modally: true with FileName set, false when cancelled.
    bool Execute();

private:
    std::string FDefaultExt;
    std::string FFilter;
    int FFilterIndex = 1;
    TOpenOptions FOptions{ofHideReadOnly};
    std::string FTitle;
    std::string FInitialDir;
    std::string FFileName;
    TPreviewProc FPreview;
};

} // namespace kelmora
