// TPictureView: fitting the window and the picture, zoom steps, scrolling, full screen.
#include "viewer/View.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "viewer/Main.h"

namespace kelmora {

namespace {
// A wheel notch, in the units the window system reports.
constexpr int WheelNotch = 120;
constexpr int WheelNotchPixels = 3 * TPictureView::ScrollStep;

// Adds f after whatever the event already runs; f runs only while the view lives.
template <class Event, class F>
void Chain(Event& event, const std::weak_ptr<char>& alive, F f) {
    // The old handler is copied into the new one before it is replaced. Nothing takes the new
    // handler out again when the view goes, so the check on alive is what keeps f from using a
    // dead view. Arguments are passed on as lvalues, so the first handler cannot move them away
    // from the second.
    event = [previous = event, alive, f](auto&&... args) {
        if (previous) previous(args...);
        if (!alive.expired()) f(args...);
    };
}

} // namespace

// The form's animator, toolbar and check boxes must exist already, as they are used here at once.
TPictureView::TPictureView(Tfrm_Main& form) : FForm(form) {
    ApplyMinimumSize();
    const std::weak_ptr<char> alive = FAlive;
    Chain(FForm.OnMouseWheel, alive, [this](TObject*, const TMouseWheelInput& input) { Wheel(input); });
    // The status line may have been shown or hidden.
    Chain(FForm.OnResize, alive, [this](TObject*) {
        ApplyMinimumSize();
        ClampScroll();
    });
    // The left button stays the animator's automatic drag; the middle one pans,
    // over the picture (which holds the mouse while a button is down) or off it.
    TGIFAnimator& animator = *FForm.gif_Animator;
    // An up-down click that shrinks a scrolled picture leaves less to scroll.
    Chain(animator.OnResize, alive, [this](TObject*) { ClampScroll(); });
    // The animator reports positions relative to itself, the form relative to its client area.
    // Converting to the form's keeps a pan from jumping when it passes from one to the other.
    auto at = [&animator](int x, int y) { return TPoint{x + animator.FormRect().Left, y + animator.FormRect().Top}; };
    Chain(animator.OnMouseDown, alive, [this, at](TObject*, TMouseButton button, TShiftState shift, int x, int y) {
        if (button == mbMiddle) Pan(TMouseAction::maDown, shift, at(x, y));
    });
    Chain(animator.OnMouseMove, alive,
          [this, at](TObject*, TShiftState shift, int x, int y) { Pan(TMouseAction::maMove, shift, at(x, y)); });
    Chain(animator.OnMouseUp, alive, [this, at](TObject*, TMouseButton button, TShiftState shift, int x, int y) {
        if (button == mbMiddle) Pan(TMouseAction::maUp, shift, at(x, y));
    });
    Chain(FForm.OnMouseDown, alive, [this](TObject*, TMouseButton button, TShiftState shift, int x, int y) {
        if (button == mbMiddle) Pan(TMouseAction::maDown, shift, {x, y});
    });
    Chain(FForm.OnMouseMove, alive, [this](TObject*, TShiftState shift, int x, int y) {
        Pan(TMouseAction::maMove, shift, {x, y});
    });
    Chain(FForm.OnMouseUp, alive, [this](TObject*, TMouseButton button, TShiftState shift, int x, int y) {
        if (button == mbMiddle) Pan(TMouseAction::maUp, shift, {x, y});
    });
}

// FAlive goes with the view, which turns off the handlers left in the events.
TPictureView::~TPictureView() = default;

void TPictureView::SetBottomReserve(std::function<int()> reserve) {
    BottomReserve = std::move(reserve);
    // The reserve is part of the minimum height, so the limit is set again at once.
    ApplyMinimumSize();
}

void TPictureView::ApplyMinimumSize() {
    const TSize least = MinimumClientSize();
    FForm.SetMinimumClientSize(least.cx, least.cy);
}

// Finds the room the toolbar's controls and the two check boxes need. The picture is not counted,
// so a window may be made smaller than its picture.
TSize TPictureView::MinimumClientSize() const {
    int right = 0, bottom = 0;
    const TToolbarPanel& toolbar = *FForm.Toolbar1;
    for (int i = 0; i < toolbar.ControlCount(); ++i) right = std::max(right, toolbar.Controls(i)->BoundsRect().Right);
    right += toolbar.Margin();
    for (const TCheckBox* box : {FForm.chk_SyncResize, FForm.chk_Transparent}) {
        right = std::max(right, box->BoundsRect().Right);
        bottom = std::max(bottom, box->BoundsRect().Bottom);
    }
    return {right, bottom + toolbar.Margin() + Reserve()};
}

// Follows the animator's present size, so it must be asked again after SetPictureSize. The reserve
// is added after the maximum because it lies below the designed area.
TSize TPictureView::NeededClientSize() const {
    const TRect at = FForm.gif_Animator->BoundsRect();
    return {std::max(DesignedClientSize.cx, at.Right + PictureMargin),
            std::max(DesignedClientSize.cy, at.Bottom + PictureMargin) + Reserve()};
}

TSize TPictureView::FittedPictureSize(TSize client) const {
    const TGIFImage& image = *FForm.gif_Animator->Image();
    const std::int64_t iw = image.ScreenWidth(), ih = image.ScreenHeight();
    const TRect at = FForm.gif_Animator->BoundsRect();
    // At least 1, so that a client area too small for any picture still gives a positive size.
    const std::int64_t rw = std::max(1, client.cx - at.Left - PictureMargin);
    const std::int64_t rh = std::max(1, client.cy - Reserve() - at.Top - PictureMargin);
    // Without a screen size there is no aspect to keep, and the present size is returned.
    if (iw <= 0 || ih <= 0) return {at.Right - at.Left, at.Bottom - at.Top};
    // The side that runs out of room first decides; the other follows the aspect.
    if (rw * ih <= rh * iw) return {int(rw), int(std::max<std::int64_t>(1, ih * rw / iw))};
    return {int(std::max<std::int64_t>(1, iw * rh / ih)), int(rh)};
}

// Every zoom and fit passes through here and so ends automatic sizing; nothing in this class turns
// it on again.
void TPictureView::SetPictureSize(TSize size) {
    TGIFAnimator& animator = *FForm.gif_Animator;
    animator.SetAutoSize(false);
    animator.SetWidth(size.cx);
    animator.SetHeight(size.cy);
}

void TPictureView::FitWindowToPicture() {
    TGIFAnimator& animator = *FForm.gif_Animator;
    animator.SetPictureOffset({0, 0});
    // A full screen or maximized window keeps its size.
    if (FForm.FullScreen() || FForm.Maximized()) {
        const TSize client{FForm.ClientWidth(), FForm.ClientHeight()};
        const TSize need = NeededClientSize();
        // A picture that already fits is left at its size; it is only ever refitted when it sticks
        // out.
        if (need.cx > client.cx || need.cy > client.cy) SetPictureSize(FittedPictureSize(client));
        return;
    }
    const TSize available = FForm.AvailableClientSize();
    // Never less than the designed area, even on a screen with less room than that.
    const TSize largest{std::max(DesignedClientSize.cx, available.cx),
                        std::max(DesignedClientSize.cy + Reserve(), available.cy)};
    TSize need = NeededClientSize();
    if (need.cx > largest.cx || need.cy > largest.cy) {
        SetPictureSize(FittedPictureSize(largest));
        // The picture has just changed size, so the earlier figure no longer holds.
        need = NeededClientSize();
    }
    FForm.SetClientSize(std::min(need.cx, largest.cx), std::min(need.cy, largest.cy));
    ClampScroll();
}

// Unlike FitWindowToPicture this also enlarges a small picture, and it leaves the window alone.
void TPictureView::FitPictureToWindow() {
    if (FForm.gif_Animator->Image()->GetEmpty()) return;
    FForm.gif_Animator->SetPictureOffset({0, 0});
    SetPictureSize(FittedPictureSize({FForm.ClientWidth(), FForm.ClientHeight()}));
}

TSize TPictureView::ZoomStepSize(int quarters) const {
    const TGIFImage& image = *FForm.gif_Animator->Image();
    const std::int64_t q = quarters;
    // Adding 2 before dividing by 4 rounds to the nearest pixel: 5 pixels at 3 quarters are 17 / 4
    // = 4.
    return {int((image.ScreenWidth() * q + 2) / 4), int((image.ScreenHeight() * q + 2) / 4)};
}

bool TPictureView::ZoomIn() {
    const TGIFImage& image = *FForm.gif_Animator->Image();
    if (image.GetEmpty() || image.ScreenWidth() <= 0 || image.ScreenHeight() <= 0) return false;
    const TGIFAnimator& animator = *FForm.gif_Animator;
    const int w = animator.Width(), h = animator.Height();
    // Starts from the present width in whole quarters, rounded down. For a 100 x 100 image shown
    // at 130 x 130 that is 5; 125 is not larger, so the next step, 6, gives 150.
    int q = std::max(1, int(std::int64_t(std::max(0, w)) * 4 / image.ScreenWidth()));
    while (q <= MaxZoomQuarters) {
        const TSize s = ZoomStepSize(q);
        // Further steps would only be larger, so the search ends here.
        if (s.cx > MaxZoomSide || s.cy > MaxZoomSide) return false;
        // One larger side is enough, and both are then set from the same step: a 100 x 100 image
        // stretched to 150 x 100 becomes 150 x 150.
        if (s.cx > w || s.cy > h) {
            ZoomTo(s);
            return true;
        }
        ++q;
    }
    return false;
}

bool TPictureView::ZoomOut() {
    const TGIFImage& image = *FForm.gif_Animator->Image();
    if (image.GetEmpty() || image.ScreenWidth() <= 0 || image.ScreenHeight() <= 0) return false;
    const TGIFAnimator& animator = *FForm.gif_Animator;
    const int w = animator.Width(), h = animator.Height();
    // Starts one quarter above the rounded-down width and searches downwards. A 100 x 100 image at
    // 130 x 130 starts from 6; 150 is too large and 125 is taken. The limit is applied in 64 bits,
    // before narrowing to int.
    const std::int64_t from = std::int64_t(std::max(0, w)) * 4 / image.ScreenWidth() + 1;
    for (int q = int(std::min<std::int64_t>(from, MaxZoomQuarters)); q >= 1; --q) {
        const TSize s = ZoomStepSize(q);
        // One side must shrink and neither may grow. A 100 x 100 image stretched to 150 x 100
        // therefore goes to 100 x 100, as 150 x 150 and 125 x 125 would add height.
        if ((s.cx < w || s.cy < h) && s.cx <= w && s.cy <= h) {
            ZoomTo(s);
            return true;
        }
    }
    return false;
}

void TPictureView::ZoomTo(TSize size) {
    TGIFAnimator& animator = *FForm.gif_Animator;
    const TRect at = animator.FormRect();
    const TPoint offset = animator.PictureOffset();
    // The picture pixel in the middle of what the window shows of it stays there.
    const int viewW = std::max(1, std::min(FForm.ClientWidth(), at.Right) - at.Left);
    const int viewH = std::max(1, std::min(FForm.ClientHeight() - Reserve(), at.Bottom) - at.Top);
    const std::int64_t mx = offset.X + viewW / 2, my = offset.Y + viewH / 2;
    // Read before SetPictureSize replaces them. With a width of 400, an offset of 100 and 200
    // pixels in view, the middle is pixel 200; at 800 wide it is pixel 400, so the offset becomes
    // 300.
    const int oldW = std::max(1, animator.Width()), oldH = std::max(1, animator.Height());
    SetPictureSize(size);
    animator.SetPictureOffset({int(mx * size.cx / oldW - viewW / 2), int(my * size.cy / oldH - viewH / 2)});
    ClampScroll();
}

// How far the picture and its margin reach past the client area above the reserve; 0 on an axis
// where they fit.
TPoint TPictureView::ScrollRange() const {
    const TRect at = FForm.gif_Animator->BoundsRect();
    return {std::max(0, at.Right + PictureMargin - FForm.ClientWidth()),
            std::max(0, at.Bottom + PictureMargin - (FForm.ClientHeight() - Reserve()))};
}

// Pulls the offset back when the range has shrunk, after a resize or a zoom; an offset within the
// range stays.
void TPictureView::ClampScroll() {
    TGIFAnimator& animator = *FForm.gif_Animator;
    const TPoint range = ScrollRange(), offset = animator.PictureOffset();
    animator.SetPictureOffset({std::min(offset.X, range.X), std::min(offset.Y, range.Y)});
}

void TPictureView::ScrollBy(int dx, int dy) {
    TGIFAnimator& animator = *FForm.gif_Animator;
    const TPoint range = ScrollRange(), offset = animator.PictureOffset();
    animator.SetPictureOffset({std::clamp(offset.X + dx, 0, range.X), std::clamp(offset.Y + dy, 0, range.Y)});
}

void TPictureView::ToggleFullScreen() { FForm.SetFullScreen(!FForm.FullScreen()); }

// The result tells the caller whether there was a full screen to leave.
bool TPictureView::LeaveFullScreen() {
    if (!FForm.FullScreen()) return false;
    FForm.SetFullScreen(false);
    return true;
}

void TPictureView::Pan(TMouseAction action, TShiftState shift, TPoint p) {
    const int x = p.X, y = p.Y;
    switch (action) {
        case TMouseAction::maDown:
        case TMouseAction::maDoubleClick:
            FPanning = true;
            FPanFrom = {x, y};
            break;
        case TMouseAction::maMove:
            // Moves arrive whether or not a button is down, so those outside a pan are dropped
            // here.
            if (!FPanning) return;
            // The middle button is no longer down although no release was seen: the pan ends
            // without scrolling.
            if (!shift.Contains(ssMiddle)) {
                FPanning = false;
                return;
            }
            // The picture follows the mouse, as a sheet dragged by hand.
            ScrollBy(FPanFrom.X - x, FPanFrom.Y - y);
            // Each move scrolls by the step since the last one. Once an edge is reached, turning
            // the mouse back scrolls at once, with no overshoot to undo first.
            FPanFrom = {x, y};
            break;
        case TMouseAction::maUp:
            FPanning = false;
            break;
    }
}

void TPictureView::Wheel(const TMouseWheelInput& input) {
    // With Ctrl each event is one zoom step, however large its delta, and never scrolls.
    if (input.Shift.Contains(ssCtrl)) {
        if (input.DeltaY > 0)
            ZoomIn();
        else if (input.DeltaY < 0)
            ZoomOut();
        return;
    }
    // Multiplied before dividing, so half a notch of 60 still scrolls half the distance; dividing
    // first would give 0. The sign is turned because a positive delta lowers the offset.
    int dx = -input.DeltaX * WheelNotchPixels / WheelNotch;
    int dy = -input.DeltaY * WheelNotchPixels / WheelNotch;
    // Shift turns the wheel sideways, as in most viewers.
    if (input.Shift.Contains(ssShift)) std::swap(dx, dy);
    ScrollBy(dx, dy);
}

} // namespace kelmora
