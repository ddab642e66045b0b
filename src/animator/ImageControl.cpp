// TImageControl: the picture holder control.
#include "animator/ImageControl.h"

#include "platform/windowing/Forms.h"

namespace kelmora {

namespace {
constexpr int DefaultSize = 105;
}

TImageControl::TImageControl(TComponent* aOwner) : TGraphicControl(aOwner) {
    SetControlStyle({csCaptureMouse, csClickEvents, csOpaque, csDoubleClicks, csReplicatable});
    SetBounds(Left(), Top(), DefaultSize, DefaultSize);
    SetParentColor(true);
}

TImageControl::~TImageControl() = default;

void TImageControl::PaintPicture() {
    // Saving the old value instead of resetting to false keeps Drawing true for an outer paint
    // when calls nest.
    const bool saved = FDrawing;
    FDrawing = true;
    struct Restore {
        bool& Slot;
        bool Value;
        ~Restore() { Slot = Value; }
    } restore{FDrawing, saved};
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
    // With no palette there is nothing to realise, so the mark is dropped without a request.
    if (GetPalette() == 0) {
        FPaletteGraphic->SetPaletteModified(false);
        return false;
    }
    TForm* form = GetParentForm();
    // This exit leaves the modified mark set, so a later call can still report the change once the
    // form is active and has a handle.
    if (form == nullptr || !form->Active() || !form->HandleAllocated()) return false;
    if (FDrawing)
        form->Perform(WM_QUERYNEWPALETTE);
    else
        form->PostMessage(WM_QUERYNEWPALETTE);
    FPaletteGraphic->SetPaletteModified(false);
    return true;
}

void TImageControl::RefreshPicture() {
    // ReportPaletteChange is tested before FDrawing, so the report also goes out outside painting;
    // Update follows only inside it, where Invalidate is skipped.
    if (FPaletteGraphic != nullptr && ReportPaletteChange() && FDrawing) Update();
    if (!FDrawing) Invalidate();
}

} // namespace kelmora
