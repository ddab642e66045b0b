// What `kelmora-gif encode` writes, read by giflib and composed by a minimal
// composer written here, shows frame for frame what our own composer shows:
// over small versions of the benchmark's kinds of input (synthetic video, a
// screen recording, a photo-like sequence, a corpus animation, and pictures
// with clear parts) and the options that change what is written.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>

#include "GiflibCompose.h"
#include "ScratchFolder.h"
#include "gif/GIFImage.h"
#include "gifcli/ComposeCommand.h"
#include "gifcli/GifCli.h"
#include "platform/graphics/PngFormat.h"

namespace kelmora {
namespace {

namespace fs = std::filesystem;

#ifndef KELMORA_CORPUS_DIR
#define KELMORA_CORPUS_DIR ""
#endif

using giflibpeer::ComposeWithGiflib;
using giflibpeer::TComposed;

// A picture as a function of the pixel and the frame number (clNone: clear).
using TSource = std::function<TColor(int x, int y, int frame)>;

struct TInput {
    const char* Name;
    int Width, Height, Frames;
    TSource Colour;
};

std::uint8_t Byte(double v) { return std::uint8_t(std::clamp(v, 0.0, 255.0)); }

// Small versions of the benchmark's generated sets.
const TInput Inputs[] = {
    // Moving colour bars over a gradient, a box crossing them, a noisy strip:
    // far more than 256 colours, most pixels changing.
    {"synthetic video", 40, 24, 5,
     [](int x, int y, int f) {
         if (x >= 4 + 6 * f && x < 12 + 6 * f && y >= 9 && y < 16) return RGB(250, 250, 250);
         if (y < 8) {
             static const TColor Bars[] = {clRed, clLime, clBlue, RGB(255, 255, 0), RGB(0, 255, 255), RGB(255, 0, 255)};
             return Bars[std::size_t((x + 3 * f) / 8 % 6)];
         }
         if (y >= 20) return RGB(Byte((x * 37 + y * 11 + f * 53) % 256), Byte(x * 5), Byte(128 + f * 9));
         return RGB(Byte(x * 5 + f * 7), Byte(y * 7), Byte(255 - x * 4 - f * 3));
     }},
    // A still window, a cursor moving over it, text scrolling in a pane.
    {"screen recording", 64, 40, 6,
     [](int x, int y, int f) {
         const int cx = 5 + 9 * f, cy = 20 + (f % 3);
         if (x >= cx && x < cx + 3 && y >= cy && y < cy + 4) return clBlack;
         if (y < 4) return RGB(48, 80, 160);
         if (x < 14) return RGB(221, 221, 221);
         if (x >= 20 && x < 60 && y >= 8 && y < 36) {
             const int line = (y - 8 + 2 * f) / 3, row = (y - 8 + 2 * f) % 3;
             const bool ink = row < 2 && ((x * 7 + line * 13) % 5 < 3) && x < 30 + (line * 17) % 28;
             return ink ? RGB(40, 40, 40) : RGB(255, 255, 255);
         }
         return RGB(244, 244, 244);
     }},
    // Smooth gradients whose hue drifts, with a soft blob: a photograph's
    // many near-equal colours.
    {"photo-like", 32, 24, 5,
     [](int x, int y, int f) {
         const double dx = x - 14 - 2 * f, dy = y - 15, blob = 90 * std::exp(-(dx * dx + dy * dy) / 60);
         return RGB(Byte(60 + x * 3 + blob), Byte(90 + y * 4 + f * 6 + blob / 2), Byte(160 - x * 2 + y + f * 4));
     }},
    // Clear pixels that come and go: what disposal and transparency are for.
    {"clear parts", 32, 24, 5,
     [](int x, int y, int f) {
         if ((x / 4 + y / 4 + f) % 3 == 0 && y > 4) return clNone;
         return RGB(Byte(x * 8), Byte(y * 10), Byte(f * 50));
     }},
};

void PrintTo(const TInput& input, std::ostream* os) { *os << input.Name; }

// The option combinations that change what is written.
struct TOptions {
    bool Optimize;
    const char* Palette;
    const char* Dither;
    const char* Colors;
};

std::vector<TOptions> AllOptions() {
    std::vector<TOptions> out;
    for (const bool optimize : {true, false})
        for (const char* palette : {"global", "per-frame", "auto"})
            for (const char* dither : {"none", "floyd-steinberg", "ordered"})
                for (const char* colors : {"16", "256"}) out.push_back({optimize, palette, dither, colors});
    return out;
}

class EncodeComposedByGiflib : public ::testing::Test {
protected:
    EncodeComposedByGiflib() : dir(ScratchFolder("kelmora-encode-giflib")) {}
    ~EncodeComposedByGiflib() override { fs::remove_all(dir); }
    std::string Path(const std::string& name) const { return (dir / name).string(); }

