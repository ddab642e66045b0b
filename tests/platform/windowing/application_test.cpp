/*
 * Checks how an application reports errors, runs its message loop and ends, on a headless window
 * system that needs no real desktop. The tests queue work with Post and let ProcessMessages or Run
 * carry it out, so a posted task has no effect until one of these is called. What a user would
 * have seen is then read back from the window system as message boxes, pixels, recorded dialog
 * calls and clipboard blocks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WindowingFixture.h"
#include "platform/graphics/Clipboard.h"

namespace kelmora {
namespace {

using testing::WindowingTest;

// Only the last byte decides, compared unsigned with '.'. "Code 7" ends in 0x37 and gets a full
// stop, "(none)" ends in 0x29 and gets none. The accented case ends in 0xA9, which would be
// negative as a signed char and sort before '.'. Empty text has no last byte and stays empty.
TEST(ErrorReport, AddsFullStopOnlyAfterCharactersSortingAfterIt) {
    struct Case {
        std::string Message, Shown;
    };
    const std::vector<Case> cases = {
        {"Bad value", "Bad value."},
        {"Done.", "Done."},
        {"Really?", "Really?."}, // '?' (0x3F) sorts after '.' (0x2E)
        {"Stop!", "Stop!"},      // '!' (0x21) sorts before it
        {"Path/", "Path/."},     // '/' (0x2F), just after
        {"Sum -", "Sum -"},      // '-' (0x2D), just before
        {"(none)", "(none)"},
        {"Code 7", "Code 7."},
        {"Trailing ", "Trailing "},
        {"", ""},
        {"caf\xC3\xA9", "caf\xC3\xA9."}, // bytes above 0x7F sort after '.'
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorReportText(c.Message), c.Shown) << c.Message;
}

// Three of the four tasks throw but two boxes appear: EAbort ends its task silently, while the
// int, which carries no message, is shown as "Unknown error." The final 2 in ran proves that the
// tasks behind a throwing one still run.
TEST_F(WindowingTest, ErrorInPostedTaskIsReportedAndTheLoopGoesOn) {
    app.SetTitle("Viewer");
    std::vector<int> ran;
    ws.Post([&] {
        ran.push_back(1);
        throw EInvalidGraphicOperation("GIF encoded data is corrupt");
    });
    ws.Post([&] { throw EAbort(); });
    ws.Post([&] { throw 42; });
    ws.Post([&] { ran.push_back(2); });
    ws.ProcessMessages();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    ASSERT_EQ(ws.MessageBoxes().size(), 2u);
    EXPECT_EQ(ws.MessageBoxes()[0].Text, "GIF encoded data is corrupt.");
    EXPECT_EQ(ws.MessageBoxes()[0].Title, "Viewer");
    EXPECT_EQ(ws.MessageBoxes()[0].Icon, TMessageBoxIcon::mbIconError);
    EXPECT_EQ(ws.MessageBoxes()[1].Text, "Unknown error.");
}

// The handler gets the message as it was thrown, without the full stop that the box would add.
// EAbort stays silent here too.
TEST_F(WindowingTest, OnExceptionTakesTheReportInsteadOfTheMessageBox) {
    std::vector<std::string> seen;
    app.OnException = [&](TObject*, const std::exception& e) { seen.push_back(e.what()); };
    ws.Post([] { throw EReadError("Stream read error"); });
    ws.Post([] { throw EAbort(); });
    ws.ProcessMessages();
    EXPECT_EQ(seen, (std::vector<std::string>{"Stream read error"}));
    EXPECT_TRUE(ws.MessageBoxes().empty());
}

TEST_F(WindowingTest, FailingPaintIsReportedOnceAndOtherPaintingGoesOn) {
    auto* bad = Add("Bad", Rect(0, 0, 10, 10), clBlue);
    bad->Fail = true;
    // Two passes, because a failed paint that stayed pending would be reported again by the second
    // one.
    ws.ProcessMessages();
    ws.ProcessMessages();
    ASSERT_EQ(ws.MessageBoxes().size(), 1u);
    EXPECT_EQ(ws.MessageBoxes()[0].Text, "Paint failed.");

    bad->Fail = false;
    bad->FillColor = clLime;
    bad->Invalidate();
    Add("Good", Rect(50, 50, 60, 60), clBlue);
    ws.ProcessMessages();
    EXPECT_EQ(ws.MessageBoxes().size(), 1u);
    EXPECT_EQ(Pixel(5, 5), clLime);
    EXPECT_EQ(Pixel(55, 55), clBlue);
}

// Repaint paints inside the call, so the exception passes through to the caller instead of
// reaching the loop's error report.
TEST_F(WindowingTest, RepaintErrorReachesTheCaller) {
    auto* bad = Add("Bad", Rect(0, 0, 10, 10), clBlue);
    bad->Fail = true;
    EXPECT_THROW(bad->Repaint(), EInvalidGraphicOperation);
}

TEST(Application, RunShowsMainFormAndEndsWhenItCloses) {
    THeadlessWindowSystem ws;
    TApplication app(ws);
    app.Initialize();
    int shown = 0;
    struct TMainForm : TForm {
        explicit TMainForm(TComponent* aOwner, int* created) : TForm(aOwner) {
            // Set in the constructor body, so the count of 1 below shows that CreateForm fires
            // OnCreate only after construction is complete.
            OnCreate = [created](TObject*) { ++*created; };
        }
    };
    int created = 0;
    // The first form created becomes the main form; the second must not replace it.
    TMainForm* main = app.CreateForm<TMainForm>(&created);
    TForm* other = app.CreateForm<TForm>();
    EXPECT_EQ(created, 1);
    EXPECT_EQ(app.MainForm(), main);
    main->OnShow = [&](TObject* Sender) {
        EXPECT_EQ(Sender, main);
        ++shown;
    };
    other->Show();
    other->Close(); // not the main form: the loop is not ended by it
    EXPECT_FALSE(app.Terminated());
    // Posted because Run blocks: the close has to come from inside the loop. Run itself shows the
    // main form, as nothing here calls main->Show().
    ws.Post([&] { ws.UserClose(main->Handle()); });
    app.Run();
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(app.Terminated());
    EXPECT_FALSE(main->Visible());
}

TEST(Application, TerminateFromATaskEndsTheLoop) {
    THeadlessWindowSystem ws;
    TApplication app(ws);
    app.CreateForm<TForm>();
    ws.Post([&] { app.Terminate(); });
    app.Run();
    EXPECT_TRUE(app.Terminated());
    app.Run(); // already terminated: returns at once
}

TEST(Headless, ScriptedDialogsAndDrops) {
    THeadlessWindowSystem ws;
    TApplication app(ws);
    // Declared last, so it is destroyed first, while app and ws still exist.
    TForm form(nullptr);
    form.Show();
    std::vector<std::string> dropped;
    form.OnFilesDropped = [&](const std::vector<std::string>& p) { dropped = p; };
    ws.UserDropFiles(form.Handle(), {"/tmp/a.gif"});
    EXPECT_TRUE(dropped.empty());
    form.SetAcceptFiles(true);
    EXPECT_TRUE(ws.AcceptsFiles(form.Handle()));
    ws.UserDropFiles(form.Handle(), {"/tmp/a.gif", "/tmp/b.bmp"});
    EXPECT_EQ(dropped, (std::vector<std::string>{"/tmp/a.gif", "/tmp/b.bmp"}));

    ws.PushOpenDialogAnswer("/tmp/c.gif");
    ws.PushOpenDialogAnswer(std::nullopt);
    TOpenDialogOptions options;
    options.DefaultExt = "GIF";
    std::string name = "unchanged";
    EXPECT_TRUE(ws.OpenDialog(options, name));
    EXPECT_EQ(name, "/tmp/c.gif");
    name = "unchanged";
    EXPECT_FALSE(ws.OpenDialog(options, name));
    // The queue is empty by now, and that counts as a cancelled dialog: the result is false, name
    // is untouched and the call is still recorded.
    EXPECT_FALSE(ws.OpenDialog(options, name));
    EXPECT_EQ(name, "unchanged");
    ASSERT_EQ(ws.OpenDialogCalls().size(), 3u);
    EXPECT_EQ(ws.OpenDialogCalls()[0].DefaultExt, "GIF");
}

TEST(WindowSystemClipboard, TheInstalledWindowSystemHoldsTheClipboardUntilRemoved) {
    // Registered outside the block so that the same format can be asked for after the window
    // system has gone.
    const TClipboardFormat text = RegisterClipboardFormat("Kelmora Test Text");
    {
        THeadlessWindowSystem ws;
        TApplication app(ws);
        ASSERT_TRUE(OpenClipboard());
        EmptyClipboard();
        SetClipboardData(text, GlobalAlloc(GMEM_MOVEABLE, 3));
        CloseClipboard();
        ASSERT_EQ(ws.Clipboard().Content.Blocks.size(), 1u);
        EXPECT_EQ(ws.Clipboard().Content.Blocks[0].Bytes.size(), 3u);
    }
    EXPECT_FALSE(IsClipboardFormatAvailable(text)) << "the process's own clipboard again";
}

} // namespace
} // namespace kelmora
