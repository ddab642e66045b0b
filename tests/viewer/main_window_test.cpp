// The viewer's main window on the headless window system: the start state,
// every handler, and every row of the load failures with the state it leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "GifBuilder.h"
#include "ViewerFixture.h"
#include "platform/graphics/Clipboard.h"
#include "platform/graphics/Picture.h"
#include "viewer/Commands.h"

namespace kelmora {
namespace {

namespace fs = std::filesystem;
using namespace gifbuilder;

// Drives the main window as a user would: the helpers send clicks and drops to the headless window
// system and then let it process its messages, so a handler has run by the time a test reads the
// controls, the caption or the recorded message boxes. Files are written to the scratch folder of
// the base fixture.
class MainWindowTest : public viewertest::MainWindowFixture {
protected:
    MainWindowTest() : MainWindowFixture("kelmora-viewer") {}

    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        return WriteScratchFile(dir, name, bytes);
    }
    // A two-frame 20 x 10 animation.
    std::string Gif(const std::string& name = "wide.gif") {
        // 20 x 10 makes 200 pixels. Frame 0 is filled with colour 1, red, and frame 1 with colour
        // 0, black, so a red pixel on the window tells that the first frame is shown.
        Bytes pixels(200, 1);
        return Write(name, GifBuilder()
                               .Screen(20, 10)
                               .GlobalTable({{0, 0, 0}, {255, 0, 0}})
                               .Image(FrameRecipe::Pixels(20, 10, pixels))
                               .Image(FrameRecipe::Pixels(20, 10, Bytes(200, 0)))
                               .Trailer()
                               .Build());
    }
    // A valid picture that is not a GIF, for loads that get as far as the holder and fail when the
    // animator is to take the picture.
    std::string Bmp() {
        TBitmap b(6, 4);
        TMemoryStream s;
        b.SaveToStream(s);
        return Write("still.bmp", s.Bytes());
    }
    // arrow selects the half of an up-down; for buttons and check boxes the tests leave it at its
    // default. Messages are processed before returning, so the effects can be checked at once.
    void Click(TNativeControl* control, TUDBtnType arrow = btNext) {
        ws.UserClick(control->ControlHandle(), arrow);
        ws.ProcessMessages();
    }
    // The list may be empty; one test drops nothing to see that nothing changes.
    void Drop(const std::vector<std::string>& paths) {
        ws.UserDropFiles(form->Handle(), paths);
        ws.ProcessMessages();
    }
    // The full texts of the boxes recorded so far, oldest first. The record is kept, so a test
    // that runs several rounds has to clear it itself between them.
    std::vector<std::string> Boxes() {
        std::vector<std::string> texts;
        for (const auto& b : ws.MessageBoxes()) texts.push_back(b.Text);
        return texts;
    }
    TRect Bounds(const TControl* c) const { return c->BoundsRect(); }
};

// Pins the state a user meets before touching anything: the sizes, the flags of the animator, the
// place of each control and the order in which the focus moves.
TEST_F(MainWindowTest, StartsWithTheBuiltInAnimationStoppedOnItsFirstFrame) {
    EXPECT_EQ(ws.Caption(form->Handle()), "Kelmora");
    EXPECT_EQ(ws.ClientWidth(form->Handle()), 276);
    // The designed 276 x 317 and the status line under it.
    ASSERT_GT(StatusLineHeight(*form), 0);
    EXPECT_EQ(ws.ClientHeight(form->Handle()), 317 + StatusLineHeight(*form));
    EXPECT_EQ(Bounds(form->StatusLine), Rect(0, 317, 276, 317 + StatusLineHeight(*form)));
    // The built-in picture is 70 x 70, so from its corner at (43, 95) it reaches to 43 + 70 = 113
    // and 95 + 70 = 165.
    EXPECT_EQ(Bounds(animator), Rect(43, 95, 113, 165));
    EXPECT_EQ(animator->Image()->FrameCount(), 30);
    EXPECT_EQ(animator->FrameIndex(), 0);
    EXPECT_FALSE(animator->Animate());
    EXPECT_TRUE(animator->AutoSize());
    EXPECT_TRUE(animator->Stretch());
    EXPECT_TRUE(animator->Loop());
    EXPECT_TRUE(animator->Transparent());
    EXPECT_FALSE(animator->Center());
    EXPECT_EQ(animator->DragMode(), dmAutomatic);
    EXPECT_EQ(form->lbl_Width->Caption(), "70");
    EXPECT_EQ(form->lbl_Height->Caption(), "70");
    // The up-downs start at the same number as the picture's size, but later count clicks and not
    // pixels; the up-down test below shows the two drifting apart.
    EXPECT_EQ(form->scr_Horizontal->Position(), 70);
    EXPECT_EQ(form->scr_Vertical->Position(), 70);
    EXPECT_TRUE(form->chk_SyncResize->Checked());
    EXPECT_TRUE(form->chk_Transparent->Checked());
    EXPECT_TRUE(ws.AcceptsFiles(form->Handle()));
    EXPECT_FALSE(form->img_Temp->Visible());
    EXPECT_TRUE(form->img_Temp->Center());

    // Each rectangle is left, top, right, bottom: lbl_Width from 149 to 190 and from 62 to 85 is
    // 41 wide and 23 high.
    const std::vector<std::pair<TControl*, TRect>> layout = {
        {form->Label1, Rect(10, 136, 34, 188)},          {form->Label2, Rect(99, 62, 146, 85)},
        {form->Bevel1, Rect(35, 84, 255, 91)},           {form->Bevel2, Rect(34, 91, 46, 311)},
        {form->img_Temp, Rect(137, 198, 242, 303)},      {form->lbl_Width, Rect(149, 62, 190, 85)},
        {form->lbl_Height, Rect(9, 195, 33, 237)},       {form->scr_Horizontal, Rect(34, 66, 90, 82)},
        {form->scr_Vertical, Rect(13, 87, 29, 137)},     {form->Toolbar1, Rect(0, 0, 276, 33)},
        {form->btn_StartStop, Rect(4, 4, 86, 29)},       {form->btn_Load, Rect(86, 4, 168, 29)},
        {form->btn_ResetSize, Rect(168, 4, 250, 29)},    {form->chk_SyncResize, Rect(8, 38, 99, 55)},
        {form->chk_Transparent, Rect(122, 38, 213, 55)},
    };
    for (const auto& [control, rect] : layout) EXPECT_EQ(Bounds(control), rect) << control->Name();
    EXPECT_EQ(form->btn_Load->Parent(), form->Toolbar1);
    EXPECT_EQ(form->Label1->TextAngle(), TTextAngle::ta90);
    EXPECT_EQ(form->lbl_Height->TextAngle(), TTextAngle::ta90);
    EXPECT_EQ(form->Label2->TextAngle(), TTextAngle::ta0);
    EXPECT_EQ(form->Label2->Font().Name(), "Arial");
    EXPECT_EQ(form->Label2->Font().Height(), -16);
    EXPECT_EQ(form->Bevel1->Shape(), bsBottomLine);
    EXPECT_EQ(form->Bevel2->Shape(), bsLeftLine);
    EXPECT_EQ(form->btn_StartStop->Caption(), "Start / Stop");
    EXPECT_EQ(form->scr_Horizontal->Orientation(), udHorizontal);
    EXPECT_EQ(form->scr_Vertical->Max(), 500);
    EXPECT_EQ(form->OpenPictureDialog->Filter(), "CompuServe GIF Image (*.gif)|*.gif");
    EXPECT_EQ(form->OpenPictureDialog->DefaultExt(), "GIF");
    // The up-downs come first, then the buttons of the toolbar, then the check boxes. The whole
    // list is compared, so an additional stop or a changed order fails as well.
    const std::vector<TControlHandle> focus = {
        form->scr_Horizontal->ControlHandle(), form->scr_Vertical->ControlHandle(),
        form->btn_StartStop->ControlHandle(),  form->btn_Load->ControlHandle(),
        form->btn_ResetSize->ControlHandle(),  form->chk_SyncResize->ControlHandle(),
        form->chk_Transparent->ControlHandle()};
    EXPECT_EQ(ws.FocusOrder(form->Handle()), focus);
}

// Each control is clicked twice, so both directions of the toggle are seen.
TEST_F(MainWindowTest, StartStopTogglesPlaybackAndTransparentFlipsTheControl) {
    Click(form->btn_StartStop);
    EXPECT_TRUE(animator->Animate());
    Click(form->btn_StartStop);
    EXPECT_FALSE(animator->Animate());
    Click(form->chk_Transparent);
    EXPECT_FALSE(form->chk_Transparent->Checked());
    EXPECT_FALSE(animator->Transparent());
    Click(form->chk_Transparent);
    EXPECT_TRUE(animator->Transparent());
}

// Space is "Start / Stop" wherever the focus is, except on a button or a
// check box: those keep their own Space, and a button its Return.
TEST_F(MainWindowTest, AFocusedButtonOrCheckBoxKeepsItsOwnSpaceAndReturn) {
    struct Case {
        TNativeControl* Focus; // nullptr: the window itself (the picture)
        TKeyCode Key;
        // All effects seen, joined together; empty when the key does nothing. A key that did two
        // things would give a longer string and fail.
        std::string Effect;
    };
    const std::vector<Case> cases = {
        {nullptr, VK_SPACE, "plays"},
        {form->scr_Horizontal, VK_SPACE, "plays"},
        {form->scr_Vertical, VK_SPACE, "plays"},
        {form->chk_SyncResize, VK_SPACE, "sync"},
        {form->chk_Transparent, VK_SPACE, "transparent"},
        {form->btn_StartStop, VK_SPACE, "plays"},
        {form->btn_ResetSize, VK_SPACE, "reset"},
        {form->btn_ResetSize, VK_RETURN, "reset"},
        {form->btn_Load, VK_RETURN, "dialog"},
        {form->chk_SyncResize, VK_RETURN, ""},
        {nullptr, VK_RETURN, ""},
    };
    // The rows share one window, so each round puts back what the next one relies on: playback
    // stopped, the sizes synced and the picture at its own size.
    for (const Case& c : cases) {
        SCOPED_TRACE((c.Focus != nullptr ? c.Focus->Name() : std::string("window")) + " " + std::to_string(c.Key));
        Click(form->scr_Horizontal, btNext); // 75 x 75: a reset shows
        // Taken after the click and before the key, so that only what the key changes counts as an
        // effect.
        const bool sync = form->chk_SyncResize->Checked(), transparent = animator->Transparent();
        const std::size_t dialogs = ws.OpenDialogCalls().size();
        ws.UserFocus(form->Handle(), c.Focus != nullptr ? c.Focus->ControlHandle() : 0);
        ws.UserKey(form->Handle(), c.Key);
        ws.ProcessMessages();
        std::string effect;
        if (animator->Animate()) effect += "plays";
        if (form->chk_SyncResize->Checked() != sync) effect += "sync";
        if (animator->Transparent() != transparent) effect += "transparent";
        if (ws.OpenDialogCalls().size() != dialogs) effect += "dialog";
        // The click at the start of the round made the width 75, so 70 can only come from a reset.
        if (animator->Width() == 70) effect += "reset";
        EXPECT_EQ(effect, c.Effect);
        // Transparent is not put back: each round compares it with its own value from before the
        // key.
        if (animator->Animate()) Click(form->btn_StartStop);
        if (!form->chk_SyncResize->Checked()) Click(form->chk_SyncResize);
        Click(form->btn_ResetSize);
    }
}

// Walks through the arrows of both up-downs with and without the synced resize, checking the
// picture, the labels and, at the end, the positions.
TEST_F(MainWindowTest, UpDownsGrowAndShrinkByFivePixelsAndWriteTheLabels) {
    struct Step {
        TUpDown* Control;
        TUDBtnType Arrow;
        bool Sync;
        int Width, Height;
    };
    // The rows build on each other and cannot be reordered: from 70 x 70 the size goes to 75 x 75,
    // 80 x 80, 75 x 75, then 70 x 75 and 70 x 80 once the sizes are no longer synced.
    const std::vector<Step> steps = {
        {form->scr_Horizontal, btNext, true, 75, 75},  // right arrow: both grow
        {form->scr_Vertical, btPrev, true, 80, 80},    // down arrow: both grow
        {form->scr_Vertical, btNext, true, 75, 75},    // up arrow: both shrink
        {form->scr_Horizontal, btPrev, false, 70, 75}, // left arrow, unsynced: width only
        {form->scr_Vertical, btPrev, false, 70, 80},   // down arrow, unsynced: height only
    };
    for (const Step& s : steps) {
        // A click flips the box, so it is clicked only when it differs from what the row asks for.
        if (form->chk_SyncResize->Checked() != s.Sync) Click(form->chk_SyncResize);
        Click(s.Control, s.Arrow);
        EXPECT_FALSE(animator->AutoSize());
        EXPECT_EQ(animator->Width(), s.Width);
        EXPECT_EQ(animator->Height(), s.Height);
        EXPECT_EQ(form->lbl_Width->Caption(), std::to_string(s.Width));
        EXPECT_EQ(form->lbl_Height->Caption(), std::to_string(s.Height));
    }
    // A position moves by one for each click of its own arrows, while the picture changes by five
    // pixels. Horizontal: 70 + 1 - 1 = 70; the other up-down's synced growth does not move it.
    EXPECT_EQ(form->scr_Horizontal->Position(), 70); // one step up, one down
    // Here btPrev lowers the position although it enlarges the picture: 70 - 1 + 1 - 1 = 69, with
    // the height at 80.
    EXPECT_EQ(form->scr_Vertical->Position(), 69);   // down, up, down
}

// The labels are written by the up-downs and not by a reset, so they go on showing the size from
// before it.
TEST_F(MainWindowTest, ResetSizeReturnsToTheImageSizeAndLeavesTheLabels) {
    // Ten clicks of five pixels take the width from 70 to 120, and the height with it, since the
    // sizes are still synced.
    for (int i = 0; i < 10; ++i) Click(form->scr_Horizontal, btNext);
    EXPECT_EQ(animator->Width(), 120);
    Click(form->btn_ResetSize);
    EXPECT_TRUE(animator->AutoSize());
    EXPECT_EQ(Bounds(animator), Rect(43, 95, 113, 165));
    EXPECT_EQ(form->lbl_Width->Caption(), "120");
    EXPECT_EQ(form->lbl_Height->Caption(), "120");
}

TEST_F(MainWindowTest, LoadFileShowsTheChosenGIFStoppedAtItsOwnSizeAndCancelChangesNothing) {
    // Playback is started first, so that a cancel can be seen to leave it running and a load to
    // stop it.
    Click(form->btn_StartStop);
    ws.PushOpenDialogAnswer(std::nullopt);
    Click(form->btn_Load);
    EXPECT_TRUE(animator->Animate()); // cancelled: still playing
    ASSERT_EQ(ws.OpenDialogCalls().size(), 1u);
    EXPECT_EQ(ws.OpenDialogCalls()[0].Filter, "CompuServe GIF Image (*.gif)|*.gif");
    EXPECT_TRUE(ws.OpenDialogCalls()[0].HideReadOnly);

    // Three clicks up shrink the picture from 70 to 55 and turn AutoSize off. Without them the
    // checks that the load turns AutoSize on again and leaves the labels at 55 would prove
    // nothing.
    for (int i = 0; i < 3; ++i) Click(form->scr_Vertical, btNext);
    ws.PushOpenDialogAnswer(Gif());
    Click(form->btn_Load);
    EXPECT_FALSE(animator->Animate());
    EXPECT_TRUE(animator->AutoSize());
    EXPECT_TRUE(animator->Stretch());
    EXPECT_EQ(animator->Image()->FrameCount(), 2);
    EXPECT_EQ(animator->FrameIndex(), 0);
    // The new picture keeps the corner and takes its own size: 43 + 20 = 63 and 95 + 10 = 105.
    EXPECT_EQ(Bounds(animator), Rect(43, 95, 63, 105));
    EXPECT_EQ(form->lbl_Width->Caption(), "55"); // labels keep the last click's numbers
    EXPECT_EQ(ws.Caption(form->Handle()), "Kelmora");
    // The colour is read at (50, 100), which lies inside the picture's new bounds, 43 to 63 by 95
    // to 105.
    EXPECT_TRUE(ws.MessageBoxes().empty());
    // The window shows the new picture's red over the window colour.
    EXPECT_EQ(ws.ScreenPixel(form->Handle(), 50, 100), clRed);
    // Nobody listens to the load's progress, so frames decode on the fast path.
    EXPECT_FALSE(form->img_Temp->Picture()->Graphic()->OnProgress);
    EXPECT_FALSE(animator->Image()->OnProgress);
    // Frame 0 is held decoded once, by the animator; the holder keeps the
    // picture compressed and could decode it again.
    auto* held = dynamic_cast<TGIFImage*>(form->img_Temp->Picture()->Graphic());
    // The checks after this one go through the pointer, so the test has to end here if the holder
    // has no GIF.
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->DecodedFrames(), 0);
    EXPECT_EQ(held->FrameAt(0)->FrameBitmap(), nullptr);
    ASSERT_NE(animator->Image()->FrameAt(0)->FrameBitmap(), nullptr);
    EXPECT_FALSE(animator->Image()->FrameAt(0)->FrameBitmap()->GetEmpty());
    // Stays last: asking the holder's frame for its bitmap has it decoded, which would spoil the
    // checks above that nothing is decoded there yet.
    EXPECT_EQ(held->FrameAt(0)->Bitmap().Width(), 20);
}

