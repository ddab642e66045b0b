// The file drop receiver on a shown form of the headless window system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filedrop/FileDrag.h"
#include "platform/headless/HeadlessWindowSystem.h"
#include "platform/windowing/Forms.h"

namespace kelmora {
namespace {

// Drives a TFileDrag on a shown TForm by sending drops to the form's window handle, as a user
// would. The fixture builds the form and pumps its messages; a test then attaches the component,
// turns drops on with SetEnableDrop and sends paths with Drop. The component fills its lists
// before it calls OnDrop, so a handler can read them, and the fixture's own handler records the
// sender in drops. The component works by replacing the form's window procedure, so some tests
// also check that the form's own behaviour survives attaching and deleting it.
std::vector<std::string> Items(const TStringList& list) { return list.Items(); }

TEST(FileDragSplit, NameAfterTheLastSeparatorExtensionAfterTheNamesFirstDot) {
    struct Case {
        std::string Path, NameOnly, Extension;
    };
    // A dot in a folder name does not count, so "/my.pictures/readme" has no extension. The first
    // dot of the name decides: "archive.tar.gz" gives "tar.gz" and not "gz".
    const std::vector<Case> cases = {
        {"/Pictures/anim.gif", "anim.gif", "gif"},
        {"/Pictures/archive.tar.gz", "archive.tar.gz", "tar.gz"},
        {"/my.pictures/readme", "readme", ""},
        {"/Pictures/.hidden", ".hidden", "hidden"},
        {"/Pictures/name.", "name.", ""},
        {"anim.gif", "", "gif"}, // no separator: no name part
        {"/Pictures/", "", ""},
        {"C:\\Pictures\\anim.gif", "", "gif"}, // the backslash is an ordinary character here
    };
    for (const Case& c : cases) {
        std::string name, extension;
        TFileDrag::SplitPath(c.Path, name, extension);
        EXPECT_EQ(name, c.NameOnly) << c.Path;
        EXPECT_EQ(extension, c.Extension) << c.Path;
    }
}

class FileDragTest : public ::testing::Test {
protected:
    FileDragTest() {
        form = new TForm(&app);
        form->SetClientSize(100, 80);
        form->Show();
        ws.ProcessMessages();
    }
    // Leaves EnableDrop off, so a test must turn it on before a drop can arrive.
    TFileDrag* Attach() {
        auto* drag = new TFileDrag(form);
        drag->OnDrop = [this](TObject* Sender) { drops.push_back(Sender); };
        return drag;
    }
    void Drop(const std::vector<std::string>& paths) { ws.UserDropFiles(form->Handle(), paths); }

