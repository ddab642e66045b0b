// The kelmora program on Qt's offscreen platform: its screenshot of the
// start state shows frame 0 of the built-in animation at the animator's
// place over the window colour; options and failures end as documented.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>

#include "Process.h"
#include "animator/GIFAnimator.h"
#include "platform/headless/HeadlessWindowSystem.h"
#include "platform/windowing/Forms.h"

namespace kelmora {
namespace {

namespace fs = std::filesystem;

// Pixels are four bytes each, rows from the top with no padding. At drops alpha and does not check
// its range, so callers assert the size first. With a width of 276, At(43, 95) starts at byte (95
// * 276 + 43) * 4 = 105052.
struct TPng {
    int Width = 0, Height = 0;
    std::vector<std::uint8_t> Rgba;
    TColor At(int X, int Y) const {
        const std::uint8_t* p = &Rgba[(std::size_t(Y) * std::size_t(Width) + std::size_t(X)) * 4];
        return RGB(p[0], p[1], p[2]);
    }
};

// A file that cannot be opened as PNG records a test failure and returns a 0 x 0 image, which the
// caller's size assertions then stop at.
TPng ReadPng(const std::string& Path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    TPng out;
    if (!png_image_begin_read_from_file(&image, Path.c_str())) {
        ADD_FAILURE() << image.message;
        return out;
    }
    // Has to be set between the two libpng calls: PNG_IMAGE_SIZE and the final read both depend on
    // it.
    image.format = PNG_FORMAT_RGBA;
    out.Width = int(image.width);
    out.Height = int(image.height);
    out.Rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.Rgba.data(), 0, nullptr)) ADD_FAILURE() << image.message;
    return out;
}

class ProgramTest : public ::testing::Test {
protected:
    ProgramTest() : dir(fs::path(KELMORA_SCRATCH_DIR) / ::testing::UnitTest::GetInstance()->current_test_info()->name()) {
        fs::create_directories(dir);
        // Set before a test starts the program, which can then run without a display; the 1
        // replaces a value already in the environment.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    ~ProgramTest() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(ProgramTest, TheStartScreenshotShowsFrameZeroOfTheBuiltInAnimation) {
    const std::string shot = (dir / "start.png").string();
    const auto r = testprocess::Run({KELMORA_PROGRAM, "--screenshot", shot});
    ASSERT_EQ(r.Status, 0) << r.Err;
    const TPng png = ReadPng(shot);
    ASSERT_EQ(png.Width, 276);
    ASSERT_EQ(png.Height, 317);

    // What the animator shows of frame 0: alpha 0 where the window shows through.
    THeadlessWindowSystem ws;
    // Declared after the window system it refers to and before the animator, so destruction runs
    // animator, application, window system.
    TApplication app(ws);
    TGIFAnimator animator(nullptr);
    animator.Image()->LoadFromFile(KELMORA_ASSETS_DIR "/builtin.gif");
    const auto picture = animator.ShownPicture();
    ASSERT_EQ(picture->Width(), 70);
    const TColor window = ColorToRGB(clBtnFace);
    // Counted, so that a shifted picture gives one failure and not up to 4900.
    int mismatches = 0;
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 70; ++x) {
            const std::uint32_t px = *reinterpret_cast<const std::uint32_t*>(picture->ScanLine(y) + 4 * x);
            // Transparent pixels are expected in the window colour, the others in their own.
            const TColor expected = PixelIsOpaque(px) ? PixelToColor(px) : window;
            if (png.At(43 + x, 95 + y) != expected) ++mismatches;
        }
    EXPECT_EQ(mismatches, 0);
    // The picture covers columns 43 to 112 and rows 95 to 164, so this point lies in its rows but
    // beyond its right edge.
    EXPECT_EQ(png.At(200, 150), window); // right of the picture: only the window
}

// Status 1 stands for a picture that fails to load, 2 for wrong usage and 0 for success.
TEST_F(ProgramTest, OptionsAndFailedLoadsEndWithTheirStatus) {
    fs::path notes = dir / "notes.txt";
    std::FILE* f = std::fopen(notes.c_str(), "w");
    std::fputs("hi", f);
    std::fclose(f);
    auto r = testprocess::Run({KELMORA_PROGRAM, "--screenshot", (dir / "x.png").string(), notes.string()});
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("kelmora: Unknown picture file extension (.txt)\n"), std::string::npos) << r.Err;
    r = testprocess::Run({KELMORA_PROGRAM, "--bogus"});
    EXPECT_EQ(r.Status, 2);
    // rfind from position 0 tests for a prefix, so the rest of the usage text may change freely.
    EXPECT_EQ(r.Err.rfind("usage: kelmora", 0), 0u);
    r = testprocess::Run({KELMORA_PROGRAM, "--after", "5"});
    EXPECT_EQ(r.Status, 2);
    r = testprocess::Run({KELMORA_PROGRAM, "--version"});
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Out.rfind("kelmora ", 0), 0u);
}

} // namespace
} // namespace kelmora
