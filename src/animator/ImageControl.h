#pragma once
// TImageControl: the base of windowless controls that show a picture. It
// gives them the painting frame (Drawing around DrawPicture), the outline a
// form designer shows, and the report of palette changes to the form.
#include "platform/graphics/Graphic.h"
#include "platform/windowing/Controls.h"

namespace kelmora {

class TImageControl : public TGraphicControl {
public:
    // Opaque, mouse-capturing, click and double-click reporting; 105 x 105;
    // its colour follows the parent's.
    explicit TImageControl(TComponent* aOwner);
    ~TImageControl() override;
    const char* ClassName() const override { return "TImageControl"; }

    // True while the control paints its picture.
    bool Drawing() const { return FDrawing; }
    // The graphic whose palette changes are reported; not owned.
    TGraphic* PaletteGraphic() const { return FPaletteGraphic; }
    void SetPaletteGraphic(TGraphic* value) { FPaletteGraphic = value; }

protected:
    // Runs DrawPicture with Drawing set; Drawing gets its old value back on every way out.
    void PaintPicture();
    // In a form designer: a dashed outline of the control; elsewhere nothing.
    void PaintDesignFrame();
    // Asks the form to realise palettes again after PaletteGraphic's palette
    // changed; true when the request went out.
    bool ReportPaletteChange();
    // After a change: report the palette, then repaint later (or, while
    // drawing, finish pending painting now when the palette was reported).
    void RefreshPicture();
    // Draws the whole control onto Canvas().
    virtual void DrawPicture() = 0;

private:
    bool FDrawing = false;
    TGraphic* FPaletteGraphic = nullptr;
};

} // namespace kelmora
