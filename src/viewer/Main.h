#pragma once
// Tfrm_Main: the viewer's one window. Its parts and their settings come from
// the embedded window definition (assets/Main.kfm); the class holds the
// handlers and nothing else. The picture, its size and the playing state live
// in gif_Animator; the path of the last dropped file in the caption; the
// last loaded picture in img_Temp's picture holder.
//
//     TGIFImageRegistration gif;                 // GIF start-up, before any window
//     TApplication app(windowSystem);
//     auto* form = app.CreateForm<Tfrm_Main>();  // reads the definition, then FormCreate
//     try {
//         if (argc > 1) form->LoadFile(argv[1]);
//     } catch (...) {
//         app.HandleException(form);            // its error box; the window goes on
//     }
//     app.Run();
#include <memory>
#include <string>

#include "animator/GIFAnimator.h"
#include "filedrop/FileDrag.h"
#include "platform/core/ClassRegistry.h"
#include "platform/windowing/Dialogs.h"
#include "platform/windowing/ExtCtrls.h"
#include "platform/windowing/Forms.h"
#include "platform/windowing/ImageHolder.h"
#include "platform/windowing/StdCtrls.h"
#include "viewer/Browse.h"
#include "viewer/StatusLine.h"
#include "viewer/Timing.h"
#include "viewer/View.h"
#include "viewer/ViewerState.h"

namespace kelmora {

class Tfrm_Main : public TForm {
public:
    // Registers the window's classes (once) and reads its definition.
    explicit Tfrm_Main(TComponent* aOwner);
    const char* ClassName() const override { return "Tfrm_Main"; }

    // Steps 2 to 6 of "Load file": the one load path of the button, a drop
    // and the command line. The picture holder loads the file by its
    // extension; playback stops; AutoSize and Stretch go on; the animator's
    // image takes the holder's picture. A failure ends the steps where it
    // happens and goes to the caller.
    void LoadFile(const std::string& fileName);
    // Ctrl+C: the animator's image to the clipboard, as a GIF and a bitmap.
    // Ctrl+V: the clipboard's image through the rest of the load path; a
    // plain picture becomes a one-frame image.
    void CopyImage();
    void PasteImage();

    // Handlers, as the definition binds them.
    void FormCreate(TObject* Sender);
    void FormShow(TObject* Sender);
    void btn_StartStopClick(TObject* Sender);
    void btn_LoadClick(TObject* Sender);
    void cmp_FileDragDrop(TObject* Sender);
    void btn_ResetSizeClick(TObject* Sender);
    void scr_HorizontalClick(TObject* Sender, TUDBtnType button);
    void scr_VerticalClick(TObject* Sender, TUDBtnType button);
    void chk_TransparentClick(TObject* Sender);

    // Files: browsing the folder (or the command line's files), the
    // image's information, saving what is shown.
    // LoadFile, then the caption names the file.
    void OpenFile(const std::string& fileName);
    // The first file opened, the others browsed with NextFile and PreviousFile.
    void OpenFiles(const std::vector<std::string>& fileNames);
    // Page Down and Page Up: the next or previous GIF; one that fails shows
    // its box and the step goes on, each file tried once.
    void NextFile() { StepFile(1); }
    void PreviousFile() { StepFile(-1); }
    TFileBrowser& Browser() { return FBrowser; }
    // Ctrl+S: the picture shown as a PNG; Ctrl+Shift+S: the image as a GIF;
    // each through a save dialog. A failure raises with the reason.
    void SavePicture();
    void SaveGIF();
    // Ctrl+I: the information dialog; choosing a frame's row stops
    // playback and shows that frame.
    void ShowInformation();

    // The status line under the designed area (viewer/StatusLine.h).
    TStatusLine* StatusLine = nullptr;
    // Its height while shown, else 0: the client area is the designed one
    // with this below it.
    int StatusLineHeight() const;
    void SetStatusLineVisible(bool visible);
    // Shows the picture's and the playback's state in it.
    void UpdateStatusLine();
    TViewerState State;
    // Speed, browsers' delays and the loop count (viewer/Timing.h); after a
    // change, TimingChanged plays the frame shown at its new interval.
    TPlaybackTiming Timing;
    void TimingChanged();

    // The parts, owned by the form.
    TGIFAnimator* gif_Animator = nullptr;
    TLabel3D* Label1 = nullptr;
    TLabel3D* Label2 = nullptr;
    TBevel* Bevel1 = nullptr;
    TBevel* Bevel2 = nullptr;
    TImage* img_Temp = nullptr;
    TLabel3D* lbl_Width = nullptr;
    TLabel3D* lbl_Height = nullptr;
    TUpDown* scr_Horizontal = nullptr;
    TUpDown* scr_Vertical = nullptr;
    TToolbarPanel* Toolbar1 = nullptr;
    TButton* btn_StartStop = nullptr;
    TButton* btn_Load = nullptr;
    TButton* btn_ResetSize = nullptr;
    TCheckBox* chk_SyncResize = nullptr;
    TCheckBox* chk_Transparent = nullptr;
    TOpenPictureDialog* OpenPictureDialog = nullptr;
    TFileDrag* cmp_FileDrag = nullptr;

    // ---- around the designed window: the window fits the picture
    // Zoom, fit, scrolling and full screen (viewer/View.h).
    TPictureView& PictureView() { return *FPictureView; }
    // Runs after the load path and "Reset size" have given the animator its
    // image's size: the window then fits the picture.
    TNotifyEvent OnPictureSized;

protected:
    // The keyboard: the keys of the command table (viewer/Commands.h). A key
    // taken here never reaches the focused control.
    void KeyDown(TKeyCode& key, TShiftState shift) override;
    // What fails to paint is the picture of the file shown.
    void PaintFailed(Exception& e) override;

private:
    TMethodTable Methods();
    // The load path after the picture holder took the picture.
    void ShowHeldPicture();
    // Each width or height step is its own change of the animator's bounds.
    void GrowWidth(int delta);
    void GrowHeight(int delta);
    void ShowSize();

    // Files
    void StepFile(int direction);
    TFileBrowser FBrowser;

    // Around the designed window
    void PictureSized();
    std::unique_ptr<TPictureView> FPictureView;
};

// Registers every class the main window's definition names, Tfrm_Main included.
void RegisterViewerClasses();

} // namespace kelmora
