// Mouse and keyboard input on the headless window system: routing to the
// windowless control under the mouse, capture, clicks, double clicks, the
// automatic drag and the form's key preview.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WindowingFixture.h"

namespace kelmora {
namespace {

using testing::TFill;
using testing::WindowingTest;

class InputTest : public WindowingTest {
protected:
    // Records every mouse and drag event of the control under its name.
    void Watch(TControl* c, const std::string& name) {
        c->OnMouseDown = [this, name](TObject*, TMouseButton b, TShiftState s, int x, int y) {
            // The button is logged as its number, 0 for left and 1 for right, and the position in
            // the control's own coordinates.
            events.push_back(name + " down " + std::to_string(int(b)) + (s.Contains(ssDouble) ? " double" : "") + " " +
                             std::to_string(x) + "," + std::to_string(y));
        };
        c->OnMouseUp = [this, name](TObject*, TMouseButton, TShiftState, int x, int y) {
            events.push_back(name + " up " + std::to_string(x) + "," + std::to_string(y));
        };
        c->OnMouseMove = [this, name](TObject*, TShiftState, int x, int y) {
            events.push_back(name + " move " + std::to_string(x) + "," + std::to_string(y));
        };
        c->OnClick = [this, name](TObject*) { events.push_back(name + " click"); };
        c->OnDblClick = [this, name](TObject*) { events.push_back(name + " dblclick"); };
        c->OnStartDrag = [this, name](TObject*, TDragObject*&) { events.push_back(name + " startdrag"); };
        c->OnEndDrag = [this, name](TObject*, TObject* target, int x, int y) {
            // A drag that ends on no target passes null, which dynamic_cast turns into null again,
            // so it is logged as "none".
            const auto* t = dynamic_cast<TComponent*>(target);
            events.push_back(name + " enddrag " + (t != nullptr ? t->Name() : "none") + " " + std::to_string(x) + "," +
                             std::to_string(y));
        };
    }
    // Sends one action at a position in the form's coordinates. Press and release are separate
    // calls, so a test can move, delete or check something between them; UserClickAt does both at
    // once.
    void Mouse(TMouseAction a, int x, int y, TShiftState s = {}, TMouseButton b = mbLeft) {
        ws.UserMouse(form->Handle(), a, x, y, b, s);
    }

