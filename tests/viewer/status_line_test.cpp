// The status line under the designed window on the headless window system:
// what it says, when it follows, and that the designed area is left alone.
#include <gtest/gtest.h>

#include "GifBuilder.h"
#include "ViewerFixture.h"
#include "viewer/Commands.h"

namespace kelmora {
namespace {

using namespace gifbuilder;

TEST(StatusLinesTest, NameSizeFrameDelayZoomSpeedAndState) {
    using Lines = std::vector<std::string>;
    TStatusInfo file;
    file.FileName = "some/folder/wide.gif";
    file.Frame = 3;
    file.FrameCount = 12;
    file.DelayMs = 40;
    file.ImageWidth = 472;
    file.ImageHeight = 298;
    file.ShownWidth = 236;
    file.ShownHeight = 149;
    file.Playing = true;
    EXPECT_EQ(StatusLines(file), (Lines{"wide.gif   472 x 298", "4 / 12   40 ms   50%   x1   playing"}));

    TStatusInfo stretched = file;
    stretched.ShownWidth = 590;
    stretched.Speed = "x1/2";
    stretched.Playing = false;
    EXPECT_EQ(StatusLines(stretched)[1], "4 / 12   40 ms   125% x 50%   x1/2   stopped");

    TStatusInfo builtIn = file;
    builtIn.FileName.clear();
    EXPECT_EQ(StatusLines(builtIn)[0], "built-in animation   472 x 298");
    builtIn.Pasted = true;
    EXPECT_EQ(StatusLines(builtIn)[0], "pasted picture   472 x 298");

    TStatusInfo empty;
    EXPECT_EQ(StatusLines(empty), (Lines{"built-in animation   no frames", "x1   stopped"}));
    // A screen of 0 x 0 has no zoom.
    EXPECT_EQ(ZoomText(10, 0, 10, 0), "");
    EXPECT_EQ(ZoomText(1, 3, 1, 3), "33%");
}

class StatusLineTest : public viewertest::MainWindowFixture {
protected:
    StatusLineTest() : MainWindowFixture("kelmora-status") {}

