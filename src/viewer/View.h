#pragma once
// TPictureView: the window around the picture. After a load or "Reset size"
// the window takes the size that shows the whole animator at its place (and
// what lies under the designed area), within the screen; a picture too large
// for that is shown fitted. It fits the picture to the window, zooms in steps
// of a quarter of the image's size, scrolls a picture the window cannot show
// whole (wheel, Shift+arrows, middle-button drag) and switches full screen.
//
// Everything goes around Tfrm_Main's designed window: a size change of the
// picture is the one an up-down click makes (AutoSize off, then the width,
// then the height, each its own change of the bounds); the labels, the
// up-down positions and the parts' places are left alone.
#include <functional>
#include <memory>

#include "platform/graphics/Types.h"
#include "platform/windowing/Input.h"
#include "platform/windowing/WindowSystem.h"

namespace kelmora {

class Tfrm_Main;

class TPictureView {
public:
    // Hooks the form's wheel and resize, and the animator's middle button.
    explicit TPictureView(Tfrm_Main& form);
    // Its hooks then do nothing.
    ~TPictureView();
    TPictureView(const TPictureView&) = delete;
    TPictureView& operator=(const TPictureView&) = delete;

    // The client area the window is designed for.
    static constexpr TSize DesignedClientSize{276, 317};
    // Room left right of and below the picture when the window fits it.
    static constexpr int PictureMargin = 8;
    // Zoom steps are quarters of the image's size, up to this many.
    static constexpr int MaxZoomQuarters = 64;
    // The largest side a zoom step makes.
    static constexpr int MaxZoomSide = 32767;
    // Pixels one Shift+arrow moves the picture; one wheel notch moves three times as far.
    static constexpr int ScrollStep = 32;

    // Height of what lies under the designed area (the status line); 0 when
    // unset. Setting it applies the minimum size again.
    void SetBottomReserve(std::function<int()> reserve);

    // The window takes the size that shows the whole picture at its place,
    // never below the designed size nor beyond the screen's available area;
    // a picture that cannot fit is fitted first. In full screen, or
    // maximized, only the picture is fitted, when it cannot be shown whole.
    // Scrolled back to 0, 0.
    void FitWindowToPicture();
    // The picture, aspect kept, as large as the window shows it whole.
    void FitPictureToWindow();
    // The next step of a quarter of the image's size up or down (at least a
    // quarter; at most MaxZoomQuarters or MaxZoomSide). False when there is none.
    bool ZoomIn();
    bool ZoomOut();
    // F11, and Esc, which leaves full screen only (false when not in it).
    void ToggleFullScreen();
    bool LeaveFullScreen();
    // Moves the part shown by dx, dy pixels, within ScrollRange.
    void ScrollBy(int dx, int dy);

    // The smallest client size at which the toolbar and the check boxes stay
    // reachable (and what lies under the designed area shows).
    TSize MinimumClientSize() const;
    // What the window needs to show the whole picture at its place.
    TSize NeededClientSize() const;
    // How far the picture can be scrolled: how much of it lies beyond the
    // window's right and bottom edges (less the margin).
    TPoint ScrollRange() const;
    // The size the picture takes fitted into a client area of that size.
    TSize FittedPictureSize(TSize client) const;

private:
    int Reserve() const { return BottomReserve ? BottomReserve() : 0; }
    // As an up-down click sizes the picture.
    void SetPictureSize(TSize size);
    // Keeps the offset within ScrollRange.
    void ClampScroll();
    // A zoom step to size, keeping the middle of what is shown in place.
    void ZoomTo(TSize size);
    TSize ZoomStepSize(int quarters) const;
    // Middle-button drag, in client coordinates.
    void Pan(TMouseAction action, TShiftState shift, TPoint p);
    void Wheel(const TMouseWheelInput& input);

    void ApplyMinimumSize();

    Tfrm_Main& FForm;
    std::function<int()> BottomReserve;
    // Expires with the view: the hooks it added check it.
    std::shared_ptr<char> FAlive = std::make_shared<char>('\0');
    bool FPanning = false;
    TPoint FPanFrom{0, 0};
};

} // namespace kelmora
