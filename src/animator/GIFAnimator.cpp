// TGIFAnimator: the control that holds an image, composes the shown frame and paints it.
#include "animator/GIFAnimator.h"

#include <algorithm>

#include "platform/windowing/Forms.h"
#include "platform/windowing/WindowSystem.h"

namespace kelmora {

TGIFAnimator::TGIFAnimator(TComponent* aOwner) : TImageControl(aOwner) {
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

void TGIFAnimator::SetImage(TPersistent* source) { FImage->Assign(source); }

void TGIFAnimator::HandleImageChange(TObject*) {
    ApplyAutoSize();
    FFrameIndex = FImage->FrameIndex();
    if (FFrameIndex >= 0 && FImage->FrameCount() > 0) SetTimerInterval();
    FComposer.Invalidate();
    FShownFrame = -1;
    PictureChanged();
    NotifyChange();
    RefreshPicture();
}

void TGIFAnimator::ApplyAutoSize() {
    if (ComponentState().Contains(csReading) || !FAutoSize || FImage->GetEmpty()) return;
    SetBounds(Left(), Top(), FImage->ScreenWidth(), FImage->ScreenHeight());
}

void TGIFAnimator::SetAutoSize(bool value) {
    if (value == FAutoSize) return;
    FAutoSize = value;
    ApplyAutoSize();
    RefreshPicture();
}

void TGIFAnimator::SetDisplayFlag(bool& flag, bool value) {
    if (value == flag) return;
    flag = value;
    RefreshPicture();
    if (FAnimate) Repaint();
}

void TGIFAnimator::SetCenter(bool value) { SetDisplayFlag(FCenter, value); }
void TGIFAnimator::SetStretch(bool value) { SetDisplayFlag(FStretch, value); }
void TGIFAnimator::SetTransparent(bool value) { SetDisplayFlag(FTransparent, value); }

HPALETTE TGIFAnimator::GetPalette() { return FImage->GetEmpty() ? 0 : FImage->GetPalette(); }

void TGIFAnimator::SizeChanged() {
    TImageControl::SizeChanged();
    ApplyAutoSize();
}

std::unique_ptr<TBitmap> TGIFAnimator::ComposeFrame(int index, TColor& transColor) {
    return kelmora::ComposeFrame(*FImage, index, transColor, FTransparent);
}

std::unique_ptr<TBitmap> TGIFAnimator::ShownPicture() {
    TColor transColor = clNone;
    auto picture = ComposeFrame(FFrameIndex, transColor);
    // DrawPicture keys on the alpha only then; otherwise the background colour shows.
    if (DrawnOpaque(transColor)) MakeOpaque(*picture);
    return picture;
}

const TBitmap& TGIFAnimator::PlayedPicture(bool& opaque, TRect& changed) {
    TColor transColor = clNone;
    const TBitmap& picture = FComposer.Compose(*FImage, FFrameIndex, transColor, FTransparent);
    opaque = DrawnOpaque(transColor);
    changed = FComposer.Changed();
    return picture;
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
    const int w = ClientWidth(), h = ClientHeight();
    if (w <= 0 || h <= 0) return;
    if (FPictureFailed) {
        PaintShown();
        return;
    }
    try {
        // The canvas is the form's surface, itself the off-screen picture of the
        // window that reaches the screen in one copy once the paint is done: the
        // control draws straight onto it, so nothing shows half-drawn and no
        // buffer of its own is needed. Only what this paint reaches is drawn: a
        // picture far larger than the window, or a tick that changed a few rows,
        // costs what is shown.
        TCanvas& target = Canvas();
        const TPoint o = target.Origin();
        if (IsRectEmpty(IntersectRect(OffsetRect(target.ClipRect(), -o.X, -o.Y), ClientRect()))) return;
        target.Brush.Color = Color();
        target.FillRect(ClientRect());
        if (ShowsWhatLiesBeneath()) CopyParentImage(*this, target);

        if (HasPicture()) {
            DrawFrame(target, FFrameIndex);
            FShownFrame = FFrameIndex;
        }
    } catch (...) {
        // Reported once (by whoever receives this); until another frame or
        // image is chosen, paints show what was shown before without raising,
        // whatever the size or the display settings become.
        FPictureFailed = true;
        PaintShown();
        // Ticks would only fail again (and be reported again).
        if (FAnimate) PostStop();
        throw;
    }
}

void TGIFAnimator::DrawFrame(TCanvas& target, int frame) {
    TColor transColor = clNone;
    const TBitmap& f = FComposer.Compose(*FImage, frame, transColor, FTransparent);
    // Where no frame left a pixel the picture is clear: what lies beneath shows.
    TBlitOptions options;
    if (!DrawnOpaque(transColor)) options.Key = TBlitKey::Alpha;
    StretchBlit(target, PictureRect(), f, Rect(0, 0, f.Width(), f.Height()), options);
}

void TGIFAnimator::PaintShown() noexcept {
    PaintBackground();
    if (FShownFrame < 0 || !HasPicture()) return;
    try {
        DrawFrame(Canvas(), FShownFrame);
    } catch (...) {
        // It drew before; now nothing of it can be shown.
        FShownFrame = -1;
        PaintBackground();
    }
}

TRect TGIFAnimator::PictureRect() {
    const int w = ClientWidth(), h = ClientHeight(), sw = FImage->ScreenWidth(), sh = FImage->ScreenHeight();
    const int dx = -FPictureOffset.X, dy = -FPictureOffset.Y;
    if (FStretch) return OffsetRect(ClientRect(), dx, dy);
    if (FCenter) return OffsetRect(Rect((w - sw) / 2, (h - sh) / 2, (w - sw) / 2 + sw, (h - sh) / 2 + sh), dx, dy);
    return Rect(dx, dy, dx + sw, dy + sh);
}

void TGIFAnimator::SetPictureOffset(TPoint value) {
    value = {std::max(0, value.X), std::max(0, value.Y)};
    if (value.X == FPictureOffset.X && value.Y == FPictureOffset.Y) return;
    FPictureOffset = value;
    RefreshPicture();
}

TRect TGIFAnimator::ShownArea(const TRect& screenArea) {
    if (IsRectEmpty(screenArea)) return {};
    const TRect d = PictureRect();
    if (!FStretch) return OffsetRect(screenArea, d.Left, d.Top);
    // A stretched pixel d samples screen pixel floor((d + 0.5) * sw / w): one
    // pixel more on each side covers every rounding.
    const std::int64_t w = d.Width(), h = d.Height(), sw = FImage->ScreenWidth(), sh = FImage->ScreenHeight();
    auto low = [](std::int64_t v, std::int64_t to, std::int64_t from) { return v * to / from - 1; };
    auto high = [](std::int64_t v, std::int64_t to, std::int64_t from) { return (v * to + from - 1) / from + 1; };
    return OffsetRect(Rect(std::int32_t(std::max<std::int64_t>(low(screenArea.Left, w, sw), 0)),
                           std::int32_t(std::max<std::int64_t>(low(screenArea.Top, h, sh), 0)),
                           std::int32_t(std::min(high(screenArea.Right, w, sw), w)),
                           std::int32_t(std::min(high(screenArea.Bottom, h, sh), h))),
                      d.Left, d.Top);
}

void TGIFAnimator::RepaintChange() {
    if (!Visible() || !HasPicture() || FPictureFailed) {
        Repaint();
        return;
    }
    // Nothing is shown: the next paint composes from scratch.
    TForm* form = GetParentForm();
    if (form == nullptr || !form->Visible()) return;
    TRect changed;
    try {
        TColor transColor = clNone;
        FComposer.Compose(*FImage, FFrameIndex, transColor, FTransparent);
        changed = FComposer.Changed();
    } catch (...) {
        // The paint composes again and fails as any paint does.
        Repaint();
        return;
    }
    const TRect area = IntersectRect(ShownArea(changed), ClientRect());
    if (IsRectEmpty(area)) return;
    const TRect at = FormRect();
    form->RepaintArea(OffsetRect(area, at.Left, at.Top));
}

void TGIFAnimator::PostStop() {
    const std::weak_ptr<int> alive = FAlive;
    const std::uint64_t run = FRun;
    GetWindowSystem().Post([this, alive, run] {
        if (alive.expired() || !FAnimate || FRun != run) return;
        SetAnimate(false);
    });
}

bool TGIFAnimator::ShowsWhatLiesBeneath() { return FImage->GetTransparent() || FImage->GetEmpty(); }

void TGIFAnimator::PaintBackground() noexcept {
    try {
        TCanvas& c = Canvas();
        c.Brush.Color = Color();
        c.FillRect(ClientRect());
        if (ShowsWhatLiesBeneath()) CopyParentImage(*this, c);
    } catch (...) {
        // Nothing more can be shown; the failure was reported already.
    }
}

void TGIFAnimator::SetBounds(int aLeft, int aTop, int aWidth, int aHeight) {
    const bool resized = aWidth != Width() || aHeight != Height();
    TImageControl::SetBounds(aLeft, aTop, aWidth, aHeight);
    if (resized && OnResize) OnResize(this);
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