    // Three 20 x 10 frames of 70, 0 and 120 ms.
    std::string Gif(const std::string& name) {
        GifBuilder b;
        b.Screen(20, 10).GlobalTable({{0, 0, 0}, {255, 0, 0}});
        for (std::uint16_t delay : {7, 0, 12})
            b.GraphicControl(0, delay, 0).Image(FrameRecipe::Pixels(20, 10, Bytes(200, delay % 2)));
        return WriteScratchFile(dir, name, b.Trailer().Build());
    }
    std::string Text() const { return form->StatusLine->Text(); }
    std::vector<std::string> Labels() const { return {form->lbl_Width->Caption(), form->lbl_Height->Caption()}; }
};

TEST_F(StatusLineTest, FollowsLoadsFramesPlaybackAndSizeButNeverTouchesTheLabels) {
    EXPECT_EQ(Text(), "built-in animation   70 x 70\n1 / 30   100 ms   100%   x1   stopped");
    form->LoadFile(Gif("three.gif"));
    EXPECT_EQ(Text(), "three.gif   20 x 10\n1 / 3   70 ms   100%   x1   stopped");
    Key(VK_SPACE);
    EXPECT_EQ(Text(), "three.gif   20 x 10\n1 / 3   70 ms   100%   x1   playing");
    Key(VK_SPACE);
    animator->SetFrameIndex(2);
    EXPECT_EQ(Text(), "three.gif   20 x 10\n3 / 3   120 ms   100%   x1   stopped");
    // The horizontal up-down (Sync Sizing on) grows both sides by 5.
    ws.UserClick(form->scr_Horizontal->ControlHandle(), btNext);
    ws.ProcessMessages();
    EXPECT_EQ(Text(), "three.gif   20 x 10\n3 / 3   120 ms   125% x 150%   x1   stopped");
    EXPECT_EQ(Labels(), (std::vector<std::string>{"25", "15"}));
    Key('0', {ssCtrl});
    EXPECT_EQ(Text(), "three.gif   20 x 10\n3 / 3   120 ms   100%   x1   stopped");
    // Reset size leaves the labels at their last numbers, as it always did.
    EXPECT_EQ(Labels(), (std::vector<std::string>{"25", "15"}));
    // A failed load leaves the line as it was.
    const std::string before = Text();
    ws.PushOpenDialogAnswer(WriteScratchFile(dir, "bad.gif", {'G', 'I', 'F', '0', '0', 'a'}));
    ws.UserClick(form->btn_Load->ControlHandle());
    ws.ProcessMessages();
    EXPECT_EQ(Text(), before);
}

TEST_F(StatusLineTest, AFrameStepRepaintsOnlyTheFramesLineAndDrawsItAsAWholePaintWould) {
    form->LoadFile(Gif("three.gif"));
    ws.ProcessMessages();
    const TRect line = form->StatusLine->BoundsRect();
    const int text = ws.TextExtent("Ag", form->Font()).cy;
    ws.ClearInvalidatedRects(form->Handle());
    animator->SetFrameIndex(1);
    ws.ProcessMessages();
    // The animator's own area, and the status line's second band: never its
    // first line, which says the same.
    std::vector<TRect> inLine;
    for (const TRect& r : ws.InvalidatedRects(form->Handle()))
        if (!IsRectEmpty(IntersectRect(r, line))) inLine.push_back(r);
    ASSERT_EQ(inLine.size(), 1u);
    EXPECT_EQ(inLine[0], Rect(line.Left, line.Top + 2 + 3 + text, line.Right, line.Top + 2 + 3 + 2 * text));
    // The band's repaint leaves the line as a repaint of all of it draws it.
    const std::unique_ptr<TBitmap> stepped = form->GrabClientArea();
    form->Repaint();
    const std::unique_ptr<TBitmap> whole = form->GrabClientArea();
    int differing = 0;
    for (int y = line.Top; y < line.Bottom; ++y)
        for (int x = line.Left; x < line.Right; ++x)
            differing += stepped->GetPixelColor(x, y) != whole->GetPixelColor(x, y);
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(Text(), "three.gif   20 x 10\n2 / 3   0 ms   100%   x1   stopped");
}

TEST_F(StatusLineTest, BHidesAndShowsItAndTheDesignedAreaStaysAsItIs) {
    const int height = StatusLineHeight(*form);
    ASSERT_GT(height, 0);
    const std::unique_ptr<TBitmap> shown = form->GrabClientArea();
    Key('B');
    EXPECT_EQ(StatusLineHeight(*form), 0);
    EXPECT_FALSE(form->StatusLine->Visible());
    EXPECT_EQ(ws.ClientHeight(form->Handle()), 317);
    // Hidden, the window is the designed one, pixel for pixel what it showed
    // above the status line.
    const std::unique_ptr<TBitmap> hidden = form->GrabClientArea();
    ASSERT_EQ(hidden->Width(), 276);
    ASSERT_EQ(hidden->Height(), 317);
    int differing = 0;
    for (int y = 0; y < 317; ++y)
        for (int x = 0; x < 276; ++x) differing += hidden->GetPixelColor(x, y) != shown->GetPixelColor(x, y);
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(animator->BoundsRect(), Rect(43, 95, 113, 165));
    Key('B');
    EXPECT_EQ(StatusLineHeight(*form), height);
    EXPECT_EQ(ws.ClientHeight(form->Handle()), 317 + height);
    EXPECT_EQ(form->StatusLine->BoundsRect(), Rect(0, 317, 276, 317 + height));
}

TEST_F(StatusLineTest, TheWindowFitsThePictureAndTheStatusLineUnderIt) {
    const int height = StatusLineHeight(*form);
    GifBuilder b;
    b.Screen(472, 298).GlobalTable({{0, 0, 0}, {255, 0, 0}}).Image(FrameRecipe::Pixels(4, 4, Bytes(16, 1)));
    form->LoadFile(WriteScratchFile(dir, "wide.gif", b.Trailer().Build()));
    // 43 + 472 + 8 wide; 95 + 298 + 8 high, and the line.
    EXPECT_EQ(ws.ClientWidth(form->Handle()), 523);
    EXPECT_EQ(ws.ClientHeight(form->Handle()), 401 + height);
    EXPECT_EQ(form->StatusLine->BoundsRect(), Rect(0, 401, 523, 401 + height));
    Key('B');
    EXPECT_EQ(ws.ClientHeight(form->Handle()), 401);
    Key('B');
    EXPECT_EQ(ws.ClientHeight(form->Handle()), 401 + height);
}

} // namespace
} // namespace kelmora