    // app is built on ws, so ws must be declared first; it is then also destroyed after app.
    THeadlessWindowSystem ws;
    TApplication app{ws};
    TForm* form = nullptr;
    std::vector<TObject*> drops;
};

TEST_F(FileDragTest, EachDropReplacesTheListsInTheDropsOrderThenFiresOnDropOnce) {
    TFileDrag* drag = Attach();
    EXPECT_FALSE(ws.AcceptsFiles(form->Handle())); // off until the owner turns it on
    EXPECT_EQ(drag->FileCount(), 0);
    drag->SetEnableDrop(true);
    EXPECT_TRUE(ws.AcceptsFiles(form->Handle()));

    // The path has 1 + 295 + 6 = 302 characters and must come back whole.
    const std::string longPath = "/" + std::string(295, 'd') + "/x.gif"; // past the first buffer
    Drop({"/p/b.gif", longPath, "/p/README"});
    EXPECT_EQ(drops, (std::vector<TObject*>{drag}));
    EXPECT_EQ(drag->FileCount(), 3);
    EXPECT_EQ(Items(drag->NameWithPath()), (std::vector<std::string>{"/p/b.gif", longPath, "/p/README"}));
    EXPECT_EQ(Items(drag->NameOnly()), (std::vector<std::string>{"b.gif", "x.gif", "README"}));
    // README has no extension but still gets an empty entry, so one index fits all three lists.
    EXPECT_EQ(Items(drag->Extension()), (std::vector<std::string>{"gif", "gif", ""}));

    Drop({"/q/one.bmp"});
    EXPECT_EQ(drops.size(), 2u);
    EXPECT_EQ(drag->FileCount(), 1);
    EXPECT_EQ(Items(drag->NameWithPath()), (std::vector<std::string>{"/q/one.bmp"}));
    EXPECT_EQ(Items(drag->Extension()), (std::vector<std::string>{"bmp"}));

    // A drop of no files still fires OnDrop, and it empties the lists.
    Drop({});
    EXPECT_EQ(drops.size(), 3u);
    EXPECT_EQ(drag->FileCount(), 0);
    EXPECT_EQ(drag->NameOnly().Count(), 0);
}

TEST_F(FileDragTest, EnableDropIsToldEveryTimeAndTogglingDoesNotReattach) {
    TFileDrag* drag = Attach();
    const TWindowProc hook = GetWindowProc(form->Handle());
    drag->SetEnableDrop(true);
    form->SetAcceptFiles(false); // someone else turned it off behind the component's back
    // A setter that returned early on an equal value would leave the window refusing drops here.
    drag->SetEnableDrop(true);   // the unchanged value is told again
    EXPECT_TRUE(ws.AcceptsFiles(form->Handle()));
    drag->SetEnableDrop(false);
    Drop({"/p/refused.gif"});
    EXPECT_TRUE(drops.empty());
    drag->SetEnableDrop(true);
    Drop({"/p/taken.gif"});
    EXPECT_EQ(drops.size(), 1u);
    // std::function objects cannot be compared with each other, so the types of the callables they
    // hold are compared instead.
    EXPECT_EQ(GetWindowProc(form->Handle()).target_type(), hook.target_type());
}

TEST_F(FileDragTest, TheHookSeesDropsFirstAndPassesOtherMessagesOnUnchanged) {
    std::vector<std::string> formDrops;
    form->OnFilesDropped = [&](const std::vector<std::string>& paths) {
        formDrops.insert(formDrops.end(), paths.begin(), paths.end());
    };
    form->SetAcceptFiles(true);
    Drop({"/p/before.gif"}); // no component: the form's own handling
    EXPECT_EQ(formDrops, (std::vector<std::string>{"/p/before.gif"}));

    // The form's own answer to the palette message, through the hook.
    const std::intptr_t plain = SendMessage(form->Handle(), WM_QUERYNEWPALETTE, 0, 0);
    // Attached only after plain was read, so plain is the answer of the window without the hook.
    TFileDrag* drag = Attach();
    drag->SetEnableDrop(true);
    Drop({"/p/hooked.gif"});
    EXPECT_EQ(formDrops.size(), 1u); // the component took it
    EXPECT_EQ(drops.size(), 1u);
    EXPECT_EQ(SendMessage(form->Handle(), WM_QUERYNEWPALETTE, 0, 0), plain);
    ws.UserResize(form->Handle(), 130, 95);
    // The form knows its new width before ProcessMessages runs, so the size message passed through
    // the hook at once.
    EXPECT_EQ(form->ClientWidth(), 130);
    ws.ProcessMessages();
    EXPECT_EQ(ws.ClientWidth(form->Handle()), 130);
    EXPECT_TRUE(ws.MessageBoxes().empty());

    delete drag; // the previous procedure is back and drops are refused
    EXPECT_FALSE(ws.AcceptsFiles(form->Handle()));
    // Deleting the component turned acceptance off for the window, so the form must ask for drops
    // again.
    form->SetAcceptFiles(true);
    Drop({"/p/after.gif"});
    EXPECT_EQ(formDrops, (std::vector<std::string>{"/p/before.gif", "/p/after.gif"}));
    ws.UserClose(form->Handle());
    EXPECT_FALSE(form->Visible());
}

TEST_F(FileDragTest, AnErrorInTheHandlerIsReportedAndTheWindowTakesTheNextDrop) {
    app.SetTitle("Viewer");
    TFileDrag* drag = Attach();
    drag->SetEnableDrop(true);
    // Replaces the handler from Attach, so drops grows only when this one gets past the throw.
    drag->OnDrop = [&](TObject*) {
        if (drag->NameOnly()[0] == "bad.txt") throw EInvalidGraphic("Unknown picture file extension (.txt)");
        drops.push_back(drag);
    };
    Drop({"/p/bad.txt", "/p/b.gif"});
    ASSERT_EQ(ws.MessageBoxes().size(), 1u);
    // ")" sorts before ".": the report adds no full stop.
    EXPECT_EQ(ws.MessageBoxes()[0].Text, "Unknown picture file extension (.txt)");
    EXPECT_EQ(ws.MessageBoxes()[0].Icon, TMessageBoxIcon::mbIconError);
    EXPECT_EQ(drag->FileCount(), 2); // the lists keep what was read
    Drop({"/p/good.gif"});
    EXPECT_EQ(drops.size(), 1u);
    EXPECT_EQ(ws.MessageBoxes().size(), 1u);
}

// An owner that is not a form gives no window: OwnerWindow is 0, and the setter changes the stored
// flag without telling any window.
TEST_F(FileDragTest, WithoutAnOwnerFormTheComponentOnlyStoresEnableDrop) {
    TComponent owner(nullptr);
    auto* drag = new TFileDrag(&owner);
    EXPECT_EQ(drag->OwnerWindow(), 0u);
    EXPECT_FALSE(drag->EnableDrop());
    drag->SetEnableDrop(true);
    EXPECT_TRUE(drag->EnableDrop());
    EXPECT_FALSE(ws.AcceptsFiles(form->Handle()));
    TFileDrag alone(nullptr);
    EXPECT_FALSE(alone.EnableDrop());
}

} // namespace
} // namespace kelmora
