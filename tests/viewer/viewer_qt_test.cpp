// The viewer on the Qt window system (offscreen): its window as the
// definition lays it out, real clicks, keys, drops and boxes, and the
// kelmora program itself with its command line and screenshot.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "GifBuilder.h"
#include "Locales.h"
#include "Process.h"
#include "QtClipboardTestSupport.h"
#include "QtEnvironment.h"
#include "QtTestSupport.h"
#include "ScratchFolder.h"
#include "ScreenshotCheck.h"
#include "platform/core/Exceptions.h"
#include "platform/graphics/Picture.h"
#include "platform/windowing/ThreadTimer.h"
#include "viewer/Commands.h"
#include "viewer/Main.h"
#include "viewer/Program.h"

namespace kelmora {
namespace {

namespace fs = std::filesystem;
using namespace qttest;
using namespace gifbuilder;

// Tests the viewer at two levels. ViewerQtTest builds the form inside the test process and sends
// it clicks, keys and drops, then compares the form's state with what Qt reports and shows; a
// parameterized suite on top of it runs one case per key of the command table. The
// ViewerProgramTest cases go through the program's own start, either RunViewer in this process or
// the built executable as a child whose status, output and files are examined. The in-process
// tests share gSystem, which the environment must have set first. An answerer for a dialog, box or
// menu has to be in scope before the input that opens it.
IWindowSystem* gSystem = nullptr;

const auto* const Environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment(gSystem, "kelmora_viewer_qt_tests"));

// A temporary folder for the files a test loads or writes.
class TempDir {
public:
    TempDir() : FPath(ScratchFolder("kelmora-viewer-qt")) {}
    // Paths handed out by Write, Gif and Path lead nowhere after this, so the object has to
    // outlive their use.
    ~TempDir() { fs::remove_all(FPath); }
    std::string Write(const std::string& name, const Bytes& data) const {
        const std::string path = (FPath / name).string();
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete on disk before its path is returned. An older file of the same name is
        // replaced.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        return path;
    }
    // A one-frame GIF of one colour with a w x h screen.
    std::string Gif(const std::string& name, std::uint16_t w, std::uint16_t h) const {
        // Every pixel has index 1, the colour 200, 30, 30. Widening w before the product keeps
        // large screens from overflowing int.
        return Write(name, GifBuilder()
                               .Screen(w, h)
                               .GlobalTable({{0, 0, 0}, {200, 30, 30}})
                               .Image(FrameRecipe::Pixels(w, h, Bytes(std::size_t(w) * h, 1)))
                               .Trailer()
                               .Build());
    }
    // Creates nothing, so it serves both for output files and for names that must not exist.
    std::string Path(const std::string& name) const { return (FPath / name).string(); }

private:
    fs::path FPath;
};

std::string Uri(const std::string& path) { return "file://" + path; }

// The real window on Qt, shown, in its start state.
class ViewerQtTest : public ::testing::Test {
protected:
    ViewerQtTest() : app(*gSystem) {
        form = app.CreateForm<Tfrm_Main>();
        form->Show();
        Settle();
        animator = form->gif_Animator;
    }
    // A fixed five passes with no condition to wait for; changes that need time, such as frames
    // playing, use WaitFor.
    void Settle() {
        for (int i = 0; i < 5; ++i) gSystem->ProcessMessages();
    }
    IWindowSystem& ws() { return *gSystem; }
    TWindowHandle window() { return form->Handle(); }
    // The animator's 70 x 70 at its start place, as shown.
    std::vector<TColor> Picture() {
        // Grabs the window once and reads its pixels row by row, so the 4900 values belong to one
        // moment. The rectangle is fixed and fits the animator only while it has its start size.
        const std::unique_ptr<TBitmap> shot = form->GrabClientArea();
        std::vector<TColor> out;
        for (int y = 95; y < 165; ++y)
            for (int x = 43; x < 113; ++x) out.push_back(shot->GetPixelColor(x, y));
        return out;
    }
    // The animator's real width and height, then the two label texts. Keeping them together shows
    // when the labels lag behind on purpose, as {"70", "70", "80", "80"} after a reset.
    std::vector<std::string> Size() {
        return {std::to_string(animator->Width()), std::to_string(animator->Height()), lbl_Width(), lbl_Height()};
    }
    std::string lbl_Width() { return form->lbl_Width->Caption(); }
    std::string lbl_Height() { return form->lbl_Height->Caption(); }

