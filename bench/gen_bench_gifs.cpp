// Writes the benchmark input set into a folder:
//   gen_bench_gifs OUTDIR            the large synthetic set
//   gen_bench_gifs --seeds GIFDIR LZWDIR
//                                    tiny files (< 2 KB) for the fuzz seed corpora:
//                                    whole GIFs, and for the LZW target each
//                                    frame's code stream behind its 3-byte header
// Content mixes gradients, noise and shapes so that LZW finds strings of all
// lengths, neither a flat field nor pure noise.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "BenchGIF.h"

using namespace kelmora::bench;

namespace {

std::string LzwDir; // set in seed mode

void Save(const std::string& dir, const std::string& name, const TGIFPlan& spec) {
    const std::vector<std::uint8_t> bytes = WriteGIF(spec);
    WriteFileBytes(dir + "/" + name, bytes);
    std::printf("%-34s %9zu bytes\n", name.c_str(), bytes.size());
    if (LzwDir.empty()) return;
    std::vector<TCodeStream> streams;
    std::string why;
    ScanCodeStreams(bytes, streams, why);
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const TCodeStream& s = streams[i];
        // width, height, colour depth - 1 | interlaced << 3, code stream
        std::vector<std::uint8_t> seed(3 + s.Data.size());
        seed[0] = std::uint8_t(s.Width);
        seed[1] = std::uint8_t(s.Height);
        seed[2] = std::uint8_t((s.ColorBits - 1) | (s.Interlaced ? 8 : 0));
        std::copy(s.Data.begin(), s.Data.end(), seed.begin() + 3);
        WriteFileBytes(LzwDir + "/" + name.substr(0, name.size() - 4) + "-" + std::to_string(i) + ".lzw", seed);
    }
}

void WriteBenchSet(const std::string& dir) {
    Save(dir, "large-2000x2000-256c.gif", StillPlan(2000, 2000, 8, false, 30, 11));
    Save(dir, "noisy-1000x1000-256c.gif", StillPlan(1000, 1000, 8, false, 400, 12));
    Save(dir, "interlaced-1200x1200-256c.gif", StillPlan(1200, 1200, 8, true, 30, 13));
    Save(dir, "colors2-2000x2000.gif", StillPlan(2000, 2000, 1, false, 10, 14));
    Save(dir, "colors16-2000x2000.gif", StillPlan(2000, 2000, 4, false, 20, 15));
    Save(dir, "frames-300x200x200-256c.gif", AnimationPlan(200, 200, 300, 8));
    // The classes of generated files the decoder's speed is judged on.
    Save(dir, "still-4096x2048-16c.gif", StillPlan(4096, 2048, 4, false, 20, 31));
    Save(dir, "still-4096x2048-2c.gif", StillPlan(4096, 2048, 1, false, 10, 32));
    Save(dir, "still-1600x1200-8c.gif", StillPlan(1600, 1200, 3, false, 20, 33));
    Save(dir, "noise-20x1024x768-256c.gif", AnimationPlan(1024, 768, 20, 8, 1000));
    Save(dir, "noise-20x1024x768-8c.gif", AnimationPlan(1024, 768, 20, 3, 1000));
    Save(dir, "local-300x480x360-256c.gif", LocalTablesPlan(480, 360, 300));
}

// Tiny files that reach the reader's branches: each bit depth, interlace,
// local tables, transparency, disposal, several frames, comment and loop.
void WriteSeeds(const std::string& dir) {
    Save(dir, "seed-1bit.gif", StillPlan(8, 5, 1, false, 100, 21));
    Save(dir, "seed-2bit-interlaced.gif", StillPlan(7, 13, 2, true, 100, 22));
    Save(dir, "seed-4bit.gif", StillPlan(17, 9, 4, false, 50, 23));
    Save(dir, "seed-8bit-interlaced.gif", StillPlan(20, 11, 8, true, 50, 24));
    // Long enough for the codes to widen to 10 bits.
    Save(dir, "seed-1bit-wide.gif", StillPlan(120, 80, 1, false, 3, 25));
    TGIFPlan anim = AnimationPlan(10, 8, 3, 3);
    anim.Comment = "seed comment";
    anim.Frames[1].Left = 2;
    anim.Frames[1].Top = 1;
    anim.Frames[1].Width = 6;
    anim.Frames[1].Height = 5;
    anim.Frames[1].Indices.resize(30);
    anim.Frames[1].TransparentIndex = 3;
    anim.Frames[1].Disposal = 2;
    anim.Frames[2].LocalBits = 2;
    anim.Frames[2].LocalPalette = BenchPalette(2);
    for (std::uint8_t& v : anim.Frames[2].Indices) v &= 3;
    anim.Frames[2].Disposal = 3;
    Save(dir, "seed-animation.gif", anim);
}

} // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 4 && std::strcmp(argv[1], "--seeds") == 0) {
            LzwDir = argv[3];
            WriteSeeds(argv[2]);
        } else if (argc == 2) {
            WriteBenchSet(argv[1]);
        } else {
            std::fprintf(stderr, "usage: gen_bench_gifs OUTDIR | --seeds GIFDIR LZWDIR\n");
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gen_bench_gifs: %s\n", e.what());
        return 1;
    }
    return 0;
}
