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
    explicit TOpenPictureDialog(TComponent* aOwner);
    const char* ClassName() const override { return "TOpenPictureDialog"; }

    // Added to a typed name that has no extension ("GIF").
    const std::string& DefaultExt() const { return FDefaultExt; }
    void SetDefaultExt(const std::string& value) { FDefaultExt = value; }
    // "Description|pattern|Description|pattern..."
    const std::string& Filter() const { return FFilter; }
    void SetFilter(const std::string& value) { FFilter = value; }
    // 1-based entry of Filter selected when the dialog opens.
    int FilterIndex() const { return FFilterIndex; }
    void SetFilterIndex(int value) { FFilterIndex = value; }
    TOpenOptions Options() const { return FOptions; }
    void SetOptions(TOpenOptions value) { FOptions = value; }
    const std::string& Title() const { return FTitle; }
    void SetTitle(const std::string& value) { FTitle = value; }
    const std::string& InitialDir() const { return FInitialDir; }
    void SetInitialDir(const std::string& value) { FInitialDir = value; }
    // The chosen file after Execute; also where the dialog starts.
    const std::string& FileName() const { return FFileName; }
    void SetFileName(const std::string& value) { FFileName = value; }

    // What the preview pane shows for a selected path: a picture, nullptr
    // for none, or an exception whose message the pane shows.
    using TPreviewProc = std::function<std::unique_ptr<TBitmap>(const std::string& path)>;
    const TPreviewProc& Preview() const { return FPreview; }
    void SetPreview(TPreviewProc value) { FPreview = std::move(value); }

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
