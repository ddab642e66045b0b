// Names that match in any ASCII letter case: clipboard formats, picture file
// extensions, class names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Locales.h"
#include "platform/core/ClassRegistry.h"
#include "platform/core/Strings.h"
#include "platform/graphics/ClipboardFormats.h"
#include "platform/graphics/Picture.h"

namespace kelmora {
namespace {

TEST(ClipboardFormats, ANameKeepsItsNumberWhateverItsLetterCase) {
    TClipboardFormat gif = RegisterClipboardFormat("Kelmora Test Format");
    EXPECT_GE(gif, FirstRegisteredClipboardFormat);
    EXPECT_EQ(RegisterClipboardFormat("KELMORA test format"), gif);
    TClipboardFormat other = RegisterClipboardFormat("Kelmora Other Format");
    EXPECT_NE(other, gif);
    EXPECT_EQ(GetClipboardFormatName(gif), "Kelmora Test Format");
    EXPECT_EQ(GetClipboardFormatName(CF_BITMAP), "");
}

// Extensions, class names, property names and clipboard formats match in
// any ASCII letter case, whatever locale the process runs under (Qt sets the
// one of the environment): under a Turkish one tolower('I') is not 'i'.
TEST(Names, MatchInAnyAsciiLetterCaseUnderEveryLocale) {
    RegisterClass(PersistentClass<TPersistent>("TImageProbe"));
    const std::vector<std::string> ran = ForEachTestLocale([](const std::string& locale) {
        SCOPED_TRACE(locale);
        struct Case {
            std::string A, B;
            bool Same;
        };
        const std::vector<Case> cases = {
            {"GIF", "gif", true},
            {"TGIFImage", "tgifimage", true},
            {"Image.Data", "IMAGE.DATA", true},
            {"", "", true},
            {"gif", "gifs", false},
            {"gif",
             "g\xC4\xB1"
             "f",
             false}, // dotless i
            {"GIF",
             "G\xC4\xB0"
             "F",
             false},                        // dotted capital I
            {"\xC4\xB1", "\xC4\xB1", true}, // bytes outside ASCII compare as they are
            {"gif", "\xC7IF", false},
            {"[", "{", false}, // past the letters
            {"@", "`", false},
        };
        for (const Case& c : cases) EXPECT_EQ(SameText(c.A, c.B), c.Same) << c.A << " / " << c.B;
        EXPECT_NE(TPicture::FindFileFormat("ICO"), nullptr);
        EXPECT_NE(TPicture::FindFileFormat("Bmp"), nullptr);
        EXPECT_NE(GetClass("TIMAGEPROBE"), nullptr);
        EXPECT_EQ(RegisterClipboardFormat("KELMORA IMAGE PROBE"), RegisterClipboardFormat("Kelmora Image Probe"));
    });
    UnRegisterClass("TImageProbe");
    if (!HasTurkishLocale()) GTEST_SKIP() << "no tr_TR.UTF-8 locale (Debian's locales-all); ran under C only";
    EXPECT_GE(ran.size(), 3u);
}

} // namespace
} // namespace kelmora