    // Declared before app, so it is constructed first and destroyed last, and the GIF format stays
    // registered for as long as the form may need it.
    TGIFImageRegistration gif;
    TApplication app;
    Tfrm_Main* form = nullptr;
    TGIFAnimator* animator = nullptr;
    TempDir dir;
};

TEST_F(ViewerQtTest, WindowAndWidgetsSitWhereTheDefinitionPutsThem) {
    const TRect w = WindowGeometry(ws(), window());
    EXPECT_EQ(w.Right - w.Left, 276);
    // 317 is the height without the status line, which is added below the rest and moves no other
    // control.
    EXPECT_EQ(w.Bottom - w.Top, 317 + StatusLineHeight(*form));
    EXPECT_EQ(form->StatusLine->BoundsRect(), Rect(0, 317, 276, 317 + StatusLineHeight(*form)));
    EXPECT_EQ(WindowTitle(ws(), window()), "Kelmora");
    EXPECT_EQ(animator->BoundsRect(), Rect(43, 95, 113, 165));
    EXPECT_EQ(lbl_Width(), "70");
    EXPECT_EQ(lbl_Height(), "70");
    struct Case {
        TNativeControl* Control;
        TRect Expected;
        std::string Text;
        bool Checked;
    };
    // Controls that cannot be ticked are expected to report false, so one loop can check every
    // row.
    const std::vector<Case> cases = {
        {form->Toolbar1, Rect(0, 0, 276, 33), "", false},
        {form->btn_StartStop, Rect(4, 4, 86, 29), "Start / Stop", false},
        {form->btn_Load, Rect(86, 4, 168, 29), "Load file", false},
        {form->btn_ResetSize, Rect(168, 4, 250, 29), "Reset size", false},
        {form->chk_SyncResize, Rect(8, 38, 99, 55), "Sync Sizing", true},
        {form->chk_Transparent, Rect(122, 38, 213, 55), "Transparent", true},
        {form->scr_Horizontal, Rect(34, 66, 90, 82), "", false},
        {form->scr_Vertical, Rect(13, 87, 29, 137), "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ControlGeometry(ws(), c.Control->ControlHandle()), c.Expected) << c.Text;
        EXPECT_EQ(ControlText(ws(), c.Control->ControlHandle()), c.Text);
        EXPECT_EQ(ControlChecked(ws(), c.Control->ControlHandle()), c.Checked) << c.Text;
    }
    // The tab order does not follow the layout: it starts at the two up-down controls, then takes
    // the toolbar's buttons and the check boxes. Seven steps name each of these once.
    EXPECT_EQ(TabChain(ws(), form->scr_Horizontal->ControlHandle(), 7),
              (std::vector<TControlHandle>{form->scr_Horizontal->ControlHandle(), form->scr_Vertical->ControlHandle(),
                                           form->btn_StartStop->ControlHandle(), form->btn_Load->ControlHandle(),
                                           form->btn_ResetSize->ControlHandle(), form->chk_SyncResize->ControlHandle(),
                                           form->chk_Transparent->ControlHandle()}));
}

TEST_F(ViewerQtTest, StartStopPlaysAndThePictureChangesUntilSpaceStopsIt) {
    // Taken before playback starts, for comparison with a later frame.
    const std::vector<TColor> first = Picture();
    ClickControl(ws(), form->btn_StartStop->ControlHandle());
    EXPECT_TRUE(animator->Animate());
    ASSERT_TRUE(WaitFor(*gSystem, [&] { return animator->FrameIndex() >= 2; }));
    EXPECT_NE(Picture(), first);
    SendKey(ws(), window(), "Space");
    EXPECT_FALSE(animator->Animate());
    const int stopped = animator->FrameIndex();
    // The built-in frames last 100 ms, so 250 ms would bring at least two more ticks if the timer
    // were still running. The Settle that follows delivers whatever was queued during the sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    Settle();
    EXPECT_EQ(animator->FrameIndex(), stopped);
}

// A focused check box ticks on Space and a focused button presses on Return
// (Space is theirs too); elsewhere Space is "Start / Stop".
TEST_F(ViewerQtTest, AFocusedButtonOrCheckBoxKeepsItsOwnSpaceAndReturn) {
    FocusControl(ws(), window(), form->chk_SyncResize->ControlHandle());
    SendKey(ws(), window(), "Space");
    EXPECT_FALSE(form->chk_SyncResize->Checked());
    EXPECT_FALSE(ControlChecked(ws(), form->chk_SyncResize->ControlHandle()));
    // Space went to the check box alone; the window's Start / Stop did not run as well.
    EXPECT_FALSE(animator->Animate());
    // Makes the width differ from 70, so that Return on the reset button has something to undo.
    ClickControl(ws(), form->scr_Horizontal->ControlHandle(), btNext);
    EXPECT_EQ(animator->Width(), 75);
    FocusControl(ws(), window(), form->btn_ResetSize->ControlHandle());
    SendKey(ws(), window(), "Return");
    EXPECT_EQ(animator->Width(), 70);
    FocusControl(ws(), window(), form->btn_StartStop->ControlHandle());
    SendKey(ws(), window(), "Space");
    // Exactly one toggle: had the button and the window's own Space both acted, playback would be
    // off again.
    EXPECT_TRUE(animator->Animate());
    // An up-down control has no use for Space, so the key reaches Start / Stop and ends the
    // playback begun above.
    FocusControl(ws(), window(), form->scr_Vertical->ControlHandle());
    SendKey(ws(), window(), "Space");
    EXPECT_FALSE(animator->Animate());
    // Handle 0 leaves no control focused, the other situation in which Space belongs to the
    // window.
    FocusControl(ws(), window(), 0);
    SendKey(ws(), window(), "Space");
    EXPECT_TRUE(animator->Animate());
    // Unticked by the first Space and still so: none of the later ones reached the check box.
    EXPECT_FALSE(form->chk_SyncResize->Checked());
}

TEST_F(ViewerQtTest, ADropOfThreeFilesLoadsTheFirstAndCaptionsItsPath) {
    const std::string first = dir.Gif("first one.gif", 20, 10);
    const std::string second = dir.Gif("second.gif", 30, 30);
    // Playback runs before the drop so that the check below can show that a successful load stops
    // it.
    ClickControl(ws(), form->btn_StartStop->ControlHandle());
    ASSERT_TRUE(DropUris(ws(), window(), {Uri(first), Uri(second), Uri(dir.Gif("third.gif", 40, 40))}));
    Settle();
    EXPECT_EQ(WindowTitle(ws(), window()), first);
    // A 20 x 10 picture at 43, 95 ends at 63, 105.
    EXPECT_EQ(animator->BoundsRect(), Rect(43, 95, 63, 105));
    EXPECT_FALSE(animator->Animate());
    EXPECT_EQ(form->img_Temp->Picture()->Graphic()->GetWidth(), 20);
}

TEST_F(ViewerQtTest, PageDownOverAFolderShowsEachGifTheDamagedOneAsABoxAndWraps) {
    const std::string one = dir.Gif("pic1.gif", 11, 5), ten = dir.Gif("pic10.gif", 13, 5);
    // The signature is right but "89b" is no GIF version, so reading fails in the header.
    const std::string two = dir.Write("pic2.gif", {'G', 'I', 'F', '8', '9', 'b'});
    OpenFile(*form, one);
    Settle();
    std::vector<std::string> boxes;
    std::vector<std::pair<int, std::string>> shown;
    {
        // Must exist before the keys are sent, since the box is modal and waits for an answer.
        // Returning true answers it.
        TModalAnswerer answerer([&](const std::string&, const std::string& text) {
            // Keeps the message's first line and drops what follows it.
            boxes.push_back(text.substr(0, text.find('\n')));
            return true;
        });
        // Two presses go round three files: the damaged one shows its box and is passed over
        // within the same press, so the windows seen are pic10 and then pic1 again.
        for (int i = 0; i < 2; ++i) {
            SendKey(ws(), window(), "PgDown");
            Settle();
            shown.emplace_back(animator->Image()->ScreenWidth(), WindowTitle(ws(), window()));
        }
    }
    EXPECT_EQ(boxes, std::vector<std::string>{"Unknown GIF version."});
    EXPECT_EQ(shown, (std::vector<std::pair<int, std::string>>{{13, ten}, {11, one}}));
}

TEST_F(ViewerQtTest, CtrlSAndCtrlShiftSSaveThroughARealSaveDialogAsTheToolWrites) {
    const std::string gif = dir.Gif("still.gif", 12, 9);
    OpenFile(*form, gif);
    Settle();
    const std::string png = dir.Path("shown.png"), copy = dir.Path("copy.gif");
    std::vector<std::string> titles;
    for (const auto& [key, path] : {std::pair{"Ctrl+S", png}, std::pair{"Ctrl+Shift+S", copy}}) {
        // The init-capture makes path an ordinary variable of the lambda; a structured binding is
        // not one, and not every compiler lets a default capture take it.
        TModalAnswerer answerer([&, path = path](const std::string& title, const std::string&) {
            titles.push_back(title + " | " + ActiveDialogFilter());
            AcceptActiveDialog(path);
            // The dialog has already been accepted with a path, so the answerer is told to do
            // nothing more.
            return false;
        });
        SendKey(ws(), window(), key);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Save picture as PNG | PNG image (*.png)",
                                                "Save as GIF | CompuServe GIF Image (*.gif)"}));
    const std::string composed = dir.Path("composed.png"), rewritten = dir.Path("rewritten.gif");
    // The command-line tool makes the reference files from the same GIF. Frame 0 is the right one
    // because the file was loaded and never played or stepped.
    ASSERT_EQ(testprocess::Run({KELMORA_GIF_TOOL, "compose", gif, "0", "-o", composed}).Status, 0);
    ASSERT_EQ(testprocess::Run({KELMORA_GIF_TOOL, "rewrite", gif, rewritten}).Status, 0);
    auto contents = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    ASSERT_TRUE(fs::exists(png));
    // Whole files are compared, so a difference in compression or metadata fails too, not just one
    // in the pixels.
    EXPECT_EQ(contents(png), contents(composed));
    ASSERT_TRUE(fs::exists(copy));
    EXPECT_EQ(contents(copy), contents(rewritten));
}

