// The text form of window definitions and the kelmora-kfm converter.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Process.h"
#include "kfm/TextDefinition.h"

namespace kelmora {
namespace {

namespace fs = std::filesystem;

// Gives each test a scratch folder named after the test and removes it afterwards, so files never
// leak from one test into another. For a parameterized test the name contains a slash, such as
// TheBuildStopsAtAMisnamedPartOrHandler/Sound, which makes a nested path; create_directories makes
// both levels.
class KfmTest : public ::testing::Test {
protected:
    KfmTest() : dir(fs::path(KELMORA_SCRATCH_DIR) / ::testing::UnitTest::GetInstance()->current_test_info()->name()) {
        fs::create_directories(dir);
    }
    ~KfmTest() override { fs::remove_all(dir); }
    // The temporary stream is closed at the end of its statement, so the whole content is on disk
    // before a parser or child process opens the returned path. Writing a name again replaces the
    // earlier content, which lets loops reuse w.kfm.
    fs::path Write(const std::string& name, const std::string& content) {
        std::ofstream(dir / name, std::ios::binary) << content;
        return dir / name;
    }
    // The text is parsed from memory and w.kfm need not exist: its path supplies the name shown in
    // messages and the folder for file references. Text that parses without error yields a marker
    // that matches no expected message, so the comparison fails.
    std::string ErrorOf(const std::string& text) {
        try {
            kfm::ParseTextDefinition(text, dir / "w.kfm");
        } catch (const EReadError& e) {
            return e.Message();
        }
        return "<no error>";
    }
    fs::path dir;
};

TEST_F(KfmTest, EveryKindOfValueAndNestedParts) {
    Write("blob.bin", "XYZ");
    const auto parsed = kfm::ParseTextDefinition(R"(// the window
object frm: TForm
  Caption = 'It''s ' + 'here'
  Width = -284
  Big = 2147483647
  Scaled = False
  Shown = True
  Position = poScreenCenter
  Options = [ofOne, ofTwo]
  Empty = []
  Font.Name = 'Arial'
  Data = {
    0A ff
    sized file 'blob.bin' 01
    file 'blob.bin'
  }
  object inner: TPanel
    object deeper: TButton
    end
  end
end
)",
                                                 dir / "w.kfm");
    const TDefinitionNode& root = parsed.Root;
    EXPECT_EQ(root.Name, "frm");
    EXPECT_EQ(root.ClassName, "TForm");
    // The checks below index into this list in the order the properties are written, so a wrong
    // count must end the test here.
    ASSERT_EQ(root.Properties.size(), 10u);
    // A doubled quote inside a string stands for one quote, and + joins the pieces.
    EXPECT_EQ(root.Properties[0].second.Text, "It's here");
    EXPECT_EQ(root.Properties[1].second.Integer, -284);
    EXPECT_EQ(root.Properties[2].second.Integer, 2147483647);
    EXPECT_EQ(root.Properties[3].second.Type, TValueType::vaFalse);
    EXPECT_EQ(root.Properties[4].second.Type, TValueType::vaTrue);
    EXPECT_EQ(root.Properties[5].second.Type, TValueType::vaIdent);
    EXPECT_EQ(root.Properties[5].second.Text, "poScreenCenter");
    EXPECT_EQ(root.Properties[6].second.Elements, (std::vector<std::string>{"ofOne", "ofTwo"}));
    // An empty pair of brackets is still a set value, not an absent one.
    EXPECT_EQ(root.Properties[7].second.Type, TValueType::vaSet);
    EXPECT_EQ(root.Properties[8].first, "Font.Name");
    // The hex digits give 0A FF. The sized form puts the length first, as four bytes with the
    // lowest first (3, 0, 0, 0), then XYZ. After the literal 01, the plain form adds XYZ with no
    // length: 13 bytes in all.
    EXPECT_EQ(root.Properties[9].second.Bytes,
              (std::vector<std::uint8_t>{0x0A, 0xFF, 3, 0, 0, 0, 'X', 'Y', 'Z', 0x01, 'X', 'Y', 'Z'}));
    // Each mention of a file is listed, duplicates included, with its path resolved against the
    // definition's folder.
    EXPECT_EQ(parsed.Files, (std::vector<fs::path>{dir / "blob.bin", dir / "blob.bin"}));
    ASSERT_EQ(root.Children.size(), 1u);
    EXPECT_EQ(root.Children[0].Children[0].Name, "deeper");
}

TEST_F(KfmTest, MistakesAreReportedWithTheirLine) {
    struct Case {
        std::string Text, Message;
    };
    const std::vector<Case> cases = {
        {"object a: TForm\n  Width 5\nend\n", "w.kfm:2: expected '=' after Width"},
        {"object a: TForm\n  Caption = 'open\nend\n", "w.kfm:2: string not closed on its line"},
        {"object a: TForm\n  W = 99999999999\nend\n", "w.kfm:2: integer out of range: 99999999999"},
        {"object a: TForm\n  Data = { 0A 1 }\nend\n", "w.kfm:2: odd number of hex digits"},
        {"object a: TForm\n  Data = {\n    file 'nope.gif'\n  }\nend\n", "w.kfm:3: cannot read file nope.gif"},
        {"object a: TForm\n  S = [x y]\nend\n", "w.kfm:2: expected ',' or ']'"},
        {"object a TForm\nend\n", "w.kfm:1: expected ':' after the part's name"},
        {"object a: TForm\n  object b: TButton\nend\n", "w.kfm:4: missing 'end' of a"},
        {"object a: TForm\nend\nend\n", "w.kfm:3: text after the last end"},
        {"", "w.kfm:1: expected 'object'"},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.Text), c.Message) << c.Text;
}

