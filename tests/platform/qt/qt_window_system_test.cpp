// The Qt window system under the offscreen platform, with a small form of
// the standard controls laid out like the viewer's.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "QtEnvironment.h"
#include "QtTestSupport.h"
#include "ScratchFolder.h"
#include "platform/windowing/Dialogs.h"
#include "platform/windowing/ExtCtrls.h"
#include "platform/windowing/Forms.h"
#include "platform/windowing/StdCtrls.h"
#include "platform/windowing/ThreadTimer.h"

namespace kelmora {
namespace {

using namespace qttest;

// One QApplication for the whole run.
IWindowSystem* gSystem = nullptr;

// gSystem is handed over while still null and is set when the environment starts, so code that
// runs before the tests must not dereference it.
const auto* const Environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment(gSystem, "kelmora_qt_tests"));

// The grab test looks for exactly this colour inside the picture's area.
constexpr TColor clPicture = RGB(0x20, 0x40, 0xC0);

// Fills its area, like a picture would.
class TBlock : public TGraphicControl {
public:
    using TGraphicControl::TGraphicControl;

protected:
    void Paint() override {
        Canvas().Brush.Color = clPicture;
        Canvas().FillRect(ClientRect());
    }
};

// The tests repeat this form's coordinates as literal numbers, so moving or resizing a control
// here means changing the expected rectangles, click points and pixel positions too. The order in
// which the controls are created matters as well: the tab chain is expected to follow it.
class TTestForm : public TForm {
public:
    explicit TTestForm(TComponent* aOwner) : TForm(aOwner) {
        SetCaption("Kelmora test");
        SetClientSize(276, 317);
        // Covers x 43 to 112 and y 95 to 164, so the point (60, 120) used for clicks and pixel
        // checks lies inside.
        Picture = Place(new TBlock(this), 43, 95, 70, 70);
        Height = Label(10, 136, 24, 52, "Height");
        // Turned text runs upwards from the bottom of the box, which the grab test measures.
        Height->SetTextAngle(TTextAngle::ta90);
        Width = Label(99, 62, 47, 23, "Width");
        // Ends at y 91, so its two-pixel bottom line falls on rows 89 and 90.
        Ruler = Place(new TBevel(this), 35, 84, 220, 7);
        Ruler->SetShape(bsBottomLine);
        Place(new TBevel(this), 34, 91, 12, 220)->SetShape(bsLeftLine);
        Horizontal = Place(new TUpDown(this), 34, 66, 56, 16);
        Horizontal->SetOrientation(udHorizontal);
        Horizontal->SetMax(500);
        Vertical = Place(new TUpDown(this), 13, 87, 16, 50);
        Vertical->SetMax(500);
        // Gets a height but no position or width: the toolbar is expected to sit at the top and to
        // span the client area by itself.
        Toolbar = new TToolbarPanel(this);
        Toolbar->SetParent(this);
        Toolbar->SetHeight(33);
        for (const char* caption : {"Start / Stop", "Load file", "Reset size"}) {
            auto* b = new TButton(this);
            // Only the size counts here. The toolbar puts the buttons side by side from x 4: 4 to
            // 86, 86 to 168 and 168 to 250.
            b->SetBounds(0, 0, 82, 25);
            b->SetCaption(caption);
            b->SetParent(Toolbar);
            Buttons.push_back(b);
        }
        Sync = Place(new TCheckBox(this), 8, 38, 91, 17);
        Sync->SetCaption("Sync Sizing");
        Sync->SetChecked(true);
        Transparent = Place(new TCheckBox(this), 122, 38, 91, 17);
        Transparent->SetCaption("Transparent");
    }

    TLabel3D* Label(int l, int t, int w, int h, const char* caption) {
        auto* label = Place(new TLabel3D(this), l, t, w, h);
        // Turned off so that font and caption leave the box at the size given; the grab test
        // relies on those bounds.
        label->SetAutoSize(false);
        label->SetFont(TFont("Arial", 16));
        label->SetCaption(caption);
        return label;
    }

    // Sets the bounds before the parent, so the control joins the form already in its place. It
    // returns the control with its own type, which lets a call be chained or stored.
    template <class T>
    T* Place(T* control, int l, int t, int w, int h) {
        control->SetBounds(l, t, w, h);
        control->SetParent(this);
        return control;
    }

