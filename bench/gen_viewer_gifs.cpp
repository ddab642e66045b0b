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

// W x H indices: a diagonal gradient shifted by Phase, vertical bars and a
// disc whose place follows Phase.
std::vector<std::uint8_t> Picture(int W, int H, int Phase) {
    std::vector<std::uint8_t> px(std::size_t(W) * std::size_t(H));
    const int cx = (Phase * 7) % W, cy = H / 2, r = std::max(4, H / 5);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            int v = ((x + y + Phase * 3) / 8) % 200;
            if ((x / 24 + Phase) % 9 == 0) v = 220 + (y / 16) % 20;
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r) v = 250 + ((x ^ y) & 3);
            px[std::size_t(y) * std::size_t(W) + std::size_t(x)] = std::uint8_t(v);
        }
    return px;
}

TIndexFrame Frame(int Left, int Top, int W, int H, int Phase, std::uint16_t DelayCs) {
    TIndexFrame f;
    f.Left = Left;
    f.Top = Top;
    f.Width = W;
    f.Height = H;
    f.DelayCs = DelayCs;
    f.Indices = Picture(W, H, Phase);
    return f;
}

void Save(const std::string& Path, const TGIFPlan& Plan) {
    WriteFileBytes(Path, WriteGIF(Plan));
    std::printf("%s\n", Path.c_str());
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