TEST_F(KfmTest, ConverterWritesTheBinaryFormAndRefusesBadInput) {
    const fs::path good = Write("good.kfm", "object f: TForm\n  Caption = 'Hi'\nend\n");
    const fs::path out = dir / "good.bin";
    auto r = testprocess::Run({KELMORA_KFM_TOOL, good.string(), "-o", out.string()});
    EXPECT_EQ(r.Status, 0) << r.Err;
    std::ifstream in(out, std::ios::binary);
    // Stream buffer iterators take every byte as it is; formatted reading would skip bytes that
    // look like white space.
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Reading the output back checks that the written binary form is one ParseDefinition accepts,
    // without fixing its exact bytes here.
    const TDefinitionNode back = ParseDefinition(bytes);
    EXPECT_EQ(back.Properties[0].second.Text, "Hi");

    r = testprocess::Run({KELMORA_KFM_TOOL, Write("bad.kfm", "object f: TForm\n  = 1\nend\n").string(), "-o",
                          (dir / "bad.bin").string()});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, "kelmora-kfm: bad.kfm:2: expected a property, 'object' or 'end'\n");
    // Without -o the command line itself is wrong, which gives status 2; a faulty definition gives
    // 1.
    r = testprocess::Run({KELMORA_KFM_TOOL, good.string()});
    EXPECT_EQ(r.Status, 2);
}

// The part and handler bindings (--parts) of a small window, compiled against
// a form that has its handlers, and with one fault each: the build must stop
// and its message must name the fault.
constexpr const char* SmallWindow = R"(object frm_Small: Tfrm_Small
  OnCreate = FormCreate
  object btn_Go: TButton
    OnClick = btn_GoClick
  end
  object scr_Step: TUpDown
    OnClick = scr_StepClick
  end
  object chk_Sync: TCheckBox
    OnClick = btn_GoClick
  end
end
)";

// This form is only compiled, never run. The parts come from the generated TSmallParts base, and
// chk_Sync is used only after BindParts. The SetChecked call makes the build depend on that part's
// class. Both handler shapes serve an OnClick: the TUpDown's takes a TUDBtnType as well, the
// button's and check box's do not.
constexpr const char* SmallForm = R"(#include "platform/windowing/Forms.h"
#include "platform/windowing/StdCtrls.h"
#include "SmallDefinition.h"
#include "SmallParts.h"

namespace kelmora {
class Tfrm_Small : public TForm, public definitions::TSmallParts {
public:
    explicit Tfrm_Small(TComponent* aOwner) : TForm(aOwner) {
        ReadDefinition(*this, definitions::Small(), definitions::SmallHandlers(*this));
        BindParts(*this);
        chk_Sync->SetChecked(true);
    }
    void FormCreate(TObject*) {}
    void btn_GoClick(TObject*) {}
    void scr_StepClick(TObject*, TUDBtnType) {}
};
} // namespace kelmora
)";

// Changes the first occurrence only. It throws when the text is not found, so a case whose pattern
// no longer matches the window or form cannot go on with unaltered text.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at == std::string::npos) throw std::logic_error("no " + from);
    return text.replace(at, from.size(), to);
}

struct TBindingCase {
    const char* Name;
    std::string Window, Form;
    // Empty: the form compiles. Else what the compiler's message must say.
    std::string Says;
};
// GoogleTest finds this overload by argument lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const TBindingCase& c, std::ostream* os) { *os << c.Name; }

class KfmBindingsTest : public KfmTest, public ::testing::WithParamInterface<TBindingCase> {};

