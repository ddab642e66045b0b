// The standard controls on the headless window system: native state kept in
// step, clicks, the up-down's range, the toolbar's row, alignment, bevels,
// raised labels and the open picture dialog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WindowingFixture.h"
#include "platform/windowing/Dialogs.h"
#include "platform/windowing/ExtCtrls.h"
#include "platform/windowing/StdCtrls.h"

namespace kelmora {
namespace {

using testing::WindowingTest;

// Creates a control for the tests. The owner frees it, while the parent decides where it is shown;
// the two may differ, as for a button on a toolbar that the form owns. The bounds are set before
// the parent, so the control already has its size when the parent lays it out.
template <class T>
T* Make(TWinControl* parent, TComponent* owner, TRect b) {
    auto* c = new T(owner);
    c->SetBounds(b.Left, b.Top, b.Right - b.Left, b.Bottom - b.Top);
    c->SetParent(parent);
    return c;
}

TEST_F(WindowingTest, NativeControlsFollowTheirComponents) {
    // Made before the window exists, then after: both reach the window system.
    TForm* hidden = new TForm(&app);
    auto* bar = Make<TToolbarPanel>(hidden, hidden, Rect(0, 0, 10, 33));
    auto* button = Make<TButton>(bar, hidden, Rect(0, 0, 82, 25));
    button->SetCaption("Start / Stop");
    auto* box = Make<TCheckBox>(hidden, hidden, Rect(8, 38, 99, 55));
    box->SetChecked(true);
    hidden->SetClientSize(276, 317);
    hidden->Show();
    auto* updown = Make<TUpDown>(hidden, hidden, Rect(34, 66, 90, 82));
    updown->SetOrientation(udHorizontal);

    // A reference to the window system's own record, so the checks below see later changes without
    // asking again. It must not be used once the button moves to another parent, as that removes
    // this native control.
    const auto& b = ws.Control(button->ControlHandle());
    EXPECT_EQ(b.Kind, TNativeControlKind::nkPushButton);
    EXPECT_EQ(b.Parent, bar->ControlHandle());
    // Counted from the toolbar's corner: its margin of 4 moves the button from 0,0 to 4,4.
    EXPECT_EQ(b.Bounds, Rect(4, 4, 86, 29));
    EXPECT_EQ(b.Caption, "Start / Stop");
    EXPECT_EQ(b.Font.Name(), "MS Sans Serif");
    EXPECT_EQ(ws.Control(bar->ControlHandle()).Bounds, Rect(0, 0, 276, 33));
    EXPECT_TRUE(ws.Control(box->ControlHandle()).Checked);
    EXPECT_EQ(ws.Control(updown->ControlHandle()).Orientation, udHorizontal);

    // The form's font until the button gets one of its own.
    hidden->Font().SetName("Liberation Serif");
    // Nothing was set on the button itself; the change came down from the form.
    EXPECT_EQ(b.Font.Name(), "Liberation Serif");
    button->SetCaption("Go");
    button->SetEnabled(false);
    // The smallest int, written as a subtraction because 2147483648 does not fit in an int. Its
    // negation would overflow, so the height has to be limited before any sign change.
    button->Font().SetHeight(-2147483647 - 1);
    EXPECT_EQ(b.Font.Height(), -MaxFontHeight);
    button->Font().SetHeight(20);
    box->SetChecked(false);
    box->SetVisible(false);
    EXPECT_EQ(b.Caption, "Go");
    EXPECT_FALSE(b.Enabled);
    EXPECT_EQ(b.Font.Height(), 20);
    // Setting a height gave the button a font of its own. The form's name no longer applies to it,
    // nor does the form's height of 9 set below.
    EXPECT_FALSE(button->ParentFont());
    EXPECT_EQ(b.Font.Name(), "MS Sans Serif");
    hidden->Font().SetHeight(9);
    EXPECT_EQ(b.Font.Height(), 20);
    EXPECT_FALSE(ws.Control(box->ControlHandle()).Checked);
    EXPECT_FALSE(ws.Control(box->ControlHandle()).Visible);

    // Moving a control to another parent gives it a new native control there.
    const TControlHandle old = button->ControlHandle();
    button->SetParent(hidden);
    EXPECT_FALSE(ws.ControlExists(old));
    // Parent 0 means that the control lies directly on the window.
    EXPECT_EQ(ws.Control(button->ControlHandle()).Parent, 0u);
    const TWindowHandle window = hidden->Handle();
    delete updown;
    // Left are the toolbar, the button and the check box. The window handle was saved above
    // because the form is deleted next.
    EXPECT_EQ(ws.Controls(window).size(), 3u);
    delete hidden;
    EXPECT_FALSE(ws.WindowExists(window));
}

TEST_F(WindowingTest, ClicksReachOnlyEnabledVisibleControls) {
    std::vector<std::string> events;
    auto* button = Make<TButton>(form, form, Rect(0, 0, 75, 25));
    auto* box = Make<TCheckBox>(form, form, Rect(0, 30, 97, 47));
    button->OnClick = [&](TObject* Sender) { events.push_back(Sender == button ? "button" : "?"); };
    // The handler reads the box after the click has changed it, so the first click logs "ticked"
    // and the second "cleared".
    box->OnClick = [&](TObject*) { events.push_back(box->Checked() ? "ticked" : "cleared"); };

    ws.UserClick(button->ControlHandle());
    ws.UserClick(box->ControlHandle());
    ws.UserClick(box->ControlHandle());
    // Code sets the state without a click.
    box->SetChecked(true);
    button->SetEnabled(false);
    ws.UserClick(button->ControlHandle());
    box->SetVisible(false);
    ws.UserClick(box->ControlHandle());
    // Setting the state from code and clicking a disabled or a hidden control added nothing.
    EXPECT_EQ(events, (std::vector<std::string>{"button", "ticked", "cleared"}));
    EXPECT_TRUE(box->Checked());
}

TEST_F(WindowingTest, UpDownMovesOneStepWithinItsRange) {
    struct Case {
        const char* Name;
        int Min, Max, Position;
        bool Wrap;
        TUDBtnType Arrow;
        int Expected;
        bool Called;
    };
    // A step that would leave the range either wraps to the other end or changes nothing and calls
    // no handler. In the 16-bit cases 32767 + 1 has no 16-bit value, so the sum must not be cut
    // down before it is compared with the range.
    const std::vector<Case> cases = {
        {"up", 0, 500, 70, false, btNext, 71, true},
        {"down", 0, 500, 70, false, btPrev, 69, true},
        {"top end", 0, 500, 500, false, btNext, 500, false},
        {"bottom end", 0, 500, 0, false, btPrev, 0, false},
        {"to the top", 0, 500, 499, false, btNext, 500, true},
        {"wrap over the top", 0, 500, 500, true, btNext, 0, true},
        {"wrap under the bottom", 0, 500, 0, true, btPrev, 500, true},
        {"16-bit top", -32768, 32767, 32767, false, btNext, 32767, false},
        {"16-bit bottom", -32768, 32767, -32768, false, btPrev, -32768, false},
        {"negative range", -10, -5, -6, false, btNext, -5, true},
    };
    for (const Case& c : cases) {
        auto* u = Make<TUpDown>(form, form, Rect(0, 0, 16, 50));
        // The range goes first, because a position is held to the range in force when it is set.
        u->SetMin(std::int16_t(c.Min));
        u->SetMax(std::int16_t(c.Max));
        u->SetPosition(std::int16_t(c.Position));
        u->SetWrap(c.Wrap);
        std::vector<TUDBtnType> calls;
        // The captures by reference are sound because the control is deleted at the end of the
        // same round.
        u->OnClick = [&](TObject* Sender, TUDBtnType button) {
            EXPECT_EQ(Sender, u);
            EXPECT_EQ(u->Position(), c.Expected) << "the handler sees the new position";
            calls.push_back(button);
        };
        ws.UserClick(u->ControlHandle(), c.Arrow);
        EXPECT_EQ(u->Position(), c.Expected) << c.Name;
        EXPECT_EQ(calls, c.Called ? std::vector<TUDBtnType>{c.Arrow} : std::vector<TUDBtnType>{}) << c.Name;
        delete u;
    }
    // The position stays within the range as it changes.
    auto* u = Make<TUpDown>(form, form, Rect(0, 0, 16, 50));
    u->SetMax(500);
    u->SetPosition(600);
    EXPECT_EQ(u->Position(), 500);
    // Lowering the maximum pulls the position down with it, from 500 to 100.
    u->SetMax(100);
    EXPECT_EQ(u->Position(), 100);
}

TEST_F(WindowingTest, FocusOrderFollowsTabOrderDepthFirst) {
    auto* h = Make<TUpDown>(form, form, Rect(34, 66, 90, 82));
    auto* v = Make<TUpDown>(form, form, Rect(13, 87, 29, 137));
    auto* bar = Make<TToolbarPanel>(form, form, Rect(0, 0, 100, 33));
    auto* b1 = Make<TButton>(bar, form, Rect(0, 0, 82, 25));
    auto* b2 = Make<TButton>(bar, form, Rect(0, 0, 82, 25));
    auto* sync = Make<TCheckBox>(form, form, Rect(8, 38, 99, 55));
    auto order = [&] { return ws.FocusOrder(form->Handle()); };
    // The toolbar takes no focus itself. Its buttons stand in its place in the order, between v
    // and the check box.
    EXPECT_EQ(order(), (std::vector<TControlHandle>{h->ControlHandle(), v->ControlHandle(), b1->ControlHandle(),
                                                    b2->ControlHandle(), sync->ControlHandle()}));
    // Moving the check box to 0 shifts the others by one, so the toolbar goes from 2 to 3. The
    // order within the toolbar is separate: b2 at 0 comes before b1 there and nowhere else.
    sync->SetTabOrder(0);
    b2->SetTabOrder(0);
    EXPECT_EQ(sync->TabOrder(), 0);
    EXPECT_EQ(bar->TabOrder(), 3);
    EXPECT_EQ(order(), (std::vector<TControlHandle>{sync->ControlHandle(), h->ControlHandle(), v->ControlHandle(),
                                                    b2->ControlHandle(), b1->ControlHandle()}));
    // Drops v from the focus order and leaves the order of the rest alone.
    v->SetTabStop(false);
    EXPECT_EQ(order(), (std::vector<TControlHandle>{sync->ControlHandle(), h->ControlHandle(), b2->ControlHandle(),
                                                    b1->ControlHandle()}));
}

TEST_F(WindowingTest, AlignedControlsShareTheClientArea) {
    form->SetClientSize(200, 100);
    auto* top = Make<TButton>(form, form, Rect(0, 0, 10, 20));
    auto* bottom = Make<TButton>(form, form, Rect(0, 0, 10, 15));
    auto* left = Make<TButton>(form, form, Rect(0, 0, 30, 10));
    auto* right = Make<TButton>(form, form, Rect(0, 0, 25, 10));
    auto* client = Make<TButton>(form, form, Rect(0, 0, 1, 1));
    auto* fixed = Make<TButton>(form, form, Rect(5, 6, 7, 8));
    struct Case {
        TControl* Control;
        TAlign Align;
        TRect Expected;
    };
    // Top and bottom take the full width first: 0 to 20 and 100 - 15 = 85 to 100. Left and right
    // share the height between them, and the client control gets what remains, 30 to 175 across.
    const std::vector<Case> cases = {
        {top, alTop, Rect(0, 0, 200, 20)},         {bottom, alBottom, Rect(0, 85, 200, 100)},
        {left, alLeft, Rect(0, 20, 30, 85)},       {right, alRight, Rect(175, 20, 200, 85)},
        {client, alClient, Rect(30, 20, 175, 85)}, {fixed, alNone, Rect(5, 6, 7, 8)},
    };
    for (const Case& c : cases) c.Control->SetAlign(c.Align);
    // A loop of its own, since aligning one control can move those aligned before it.
    for (const Case& c : cases) EXPECT_EQ(c.Control->BoundsRect(), c.Expected) << int(c.Align);
    // A resize realigns; hiding one gives its room to the others.
    form->SetClientSize(300, 100);
    top->SetVisible(false);
    // Without the top control the middle starts at 0, and at a width of 300 the right one begins
    // at 300 - 25 = 275.
    EXPECT_EQ(client->BoundsRect(), Rect(30, 0, 275, 85));
    EXPECT_EQ(ws.Control(right->ControlHandle()).Bounds, Rect(275, 0, 300, 85));
    ws.UserResize(form->Handle(), 320, 120);
    EXPECT_EQ(bottom->BoundsRect(), Rect(0, 105, 320, 120));
}

TEST_F(WindowingTest, ToolbarPlacesItsButtonsInARowInsideItsMargin) {
    auto* bar = Make<TToolbarPanel>(form, form, Rect(0, 0, 0, 33));
    std::vector<TButton*> buttons;
    for (int i = 0; i < 3; ++i) buttons.push_back(Make<TButton>(bar, form, Rect(0, 0, 82, 25)));
    // Made with no width, the bar has taken the form's 100 pixels.
    EXPECT_EQ(bar->BoundsRect(), Rect(0, 0, 100, 33));
    EXPECT_EQ(buttons[0]->BoundsRect(), Rect(4, 4, 86, 29));
    EXPECT_EQ(buttons[1]->BoundsRect(), Rect(86, 4, 168, 29));
    // The row neither wraps nor shrinks: the third button ends at 250, well past the bar's right
    // edge.
    EXPECT_EQ(buttons[2]->BoundsRect(), Rect(168, 4, 250, 29));
    buttons[1]->SetVisible(false);
    bar->SetMargin(2);
    // A hidden button takes no room, so the third follows the first directly: 2 + 82 = 84.
    EXPECT_EQ(buttons[2]->BoundsRect(), Rect(84, 2, 166, 27));
    // The buttons keep their places in the window when it is resized.
    ws.UserResize(form->Handle(), 400, 80);
    EXPECT_EQ(bar->Width(), 400);
    EXPECT_EQ(buttons[0]->BoundsRect(), Rect(2, 2, 84, 27));
}

TEST_F(WindowingTest, BevelLinesAreShadowThenHighlight) {
    // Turned into plain RGB values, which is what a pixel read from the surface is compared with.
    const TColor shadow = ColorToRGB(clBtnShadow), light = ColorToRGB(clBtnHighlight);
    struct Case {
        TBevelShape Shape;
        TBevelStyle Style;
        TPoint First, Second, Untouched;
    };
    // Points are counted from the bevel's corner, and the bevel is 10 by 7. A bottom line
    // therefore lies in rows 5 and 6. A raised line swaps the two colours, and a box has its
    // shadow at the left, its light edge in column 9 and nothing inside.
    const std::vector<Case> cases = {
        {bsBottomLine, bsLowered, {5, 5}, {5, 6}, {5, 4}},
        {bsLeftLine, bsLowered, {0, 3}, {1, 3}, {2, 3}},
        {bsTopLine, bsRaised, {4, 1}, {4, 0}, {4, 2}},
        {bsBox, bsLowered, {0, 3}, {9, 3}, {4, 3}},
    };
    for (const Case& c : cases) {
        auto* bevel = Make<TBevel>(form, form, Rect(20, 20, 30, 27));
        bevel->SetShape(c.Shape);
        bevel->SetStyle(c.Style);
        ws.ProcessMessages();
        EXPECT_EQ(Pixel(20 + c.First.X, 20 + c.First.Y), shadow) << int(c.Shape);
        EXPECT_EQ(Pixel(20 + c.Second.X, 20 + c.Second.Y), light) << int(c.Shape);
        EXPECT_EQ(Pixel(20 + c.Untouched.X, 20 + c.Untouched.Y), clRed) << int(c.Shape);
        // Each bevel goes before the next is drawn in the same place, so the untouched pixel shows
        // the form's red.
        delete bevel;
    }
}

TEST_F(WindowingTest, RaisedLabelDrawsLightAndDarkCopiesUnderItsText) {
    // Headless glyphs: 8 pixels wide cells (a 7-pixel box) at height 16.
    const TColor shadow = ColorToRGB(clBtnShadow), light = ColorToRGB(clBtnHighlight);
    auto* label = Make<TLabel3D>(form, form, Rect(10, 10, 60, 40));
    // Sized to its text: two 8-pixel cells and the copies' pixel each way.
    label->Font().SetHeight(16);
    label->SetCaption("AB");
    // 2 * 8 + 2 = 18 wide and 16 + 2 = 18 high.
    EXPECT_EQ(label->BoundsRect(), Rect(10, 10, 28, 28));
    label->SetTextAngle(TTextAngle::ta90);
    // Two characters are as wide as they are high, so turning them changes nothing. The third one
    // below shows the swap: the height becomes 3 * 8 + 2 = 26.
    EXPECT_EQ(label->BoundsRect(), Rect(10, 10, 28, 28));
    label->SetCaption("ABC");
    EXPECT_EQ(label->BoundsRect(), Rect(10, 10, 28, 36));
    label->SetTextAngle(TTextAngle::ta0);
    // From here the size is fixed, so the shorter caption must leave the bounds alone.
    label->SetAutoSize(false);
    label->SetBounds(10, 10, 50, 30);
    label->SetCaption("AB");
    EXPECT_EQ(label->BoundsRect(), Rect(10, 10, 60, 40));
    label->Font().SetColor(clBlue);
    ws.ProcessMessages();
    // Text box at (1, 1): light copy from (0, 0), dark copy from (2, 2).
    EXPECT_EQ(Pixel(10, 10), light);
    EXPECT_EQ(Pixel(11, 11), clBlue);
    // The first glyph fills columns 11 to 17 and its dark copy 12 to 18, so column 18 shows the
    // copy beside the text.
    EXPECT_EQ(Pixel(18, 17), shadow);
    // Between the glyphs the next one's light copy shows; past the text, the label's colour.
    EXPECT_EQ(Pixel(18, 11), light);
    // The last dark copy ends in column 26.
    EXPECT_EQ(Pixel(29, 11), clRed);

    // Turned: the first character at the bottom, the text reading upwards.
    label->SetTextAngle(TTextAngle::ta90);
    label->SetStyle3D(tsNone);
    label->SetCaption("A ");
    ws.ProcessMessages();
    // The label's last row, 39. The text keeps its one-pixel inset even without copies, so the A
    // covers rows 38 down to 32 and, with its height now lying across, columns 11 to 26.
    const int bottom = 10 + 30 - 1;
    EXPECT_EQ(Pixel(11, bottom - 1), clBlue);
    EXPECT_EQ(Pixel(11 + 15, bottom - 7), clBlue);
    EXPECT_EQ(Pixel(11, bottom - 9), clRed) << "the space";
    // Row 22 lies above both cells, which together take rows 23 to 38.
    EXPECT_EQ(Pixel(11, bottom - 17), clRed);
}

TEST_F(WindowingTest, OpenPictureDialogPassesItsOptionsAndTakesTheAnswer) {
    TOpenPictureDialog dialog(nullptr);
    dialog.SetDefaultExt("GIF");
    dialog.SetFilter("CompuServe GIF Image (*.gif)|*.gif");
    int previews = 0;
    dialog.SetPreview([&](const std::string&) {
        ++previews;
        return std::make_unique<TBitmap>(2, 2);
    });
    // The answers are queued and used in order: first a cancel, then a file.
    ws.PushOpenDialogAnswer(std::nullopt);
    ws.PushOpenDialogAnswer("/pictures/a.gif");
    EXPECT_FALSE(dialog.Execute());
    // A cancelled dialog leaves the name empty.
    EXPECT_EQ(dialog.FileName(), "");
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName(), "/pictures/a.gif");
    ASSERT_EQ(ws.OpenDialogCalls().size(), 2u);
    // The second call; the cancelled one was recorded as well.
    const TOpenDialogOptions& o = ws.OpenDialogCalls()[1];
    EXPECT_EQ(o.DefaultExt, "GIF");
    EXPECT_EQ(o.Filter, "CompuServe GIF Image (*.gif)|*.gif");
    // The test set neither this index nor the hidden read-only box, so these are the dialog's
    // defaults.
    EXPECT_EQ(o.FilterIndex, 1);
    EXPECT_TRUE(o.HideReadOnly);
    EXPECT_TRUE(o.PicturePreview);
    // Stops the test here if no preview was passed, since calling an empty function would throw.
    ASSERT_TRUE(o.Preview);
    EXPECT_EQ(o.Preview("x.gif")->Width(), 2);
    // The one call is the test's own, so Execute made none on this window system.
    EXPECT_EQ(previews, 1);
}

TEST_F(WindowingTest, GrabShowsTheSurfaceAndTheNativeControls) {
    Add("A", Rect(0, 40, 20, 60), clBlue);
    auto* button = Make<TButton>(form, form, Rect(50, 10, 90, 30));
    // Paints the blue control before the surface is copied.
    ws.ProcessMessages();
    const std::unique_ptr<TBitmap> shot = form->GrabClientArea();
    EXPECT_EQ(shot->GetPixelColor(5, 45), clBlue);
    // The button's corner is part of its black frame; its face colour begins further in.
    EXPECT_EQ(shot->GetPixelColor(50, 10), clBlack);
    EXPECT_EQ(shot->GetPixelColor(60, 20), ColorToRGB(clBtnFace));
    button->SetVisible(false);
    // A new grab leaves out the hidden button and shows the form beneath it.
    EXPECT_EQ(form->GrabClientArea()->GetPixelColor(60, 20), clRed);
}

} // namespace
} // namespace kelmora