TEST_F(ViewerQtTest, ADroppedTextFileShowsItsErrorBoxAndTheWindowGoesOn) {
    const std::string notes = dir.Write("notes.txt", {'h', 'i'});
    std::vector<std::string> boxes;
    {
        TModalAnswerer answerer([&](const std::string& title, const std::string& text) {
            boxes.push_back(title + ": " + text);
            return true;
        });
        ASSERT_TRUE(DropUris(ws(), window(), {Uri(notes)}));
        // Stays inside the answerer's scope, so a box that opens only while the drop's events are
        // handled still gets its answer.
        Settle();
    }
    // No full stop: ")" sorts before "."; the file on a line of its own.
    EXPECT_EQ(boxes, (std::vector<std::string>{"Kelmora: Unknown picture file extension (.txt)\n" + notes}));
    EXPECT_TRUE(WindowVisible(ws(), window()));
    // The failed load left the start picture at its 70 x 70.
    EXPECT_EQ(animator->BoundsRect(), Rect(43, 95, 113, 165));
    // The next drop is taken as usual.
    ASSERT_TRUE(DropUris(ws(), window(), {Uri(dir.Gif("next.gif", 30, 20))}));
    Settle();
    EXPECT_EQ(animator->BoundsRect(), Rect(43, 95, 73, 115));
}

TEST_F(ViewerQtTest, ArrowsAndKeysGrowShrinkAndResetWithTheLabelsFollowing) {
    using Sizes = std::vector<std::string>;
    ClickControl(ws(), form->scr_Horizontal->ControlHandle(), btNext);
    EXPECT_EQ(Size(), (Sizes{"75", "75", "75", "75"}));
    // The vertical control grows on its down arrow.
    ClickControl(ws(), form->scr_Vertical->ControlHandle(), btPrev);
    EXPECT_EQ(Size(), (Sizes{"80", "80", "80", "80"}));
    // Up to here each click changed both sides by 5; with sync off the next one changes the width
    // alone.
    ClickControl(ws(), form->chk_SyncResize->ControlHandle());
    ClickControl(ws(), form->scr_Horizontal->ControlHandle(), btPrev);
    EXPECT_EQ(Size(), (Sizes{"75", "80", "75", "80"}));
    // Plus and minus are the horizontal arrows, position included.
    const int position = form->scr_Horizontal->Position();
    SendKey(ws(), window(), "+");
    SendKey(ws(), window(), "+");
    SendKey(ws(), window(), "-");
    // From 75 wide: plus 5, plus 5, minus 5. The height stays at 80 because sync is still off.
    EXPECT_EQ(Size(), (Sizes{"80", "80", "80", "80"}));
    // Two steps up and one down leave the control one above where it was, so the keys move its
    // position as clicks do.
    EXPECT_EQ(form->scr_Horizontal->Position(), position + 1);
    // Reset: the image's size; the labels keep the last numbers.
    SendKey(ws(), window(), "Ctrl+0");
    EXPECT_EQ(Size(), (Sizes{"70", "70", "80", "80"}));
    ClickControl(ws(), form->btn_ResetSize->ControlHandle());
    EXPECT_EQ(animator->BoundsRect(), Rect(43, 95, 113, 165));
}

TEST_F(ViewerQtTest, TransparentShowsTheTransparentColourWhileUnticked) {
    // The built-in animation's corners are transparent: the window shows there.
    const TColor face = ColorToRGB(clBtnFace);
    // The animator's top left pixel, from a new grab on each call, so it shows the state after the
    // latest click.
    auto corner = [&] { return form->GrabClientArea()->GetPixelColor(43, 95); };
    // The later checks mean something only if the corner starts out as the window's colour, hence
    // ASSERT.
    ASSERT_EQ(corner(), face);
    ClickControl(ws(), form->chk_Transparent->ControlHandle());
    EXPECT_FALSE(animator->Transparent());
    EXPECT_FALSE(ControlChecked(ws(), form->chk_Transparent->ControlHandle()));
    EXPECT_NE(corner(), face);
    ClickControl(ws(), form->chk_Transparent->ControlHandle());
    EXPECT_TRUE(animator->Transparent());
    EXPECT_EQ(corner(), face);
}

TEST_F(ViewerQtTest, TicksGoOnWhileAnErrorBoxIsOpen) {
    ClickControl(ws(), form->btn_StartStop->ControlHandle());
    // -1 marks a box that never appeared; the ASSERT after the block catches it before the counts
    // are compared.
    int framesWhenShown = -1, framesWhenAnswered = -1;
    // Keeps the test from hanging: if frames stop advancing, the box is answered after five
    // seconds and the comparison below fails instead.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    {
        TModalAnswerer answerer([&](const std::string&, const std::string&) {
            if (framesWhenShown < 0) framesWhenShown = animator->FrameIndex();
            framesWhenAnswered = animator->FrameIndex();
            // False leaves the box open and the callback is asked again, so the box stays up until
            // two more frames have played.
            return framesWhenAnswered >= framesWhenShown + 2 || std::chrono::steady_clock::now() > giveUp;
        });
        // A failed load ends before playback is stopped.
        ASSERT_TRUE(DropUris(ws(), window(), {Uri(dir.Write("broken.gif", {'G', 'I', 'F', '0', '0', 'a'}))}));
    }
    ASSERT_GE(framesWhenShown, 0);
    EXPECT_GE(framesWhenAnswered, framesWhenShown + 2);
    EXPECT_TRUE(animator->Animate());
}

