// Encode benchmark: EncodeLZW against giflib's encoder on the same index
// rasters, in the same run.
//   bench_encode [--corpus DIR] [--runs N] [--min-bytes N] FILE_OR_DIR...
// The rasters are every frame of each file as giflib decodes it. Ours packs
// them into DIB rows beforehand (its input format) and appends the image data
// to a memory stream; giflib writes a screen descriptor, an image descriptor
// and every line (EGifPutLine) to memory. Ratio is ours / giflib: below 1.0
// means we are faster. Each of our streams is also decoded back by giflib;
// exits 1 when one does not come back the same (times never fail it).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchGIF.h"
#include "GiflibPeer.h"
#include "gif/LZW.h"

using namespace kelmora;
using namespace kelmora::bench;
namespace fs = std::filesystem;

namespace {

TBenchArgs Args;

struct TRaster {
    int Width = 0, Height = 0, ColorBits = 8, Bpp = 8;
    bool Interlaced = false;
    std::vector<std::uint8_t> Indices; // top-down, masked to ColorBits
    std::vector<std::uint8_t> DIB;
};

std::size_t EncodeOurs(const std::vector<TRaster>& rasters) {
    std::size_t bytes = 0;
    for (const TRaster& r : rasters) {
        TMemoryStream out;
        EncodeLZW(out, TDIBHeader{r.Width, r.Height, r.Bpp}, r.Interlaced, nullptr, r.DIB.data());
        bytes += std::size_t(out.GetSize());
    }
    return bytes;
}

std::size_t EncodePeer(const std::vector<TRaster>& rasters) {
    std::size_t bytes = 0;
    std::vector<std::uint8_t> out;
    for (const TRaster& r : rasters)
        bytes += GiflibEncode(r.Indices.data(), r.Width, r.Height, std::max(r.ColorBits, 1), r.Interlaced, out);
    return bytes;
}

// Wraps one of our code streams in a minimal GIF and lets giflib decode it.
bool PeerReadsBack(const TRaster& r) {
    TMemoryStream data;
    EncodeLZW(data, TDIBHeader{r.Width, r.Height, r.Bpp}, r.Interlaced, nullptr, r.DIB.data());
    std::vector<std::uint8_t> gif;
    gif.reserve(data.Bytes().size() + 800);
    for (const char c : std::string("GIF89a")) gif.push_back(std::uint8_t(c));
    auto put16 = [&gif](int v) {
        gif.push_back(std::uint8_t(v));
        gif.push_back(std::uint8_t(v >> 8));
    };
    put16(r.Width);
    put16(r.Height);
    gif.insert(gif.end(), {std::uint8_t(0x80 | (r.ColorBits - 1)), 0, 0});
    gif.resize(gif.size() + (std::size_t(3) << r.ColorBits), 0);
    gif.push_back(0x2C);
    put16(0);
    put16(0);
    put16(r.Width);
    put16(r.Height);
    gif.push_back(r.Interlaced ? 0x40 : 0);
    gif.insert(gif.end(), data.Bytes().begin(), data.Bytes().end());
    gif.push_back(0x3B);
    std::vector<TPeerFrame> back;
    std::string why;
    return GiflibDecode(gif, &back, why) && back.size() == 1 && back[0].Indices == r.Indices;
}

int Unreadable = 0;
double WorstRatio = 0;
std::string WorstFile;

void BenchFile(const fs::path& path, const std::string& name, double& oursTotal, double& peerTotal, int& slower) {
    const std::vector<std::uint8_t> bytes = ReadFileBytes(path.string());
    std::string why;
    std::vector<TPeerFrame> frames;
    if (!GiflibDecode(bytes, &frames, why)) {
        std::printf("%-44s skipped: giflib refuses it (%s)\n", name.c_str(), why.c_str());
        return;
    }
    std::vector<TCodeStream> streams;
    ScanCodeStreams(bytes, streams, why);
    if (streams.size() != frames.size()) {
        std::printf("%-44s skipped: frame count unclear\n", name.c_str());
        return;
    }
    std::vector<TRaster> rasters;
    std::uint64_t pixels = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].Width == 0 || frames[i].Height == 0) continue;
        TRaster r;
        r.Width = frames[i].Width;
        r.Height = frames[i].Height;
        r.ColorBits = std::clamp(streams[i].ColorBits, 1, 8);
        r.Bpp = DIBBitsForColorBits(r.ColorBits);
        r.Interlaced = streams[i].Interlaced;
        r.Indices = std::move(frames[i].Indices);
        for (std::uint8_t& v : r.Indices) v = std::uint8_t(v & ((1 << r.ColorBits) - 1));
        r.DIB = PackDIB(r.Indices.data(), r.Width, r.Height, r.Bpp);
        pixels += std::uint64_t(r.Width) * std::uint64_t(r.Height);
        rasters.push_back(std::move(r));
    }
    if (rasters.empty()) {
        std::printf("%-44s skipped: no pixels\n", name.c_str());
        return;
    }
    const bool readsBack = std::all_of(rasters.begin(), rasters.end(), PeerReadsBack);
    if (!readsBack) ++Unreadable;
    const std::size_t oursBytes = EncodeOurs(rasters), peerBytes = EncodePeer(rasters);
    const std::vector<TTiming> t = Args.Time({[&] { EncodePeer(rasters); }, [&] { EncodeOurs(rasters); }});
    const double ratio = t[1].MedianMs / t[0].MedianMs;
    std::printf("%-44s %5zu %7.2f %9.3f %9.3f %6.2f %10zu %10zu %4d  %s\n", name.c_str(), rasters.size(),
                double(pixels) / 1e6, t[0].MedianMs, t[1].MedianMs, ratio, peerBytes, oursBytes, t[0].Runs,
                readsBack ? "yes" : "NO");
    peerTotal += t[0].MedianMs;
    oursTotal += t[1].MedianMs;
    if (ratio > 1.0) ++slower;
    if (ratio > WorstRatio) {
        WorstRatio = ratio;
        WorstFile = name;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (!ParseBenchArgs(argc, argv, "bench_encode", Args)) return 2;
    std::printf("%-44s %5s %7s %9s %9s %6s %10s %10s %4s  %s\n", "file", "frms", "Mpx", "giflib ms", "ours ms", "ratio",
                "giflib B", "ours B", "runs", "giflib reads ours");
    double ours = 0, peer = 0;
    int slower = 0;
    for (const auto& [path, name] : Args.Inputs) {
        try {
            BenchFile(path, name, ours, peer, slower);
        } catch (const std::exception& e) {
            std::printf("%-44s skipped: %s\n", name.c_str(), e.what());
        }
    }
    if (peer > 0) std::printf("%-44s %5s %7s %9.3f %9.3f %6.2f\n", "total", "", "", peer, ours, ours / peer);
    std::printf("files where the encoder is slower than giflib: %d\n", slower);
    if (!WorstFile.empty()) std::printf("largest ratio: %.2f (%s)\n", WorstRatio, WorstFile.c_str());
    if (Unreadable > 0) std::printf("files whose encoding giflib does not read back: %d\n", Unreadable);
    return Unreadable > 0 ? 1 : 0;
}
