// The window around the picture on the Qt window system (offscreen, whose
// screen is 800 x 600): the real window fits the picture, keeps its minimum
// size, goes full screen and back, and scrolls by real wheel events.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "GifBuilder.h"
#include "QtEnvironment.h"
#include "QtTestSupport.h"
#include "ScratchFolder.h"
#include "viewer/Commands.h"
#include "viewer/Main.h"

namespace kelmora {
namespace {

namespace fs = std::filesystem;
using namespace qttest;
using namespace gifbuilder;

// Checks the size, fitting, full screen and wheel scrolling of the real main window by asking Qt
// for its geometry and reading grabbed pixels. The fixture builds a fresh application and form for
// each test and dereferences gSystem, so the environment has to fill that pointer in before the
// first fixture exists. Tests load a red and blue GIF, let events run with Settle or WaitFor, then
// compare. The expected sizes come from the picture's place at 43, 95 plus 8 spare pixels on the
// right and below.
IWindowSystem* gSystem = nullptr;

// A namespace-scope initializer registers the environment before main runs. Googletest takes
// ownership of it, so nothing here deletes it.
const auto* const Environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment(gSystem, "kelmora_view_qt_tests"));

class ViewQtTest : public ::testing::Test {
protected:
    ViewQtTest() : app(*gSystem), dir(ScratchFolder("kelmora-view-qt")) {
        form = app.CreateForm<Tfrm_Main>();
        form->Show();
        Settle();
        animator = form->gif_Animator;
        // The sizes here are the picture's alone (status_line_test adds the line).
        SetStatusLineVisible(*form, false);
    }
    ~ViewQtTest() override { fs::remove_all(dir); }
    // Runs a fixed number of passes and waits for no condition. A change that may take longer,
    // such as full screen, goes through WaitFor instead.
    void Settle() {
        for (int i = 0; i < 5; ++i) gSystem->ProcessMessages();
    }
    // Left half red, right half blue.
    std::string Gif(std::uint16_t w, std::uint16_t h) {
        Bytes pixels(std::size_t(w) * h);
        // i % w is the column. For w = 472 columns 0 to 235 get index 1 (red) and 236 to 471 index
        // 2 (blue); with an odd width the extra column is blue.
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = (i % w) < std::size_t(w / 2) ? 1 : 2;
        return WriteScratchFile(dir, std::to_string(w) + "x" + std::to_string(h) + ".gif",
                                GifBuilder()
                                    .Screen(w, h)
                                    .GlobalTable({{0, 0, 0}, {255, 0, 0}, {0, 0, 255}, {255, 255, 255}})
                                    .Image(FrameRecipe::Pixels(w, h, pixels))
                                    .Trailer()
                                    .Build());
    }
    TWindowHandle window() { return form->Handle(); }
    TSize Client() {
        const TRect r = WindowGeometry(*gSystem, window());
        return {r.Right - r.Left, r.Bottom - r.Top};
    }
    TColor Shown(int x, int y) { return form->GrabClientArea()->GetPixelColor(x, y); }