TEST_F(ViewerQtTest, TheOpenDialogPreviewsWithOurReaderAndLoadsTheChoice) {
    const std::string good = dir.Gif("good.gif", 12, 34);
    const std::string bad = dir.Write("bad.gif", {'G', 'I', 'F', '0', '0', 'a'});
    std::vector<std::string> seen;
    {
        TModalAnswerer answerer([&](const std::string&, const std::string&) {
            // seen is compared with exactly three entries, so the callback may run only once
            // before the dialog closes.
            seen.push_back(ActiveDialogFilter());
            seen.push_back(ActiveDialogPreview(good));
            // For a damaged file the preview gives the reader's message in place of a size, and
            // the dialog stays usable for the choice that follows.
            seen.push_back(ActiveDialogPreview(bad));
            AcceptActiveDialog(good);
            return false;
        });
        SendKey(ws(), window(), "Ctrl+O");
    }
    EXPECT_EQ(seen,
              (std::vector<std::string>{"CompuServe GIF Image (*.gif)", "picture 12 x 34", "Unknown GIF version"}));
    // 43 + 12 = 55 and 95 + 34 = 129, the size of the chosen file and not of the one previewed
    // last.
    EXPECT_EQ(animator->BoundsRect(), Rect(43, 95, 55, 129));
    // The dialog does not touch the caption.
    EXPECT_EQ(WindowTitle(ws(), window()), "Kelmora");
}

TEST_F(ViewerQtTest, TheScreenshotOfTheStartStateShowsFrameZeroAndTheControls) {
    const std::string shot = dir.Path("shot.png"), frame0 = dir.Path("frame0.png");
    // Runs the built program as its own process, so its start, painting and PNG output are covered
    // along with the window.
    const auto made = testprocess::Run({KELMORA_VIEWER, "--screenshot", shot});
    ASSERT_EQ(made.Status, 0) << made.Err;
    const auto composed = testprocess::Run({KELMORA_GIF_TOOL, "compose", KELMORA_BUILTIN_GIF, "0", "-o", frame0});
    ASSERT_EQ(composed.Status, 0) << composed.Err;
    const std::unique_ptr<TBitmap> picture = shotcheck::ReadPngFile(shot);
    // The checker returns a list of complaints; comparing it with an empty list prints them when
    // something is off.
    EXPECT_EQ(shotcheck::CheckStartScreenshot(*picture, *shotcheck::ReadPngFile(frame0)), std::vector<std::string>{});
    // The labels read as this window's, whose captions are "70" and "70".
    ASSERT_EQ(lbl_Width(), "70");
    ASSERT_EQ(lbl_Height(), "70");
    // This window draws the same captions in the test process and serves as the reference for the
    // label pixels, with no stored image needed.
    const std::unique_ptr<TBitmap> here = form->GrabClientArea();
    for (const TControl* label : {static_cast<TControl*>(form->lbl_Width), static_cast<TControl*>(form->lbl_Height)}) {
        const TRect r = label->BoundsRect();
        // Counts all differing pixels instead of stopping at the first, so a failure tells a stray
        // pixel from a wrong text.
        int differing = 0;
        for (int y = r.Top; y < r.Bottom; ++y)
            for (int x = r.Left; x < r.Right; ++x)
                differing += picture->GetPixelColor(x, y) != here->GetPixelColor(x, y);
        EXPECT_EQ(differing, 0) << label->Name();
    }
}

// Right three times from frame 0, then End and Left: each picture pixel for
// pixel as `kelmora-gif compose` draws the frame, its number in the status line.
TEST_F(ViewerQtTest, SteppedFramesAreTheComposedFramesWithTheirNumberInTheStatusLine) {
    auto composed = [&](int n) {
        const std::string out = dir.Path("frame" + std::to_string(n) + ".png");
        const auto r =
            testprocess::Run({KELMORA_GIF_TOOL, "compose", KELMORA_BUILTIN_GIF, std::to_string(n), "-o", out});
        // EXPECT, because a failing ASSERT returns without a value and this lambda has to return a
        // picture.
        EXPECT_EQ(r.Status, 0) << r.Err;
        return shotcheck::ReadPngFile(out);
    };
    auto shows = [&](int n) {
        EXPECT_EQ(animator->FrameIndex(), n);
        EXPECT_EQ(shotcheck::CheckAnimatorShows(*form->GrabClientArea(), *composed(n)), std::vector<std::string>{})
            << "frame " << n;
        // The status line counts from 1: frame index 3 reads "4 / 30".
        EXPECT_NE(form->StatusLine->Text().find(std::to_string(n + 1) + " / 30"), std::string::npos)
            << form->StatusLine->Text();
    };
    for (int i = 0; i < 3; ++i) SendKey(ws(), window(), "Right");
    Settle();
    shows(3);
    // End goes to index 29, the last of 30, and Left steps back to 28.
    SendKey(ws(), window(), "End");
    SendKey(ws(), window(), "Left");
    Settle();
    shows(28);
}

// The right button's menu on Qt: a real QMenu of the table's entries with
// their keys; the entry chosen runs.
TEST_F(ViewerQtTest, TheRightButtonOpensTheCommandMenuAndTheEntryChosenRuns) {
    std::vector<std::string> seen;
    {
        TPopupMenuAnswerer answer([&](const std::vector<std::string>& entries) {
            seen = entries;
            // An entry's text is the command's name, a tab and its keys. The index returned is the
            // entry to run; -1 closes the menu without a choice.
            for (std::size_t i = 0; i < entries.size(); ++i)
                if (entries[i] == "Next frame\tRight, .") return int(i);
            return -1;
        });
        // This click lands on the animator, which covers 43, 95 to 113, 165; the second one
        // further down lands beside it. Both open the menu.
        RightClickWindow(ws(), window(), 80, 130);
    }
    // The menu has one entry per command. ASSERT also protects the access to the first entry
    // below.
    ASSERT_EQ(seen.size(), ViewerCommands().size());
    EXPECT_EQ(seen[0], "Start / Stop\tSpace");
    // A ticked or disabled state appears as a prefix to the entry's text. Leaving full screen is
    // disabled because the window is not in it.
    EXPECT_NE(std::find(seen.begin(), seen.end(), "(ticked) Status line\tB"), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "(disabled) Leave full screen\tEsc"), seen.end());
    // One step from frame 0, so the entry ran once.
    EXPECT_EQ(animator->FrameIndex(), 1);
    // Closed without a choice: nothing runs.
    {
        TPopupMenuAnswerer answer([&](const std::vector<std::string>&) { return -1; });
        RightClickWindow(ws(), window(), 200, 250);
    }
    EXPECT_EQ(animator->FrameIndex(), 1);
    EXPECT_TRUE(WindowVisible(ws(), window()));
}

// Each key of each command of the table, pressed as Qt delivers it, on a
// fresh window: the command's effect shows. A command added to the table
// needs its check here.
struct TCommandKeyCase {
    std::string Command, Key;
};

