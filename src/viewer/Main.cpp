#include "viewer/Main.h"

#include <malloc.h>

#include "assets/MainDefinition.h"
#include "platform/core/Strings.h"
#include "platform/graphics/Clipboard.h"
#include "platform/graphics/Picture.h"
#include "platform/windowing/Definitions.h"
#include "platform/windowing/StandardClasses.h"
#include "viewer/Commands.h"

namespace kelmora {

namespace {
// One up-down click grows or shrinks the picture by this many pixels.
constexpr int ResizeStep = 5;

// The open dialog's preview: the first frame of a GIF or a bitmap's picture.
std::unique_ptr<TBitmap> PreviewPicture(const std::string& path) {
    TPicture picture;
    picture.LoadFromFile(path);
    auto preview = std::make_unique<TBitmap>();
    // The result is a separate bitmap because picture, and the graphic it holds, end with this
    // function. A graphic that fits neither branch gives nullptr, which leaves the pane empty; an
    // error raised while loading passes through to the pane, which shows its message.
    if (auto* gif = dynamic_cast<TGIFImage*>(picture.Graphic()); gif != nullptr && !gif->GetEmpty())
        preview->Assign(&gif->Bitmap());
    else if (auto* bitmap = dynamic_cast<TBitmap*>(picture.Graphic()))
        preview->Assign(bitmap);
    else
        return nullptr;
    return preview;
}
} // namespace

void RegisterViewerClasses() {
    RegisterWindowingClasses();
    RegisterStandardControls();
    RegisterAnimatorClasses();
    RegisterFileDragClasses();
    RegisterComponentClass<Tfrm_Main>("Tfrm_Main", FormProperties<Tfrm_Main>());
}

Tfrm_Main::Tfrm_Main(TComponent* aOwner) : TForm(aOwner) {
    static const bool Registered = [] {
        RegisterViewerClasses();
        return true;
    }();
    (void)Registered;
    ReadDefinition(*this, definitions::Main(), definitions::MainHandlers(*this));
    BindParts(*this);
    OpenPictureDialog->SetPreview(PreviewPicture);

    // Around the designed window: the status line below it, told of every
    // change of the picture and its playback.
    StatusLine = new TStatusLine(this);
    StatusLine->SetHeight(TStatusLine::HeightFor(Font()));
    StatusLine->SetAlign(alBottom);
    StatusLine->SetParent(this);
    SetClientHeight(ClientHeight() + StatusLine->Height());
    const TNotifyEvent update = [this](TObject*) { UpdateStatusLine(*this); };
    // OnStart also tells the timing, below.
    gif_Animator->OnChange = gif_Animator->OnFrameChanged = gif_Animator->OnStop = gif_Animator->OnResize = update;
    UpdateStatusLine(*this);
    gif_Animator->OnPlayDelay = [this](std::uint32_t delayMs) { return Timing.PlayedDelay(delayMs); };
    gif_Animator->OnWrap = [this] { return Timing.AllowWrap(); };
    gif_Animator->OnStart = [this](TObject*) {
        const TGIFImage& image = *gif_Animator->Image();
        Timing.Started(image.LoopCount(), gif_Animator->FrameIndex() == image.FrameCount() - 1);
        UpdateStatusLine(*this);
    };
    FPictureView = std::make_unique<TPictureView>(*this);
    OnPictureSized = [this](TObject*) { FPictureView->FitWindowToPicture(); };
    FPictureView->SetBottomReserve([this] { return StatusLineHeight(*this); });
    // The right button opens the command menu wherever it is pressed: on the
    // window, the picture, a label or a bevel. The other buttons go to the
    // handlers already there.
    auto withMenu = [this](TControl& control) {
        control.OnMouseDown = [this, next = control.OnMouseDown, at = &control](TObject* Sender, TMouseButton button,
                                                                                TShiftState shift, int x, int y) {
            if (button != mbRight) {
                if (next) next(Sender, button, shift, x, y);
                return;
            }
            const TRect r = at == this ? TRect{} : at->FormRect();
            ShowCommandMenu(*this, x + r.Left, y + r.Top);
        };
    };
    withMenu(*this);
    for (int i = 0; i < ControlCount(); ++i)
        if (dynamic_cast<TWinControl*>(Controls(i)) == nullptr) withMenu(*Controls(i));
}

void Tfrm_Main::PictureSized() {
    if (OnPictureSized) OnPictureSized(this);
}

void Tfrm_Main::FormCreate(TObject*) {
    cmp_FileDrag->SetEnableDrop(true);
    scr_Vertical->SetPosition(std::int16_t(gif_Animator->Height()));
    scr_Horizontal->SetPosition(std::int16_t(gif_Animator->Width()));
}

void Tfrm_Main::FormShow(TObject*) {
    lbl_Height->SetCaption(std::to_string(gif_Animator->Height()));
    lbl_Width->SetCaption(std::to_string(gif_Animator->Width()));
}

void Tfrm_Main::btn_StartStopClick(TObject*) { gif_Animator->SetAnimate(!gif_Animator->Animate()); }

void Tfrm_Main::btn_LoadClick(TObject*) {
    if (!OpenPictureDialog->Execute()) return;
    LoadFile(OpenPictureDialog->FileName());
}

void Tfrm_Main::LoadFile(const std::string& fileName) {
    try {
        // A GIF without a single frame (a bare header, an empty file) would
        // show nothing at all: it fails like a damaged one, and the holder
        // keeps its picture.
        auto check = [](TGraphic& read) {
            if (auto* gif = dynamic_cast<TGIFImage*>(&read); gif != nullptr && gif->FrameCount() == 0)
                throw EInvalidGraphicOperation(strings::SGIFNoFrames);
        };
        std::unique_ptr<TGraphic> read = TakePreloaded ? TakePreloaded(fileName) : nullptr;
        const bool readAhead = read != nullptr;
        if (readAhead) {
            check(*read);
            img_Temp->Picture()->TakeGraphic(std::move(read));
        } else {
            img_Temp->Picture()->LoadFromFile(fileName, check);
        }
        ShowHeldPicture();
        // What the reading thread freed (the file's bytes, the holder's frame
        // 0) lies in that thread's heap, where this thread never reuses it.
        if (readAhead) malloc_trim(0);
    } catch (Exception& e) {
        // The box names the file under the message.
        if (e.FileName().empty()) e.SetFileName(fileName);
        throw;
    }
    FBrowser.Shown(fileName);
    State.FileName = fileName;
    State.Pasted = false;
    UpdateStatusLine(*this);
}

void Tfrm_Main::ShowHeldPicture() {
    gif_Animator->SetAnimate(false);
    gif_Animator->SetAutoSize(true);
    gif_Animator->SetStretch(true);
    gif_Animator->SetImage(img_Temp->Picture());
    // img_Temp is never shown: its decoded frames (frame 0, from the load)
    // would only double the animator's copies. Its picture stays as loaded.
    if (auto* held = dynamic_cast<TGIFImage*>(img_Temp->Picture()->Graphic())) held->ReleaseDecodedFrames();
    PictureSized();
}

void Tfrm_Main::CopyImage() { Clipboard().Assign(*gif_Animator->Image()); }

void Tfrm_Main::PasteImage() {
    TGIFImage pasted;
    Clipboard().AssignTo(pasted);
    img_Temp->Picture()->SetGraphic(&pasted);
    ShowHeldPicture();
    State.FileName.clear();
    State.Pasted = true;
    UpdateStatusLine(*this);
}

void Tfrm_Main::cmp_FileDragDrop(TObject*) {
    if (cmp_FileDrag->FileCount() <= 0) return;
    const std::string path = cmp_FileDrag->NameWithPath()[0];
    SetCaption(path);
    try {
        LoadFile(path);
    } catch (...) {
        // The drop says where the user looks: browsing goes on from there.
        FBrowser.Shown(path);
        throw;
    }
}

void Tfrm_Main::btn_ResetSizeClick(TObject*) {
    // The switch back on takes the image's size, also when it was on already.
    gif_Animator->SetAutoSize(false);
    gif_Animator->SetAutoSize(true);
    PictureSized();
}

void Tfrm_Main::GrowWidth(int delta) { gif_Animator->SetWidth(gif_Animator->Width() + delta); }
void Tfrm_Main::GrowHeight(int delta) { gif_Animator->SetHeight(gif_Animator->Height() + delta); }

// Reads the sizes back from the animator instead of computing them, so the labels show what it
// really took.
void Tfrm_Main::ShowSize() {
    lbl_Width->SetCaption(std::to_string(gif_Animator->Width()));
    lbl_Height->SetCaption(std::to_string(gif_Animator->Height()));
}

void Tfrm_Main::scr_HorizontalClick(TObject*, TUDBtnType button) {
    // AutoSize goes off first so that the animator's size can differ from the image's;
    // btn_ResetSizeClick turns it on again.
    gif_Animator->SetAutoSize(false);
    // The right arrow raises the position and grows the picture.
    const int delta = button == btNext ? ResizeStep : -ResizeStep;
    GrowWidth(delta);
    // Both sides change by the same number of pixels, not in proportion: at 100 x 80 the right
    // arrow asks for 105 x 85, which shifts the aspect ratio.
    if (chk_SyncResize->Checked()) GrowHeight(delta);
    ShowSize();
}

void Tfrm_Main::scr_VerticalClick(TObject*, TUDBtnType button) {
    gif_Animator->SetAutoSize(false);
    // The down arrow lowers the position and grows the picture.
    const int delta = button == btPrev ? ResizeStep : -ResizeStep;
    GrowHeight(delta);
    if (chk_SyncResize->Checked()) GrowWidth(delta);
    ShowSize();
}

// Flips the animator's own flag rather than copying the box's Checked, so the two must start out
// equal to stay in step.
void Tfrm_Main::chk_TransparentClick(TObject*) { gif_Animator->SetTransparent(!gif_Animator->Transparent()); }

void Tfrm_Main::PaintFailed(Exception& e) {
    if (e.FileName().empty()) e.SetFileName(State.FileName);
}

void Tfrm_Main::KeyDown(TKeyCode& key, TShiftState shift) {
    TForm::KeyDown(key, shift);
    RunCommandKey(*this, key, shift);
}

} // namespace kelmora
