// The viewer's file commands on the headless window system: natural name
// order, browsing a folder or the command line's files with its failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "GifBuilder.h"
#include "ScratchFolder.h"
#include "ToolFixtures.h"
#include "ViewerFixture.h"
#include "gifcli/GifCli.h"
#include "viewer/Commands.h"
#include "viewer/Main.h"
#include "viewer/Save.h"

namespace kelmora {
namespace {

namespace fs = std::filesystem;
using namespace gifbuilder;

TEST(NaturalOrderTest, DigitRunsCompareByValueAndLettersWithoutCase) {
    std::vector<std::string> names = {"file10.gif",
                                      "File2.gif",
                                      "file1.gif",
                                      "b.gif",
                                      "a10b.gif",
                                      "a2b.gif",
                                      "a02b.gif",
                                      "A.gif",
                                      "file.gif",
                                      "x999999999999999999999.gif",
                                      "x1000000000000000000000.gif"};
    std::sort(names.begin(), names.end(), NaturalLess);
    EXPECT_EQ(names, (std::vector<std::string>{"A.gif", "a02b.gif", "a2b.gif", "a10b.gif", "b.gif", "file.gif",
                                               "file1.gif", "File2.gif", "file10.gif", "x999999999999999999999.gif",
                                               "x1000000000000000000000.gif"}));
    // A total order: names equal but for case or zeros still differ.
    EXPECT_NE(NaturalLess("a.gif", "A.gif"), NaturalLess("A.gif", "a.gif"));
    EXPECT_FALSE(NaturalLess("a.gif", "a.gif"));
}

class FilesTest : public viewertest::MainWindowFixture {
protected:
    FilesTest() : MainWindowFixture("kelmora-files") {}

    // A one-frame GIF whose screen width tells it apart.
    std::string Gif(const std::string& name, std::uint16_t width) {
        return WriteScratchFile(dir, name,
                                GifBuilder()
                                    .Screen(width, 3)
                                    .GlobalTable({{0, 0, 0}, {255, 0, 0}})
                                    .Image(FrameRecipe::Pixels(width, 3, Bytes(std::size_t(width) * 3, 1)))
                                    .Trailer()
                                    .Build());
    }
    std::string Damaged(const std::string& name) { return WriteScratchFile(dir, name, {'G', 'I', 'F', '8', '9', 'b'}); }
    int Shown() const { return form->gif_Animator->Image()->ScreenWidth(); }
    std::string Caption() const { return ws.Caption(form->Handle()); }
    // The first line of each box since the last call.
    std::vector<std::string> Boxes() {
        std::vector<std::string> texts;
        for (const auto& b : ws.MessageBoxes()) texts.push_back(b.Text.substr(0, b.Text.find('\n')));
        ws.ClearMessageBoxes();
        return texts;
    }

