/*
 * Checks how controls paint, invalidate, inherit colour and receive messages on a form in a
 * headless window system. The fixture supplies a red form, 100 pixels wide, and an Add helper for
 * filled controls whose painting is recorded by name in log. Most tests first run ProcessMessages
 * to settle the painting caused by setup, then make one change and look at the log, the pixels or
 * the invalidated rectangles. Later controls lie above earlier ones, and much of what is expected
 * here follows from that order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "WindowingFixture.h"

namespace kelmora {
namespace {

using testing::TFill;
using testing::WindowingTest;

constexpr TColor clGray = RGB(0x80, 0x80, 0x80);

// Rectangles leave out their right and bottom edge: (29,29) is still A, (30,30) already B, and
// (70,70) is form again. In the overlap B wins because it was created later.
TEST_F(WindowingTest, PaintsWindowlessControlsInCreationOrderOverFormColour) {
    Add("A", Rect(10, 10, 50, 50), clBlue);
    Add("B", Rect(30, 30, 70, 70), clLime);
    // No area: skipped, and its Paint would fail.
    Add("Zero", Rect(5, 5, 5, 60), clWhite)->Fail = true;
    // Width is -10 and height -5, which must count as no area just as zero does.
    Add("Negative", Rect(60, 5, 50, 0), clWhite)->Fail = true;
    Add("Hidden", Rect(0, 0, 100, 80), clWhite)->SetVisible(false);
    log.clear();
    ws.ProcessMessages();

    EXPECT_EQ(log, (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(ws.MessageBoxes().empty());
    struct Case {
        int X, Y;
        TColor Expected;
    };
    // Only the first element names Case. That fixes the type of the list, and the bare braces
    // after it convert to it.
    for (const Case& c : {Case{0, 0, clRed},
                          {9, 9, clRed},
                          {10, 10, clBlue},
                          {29, 29, clBlue},
                          {30, 30, clLime},
                          {45, 45, clLime},
                          {69, 69, clLime},
                          {70, 70, clRed},
                          {99, 79, clRed},
                          {5, 30, clRed}})
        EXPECT_EQ(Pixel(c.X, c.Y), c.Expected) << c.X << "," << c.Y;
}

// SetBounds takes left, top, width and height while Rect takes edges, so (10, 10, 30, 25) becomes
// Rect(10, 10, 40, 35). An area is listed only if it can be seen: zero width adds no new
// rectangle, and a move while hidden adds none at all.
TEST_F(WindowingTest, BoundsChangesInvalidateOldAndNewArea) {
    struct Case {
        const char* Name;
        std::function<void(TFill&)> Change;
        std::vector<TRect> Expected;
    };
    const std::vector<Case> cases = {
        {"same bounds", [](TFill& c) { c.SetBounds(10, 10, 20, 20); }, {}},
        {"move", [](TFill& c) { c.SetLeft(15); }, {Rect(10, 10, 30, 30), Rect(15, 10, 35, 30)}},
        {"grow", [](TFill& c) { c.SetBounds(10, 10, 30, 25); }, {Rect(10, 10, 30, 30), Rect(10, 10, 40, 35)}},
        {"to zero width", [](TFill& c) { c.SetWidth(0); }, {Rect(10, 10, 30, 30)}},
        {"hide", [](TFill& c) { c.SetVisible(false); }, {Rect(10, 10, 30, 30)}},
        {"hidden move",
         [](TFill& c) {
             c.SetVisible(false);
             c.SetLeft(50);
         },
         {Rect(10, 10, 30, 30)}},
        {"colour", [](TFill& c) { c.SetColor(clGray); }, {Rect(10, 10, 30, 30)}},
        {"same caption", [](TFill& c) { c.SetCaption(""); }, {}},
        {"caption", [](TFill& c) { c.SetCaption("x"); }, {Rect(10, 10, 30, 30)}},
    };
    for (const Case& c : cases) {
        TFill* control = Add(c.Name, Rect(10, 10, 30, 30), clBlue);
        ws.ProcessMessages();
        // Drops the rectangles left by creating this control and deleting the previous one, so
        // that only the change under test is listed.
        ws.ClearInvalidatedRects(form->Handle());
        c.Change(*control);
        EXPECT_EQ(Invalidated(), c.Expected) << c.Name;
        delete control;
    }
}

// Of the three calls only SetBounds and SetHeight alter the size; SetLeft just moves. The windowed
// control therefore counts 2, and the graphic control, though resized in the same way, counts 0.
TEST_F(WindowingTest, OnlyWindowedControlsHearOfTheirSizeChanges) {
    struct TGraphicCounted : TGraphicControl {
        using TGraphicControl::TGraphicControl;
        int Sizes = 0;
        void SizeChanged() override { ++Sizes; }
    };
    struct TWinCounted : TWinControl {
        using TWinControl::TWinControl;
        int Sizes = 0;
        void SizeChanged() override { ++Sizes; }
    };
    auto* g = new TGraphicCounted(form);
    auto* w = new TWinCounted(form);
    g->SetParent(form);
    w->SetParent(form);
    for (TControl* c : std::vector<TControl*>{g, w}) {
        c->SetBounds(1, 2, 30, 40);
        c->SetLeft(5);
        c->SetHeight(50);
    }
    EXPECT_EQ(g->Sizes, 0);
    EXPECT_EQ(w->Sizes, 2);
    EXPECT_EQ(g->ClientRect(), Rect(0, 0, 30, 50));
}

TEST_F(WindowingTest, InvalidatePaintsLaterRepaintNowUpdatePendingNow) {
    TFill* a = Add("A", Rect(0, 0, 10, 10), clBlue);
    ws.ProcessMessages();
    const TWindowHandle h = form->Handle();
    // Every later check raises this count by one first, so each step must cause exactly one paint,
    // neither none nor two.
    int paints = ws.PaintCount(h);

    a->FillColor = clLime;
    a->Invalidate();
    // Invalidate only records the area; the old colour stays on the surface until messages are
    // processed.
    EXPECT_EQ(ws.PendingPaint(h), Rect(0, 0, 10, 10));
    EXPECT_EQ(Pixel(5, 5), clBlue);
    ws.ProcessMessages();
    EXPECT_EQ(Pixel(5, 5), clLime);
    EXPECT_EQ(ws.PaintCount(h), ++paints);

    a->FillColor = clWhite;
    a->Repaint();
    EXPECT_EQ(Pixel(5, 5), clWhite);
    EXPECT_EQ(ws.PaintCount(h), ++paints);

    a->FillColor = clGray;
    a->Invalidate();
    // Update paints what is pending without the loop and leaves nothing pending, so the same area
    // is not painted a second time.
    a->Update();
    EXPECT_EQ(Pixel(5, 5), clGray);
    EXPECT_FALSE(ws.PendingPaint(h).has_value());
    EXPECT_EQ(ws.PaintCount(h), ++paints);
}

TEST_F(WindowingTest, OpaqueControlCoveringTheAreaIsNotErasedFirst) {
    TFill* a = Add("A", Rect(0, 0, 50, 50), clBlue);
    Add("Under", Rect(0, 0, 20, 20), clLime);
    TFill* top = Add("Top", Rect(0, 0, 40, 40), clWhite);
    top->SetControlStyle(TControlStyle{csOpaque});
    ws.ProcessMessages();
    log.clear();
    top->Repaint();
    // Only the opaque control and what lies above it.
    EXPECT_EQ(log, (std::vector<std::string>{"Top"}));
    // A is not opaque, so painting starts from the form and takes in everything that overlaps it,
    // in creation order. The log was not cleared, so its first "Top" is from the step before.
    a->Repaint();
    EXPECT_EQ(log, (std::vector<std::string>{"Top", "A", "Under", "Top"}));
    EXPECT_EQ(Pixel(45, 45), clBlue);
    EXPECT_EQ(Pixel(10, 10), clWhite);
}

TEST_F(WindowingTest, ColourFollowsParentUntilSetAndControlsOutliveForeignParent) {
    TFill* a = Add("A", Rect(0, 0, 10, 10), clBlue);
    EXPECT_TRUE(a->ParentColor());
    EXPECT_EQ(a->Color(), clRed);
    form->SetColor(clLime);
    EXPECT_EQ(a->Color(), clLime);
    // Setting a colour of its own switches ParentColor off; switching it on again takes up the
    // form's present colour, lime, not the red from the start.
    a->SetColor(clGray);
    EXPECT_FALSE(a->ParentColor());
    EXPECT_EQ(a->Color(), clGray);
    a->SetParentColor(true);
    EXPECT_EQ(a->Color(), clLime);

    // A control owned elsewhere loses its parent when the parent goes.
    TGraphicControl loose(nullptr);
    {
        TForm other(nullptr);
        // This sets the parent only, not an owner. The form's end must clear that link, or loose
        // would keep a pointer to a destroyed form.
        loose.SetParent(&other);
        EXPECT_EQ(loose.GetParentForm(), &other);
    }
    EXPECT_EQ(loose.Parent(), nullptr);
    // Without a parent there is no surface to draw on, so asking for the canvas throws.
    EXPECT_THROW(loose.Canvas(), EInvalidOperation);
    EXPECT_THROW(form->SetParent(form), EInvalidOperation);
}

// Target at (20, 20, 40, 40). Before it: A overlapping, B apart, H hidden
// and overlapping. After it: D overlapping (must not be read).
class ParentImageTest : public WindowingTest {
protected:
    ParentImageTest() {
        Add("A", Rect(0, 0, 30, 30), clBlue);
        Add("B", Rect(60, 60, 70, 70), clLime);
        Add("H", Rect(0, 0, 100, 80), clWhite)->SetVisible(false);
        target = Add("T", Rect(20, 20, 40, 40), clGray);
        Add("D", Rect(25, 25, 35, 35), clWhite);
        // Forgets any painting during setup, so that the log holds only what the copy causes.
        log.clear();
    }
    TFill* target = nullptr;
};

// Pixel (x, y) of the copy is (20 + x, 20 + y) on the form. A ends at 30, so (9,9) is blue and
// (10,10) red. Points (7,7) and (12,12) lie under D and would be white if later siblings were
// read.
TEST_F(ParentImageTest, PaintsBackgroundAndEarlierOverlappingSiblingsShifted) {
    TBitmap dest(20, 20);
    CopyParentImage(*target, dest.Canvas());
    EXPECT_EQ(log, (std::vector<std::string>{"A"}));
    struct Case {
        int X, Y;
        TColor Expected;
    };
    for (const Case& c : {Case{0, 0, clBlue},
                          {9, 9, clBlue},
                          {7, 7, clBlue},
                          {10, 10, clRed},
                          {12, 12, clRed},
                          {19, 0, clRed},
                          {0, 19, clRed},
                          {19, 19, clRed}})
        EXPECT_EQ(dest.GetPixelColor(c.X, c.Y), c.Expected) << c.X << "," << c.Y;
}

TEST_F(ParentImageTest, HonoursTheDestinationOriginAndClip) {
    TBitmap dest(40, 40);
    dest.Canvas().Brush.Color = clBlack;
    dest.Canvas().FillRect(Rect(0, 0, 40, 40));
    dest.Canvas().SetOrigin({10, 10});
    // The clip is in bitmap coordinates and is not shifted by the origin. The copy spans 10 to 29,
    // yet x = 26 stays black; a shifted clip would reach 34 and let it through.
    dest.Canvas().SetClipRect(Rect(0, 0, 25, 40));
    CopyParentImage(*target, dest.Canvas());
    EXPECT_EQ(dest.GetPixelColor(10, 10), clBlue);
    EXPECT_EQ(dest.GetPixelColor(21, 21), clRed);
    EXPECT_EQ(dest.GetPixelColor(9, 9), clBlack);   // outside the control
    EXPECT_EQ(dest.GetPixelColor(26, 21), clBlack); // outside the clip
    EXPECT_EQ(dest.GetPixelColor(30, 30), clBlack);
}

TEST_F(ParentImageTest, ControlPaintingItsBackgroundSeesOnlyWhatLiesBeneath) {
    // A control that paints the copy as its own picture, as the animator does.
    struct TSeeThrough : TGraphicControl {
        using TGraphicControl::TGraphicControl;
        // The copy stops before this control in the creation order, so painting it from here does
        // not call this Paint again.
        void Paint() override {
            TBitmap b(Width(), Height());
            CopyParentImage(*this, b.Canvas());
            Canvas().Draw(0, 0, b);
        }
    };
    // Created after the fixture's controls, so even D now lies beneath it and shows at (30,30).
    auto* see = new TSeeThrough(form);
    see->SetBounds(0, 0, 40, 40);
    see->SetParent(form);
    ws.ProcessMessages();
    EXPECT_EQ(Pixel(5, 5), clBlue);
    EXPECT_EQ(Pixel(30, 30), clWhite); // D, before the see-through control now
    EXPECT_EQ(Pixel(37, 37), clGray);  // T
    EXPECT_EQ(Pixel(45, 45), clRed);
    EXPECT_EQ(Pixel(65, 65), clLime);
}

TEST_F(WindowingTest, PaletteRequestAsksEveryControlSentOrPosted) {
    TFill* a = Add("A", Rect(0, 0, 10, 10), clBlue);
    TFill* b = Add("B", Rect(0, 0, 10, 10), clBlue);
    // Perform delivers at once and returns the answer: 0 while neither control has a palette, 1
    // once b has one. PostMessage waits for ProcessMessages, so the counts stay at 1 until then.
    EXPECT_EQ(form->Perform(WM_QUERYNEWPALETTE), 0);
    EXPECT_EQ(a->PaletteRequests, 1);
    EXPECT_EQ(b->PaletteRequests, 1);

    b->Palette = 7;
    form->PostMessage(WM_QUERYNEWPALETTE);
    EXPECT_EQ(a->PaletteRequests, 1);
    ws.ProcessMessages();
    EXPECT_EQ(a->PaletteRequests, 2);
    EXPECT_EQ(b->PaletteRequests, 2);
    EXPECT_EQ(form->Perform(WM_QUERYNEWPALETTE), 1);

    // Posted to a form that is gone by the time it is dispatched: dropped.
    form->PostMessage(WM_QUERYNEWPALETTE);
    delete form;
    // The pointer belongs to the fixture, so it is cleared and not left dangling.
    form = nullptr;
    ws.ProcessMessages();
    EXPECT_TRUE(ws.MessageBoxes().empty());
}

TEST_F(WindowingTest, FormWindowStateFollowsShowHideAndDestruction) {
    // Kept in a variable because it is needed after the form has been deleted.
    const TWindowHandle h = form->Handle();
    EXPECT_TRUE(form->HandleAllocated());
    EXPECT_TRUE(form->Active());
    EXPECT_EQ(ws.ClientWidth(h), 100);
    EXPECT_EQ(form->Surface().Width(), 100);
    form->SetCaption("Kelmora");
    EXPECT_EQ(ws.Caption(h), "Kelmora");
    form->SetClientSize(60, 50);
    EXPECT_EQ(ws.ClientHeight(h), 50);
    EXPECT_EQ(form->Surface().Height(), 50);
    // The client size was set, so the outer width is those 60 pixels plus the frame on both sides.
    EXPECT_EQ(form->Width(), 60 + FormFrameLeft + FormFrameRight);

    TForm second(nullptr);
    second.Show();
    EXPECT_TRUE(second.Active());
    EXPECT_FALSE(form->Active());
    second.Hide();
    EXPECT_FALSE(second.Active());

    delete form;
    form = nullptr;
    EXPECT_FALSE(ws.WindowExists(h));
}

} // namespace
} // namespace kelmora