TEST_P(KfmBindingsTest, TheBuildStopsAtAMisnamedPartOrHandler) {
    const TBindingCase& c = GetParam();
    const fs::path kfm = Write("small.kfm", c.Window);
    auto r = testprocess::Run({KELMORA_KFM_TOOL, kfm.string(), "--cpp", "Small", "-o", (dir / "Small.cpp").string(),
                               "--header", (dir / "SmallDefinition.h").string(), "--parts",
                               (dir / "SmallParts.h").string()});
    // The converter accepts every case, even the faulty ones, because it does not see the form.
    // The faults must surface in the compile step, which needs the headers generated here.
    ASSERT_EQ(r.Status, 0) << r.Err;
    // Checking syntax alone is enough, since the faults are type errors. Source excerpts are
    // turned off so that the expected text has to come from the message itself, not from a quoted
    // line.
    r = testprocess::Run({KELMORA_CXX, "-std=c++20", "-fsyntax-only", "-fno-diagnostics-show-caret", "-I",
                          KELMORA_SOURCE_INCLUDE, "-I", dir.string(), Write("form.cpp", c.Form).string()});
    if (c.Says.empty()) {
        EXPECT_EQ(r.Status, 0) << r.Err;
    } else {
        EXPECT_NE(r.Status, 0);
        EXPECT_NE(r.Err.find(c.Says), std::string::npos) << r.Err;
    }
}

// Each faulty case differs from Sound by one replacement. Sound compiling shows that the unaltered
// pair is good, so a failure elsewhere comes from that replacement. The names become part of the
// test names, so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Faults, KfmBindingsTest,
    ::testing::Values(
        TBindingCase{"Sound", SmallWindow, SmallForm, ""},
        TBindingCase{"HandlerMissing", SmallWindow,
                     Replaced(SmallForm, "    void scr_StepClick(TObject*, TUDBtnType) {}\n", ""), "scr_StepClick"},
        TBindingCase{"HandlerOfAnotherEvent", SmallWindow,
                     Replaced(SmallForm, "scr_StepClick(TObject*, TUDBtnType)", "scr_StepClick(TObject*)"),
                     "Tfrm_Small::scr_StepClick does not take the arguments of scr_Step.OnClick"},
        TBindingCase{"PartOfAnotherClass", Replaced(SmallWindow, "chk_Sync: TCheckBox", "chk_Sync: TButton"), SmallForm,
                     "SetChecked"},
        TBindingCase{"UnknownClass", Replaced(SmallWindow, "btn_Go: TButton", "btn_Go: TButon"), SmallForm, "TButon"},
        TBindingCase{"NotAComponent", Replaced(SmallWindow, "btn_Go: TButton", "btn_Go: TFont"), SmallForm,
                     "TFont (part btn_Go) is not a component class"}),
    [](const ::testing::TestParamInfo<TBindingCase>& info) { return std::string(info.param.Name); });

// Here the converter itself must refuse, before any compiler runs: these faults can be seen in the
// definition alone.
TEST_F(KfmTest, DefinitionsThatCannotBeBoundAreRefused) {
    struct Case {
        std::string Text, Message;
    };
    const std::vector<Case> cases = {
        {"object f: TForm\n  object a: TButton\n  end\n  object a: TLabel\n  end\nend\n",
         "kelmora-kfm: w.kfm: two parts are named a\n"},
        {"object f: TForm\n  OnShow = 'FormShow'\nend\n", "kelmora-kfm: w.kfm: f.OnShow must name a handler\n"},
        {"object f: TForm\n  Font.OnChange = FontChanged\nend\n",
         "kelmora-kfm: w.kfm: f.Font.OnChange: an event set through a property path cannot be bound\n"},
        {"object f: TForm\n  object new: TButton\n  end\nend\n",
         "kelmora-kfm: w.kfm: part name is a C++ keyword: new\n"},
    };
    for (const Case& c : cases) {
        const fs::path parts = dir / "Parts.h";
        auto r =
            testprocess::Run({KELMORA_KFM_TOOL, Write("w.kfm", c.Text).string(), "--cpp", "W", "-o",
                              (dir / "W.cpp").string(), "--header", (dir / "W.h").string(), "--parts", parts.string()});
        EXPECT_EQ(r.Status, 1) << c.Text;
        EXPECT_EQ(r.Err, c.Message);
        // A refused definition leaves neither output behind. The cases share these paths, so a
        // file left by one would also fail the cases after it.
        EXPECT_FALSE(fs::exists(parts));
        EXPECT_FALSE(fs::exists(dir / "W.cpp"));
    }
    // The bindings need the name the --cpp output gives the definition.
    const auto r = testprocess::Run({KELMORA_KFM_TOOL, Write("w.kfm", "object f: TForm\nend\n").string(), "-o",
                                     (dir / "w.bin").string(), "--parts", (dir / "Parts.h").string()});
    EXPECT_EQ(r.Status, 2);
}

} // namespace
} // namespace kelmora