    TBlock* Picture;
    TLabel3D* Height;
    TLabel3D* Width;
    TBevel* Ruler;
    TUpDown* Horizontal;
    TUpDown* Vertical;
    TToolbarPanel* Toolbar;
    // In caption order: 0 starts and stops, 1 loads, 2 resets the size.
    std::vector<TButton*> Buttons;
    TCheckBox* Sync;
    TCheckBox* Transparent;
};

// Gives each test its own application and a form that is already on the screen. It dereferences
// gSystem in its constructor, which works because googletest starts the global environment before
// it constructs a fixture.
class QtWindowSystemTest : public ::testing::Test {
protected:
    QtWindowSystemTest() : app(*gSystem) {
        form = app.CreateForm<TTestForm>();
        form->Show();
        Settle();
    }
    // Handling one message can queue others, such as a repaint after a resize, so a single round
    // may not be enough. The number of rounds is fixed, so the wait ends even if messages keep
    // coming.
    void Settle() {
        for (int i = 0; i < 5; ++i) ws().ProcessMessages();
    }
    IWindowSystem& ws() { return *gSystem; }
    TWindowHandle window() { return form->Handle(); }

    TApplication app;
    TTestForm* form = nullptr;
};

TEST_F(QtWindowSystemTest, WindowAndWidgetsSitWhereTheFormPutsThem) {
    const TRect w = WindowGeometry(ws(), window());
    EXPECT_EQ(w.Right - w.Left, 276);
    EXPECT_EQ(w.Bottom - w.Top, 317);
    EXPECT_TRUE(WindowVisible(ws(), window()));
    EXPECT_EQ(WindowTitle(ws(), window()), "Kelmora test");
    // Centred on the screen when first shown (the frame, if any, aside).
    const TRect s = ScreenGeometry();
    // The tolerances leave room for a window frame, with more allowed vertically for a title bar.
    EXPECT_NEAR((w.Left + w.Right) / 2, (s.Left + s.Right) / 2, 12);
    EXPECT_NEAR((w.Top + w.Bottom) / 2, (s.Top + s.Bottom) / 2, 24);

    struct Case {
        TNativeControl* Control;
        TRect Expected;
        std::string Text;
    };
    // Rect takes edges, not sizes: Sync, placed at (8, 38) with 91 by 17, becomes (8, 38, 99, 55).
    const std::vector<Case> cases = {
        {form->Toolbar, Rect(0, 0, 276, 33), ""},
        {form->Buttons[0], Rect(4, 4, 86, 29), "Start / Stop"},
        {form->Buttons[1], Rect(86, 4, 168, 29), "Load file"},
        {form->Buttons[2], Rect(168, 4, 250, 29), "Reset size"},
        {form->Sync, Rect(8, 38, 99, 55), "Sync Sizing"},
        {form->Transparent, Rect(122, 38, 213, 55), "Transparent"},
        {form->Horizontal, Rect(34, 66, 90, 82), ""},
        {form->Vertical, Rect(13, 87, 29, 137), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ControlGeometry(ws(), c.Control->ControlHandle()), c.Expected) << c.Text;
        EXPECT_EQ(ControlText(ws(), c.Control->ControlHandle()), c.Text);
        EXPECT_TRUE(ControlVisible(ws(), c.Control->ControlHandle())) << c.Text;
    }
    EXPECT_TRUE(ControlChecked(ws(), form->Sync->ControlHandle()));
    EXPECT_FALSE(ControlChecked(ws(), form->Transparent->ControlHandle()));
    EXPECT_EQ(ControlFontFamily(ws(), form->Buttons[0]->ControlHandle()), "Liberation Sans");
    EXPECT_EQ(ControlFontPixels(ws(), form->Buttons[0]->ControlHandle()), 11);

    // A user's resize leaves the controls where they are; the toolbar follows the width.
    ws().SetClientSize(window(), 400, 350);
    // The form learns its new size through messages, so they must run before the checks.
    Settle();
    EXPECT_EQ(form->ClientWidth(), 400);
    EXPECT_EQ(ControlGeometry(ws(), form->Toolbar->ControlHandle()), Rect(0, 0, 400, 33));
    EXPECT_EQ(ControlGeometry(ws(), form->Sync->ControlHandle()), Rect(8, 38, 99, 55));
}

TEST_F(QtWindowSystemTest, NativeClicksReachTheComponents) {
    std::vector<std::string> log;
    form->Buttons[1]->OnClick = [&](TObject*) { log.push_back("load"); };
    // Reads the state inside the handler, so the log also shows that the box has changed by the
    // time OnClick runs.
    form->Transparent->OnClick = [&](TObject*) {
        log.push_back(std::string("transparent ") + (form->Transparent->Checked() ? "on" : "off"));
    };
    // Set before the handler is attached and one below the maximum of 500: the first step up logs
    // 500, the second logs nothing, and the step down logs 499.
    form->Horizontal->SetPosition(499);
    form->Horizontal->OnClick = [&](TObject*, TUDBtnType b) {
        log.push_back(std::string(b == btNext ? "next " : "prev ") + std::to_string(form->Horizontal->Position()));
    };
    ClickControl(ws(), form->Buttons[1]->ControlHandle());
    ClickControl(ws(), form->Transparent->ControlHandle());
    ClickControl(ws(), form->Horizontal->ControlHandle(), btNext);
    // At the end: no move, no handler.
    ClickControl(ws(), form->Horizontal->ControlHandle(), btNext);
    ClickControl(ws(), form->Horizontal->ControlHandle(), btPrev);
    form->Buttons[2]->SetEnabled(false);
    // This entry must stay out of the log, since a disabled button takes no clicks.
    form->Buttons[2]->OnClick = [&](TObject*) { log.push_back("disabled button"); };
    ClickControl(ws(), form->Buttons[2]->ControlHandle());

    // A button that destroys itself in its own click handler.
    form->Buttons[0]->OnClick = [&](TObject* Sender) {
        log.push_back("gone");
        // Leaves Buttons[0] dangling, so this click comes last and the button is not touched
        // afterwards.
        delete static_cast<TButton*>(Sender);
    };
    ClickControl(ws(), form->Buttons[0]->ControlHandle());
    // Lets events still queued for the destroyed button run, so that a late use of it would show
    // up within this test.
    Settle();

    EXPECT_EQ(log, (std::vector<std::string>{"load", "transparent on", "next 500", "prev 499", "gone"}));
    EXPECT_TRUE(form->Transparent->Checked());
    // The component and the native widget each hold a checked state, and the two must agree.
    EXPECT_TRUE(ControlChecked(ws(), form->Transparent->ControlHandle()));
}

TEST_F(QtWindowSystemTest, MouseAndKeysReachTheForm) {
    std::vector<std::string> log;
    form->Picture->OnClick = [&](TObject*) { log.push_back("picture click"); };
    form->OnKeyDown = [&](TObject*, TKeyCode& key, TShiftState shift) {
        log.push_back("key " + std::to_string(key) + (shift.Contains(ssCtrl) ? " ctrl" : ""));
        // The key comes by reference, and zero marks it as handled. Space would otherwise go on to
        // a focused control and could press a button.
        if (key == VK_SPACE) key = 0;
    };
    form->Buttons[0]->OnClick = [&](TObject*) { log.push_back("button"); };
    // The picture has no native widget of its own, so the click goes to the window, and the form
    // has to find the control under the point.
    ClickWindow(ws(), window(), 60, 120);
    SendKey(ws(), window(), "Ctrl+O");
    SendKey(ws(), window(), "+");
    // Space with the window itself focused goes to the form.
    ASSERT_EQ(TabChain(ws(), form->Horizontal->ControlHandle(), 7),
              (std::vector<TControlHandle>{form->Horizontal->ControlHandle(), form->Vertical->ControlHandle(),
                                           form->Buttons[0]->ControlHandle(), form->Buttons[1]->ControlHandle(),
                                           form->Buttons[2]->ControlHandle(), form->Sync->ControlHandle(),
                                           form->Transparent->ControlHandle()}));
    // With Vertical out of the chain, the stop after Horizontal is the first button.
    form->Vertical->SetTabStop(false);
    EXPECT_EQ(TabChain(ws(), form->Horizontal->ControlHandle(), 2),
              (std::vector<TControlHandle>{form->Horizontal->ControlHandle(), form->Buttons[0]->ControlHandle()}));
    SendKey(ws(), window(), "Space");
    // These are virtual key codes: 79 is O, 187 the plus key and 32 the space bar. No "button"
    // entry may appear.
    EXPECT_EQ(log, (std::vector<std::string>{"picture click", "key 79 ctrl", "key 187", "key 32"}));
}

TEST_F(QtWindowSystemTest, DropsOfLocalFilesArriveInOrderWhileAccepted) {
    std::vector<std::vector<std::string>> drops;
    form->OnFilesDropped = [&](const std::vector<std::string>& paths) { drops.push_back(paths); };
    const std::vector<std::string> uris = {"file:///tmp/b%20c.gif", "http://example.invalid/x.gif",
                                           "file:///tmp/a.gif"};
    // The form does not accept files yet, so the drop is refused and the handler is not called.
    EXPECT_FALSE(DropUris(ws(), window(), uris));
    form->SetAcceptFiles(true);
    EXPECT_TRUE(DropUris(ws(), window(), uris));
    // Without a single local file there is nothing to deliver, so the drop is refused even while
    // files are accepted.
    EXPECT_FALSE(DropUris(ws(), window(), {"http://example.invalid/only.gif"}));
    form->SetAcceptFiles(false);
    EXPECT_FALSE(DropUris(ws(), window(), uris));
    // One entry for four attempts. The web address is left out, %20 is decoded to a space, and the
    // two local files keep their order.
    EXPECT_EQ(drops, (std::vector<std::vector<std::string>>{{"/tmp/b c.gif", "/tmp/a.gif"}}));
}

// The window only reads what is dropped: a source that offers a copy gets
// one, whatever it proposes (a move lets it delete its file afterwards).
TEST_F(QtWindowSystemTest, ADropIsTakenAsACopyNeverAsAMove) {
    using enum TDropAction;
    std::vector<std::vector<std::string>> drops;
    form->OnFilesDropped = [&](const std::vector<std::string>& paths) { drops.push_back(paths); };
    form->SetAcceptFiles(true);
    struct Case {
        std::vector<TDropAction> Offered;
        TDropAction Proposed, Taken;
    };
    // The choice depends on what is offered, not on what is proposed: a copy if there is one,
    // otherwise a link, otherwise nothing. Move and link with a move proposed therefore gives a
    // link, and a move alone is refused.
    const std::vector<Case> cases = {
        {{daCopy, daMove}, daMove, daCopy}, {{daCopy, daMove, daLink}, daLink, daCopy},
        {{daCopy}, daCopy, daCopy},         {{daMove, daLink}, daMove, daLink},
        {{daMove}, daMove, daNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DropUrisOffering(ws(), window(), {"file:///pictures/a.gif"}, c.Offered, c.Proposed), c.Taken)
            << int(c.Proposed) << " of " << c.Offered.size();
    EXPECT_EQ(drops.size(), 4u); // the move-only one never arrives
}

TEST_F(QtWindowSystemTest, TimerTicksRunWhileAMessageBoxIsOpen) {
    std::atomic<int> ticks{0};
    // Declared after the counter, so it is destroyed first and its handler cannot touch a counter
    // that is gone.
    TThreadTimer timer(nullptr);
    timer.SetInterval(5);
    timer.SetOnTimer([&](TObject*) { ++ticks; });
    timer.SetEnabled(true);
    std::string shown;
    // -1 means that the box has not been seen yet.
    int ticksWhenShown = -1;
    // Must exist before ShowException, which does not return until the box is closed. The callback
    // is asked repeatedly, and false keeps the box open: if the first call sees 4 ticks, the box
    // stays until there are 7. If ticks stopped while it was open, the test would hang.
    TModalAnswerer answerer([&](const std::string& title, const std::string& text) {
        if (ticksWhenShown < 0) ticksWhenShown = ticks;
        shown = title + ": " + text;
        return ticks >= ticksWhenShown + 3;
    });
    app.ShowException(EInvalidGraphicOperation("Cannot assign a TPicture to a TGIFImage"));
    timer.SetEnabled(false);
    // The box adds the full stop, which the exception's own text does not have.
    EXPECT_EQ(shown, "Kelmora: Cannot assign a TPicture to a TGIFImage.");
    EXPECT_GE(ticks, ticksWhenShown + 3);
}

TEST_F(QtWindowSystemTest, OpenDialogFiltersPreviewsAndReturnsTheChoice) {
    const std::filesystem::path dir = ScratchFolder("kelmora-qt-dialog");
    const std::string chosen = (dir / "one.gif").string();
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before the dialog opens.
    std::ofstream(chosen) << "GIF89a";
    TOpenPictureDialog dialog(nullptr);
    dialog.SetDefaultExt("GIF");
    // Pairs of description and pattern, separated by bars. The dialog starts on the first pair and
    // shows its description.
    dialog.SetFilter("CompuServe GIF Image (*.gif)|*.gif|Everything|*.*");
    // Judges by the name alone and never opens the file. The exception for .bad stands for a file
    // that cannot be decoded; its message is expected in the preview's place instead of leaving
    // the dialog.
    dialog.SetPreview([](const std::string& path) -> std::unique_ptr<TBitmap> {
        if (path.ends_with(".bad")) throw EInvalidGraphicOperation("GIF encoded data is corrupt");
        return std::make_unique<TBitmap>(30, 20, TPixelFormat::pf8bit);
    });
    std::vector<std::string> seen;
    {
        TModalAnswerer answerer([&](const std::string&, const std::string&) {
            seen.push_back(ActiveDialogFilter());
            seen.push_back(ActiveDialogPreview(chosen));
            seen.push_back(ActiveDialogPreview((dir / "broken.bad").string()));
            // Accepting closes the dialog, so the callback returns false and does not ask for it
            // to be closed a second time.
            AcceptActiveDialog(chosen);
            return false;
        });
        EXPECT_TRUE(dialog.Execute());
    }
    EXPECT_EQ(dialog.FileName(), chosen);
    EXPECT_EQ(seen, (std::vector<std::string>{"CompuServe GIF Image (*.gif)", "picture 30 x 20",
                                              "GIF encoded data is corrupt"}));
    {
        // Closing the dialog this way counts as cancelling: Execute returns false and the name
        // chosen earlier stays.
        TModalAnswerer cancel([](const std::string&, const std::string&) { return true; });
        EXPECT_FALSE(dialog.Execute());
    }
    EXPECT_EQ(dialog.FileName(), chosen);
    std::filesystem::remove_all(dir);
}

// A name typed without its extension is taken as typed when that file
// exists, and with the default extension in lower case otherwise.
TEST_F(QtWindowSystemTest, OpenDialogAddsTheLowerCaseDefaultExtensionOnlyWhenTheNameAsTypedIsMissing) {
    const std::filesystem::path dir = ScratchFolder("kelmora-qt-dialog-ext");
    // "both" exists with and without the extension, to show that the name as typed wins. "wide"
    // exists only as wide.gif, so on a file system that distinguishes case an added ".GIF" would
    // miss it.
    for (const char* name : {"wide.gif", "plain", "both", "both.gif"}) std::ofstream(dir / name) << "GIF89a";
    struct Case {
        std::string Typed, Opened;
    };
    const std::vector<Case> cases = {
        {"wide", "wide.gif"}, {"plain", "plain"}, {"both", "both"}, {"wide.gif", "wide.gif"}};
    for (const Case& c : cases) {
        // A new dialog each time: none starts on the file chosen before.
        TOpenPictureDialog dialog(nullptr);
        dialog.SetDefaultExt("GIF");
        dialog.SetFilter("CompuServe GIF Image (*.gif)|*.gif");
        bool typed = false;
        TModalAnswerer answerer([&](const std::string&, const std::string&) {
            // Anything after the typing (a box saying the file is missing) is closed, and so the dialog.
            if (typed) return true;
            typed = true;
            AcceptActiveDialog((dir / c.Typed).string());
            return false;
        });
        EXPECT_TRUE(dialog.Execute()) << c.Typed;
        EXPECT_EQ(dialog.FileName(), (dir / c.Opened).string()) << c.Typed;
    }
    std::filesystem::remove_all(dir);
}

TEST_F(QtWindowSystemTest, GrabShowsTheSurfaceTheLabelsAndTheWidgets) {
    form->Repaint();
    const std::unique_ptr<TBitmap> shot = form->GrabClientArea();
    ASSERT_EQ(shot->Width(), 276);
    ASSERT_EQ(shot->Height(), 317);
    // With the variable set, the picture is also saved to that path for viewing; the checks are
    // the same either way.
    if (const char* path = std::getenv("KELMORA_QT_SCREENSHOT")) SavePng(*shot, path);
    // A system colour has to be resolved to its real value before it can be compared with pixels.
    const TColor face = ColorToRGB(clBtnFace);
    EXPECT_EQ(shot->GetPixelColor(60, 120), clPicture);
    EXPECT_EQ(shot->GetPixelColor(200, 250), face);
    // The ruler: shadow then highlight along the bevel's bottom edge.
    EXPECT_EQ(shot->GetPixelColor(100, 89), ColorToRGB(clBtnShadow));
    EXPECT_EQ(shot->GetPixelColor(100, 90), ColorToRGB(clBtnHighlight));
    // Counts the pixels in r that are not the plain window colour; the right and bottom edges are
    // not included.
    auto differs = [&](TRect r) {
        int n = 0;
        for (int y = r.Top; y < r.Bottom; ++y)
            for (int x = r.Left; x < r.Right; ++x) n += shot->GetPixelColor(x, y) != face;
        return n;
    };
    // Something of each widget and label is drawn over the window colour.
    for (TRect r :
         {Rect(4, 4, 86, 29), Rect(8, 38, 99, 55), Rect(34, 66, 90, 82), Rect(10, 136, 34, 188), Rect(99, 62, 146, 85)})
        EXPECT_GT(differs(r), 20) << r.Left << "," << r.Top;
    // The turned label's text starts at the bottom of its box and leaves its top free.
    const int top = 136 + 51 - ws().TextExtent("Height", form->Height->Font()).cx;
    // Keeps the next check from passing on an empty area: at 141, the smallest value allowed, the
    // rectangle from 137 to top - 3 still has one row.
    ASSERT_GT(top, 140);
    EXPECT_EQ(differs(Rect(10, 137, 34, top - 3)), 0);
    EXPECT_GT(differs(Rect(10, 175, 34, 188)), 20);
}

// Counts its paints.
class TCountingBlock : public TBlock {
public:
    using TBlock::TBlock;
    int Paints = 0;

protected:
    void Paint() override {
        ++Paints;
        TBlock::Paint();
    }
};

TEST_F(QtWindowSystemTest, AreasInvalidatedApartRepaintApartNotAllBetweenThem) {
    // The three blocks share one column, at rows 100 to 109, 200 to 239 and 300 to 309. A single
    // rectangle around the outer two would take in the middle one.
    auto* top = form->Place(new TCountingBlock(form), 150, 100, 40, 10);
    auto* between = form->Place(new TCountingBlock(form), 150, 200, 40, 40);
    auto* bottom = form->Place(new TCountingBlock(form), 150, 300, 40, 10);
    // Lets the first paints finish, so that they are not counted as a result of the Invalidate
    // calls.
    Settle();
    const int betweenBefore = between->Paints, topBefore = top->Paints, bottomBefore = bottom->Paints;
    top->Invalidate();
    bottom->Invalidate();
    Settle();
    EXPECT_GT(top->Paints, topBefore);
    EXPECT_GT(bottom->Paints, bottomBefore);
    // Has to be equal: even one extra paint means the two areas were merged.
    EXPECT_EQ(between->Paints, betweenBefore);
}

TEST_F(QtWindowSystemTest, ClosingTheWindowWhileATimerTicksEndsTheLoop) {
    std::atomic<int> ticks{0};
    auto* timer = new TThreadTimer(form);
    timer->SetInterval(1);
    timer->SetOnTimer([&](TObject*) {
        // Closing from a tick: the timer is destroyed with its form later, a hand-over may be pending.
        if (++ticks == 5) CloseWindow(ws(), form->Handle());
    });
    timer->SetEnabled(true);
    // Returns only when closing the window ends the loop; if it did not, the test would hang here.
    app.Run();
    EXPECT_GE(ticks, 5);
    EXPECT_FALSE(WindowVisible(ws(), form->Handle()));
    // Destroys the timer along with the form while ticks, which its handler refers to, is still
    // alive. The last round of messages then lets a tick that was already queued run out.
    delete form;
    form = nullptr;
    ws().ProcessMessages();
}

} // namespace
} // namespace kelmora
