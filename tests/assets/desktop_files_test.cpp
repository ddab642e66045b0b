// What `cmake --install` puts in place for the desktop: the programs, the
// desktop entry (which starts playback), its icon, the AppStream metainfo
// and the manual pages, each valid by the tools made to check them, and the
// manual's key list made from the viewer's command table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Process.h"
#include "ScratchFolder.h"
#include "viewer/Commands.h"

namespace kelmora {
namespace {

namespace fs = std::filesystem;

// The program's path through PATH; empty when it is not there.
std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

class DesktopFilesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Prefix = new fs::path(ScratchFolder("kelmora-install"));
        Installed = new testprocess::Result(
            testprocess::Run({KELMORA_CMAKE, "--install", KELMORA_BUILD_DIR, "--prefix", Prefix->string()}));
    }
    static void TearDownTestSuite() {
        fs::remove_all(*Prefix);
        delete Prefix;
        delete Installed;
    }
    void SetUp() override { ASSERT_EQ(Installed->Status, 0) << Installed->Err; }

    static fs::path* Prefix;
    static testprocess::Result* Installed;
};
fs::path* DesktopFilesTest::Prefix = nullptr;
testprocess::Result* DesktopFilesTest::Installed = nullptr;

const char* const DesktopEntry = "share/applications/kelmora.desktop";
const char* const MetaInfo = "share/metainfo/org.kelmora.kelmora.metainfo.xml";
const char* const ManPages[] = {"share/man/man1/kelmora.1", "share/man/man1/kelmora-gif.1"};

TEST_F(DesktopFilesTest, InstallPutsTheProgramsTheEntryTheIconTheMetainfoAndTheManPagesInPlace) {
    for (const char* file : {"bin/kelmora", "bin/kelmora-gif", DesktopEntry, "share/pixmaps/kelmora.png", MetaInfo,
                             ManPages[0], ManPages[1]})
        EXPECT_TRUE(fs::is_regular_file(*Prefix / file)) << file;
    // Opened from a file manager, the picture plays at once, and several
    // files chosen together are browsed.
    const std::string entry = FileText(*Prefix / DesktopEntry);
    EXPECT_NE(entry.find("\nExec=kelmora --play %F\n"), std::string::npos) << entry;
    const std::string info = FileText(*Prefix / MetaInfo);
    EXPECT_NE(info.find("<launchable type=\"desktop-id\">kelmora.desktop</launchable>"), std::string::npos);
    EXPECT_NE(info.find("<mediatype>image/gif</mediatype>"), std::string::npos);
}

TEST_F(DesktopFilesTest, TheInstalledFilesPassTheirValidators) {
    const std::string desktop = FindProgram("desktop-file-validate"), appstream = FindProgram("appstreamcli"),
                      man = FindProgram("man");
    if (desktop.empty() || appstream.empty() || man.empty())
        GTEST_SKIP() << "needs desktop-file-validate, appstreamcli and man (scripts/packages/desktop.txt)";
    const auto entry = testprocess::Run({desktop, (*Prefix / DesktopEntry).string()});
    EXPECT_EQ(entry.Status, 0) << entry.Out << entry.Err;
    EXPECT_EQ(entry.Out + entry.Err, "");
    const auto info = testprocess::Run({appstream, "validate", "--no-net", (*Prefix / MetaInfo).string()});
    EXPECT_EQ(info.Status, 0) << info.Out << info.Err;
    for (const char* page : ManPages) {
        // Rendered as man shows it, with groff's warnings on.
        const auto shown = testprocess::Run({man, "--warnings", "-E", "UTF-8", "-l", (*Prefix / page).string()});
        EXPECT_EQ(shown.Status, 0) << page << ": " << shown.Err;
        EXPECT_EQ(shown.Err, "") << page;
        EXPECT_NE(shown.Out.find("SYNOPSIS"), std::string::npos) << page;
    }
}

TEST(ManPageTest, TheViewersKeyListIsTheCommandTable) {
    std::string keys;
    for (const TViewerCommand& c : ViewerCommands()) {
        std::string text;
        for (char ch : c.KeysText()) text += ch == '-' ? std::string("\\-") : std::string(1, ch);
        if (!text.empty()) keys += ".TP\n.B " + text + "\n" + c.Name + "\n";
    }
    const std::string page = FileText(KELMORA_MAN_PAGE);
    const std::string begin = ".\\\" keys: made from the command table\n", end = ".\\\" end of keys\n";
    const auto from = page.find(begin), to = page.find(end);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    EXPECT_EQ(page.substr(from + begin.size(), to - from - begin.size()), keys)
        << "docs/man/kelmora.1's key list differs from the command table; this is the list it should have";
}

} // namespace
} // namespace kelmora