// Flattens the table to one case per key, so a command with the keys "Right" and "." gives two
// cases and one without keys gives none. Googletest calls this while registering tests, before any
// environment's SetUp, so it must not need a window.
std::vector<TCommandKeyCase> AllCommandKeys() {
    std::vector<TCommandKeyCase> out;
    for (const TViewerCommand& c : ViewerCommands())
        for (const TCommandKey& k : c.Keys) out.push_back({c.Name, k.Text});
    return out;
}

// Takes the shown window from ViewerQtTest and adds the command and key as the parameter. Each
// case gets its own fixture, so no key sees the effects of another.
class ViewerCommandKeyTest : public ViewerQtTest, public ::testing::WithParamInterface<TCommandKeyCase> {};

// Looks up the check by the command's name and runs it; the check presses the key and tests the
// result. The table and the map are therefore tied by the exact command names, and renaming a
// command means renaming its entry here.
TEST_P(ViewerCommandKeyTest, TheKeyRunsItsCommand) {
    const TCommandKeyCase& p = GetParam();
    // Qt's names for the keys the table writes out in full.
    const std::map<std::string, std::string> qtNames = {{"Page Down", "PgDown"}, {"Page Up", "PgUp"}};
    const std::string key = qtNames.contains(p.Key) ? qtNames.at(p.Key) : p.Key;
    auto press = [&] {
        SendKey(ws(), window(), key);
        Settle();
    };
    using Sizes = std::vector<std::string>;
    // From 60, 60 into a picture larger than the window.
    auto scroll = [&](TPoint by) {
        // Load and resize come before the scroll, because a load fits the window to the picture
        // and resets the offset.
        form->LoadFile(dir.Gif("large.gif", 472, 298));
        ResizeWindow(ws(), window(), 300, 300);
        Settle();
        // From 60 a step of 32 ends at 28 or 92, clear of both ends of the range, so clamping
        // cannot hide a wrong distance.
        form->PictureView().ScrollBy(60, 60);
        press();
        EXPECT_EQ(animator->PictureOffset(), (TPoint{60 + by.X, 60 + by.Y}));
    };
    // The whole map is built for every case, but only the entry looked up at the end runs. The
    // lambdas capture by reference and must not outlive this function.
    const std::map<std::string, std::function<void()>> checks = {
        {"Start / Stop",
         [&] {
             press();
             EXPECT_TRUE(animator->Animate());
             press();
             EXPECT_FALSE(animator->Animate());
         }},
        {"Load file",
         [&] {
             const std::string chosen = dir.Gif("chosen.gif", 12, 34);
             TModalAnswerer answerer([&](const std::string&, const std::string&) {
                 AcceptActiveDialog(chosen);
                 return false;
             });
             press();
             EXPECT_EQ(animator->BoundsRect(), Rect(43, 95, 55, 129));
         }},
        {"Reset size",
         [&] {
             // Grows the picture first, since a reset from the start size would show nothing. The
             // labels keep 75 afterwards.
             ClickControl(ws(), form->scr_Horizontal->ControlHandle(), btNext);
             press();
             EXPECT_EQ(Size(), (Sizes{"70", "70", "75", "75"}));
         }},
        {"Grow",
         [&] {
             press();
             EXPECT_EQ(Size(), (Sizes{"75", "75", "75", "75"}));
         }},
        {"Shrink",
         [&] {
             press();
             EXPECT_EQ(Size(), (Sizes{"65", "65", "65", "65"}));
         }},
        {"Transparent",
         [&] {
             press();
             EXPECT_FALSE(animator->Transparent());
             EXPECT_FALSE(ControlChecked(ws(), form->chk_Transparent->ControlHandle()));
             press();
             EXPECT_TRUE(animator->Transparent());
             EXPECT_TRUE(ControlChecked(ws(), form->chk_Transparent->ControlHandle()));
         }},
        {"Copy",
         [&] {
             // Replaces whatever an earlier test left on the clipboard by plain text, so an image
             // found afterwards comes from this key press.
             SetClipboardMimeData({{"text/plain", {'x'}}});
             press();
             EXPECT_TRUE(ClipboardHasImage());
         }},
        {"Paste",
         [&] {
             TBitmap picture(6, 4);
             SetClipboardImage(picture);
             press();
             // The 6 x 4 bitmap becomes a picture with one frame, ending at 43 + 6 = 49 and 95 + 4
             // = 99.
             EXPECT_EQ(animator->BoundsRect(), Rect(43, 95, 49, 99));
             EXPECT_EQ(animator->Image()->FrameCount(), 1);
         }},
        {"Status line",
         [&] {
             // Read before hiding, because the height reports 0 while the line is hidden.
             const int height = StatusLineHeight(*form);
             press();
             EXPECT_EQ(StatusLineHeight(*form), 0);
             EXPECT_EQ(WindowGeometry(ws(), window()).Bottom - WindowGeometry(ws(), window()).Top, 317);
             press();
             EXPECT_EQ(StatusLineHeight(*form), height);
             EXPECT_EQ(WindowGeometry(ws(), window()).Bottom - WindowGeometry(ws(), window()).Top, 317 + height);
         }},
        // From frame 0 of the built-in 30, playing: a step stops first.
        {"Next frame",
         [&] {
             ClickControl(ws(), form->btn_StartStop->ControlHandle());
             // Playback may have moved on since the click, so the frame is set back to make the
             // step's result certain.
             animator->SetFrameIndex(0);
             press();
             EXPECT_FALSE(animator->Animate());
             EXPECT_EQ(animator->FrameIndex(), 1);
         }},
        {"Previous frame",
         [&] {
             // Stepping back from frame 0 wraps to the last of 30, index 29; the next press is an
             // ordinary step.
             press();
             EXPECT_EQ(animator->FrameIndex(), 29);
             press();
             EXPECT_EQ(animator->FrameIndex(), 28);
         }},
        {"First frame",
         [&] {
             animator->SetFrameIndex(7);
             press();
             EXPECT_EQ(animator->FrameIndex(), 0);
         }},
        {"Last frame",
         [&] {
             ClickControl(ws(), form->btn_StartStop->ControlHandle());
             press();
             EXPECT_FALSE(animator->Animate());
             EXPECT_EQ(animator->FrameIndex(), 29);
         }},
        {"Slower",
         [&] {
             press();
             EXPECT_EQ(form->Timing.SpeedText(), "x1/2");
             // The built-in's 100 ms frames now play for 200.
             EXPECT_EQ(animator->CurrentFrameDelay(), 200u);
             EXPECT_NE(form->StatusLine->Text().find("x1/2"), std::string::npos);
             // Four presses in all for three steps: x1/2, x1/4, x1/8, and the last one changes
             // nothing.
             for (int i = 0; i < 3; ++i) press();
             EXPECT_EQ(form->Timing.SpeedText(), "x1/8");
         }},
        {"Faster",
         [&] {
             // The fourth press goes beyond the limit and leaves x8. 100 ms / 8 = 12.5, cut to 12.
             for (int i = 0; i < 4; ++i) press();
             EXPECT_EQ(form->Timing.SpeedText(), "x8");
             EXPECT_EQ(animator->CurrentFrameDelay(), 12u);
         }},
        {"Normal speed",
         [&] {
             form->Timing.SetSpeedStep(2);
             // Setting the step on Timing directly bypasses the commands, so the form has to be
             // told before the key is tried. Step 2 is x4.
             TimingChanged(*form);
             press();
             EXPECT_EQ(form->Timing.SpeedText(), "x1");
             EXPECT_EQ(animator->CurrentFrameDelay(), 100u);
         }},
        {"Next file",
         [&] {
             const std::string a = dir.Gif("a1.gif", 11, 3), b = dir.Gif("a2.gif", 12, 3);
             OpenFile(*form, a);
             press();
             EXPECT_EQ(WindowTitle(ws(), window()), b);
             EXPECT_EQ(animator->Image()->ScreenWidth(), 12);
         }},
        {"Previous file",
         [&] {
             const std::string a = dir.Gif("a1.gif", 11, 3), b = dir.Gif("a2.gif", 12, 3);
             // With a third file, back and forward from a2 lead to different files; with two, both
             // would reach a1.
             dir.Gif("a3.gif", 13, 3);
             OpenFile(*form, b);
             press();
             EXPECT_EQ(WindowTitle(ws(), window()), a);
             EXPECT_EQ(animator->Image()->ScreenWidth(), 11);
         }},
        {"Save picture as PNG",
         [&] {
             const std::string saved = dir.Path("saved.png");
             TModalAnswerer answerer([&](const std::string&, const std::string&) {
                 AcceptActiveDialog(saved);
                 return false;
             });
             press();
             EXPECT_TRUE(fs::is_regular_file(saved));
         }},
        {"Save as GIF",
         [&] {
             const std::string saved = dir.Path("saved.gif");
             TModalAnswerer answerer([&](const std::string&, const std::string&) {
                 AcceptActiveDialog(saved);
                 return false;
             });
             press();
             // No file was loaded, so the built-in animation is what gets saved. The sizes are
             // compared, not the contents.
             EXPECT_EQ(fs::file_size(saved), fs::file_size(KELMORA_BUILTIN_GIF));
         }},
        {"Information",
         [&] {
             TActiveTable seen;
             int frame = -1;
             TModalAnswerer answerer([&](const std::string&, const std::string&) {
                 // Read before a row is chosen, so Selected still tells the frame shown when the
                 // dialog opened.
                 seen = ActiveTableDialog();
                 ChooseActiveTableRow(3);
                 // Taken while the dialog is open: choosing a row shows its frame at once, not on
                 // closing.
                 frame = animator->FrameIndex();
                 return true;
             });
             press();
             // Guards the access to row 3 below if the dialog never opened or listed too little.
             ASSERT_EQ(seen.Rows.size(), 30u);
             EXPECT_EQ(seen.Selected, 0);
             EXPECT_EQ(seen.Facts.front(), "Version: GIF89a");
             EXPECT_EQ(seen.Rows[3][0], "4");
             EXPECT_EQ(frame, 3);
         }},
        {"Close",
         [&] {
             press();
             EXPECT_FALSE(WindowVisible(ws(), window()));
         }},
        // The window around the picture: sizes as an up-down click makes them, labels left alone.
        {"Fit to window",
         [&] {
             press();
             // The room is 276 - 43 - 8 = 225 across and 317 - 95 - 8 = 214 down. The square
             // picture takes the smaller; the status line costs nothing, as the window is taller
             // by its height.
             EXPECT_EQ(Size(), (Sizes{"214", "214", "70", "70"}));
         }},
        {"Zoom in",
         [&] {
             press();
             // 70 x 1.25 = 87.5, rounded up to 88.
             EXPECT_EQ(Size(), (Sizes{"88", "88", "70", "70"}));
         }},
        {"Zoom out",
         [&] {
             press();
             // 70 x 0.75 = 52.5, rounded up to 53.
             EXPECT_EQ(Size(), (Sizes{"53", "53", "70", "70"}));
         }},
        {"Full screen",
         [&] {
             press();
             EXPECT_TRUE(WaitFor(*gSystem, [&] { return form->FullScreen(); }));
             press();
             EXPECT_TRUE(WaitFor(*gSystem, [&] { return !form->FullScreen(); }));
         }},
        {"Leave full screen",
         [&] {
             form->SetFullScreen(true);
             // The command is disabled outside full screen, so the key has to wait until the
             // change has gone through.
             ASSERT_TRUE(WaitFor(*gSystem, [&] { return form->FullScreen(); }));
             press();
             EXPECT_TRUE(WaitFor(*gSystem, [&] { return !form->FullScreen(); }));
         }},
        {"Scroll left",
         [&] {
             scroll({-32, 0});
         }},
        {"Scroll right",
         [&] {
             scroll({32, 0});
         }},
        {"Scroll up",
         [&] {
             scroll({0, -32});
         }},
        {"Scroll down",
         [&] {
             scroll({0, 32});
         }},
    };
    // A search instead of at(), so a command without a check fails with its name in the message
    // and not with an exception.
    const auto check = checks.find(p.Command);
    ASSERT_NE(check, checks.end()) << "no check for the command \"" << p.Command << '"';
    check->second();
}

