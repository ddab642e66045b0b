#pragma once
// TImage: a windowless control that shows the graphic of its own picture
// holder (TPicture) at the top left, centred, or stretched over the whole
// control. A change of the picture repaints it.
#include <memory>

#include "platform/graphics/Picture.h"
#include "platform/windowing/Controls.h"

namespace kelmora {

class TImage : public TGraphicControl {
public:
    // 105 x 105, centring and stretching off, an empty picture.
    explicit TImage(TComponent* aOwner);
    ~TImage() override;
    const char* ClassName() const override { return "TImage"; }

    // The control's own picture holder; never replaced by another object.
    TPicture* Picture() const { return FPicture.get(); }
    // Copies value into Picture().
    void SetPicture(TPicture* value) { FPicture->Assign(value); }
    // The picture is centred in the control (ignored while Stretch is on).
    bool Center() const { return FCenter; }
    void SetCenter(bool value);
    // The picture fills the whole control.
    bool Stretch() const { return FStretch; }
    void SetStretch(bool value);

    // Where the picture lands, in the control's coordinates.
    TRect DestRect() const;

protected:
    void Paint() override;

private:
    std::unique_ptr<TPicture> FPicture;
    bool FCenter = false;
    bool FStretch = false;
};

} // namespace kelmora
