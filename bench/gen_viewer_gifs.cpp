// Writes the viewer benchmark's input into a folder:
//   anim-1920x1080.gif  300 frames at 4 cs: a full first frame, then a 640 x 360
//                       box that moves across it (each frame left in place)
//   anim-480x360.gif    300 full-screen frames at 4 cs
//   still-4000x3000.gif one frame
// Pictures are gradients with bars and a disc, so that LZW has strings of all
// lengths; written by the benchmarks' own minimal writer over our encoder.
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

#include "BenchGIF.h"

using namespace kelmora::bench;

namespace {

std::vector<TRGB> Palette() {
    std::vector<TRGB> p(256);
    for (int i = 0; i < 256; ++i)
        p[std::size_t(i)] = {std::uint8_t(i), std::uint8_t(127 + 127 * std::sin(i / 40.0)), std::uint8_t(255 - i)};
    return p;
}

// w x h indices: a diagonal gradient shifted by phase, vertical bars and a
// disc whose place follows phase.
std::vector<std::uint8_t> Picture(int w, int h, int phase) {
    std::vector<std::uint8_t> px(std::size_t(w) * std::size_t(h));
    const int cx = (phase * 7) % w, cy = h / 2, r = std::max(4, h / 5);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int v = ((x + y + phase * 3) / 8) % 200;
            if ((x / 24 + phase) % 9 == 0) v = 220 + (y / 16) % 20;
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r) v = 250 + ((x ^ y) & 3);
            px[std::size_t(y) * std::size_t(w) + std::size_t(x)] = std::uint8_t(v);
        }
    return px;
}

TIndexFrame Frame(int left, int top, int w, int h, int phase, std::uint16_t delayCs) {
    TIndexFrame f;
    f.Left = left;
    f.Top = top;
    f.Width = w;
    f.Height = h;
    f.DelayCs = delayCs;
    f.Indices = Picture(w, h, phase);
    return f;
}

void Save(const std::string& path, const TGIFPlan& plan) {
    WriteFileBytes(path, WriteGIF(plan));
    std::printf("%s\n", path.c_str());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_viewer_gifs OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    try {
        TGIFPlan hd{1920, 1080, 8, Palette(), true, {}, {}};
        hd.Frames.push_back(Frame(0, 0, 1920, 1080, 0, 4));
        for (int i = 1; i < 300; ++i) {
            const int x = (i * 37) % (1920 - 640), y = (i * 23) % (1080 - 360);
            hd.Frames.push_back(Frame(x, y, 640, 360, i, 4));
        }
        Save(dir + "/anim-1920x1080.gif", hd);

        TGIFPlan small{480, 360, 8, Palette(), true, {}, {}};
        for (int i = 0; i < 300; ++i) small.Frames.push_back(Frame(0, 0, 480, 360, i, 4));
        Save(dir + "/anim-480x360.gif", small);

        TGIFPlan still{4000, 3000, 8, Palette(), false, {}, {}};
        still.Frames.push_back(Frame(0, 0, 4000, 3000, 5, 0));
        Save(dir + "/still-4000x3000.gif", still);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gen_viewer_gifs: %s\n", e.what());
        return 1;
    }
    return 0;
}