TEST_F(MainWindowTest, ADropLoadsTheFirstFileAndPutsItsPathInTheCaption) {
    const std::string first = Gif("first.gif");
    // The bitmap at the end would give an error box if it were loaded, so the empty list of boxes
    // below also shows that it was left alone.
    Drop({first, Gif("second.gif"), Bmp()});
    EXPECT_EQ(ws.Caption(form->Handle()), first);
    EXPECT_EQ(animator->Image()->FrameCount(), 2);
    EXPECT_EQ(animator->Width(), 20);
    EXPECT_TRUE(ws.MessageBoxes().empty());
    // An empty drop must neither clear the caption nor fail on a first file that does not exist.
    Drop({});
    EXPECT_EQ(ws.Caption(form->Handle()), first);
}

// Runs the same failures through the dialog and through a drop. Two kinds are told apart: those
// that leave everything as it was, and the bitmap, which is loaded but cannot be shown, after
// playback and size have already been reset.
TEST_F(MainWindowTest, EveryLoadFailureIsReportedAndLeavesItsStateForTheButtonAndForADrop) {
    const std::string missing = (dir / "gone.gif").string();
    const std::string bad = Write("bad.gif", {'G', 'I', 'F', '8', '9', 'b'});
    const std::string txt = Write("notes.txt", {'h', 'i'});
    // Files that hold no frame at all.
    const std::string empty = Write("empty.gif", {});
    const std::string header = Write("header.gif", {'G', 'I', 'F', '8', '9', 'a'});
    // The button's round comes first: it expects the caption still to be the program's name, which
    // the drops of the second round replace with paths.
    for (bool byDrop : {false, true}) {
        SCOPED_TRACE(byDrop ? "drop" : "button");
        ws.ClearMessageBoxes();
        // Gives the path to the window by the round's route; everything after it is the same for
        // both.
        auto load = [&](const std::string& path) {
            if (byDrop) {
                Drop({path});
            } else {
                ws.PushOpenDialogAnswer(path);
                Click(form->btn_Load);
            }
        };
        // A good load starts each round from a known state: two frames, stopped, 20 x 10, whatever
        // the round before left behind.
        load(Gif());
        // Kept to compare addresses: the same graphic after the failures means that the holder was
        // not given a new one.
        TGraphic* held = form->img_Temp->Picture()->Graphic();
        // Playing, with AutoSize off and a size other than the image's, is a state that a failing
        // load would visibly disturb if it reset anything.
        Click(form->btn_StartStop);
        Click(form->scr_Horizontal, btPrev); // AutoSize off, 15 x 5

        // The order of these five loads is the order of the boxes expected below.
        load(txt);
        load(missing);
        load(bad);
        load(empty);
        load(header);
        // Each box names its file under the message, unless the message does.
        EXPECT_EQ(Boxes(), (std::vector<std::string>{
                               "Unknown picture file extension (.txt)\n" + txt, "Cannot open file " + missing + ".",
                               "Unknown GIF version.\n" + bad, "The GIF image has no frames.\n" + empty,
                               "The GIF image has no frames.\n" + header}));
        // Nothing changed but a drop's caption; the holder keeps its picture.
        EXPECT_TRUE(animator->Animate());
        EXPECT_FALSE(animator->AutoSize());
        EXPECT_EQ(animator->Width(), 15);
        EXPECT_EQ(form->img_Temp->Picture()->Graphic(), held);
        // A drop puts its path in the caption even when the load fails, so the last file dropped
        // is the one named.
        EXPECT_EQ(ws.Caption(form->Handle()), byDrop ? header : std::string("Kelmora"));
        // Frame count 2 is that of the GIF loaded at the start of the round.
        EXPECT_EQ(animator->Image()->FrameCount(), 2); // the picture still shows
        for (const auto& box : ws.MessageBoxes()) {
            EXPECT_EQ(box.Icon, TMessageBoxIcon::mbIconError);
            EXPECT_EQ(box.Title, "Kelmora");
        }

        ws.ClearMessageBoxes();
        const std::string bmp = Bmp();
        // The bitmap replaces the holder's graphic, so held must not be used from here on.
        load(bmp);
        EXPECT_EQ(Boxes(), (std::vector<std::string>{"Cannot assign a TPicture to a TGIFImage.\n" + bmp}));
        EXPECT_STREQ(form->img_Temp->Picture()->Graphic()->ClassName(), "TBitmap");
        // Unlike the failures above, this one comes late: playback is already stopped and the
        // sizing flags are set again, yet the animator keeps its old image.
        EXPECT_FALSE(animator->Animate());
        EXPECT_TRUE(animator->AutoSize());
        EXPECT_TRUE(animator->Stretch());
        EXPECT_EQ(animator->Image()->FrameCount(), 2); // still the previous animation
        EXPECT_EQ(animator->Width(), 20);              // back at its image's size
        EXPECT_EQ(ws.Caption(form->Handle()), byDrop ? bmp : std::string("Kelmora"));
        // The window goes on: the next load works.
        load(Gif("again.gif"));
        // Still the one box of the bitmap: the good load added none.
        EXPECT_EQ(ws.MessageBoxes().size(), 1u);
    }
}

