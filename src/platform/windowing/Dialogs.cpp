// TOpenPictureDialog: the options go to the window system's open dialog.
#include "platform/windowing/Dialogs.h"

namespace kelmora {

// Gathers the dialog's settings into a TOpenDialogOptions and passes it to the window system with
// a copy of the file name. The name is written back only on success, so cancelling leaves FileName
// unchanged.
TOpenPictureDialog::TOpenPictureDialog(TComponent* aOwner) : TComponent(aOwner) {}

bool TOpenPictureDialog::Execute() {
    TOpenDialogOptions options;
    options.Title = FTitle;
    options.DefaultExt = FDefaultExt;
    options.Filter = FFilter;
    options.FilterIndex = FFilterIndex;
    options.InitialDir = FInitialDir;
    options.HideReadOnly = FOptions.Contains(ofHideReadOnly);
    options.PicturePreview = true;
    options.Preview = FPreview;
    std::string chosen = FFileName;
    if (!GetWindowSystem().OpenDialog(options, chosen)) return false;
    FFileName = chosen;
    return true;
}

} // namespace kelmora
