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
    char At(int x, int y) const {
        const std::uint8_t* p = &Rgba[(std::size_t(y) * Width + x) * 4];
        if (p[3] == 0) return '.';
        if (p[3] != 255) return '?';
        return animtest::ColorLetter(RGB(p[0], p[1], p[2]));
    }
    std::string Text() const {
        std::string out;
        for (int y = 0; y < Height; ++y) {
            if (y > 0) out += '|';
            for (int x = 0; x < Width; ++x) out += At(x, y);
        }
        return out;
    }
};

Png ReadPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Png out;
    if (!png_image_begin_read_from_file(&image, path.c_str())) ADD_FAILURE() << image.message;
    image.format = PNG_FORMAT_RGBA;
    out.Width = int(image.width);
    out.Height = int(image.height);
    out.Rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.Rgba.data(), 0, nullptr)) ADD_FAILURE() << image.message;
    return out;
}

class ComposeToolTest : public ::testing::Test {
protected:
    // Per test and process: ctest runs the tests of this file side by side.
    std::string Dir = ::testing::TempDir() + "kelmora_compose_" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                      std::to_string(::getpid()) + "_";
    ~ComposeToolTest() override {
        for (const char* name : {"in.gif", "out.png", "none.png"}) std::filesystem::remove(Dir + name);
    }
    int Run(const gifbuilder::Bytes& gif, const std::string& n, const std::string& out) {
        const std::string in = Dir + "in.gif";
        TMemoryStream s;
        gifbuilder::FillStream(s, gif);
        s.SaveToFile(in);
        std::filesystem::remove(out);
        const std::string cmd =
            std::string("\"") + KELMORA_GIF_TOOL + "\" compose \"" + in + "\" " + n + " -o \"" + out + "\" 2>/dev/null";
        const int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
    const Case cases[] = {
        // Magenta is transparent in the current frame: the fill and its pixels are clear.
        {"TransparentImage", 4, 2, {{1, 'M', 0, 0, 3, 2, "RMRGGM"}, {1, 0, 3, 1, 1, 1, "B"}}, "1", "R.R.|GG.B"},
        {"RestoreToBackgroundClears", 3, 1, {{2, 'M', 0, 0, 2, 1, "RG"}, {1, 0, 2, 0, 1, 1, "B"}}, "1", "..B"},
        // No transparent colour: the control shows the background colour, opaque.
        {"OpaqueImage", 3, 1, {{1, 0, 0, 0, 2, 1, "RG"}}, "0", "RG?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string out = Dir + "out.png";
        ASSERT_EQ(Run(BuildGif(c.SW, c.SH, c.Frames), c.N, out), 0);
        const Png p = ReadPng(out);
        EXPECT_EQ(p.Width, c.SW);
        EXPECT_EQ(p.Height, c.SH);
        std::string expected = c.Expected;
        // The window colour is whatever the platform says; it is opaque either way.
        const std::string got = p.Text();
        for (std::size_t i = 0; i < expected.size() && i < got.size(); ++i)
            if (expected[i] == '?' && got[i] != '.') expected[i] = got[i];
        EXPECT_EQ(got, expected);
    }
}

// A write that fails (here: past a file size limit) leaves the target as it
// was and no temporary file behind; one that succeeds replaces the file a
// link names, and the link stays.
TEST_F(ComposeToolTest, OutputIsReplacedWholeOrLeftAlone) {
    namespace fs = std::filesystem;
    // Noise, so that the PNG is well past the limit of the failing runs.
    std::string letters;
    std::uint32_t seed = 1;
    for (int i = 0; i < 64 * 64; ++i) {
        seed = seed * 1664525u + 1013904223u;
        letters += "KRGBWY"[(seed >> 16) % 6];
    }
    const auto gif = BuildGif(64, 64, {{1, 0, 0, 0, 64, 64, letters}});
    const std::string in = Dir + "in.gif", target = Dir + "out.png", link = Dir + "link.png";
    TMemoryStream s;
    gifbuilder::FillStream(s, gif);
    s.SaveToFile(in);
    auto keep = [&] {
        fs::remove(target);
        std::FILE* f = std::fopen(target.c_str(), "wb");
        std::fputs("keep", f);
        std::fclose(f);
    };
    auto content = [&] {
        std::string text(16, '\0');
        std::FILE* f = std::fopen(target.c_str(), "rb");
        text.resize(f ? std::fread(text.data(), 1, text.size(), f) : 0);
        if (f) std::fclose(f);
        return text;
    };
    auto leftovers = [&] {
        int n = 0;
        const std::string hidden = "." + fs::path(target).filename().string();
        for (const auto& e : fs::directory_iterator(fs::path(target).parent_path()))
            if (e.path().filename().string().rfind(hidden, 0) == 0) ++n;
        return n;
    };
    fs::remove(link);
    fs::create_symlink(fs::path(target).filename(), link);
    for (const char* command : {"compose", "frame"}) {
        for (const std::string& out : {target, link}) {
            SCOPED_TRACE(std::string(command) + " -o " + out);
            keep();
            const std::string cmd = std::string("sh -c 'trap \"\" XFSZ; ulimit -f 1; exec \"") + KELMORA_GIF_TOOL +
                                    "\" " + command + " \"" + in + "\" 0 -o \"" + out + "\"' 2>/dev/null";
            const int status = std::system(cmd.c_str());
            EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
            EXPECT_EQ(content(), "keep");
            EXPECT_TRUE(fs::is_symlink(link));
            EXPECT_EQ(leftovers(), 0);
        }
    }
    keep();
    const std::string cmd = std::string("\"") + KELMORA_GIF_TOOL + "\" compose \"" + in + "\" 0 -o \"" + link + "\"";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadPng(target).Width, 64);
    EXPECT_EQ(leftovers(), 0);
    fs::remove(link);
    fs::remove(target);
    fs::remove(in);
}

TEST_F(ComposeToolTest, FailsOnAFrameOutsideTheImage) {
    const std::string out = Dir + "none.png";
    const auto gif = BuildGif(2, 1, {{1, 0, 0, 0, 2, 1, "RG"}});
    EXPECT_EQ(Run(gif, "1", out), 1);
    EXPECT_EQ(Run(gif, "x", out), 2);
    EXPECT_FALSE(std::filesystem::exists(out));
}

} // namespace
} // namespace kelmora
