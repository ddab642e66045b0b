// Window definitions: the binary form, the generic reader and its errors,
// with test classes of our own plus TForm and TImage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WindowingFixture.h"
#include "platform/windowing/Definitions.h"
#include "platform/windowing/ImageHolder.h"

namespace kelmora {
namespace {

using testing::WindowingTest;

// Shared by the test classes below, whose objects are created by the reader and so cannot be
// handed a log of their own. The fixture empties it before each test.
std::vector<std::string> Log;

// A sub-object with its own stored property and a binary one it defines itself.
class TTestFont : public TPersistent {
public:
    const char* ClassName() const override { return "TTestFont"; }
    std::string Name;
    std::vector<std::uint8_t> Blob;
    // Blob is missing from the registered properties of this class, so "Font.Blob" can only be
    // read through here. The reading function sizes Blob from the stream, 3 bytes for {1, 2, 3}.
    // The writing function is empty because these tests write definitions from nodes, not from
    // objects.
    void DefineProperties(TFiler& filer) override {
        filer.DefineBinaryProperty(
            "Blob",
            [this](TStream& s) {
                Blob.resize(std::size_t(s.GetSize()));
                s.ReadBuffer(Blob.data(), Blob.size());
            },
            [](TStream&) {}, !Blob.empty());
    }
};

// The name lists in RegisterTestClasses carry no values and are matched by position, so they must
// keep the same order as these enumerators.
enum TTestKind { tkPlain, tkFancy };
enum TTestOption { toOne, toTwo, toThree };
using TTestOptions = TSet<TTestOption>;

class TTestControl : public TGraphicControl {
public:
    explicit TTestControl(TComponent* aOwner) : TGraphicControl(aOwner) {}
    const char* ClassName() const override { return "TTestControl"; }
    void Loaded() override {
        // The base call comes first and ends the loading state; the log entry then marks when this
        // part was told that it is complete.
        TGraphicControl::Loaded();
        Log.push_back("Loaded " + Name());
    }
    // Adds " (reading)" while csReading is set, so the log proves that properties are set during
    // reading and not after it.
    void Note(const std::string& what) {
        Log.push_back(Name() + "." + what + (ComponentState().Contains(csReading) ? " (reading)" : ""));
    }
    // Held by value: the reader fills this object in place through the pointer that the "Font"
    // property returns.
    TTestFont Font;
    TTestKind Kind = tkPlain;
    TTestOptions Options;
    TNotifyEvent OnPoke;
};

class TTestPanel : public TWinControl {
public:
    explicit TTestPanel(TComponent* aOwner) : TWinControl(aOwner) {}
    const char* ClassName() const override { return "TTestPanel"; }
};

// Runs from the fixture's constructor, so again for each test in the same process. Registering a
// name that is already known must therefore do no harm.
void RegisterTestClasses() {
    RegisterWindowingClasses();
    using C = TTestControl;
    // The control's own properties are added to those common to controls, which is how Left, Width
    // or Visible can appear in a definition. The setters that call Note leave a trace in Log;
    // Options, Font and OnPoke do not, so they are missing from the expected log.
    RegisterComponentClass<C>(
        "TTestControl",
        ControlProperties<C>() +
            std::vector<TPropertyInfo>{
                IntegerProperty<C>("Number", [](C& c, int v) { c.Note("Number=" + std::to_string(v)); }),
                StringProperty<C>("Text", [](C& c, const std::string& v) { c.Note("Text=" + v); }),
                BooleanProperty<C>("Flag", [](C& c, bool v) { c.Note(v ? "Flag=1" : "Flag=0"); }),
                IdentProperty<C, TTestKind>("Kind", {"tkPlain", "tkFancy"},
                                            [](C& c, TTestKind v) {
                                                c.Kind = v;
                                                c.Note("Kind");
                                            }),
                SetProperty<C, TTestOptions, TTestOption>("Options", {"toOne", "toTwo", "toThree"},
                                                          [](C& c, TTestOptions v) { c.Options = v; }),
                ObjectProperty<C>("Font", [](C& c) { return &c.Font; }),
                EventProperty<C>("OnPoke", &C::OnPoke),
            });
    // Registered as a plain class, not as a component. It can be a sub-object of a control but not
    // a part in its own right, and one of the error cases relies on this.
    RegisterClass(PersistentClass<TTestFont>(
        "TTestFont", {
                         StringProperty<TTestFont>("Name", [](TTestFont& f, const std::string& v) { f.Name = v; }),
                     }));
    RegisterComponentClass<TTestPanel>("TTestPanel", ControlProperties<TTestPanel>());
}

// Always asks for 32 bits; it is WriteDefinition that picks the smallest type that fits, so 5
// comes back as vaInt8.
TValue Int(std::int64_t v) { return {TValueType::vaInt32, v, {}, {}, {}}; }
TValue Str(std::string s) { return {TValueType::vaString, 0, std::move(s), {}, {}}; }
TValue Ident(std::string s) { return {TValueType::vaIdent, 0, std::move(s), {}, {}}; }
// The type alone carries the value; the integer field stays 0.
TValue Bool(bool b) { return {b ? TValueType::vaTrue : TValueType::vaFalse, 0, {}, {}, {}}; }
TValue Set(std::vector<std::string> e) { return {TValueType::vaSet, 0, {}, std::move(e), {}}; }
TValue Bin(std::vector<std::uint8_t> b) { return {TValueType::vaBinary, 0, {}, {}, std::move(b)}; }

// The other tests reach into this tree by index, for example first's properties 1 (Number), 4
// (Kind), 5 (Options), 6 (Font.Name), 7 (Font.Blob) and 8 (OnPoke). One test also cuts the written
// bytes at a fixed place. Append new entries at the end, or adjust those tests.
TDefinitionNode Sample() {
    TDefinitionNode form{
        "TForm", "frm_Test", {{"Caption", Str("Test")}, {"ClientWidth", Int(90)}, {"OnShow", Ident("FormShow")}}, {}};
    // The values aim at edges: -70000 does not fit in 16 bits, 300 characters do not fit a
    // one-byte length, "TKFANCY" differs in case from the registered name, and Number comes twice
    // to show that both are applied in order.
    TDefinitionNode first{"TTestControl",
                          "first",
                          {{"Left", Int(5)},
                           {"Number", Int(-70000)},
                           {"Text", Str(std::string(300, 'x'))},
                           {"Flag", Bool(true)},
                           {"Kind", Ident("TKFANCY")},
                           {"Options", Set({"toOne", "toThree"})},
                           {"Font.Name", Str("Arial")},
                           {"Font.Blob", Bin({1, 2, 3})},
                           {"OnPoke", Ident("Poke")},
                           {"Number", Int(3)}},
                          {}};
    TDefinitionNode panel{"TTestPanel", "panel", {{"Left", Int(20)}, {"Top", Int(30)}}, {}};
    panel.Children.push_back({"TTestControl", "inner", {{"Width", Int(7)}}, {}});
    panel.Children.push_back({"TImage", "img", {{"Center", Bool(true)}, {"Visible", Bool(false)}}, {}});
    // Copies both nodes, so the panel has to have its children before this line; adding them later
    // would not reach the form.
    form.Children = {first, panel};
    return form;
}

class DefinitionTest : public WindowingTest {
protected:
    DefinitionTest() {
        RegisterTestClasses();
        Log.clear();
        methods.Add("FormShow", TNotifyEvent([this](TObject*) { ++shows; }));
        methods.Add("Poke", TNotifyEvent([this](TObject*) { ++pokes; }));
        // The name exists but the signature is not that of an event, so binding it must fail
        // differently from a name that is not found.
        methods.Add("WrongKind", std::function<void(int)>([](int) {}));
    }
    // Returns the message of the read error, or a marker that no expected message equals. Other
    // exception types are not caught and fail the test. The form is new for each call, so parts
    // left by one failed read cannot disturb the next.
    std::string ErrorOf(const std::vector<std::uint8_t>& bytes) {
        TForm target(&app);
        try {
            ReadDefinition(target, bytes, methods);
        } catch (const EReadError& e) {
            return e.Message();
        }
        return "<no error>";
    }
    std::string ErrorOf(const TDefinitionNode& node) { return ErrorOf(WriteDefinition(node)); }
    TMethodTable methods;
    int shows = 0, pokes = 0;
};

TEST_F(DefinitionTest, BinaryFormRoundTripsAndKeepsIntegersSmall) {
    const TDefinitionNode sample = Sample();
    const auto bytes = WriteDefinition(sample);
    const TDefinitionNode back = ParseDefinition(bytes);
    // Compares bytes, not nodes, because the parsed tree holds the narrowed types: Left was built
    // as vaInt32 and returns as vaInt8.
    EXPECT_EQ(WriteDefinition(back), bytes);
    ASSERT_EQ(back.Children.size(), 2u);
    EXPECT_EQ(back.Children[1].Children[1].Name, "img");
    const auto& props = back.Children[0].Properties;
    EXPECT_EQ(props[0].second.Type, TValueType::vaInt8);
    EXPECT_EQ(props[1].second.Type, TValueType::vaInt32);
    EXPECT_EQ(props[1].second.Integer, -70000);
    EXPECT_EQ(props[2].second.Type, TValueType::vaLString);
    EXPECT_EQ(props[5].second.Elements, (std::vector<std::string>{"toOne", "toThree"}));
    // A binary value: 0x0A, a 32-bit little-endian count, the bytes.
    const TDefinitionNode tiny{"TForm", "f", {{"Blob", Bin({7, 8})}}, {}};
    const std::vector<std::uint8_t> expected = {'K', 'F', 'M', '0', 5,    'T', 'F', 'o', 'r', 'm', 1, 'f', 4,
                                                'B', 'l', 'o', 'b', 0x0A, 2,   0,   0,   0,   7,   8, 0,   0};
    EXPECT_EQ(WriteDefinition(tiny), expected);
}

TEST_F(DefinitionTest, ReaderCreatesEveryPartByClassAndSetsItsPropertiesInOrder) {
    // Owned by the application, which destroys it; the test does not delete it.
    TForm* target = new TForm(&app);
    ReadDefinition(*target, WriteDefinition(Sample()), methods);
    EXPECT_EQ(target->Name(), "frm_Test");
    EXPECT_EQ(target->Caption(), "Test");
    EXPECT_EQ(target->ClientWidth(), 90);
    // The count covers first, panel, inner and img. Ownership is flat while parents are nested:
    // inner sits on the panel but belongs to the form.
    ASSERT_EQ(target->ComponentCount(), 4);
    auto& first = FindPart<TTestControl>(*target, "first");
    auto& panel = FindPart<TTestPanel>(*target, "panel");
    auto& inner = FindPart<TTestControl>(*target, "inner");
    auto& img = FindPart<TImage>(*target, "img");
    EXPECT_EQ(first.Parent(), target);
    EXPECT_EQ(inner.Parent(), &panel);
    EXPECT_EQ(img.Parent(), &panel);
    EXPECT_EQ(inner.Owner(), target); // every part is owned by the root
    EXPECT_EQ(first.Left(), 5);
    EXPECT_EQ(panel.Top(), 30);
    EXPECT_EQ(inner.Width(), 7);
    EXPECT_TRUE(img.Center());
    EXPECT_FALSE(img.Visible());
    EXPECT_EQ(first.Kind, tkFancy);
    EXPECT_EQ(first.Options, (TTestOptions{toOne, toThree}));
    EXPECT_EQ(first.Font.Name, "Arial");
    EXPECT_EQ(first.Font.Blob, (std::vector<std::uint8_t>{1, 2, 3}));
    // Number appears twice, as -70000 and then 3, so repeated properties are neither merged nor
    // reordered. Both Loaded entries come after the last property.
    EXPECT_EQ(Log, (std::vector<std::string>{"first.Number=-70000 (reading)",
                                             "first.Text=" + std::string(300, 'x') + " (reading)",
                                             "first.Flag=1 (reading)", "first.Kind (reading)",
                                             "first.Number=3 (reading)", "Loaded first", "Loaded inner"}));
    EXPECT_FALSE(first.ComponentState().Contains(csReading));
    EXPECT_FALSE(target->ComponentState().Contains(csLoading));
    ASSERT_TRUE(first.OnPoke);
    first.OnPoke(&first);
    // Showing the form fires OnShow, which the reader bound to "FormShow" through the method
    // table; OnPoke is called by hand above.
    target->Show();
    EXPECT_EQ(pokes, 1);
    EXPECT_EQ(shows, 1);
    EXPECT_THROW(FindPart<TImage>(*target, "first"), EReadError);
}

TEST_F(DefinitionTest, ADamagedDefinitionNamesThePartAndThePropertyAndCreatesNothingMore) {
    // Each case starts from a fresh Sample and changes one thing, so the message can have only
    // that cause.
    auto with = [](auto change) {
        TDefinitionNode n = Sample();
        change(n);
        return n;
    };
    struct Case {
        TDefinitionNode Node;
        std::string Message;
    };
    // A fault in the part itself is reported under the part's name, a fault in a property under
    // "part.property" with the full dotted path. "Text.Name" fails as a missing property because
    // Text is a string and has no properties of its own.
    const std::vector<Case> cases = {
        {with([](auto& n) { n.Children[1].Children[0].ClassName = "TNoSuchControl"; }),
         "Error reading inner: Class TNoSuchControl not found"},
        {with([](auto& n) { n.Children[0].ClassName = "TTestFont"; }),
         "Error reading first: Class TTestFont is not a component"},
        {with([](auto& n) { n.Children[1].Name = "first"; }),
         "Error reading first: A component named first already exists"},
        {with([](auto& n) { n.Children[0].Properties[1].first = "Numbr"; }),
         "Error reading first.Numbr: Property Numbr does not exist"},
        {with([](auto& n) { n.Children[0].Properties[1].second = Str("7"); }),
         "Error reading first.Number: Invalid property value"},
        {with([](auto& n) { n.Children[0].Properties[4].second = Ident("tkOdd"); }),
         "Error reading first.Kind: Invalid property value"},
        {with([](auto& n) { n.Children[0].Properties[5].second = Set({"toFour"}); }),
         "Error reading first.Options: Invalid property value"},
        {with([](auto& n) { n.Children[0].Properties[6].first = "Font.Size"; }),
         "Error reading first.Font.Size: Property Font.Size does not exist"},
        {with([](auto& n) { n.Children[0].Properties[6].first = "Text.Name"; }),
         "Error reading first.Text.Name: Property Text.Name does not exist"},
        {with([](auto& n) { n.Children[0].Properties[7].second = Str("x"); }),
         "Error reading first.Font.Blob: Invalid property value"},
        {with([](auto& n) { n.Children[0].Properties[8].second = Ident("Nothing"); }),
         "Error reading first.OnPoke: Method Nothing not found"},
        {with([](auto& n) { n.Children[0].Properties[8].second = Ident("WrongKind"); }),
         "Error reading first.OnPoke: Invalid property value"},
        {with([](auto& n) { n.Properties[0].second = Int(5); }),
         "Error reading frm_Test.Caption: Invalid property value"},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.Node), c.Message);