// Holds the FIFO's writing end open on a thread of its own, which gets
// through only once something opens the FIFO for reading; so a load that
// opened it reads an end instead of waiting for good, and the test sees it.
class TFifoWatch {
public:
    // The thread is started in the body, when the path and both flags it reads are already
    // initialised. Its open for writing blocks until the FIFO gets a reader.
    explicit TFifoWatch(std::string path) : FPath(std::move(path)) {
        FThread = std::thread([this] {
            const int fd = ::open(FPath.c_str(), O_WRONLY | O_CLOEXEC);
            // A reader that appears before the release can only be the code under test; the one
            // made by the destructor is not counted.
            if (fd >= 0 && !FReleasing) FOpened = true;
            // Closing at once without writing is what gives such a reader the end of the file.
            if (fd >= 0) ::close(fd);
        });
    }
    // Lets the thread finish even when nobody opened the FIFO, which is the outcome the test hopes
    // for; a thread still blocked would hang the join.
    ~TFifoWatch() {
        // Set before the open below. The other way round, the thread could wake up and take the
        // destructor's own reader for a load.
        FReleasing = true;
        // The test's own reader lets the thread's open through.
        const int fd = ::open(FPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // Joined before the descriptor is closed: a thread that has not reached its open yet still
        // needs to find a reader there.
        FThread.join();
        if (fd >= 0) ::close(fd);
    }
    bool Opened() const { return FOpened; }

private:
    std::string FPath;
    // Atomic because the test's thread and the watching thread both use them without a lock.
    std::atomic<bool> FReleasing{false}, FOpened{false};
    std::thread FThread;
};

// A FIFO named like a GIF (dropped, chosen, given at start or previewed) is
// refused at once with "Cannot open file", never opened for reading.
TEST_F(MainWindowTest, AFileThatIsNotARegularFileIsRefusedWithoutOpeningIt) {
    const std::string fifo = (dir / "x.gif").string();
    if (::mkfifo(fifo.c_str(), 0600) != 0) GTEST_SKIP() << "no FIFO can be made here";
    const std::string folder = (dir / "folder.gif").string();
    fs::create_directory(folder);
    struct Route {
        const char* Name;
        std::function<void(const std::string&)> Load;
    };
    // Four ways by which a path reaches the viewer. Each has to end in a message box, so that the
    // checks in the loop are the same for all of them.
    const std::vector<Route> routes = {
        {"drop", [&](const std::string& path) { Drop({path}); }},
        {"dialog",
         [&](const std::string& path) {
             ws.PushOpenDialogAnswer(path);
             Click(form->btn_Load);
         }},
        {"command line",
         [&](const std::string& path) {
             // Called directly, LoadFile throws to its caller, so the exception is handed to the
             // application's handler here to become a box.
             try {
                 form->LoadFile(path);
             } catch (...) {
                 app.HandleException(form);
             }
         }},
        {"preview",
         [&](const std::string& path) {
             try {
                 // The dialog's preview function is called with the path by hand. Its error is
                 // recorded as a box too, where the common checks find it.
                 form->OpenPictureDialog->Preview()(path);
             } catch (const std::exception& e) {
                 ws.MessageBox(e.what(), "preview", TMessageBoxIcon::mbNone);
             }
         }},
    };
    for (const Route& r : routes) {
        SCOPED_TRACE(r.Name);
        ws.ClearMessageBoxes();
        {
            // The inner block ends the watch before the folder is tried, and so before the next
            // route starts a new one on the same FIFO.
            const TFifoWatch watch(fifo);
            r.Load(fifo);
            EXPECT_FALSE(watch.Opened());
        }
        // A folder needs no watch, since opening one does not block; only the refusal and its
        // message matter.
        r.Load(folder);
        ASSERT_EQ(ws.MessageBoxes().size(), 2u);
        // Only the beginning is compared, so the check does not depend on what a route puts after
        // the path.
        EXPECT_TRUE(ws.MessageBoxes()[0].Text.starts_with("Cannot open file " + fifo)) << ws.MessageBoxes()[0].Text;
        EXPECT_TRUE(ws.MessageBoxes()[1].Text.starts_with("Cannot open file " + folder)) << ws.MessageBoxes()[1].Text;
        // The built-in animation with its 30 frames is still there after both refusals.
        EXPECT_EQ(animator->Image()->FrameCount(), 30);
    }
}

// A frame that cannot be decoded while playing: one box, the frame before it
// stays on the screen, and resizing or Transparent draw that frame again
// instead of failing once more.
TEST_F(MainWindowTest, AFrameThatFailsWhilePlayingGivesOneBoxAndKeepsThePictureShown) {
    // Frame 0 is good and red. Frame 1 is raw data whose first byte, the code size, is 12 and so
    // outside 2 to 9. Both have a delay of 1, so playback gets to the bad frame soon.
    const std::string damaged = Write("damaged.gif", GifBuilder()
                                                         .Screen(20, 10)
                                                         .GlobalTable({{0, 0, 0}, {255, 0, 0}})
                                                         .GraphicControl(0x04, 1, 0)
                                                         .Image(FrameRecipe::Pixels(20, 10, Bytes(200, 1)))
                                                         .GraphicControl(0x04, 1, 0)
                                                         .Image(FrameRecipe::Raw(20, 10, {12, 1, 0, 0}))
                                                         .Trailer()
                                                         .Build());
    // The load itself succeeds, because the damage shows only when frame 1 is decoded.
    Drop({damaged});
    ASSERT_EQ(ws.ScreenPixel(form->Handle(), 50, 100), clRed);
    Click(form->btn_StartStop);
    // The guard only keeps a fault from hanging the test.
    ASSERT_TRUE(ws.RunUntil([&] { return !animator->Animate(); }, std::chrono::seconds(20)));
    // Playback has stopped by now; what is still waiting, such as painting, is worked off before
    // the boxes and pixels are read.
    ws.ProcessMessages();
    ASSERT_EQ(ws.MessageBoxes().size(), 1u);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"GIF code size not in range 2 to 9.\n" + damaged}));
    EXPECT_EQ(ws.ScreenPixel(form->Handle(), 50, 100), clRed);
    // These steps change the size or the transparency and so have the picture drawn again. A draw
    // that tried the damaged frame once more would add a second box.
    Click(form->btn_ResetSize);
    Click(form->scr_Horizontal, btNext);
    ws.UserKey(form->Handle(), VK_OEM_PLUS);
    Click(form->chk_Transparent);
    // Back to 20 x 10, so that both points read below lie inside the picture.
    Click(form->btn_ResetSize);
    ws.ProcessMessages();
    EXPECT_EQ(ws.MessageBoxes().size(), 1u);
    EXPECT_EQ(ws.ScreenPixel(form->Handle(), 50, 100), clRed);
    // A second point, 17 right and 7 down from the picture's corner, shows that more than the spot
    // near the first one was drawn again.
    EXPECT_EQ(ws.ScreenPixel(form->Handle(), 60, 102), clRed);
}

