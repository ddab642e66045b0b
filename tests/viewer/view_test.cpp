// The window around the picture on the headless window system: the window
// fits the picture after a load and "Reset size", its minimum size, fit,
// zoom steps, full screen and scrolling by wheel, by hand and by the
// middle button, with the left button's drag untouched.
#include <gtest/gtest.h>

#include "GifBuilder.h"
#include "ViewerFixture.h"
#include "viewer/Commands.h"

namespace kelmora {
namespace {

using namespace gifbuilder;

// The headless screen: 1024 x 740 of client area to spare, 1024 x 768 in all.
class ViewTest : public viewertest::MainWindowFixture {
protected:
    ViewTest() : MainWindowFixture("kelmora-view") {
        // The sizes here are the picture's alone (status_line_test adds the line).
        SetStatusLineVisible(*form, false);
    }

    // A screen of w x h whose one frame is its left half in red and its right
    // half in blue (a small frame in the corner when the screen is large).
    std::string Gif(std::uint16_t w, std::uint16_t h) {
        const bool small = std::size_t(w) * h <= 600 * 400;
        const std::uint16_t fw = small ? w : 16, fh = small ? h : 16;
        Bytes pixels(std::size_t(fw) * fh);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = (i % fw) < std::size_t(fw / 2) ? 1 : 2;
        const std::string name = std::to_string(w) + "x" + std::to_string(h) + ".gif";
        return WriteScratchFile(dir, name,
                                GifBuilder()
                                    .Screen(w, h)
                                    .GlobalTable({{0, 0, 0}, {255, 0, 0}, {0, 0, 255}, {255, 255, 255}})
                                    .Image(FrameRecipe::Pixels(fw, fh, pixels))
                                    .Trailer()
                                    .Build());
    }
    TSize Client() const { return {ws.ClientWidth(form->Handle()), ws.ClientHeight(form->Handle())}; }
    TSize Picture() const { return {animator->Width(), animator->Height()}; }
    TPictureView& view() { return form->PictureView(); }
    TColor Shown(int x, int y) {
        ws.ProcessMessages();
        return ws.ScreenPixel(form->Handle(), x, y);
    }
};

TEST_F(ViewTest, AfterALoadTheWindowShowsTheWholePictureWithinTheScreen) {
    struct Case {
        std::uint16_t W, H;
        TSize Picture, Client;
    };
    // The picture sits at 43, 95 with 8 pixels to spare; the screen gives at
    // most 1024 x 740; 276 x 317 is the least.
    const std::vector<Case> cases = {
        {20, 10, {20, 10}, {276, 317}},
        {472, 298, {472, 298}, {523, 401}},
        {973, 637, {973, 637}, {1024, 740}},
        // Too wide: fitted to 973 wide, aspect kept (23.75 %).
        {4096, 2048, {973, 486}, {1024, 589}},
        // Too tall: fitted to 637 high.
        {300, 2000, {95, 637}, {276, 740}},
        // And back: a small picture gives the designed size again.
        {30, 30, {30, 30}, {276, 317}},
    };
    for (const Case& c : cases) {
        form->LoadFile(Gif(c.W, c.H));
        ws.ProcessMessages();
        EXPECT_EQ(Picture(), c.Picture) << c.W << " x " << c.H;
        EXPECT_EQ(Client(), c.Client) << c.W << " x " << c.H;
        EXPECT_EQ(animator->BoundsRect().Left, 43);
        EXPECT_EQ(animator->BoundsRect().Top, 95);
        // The labels keep their rule: only FormShow and the up-downs write them.
        EXPECT_EQ(form->lbl_Width->Caption(), "70");
        EXPECT_EQ(form->lbl_Height->Caption(), "70");
        EXPECT_EQ(ws.MessageBoxes().size(), 0u);
    }
}

TEST_F(ViewTest, ResetSizeAndADropFitTheWindowAgainAndWhatLiesBelowIsReserved) {
    ws.UserDropFiles(form->Handle(), {Gif(472, 298)});
    ws.ProcessMessages();
    EXPECT_EQ(Client(), (TSize{523, 401}));
    for (int i = 0; i < 10; ++i) ws.UserClick(form->scr_Horizontal->ControlHandle(), btNext);
    EXPECT_EQ(Picture(), (TSize{522, 348}));
    // The up-downs leave the window alone; Reset size fits it again.
    EXPECT_EQ(Client(), (TSize{523, 401}));
    ws.UserClick(form->btn_ResetSize->ControlHandle());
    EXPECT_EQ(Picture(), (TSize{472, 298}));
    EXPECT_TRUE(animator->AutoSize());
    EXPECT_EQ(form->lbl_Width->Caption(), "522");
    view().SetBottomReserve([] { return 20; });
    ws.UserClick(form->btn_ResetSize->ControlHandle());
    EXPECT_EQ(Client(), (TSize{523, 421}));
    EXPECT_EQ(view().MinimumClientSize(), (TSize{254, 79}));
    // A huge one is fitted into what the reserve leaves.
    form->LoadFile(Gif(4096, 2048));
    EXPECT_EQ(Picture(), (TSize{973, 486}));
    EXPECT_EQ(Client(), (TSize{1024, 609}));
}

TEST_F(ViewTest, TheWindowKeepsTheToolbarAndTheCheckBoxesReachable) {
    EXPECT_EQ(view().MinimumClientSize(), (TSize{254, 59}));
    EXPECT_EQ(ws.MinimumClientSize(form->Handle()), (TSize{254, 59}));
    ws.UserResize(form->Handle(), 60, 40);
    EXPECT_EQ(Client(), (TSize{254, 59}));
    for (const TNativeControl* c :
         {static_cast<TNativeControl*>(form->btn_ResetSize), static_cast<TNativeControl*>(form->chk_SyncResize),
          static_cast<TNativeControl*>(form->chk_Transparent)}) {
        const TRect r = c->FormRect();
        EXPECT_LE(r.Right, 254) << c->Name();
        EXPECT_LE(r.Bottom, 59) << c->Name();
    }
    // A click still reaches them.
    ws.UserClick(form->chk_SyncResize->ControlHandle());
    EXPECT_FALSE(form->chk_SyncResize->Checked());
    // The status line, shown again, adds its height to the least size.
    SetStatusLineVisible(*form, true);
    ASSERT_GT(StatusLineHeight(*form), 0);
    EXPECT_EQ(ws.MinimumClientSize(form->Handle()), (TSize{254, 59 + StatusLineHeight(*form)}));
}

TEST_F(ViewTest, FitMakesThePictureAsLargeAsTheWindowShowsItWhole) {
    form->LoadFile(Gif(472, 298));
    ws.UserResize(form->Handle(), 400, 300);
    view().FitPictureToWindow();
    // 197 pixels of height to spare decide: 472 x 298 becomes 312 x 197.
    EXPECT_EQ(Picture(), (TSize{312, 197}));
    EXPECT_FALSE(animator->AutoSize());
    EXPECT_EQ(Client(), (TSize{400, 300}));
    // A small picture grows to fill the room.
    form->LoadFile(Gif(20, 10));
    view().FitPictureToWindow();
    EXPECT_EQ(Picture(), (TSize{225, 112}));
}

TEST_F(ViewTest, ZoomStepsAreQuartersOfTheImageSize) {
    form->LoadFile(Gif(40, 20));
    using Sizes = std::vector<TSize>;
    Sizes seen;
    while (view().ZoomOut()) seen.push_back(Picture());
    EXPECT_EQ(seen, (Sizes{{30, 15}, {20, 10}, {10, 5}}));
    seen.clear();
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(view().ZoomIn());
        seen.push_back(Picture());
    }
    EXPECT_EQ(seen, (Sizes{{20, 10}, {30, 15}, {40, 20}, {50, 25}, {60, 30}}));
    // From a size between steps, the next step each way.
    for (int i = 0; i < 3; ++i) ws.UserClick(form->scr_Horizontal->ControlHandle(), btNext);
    EXPECT_EQ(Picture(), (TSize{75, 45}));
    EXPECT_TRUE(view().ZoomIn());
    EXPECT_EQ(Picture(), (TSize{80, 40}));
    EXPECT_TRUE(view().ZoomOut());
    EXPECT_EQ(Picture(), (TSize{70, 35}));
    // Up to sixteen times.
    while (view().ZoomIn()) {}
    EXPECT_EQ(Picture(), (TSize{640, 320}));
    // The window stays as it is; the labels too.
    EXPECT_EQ(Client(), (TSize{276, 317}));
    EXPECT_EQ(form->lbl_Width->Caption(), "75");
    // A fitted huge picture (23.75 %) goes up to 25 % and no lower than that.
    form->LoadFile(Gif(4096, 2048));
    EXPECT_FALSE(view().ZoomOut());
    EXPECT_TRUE(view().ZoomIn());
    EXPECT_EQ(Picture(), (TSize{1024, 512}));
}

TEST_F(ViewTest, FullScreenTakesTheScreenEscapeGivesTheWindowBackAndAMaximizedOneKeepsItsSize) {
    form->LoadFile(Gif(472, 298));
    EXPECT_FALSE(view().LeaveFullScreen());
    view().ToggleFullScreen();
    EXPECT_TRUE(form->FullScreen());
    EXPECT_EQ(Client(), (TSize{1024, 768}));
    EXPECT_EQ(form->ClientWidth(), 1024);
    // A load in full screen leaves the window; a picture too large is fitted to the screen.
    form->LoadFile(Gif(4096, 2048));
    EXPECT_EQ(Client(), (TSize{1024, 768}));
    EXPECT_EQ(Picture(), (TSize{973, 486}));
    EXPECT_TRUE(view().LeaveFullScreen());
    EXPECT_FALSE(form->FullScreen());
    EXPECT_EQ(Client(), (TSize{523, 401}));
    view().ToggleFullScreen();
    view().ToggleFullScreen();
    EXPECT_EQ(Client(), (TSize{523, 401}));
    // A maximized window keeps its size too.
    ws.UserMaximize(form->Handle(), true);
    form->LoadFile(Gif(20, 10));
    EXPECT_EQ(Client(), (TSize{1024, 740}));
    form->LoadFile(Gif(4096, 2048));
    EXPECT_EQ(Picture(), (TSize{973, 486}));
    ws.UserMaximize(form->Handle(), false);
    EXPECT_EQ(Client(), (TSize{523, 401}));
}

TEST_F(ViewTest, APictureLargerThanTheWindowScrollsByWheelAndMiddleButton) {
    form->LoadFile(Gif(472, 298));
    ws.UserResize(form->Handle(), 300, 300);
    // 472 + 43 + 8 - 300 across, 298 + 95 + 8 - 300 down.
    EXPECT_EQ(view().ScrollRange(), (TPoint{223, 101}));
    const TColor red = RGB(255, 0, 0), blue = RGB(0, 0, 255);
    // Picture columns 0 and 250 at the animator's left edge and 250 to the right.
    EXPECT_EQ(Shown(43, 150), red);
    EXPECT_EQ(Shown(43 + 250, 150), blue);
    view().ScrollBy(240, 0);
    EXPECT_EQ(animator->PictureOffset(), (TPoint{223, 0}));
    EXPECT_EQ(Shown(43, 150), red);
    EXPECT_EQ(Shown(43 + 20, 150), blue);
    EXPECT_EQ(animator->BoundsRect(), Rect(43, 95, 515, 393));

    // One notch towards the user scrolls down 96 pixels (up to the end).
    ws.UserWheel(form->Handle(), 200, 200, -120);
    EXPECT_EQ(animator->PictureOffset(), (TPoint{223, 96}));
    ws.UserWheel(form->Handle(), 200, 200, 120, 0, {ssShift});
    EXPECT_EQ(animator->PictureOffset(), (TPoint{127, 96}));

    // The middle button drags the picture like a sheet; off the picture too.
    ws.UserMouse(form->Handle(), TMouseAction::maDown, 200, 200, mbMiddle, {ssMiddle});
    ws.UserMouse(form->Handle(), TMouseAction::maMove, 230, 210, mbLeft, {ssMiddle});
    EXPECT_EQ(animator->PictureOffset(), (TPoint{97, 86}));
    ws.UserMouse(form->Handle(), TMouseAction::maUp, 230, 210, mbMiddle, {});
    ws.UserMouse(form->Handle(), TMouseAction::maMove, 100, 100, mbLeft, {});
    EXPECT_EQ(animator->PictureOffset(), (TPoint{97, 86}));
    ws.UserMouse(form->Handle(), TMouseAction::maDown, 20, 280, mbMiddle, {ssMiddle});
    ws.UserMouse(form->Handle(), TMouseAction::maMove, 10, 290, mbLeft, {ssMiddle});
    ws.UserMouse(form->Handle(), TMouseAction::maUp, 10, 290, mbMiddle, {});
    EXPECT_EQ(animator->PictureOffset(), (TPoint{107, 76}));

    // The left button still begins the animator's automatic drag.
    ws.UserMouse(form->Handle(), TMouseAction::maDown, 150, 150, mbLeft, {ssLeft});
    EXPECT_EQ(form->DragSource(), animator);
    ws.UserMouse(form->Handle(), TMouseAction::maUp, 150, 150, mbLeft, {});
    EXPECT_EQ(form->DragSource(), nullptr);
    EXPECT_EQ(animator->PictureOffset(), (TPoint{107, 76}));

    // An up-down click that shrinks a picture scrolled to its end: 5 pixels less to scroll.
    view().ScrollBy(1000, 1000);
    ws.UserClick(form->scr_Horizontal->ControlHandle(), btPrev);
    EXPECT_EQ(view().ScrollRange(), (TPoint{218, 96}));
    EXPECT_EQ(animator->PictureOffset(), (TPoint{218, 96}));
    ws.UserClick(form->scr_Horizontal->ControlHandle(), btNext);
    EXPECT_EQ(animator->PictureOffset(), (TPoint{218, 96}));

    // A larger window needs less scrolling; the offset follows.
    ws.UserResize(form->Handle(), 480, 380);
    EXPECT_EQ(view().ScrollRange(), (TPoint{43, 21}));
    EXPECT_EQ(animator->PictureOffset(), (TPoint{43, 21}));
    // Ctrl and the wheel zoom; a zoom keeps the middle of the view in place.
    ws.UserWheel(form->Handle(), 200, 200, 120, 0, {ssCtrl});
    EXPECT_EQ(Picture(), (TSize{590, 373}));
    // A load starts unscrolled.
    form->LoadFile(Gif(472, 298));
    EXPECT_EQ(animator->PictureOffset(), (TPoint{0, 0}));
}

TEST_F(ViewTest, ATickRepaintsWhatItChangedAtTheScrolledPlaceAsAFullPaintDraws) {
    // Frame 1 paints a green 40 x 30 box at 300, 200 over a red and blue frame 0.
    Bytes half(std::size_t(472) * 298);
    for (std::size_t i = 0; i < half.size(); ++i) half[i] = (i % 472) < 236 ? 1 : 2;
    const std::string path = WriteScratchFile(dir, "box.gif",
                                              GifBuilder()
                                                  .Screen(472, 298)
                                                  .GlobalTable({{0, 0, 0}, {255, 0, 0}, {0, 0, 255}, {0, 255, 0}})
                                                  .Image(FrameRecipe::Pixels(472, 298, half))
                                                  .Image(FrameRecipe::Pixels(40, 30, Bytes(1200, 3)).At(300, 200))
                                                  .Trailer()
                                                  .Build());
    form->LoadFile(path);
    ws.UserResize(form->Handle(), 320, 300);
    for (bool zoomed : {false, true}) {
        if (zoomed) view().ZoomIn();
        animator->SetFrameIndex(0);
        view().ScrollBy(1000, 1000);
        ws.ProcessMessages();
        animator->StepFrame(nullptr);
        ws.ProcessMessages();
        auto shown = [&] {
            const TBitmap& screen = ws.Screen(form->Handle());
            std::vector<TColor> pixels;
            for (int y = 0; y < screen.Height(); ++y)
                for (int x = 0; x < screen.Width(); ++x) pixels.push_back(screen.GetPixelColor(x, y));
            return pixels;
        };
        const std::vector<TColor> ticked = shown();
        form->Repaint();
        const std::vector<TColor> whole = shown();
        ASSERT_EQ(ticked.size(), whole.size());
        int differing = 0, green = 0;
        for (std::size_t i = 0; i < whole.size(); ++i) {
            differing += ticked[i] != whole[i];
            green += whole[i] == RGB(0, 255, 0);
        }
        EXPECT_EQ(differing, 0) << (zoomed ? "zoomed" : "at 100 %");
        // The box lies in the part scrolled into view.
        EXPECT_GE(green, 1200) << (zoomed ? "zoomed" : "at 100 %");
    }
}

} // namespace
} // namespace kelmora
