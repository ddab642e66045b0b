// TGIFAnimator: the control that holds an image, composes the shown frame and paints it.
#include "animator/GIFAnimator.h"

#include <algorithm>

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

const TBitmap& TGIFAnimator::PlayedPicture(bool& Opaque, TRect& Changed) {
    TColor TransColor = clNone;
    const TBitmap& Picture = FComposer.Compose(*FImage, FFrameIndex, TransColor, FTransparent);
    Opaque = TransColor == clNone || !FTransparent;
    Changed = FComposer.Changed();
    return Picture;
}

void TGIFAnimator::Paint() {
    PaintPicture();
    if (FImage->GetTransparent() || FImage->GetEmpty()) PaintDesignFrame();
}

bool TGIFAnimator::HasPicture() {
    return !FImage->GetEmpty() && FImage->ScreenWidth() > 0 && FImage->ScreenHeight() > 0 && FFrameIndex >= 0 &&
           FImage->FrameIndex() >= 0 && FImage->FrameIndex() < FImage->FrameCount();
}

void TGIFAnimator::DrawPicture() {
    const int W = ClientWidth(), H = ClientHeight();
    if (W <= 0 || H <= 0) return;
    if (FPictureFailed) {
        PaintBackground();
        return;
    }
    try {
        // The canvas is the form's surface, itself the off-screen picture of the
        // window that reaches the screen in one copy once the paint is done: the
        // control draws straight onto it, so nothing shows half-drawn and no
        // buffer of its own is needed. Only what this paint reaches is drawn: a
        // picture far larger than the window, or a tick that changed a few rows,
        // costs what is shown.
        TCanvas& Target = Canvas();
        const TPoint O = Target.Origin();
        if (IsRectEmpty(IntersectRect(OffsetRect(Target.ClipRect(), -O.X, -O.Y), ClientRect()))) return;
        Target.Brush.Color = Color();
        Target.FillRect(ClientRect());
        if (ShowsWhatLiesBeneath()) CopyParentImage(*this, Target);

        if (HasPicture()) {
            TColor TransColor = clNone;
            const TBitmap& F = FComposer.Compose(*FImage, FFrameIndex, TransColor, FTransparent);
            // Where no frame left a pixel the picture is clear: what lies beneath shows.
            TBlitOptions Options;
            if (TransColor != clNone && FTransparent) Options.Key = TBlitKey::Alpha;
            StretchBlit(Target, PictureRect(), F, Rect(0, 0, F.Width(), F.Height()), Options);
        }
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

TRect TGIFAnimator::PictureRect() {
    const int W = ClientWidth(), H = ClientHeight(), SW = FImage->ScreenWidth(), SH = FImage->ScreenHeight();
    if (FStretch) return ClientRect();
    if (FCenter) return Rect((W - SW) / 2, (H - SH) / 2, (W - SW) / 2 + SW, (H - SH) / 2 + SH);
    return Rect(0, 0, SW, SH);
}

TRect TGIFAnimator::ShownArea(const TRect& ScreenArea) {
    if (IsRectEmpty(ScreenArea)) return {};
    const TRect D = PictureRect();
    if (!FStretch) return OffsetRect(ScreenArea, D.Left, D.Top);
    // A stretched pixel d samples screen pixel floor((d + 0.5) * SW / W): one
    // pixel more on each side covers every rounding.
    const std::int64_t W = D.Width(), H = D.Height(), SW = FImage->ScreenWidth(), SH = FImage->ScreenHeight();
    auto Low = [](std::int64_t V, std::int64_t To, std::int64_t From) { return V * To / From - 1; };
    auto High = [](std::int64_t V, std::int64_t To, std::int64_t From) { return (V * To + From - 1) / From + 1; };
    return Rect(std::int32_t(std::max<std::int64_t>(Low(ScreenArea.Left, W, SW), 0)),
                std::int32_t(std::max<std::int64_t>(Low(ScreenArea.Top, H, SH), 0)),
                std::int32_t(std::min(High(ScreenArea.Right, W, SW), W)),
                std::int32_t(std::min(High(ScreenArea.Bottom, H, SH), H)));
}

void TGIFAnimator::RepaintChange() {
    if (!Visible() || !HasPicture() || FPictureFailed) {
        Repaint();
        return;
    }
    // Nothing is shown: the next paint composes from scratch.
    TForm* Form = GetParentForm();
    if (Form == nullptr || !Form->Visible()) return;
    TRect Changed;
    try {
        TColor TransColor = clNone;
        FComposer.Compose(*FImage, FFrameIndex, TransColor, FTransparent);
        Changed = FComposer.Changed();
    } catch (...) {
        // The paint composes again and fails as any paint does.
        Repaint();
        return;
    }
    const TRect Area = IntersectRect(ShownArea(Changed), ClientRect());
    if (IsRectEmpty(Area)) return;
    const TRect At = FormRect();
    Form->RepaintArea(OffsetRect(Area, At.Left, At.Top));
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