    // The animation fixture of the tool tests: offsets, every disposal, transparency.
    std::string Animation() {
        for (const auto& f : fixtures::Fixtures())
            if (f.Name == "animation") return WriteScratchFile(dir, "anim.gif", f.Data);
        ADD_FAILURE() << "no animation fixture";
        return {};
    }
    // What kelmora-gif writes for args; fails the test on an error.
    void Tool(const std::vector<std::string>& args) {
        std::ostringstream out, err;
        EXPECT_EQ(gifcli::Run(args, out, err), 0) << err.str();
    }
};

TEST_F(FilesTest, PageDownShowsEachGifOfTheFolderInNaturalOrderTheDamagedOneAsABoxAndWraps) {
    const std::string one = Gif("frame1.gif", 11), two = Damaged("frame2.GIF"), ten = Gif("frame10.gif", 12);
    Gif("frame3.txt", 30); // not a GIF by its name
    ASSERT_EQ(::mkfifo((dir / "pipe.gif").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.gif");

    OpenFile(*form, one);
    EXPECT_EQ(Caption(), one);
    Key(VK_NEXT);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Unknown GIF version."});
    EXPECT_EQ(Shown(), 12);
    EXPECT_EQ(Caption(), ten);
    Key(VK_NEXT); // wraps to the first
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
    EXPECT_EQ(Shown(), 11);
    EXPECT_EQ(Caption(), one);
    Key(VK_PRIOR); // and back over the end
    EXPECT_EQ(Shown(), 12);
    Key('P');
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Unknown GIF version."});
    EXPECT_EQ(Shown(), 11);
    Key('N');
    Key('N');
    EXPECT_EQ(Shown(), 11);
    EXPECT_EQ(Boxes().size(), 1u);
    // With a modifier the letters and pages are not ours.
    Key('N', {ssCtrl});
    EXPECT_EQ(Shown(), 11);
    EXPECT_EQ(Caption(), one);
}

TEST_F(FilesTest, WhenEveryOtherFileFailsAStepShowsEachBoxOnceAndKeepsThePicture) {
    const std::string good = Gif("a.gif", 9);
    Damaged("b.gif");
    Damaged("c.gif");
    OpenFile(*form, good);
    Key(VK_NEXT);
    EXPECT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(Shown(), 9);
    EXPECT_EQ(Caption(), good);

    // The shown file removed: the step goes to its neighbours by name, and
    // with all of them damaged it ends after one round.
    fs::remove(good);
    Key(VK_PRIOR);
    EXPECT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(Shown(), 9);
}

TEST_F(FilesTest, TheFolderIsReadAgainAtEachStepAndADropOrTheDialogBrowsesItsOwnFolder) {
    const std::string a = Gif("a.gif", 5);
    OpenFile(*form, a);
    Key(VK_NEXT); // alone in its folder: nothing to step to
    EXPECT_EQ(Shown(), 5);
    const std::string b = Gif("b.gif", 6);
    Key(VK_NEXT);
    EXPECT_EQ(Shown(), 6);

    fs::create_directory(dir / "other");
    const std::string x = Gif("other/x.gif", 7), y = Gif("other/y.gif", 8);
    ws.UserDropFiles(form->Handle(), {y});
    ws.ProcessMessages();
    Key(VK_NEXT);
    EXPECT_EQ(Shown(), 7);
    EXPECT_EQ(Caption(), x);
    ws.PushOpenDialogAnswer(b);
    ws.UserKey(form->Handle(), 'O', {ssCtrl});
    ws.ProcessMessages();
    Key(VK_NEXT);
    EXPECT_EQ(Shown(), 5);
    EXPECT_TRUE(Boxes().empty());
}

// A drop says where the user looks, also when the file fails: the box, the
// picture stays, and the next step goes on from the dropped file's place.
TEST_F(FilesTest, AFailedDropBrowsesTheDroppedFilesFolderFromItsPlace) {
    const std::string a = Gif("a.gif", 5);
    Gif("b.gif", 6);
    fs::create_directory(dir / "other");
    const std::string x = Gif("other/x.gif", 7), z = Gif("other/z.gif", 9);
    const std::string damaged = Damaged("other/y.gif");
    const std::string notes = WriteScratchFile(dir / "other", "notes.txt", {'h', 'i'});
    const struct {
        const char* Name;
        std::string Dropped;
        std::string Next, Previous;
    } cases[] = {{"a damaged GIF", damaged, z, x}, {"not a picture", notes, x, z}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const int key : {VK_NEXT, VK_PRIOR}) {
            OpenFile(*form, a);
            ws.UserDropFiles(form->Handle(), {c.Dropped});
            ws.ProcessMessages();
            EXPECT_EQ(Boxes().size(), 1u);
            EXPECT_EQ(Shown(), 5);
            Key(key);
            EXPECT_EQ(Caption(), key == VK_NEXT ? c.Next : c.Previous);
            EXPECT_TRUE(Boxes().empty());
        }
    }
}

TEST_F(FilesTest, TheCommandLinesFilesAreBrowsedInTheirOrderWhereverTheyLie) {
    fs::create_directory(dir / "sub");
    const std::string c = Gif("sub/c.gif", 3), a = Gif("a.gif", 1), bad = Damaged("bad.gif");
    Gif("b.gif", 2); // beside a, but not named
    OpenFiles(*form, {c, bad, a});
    EXPECT_EQ(Shown(), 3);
    EXPECT_EQ(Caption(), c);
    Key(VK_NEXT);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Unknown GIF version."});
    EXPECT_EQ(Shown(), 1);
    Key(VK_NEXT);
    EXPECT_EQ(Shown(), 3);
    Key(VK_PRIOR);
    EXPECT_EQ(Shown(), 1);
    EXPECT_EQ(Caption(), a);

    // A first file that fails: its box, and browsing starts from it.
    OpenFiles(*form, {a, c});
    TFileBrowser& browser = form->Browser();
    EXPECT_EQ(browser.StepOrder(1), std::vector<std::string>{c});
    EXPECT_THROW(OpenFiles(*form, {bad, c, a}), std::exception);
    EXPECT_EQ(form->Browser().StepOrder(-1), (std::vector<std::string>{a, c}));
}

TEST_F(FilesTest, CtrlSSavesTheFrameShownAsComposeWritesItAndCtrlShiftSTheGifAsRewriteDoes) {
    const std::string anim = Animation();
    OpenFile(*form, anim);
    TGIFAnimator* animator = form->gif_Animator;
    const std::string png = (dir / "shown.png").string(), gifOut = (dir / "saved.gif").string();
    const std::string composed = (dir / "composed.png").string(), rewritten = (dir / "rewritten.gif").string();
    for (int frame : {0, 3}) {
        SCOPED_TRACE(frame);
        animator->SetFrameIndex(frame);
        ws.PushSaveDialogAnswer(png);
        Key('S', {ssCtrl});
        Tool({"compose", anim, std::to_string(frame), "-o", composed});
        ASSERT_FALSE(FileText(png).empty());
        EXPECT_EQ(FileText(png), FileText(composed));
    }
    // The background shows through somewhere: the PNG has alpha 0 there.
    const std::unique_ptr<TBitmap> picture = PictureToSave(*animator);
    bool clear = false;
    for (int y = 0; y < picture->Height(); ++y)
        for (int x = 0; x < picture->Width(); ++x)
            clear |= (reinterpret_cast<const std::uint32_t*>(picture->ScanLine(y))[x] >> 24) == 0;
    EXPECT_TRUE(clear);

    ws.PushSaveDialogAnswer(gifOut);
    Key('S', {ssCtrl, ssShift});
    Tool({"rewrite", anim, rewritten});
    ASSERT_FALSE(FileText(gifOut).empty());
    EXPECT_EQ(FileText(gifOut), FileText(rewritten));
    EXPECT_TRUE(Boxes().empty());

    // The dialogs propose names beside the file; a cancel writes nothing.
    ASSERT_EQ(ws.SaveDialogCalls().size(), 3u);
    EXPECT_EQ(ws.SaveDialogCalls()[0].Proposed, (dir / "anim-frame1.png").string());
    EXPECT_EQ(ws.SaveDialogCalls()[1].Proposed, (dir / "anim-frame4.png").string());
    EXPECT_EQ(ws.SaveDialogCalls()[1].Options.DefaultExt, "png");
    EXPECT_EQ(ws.SaveDialogCalls()[2].Proposed, (dir / "anim-copy.gif").string());
    EXPECT_EQ(ws.SaveDialogCalls()[2].Options.Filter, "CompuServe GIF Image (*.gif)|*.gif");
    Key('S', {ssCtrl});
    EXPECT_FALSE(fs::exists(dir / "anim-frame4.png"));
    // A pasted picture has no file to be named after.
    Key('C', {ssCtrl});
    Key('V', {ssCtrl});
    Key('S', {ssCtrl});
    EXPECT_EQ(ws.SaveDialogCalls().back().Proposed, "kelmora-frame1.png");

    // With Transparent off the picture is saved as it is shown: opaque.
    form->chk_Transparent->SetChecked(false);
    form->chk_TransparentClick(form->chk_Transparent);
    for (int y = 0; y < picture->Height(); ++y)
        for (int x = 0; x < picture->Width(); ++x)
            ASSERT_EQ(PictureToSave(*animator)->GetPixelColor(x, y) >> 24, 0u) << x << ", " << y;
}

TEST_F(FilesTest, CtrlIShowsTheImagesFactsAndItsFramesAndChoosingARowShowsThatFrame) {
    const std::string anim = Animation();
    OpenFile(*form, anim);
    TGIFAnimator* animator = form->gif_Animator;
    animator->SetFrameIndex(2);
    animator->SetAnimate(true);
    std::vector<int> shown;
    ws.OnTableDialog = [&](const TTableDialogOptions&) {
        for (int row : {4, -1, 5, 1}) {
            ws.ChooseTableRow(row); // outside the rows: nothing happens
            shown.push_back(animator->FrameIndex());
            EXPECT_FALSE(animator->Animate());
        }
    };
    Key('I', {ssCtrl});
    ASSERT_EQ(ws.TableDialogCalls().size(), 1u);
    const TTableDialogOptions& d = ws.TableDialogCalls()[0];
    EXPECT_EQ(d.Title, "Information");
    const std::vector<std::pair<std::string, std::string>> facts = {
        {"File", anim},
        {"Version", "GIF89a"},
        {"Screen", "40 x 30"},
        {"Background", "#AAC855"},
        {"Global colour table", "4 colours"},
        {"Loop count", "0 (for ever)"},
        {"Comment", "the end"},
        {"Frames", "5"},
    };
    EXPECT_EQ(d.Facts, facts);
    EXPECT_EQ(d.Columns, (std::vector<std::string>{"Frame", "Origin", "Size", "Delay", "Disposal", "Transparent",
                                                   "Local table", "Interlaced", "Encoded bytes"}));
    ASSERT_EQ(d.Rows.size(), 5u);
    // The rows say what kelmora-gif info says of each frame.
    std::ostringstream json, err;
    ASSERT_EQ(gifcli::Run({"info", anim}, json, err), 0);
    const std::vector<std::vector<std::string>> rows = {
        {"1", "0, 0", "40 x 30", "70 ms", "0 (unspecified)", "#FFC800", "no", "no", ""},
        {"2", "5, 4", "10 x 8", "120 ms", "1 (keep)", "none", "16 colours", "no", ""},
        {"3", "27, 27", "13 x 3", "0 ms", "2 (background)", "none", "no", "no", ""},
        {"4", "1, 1", "7 x 9", "6550 ms", "3 (previous)", "#0103FE", "256 colours", "yes", ""},
        {"5", "0, 0", "40 x 30", "0 ms", "0 (unspecified)", "none", "no", "no", ""},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::vector<std::string> row = d.Rows[i];
        ASSERT_EQ(row.size(), 9u);
        EXPECT_NE(json.str().find("\"encoded_bytes\": " + row[8] + "}"), std::string::npos) << row[8];
        row[8].clear();
        EXPECT_EQ(row, rows[i]) << i;
    }
    EXPECT_EQ(d.SelectedRow, 2);
    EXPECT_EQ(shown, (std::vector<int>{4, 4, 4, 1}));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(FilesTest, AFailingSaveShowsItsReasonAndLeavesTheTargetAsItWas) {
    const std::string anim = Animation();
    OpenFile(*form, anim);
    const std::string kept = WriteScratchFile(dir, "kept.png", {'o', 'l', 'd'});
    fs::create_directory(dir / "folder.png");
    const std::string missing = (dir / "no" / "such.gif").string();
    ws.PushSaveDialogAnswer((dir / "folder.png").string());
    Key('S', {ssCtrl});
    ws.PushSaveDialogAnswer(missing);
    Key('S', {ssCtrl, ssShift});
    const std::vector<std::string> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    // The writers' own messages: the target and the reason.
    EXPECT_EQ(boxes[0], "Cannot write " + (dir / "folder.png").string() + ": Is a directory.");
    EXPECT_EQ(boxes[1], "Cannot write " + missing + ": No such file or directory.");
    EXPECT_TRUE(fs::is_directory(dir / "folder.png"));
    EXPECT_EQ(FileText(kept), "old");
    // Nothing beside the targets is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);

    // An image without frames has no picture to save.
    form->gif_Animator->SetImage(nullptr);
    ws.PushSaveDialogAnswer(kept);
    Key('S', {ssCtrl});
    EXPECT_EQ(Boxes(), std::vector<std::string>{"The GIF image has no frames."});
    EXPECT_EQ(FileText(kept), "old");
}

} // namespace
} // namespace kelmora
