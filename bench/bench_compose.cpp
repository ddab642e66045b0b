// Composing every frame of a long animation: our playback path (the
// incremental composer a tick uses, frames decoded on first use) against
// stb_image's animated-GIF loader, which decodes and composes every frame
// into RGBA, in the same run.
//
// The input is generated here: 300 frames of 320 x 240 with a full-screen
// first frame, partial patches with transparent pixels, disposal methods
// 0, 1, 2 and 4 mixed, and an occasional full-screen restore-to-background
// frame that restarts the replay.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchControl.h"
#include "BenchGIF.h"
#include "BenchImage.h"
#include "animator/Compose.h"
#include "animator/GIFAnimator.h"
#include "gif/GIFImage.h"
#include "gif/LZW.h"
#include "platform/core/Streams.h"
#include "platform/headless/HeadlessWindowSystem.h"
#include "platform/windowing/Forms.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_GIF
#include <stb/stb_image.h>

namespace {

using namespace kelmora;

constexpr int ScreenW = 320;
constexpr int ScreenH = 240;
constexpr int FrameTotal = 300;
constexpr std::uint8_t TransparentIdx = 255;

struct TGenFrame {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    std::uint8_t Disposal = 0;
    bool Transparent = false;
    std::vector<std::uint8_t> Indices; // top row first
};

std::uint32_t NextRandom(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

std::vector<TGenFrame> MakeFrames() {
    std::vector<TGenFrame> frames;
    std::uint32_t seed = 12345;
    for (int i = 0; i < FrameTotal; ++i) {
        TGenFrame f;
        if (i == 0 || i % 60 == 0) {
            // Full screen; the later ones restore to background and restart the replay.
            f.Width = ScreenW;
            f.Height = ScreenH;
            f.Disposal = i == 0 ? 1 : 2;
        } else {
            f.Width = 24 + int(NextRandom(seed) % 136);
            f.Height = 16 + int(NextRandom(seed) % 104);
            f.Left = int(NextRandom(seed) % std::uint32_t(ScreenW - f.Width + 1));
            f.Top = int(NextRandom(seed) % std::uint32_t(ScreenH - f.Height + 1));
            // No 3: stb_image 2.27 reads before its output buffer when it
            // restores a previous frame. The undefined 4 costs us the same
            // (the frame's area is saved and put back).
            static constexpr std::uint8_t Mix[] = {1, 0, 1, 2, 4, 1, 0, 4};
            f.Disposal = Mix[NextRandom(seed) % 8];
        }
        f.Transparent = i % 3 != 0;
        f.Indices.resize(std::size_t(f.Width) * f.Height);
        const int shade = int(NextRandom(seed) % 200);
        for (int y = 0; y < f.Height; ++y)
            for (int x = 0; x < f.Width; ++x) {
                std::uint8_t v = std::uint8_t((shade + x / 4 + y / 3) % 250);
                // A ring of holes: the transparent index where the patch is empty.
                const int dx = x - f.Width / 2, dy = y - f.Height / 2;
                const int r2 = dx * dx + dy * dy;
                if (f.Transparent && (r2 % 97 < 30 || (x / 8 + y / 8) % 5 == 0)) v = TransparentIdx;
                f.Indices[std::size_t(y) * f.Width + x] = v;
            }
        frames.push_back(std::move(f));
    }
    return frames;
}

void Put16(std::vector<std::uint8_t>& out, int v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

// GIF89a with a 256-colour global table; each frame gets a graphic control
// extension (disposal, transparency, 4/100 s) and LZW data from the library's
// encoder.
std::vector<std::uint8_t> WriteAnimation(const std::vector<TGenFrame>& frames) {
    std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(out, ScreenW);
    Put16(out, ScreenH);
    out.insert(out.end(), {0xF7, 0, 0});
    for (int i = 0; i < 256; ++i) out.insert(out.end(), {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7)});
    for (const TGenFrame& f : frames) {
        out.insert(out.end(), {0x21, 0xF9, 4, std::uint8_t((f.Disposal << 2) | (f.Transparent ? 1 : 0))});
        Put16(out, 4);
        out.insert(out.end(), {TransparentIdx, 0, 0x2C});
        Put16(out, f.Left);
        Put16(out, f.Top);
        Put16(out, f.Width);
        Put16(out, f.Height);
        out.push_back(0);
        const std::vector<std::uint8_t> bits = bench::PackDIB(f.Indices.data(), f.Width, f.Height, 8);
        TMemoryStream data;
        EncodeLZW(data, TDIBHeader{f.Width, f.Height, 8}, false, {}, bits.data());
        out.insert(out.end(), data.Bytes().begin(), data.Bytes().end());
    }
    out.push_back(0x3B);
    return out;
}

// What playback does per tick, for every frame in order.
std::uint64_t PlayThrough(TGIFImage& image) {
    TFrameComposer composer;
    std::uint64_t sum = 0;
    for (int i = 0; i < image.FrameCount(); ++i) {
        TColor transColor = clNone;
        const TBitmap& picture = composer.Compose(image, i, transColor, true);
        sum += picture.Bits()[std::size_t(i) * 4 % picture.ImageSize()];
    }
    return sum;
}

} // namespace

int main() {
    const std::vector<TGenFrame> frames = MakeFrames();
    const std::vector<std::uint8_t> gif = WriteAnimation(frames);

    volatile std::uint64_t sink = 0;
    auto ours = [&] {
        TGIFImage image;
        bench::LoadGIF(image, gif);
        sink = sink + PlayThrough(image);
    };
    auto stb = [&] {
        int* delays = nullptr;
        int w = 0, h = 0, z = 0, comp = 0;
        stbi_uc* pixels = stbi_load_gif_from_memory(gif.data(), int(gif.size()), &delays, &w, &h, &z, &comp, 4);
        if (!pixels || z != FrameTotal) {
            std::fprintf(stderr, "stb failed on the generated animation\n");
            std::exit(1);
        }
        sink = sink + pixels[std::size_t(w) * h * 4 * (z - 1)];
        stbi_image_free(pixels);
        stbi_image_free(delays);
    };

    // The steady state of a looping playback: frames already decoded (kept
    // whatever the animation's size, so that only composition is timed).
    TGIFImage decoded;
    decoded.SetDecodePolicy({INT64_MAX, DefaultPlayingFrames});
    bench::LoadGIF(decoded, gif);
    for (int i = 0; i < decoded.FrameCount(); ++i) decoded.FrameAt(i)->Bitmap();
    auto oursWarm = [&] { sink = sink + PlayThrough(decoded); };

    // The control itself: each tick composes and paints on a (headless) form.
    bench::THeadlessControl control(ScreenW, ScreenH);
    TGIFAnimator* animator = control.Animator;
    animator->Image()->SetDecodePolicy({INT64_MAX, DefaultPlayingFrames});
    animator->SetImage(&decoded);
    for (int i = 0; i < animator->Image()->FrameCount(); ++i) animator->Image()->FrameAt(i)->Bitmap();
    auto ticks = [&] {
        for (int i = 0; i < FrameTotal; ++i) animator->StepFrame(&animator->AnimationTimer());
    };

    const std::vector<bench::TTiming> t = bench::TimeRounds({ours, stb, oursWarm, ticks});
    std::printf("compose %d frames of %dx%d (%zu bytes of GIF)\n", FrameTotal, ScreenW, ScreenH, gif.size());
    std::printf("  ours, decode + compose every frame: %8.2f ms (%d runs)\n", t[0].MedianMs, t[0].Runs);
    std::printf("  stb_image load_gif:                 %8.2f ms (%d runs)\n", t[1].MedianMs, t[1].Runs);
    std::printf("  ratio ours/stb: %.3f\n", t[0].MedianMs / t[1].MedianMs);
    std::printf("  ours, compose only (frames decoded, as when looping): %8.2f ms; ratio to stb %.3f\n", t[2].MedianMs,
                t[2].MedianMs / t[1].MedianMs);
    std::printf("  ours, control ticks (compose + paint), frames decoded:  %8.2f ms; ratio to stb %.3f\n",
                t[3].MedianMs, t[3].MedianMs / t[1].MedianMs);
    return 0;
}