    // One list for all watched controls, so the order of events between controls is checked too.
    std::vector<std::string> events;
};

TEST_F(InputTest, MouseGoesToTheTopmostControlUnderIt) {
    // The two overlap from 30 to 49 both ways, and the one added later lies on top. A click at
    // 35,35 thus reaches above as 5,5.
    TFill* below = Add("below", Rect(10, 10, 50, 50), clBlue);
    TFill* above = Add("above", Rect(30, 30, 70, 70), clLime);
    Watch(below, "below");
    Watch(above, "above");
    Watch(form, "form");

    ws.UserClickAt(form->Handle(), 35, 35);
    ws.UserClickAt(form->Handle(), 15, 15);
    ws.UserClickAt(form->Handle(), 90, 5);
    // A disabled control lets the mouse through: 35,36 now lands on below, as 25,26.
    above->SetEnabled(false);
    ws.UserClickAt(form->Handle(), 35, 36);
    EXPECT_EQ(events, (std::vector<std::string>{
                          "above down 0 5,5",
                          "above click",
                          "above up 5,5",
                          "below down 0 5,5",
                          "below click",
                          "below up 5,5",
                          "form down 0 90,5",
                          "form click",
                          "form up 90,5",
                          "below down 0 25,26",
                          "below click",
                          "below up 25,26",
                      }));
}

TEST_F(InputTest, ThePressedControlHoldsTheMouseUntilTheRelease) {
    TFill* a = Add("a", Rect(10, 10, 30, 30), clBlue);
    Watch(a, "a");
    Watch(form, "form");
    // The press gives the mouse to a. The move to 60,60 is far outside its 20 by 20 pixels but
    // still arrives there, as 50,50.
    Mouse(TMouseAction::maDown, 15, 15, {ssLeft});
    Mouse(TMouseAction::maMove, 60, 60, {ssLeft});
    // Released outside: no click.
    Mouse(TMouseAction::maUp, 60, 60);
    // The release has ended the capture, so this move goes to the form.
    Mouse(TMouseAction::maMove, 61, 60);
    // A right press is no click either.
    Mouse(TMouseAction::maDown, 15, 15, {ssRight}, mbRight);
    Mouse(TMouseAction::maUp, 15, 15, {}, mbRight);
    EXPECT_EQ(events, (std::vector<std::string>{"a down 0 5,5", "a move 50,50", "a up 50,50", "form move 61,60",
                                                "a down 1 5,5", "a up 5,5"}));
}

TEST_F(InputTest, DoubleClickFollowsTheFirstClickWithoutASecondOne) {
    TFill* a = Add("a", Rect(10, 10, 30, 30), clBlue);
    Watch(a, "a");
    ws.UserClickAt(form->Handle(), 12, 12);
    // Stands for the second press of a double click. The control hears the double click first,
    // then a press marked as double, and no click on the release.
    Mouse(TMouseAction::maDoubleClick, 12, 12, {ssLeft});
    Mouse(TMouseAction::maUp, 12, 12);
    EXPECT_EQ(events, (std::vector<std::string>{"a down 0 2,2", "a click", "a up 2,2", "a dblclick",
                                                "a down 0 double 2,2", "a up 2,2"}));
    // Without double clicks in its style the second press is a plain one.
    events.clear();
    // The new style leaves out double clicks, so the same action now gives an ordinary press and
    // click.
    a->SetControlStyle(TControlStyle{csClickEvents, csCaptureMouse});
    Mouse(TMouseAction::maDoubleClick, 12, 12, {ssLeft});
    Mouse(TMouseAction::maUp, 12, 12);
    EXPECT_EQ(events, (std::vector<std::string>{"a down 0 2,2", "a click", "a up 2,2"}));
}

TEST_F(InputTest, AutomaticDragBeginsOnTheLeftPressAndEndsOnTheRelease) {
    TFill* picture = Add("picture", Rect(10, 10, 40, 40), clBlue);
    TFill* other = Add("other", Rect(50, 10, 80, 40), clLime);
    picture->SetDragMode(dmAutomatic);
    Watch(picture, "picture");
    Watch(other, "other");
    const TWindowHandle h = form->Handle();

    // Nothing accepts: the drag ends without effect, with the no-drop cursor on the way.
    Mouse(TMouseAction::maDown, 20, 20, {ssLeft});
    // The left press starts the drag at once, without any movement. From here to the release the
    // source gets no down, move or up events, as the logs below show.
    EXPECT_TRUE(picture->Dragging());
    Mouse(TMouseAction::maMove, 60, 20, {ssLeft});
    EXPECT_EQ(ws.Cursor(h), crNoDrop);
    Mouse(TMouseAction::maUp, 60, 20);
    EXPECT_FALSE(picture->Dragging());
    // With no target the end is reported at 0,0 and not where the mouse was released.
    EXPECT_EQ(events, (std::vector<std::string>{"picture startdrag", "picture enddrag none 0,0"}));

    // A control that accepts takes the drop at its own coordinates.
    events.clear();
    std::vector<std::string> over;
    other->OnDragOver = [&](TObject*, TObject* source, int x, int y, TDragState state, bool& accept) {
        // State 0 marks the first move over the control and 2 the later ones.
        over.push_back(std::to_string(int(state)) + " " + std::to_string(x) + "," + std::to_string(y));
        accept = source == picture;
    };
    other->OnDragDrop = [&](TObject*, TObject* source, int x, int y) {
        events.push_back(std::string("other drop ") + (source == picture ? "picture " : "? ") + std::to_string(x) +
                         "," + std::to_string(y));
    };
    Mouse(TMouseAction::maDown, 20, 20, {ssLeft});
    Mouse(TMouseAction::maMove, 55, 15, {ssLeft});
    EXPECT_EQ(ws.Cursor(h), crDrag);
    Mouse(TMouseAction::maMove, 56, 15, {ssLeft});
    Mouse(TMouseAction::maUp, 56, 15);
    // Two moves give three calls, since the release at 56,15 asks once more before the drop.
    EXPECT_EQ(over, (std::vector<std::string>{"0 5,5", "2 6,5", "2 6,5"}));
    // The drop comes before the end of the drag, and both carry the target's coordinates: 56 - 50
    // = 6 and 15 - 10 = 5.
    EXPECT_EQ(events,
              (std::vector<std::string>{"picture startdrag", "other drop picture 6,5", "picture enddrag other 6,5"}));
    // A right press is still a press.
    events.clear();
    Mouse(TMouseAction::maDown, 20, 20, {ssRight}, mbRight);
    Mouse(TMouseAction::maUp, 20, 20, {}, mbRight);
    EXPECT_EQ(events, (std::vector<std::string>{"picture down 1 10,10", "picture up 10,10"}));
}

TEST_F(InputTest, ADragWhoseSourceGoesEndsQuietly) {
    TFill* picture = Add("picture", Rect(10, 10, 40, 40), clBlue);
    picture->SetDragMode(dmAutomatic);
    Mouse(TMouseAction::maDown, 20, 20, {ssLeft});
    // Deleted in mid-drag, so the form must forget its source before the next move and release
    // arrive.
    delete picture;
    Mouse(TMouseAction::maMove, 25, 25, {ssLeft});
    Mouse(TMouseAction::maUp, 25, 25);
    EXPECT_EQ(form->DragSource(), nullptr);
    // A failing handler would be reported in a message box, as the last test of this file shows;
    // none may appear here.
    EXPECT_TRUE(ws.MessageBoxes().empty());
}

TEST_F(InputTest, AControlFreedByItsOwnHandlerHearsNothingMore) {
    struct Case {
        const char* Handler;
        std::vector<std::string> Expected;
    };
    // After "click" the release has already gone to the control, so the form hears just the later
    // move. After "down" and "dblclick" the control is gone before the release, which falls to the
    // form as an up without a click, because the press was not the form's.
    for (const Case& c : {Case{"click", {"a down 0 2,2", "a click", "form move 3,3"}},
                          {"down", {"a down 0 2,2", "form up 2,2", "form move 3,3"}},
                          {"dblclick", {"a dblclick", "form up 2,2", "form move 3,3"}}}) {
        SCOPED_TRACE(c.Handler);
        events.clear();
        // Made anew in each round, since the round's handler deletes it.
        TFill* a = Add("a", Rect(0, 0, 30, 30), clBlue);
        Watch(a, "a");
        Watch(form, "form");
        const std::string handler = c.Handler;
        // The delete comes last because this closure is kept in a handler of the very control it
        // deletes, so its captured values can't be relied on afterwards.
        auto freeing = [this, a](const std::string& name) {
            events.push_back(name);
            delete a;
        };
        // Replaces one of the handlers set by Watch. The others stay and would log any event sent
        // after the delete.
        if (handler == "click") a->OnClick = [freeing](TObject*) { freeing("a click"); };
        if (handler == "down")
            a->OnMouseDown = [freeing](TObject*, TMouseButton, TShiftState, int, int) { freeing("a down 0 2,2"); };
        if (handler == "dblclick") a->OnDblClick = [freeing](TObject*) { freeing("a dblclick"); };
        Mouse(handler == "dblclick" ? TMouseAction::maDoubleClick : TMouseAction::maDown, 2, 2, {ssLeft});
        Mouse(TMouseAction::maUp, 2, 2);
        Mouse(TMouseAction::maMove, 3, 3);
        EXPECT_EQ(events, c.Expected);
        EXPECT_TRUE(ws.MessageBoxes().empty());
    }
}

TEST_F(InputTest, CursorIsTheOneOfTheControlUnderTheMouse) {
    TFill* a = Add("a", Rect(10, 10, 30, 30), clBlue);
    // The cursor belongs to the control and follows the mouse: a move off the control brings back
    // the form's default.
    a->SetCursor(crHandPoint);
    Mouse(TMouseAction::maMove, 15, 15);
    EXPECT_EQ(ws.Cursor(form->Handle()), crHandPoint);
    Mouse(TMouseAction::maMove, 50, 50);
    EXPECT_EQ(ws.Cursor(form->Handle()), crDefault);
}

TEST_F(InputTest, FormSeesKeysFirstAndMayKeepThem) {
    std::vector<std::string> keys;
    form->OnKeyDown = [&](TObject* Sender, TKeyCode& key, TShiftState shift) {
        EXPECT_EQ(Sender, form);
        keys.push_back(std::to_string(key) + (shift.Contains(ssCtrl) ? " ctrl" : "") +
                       (shift.Contains(ssShift) ? " shift" : ""));
        // Setting the key to 0 keeps it from going further, and UserKey then returns true. The key
        // is logged above this line, so the list still shows 32 for the space.
        if (key == VK_SPACE) key = 0;
    };
    EXPECT_TRUE(ws.UserKey(form->Handle(), VK_SPACE));
    EXPECT_FALSE(ws.UserKey(form->Handle(), 'O', {ssCtrl}));
    EXPECT_FALSE(ws.UserKey(form->Handle(), VK_OEM_PLUS, {ssShift}));
    EXPECT_EQ(keys, (std::vector<std::string>{"32", "79 ctrl", "187 shift"}));
    // A handler that fails is reported and the key is kept.
    form->OnKeyDown = [](TObject*, TKeyCode&, TShiftState) { throw EInvalidOperation("key failed"); };
    EXPECT_TRUE(ws.UserKey(form->Handle(), 'Q', {ssCtrl}));
    ASSERT_EQ(ws.MessageBoxes().size(), 1u);
    // The report adds a full stop to the exception's text.
    EXPECT_EQ(ws.MessageBoxes()[0].Text, "key failed.");
}

} // namespace
} // namespace kelmora