// Follows the clipboard through four contents: the animation just copied, that animation pasted
// over another file, a plain bitmap, and nothing at all.
TEST_F(MainWindowTest, CtrlCCopiesTheAnimationAndCtrlVPastesItThroughTheLoadPath) {
    auto key = [&](TKeyCode code) {
        ws.UserKey(form->Handle(), code, {ssCtrl});
        ws.ProcessMessages();
    };
    key('C');
    // The copy offers two forms side by side: a block with the GIF, and a bitmap of the first
    // frame's size.
    ASSERT_EQ(ws.Clipboard().Content.Blocks.size(), 1u);
    EXPECT_EQ(ws.Clipboard().Content.Blocks[0].FormatName, "GIF Image");
    ASSERT_NE(ws.Clipboard().Content.Bitmap, nullptr);
    EXPECT_EQ(ws.Clipboard().Content.Bitmap->Width(), animator->Image()->FrameAt(0)->Bitmap().Width());

    // Another GIF is loaded and played first, so that the 30 frames and the stopped playback
    // afterwards can only come from the paste.
    ws.PushOpenDialogAnswer(Gif());
    Click(form->btn_Load);
    Click(form->btn_StartStop);
    key('V');
    EXPECT_EQ(animator->Image()->FrameCount(), 30);
    EXPECT_EQ(animator->FrameIndex(), 0);
    EXPECT_FALSE(animator->Animate());
    EXPECT_EQ(Bounds(animator), Rect(43, 95, 113, 165));

    // A plain picture becomes a one-frame image; nothing usable is an error.
    auto picture = std::make_unique<TBitmap>(6, 4);
    picture->SetPixelColor(0, 0, clRed);
    // Clears the GIF block left by the copy; with it still there the bitmap would not be the only
    // thing to paste.
    ws.Clipboard().Content = {};
    ws.Clipboard().Content.Bitmap = std::move(picture);
    key('V');
    EXPECT_EQ(animator->Image()->FrameCount(), 1);
    EXPECT_EQ(animator->Image()->Version(), 1);
    // The 6 x 4 bitmap at its own size: 43 + 6 = 49 and 95 + 4 = 99.
    EXPECT_EQ(Bounds(animator), Rect(43, 95, 49, 99));
    // With nothing on the clipboard the paste gives one box, whose message has no path under it,
    // and the one-frame image stays.
    ws.Clipboard().Content = {};
    key('V');
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Unsupported clipboard format."}));
    EXPECT_EQ(animator->Image()->FrameCount(), 1);
}