    TGIFImageRegistration gif;
    TApplication app;
    fs::path dir;
    Tfrm_Main* form = nullptr;
    TGIFAnimator* animator = nullptr;
};

TEST_F(ViewQtTest, TheWindowGrowsToThePictureAndFitsAHugeOneIntoTheScreen) {
    form->LoadFile(Gif(472, 298));
    Settle();
    // 43 + 472 + 8 = 523 across and 95 + 298 + 8 = 401 down.
    EXPECT_EQ(Client(), (TSize{523, 401}));
    EXPECT_EQ(Shown(43 + 471, 95 + 297), RGB(0, 0, 255));

    form->LoadFile(Gif(4096, 2048));
    Settle();
    const TRect screen = ScreenGeometry();
    const TSize client = Client(), picture{animator->Width(), animator->Height()};
    EXPECT_LE(client.cx, screen.Right - screen.Left);
    EXPECT_LE(client.cy, screen.Bottom - screen.Top);
    // Fitted, aspect kept, the whole of it in the window: its last column is blue.
    EXPECT_LT(picture.cx, 4096);
    // The image is 2:1, so the fitted height is half the width, give or take one pixel of
    // rounding.
    EXPECT_NEAR(picture.cy, picture.cx / 2, 1);
    EXPECT_LE(43 + picture.cx, client.cx);
    EXPECT_LE(95 + picture.cy, client.cy);
    EXPECT_EQ(Shown(43 + picture.cx - 1, 95 + picture.cy - 1), RGB(0, 0, 255));
    EXPECT_EQ(Shown(43, 95), RGB(255, 0, 0));
}

TEST_F(ViewQtTest, TheUserCannotShrinkTheWindowPastTheToolbarAndTheCheckBoxes) {
    EXPECT_EQ(WindowMinimumSize(*gSystem, window()), (TSize{254, 59}));
    ResizeWindow(*gSystem, window(), 60, 40);
    Settle();
    // The request for 60 x 40 is held at the minimum in both directions.
    EXPECT_EQ(Client(), (TSize{254, 59}));
    EXPECT_EQ(form->ClientWidth(), 254);
    for (const TNativeControl* c :
         {static_cast<TNativeControl*>(form->btn_ResetSize), static_cast<TNativeControl*>(form->chk_Transparent)}) {
        const TRect r = ControlGeometry(*gSystem, c->ControlHandle());
        EXPECT_LE(r.Right, 254) << c->Name();
        EXPECT_LE(r.Bottom, 59) << c->Name();
        EXPECT_TRUE(ControlVisible(*gSystem, c->ControlHandle()));
    }
}

TEST_F(ViewQtTest, FullScreenCoversTheScreenAndLeavingGivesTheWindowBack) {
    form->LoadFile(Gif(472, 298));
    Settle();
    form->PictureView().ToggleFullScreen();
    // Waits for the form's own width as well as the flag: anything above the windowed 523 means
    // that the resize has reached the form.
    ASSERT_TRUE(WaitFor(*gSystem, [&] { return form->FullScreen() && form->ClientWidth() > 523; }));
    EXPECT_EQ(form->ClientWidth(), Client().cx);
    EXPECT_TRUE(form->PictureView().LeaveFullScreen());
    ASSERT_TRUE(WaitFor(*gSystem, [&] { return !form->FullScreen() && Client() == TSize{523, 401}; }));
    EXPECT_EQ(form->ClientWidth(), 523);
    // A second leave has nothing to undo and says so.
    EXPECT_FALSE(form->PictureView().LeaveFullScreen());
}

TEST_F(ViewQtTest, TheWheelScrollsAPictureTheWindowCannotShowWhole) {
    form->LoadFile(Gif(472, 298));
    ResizeWindow(*gSystem, window(), 300, 300);
    Settle();
    // 43 + 472 + 8 - 300 = 223 and 95 + 298 + 8 - 300 = 101. Both exceed the 96 pixels of one
    // wheel notch, so the offsets below are not cut short.
    ASSERT_EQ(form->PictureView().ScrollRange(), (TPoint{223, 101}));
    EXPECT_EQ(Shown(43 + 200, 150), RGB(255, 0, 0));
    WheelWindow(*gSystem, window(), 150, 150, -120);
    // The same notch with the flag set moves the picture sideways instead of down.
    WheelWindow(*gSystem, window(), 150, 150, -120, true);
    Settle();
    EXPECT_EQ(animator->PictureOffset(), (TPoint{96, 96}));
    // Picture column 296 now shows 200 pixels right of the animator's edge.
    EXPECT_EQ(Shown(43 + 200, 150), RGB(0, 0, 255));
    // 139 + 96 = 235, the last red column, so the edge between the colours is exact to the pixel.
    EXPECT_EQ(Shown(43 + 139, 150), RGB(255, 0, 0));
    // Ctrl zooms by a quarter of the image's size.
    WheelWindow(*gSystem, window(), 150, 150, 120, false, true);
    // 472 + 472 / 4 = 590.
    EXPECT_EQ(animator->Width(), 590);
}

} // namespace
} // namespace kelmora
