// TImageControl: the picture holder control.
#include "animator/ImageControl.h"

#include "platform/windowing/Forms.h"

namespace kelmora {

namespace {
constexpr int DefaultSize = 105;
}

TImageControl::TImageControl(TComponent* AOwner) : TGraphicControl(AOwner) {
    SetControlStyle({csCaptureMouse, csClickEvents, csOpaque, csDoubleClicks, csReplicatable});
    SetBounds(Left(), Top(), DefaultSize, DefaultSize);
    SetParentColor(true);
}

TImageControl::~TImageControl() = default;

void TImageControl::PaintPicture() {
    const bool Saved = FDrawing;
    FDrawing = true;
    struct Restore {
        bool& Slot;
        bool Value;
        ~Restore() { Slot = Value; }
    } restore{FDrawing, Saved};
    DrawPicture();
}

void TImageControl::PaintDesignFrame() {
    if (!ComponentState().Contains(csDesigning)) return;
    Canvas().FrameRect(Rect(0, 0, Width(), Height()), clBlack, true);
}

bool TImageControl::ReportPaletteChange() {
    if (!Visible() || ComponentState().Contains(csLoading) || FPaletteGraphic == nullptr ||
        !FPaletteGraphic->GetPaletteModified())
        return false;
    if (GetPalette() == 0) {
        FPaletteGraphic->SetPaletteModified(false);
        return false;
    }
    TForm* Form = GetParentForm();
    if (Form == nullptr || !Form->Active() || !Form->HandleAllocated()) return false;
    if (FDrawing)
        Form->Perform(WM_QUERYNEWPALETTE);
    else
        Form->PostMessage(WM_QUERYNEWPALETTE);
    FPaletteGraphic->SetPaletteModified(false);
    return true;
}

void TImageControl::RefreshPicture() {
    if (FPaletteGraphic != nullptr && ReportPaletteChange() && FDrawing) Update();
    if (!FDrawing) Invalidate();
}

} // namespace kelmora
