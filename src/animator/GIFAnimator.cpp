// TGIFAnimator: the control that holds an image, composes the shown frame and paints it.
#include "animator/GIFAnimator.h"

#include "platform/windowing/Forms.h"
#include "platform/windowing/WindowSystem.h"

namespace kelmora {

TGIFAnimator::TGIFAnimator(TComponent* AOwner) : TImageControl(AOwner) {
    FAnimationTimer = new TThreadTimer(this); // owned (and destroyed) as a component
    FImage = std::make_unique<TGIFImage>();
    SetPaletteGraphic(FImage.get());
    FImage->OnChange = [this](TObject* Sender) { HandleImageChange(Sender); };
}

TGIFAnimator::~TGIFAnimator() {
    FAlive.reset();
    // Destruction is silent.
    OnStart = nullptr;
    OnStop = nullptr;
    OnChange = nullptr;
    OnFrameChanged = nullptr;
    try {
        SetAnimate(false);
    } catch (...) {
        // The repaint request may ask the palette and so decode a frame that
        // fails; the timer is stopped by then and nothing is left to show.
    }
    // The timer goes first, so no tick can reach a half-destroyed control.
    if (FAnimationTimer != nullptr) {
        RemoveComponent(FAnimationTimer);
        delete FAnimationTimer;
        FAnimationTimer = nullptr;
    }
    SetPaletteGraphic(nullptr);
    FImage->OnChange = nullptr;
    FImage.reset();
}

void TGIFAnimator::SetImage(TPersistent* Source) { FImage->Assign(Source); }

void TGIFAnimator::HandleImageChange(TObject*) {
    ApplyAutoSize();
    FFrameIndex = FImage->FrameIndex();
    if (FFrameIndex >= 0 && FImage->FrameCount() > 0) SetTimerInterval();
    FComposer.Invalidate();
    PictureChanged();
    NotifyChange();
    RefreshPicture();
}

void TGIFAnimator::ApplyAutoSize() {
    if (ComponentState().Contains(csReading) || !FAutoSize || FImage->GetEmpty()) return;
    SetBounds(Left(), Top(), FImage->ScreenWidth(), FImage->ScreenHeight());
}

void TGIFAnimator::SetAutoSize(bool Value) {
    if (Value == FAutoSize) return;
    FAutoSize = Value;
    PictureChanged();
    ApplyAutoSize();
    RefreshPicture();
}

void TGIFAnimator::SetDisplayFlag(bool& Flag, bool Value) {
    if (Value == Flag) return;
    Flag = Value;
    PictureChanged();
    RefreshPicture();
    if (FAnimate) Repaint();
}

void TGIFAnimator::SetCenter(bool Value) { SetDisplayFlag(FCenter, Value); }
void TGIFAnimator::SetStretch(bool Value) { SetDisplayFlag(FStretch, Value); }
void TGIFAnimator::SetTransparent(bool Value) { SetDisplayFlag(FTransparent, Value); }

HPALETTE TGIFAnimator::GetPalette() { return FImage->GetEmpty() ? 0 : FImage->GetPalette(); }

void TGIFAnimator::SizeChanged() {
    TImageControl::SizeChanged();
    ApplyAutoSize();
}

std::unique_ptr<TBitmap> TGIFAnimator::ComposeFrame(int Index, TColor& TransColor) {
    return kelmora::ComposeFrame(*FImage, Index, TransColor, FTransparent);
}

std::unique_ptr<TBitmap> TGIFAnimator::ShownPicture() {
    TColor TransColor = clNone;
    auto Picture = ComposeFrame(FFrameIndex, TransColor);
    // DrawPicture keys on the alpha only then; otherwise the background colour shows.
    if (TransColor == clNone || !FTransparent) MakeOpaque(*Picture);
    return Picture;
}

void TGIFAnimator::Paint() {
    PaintPicture();
    if (FImage->GetTransparent() || FImage->GetEmpty()) PaintDesignFrame();
}

void TGIFAnimator::DrawPicture() {
    const int W = ClientWidth(), H = ClientHeight();
    if (W <= 0 || H <= 0) return;
    if (FPictureFailed) {
        PaintBackground();
        return;
    }
    try {
        if (!FBuffer || FBuffer->Width() != W || FBuffer->Height() != H)
            FBuffer = std::make_unique<TBitmap>(W, H, TPixelFormat::pf32bit);
        TBitmap& B = *FBuffer;
        B.Canvas().Brush.Color = Color();
        B.Canvas().FillRect(ClientRect());
        if (ShowsWhatLiesBeneath()) CopyParentImage(*this, B.Canvas());

        if (!FImage->GetEmpty() && FImage->ScreenWidth() > 0 && FImage->ScreenHeight() > 0 && FFrameIndex >= 0 &&
            FImage->FrameIndex() >= 0 && FImage->FrameIndex() < FImage->FrameCount()) {
            TColor TransColor = clNone;
            const TBitmap& F = FComposer.Compose(*FImage, FFrameIndex, TransColor, FTransparent);
            TRect D = Rect(0, 0, F.Width(), F.Height());
            if (FStretch)
                D = ClientRect();
            else if (FCenter)
                D = Rect((W - F.Width()) / 2, (H - F.Height()) / 2, (W - F.Width()) / 2 + F.Width(),
                         (H - F.Height()) / 2 + F.Height());
            // Where no frame left a pixel the picture is clear: B shows there.
            TBlitOptions Options;
            if (TransColor != clNone && FTransparent) Options.Key = TBlitKey::Alpha;
            StretchBlit(B.Canvas(), D, F, Rect(0, 0, F.Width(), F.Height()), Options);
        }
        Canvas().Draw(0, 0, B);
    } catch (...) {
        // Reported once (by whoever receives this); until the picture's inputs
        // change, paints show the background without raising.
        FPictureFailed = true;
        PaintBackground();
        // Ticks would only fail again (and be reported again).
        if (FAnimate) PostStop();
        throw;
    }
}

void TGIFAnimator::PostStop() {
    const std::weak_ptr<int> Alive = FAlive;
    const std::uint64_t Run = FRun;
    GetWindowSystem().Post([this, Alive, Run] {
        if (Alive.expired() || !FAnimate || FRun != Run) return;
        SetAnimate(false);
    });
}

bool TGIFAnimator::ShowsWhatLiesBeneath() { return FImage->GetTransparent() || FImage->GetEmpty(); }

void TGIFAnimator::PaintBackground() noexcept {
    try {
        TCanvas& C = Canvas();
        C.Brush.Color = Color();
        C.FillRect(ClientRect());
        if (ShowsWhatLiesBeneath()) CopyParentImage(*this, C);
    } catch (...) {
        // Nothing more can be shown; the failure was reported already.
    }
}

void TGIFAnimator::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    if (AWidth != Width() || AHeight != Height()) PictureChanged();
    TImageControl::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TGIFAnimator::NotifyChange() {
    if (OnChange) OnChange(this);
}
void TGIFAnimator::NotifyFrameChanged() {
    if (OnFrameChanged) OnFrameChanged(this);
}
void TGIFAnimator::NotifyStart() {
    if (OnStart) OnStart(this);
}
void TGIFAnimator::NotifyStop() {
    if (OnStop) OnStop(this);
}

} // namespace kelmora
