// kelmora-gif compose, run as a program on generated GIFs: the PNG has the
// logical screen's size, the composed pixels, and alpha 0 exactly where the
// animator would let its background show.
#include <gtest/gtest.h>

#include <png.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "AnimatorTestSupport.h"

namespace kelmora {
namespace {

using animtest::BuildGif;
using animtest::FramePlan;

struct Png {
    int Width = 0, Height = 0;
    std::vector<std::uint8_t> Rgba;
    // 'R', 'G', ... for an opaque pixel, '.' for alpha 0, '?' otherwise.
    char At(int X, int Y) const {
        const std::uint8_t* P = &Rgba[(std::size_t(Y) * Width + X) * 4];
        if (P[3] == 0) return '.';
        if (P[3] != 255) return '?';
        return animtest::ColorLetter(RGB(P[0], P[1], P[2]));
    }
    std::string Text() const {
        std::string Out;
        for (int Y = 0; Y < Height; ++Y) {
            if (Y > 0) Out += '|';
            for (int X = 0; X < Width; ++X) Out += At(X, Y);
        }
        return Out;
    }
};

Png ReadPng(const std::string& Path) {
    png_image Image{};
    Image.version = PNG_IMAGE_VERSION;
    Png Out;
    if (!png_image_begin_read_from_file(&Image, Path.c_str())) ADD_FAILURE() << Image.message;
    Image.format = PNG_FORMAT_RGBA;
    Out.Width = int(Image.width);
    Out.Height = int(Image.height);
    Out.Rgba.resize(PNG_IMAGE_SIZE(Image));
    if (!png_image_finish_read(&Image, nullptr, Out.Rgba.data(), 0, nullptr)) ADD_FAILURE() << Image.message;
    return Out;
}

class ComposeToolTest : public ::testing::Test {
protected:
    // Per test and process: ctest runs the tests of this file side by side.
    std::string Dir = ::testing::TempDir() + "kelmora_compose_" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                      std::to_string(::getpid()) + "_";
    ~ComposeToolTest() override {
        for (const char* Name : {"in.gif", "out.png", "none.png"}) std::filesystem::remove(Dir + Name);
    }
    int Run(const gifbuilder::Bytes& Gif, const std::string& N, const std::string& Out) {
        const std::string In = Dir + "in.gif";
        TMemoryStream S;
        gifbuilder::FillStream(S, Gif);
        S.SaveToFile(In);
        std::filesystem::remove(Out);
        const std::string Cmd =
            std::string("\"") + KELMORA_GIF_TOOL + "\" compose \"" + In + "\" " + N + " -o \"" + Out + "\" 2>/dev/null";
        const int Status = std::system(Cmd.c_str());
        return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    }
};

TEST_F(ComposeToolTest, WritesTheShownPictureWithItsAlpha) {
    struct Case {
        const char* Name;
        int SW, SH;
        std::vector<FramePlan> Frames;
        const char* N;
        const char* Expected;
    };
    const Case Cases[] = {
        // Magenta is transparent in the current frame: the fill and its pixels are clear.
        {"TransparentImage", 4, 2, {{1, 'M', 0, 0, 3, 2, "RMRGGM"}, {1, 0, 3, 1, 1, 1, "B"}}, "1", "R.R.|GG.B"},
        {"RestoreToBackgroundClears", 3, 1, {{2, 'M', 0, 0, 2, 1, "RG"}, {1, 0, 2, 0, 1, 1, "B"}}, "1", "..B"},
        // No transparent colour: the control shows the background colour, opaque.
        {"OpaqueImage", 3, 1, {{1, 0, 0, 0, 2, 1, "RG"}}, "0", "RG?"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Out = Dir + "out.png";
        ASSERT_EQ(Run(BuildGif(C.SW, C.SH, C.Frames), C.N, Out), 0);
        const Png P = ReadPng(Out);
        EXPECT_EQ(P.Width, C.SW);
        EXPECT_EQ(P.Height, C.SH);
        std::string Expected = C.Expected;
        // The window colour is whatever the platform says; it is opaque either way.
        const std::string Got = P.Text();
        for (std::size_t I = 0; I < Expected.size() && I < Got.size(); ++I)
            if (Expected[I] == '?' && Got[I] != '.') Expected[I] = Got[I];
        EXPECT_EQ(Got, Expected);
    }
}

// A write that fails (here: past a file size limit) leaves the target as it
// was and no temporary file behind; one that succeeds replaces the file a
// link names, and the link stays.
TEST_F(ComposeToolTest, OutputIsReplacedWholeOrLeftAlone) {
    namespace fs = std::filesystem;
    // Noise, so that the PNG is well past the limit of the failing runs.
    std::string Letters;
    std::uint32_t Seed = 1;
    for (int I = 0; I < 64 * 64; ++I) {
        Seed = Seed * 1664525u + 1013904223u;
        Letters += "KRGBWY"[(Seed >> 16) % 6];
    }
    const auto Gif = BuildGif(64, 64, {{1, 0, 0, 0, 64, 64, Letters}});
    const std::string In = Dir + "in.gif", Target = Dir + "out.png", Link = Dir + "link.png";
    TMemoryStream S;
    gifbuilder::FillStream(S, Gif);
    S.SaveToFile(In);
    auto Keep = [&] {
        fs::remove(Target);
        std::FILE* F = std::fopen(Target.c_str(), "wb");
        std::fputs("keep", F);
        std::fclose(F);
    };
    auto Content = [&] {
        std::string Text(16, '\0');
        std::FILE* F = std::fopen(Target.c_str(), "rb");
        Text.resize(F ? std::fread(Text.data(), 1, Text.size(), F) : 0);
        if (F) std::fclose(F);
        return Text;
    };
    auto Leftovers = [&] {
        int N = 0;
        const std::string Hidden = "." + fs::path(Target).filename().string();
        for (const auto& E : fs::directory_iterator(fs::path(Target).parent_path()))
            if (E.path().filename().string().rfind(Hidden, 0) == 0) ++N;
        return N;
    };
    fs::remove(Link);
    fs::create_symlink(fs::path(Target).filename(), Link);
    for (const char* Command : {"compose", "frame"}) {
        for (const std::string& Out : {Target, Link}) {
            SCOPED_TRACE(std::string(Command) + " -o " + Out);
            Keep();
            const std::string Cmd = std::string("sh -c 'trap \"\" XFSZ; ulimit -f 1; exec \"") + KELMORA_GIF_TOOL +
                                    "\" " + Command + " \"" + In + "\" 0 -o \"" + Out + "\"' 2>/dev/null";
            const int Status = std::system(Cmd.c_str());
            EXPECT_EQ(WIFEXITED(Status) ? WEXITSTATUS(Status) : -1, 1);
            EXPECT_EQ(Content(), "keep");
            EXPECT_TRUE(fs::is_symlink(Link));
            EXPECT_EQ(Leftovers(), 0);
        }
    }
    Keep();
    const std::string Cmd = std::string("\"") + KELMORA_GIF_TOOL + "\" compose \"" + In + "\" 0 -o \"" + Link + "\"";
    EXPECT_EQ(std::system(Cmd.c_str()), 0);
    EXPECT_TRUE(fs::is_symlink(Link));
    EXPECT_EQ(ReadPng(Target).Width, 64);
    EXPECT_EQ(Leftovers(), 0);
    fs::remove(Link);
    fs::remove(Target);
    fs::remove(In);
}

TEST_F(ComposeToolTest, FailsOnAFrameOutsideTheImage) {
    const std::string Out = Dir + "none.png";
    const auto Gif = BuildGif(2, 1, {{1, 0, 0, 0, 2, 1, "RG"}});
    EXPECT_EQ(Run(Gif, "1", Out), 1);
    EXPECT_EQ(Run(Gif, "x", Out), 2);
    EXPECT_FALSE(std::filesystem::exists(Out));
}

} // namespace
} // namespace kelmora