    // Parts made before the failure stay with the root; reading has ended for them.
    TForm target(&app);
    EXPECT_THROW(ReadDefinition(target, WriteDefinition(cases[0].Node), methods), EReadError);
    // The unknown class belongs to inner, the panel's first child. By then first and panel exist,
    // while inner is never created and img never reached.
    EXPECT_EQ(target.ComponentCount(), 2); // first and panel
    EXPECT_FALSE(FindPart<TTestControl>(target, "first").ComponentState().Contains(csReading));
}

TEST_F(DefinitionTest, DamagedBytesFailCleanlyWhereverTheyAreCut) {
    const auto bytes = WriteDefinition(Sample());
    // Every cut-short prefix fails with a read error, never a crash or a hang.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        const std::string message =
            ErrorOf(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(n)));
        // rfind with position 0 can match only at the start, so this tests for the prefix without
        // searching the whole message.
        EXPECT_EQ(message.rfind("Error reading ", 0), 0u) << n << ": " << message;
    }
    // The first 28 bytes are 4 of signature, 1 + 5 for "TForm", 1 + 8 for "frm_Test", 1 + 7 for
    // "Caption" and the type byte. The cut falls just before the value, so the error already names
    // the property.
    EXPECT_EQ(ErrorOf(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 28)),
              "Error reading frm_Test.Caption: Stream read error");
    auto extra = bytes;
    extra.push_back(0);
    EXPECT_EQ(ErrorOf(extra), "Error reading frm_Test: Data after the end of the definition");
    auto badType = WriteDefinition(TDefinitionNode{"TForm", "f", {{"Caption", Str("x")}}, {}});
    // The value's type byte: 4 of signature, 1 + 5 for the class, 1 + 1 for the name and 1 + 7 for
    // "Caption" make 20.
    badType[20] = 0x33;
    EXPECT_EQ(ErrorOf(badType), "Error reading f.Caption: Invalid property value");
    auto hugeCount = WriteDefinition(TDefinitionNode{"TForm", "f", {{"Data", Bin({1})}}, {}});
    // The four bytes of the count, after the type byte at 17. They now announce 4294967295 bytes
    // where one was written, and this must end in a read error.
    hugeCount[18] = hugeCount[19] = hugeCount[20] = hugeCount[21] = 0xFF;
    EXPECT_EQ(ErrorOf(hugeCount), "Error reading f.Data: Stream read error");
    EXPECT_EQ(ErrorOf(std::vector<std::uint8_t>{'G', 'I', 'F', '8', '9', 'a'}),
              "Error reading definition: Not a window definition");

    TDefinitionNode deep{"TTestPanel", "p", {}, {}};
    // Wraps the inner panel MaxDefinitionDepth + 1 times, which is more than the limit allows. The
    // wrappers have no name, so the message falls back on the class name.
    for (int i = 0; i < MaxDefinitionDepth + 1; ++i) deep = TDefinitionNode{"TTestPanel", "", {}, {deep}};
    EXPECT_EQ(ErrorOf(deep), "Error reading TTestPanel: Parts nested more than 32 deep");
}

} // namespace
} // namespace kelmora