    std::vector<std::string> WriteInput(const TInput& input) const {
        std::vector<std::string> files;
        for (int f = 0; f < input.Frames; ++f) {
            TBitmap picture(input.Width, input.Height);
            for (int y = 0; y < input.Height; ++y)
                for (int x = 0; x < input.Width; ++x) picture.SetPixelColor(x, y, input.Colour(x, y, f));
            const std::vector<std::uint8_t> png = WritePNG(picture);
            TMemoryStream s;
            s.WriteBuffer(png.data(), png.size());
            files.push_back(Path("f" + std::to_string(f) + ".png"));
            s.SaveToFile(files.back());
        }
        return files;
    }

    // Encodes inputs under every option combination and compares giflib's
    // composition of each output with ours.
    void CheckEveryCombination(const std::vector<std::string>& inputs) {
        for (const TOptions& o : AllOptions()) {
            SCOPED_TRACE(testing::Message() << (o.Optimize ? "--optimize" : "--no-optimize") << " --palette "
                                            << o.Palette << " --dither " << o.Dither << " --colors " << o.Colors);
            const std::string out = Path("out.gif");
            std::vector<std::string> args = {
                "encode",  "-o",       out,      "--delay",  "100",    "--palette",
                o.Palette, "--dither", o.Dither, "--colors", o.Colors, o.Optimize ? "--optimize" : "--no-optimize"};
            args.insert(args.end(), inputs.begin(), inputs.end());
            std::ostringstream stdOut, stdErr;
            ASSERT_EQ(gifcli::Run(args, stdOut, stdErr), 0) << stdErr.str();
            TComposed peer;
            std::string why;
            ASSERT_TRUE(ComposeWithGiflib(out, peer, why)) << why;
            gifcli::TShownFrames ours(out);
            ASSERT_EQ(ours.Image().FrameCount(), int(peer.Screens.size()));
            ASSERT_EQ(ours.Image().ScreenWidth(), peer.Width);
            ASSERT_EQ(ours.Image().ScreenHeight(), peer.Height);
            for (std::size_t n = 0; n < peer.Screens.size(); ++n) {
                SCOPED_TRACE(testing::Message() << "frame " << n);
                const std::unique_ptr<TBitmap> shown = ours.Picture(int(n));
                ASSERT_EQ(shown->Width(), peer.Width);
                ASSERT_EQ(shown->Height(), peer.Height);
                // Where nothing is drawn our control shows its background:
                // clear under a frame with a transparent index, else the
                // image's background colour.
                const TColor background = ours.Image().BackgroundColor();
                for (int y = 0; y < peer.Height; ++y)
                    for (int x = 0; x < peer.Width; ++x) {
                        const std::uint32_t theirs =
                            peer.Screens[n][std::size_t(y) * std::size_t(peer.Width) + std::size_t(x)];
                        const std::uint32_t px = reinterpret_cast<const std::uint32_t*>(shown->ScanLine(y))[x];
                        std::uint32_t want = theirs;
                        if (theirs == 0 && !peer.Transparent[n])
                            want = background == clNone ? 0 : OpaquePixel(background);
                        const std::uint32_t got = PixelIsOpaque(px) ? px | 0xFF000000u : 0;
                        ASSERT_EQ(got, want) << "at " << x << "," << y;
                    }
            }
        }
    }

    fs::path dir;
};

class EncodeGeneratedComposedByGiflib : public EncodeComposedByGiflib, public ::testing::WithParamInterface<TInput> {};

TEST_P(EncodeGeneratedComposedByGiflib, EveryFrameAsOurComposerShowsIt) {
    CheckEveryCombination(WriteInput(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Inputs, EncodeGeneratedComposedByGiflib, ::testing::ValuesIn(Inputs),
                         [](const ::testing::TestParamInfo<TInput>& info) {
                             std::string name = info.param.Name;
                             std::replace_if(
                                 name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return name;
                         });

// A real animation, its frames as composed, re-encoded.
TEST_F(EncodeComposedByGiflib, CorpusAnimationEveryFrameAsOurComposerShowsIt) {
    const fs::path gif = fs::path(KELMORA_CORPUS_DIR) / "image-gif/tests/samples/moon_impact.gif";
    if (std::string(KELMORA_CORPUS_DIR).empty() || !fs::exists(gif)) GTEST_SKIP() << "no corpus";
    CheckEveryCombination({gif.string()});
}

} // namespace
} // namespace kelmora
