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

// Gives each test its own scratch directory, named after the running test and removed with the
// fixture, so files left by one test cannot satisfy another.
class KfmTest : public ::testing::Test {
protected:
    // GoogleTest builds the fixture while its test is already current, so current_test_info() is
    // not null here. A directory that already exists is no error for create_directories.
    KfmTest() : dir(fs::path(KELMORA_SCRATCH_DIR) / ::testing::UnitTest::GetInstance()->current_test_info()->name()) {
        fs::create_directories(dir);
    }
    ~KfmTest() override { fs::remove_all(dir); }
    // The temporary stream is destroyed at the end of its statement, so the content is flushed and
    // closed before the path is returned and a parser or tool opens it. Binary mode keeps the
    // bytes as given.
    fs::path Write(const std::string& name, const std::string& content) {
        std::ofstream(dir / name, std::ios::binary) << content;
        return dir / name;
    }
    // Only EReadError becomes text; another exception escapes and fails the test. Text that parses
    // yields a marker equal to no expected message. w.kfm itself is never written: its path
    // supplies the name in messages and the directory in which named files are looked up.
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
    // Must exist before the parse, which reads the content of the files named in Data.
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
    ASSERT_EQ(root.Properties.size(), 10u);
    // A doubled quote stands for one quote, and + joins the two strings into a single value.
    EXPECT_EQ(root.Properties[0].second.Text, "It's here");
    EXPECT_EQ(root.Properties[1].second.Integer, -284);
    // The largest signed 32-bit value is still accepted; the next test has 99999999999 refused.
    EXPECT_EQ(root.Properties[2].second.Integer, 2147483647);
    EXPECT_EQ(root.Properties[3].second.Type, TValueType::vaFalse);
    EXPECT_EQ(root.Properties[4].second.Type, TValueType::vaTrue);
    EXPECT_EQ(root.Properties[5].second.Type, TValueType::vaIdent);
    EXPECT_EQ(root.Properties[5].second.Text, "poScreenCenter");
    EXPECT_EQ(root.Properties[6].second.Elements, (std::vector<std::string>{"ofOne", "ofTwo"}));
    // An empty pair of brackets still gives a property of set type.
    EXPECT_EQ(root.Properties[7].second.Type, TValueType::vaSet);
    EXPECT_EQ(root.Properties[8].first, "Font.Name");
    // Hex gives 0A FF, `sized file` puts the length 3 as four little-endian bytes before XYZ, then
    // comes 01, and plain `file` adds XYZ alone: 2 + 4 + 3 + 1 + 3 = 13 bytes.
    EXPECT_EQ(root.Properties[9].second.Bytes,
              (std::vector<std::uint8_t>{0x0A, 0xFF, 3, 0, 0, 0, 'X', 'Y', 'Z', 0x01, 'X', 'Y', 'Z'}));
    // One entry for each mention, so a file used twice is listed twice.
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
    // Braces still pick the iterator-range constructor, because stream iterators do not convert to
    // bytes.
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const TDefinitionNode back = ParseDefinition(bytes);
    EXPECT_EQ(back.Properties[0].second.Text, "Hi");

    // The second line starts with '=', so no property name precedes it. The message gives the
    // file's name without its directory.
    r = testprocess::Run({KELMORA_KFM_TOOL, Write("bad.kfm", "object f: TForm\n  = 1\nend\n").string(), "-o",
                          (dir / "bad.bin").string()});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, "kelmora-kfm: bad.kfm:2: expected a property, 'object' or 'end'\n");
    // Leaving out -o is a usage error with status 2, distinct from status 1 for bad input.
    r = testprocess::Run({KELMORA_KFM_TOOL, good.string()});
    EXPECT_EQ(r.Status, 2);
}

} // namespace
} // namespace kelmora
