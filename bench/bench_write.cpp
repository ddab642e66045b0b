// Write benchmark: each library writes its own model of a file back to a
// GIF stream in memory, in the same run.
//   bench_write [--corpus DIR] [--runs N] [--min-bytes N] FILE_OR_DIR...
// Ours: a TGIFImage read from the file, SaveToStream into a memory stream
// (frames keep their compressed data, so nothing is re-encoded). giflib: its
// DGifSlurp model written out the way EGifSpew does (screen, extensions,
// descriptors, every line through EGifPutLine, which encodes the pixels
// again): that is what writing its model costs. Ratio is ours / giflib:
// below 1.0 means we are faster. Our output is read back by giflib with the
// same indices as the file itself; exits 1 when it is not (times never fail it).
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchGIF.h"
#include "BenchImage.h"
#include "GiflibPeer.h"
#include "gif/GIFImage.h"

using namespace kelmora;
using namespace kelmora::bench;
namespace fs = std::filesystem;

namespace {

TBenchArgs Args;
int Unreadable = 0;

std::size_t WriteOurs(TGIFImage& image) {
    TMemoryStream out;
    image.SaveToStream(out);
    return std::size_t(out.GetSize());
}

void BenchFile(const fs::path& path, const std::string& name, double& oursTotal, double& peerTotal, int& slower) {
    const std::vector<std::uint8_t> bytes = ReadFileBytes(path.string());
    std::string why;
    std::vector<TPeerFrame> frames;
    if (!GiflibDecode(bytes, &frames, why)) {
        std::printf("%-44s skipped: giflib refuses it (%s)\n", name.c_str(), why.c_str());
        return;
    }
    TGiflibModel peer;
    if (!peer.Load(bytes, why)) {
        std::printf("%-44s skipped: giflib refuses it (%s)\n", name.c_str(), why.c_str());
        return;
    }
    TGIFImage image;
    LoadGIF(image, bytes, false);
    if (image.FrameCount() == 0) {
        std::printf("%-44s skipped: no frames\n", name.c_str());
        return;
    }
    // The first write completes the model (graphic controls, screen); later
    // ones are what a save of a loaded image costs.
    TMemoryStream ours;
    image.SaveToStream(ours);
    std::vector<TPeerFrame> back;
    const bool readsBack = GiflibDecode(ours.Bytes(), &back, why) && back.size() == frames.size() &&
                           std::equal(back.begin(), back.end(), frames.begin(),
                                      [](const auto& a, const auto& b) { return a.Indices == b.Indices; });
    if (!readsBack) ++Unreadable;
    std::vector<std::uint8_t> peerOut;
    const std::size_t peerBytes = peer.Write(peerOut);
    const std::vector<TTiming> t = Args.Time({[&] { peer.Write(peerOut); }, [&] { WriteOurs(image); }});
    const double ratio = t[1].MedianMs / t[0].MedianMs;
    std::printf("%-44s %5d %9.3f %9.3f %7.3f %10zu %10zu %4d  %s\n", name.c_str(), image.FrameCount(), t[0].MedianMs,
                t[1].MedianMs, ratio, peerBytes, std::size_t(ours.GetSize()), t[0].Runs, readsBack ? "yes" : "NO");
    peerTotal += t[0].MedianMs;
    oursTotal += t[1].MedianMs;
    if (ratio > 1.0) ++slower;
}

} // namespace

int main(int argc, char** argv) {
    if (!ParseBenchArgs(argc, argv, "bench_write", Args)) return 2;
    std::printf("%-44s %5s %9s %9s %7s %10s %10s %4s  %s\n", "file", "frms", "giflib ms", "ours ms", "ratio",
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
    if (peer > 0) std::printf("%-44s %5s %9.3f %9.3f %7.3f\n", "total", "", peer, ours, ours / peer);
    std::printf("files where writing is slower than giflib's: %d\n", slower);
    if (Unreadable > 0) std::printf("files whose rewrite giflib does not read back the same: %d\n", Unreadable);
    return Unreadable > 0 ? 1 : 0;
}
