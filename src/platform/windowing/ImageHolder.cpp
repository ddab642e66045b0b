/*
 * Recomputes where the picture lands on each paint, from the picture's current size and the
 * control's client area. No layout is cached, so the setters and the picture's change handler only
 * have to invalidate the control.
 */
#include "platform/windowing/ImageHolder.h"

#include "platform/graphics/Bitmap.h"

namespace kelmora {

namespace {
constexpr int DefaultImageSize = 105;
}

TImage::TImage(TComponent* aOwner) : TGraphicControl(aOwner), FPicture(std::make_unique<TPicture>()) {
    TControlStyle style = ControlStyle();
    style.Include(csReplicatable);
    SetControlStyle(style);
    SetBounds(Left(), Top(), DefaultImageSize, DefaultImageSize);
    FPicture->OnChange = [this](TObject*) { Invalidate(); };
}

// The handler captures this, so it is cut off before the members and bases are torn down.
TImage::~TImage() { FPicture->OnChange = nullptr; }

void TImage::SetCenter(bool value) {
    if (value == FCenter) return;
    FCenter = value;
    Invalidate();
}

void TImage::SetStretch(bool value) {
    if (value == FStretch) return;
    FStretch = value;
    Invalidate();
}

TRect TImage::DestRect() const {
    if (FStretch) return ClientRect();
    const int w = FPicture->Width(), h = FPicture->Height();
    if (FCenter) {
        // A picture larger than the control is cropped evenly: 205 wide in 105 gives left -50 and
        // right 155.
        const int left = (ClientWidth() - w) / 2, top = (ClientHeight() - h) / 2;
        return Rect(left, top, left + w, top + h);
    }
    return Rect(0, 0, w, h);
}

void TImage::Paint() {
    if (ComponentState().Contains(csDesigning)) Canvas().FrameRect(ClientRect(), clBlack, true);
    TGraphic* graphic = FPicture->Graphic();
    if (graphic == nullptr || graphic->GetEmpty()) return;
    const TRect dest = DestRect();
    if (IsRectEmpty(dest)) return;
    Canvas().StretchDraw(dest, *graphic);
}

} // namespace kelmora
