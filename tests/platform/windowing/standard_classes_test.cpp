// The standard controls read from a window definition, the way the main
// window's definition names them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WindowingFixture.h"
#include "platform/windowing/Dialogs.h"
#include "platform/windowing/ExtCtrls.h"
#include "platform/windowing/StandardClasses.h"
#include "platform/windowing/StdCtrls.h"

namespace kelmora {
namespace {

using testing::WindowingTest;

// These helpers fill a TValue by position: its type, a number, a text and the elements of a set,
// with the last field left empty. A boolean has no value of its own, as its type already says true
// or false.
TValue Int(std::int64_t v) { return {TValueType::vaInt32, v, {}, {}, {}}; }
TValue Str(std::string s) { return {TValueType::vaString, 0, std::move(s), {}, {}}; }
TValue Ident(std::string s) { return {TValueType::vaIdent, 0, std::move(s), {}, {}}; }
TValue Bool(bool b) { return {b ? TValueType::vaTrue : TValueType::vaFalse, 0, {}, {}, {}}; }
TValue Set(std::vector<std::string> e) { return {TValueType::vaSet, 0, {}, std::move(e), {}}; }

TEST_F(WindowingTest, StandardControlsReadFromADefinition) {
    // Comes before the reading, since the definition gives its classes just as text, such as
    // "TLabel3D".
    RegisterStandardControls();
    std::vector<std::string> clicks;
    TMethodTable methods;
    // The table ties the names used in the definition to handlers. Each is wrapped in the event
    // type of its property, because an up-down's OnClick also passes the button.
    methods.Add("UpDownClick", TUDClickEvent([&](TObject*, TUDBtnType) { clicks.push_back("updown"); }));
    methods.Add("PictureDown", TMouseEvent([&](TObject*, TMouseButton, TShiftState, int, int) {}));

    TDefinitionNode root{"TForm", "frm_Main", {{"ClientWidth", Int(276)}, {"ClientHeight", Int(317)}}, {}};
    TDefinitionNode bar{
        "TToolbarPanel", "Toolbar1", {{"Height", Int(33)}, {"Margin", Int(4)}, {"TabOrder", Int(2)}}, {}};
    // The button has to be in bar before root.Children takes its copy of bar; one added later
    // would be missing from the form. It has no Left or Top, as the toolbar places it.
    bar.Children.push_back({"TButton",
                            "btn_Load",
                            {{"Width", Int(82)},
                             {"Height", Int(25)},
                             {"Caption", Str("Load file")},
                             {"Font.Name", Str("MS Sans Serif")},
                             {"Font.Height", Int(13)}},
                            {}});
    // A dotted name such as "Font.Height" sets a property of the control's font. An identifier
    // stands for an enum value or, in an event property, for a name in the method table.
    root.Children = {
        {"TLabel3D",
         "Label1",
         {{"Left", Int(10)},
          {"Top", Int(136)},
          {"Width", Int(24)},
          {"Height", Int(52)},
          {"Caption", Str("Height")},
          {"Font.Name", Str("Arial")},
          {"Font.Height", Int(16)},
          {"Angle", Int(90)},
          {"AutoSize", Bool(false)},
          {"Style3D", Ident("tsRaised")},
          {"DragMode", Ident("dmAutomatic")},
          {"OnMouseDown", Ident("PictureDown")}},
         {}},
        {"TBevel", "Bevel1", {{"Shape", Ident("bsBottomLine")}, {"Style", Ident("bsLowered")}}, {}},
        {"TUpDown",
         "scr_Horizontal",
         {{"Max", Int(500)},
          {"Position", Int(70)},
          {"Orientation", Ident("udHorizontal")},
          {"Wrap", Bool(false)},
          {"OnClick", Ident("UpDownClick")}},
         {}},
        {"TUpDown", "scr_Vertical", {{"Max", Int(500)}}, {}},
        bar,
        {"TCheckBox", "chk_SyncResize", {{"Caption", Str("Sync Sizing")}, {"Checked", Bool(true)}}, {}},
        {"TOpenPictureDialog",
         "OpenPictureDialog",
         {{"DefaultExt", Str("GIF")},
          {"Filter", Str("CompuServe GIF Image (*.gif)|*.gif")},
          {"Options", Set({"ofHideReadOnly"})}},
         {}},
    };
    // Owned by the application object, so the test does not delete it.
    auto* target = new TForm(&app);
    // The tree is written out and read back, so the test covers both directions.
    ReadDefinition(*target, WriteDefinition(root), methods);

    auto& label = FindPart<TLabel3D>(*target, "Label1");
    EXPECT_EQ(label.Font().Name(), "Arial");
    EXPECT_EQ(label.Font().Height(), 16);
    EXPECT_EQ(label.TextAngle(), TTextAngle::ta90);
    // 10 + 24 = 34 and 136 + 52 = 188: the size is the one read, although AutoSize is switched off
    // after the caption and font are set.
    EXPECT_EQ(label.BoundsRect(), Rect(10, 136, 34, 188));
    EXPECT_EQ(label.DragMode(), dmAutomatic);
    EXPECT_TRUE(label.OnMouseDown);
    EXPECT_EQ(FindPart<TBevel>(*target, "Bevel1").Shape(), bsBottomLine);
    auto& h = FindPart<TUpDown>(*target, "scr_Horizontal");
    EXPECT_EQ(h.Max(), 500);
    EXPECT_EQ(h.Position(), 70);
    EXPECT_EQ(h.Orientation(), udHorizontal);
    auto& load = FindPart<TButton>(*target, "btn_Load");
    EXPECT_EQ(load.Parent(), &FindPart<TToolbarPanel>(*target, "Toolbar1"));
    // The toolbar's margin of 4 gives the corner, then 4 + 82 = 86 and 4 + 25 = 29.
    EXPECT_EQ(load.BoundsRect(), Rect(4, 4, 86, 29));
    EXPECT_EQ(FindPart<TToolbarPanel>(*target, "Toolbar1").TabOrder(), 2);
    EXPECT_TRUE(FindPart<TCheckBox>(*target, "chk_SyncResize").Checked());
    auto& dialog = FindPart<TOpenPictureDialog>(*target, "OpenPictureDialog");
    EXPECT_EQ(dialog.DefaultExt(), "GIF");
    EXPECT_TRUE(dialog.Options().Contains(ofHideReadOnly));

    target->Show();
    // A click on the native arrow shows that the name "UpDownClick" was resolved to a handler that
    // really runs.
    ws.UserClick(h.ControlHandle(), btNext);
    EXPECT_EQ(clicks, (std::vector<std::string>{"updown"}));
    EXPECT_EQ(ws.Control(load.ControlHandle()).Caption, "Load file");
}

} // namespace
} // namespace kelmora
