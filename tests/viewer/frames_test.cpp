// Stepping through frames by hand on the headless window system: every
// picture shown, whatever the order of the steps, is the frame as
// `kelmora-gif compose` draws it.
#include <gtest/gtest.h>

#include "GifBuilder.h"
#include "ViewerFixture.h"
#include "gifcli/ComposeCommand.h"
#include "viewer/Commands.h"

namespace kelmora {
namespace {

using namespace gifbuilder;

// Disposal in the packed byte of a graphic control extension, with the
// transparent flag.
constexpr std::uint8_t Keep = 1 << 2, Background = 2 << 2, Previous = 3 << 2, Clear = 1;

class FramesTest : public viewertest::MainWindowFixture {
protected:
    FramesTest() : MainWindowFixture("kelmora-frames") {}

    // 8 x 6, seven frames of every disposal, partial and whole, frame 3 a
    // whole-screen frame disposed to the background.
    std::string Gif() {
        auto fill = [](int w, int h, std::uint8_t first) {
            Bytes b(std::size_t(w) * h);
            for (std::size_t i = 0; i < b.size(); ++i) b[i] = std::uint8_t((first + i) % 4);
            return b;
        };
        GifBuilder b;
        b.Screen(8, 6, 2).GlobalTable({{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}});
        b.GraphicControl(Keep, 10, 0).Image(FrameRecipe::Pixels(8, 6, fill(8, 6, 1)));
        b.GraphicControl(Previous | Clear, 10, 0).Image(FrameRecipe::Pixels(4, 3, fill(4, 3, 0)).At(2, 1));
        b.GraphicControl(Background, 10, 0).Image(FrameRecipe::Pixels(3, 3, fill(3, 3, 2)).At(5, 3));
        b.GraphicControl(Background | Clear, 10, 0).Image(FrameRecipe::Pixels(8, 6, fill(8, 6, 3)));
        b.GraphicControl(Keep, 10, 0).Image(FrameRecipe::Pixels(2, 2, fill(2, 2, 1)));
        b.GraphicControl(Previous, 10, 0).Image(FrameRecipe::Pixels(4, 4, fill(4, 4, 2)).At(4, 2));
        b.GraphicControl(0, 10, 0).Image(FrameRecipe::Pixels(3, 2, fill(3, 2, 3)).At(1, 3));
        return WriteScratchFile(dir, "disposals.gif", b.Trailer().Build());
    }
    // The animator's place on the window shows the frame as compose draws it.
    // Each from scratch, in an animator of its own.
    void ExpectShows(const std::string& file, int n) {
        ASSERT_EQ(animator->FrameIndex(), n);
        const std::unique_ptr<TBitmap> want = gifcli::ShownFrame(file, n);
        ws.ProcessMessages();
        const std::unique_ptr<TBitmap> shot = form->GrabClientArea();
        const TColor face = ColorToRGB(clBtnFace);
        int wrong = 0;
        for (int y = 0; y < want->Height(); ++y)
            for (int x = 0; x < want->Width(); ++x) {
                const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(want->ScanLine(y))[x];
                const TColor c = (p >> 24) == 0 ? face : RGB(p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF);
                wrong += shot->GetPixelColor(43 + x, 95 + y) != c;
            }
        EXPECT_EQ(wrong, 0) << "frame " << n;
    }
};

TEST_F(FramesTest, EveryStepAndJumpShowsTheComposedFrame) {
    const std::string file = Gif();
    form->LoadFile(file);
    ExpectShows(file, 0);
    // Forwards, over the end, backwards over frame 3's clearing, and jumps.
    const std::vector<std::pair<TKeyCode, int>> steps = {
        {VK_RIGHT, 1}, {VK_RIGHT, 2}, {VK_OEM_PERIOD, 3}, {VK_RIGHT, 4}, {VK_RIGHT, 5}, {VK_RIGHT, 6}, {VK_RIGHT, 0},
        {VK_LEFT, 6},  {VK_LEFT, 5},  {VK_OEM_COMMA, 4},  {VK_LEFT, 3},  {VK_LEFT, 2},  {VK_END, 6},   {VK_HOME, 0},
        {VK_LEFT, 6},  {VK_HOME, 0},  {VK_END, 6},        {VK_LEFT, 5},  {VK_RIGHT, 6},
    };
    for (const auto& [key, frame] : steps) {
        Key(key);
        ExpectShows(file, frame);
        EXPECT_NE(form->StatusLine->Text().find(std::to_string(frame + 1) + " / 7"), std::string::npos);
    }
}

TEST_F(FramesTest, AStepWhilePlayingStopsFirstAndAOneFrameImageHasNoSteps) {
    form->LoadFile(Gif());
    Key(VK_SPACE);
    ASSERT_TRUE(animator->Animate());
    Key(VK_END);
    EXPECT_FALSE(animator->Animate());
    EXPECT_EQ(animator->FrameIndex(), 6);
    EXPECT_NE(form->StatusLine->Text().find("stopped"), std::string::npos);

    GifBuilder still;
    still.Screen(4, 4).GlobalTable({{0, 0, 0}, {255, 0, 0}}).Image(FrameRecipe::Pixels(4, 4, Bytes(16, 1)));
    form->LoadFile(WriteScratchFile(dir, "still.gif", still.Trailer().Build()));
    // Disabled: the key is left to the window, nothing moves.
    EXPECT_FALSE(ws.UserKey(form->Handle(), VK_RIGHT, {}));
    EXPECT_EQ(animator->FrameIndex(), 0);
}

// The right button's menu: the table's commands with their keys and states;
// the entry chosen runs, on the picture as on the window around it.
TEST_F(FramesTest, TheRightButtonsMenuIsTheTableAndRunsTheEntryChosen) {
    form->LoadFile(Gif());
    auto index = [](const std::string& name) {
        const auto& t = ViewerCommands();
        for (std::size_t i = 0; i < t.size(); ++i)
            if (t[i].Name == name) return int(i);
        return -1;
    };
    auto rightClick = [&](int x, int y) {
        ws.UserMouse(form->Handle(), TMouseAction::maDown, x, y, mbRight);
        ws.UserMouse(form->Handle(), TMouseAction::maUp, x, y, mbRight);
        ws.ProcessMessages();
    };
    ws.PushPopupMenuAnswer(index("Next frame"));
    rightClick(49, 98); // on the picture
    for (const auto& b : ws.MessageBoxes()) ADD_FAILURE() << b.Text;
    ASSERT_EQ(ws.PopupMenuCalls().size(), 1u);
    const auto& call = ws.PopupMenuCalls()[0];
    EXPECT_EQ(call.At, (TPoint{49, 98}));
    ASSERT_EQ(call.Items.size(), ViewerCommands().size());
    for (std::size_t i = 0; i < call.Items.size(); ++i) {
        EXPECT_EQ(call.Items[i].Text, ViewerCommands()[i].Name);
        EXPECT_EQ(call.Items[i].Keys, ViewerCommands()[i].KeysText());
    }
    const TPopupMenuItem& next = call.Items[std::size_t(index("Next frame"))];
    EXPECT_EQ(next.Keys, "Right, .");
    EXPECT_TRUE(next.Enabled);
    EXPECT_FALSE(next.Checkable);
    const TPopupMenuItem& status = call.Items[std::size_t(index("Status line"))];
    EXPECT_TRUE(status.Checkable);
    EXPECT_TRUE(status.Checked);
    EXPECT_FALSE(call.Items[std::size_t(index("Leave full screen"))].Enabled);
    EXPECT_EQ(animator->FrameIndex(), 1);
    // Dismissed: nothing runs. Beside the picture, on the window, too.
    rightClick(200, 250);
    EXPECT_EQ(ws.PopupMenuCalls().size(), 2u);
    EXPECT_EQ(ws.PopupMenuCalls()[1].At, (TPoint{200, 250}));
    EXPECT_EQ(animator->FrameIndex(), 1);
    ws.PushPopupMenuAnswer(index("Honour loop count"));
    rightClick(200, 250);
    EXPECT_TRUE(form->Timing.HonourLoopCount());
    EXPECT_TRUE(ws.PopupMenuCalls()[2].Items[std::size_t(index("Honour loop count"))].Checkable);
    EXPECT_FALSE(ws.PopupMenuCalls()[2].Items[std::size_t(index("Honour loop count"))].Checked);
}

} // namespace
} // namespace kelmora
