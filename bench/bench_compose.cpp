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
#include "platform/graphics/Streams.h"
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

std::uint32_t NextRandom(std::uint32_t& State) {
    State = State * 1664525u + 1013904223u;
    return State >> 8;
}

std::vector<TGenFrame> MakeFrames() {
    std::vector<TGenFrame> Frames;
    std::uint32_t Seed = 12345;
    for (int I = 0; I < FrameTotal; ++I) {
        TGenFrame F;
        if (I == 0 || I % 60 == 0) {
            // Full screen; the later ones restore to background and restart the replay.
            F.Width = ScreenW;
            F.Height = ScreenH;
            F.Disposal = I == 0 ? 1 : 2;
        } else {
            F.Width = 24 + int(NextRandom(Seed) % 136);
            F.Height = 16 + int(NextRandom(Seed) % 104);
            F.Left = int(NextRandom(Seed) % std::uint32_t(ScreenW - F.Width + 1));
            F.Top = int(NextRandom(Seed) % std::uint32_t(ScreenH - F.Height + 1));
            // No 3: stb_image 2.27 reads before its output buffer when it
            // restores a previous frame. The undefined 4 costs us the same
            // (the frame's area is saved and put back).
            static constexpr std::uint8_t Mix[] = {1, 0, 1, 2, 4, 1, 0, 4};
            F.Disposal = Mix[NextRandom(Seed) % 8];
        }
        F.Transparent = I % 3 != 0;
        F.Indices.resize(std::size_t(F.Width) * F.Height);
        const int Shade = int(NextRandom(Seed) % 200);
        for (int Y = 0; Y < F.Height; ++Y)
            for (int X = 0; X < F.Width; ++X) {
                std::uint8_t V = std::uint8_t((Shade + X / 4 + Y / 3) % 250);
                // A ring of holes: the transparent index where the patch is empty.
                const int DX = X - F.Width / 2, DY = Y - F.Height / 2;
                const int R2 = DX * DX + DY * DY;
                if (F.Transparent && (R2 % 97 < 30 || (X / 8 + Y / 8) % 5 == 0)) V = TransparentIdx;
                F.Indices[std::size_t(Y) * F.Width + X] = V;
            }
        Frames.push_back(std::move(F));
    }
    return Frames;
}

void Put16(std::vector<std::uint8_t>& Out, int V) {
    Out.push_back(std::uint8_t(V));
    Out.push_back(std::uint8_t(V >> 8));
}

// GIF89a with a 256-colour global table; each frame gets a graphic control
// extension (disposal, transparency, 4/100 s) and LZW data from the library's
// encoder.
std::vector<std::uint8_t> WriteAnimation(const std::vector<TGenFrame>& Frames) {
    std::vector<std::uint8_t> Out = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(Out, ScreenW);
    Put16(Out, ScreenH);
    Out.insert(Out.end(), {0xF7, 0, 0});
    for (int I = 0; I < 256; ++I) Out.insert(Out.end(), {std::uint8_t(I), std::uint8_t(255 - I), std::uint8_t(I * 7)});
    for (const TGenFrame& F : Frames) {
        Out.insert(Out.end(), {0x21, 0xF9, 4, std::uint8_t((F.Disposal << 2) | (F.Transparent ? 1 : 0))});
        Put16(Out, 4);
        Out.insert(Out.end(), {TransparentIdx, 0, 0x2C});
        Put16(Out, F.Left);
        Put16(Out, F.Top);
        Put16(Out, F.Width);
        Put16(Out, F.Height);
        Out.push_back(0);
        const std::vector<std::uint8_t> Bits = bench::PackDIB(F.Indices.data(), F.Width, F.Height, 8);
        TMemoryStream Data;
        EncodeLZW(Data, TDIBHeader{F.Width, F.Height, 8}, false, {}, Bits.data());
        Out.insert(Out.end(), Data.Bytes().begin(), Data.Bytes().end());
    }
    Out.push_back(0x3B);
    return Out;
}

// What playback does per tick, for every frame in order.
std::uint64_t PlayThrough(TGIFImage& Image) {
    TFrameComposer Composer;
    std::uint64_t Sum = 0;
    for (int I = 0; I < Image.FrameCount(); ++I) {
        TColor TransColor = clNone;
        const TBitmap& Picture = Composer.Compose(Image, I, TransColor, true);
        Sum += Picture.Bits()[std::size_t(I) * 4 % Picture.ImageSize()];
    }
    return Sum;
}

} // namespace

int main() {
    const std::vector<TGenFrame> Frames = MakeFrames();
    const std::vector<std::uint8_t> Gif = WriteAnimation(Frames);

    volatile std::uint64_t Sink = 0;
    auto Ours = [&] {
        TGIFImage Image;
        bench::LoadGIF(Image, Gif);
        Sink = Sink + PlayThrough(Image);
    };
    auto Stb = [&] {
        int* Delays = nullptr;
        int W = 0, H = 0, Z = 0, Comp = 0;
        stbi_uc* Pixels = stbi_load_gif_from_memory(Gif.data(), int(Gif.size()), &Delays, &W, &H, &Z, &Comp, 4);
        if (!Pixels || Z != FrameTotal) {
            std::fprintf(stderr, "stb failed on the generated animation\n");
            std::exit(1);
        }
        Sink = Sink + Pixels[std::size_t(W) * H * 4 * (Z - 1)];
        stbi_image_free(Pixels);
        stbi_image_free(Delays);
    };

    // The steady state of a looping playback: frames already decoded.
    TGIFImage Decoded;
    bench::LoadGIF(Decoded, Gif);
    for (int I = 0; I < Decoded.FrameCount(); ++I) Decoded.FrameAt(I)->Bitmap();
    auto OursWarm = [&] { Sink = Sink + PlayThrough(Decoded); };

    // The control itself: each tick composes and paints on a (headless) form.
    bench::THeadlessControl Control(ScreenW, ScreenH);
    TGIFAnimator* Animator = Control.Animator;
    Animator->SetImage(&Decoded);
    for (int I = 0; I < Animator->Image()->FrameCount(); ++I) Animator->Image()->FrameAt(I)->Bitmap();
    auto Ticks = [&] {
        for (int I = 0; I < FrameTotal; ++I) Animator->StepFrame(&Animator->AnimationTimer());
    };

    const std::vector<bench::TTiming> T = bench::TimeRounds({Ours, Stb, OursWarm, Ticks});
    std::printf("compose %d frames of %dx%d (%zu bytes of GIF)\n", FrameTotal, ScreenW, ScreenH, Gif.size());
    std::printf("  ours, decode + compose every frame: %8.2f ms (%d runs)\n", T[0].MedianMs, T[0].Runs);
    std::printf("  stb_image load_gif:                 %8.2f ms (%d runs)\n", T[1].MedianMs, T[1].Runs);
    std::printf("  ratio ours/stb: %.3f\n", T[0].MedianMs / T[1].MedianMs);
    std::printf("  ours, compose only (frames decoded, as when looping): %8.2f ms; ratio to stb %.3f\n", T[2].MedianMs,
                T[2].MedianMs / T[1].MedianMs);
    std::printf("  ours, control ticks (compose + paint), frames decoded:  %8.2f ms; ratio to stb %.3f\n",
                T[3].MedianMs, T[3].MedianMs / T[1].MedianMs);
    return 0;
}