INSTANTIATE_TEST_SUITE_P(Table, ViewerCommandKeyTest, ::testing::ValuesIn(AllCommandKeys()),
                         [](const ::testing::TestParamInfo<TCommandKeyCase>& info) {
                             // Googletest accepts only letters, digits and underscores in these
                             // names. The cast is needed because isalnum is undefined for negative
                             // char values.
                             std::string name;
                             for (char c : info.param.Command + "_" + info.param.Key)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             // Different keys can turn into the same text, "+" and "." both giving
                             // "_", so the index keeps the names unique.
                             return name + "_" + std::to_string(info.index);
                         });

// Runs the program's own start on the test's window system until the main
// window is closed by Ctrl+Q, which until decides.
int RunUntil(const TViewerOptions& options, const std::function<bool(Tfrm_Main&)>& until, std::string& err) {
    // RunViewer returns only when the window has closed, so a timer started beforehand watches
    // from inside the run every 20 ms. until has to become true at some point: nothing here ends
    // the run otherwise.
    TThreadTimer closer(nullptr, *gSystem);
    closer.SetInterval(20);
    bool sent = false;
    closer.SetOnTimer([&](TObject*) {
        auto* form = Application != nullptr ? dynamic_cast<Tfrm_Main*>(Application->MainForm()) : nullptr;
        // Early ticks may find no application, no form or no window handle yet, and simply wait
        // for the next. sent is tested before until, so the condition is not asked again once it
        // has held.
        if (form == nullptr || sent || !form->HandleAllocated() || !until(*form)) return;
        // Set before the key goes out, so a tick handled during SendKey cannot send a second one.
        sent = true;
        SendKey(*gSystem, form->Handle(), "Ctrl+Q");
    });
    closer.SetEnabled(true);
    std::ostringstream errText;
    const int status = RunViewer(*gSystem, options, errText);
    err = errText.str();
    return status;
}