// The loop count goes to the clipboard and comes back with a paste.
TEST_F(MainWindowTest, CtrlCKeepsTheLoopCount) {
    // The file carries a loop count of 6, which the test then looks for in the clipboard's bytes
    // and again after the paste.
    ws.PushOpenDialogAnswer(Write("looping.gif", GifBuilder()
                                                     .Screen(2, 1)
                                                     .GlobalTable({{0, 0, 0}, {255, 0, 0}})
                                                     .Loop(6)
                                                     .Image(FrameRecipe::Pixels(2, 1, {0, 1}))
                                                     .Image(FrameRecipe::Pixels(2, 1, {1, 0}))
                                                     .Trailer()
                                                     .Build()));
    Click(form->btn_Load);
    ASSERT_EQ(animator->Image()->LoopCount(), 6);
    ws.UserKey(form->Handle(), 'C', {ssCtrl});
    ws.ProcessMessages();
    ASSERT_EQ(ws.Clipboard().Content.Blocks.size(), 1u);
    // The copied block is read back by a fresh image, which proves that the count is in the bytes
    // themselves and not merely remembered by the viewer.
    TMemoryStream block;
    const Bytes& bytes = ws.Clipboard().Content.Blocks[0].Bytes;
    block.WriteBuffer(bytes.data(), bytes.size());
    // Writing left the position at the end, where ReadData would find nothing to read.
    block.SetPosition(0);
    TGIFImage copied;
    copied.ReadData(block);
    EXPECT_EQ(copied.LoopCount(), 6);

    // A GIF without a loop count takes the place of the first one; otherwise the 6 at the end
    // could be left over from it.
    ws.PushOpenDialogAnswer(Gif());
    Click(form->btn_Load);
    EXPECT_FALSE(animator->Image()->LoopCount());
    ws.UserKey(form->Handle(), 'V', {ssCtrl});
    ws.ProcessMessages();
    EXPECT_EQ(animator->Image()->LoopCount(), 6);
}

} // namespace
} // namespace kelmora
