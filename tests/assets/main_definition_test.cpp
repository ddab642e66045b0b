// The main window's embedded definition: every part and value of the
// window's layout in definition order, and the parts whose classes are
// registered read through the generic reader on the headless window system.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "animator/GIFAnimator.h"
#include "assets/MainDefinition.h"
#include "filedrop/FileDrag.h"
#include "platform/headless/HeadlessWindowSystem.h"
#include "platform/windowing/Definitions.h"
#include "platform/windowing/Dialogs.h"
#include "platform/windowing/ExtCtrls.h"
#include "platform/windowing/Forms.h"
#include "platform/windowing/ImageHolder.h"
#include "platform/windowing/StandardClasses.h"
#include "platform/windowing/StdCtrls.h"

namespace kelmora {
namespace {

// Opens in binary mode so no newline translation can alter the bytes. A file that cannot be opened
// yields an empty vector rather than an exception, so the caller has to check the size before it
// compares contents.
std::vector<std::uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Linear search by the full property name, dots included, so "Font.Name" is one key. The first
// match wins and nullptr means absent. The pointer leads into node's own property list, so it is
// valid while that node lives and its list is not changed.
const TValue* Find(const TDefinitionNode& node, const std::string& property) {
    for (const auto& [name, value] : node.Properties)
        if (name == property) return &value;
    return nullptr;
}

// Turns a value of varying type into one text, so that a plain string map can hold all the
// expected values. Strings are quoted to keep them apart from numbers and identifiers: the caption
// '1000' does not equal the integer 1000, while Shape compares as the bare word bsBottomLine.
std::string Show(const TValue& v) {
    switch (v.Type) {
        case TValueType::vaInt8:
        case TValueType::vaInt16:
        case TValueType::vaInt32:
            return std::to_string(v.Integer);
        case TValueType::vaString:
        case TValueType::vaLString:
            return "'" + v.Text + "'";
        case TValueType::vaTrue:
            return "True";
        case TValueType::vaFalse:
            return "False";
        case TValueType::vaSet: {
            // The opening bracket is already in s, so a size above 1 means an element has been
            // written and a comma is due. Elements a and b give "[a", then "[a,b]"; an empty set
            // gives "[]".
            std::string s = "[";
            for (const auto& e : v.Elements) s += (s.size() > 1 ? "," : "") + e;
            return s + "]";
        }
        // Every type without a case of its own shows its Text unquoted, which is how enumeration
        // values and handler names such as FormCreate are compared.
        default:
            return v.Text;
    }
}

// Every part in definition order, depth first.
void Flatten(const TDefinitionNode& node, std::vector<const TDefinitionNode*>& out) {
    // A parent goes in before its children and the node passed in is left out. Toolbar1 therefore
    // lands at index 10, its three buttons at 11 to 13 and chk_SyncResize at 14. The stored
    // pointers lead into the tree itself, so the tree must outlive the list and must not gain or
    // lose children meanwhile.
    for (const auto& child : node.Children) {
        out.push_back(&child);
        Flatten(child, out);
    }
}

TEST(MainDefinition, HoldsEveryPartOfTheWindowInOrderWithItsValues) {
    // Kept in a named variable for the whole test, since parts and data below point into it.
    const TDefinitionNode root = ParseDefinition(definitions::Main());
    EXPECT_EQ(root.Name, "frm_Main");
    EXPECT_EQ(root.ClassName, "Tfrm_Main");
    const std::map<std::string, std::string> window = {{"Caption", "'Kelmora'"},
                                                       {"Width", "284"},
                                                       {"Height", "344"},
                                                       {"Left", "452"},
                                                       {"Top", "99"},
                                                       {"Font.Name", "'MS Sans Serif'"},
                                                       {"Font.Height", "-13"},
                                                       {"OnCreate", "FormCreate"},
                                                       {"OnShow", "FormShow"}};
    for (const auto& [name, value] : window) {
        // The assertion ends the test when the property is absent, before the next line
        // dereferences the result.
        ASSERT_NE(Find(root, name), nullptr) << name;
        EXPECT_EQ(Show(*Find(root, name)), value) << name;
    }

    // One expected part. A Left of -1 marks a part without a position, such as the dialog, whose
    // four bounds are then not compared. Settings holds further values in the notation that Show
    // produces.
    struct Row {
        std::string Name, Class;
        int Left, Top, Width, Height;
        std::map<std::string, std::string> Settings;
    };
    // Rows stand in the order Flatten yields, because they are matched with the parts by index.
    // The toolbar's buttons thus follow Toolbar1 directly.
    const std::vector<Row> rows = {
        {"gif_Animator", "TGIFAnimator", 43, 95, 70, 70, {{"Stretch", "True"}, {"DragMode", "dmAutomatic"}}},
        {"Label1",
         "TLabel3D",
         10,
         136,
         24,
         52,
         {{"Caption", "'Height'"}, {"Angle", "90"}, {"Font.Name", "'Arial'"}, {"Font.Height", "-16"}}},
        {"Label2", "TLabel3D", 99, 62, 47, 23, {{"Caption", "'Width'"}, {"AutoSize", "False"}}},
        {"Bevel1", "TBevel", 35, 84, 220, 7, {{"Shape", "bsBottomLine"}}},
        {"Bevel2", "TBevel", 34, 91, 12, 220, {{"Shape", "bsLeftLine"}}},
        {"img_Temp", "TImage", 137, 198, 105, 105, {{"Center", "True"}, {"Visible", "False"}}},
        {"lbl_Width", "TLabel3D", 149, 62, 41, 23, {{"Caption", "'1000'"}}},
        {"lbl_Height", "TLabel3D", 9, 195, 24, 42, {{"Caption", "'1000'"}, {"Angle", "90"}}},
        {"scr_Horizontal",
         "TUpDown",
         34,
         66,
         56,
         16,
         {{"Min", "0"},
          {"Max", "500"},
          {"Position", "0"},
          {"Wrap", "False"},
          {"Orientation", "udHorizontal"},
          {"TabOrder", "0"},
          {"OnClick", "scr_HorizontalClick"}}},
        {"scr_Vertical",
         "TUpDown",
         13,
         87,
         16,
         50,
         {{"Min", "0"},
          {"Max", "500"},
          {"Orientation", "udVertical"},
          {"TabOrder", "1"},
          {"OnClick", "scr_VerticalClick"}}},
        {"Toolbar1", "TToolbarPanel", 0, 0, 276, 33, {{"Margin", "4"}, {"Align", "alTop"}, {"TabOrder", "2"}}},
        {"btn_StartStop",
         "TButton",
         4,
         4,
         82,
         25,
         {{"Caption", "'Start / Stop'"}, {"TabOrder", "0"}, {"OnClick", "btn_StartStopClick"}}},
        {"btn_Load",
         "TButton",
         86,
         4,
         82,
         25,
         {{"Caption", "'Load file'"}, {"TabOrder", "1"}, {"OnClick", "btn_LoadClick"}}},
        {"btn_ResetSize",
         "TButton",
         168,
         4,
         82,
         25,
         {{"Caption", "'Reset size'"}, {"TabOrder", "2"}, {"OnClick", "btn_ResetSizeClick"}}},
        {"chk_SyncResize",
         "TCheckBox",
         8,
         38,
         91,
         17,
         {{"Caption", "'Sync Sizing'"}, {"Checked", "True"}, {"TabOrder", "3"}}},
        {"chk_Transparent",
         "TCheckBox",
         122,
         38,
         91,
         17,
         {{"Caption", "'Transparent'"}, {"Checked", "True"}, {"TabOrder", "4"}, {"OnClick", "chk_TransparentClick"}}},
        {"OpenPictureDialog",
         "TOpenPictureDialog",
         -1,
         -1,
         -1,
         -1,
         {{"DefaultExt", "'GIF'"},
          {"Filter", "'CompuServe GIF Image (*.gif)|*.gif'"},
          {"FilterIndex", "1"},
          {"Options", "[ofHideReadOnly]"}}},
        {"cmp_FileDrag", "TFileDrag", -1, -1, -1, -1, {{"EnableDrop", "False"}, {"OnDrop", "cmp_FileDragDrop"}}},
    };
    std::vector<const TDefinitionNode*> parts;
    Flatten(root, parts);
    // Has to be fatal: the loop indexes parts with the row number, and a shorter list would be
    // read past its end.
    ASSERT_EQ(parts.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const TDefinitionNode& part = *parts[i];
        EXPECT_EQ(part.Name, row.Name);
        EXPECT_EQ(part.ClassName, row.Class) << row.Name;
        // A copy, so the bounds can be merged with the settings and all of them compared in one
        // loop.
        std::map<std::string, std::string> expected = row.Settings;
        // Zero counts as a real position: Toolbar1 sits at Left 0 and has its bounds checked.
        if (row.Left >= 0) {
            expected["Left"] = std::to_string(row.Left);
            expected["Top"] = std::to_string(row.Top);
            expected["Width"] = std::to_string(row.Width);
            expected["Height"] = std::to_string(row.Height);
        }
        // Goes through the expected values, not the stored ones, so a property that no row lists
        // does not fail the test. The animator's Image.Data is such a case and gets its own check
        // below.
        for (const auto& [name, value] : expected) {
            const TValue* v = Find(part, name);
            ASSERT_NE(v, nullptr) << row.Name << "." << name;
            EXPECT_EQ(Show(*v), value) << row.Name << "." << name;
        }
    }
    // The buttons sit in the toolbar; everything else directly in the window.
    EXPECT_EQ(root.Children[10].Children.size(), 3u);

    // "Image.Data": the stored length, then the built-in animation's GIF stream.
    const TValue* data = Find(*parts[0], "Image.Data");
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->Type, TValueType::vaBinary);
    const auto gif = FileBytes(KELMORA_ASSETS_DIR "/builtin.gif");
    // Fatal because the comparisons below rely on both sizes: 78216 is the 4 length bytes plus the
    // 78212 bytes of the file. This also catches a file that could not be read, which arrives here
    // empty.
    ASSERT_EQ(gif.size(), 78212u);
    ASSERT_EQ(data->Bytes.size(), 78216u);
    // The length is stored with its lowest byte first: 78212 is 0x00013184, so the bytes are 84 31
    // 01 00. The highest byte is widened to unsigned before the shift, as a shift by 24 in int
    // could run into the sign bit.
    const std::uint32_t n =
        data->Bytes[0] | (data->Bytes[1] << 8) | (data->Bytes[2] << 16) | (std::uint32_t(data->Bytes[3]) << 24);
    EXPECT_EQ(n, gif.size());
    // Compares as many bytes as the file has and takes the second range's length on trust, which
    // the two size assertions have settled.
    EXPECT_TRUE(std::equal(gif.begin(), gif.end(), data->Bytes.begin() + 4));
}

// The definition with only what today's registry knows: the window itself
// as a plain form, and the parts of registered classes.
TDefinitionNode RegisteredParts(const TDefinitionNode& node, bool root) {
    // The root is renamed because its own class, Tfrm_Main, is not what gets built. Properties and
    // children start empty and are filled below with what passes the registry.
    TDefinitionNode out{root ? "TForm" : node.ClassName, node.Name, {}, {}};
    // Looks up the replaced name, so the root's properties are tested against TForm. The registry
    // is consulted at this moment, so classes must be registered before this function is called.
    const TPersistentClass* cls = GetClass(out.ClassName);
    for (const auto& property : node.Properties) {
        // Only the part before the first dot is looked up: "Font.Height" asks for Font. Without a
        // dot, find returns npos and substr keeps the whole name, so "Caption" asks for Caption.
        // The property is then copied under its full name.
        const std::string first = property.first.substr(0, property.first.find('.'));
        if (cls != nullptr && cls->FindProperty(first) != nullptr) out.Properties.push_back(property);
    }
    // An unregistered child is dropped together with everything beneath it: without a registered
    // TToolbarPanel the three buttons go too, whatever their own class.
    for (const auto& child : node.Children)
        if (GetClass(child.ClassName) != nullptr) out.Children.push_back(RegisteredParts(child, false));
    return out;
}

// Reads the filtered definition into a form. Registration comes before RegisteredParts, which
// consults the registry, and the method table is filled before ReadDefinition, which receives it
// to connect the handler names.
TEST(MainDefinition, TheReaderGivesTheAnimatorItsStoredAnimationAtItsStoredSize) {
    THeadlessWindowSystem ws;
    TApplication app(ws);
    RegisterWindowingClasses();
    RegisterAnimatorClasses();
    RegisterFileDragClasses();
    const TDefinitionNode partial = RegisteredParts(ParseDefinition(definitions::Main()), true);
    TMethodTable methods;
    int created = 0, dropped = 0;
    methods.Add("FormCreate", TNotifyEvent([&](TObject*) { ++created; }));
    // Does nothing, but the window's OnShow names it, so the table has an entry for it.
    methods.Add("FormShow", TNotifyEvent([](TObject*) {}));
    methods.Add("cmp_FileDragDrop", TNotifyEvent([&](TObject*) { ++dropped; }));

    auto* form = new TForm(&app);
    // The filtered tree is written out and read back, so this exercises WriteDefinition as well as
    // the reader.
    ReadDefinition(*form, WriteDefinition(partial), methods);
    EXPECT_EQ(form->Name(), "frm_Main");
    EXPECT_EQ(form->Caption(), "Kelmora");
    // The stored Width and Height, 284 x 344, are those of the whole window. The client area is 8
    // narrower and 27 lower.
    EXPECT_EQ(form->ClientWidth(), 276);
    EXPECT_EQ(form->ClientHeight(), 317);

    auto& animator = FindPart<TGIFAnimator>(*form, "gif_Animator");
    EXPECT_EQ(animator.Left(), 43);
    EXPECT_EQ(animator.Top(), 95);
    // 70 is both the stored width and the width of the animation's screen, so this check cannot
    // tell which of the two was applied. The second form at the end of the test can.
    EXPECT_EQ(animator.Width(), 70);
    EXPECT_EQ(animator.Height(), 70);
    EXPECT_TRUE(animator.Stretch());
    EXPECT_FALSE(animator.Animate());
    EXPECT_TRUE(animator.AutoSize());
    EXPECT_TRUE(animator.Loop());
    EXPECT_TRUE(animator.Transparent());
    EXPECT_EQ(animator.FrameIndex(), 0);
    EXPECT_EQ(animator.Image()->FrameCount(), 30);
    EXPECT_EQ(animator.Image()->ScreenWidth(), 70);
    EXPECT_EQ(animator.Image()->FrameIndex(), 0);
    EXPECT_NE(animator.Image()->FrameAt(0)->FrameBitmap(), nullptr); // frame 0 decoded at once

    auto& holder = FindPart<TImage>(*form, "img_Temp");
    EXPECT_FALSE(holder.Visible());
    EXPECT_TRUE(holder.Center());
    // Right and bottom are position plus size: 137 + 105 = 242 and 198 + 105 = 303.
    EXPECT_EQ(holder.BoundsRect(), Rect(137, 198, 242, 303));

    auto& drag = FindPart<TFileDrag>(*form, "cmp_FileDrag");
    EXPECT_FALSE(drag.EnableDrop());
    // The definition stores False, so dropping is switched on by hand before files are dropped on
    // the form. The count then shows that OnDrop was connected by its name.
    drag.SetEnableDrop(true);
    form->Show();
    ws.UserDropFiles(form->Handle(), {"/tmp/a.gif"});
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(created, 0); // the application runs OnCreate, not the reader
    form->DoCreate();
    EXPECT_EQ(created, 1);

    // While the definition is read the animator keeps the size it stores,
    // although AutoSize is on and the animation's screen is 70 x 70.
    TDefinitionNode resized = partial;
    // The animator is the first part and passes the filter, so it is still child 0. Only the
    // number changes, in a copy, and the type tag stays; 50 fits any integer type that can hold
    // 70.
    for (auto& [name, value] : resized.Children[0].Properties)
        if (name == "Width") value.Integer = 50;
    auto* other = new TForm(&app);
    ReadDefinition(*other, WriteDefinition(resized), methods);
    EXPECT_EQ(FindPart<TGIFAnimator>(*other, "gif_Animator").Width(), 50);
}

// With the standard controls registered as well, the filter should drop nothing, so the form is
// built from the full set of parts and then clicked through.
TEST(MainDefinition, TheStandardControlsReadWithEveryStoredValue) {
    THeadlessWindowSystem ws;
    TApplication app(ws);
    RegisterWindowingClasses();
    RegisterAnimatorClasses();
    RegisterFileDragClasses();
    RegisterStandardControls();
    const TDefinitionNode full = ParseDefinition(definitions::Main());
    const TDefinitionNode partial = RegisteredParts(full, true);
    // Every part below the window is registered and keeps all its values.
    std::vector<const TDefinitionNode*> all, kept;
    Flatten(full, all);
    Flatten(partial, kept);
    // Equal counts allow the pairing by index below, since the filter removes parts but never
    // reorders them.
    ASSERT_EQ(kept.size(), all.size());
    // Comparing counts is enough, because RegisteredParts copies properties or leaves them out and
    // never alters one. The window's own properties are not covered, as Flatten omits the root.
    for (std::size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(kept[i]->Properties.size(), all[i]->Properties.size()) << all[i]->Name;

    TMethodTable methods;
    std::vector<std::string> calls;
    // Each handler captures name by value, so it logs its own name after the loop variable has
    // moved on, and calls by reference, so all write to one log.
    for (const char* name :
         {"btn_StartStopClick", "btn_LoadClick", "btn_ResetSizeClick", "chk_TransparentClick", "cmp_FileDragDrop"})
        methods.Add(name, TNotifyEvent([&calls, name](TObject*) { calls.push_back(name); }));
    // The up-down controls need a separate loop because their click event also passes a
    // TUDBtnType, which does not fit TNotifyEvent.
    for (const char* name : {"scr_HorizontalClick", "scr_VerticalClick"})
        methods.Add(name, TUDClickEvent([&calls, name](TObject*, TUDBtnType) { calls.push_back(name); }));
    // The window's own handlers stay silent, so showing the form adds nothing to the click log.
    methods.Add("FormCreate", TNotifyEvent([](TObject*) {}));
    methods.Add("FormShow", TNotifyEvent([](TObject*) {}));
    auto* form = new TForm(&app);
    ReadDefinition(*form, WriteDefinition(partial), methods);
    form->Show();
    EXPECT_EQ(form->Font().Name(), "MS Sans Serif");
    // Asks the window system rather than the button: the window's font height of -13 must have
    // reached the native control.
    EXPECT_EQ(ws.Control(FindPart<TButton>(*form, "btn_Load").ControlHandle()).Font.Height(), -13);

    auto& label = FindPart<TLabel3D>(*form, "Label1");
    EXPECT_EQ(label.BoundsRect(), Rect(10, 136, 34, 188));
    // The definition holds the plain number 90, which the label gives back as an enumeration
    // value.
    EXPECT_EQ(label.TextAngle(), TTextAngle::ta90);
    EXPECT_EQ(label.Font().Name(), "Arial");
    EXPECT_EQ(label.Font().Height(), -16);
    EXPECT_EQ(FindPart<TLabel3D>(*form, "lbl_Width").Caption(), "1000");
    EXPECT_EQ(FindPart<TBevel>(*form, "Bevel2").Shape(), bsLeftLine);
    auto& h = FindPart<TUpDown>(*form, "scr_Horizontal");
    EXPECT_EQ(h.Orientation(), udHorizontal);
    EXPECT_EQ(h.Max(), 500);
    EXPECT_EQ(FindPart<TUpDown>(*form, "scr_Vertical").Orientation(), udVertical);
    auto& bar = FindPart<TToolbarPanel>(*form, "Toolbar1");
    EXPECT_EQ(bar.BoundsRect(), Rect(0, 0, 276, 33));
    std::vector<TControlHandle> order;
    // The names stand in the expected focus order. TabOrder counts within each parent: the toolbar
    // has 2 in the window, so its buttons, numbered 0 to 2 inside it, come after the two up-down
    // controls (0 and 1) and before the check boxes (3 and 4).
    for (const char* name : {"scr_Horizontal", "scr_Vertical", "btn_StartStop", "btn_Load", "btn_ResetSize",
                             "chk_SyncResize", "chk_Transparent"}) {
        // Fetched through the common base class, so one loop serves up-downs, buttons and check
        // boxes.
        auto& control = FindPart<TNativeControl>(*form, name);
        order.push_back(control.ControlHandle());
        ws.UserClick(control.ControlHandle());
    }
    EXPECT_EQ(ws.FocusOrder(form->Handle()), order);
    // 168 + 82 = 250 and 4 + 25 = 29. The toolbar starts at (0, 0), so positions in it and in the
    // window coincide.
    EXPECT_EQ(ws.Control(FindPart<TButton>(*form, "btn_ResetSize").ControlHandle()).Bounds, Rect(168, 4, 250, 29));
    // Stored as checked; the single click in the loop above cleared it.
    EXPECT_FALSE(FindPart<TCheckBox>(*form, "chk_SyncResize").Checked());
    // Seven controls were clicked but six names are logged: chk_SyncResize has no handler in the
    // table, and its click shows in its state alone. The file drop handler is absent too, as
    // nothing is dropped in this test.
    EXPECT_EQ(calls, (std::vector<std::string>{"scr_HorizontalClick", "scr_VerticalClick", "btn_StartStopClick",
                                               "btn_LoadClick", "btn_ResetSizeClick", "chk_TransparentClick"}));
    auto& dialog = FindPart<TOpenPictureDialog>(*form, "OpenPictureDialog");
    EXPECT_EQ(dialog.Filter(), "CompuServe GIF Image (*.gif)|*.gif");
    EXPECT_TRUE(dialog.Options().Contains(ofHideReadOnly));
}

} // namespace
} // namespace kelmora