TEST(ViewerProgramTest, ClosingTheWindowWhilePlayingEndsTheRun) {
    TViewerOptions options;
    options.Play = true;
    int frames = 0;
    std::string err;
    // frames keeps the value from the last call of the condition, the one that led to the closing.
    EXPECT_EQ(RunUntil(
                  options, [&](Tfrm_Main& Form) { return (frames = Form.gif_Animator->FrameIndex()) >= 3; }, err),
              ExitOk);
    EXPECT_GE(frames, 3);
    EXPECT_EQ(err, "");
}

TEST(ViewerProgramTest, AFileGivenAtStartGoesThroughTheLoadPathAndNamesTheCaption) {
    TempDir dir;
    TViewerOptions options;
    options.FileName = dir.Gif("start.gif", 25, 15);
    TRect bounds;
    std::string caption, err;
    EXPECT_EQ(RunUntil(
                  options,
                  [&](Tfrm_Main& Form) {
                      bounds = Form.gif_Animator->BoundsRect();
                      caption = Form.Caption();
                      // Holds once the 25-pixel file is shown. bounds and caption are rewritten on
                      // each tick, so they end with the values from that moment.
                      return bounds.Right - bounds.Left == 25;
                  },
                  err),
              ExitOk);
    EXPECT_EQ(bounds, Rect(43, 95, 68, 110));
    EXPECT_EQ(caption, options.FileName);
}

TEST(ViewerProgramTest, FilesGivenAtStartOpenTheFirstAndPageDownBrowsesTheRest) {
    TempDir dir;
    // z before a on purpose: browsing has to follow the order of the command line, not the
    // alphabet.
    TViewerOptions options = ParseViewerOptions({dir.Gif("z.gif", 25, 15), dir.Gif("a.gif", 30, 15)});
    int stage = 0;
    std::string err;
    EXPECT_EQ(RunUntil(
                  options,
                  [&](Tfrm_Main& Form) {
                      const int width = Form.gif_Animator->Width();
                      if (stage == 0 && width == 25) {
                          // Moved on before the key is sent, so a tick arriving meanwhile does not
                          // press PgDown again.
                          stage = 1;
                          SendKey(*gSystem, Form.Handle(), "PgDown");
                      } else if (stage == 1 && width == 30 && Form.Caption() == options.FileNames[1]) {
                          stage = 2;
                      }
                      return stage == 2;
                  },
                  err),
              ExitOk);
    EXPECT_EQ(stage, 2);
}

TEST(ViewerProgramTest, CommandLines) {
    struct Case {
        std::vector<std::string> Args;
        std::string Error; // empty: accepted
    };
    // The bad --after values lie one step outside the range on each side or carry a trailing
    // letter. A 5 is in range but still refused, because --after means nothing without
    // --screenshot.
    const std::vector<Case> cases = {
        {{}, ""},
        {{"a.gif"}, ""},
        {{"--play", "--screenshot", "o.png", "--after", "250", "a.gif"}, ""},
        {{"--", "-odd.gif"}, ""},
        {{"--bogus"}, "unknown option: --bogus"},
        {{"a.gif", "b.gif", "--", "-c.gif"}, ""},
        {{"--screenshot"}, "--screenshot needs a value"},
        {{"--after", "5"}, "--after needs --screenshot"},
        {{"--screenshot", "o.png", "--after", "-1"}, "--after takes milliseconds from 0 to 600000: -1"},
        {{"--screenshot", "o.png", "--after", "600001"}, "--after takes milliseconds from 0 to 600000: 600001"},
        {{"--screenshot", "o.png", "--after", "1x"}, "--after takes milliseconds from 0 to 600000: 1x"},
    };
    for (const Case& c : cases) {
        std::string error;
        try {
            // Only EConvertError is caught; any other exception type fails the test.
            ParseViewerOptions(c.Args);
        } catch (const EConvertError& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.Error) << (c.Args.empty() ? "(none)" : c.Args[0]);
    }
    const TViewerOptions o = ParseViewerOptions({"--play", "--screenshot", "o.png", "--after", "250", "a.gif"});
    EXPECT_TRUE(o.Play);
    EXPECT_EQ(o.Screenshot, "o.png");
    EXPECT_EQ(o.AfterMs, 250);
    EXPECT_EQ(o.FileName, "a.gif");
    // After "--" a leading dash no longer makes an option.
    EXPECT_EQ(ParseViewerOptions({"--", "-odd.gif"}).FileName, "-odd.gif");
    const TViewerOptions files = ParseViewerOptions({"b.gif", "--play", "a.gif", "--", "-c.gif"});
    EXPECT_EQ(files.FileName, "b.gif");
    // Names before, between and after options and behind "--" end up in one list in their order,
    // and FileName is its first entry.
    EXPECT_EQ(files.FileNames, (std::vector<std::string>{"b.gif", "a.gif", "-c.gif"}));
}

TEST(ViewerProgramTest, TheProgramAnswersItsOptionsAndReportsErrorsOnStandardError) {
    TempDir dir;
    const std::string out = dir.Path("never.png");
    struct Case {
        std::vector<std::string> Args;
        int Status;
        // Only the beginnings are compared, so the version number and the rest of the usage text
        // are free to change. An empty start matches any output.
        std::string OutStart, ErrStart;
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0, "Usage: kelmora", ""},
        {{"--version"}, 0, "kelmora ", ""},
        {{"--frobnicate"}, 2, "", "kelmora: unknown option: --frobnicate\n\nUsage: kelmora"},
        {{"--screenshot", out, dir.Write("x.txt", {'x'})}, 1, "", "kelmora: Unknown picture file extension (.txt)"},
        {{"--screenshot", out, dir.Path("missing.gif")}, 1, "", "kelmora: Cannot open file"},
        {{"--screenshot", dir.Path("no/such/dir/o.png")}, 1, "", "kelmora: Cannot write"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{KELMORA_VIEWER};
        argv.insert(argv.end(), c.Args.begin(), c.Args.end());
        const auto r = testprocess::Run(argv);
        std::string err = r.Err;
        // Qt's own notes (a missing runtime folder) may come first.
        if (const auto at = err.find("kelmora"); at != std::string::npos) err = err.substr(at);
        // Status 2 stands for a command line that cannot be parsed, 1 for a run that failed.
        EXPECT_EQ(r.Status, c.Status) << c.Args[0] << ": " << r.Err;
        EXPECT_TRUE(r.Out.starts_with(c.OutStart)) << c.Args[0] << ": " << r.Out;
        EXPECT_TRUE(err.starts_with(c.ErrStart)) << c.Args[0] << ": " << err;
    }
    // Neither a wrong extension nor a missing input leaves a screenshot behind.
    EXPECT_FALSE(fs::exists(out));
}

TEST(ViewerProgramTest, TheScreenshotGoesOutByTheOneOutputRule) {
    TempDir dir;
    // A link to a private file that has a second name: the link and the mode stay.
    const std::string secret = dir.Write("secret.png", {'o', 'l', 'd'});
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    fs::create_hard_link(secret, dir.Path("second-name.png"));
    // A relative target, resolved from the folder that holds the link.
    fs::create_symlink("secret.png", dir.Path("link.png"));
    auto r = testprocess::Run({KELMORA_VIEWER, "--screenshot", dir.Path("link.png")});
    EXPECT_EQ(r.Status, 0) << r.Err;
    // The output followed the link to its target instead of replacing the link by a file.
    EXPECT_TRUE(fs::is_symlink(dir.Path("link.png")));
    EXPECT_EQ(fs::status(secret).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_GT(shotcheck::ReadPngFile(secret)->Width(), 0);
    std::ifstream second(dir.Path("second-name.png"));
    // Both names shared one file before the run. The old bytes under the second name show that the
    // new picture took over the first name and was not written into the shared file.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(second), {}), "old");

    r = testprocess::Run({KELMORA_VIEWER, "--screenshot", "-"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    // The PNG signature has to be the very first output, so nothing else may be printed on
    // standard output ahead of it.
    EXPECT_TRUE(r.Out.starts_with("\x89PNG\r\n")) << r.Out.size();

    const std::string missing = dir.Path("no/such/dir/o.png");
    r = testprocess::Run({KELMORA_VIEWER, "--screenshot", missing});
    EXPECT_EQ(r.Status, 1);
    // Compares the end, since Qt's own notes may come first. The system's reason for the failure
    // is part of the message.
    EXPECT_TRUE(r.Err.ends_with("kelmora: Cannot write " + missing + ": No such file or directory\n")) << r.Err;
}

// Qt takes the locale from the environment; under a Turkish one "GIF" must
// still be the registered "gif".
TEST(ViewerProgramTest, AnUpperCaseExtensionLoadsUnderEveryLocale) {
    TempDir dir;
    // Turkish casing turns "I" into a dotless "ı", so a locale-dependent lower-casing of "GIF"
    // would not give "gif".
    const std::string file = dir.Gif("SAMPLE.GIF", 9, 7);
    const char* before = std::getenv("LC_ALL");
    // Copied because setenv may invalidate the pointer from getenv. Afterwards before serves only
    // to tell whether the variable was set.
    const std::string saved = before != nullptr ? before : "";
    // The variable is set in this process for the child started in each round to inherit.
    const std::vector<std::string> ran = ForEachTestLocale([&](const std::string& locale) {
        ::setenv("LC_ALL", locale.c_str(), 1);
        const std::string shot = dir.Path("shot.png");
        const auto r = testprocess::Run({KELMORA_VIEWER, "--screenshot", shot, file});
        EXPECT_EQ(r.Status, 0) << locale << ": " << r.Err;
        EXPECT_TRUE(fs::exists(shot)) << locale;
        // Removed so that the next locale's check cannot be met by this one's file.
        fs::remove(shot);
    });
    if (before != nullptr)
        ::setenv("LC_ALL", saved.c_str(), 1);
    else
        ::unsetenv("LC_ALL");
    // Comes after the loop and the restoring, so the locales that do exist have been checked even
    // when the test is reported as skipped.
    if (!HasTurkishLocale()) GTEST_SKIP() << "no tr_TR.UTF-8 locale (Debian's locales-all); ran under " << ran.size();
}

// A file name in an error reaches standard error with its control
// characters escaped: a name cannot drive the terminal.
TEST(ViewerProgramTest, FileNamesInScreenshotErrorsAreEscaped) {
    TempDir dir;
    const struct {
        std::vector<std::string> Args;
        // The escaped form: the single ESC byte has to appear as the four characters \x1b, and BEL
        // as \x07.
        std::string Shown;
    } cases[] = {
        {{"--screenshot", dir.Path("out.png"), dir.Path("a\x1b]0;owned\x07\x1b[2J.gif")},
         "kelmora: Cannot open file " + dir.Path("a\\x1b]0;owned\\x07\\x1b[2J.gif")},
        {{"--screenshot", dir.Path("no\x1b[31m/o.png")}, dir.Path("no\\x1b[31m/o.png")},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{KELMORA_VIEWER};
        argv.insert(argv.end(), c.Args.begin(), c.Args.end());
        const auto r = testprocess::Run(argv);
        EXPECT_EQ(r.Status, 1) << r.Err;
        EXPECT_NE(r.Err.find(c.Shown), std::string::npos) << r.Err;
        // No raw ESC anywhere on standard error, which also covers a message that prints the name
        // twice, once escaped and once not.
        EXPECT_EQ(r.Err.find('\x1b'), std::string::npos) << r.Err;
    }
}

TEST(ViewerProgramTest, AnXDisplayNobodyServesIsAClearErrorNotAnAbort) {
    // Returns a copy, so the value survives the setenv calls below. An unset variable reads as
    // empty.
    auto get = [](const char* name) -> std::string { return std::getenv(name) != nullptr ? std::getenv(name) : ""; };
    const std::string platform = get("QT_QPA_PLATFORM"), display = get("DISPLAY");
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Three spellings of a display with no server behind it; the message has to repeat each as it
    // was given.
    for (const char* unserved : {":9999", "unix:9999.0", "localhost:9999"}) {
        ::setenv("DISPLAY", unserved, 1);
        const auto r = testprocess::Run({KELMORA_VIEWER});
        // When its xcb plugin cannot connect, Qt ends the process by an abort; an ordinary exit
        // status of 1 shows that this did not happen.
        EXPECT_EQ(r.Status, 1) << unserved << ": " << r.Err;
        EXPECT_NE(r.Err.find(std::string("kelmora: Cannot open display ") + unserved), std::string::npos)
            << unserved << ": " << r.Err;
    }
    ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    // get returns empty for an unset variable, so an empty value is restored by removing DISPLAY.
    if (display.empty())
        ::unsetenv("DISPLAY");
    else
        ::setenv("DISPLAY", display.c_str(), 1);
}

} // namespace
} // namespace kelmora
