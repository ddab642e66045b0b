// Cost per frame and per extension as their number grows: loading, copying,
// composing every frame of (the playback path) and destroying files of
// 1,000, 10,000 and 100,000 tiny frames, and loading files of as many comment
// extensions; loading is timed against giflib's DGifSlurp in the same run.
// The cost per item must not grow with the count: the program fails when an
// item of the largest file costs more than GrowthLimit times one of the
// middle file. A quadratic path grows 10 times from one to the other; the
// smallest file is shown too, but it stays in the processor's caches, which
// alone makes its items several times cheaper on a busy machine.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchGIF.h"
#include "BenchImage.h"
#include "GiflibPeer.h"
#include "animator/Compose.h"
#include "gif/GIFImage.h"

namespace {

using namespace kelmora;

constexpr int Counts[] = {1000, 10000, 100000};
constexpr double GrowthLimit = 3.0;
constexpr int ScreenSide = 16;

void Put16(std::vector<std::uint8_t>& out, int v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

std::vector<std::uint8_t> Header() {
    std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(out, ScreenSide);
    Put16(out, ScreenSide);
    out.insert(out.end(), {0xF1, 0, 0}); // 4-entry global table
    out.insert(out.end(), {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255});
    return out;
}

// One 1 x 1 frame of index pixel at (x, y): code size 2, codes 4, pixel, 5.
void PutTinyFrame(std::vector<std::uint8_t>& out, int x, int y, int pixel, int disposal) {
    out.insert(out.end(), {0x21, 0xF9, 4, std::uint8_t(disposal << 2), 1, 0, 0, 0, 0x2C});
    Put16(out, x);
    Put16(out, y);
    Put16(out, 1);
    Put16(out, 1);
    out.push_back(0);
    out.insert(out.end(), {2, 2, std::uint8_t(0x04 | (pixel << 3) | 0x40), 0x01, 0});
}

std::vector<std::uint8_t> ManyFrames(int n) {
    std::vector<std::uint8_t> out = Header();
    for (int i = 0; i < n; ++i) PutTinyFrame(out, i % ScreenSide, (i / ScreenSide) % ScreenSide, 1 + i % 3, i % 3);
    out.push_back(0x3B);
    return out;
}

std::vector<std::uint8_t> ManyComments(int n) {
    std::vector<std::uint8_t> out = Header();
    for (int i = 0; i < n; ++i) out.insert(out.end(), {0x21, 0xFE, 3, 'a', 'b', 'c', 0});
    PutTinyFrame(out, 0, 0, 1, 1);
    out.push_back(0x3B);
    return out;
}

void Peer(const std::vector<std::uint8_t>& bytes) {
    std::string why;
    if (!bench::GiflibDecode(bytes, nullptr, why)) {
        std::fprintf(stderr, "giflib refused the generated file: %s\n", why.c_str());
        std::exit(1);
    }
}

struct TRow {
    const char* Name;
    std::vector<double> PerItemUs; // one per count
};

// Prints the rows and says whether any grew past the limit.
bool Report(const char* title, const std::vector<TRow>& rows) {
    std::printf("%s\n  %-34s", title, "");
    for (int n : Counts) std::printf(" %12d", n);
    std::printf("   growth from %d, from %d\n", Counts[1], Counts[0]);
    bool flat = true;
    for (const TRow& r : rows) {
        std::printf("  %-34s", r.Name);
        for (double v : r.PerItemUs) std::printf(" %9.3f us", v);
        const double growth = r.PerItemUs.back() / r.PerItemUs[1];
        std::printf("   %.2fx, %.2fx%s\n", growth, r.PerItemUs.back() / r.PerItemUs.front(),
                    growth > GrowthLimit ? "  GROWS" : "");
        flat = flat && growth <= GrowthLimit;
    }
    return flat;
}

} // namespace

int main() {
    volatile std::uint64_t sink = 0;
    TRow loadRow{"load (ours)", {}}, peerRow{"load (giflib DGifSlurp)", {}}, copyRow{"copy (Assign)", {}},
        composeRow{"compose every frame (playback)", {}}, destroyRow{"destroy", {}};
    std::vector<double> loadRatio;
    for (int n : Counts) {
        const std::vector<std::uint8_t> gif = ManyFrames(n);
        const int runs = n >= 100000 ? 3 : 5;
        auto source = std::make_unique<TGIFImage>();
        bench::LoadGIF(*source, gif);
        const std::vector<bench::TTiming> l = bench::TimeRounds({[&] {
                                                                     TGIFImage image;
                                                                     bench::LoadGIF(image, gif);
                                                                     sink = sink + std::uint64_t(image.FrameCount());
                                                                 },
                                                                 [&] { Peer(gif); }},
                                                                runs, runs, 0);
        // Copy and destroy are timed apart: each copy is destroyed untimed.
        std::vector<std::unique_ptr<TGIFImage>> copies;
        const std::vector<bench::TTiming> c = bench::TimeRounds({[&] {
                                                                    auto copy = std::make_unique<TGIFImage>();
                                                                    copy->Assign(source.get());
                                                                    copies.push_back(std::move(copy));
                                                                }},
                                                                runs, runs, 0);
        const std::vector<bench::TTiming> d = bench::TimeRounds({[&] {
                                                                    if (!copies.empty()) copies.pop_back();
                                                                }},
                                                                runs, runs, 0);
        const std::vector<bench::TTiming> p =
            bench::TimeRounds({[&] {
                                  TFrameComposer composer;
                                  for (int i = 0; i < source->FrameCount(); ++i) {
                                      TColor t = clNone;
                                      sink = sink + composer.Compose(*source, i, t, true).Bits()[0];
                                  }
                              }},
                              runs, runs, 0);
        const double k = 1000.0 / n;
        loadRow.PerItemUs.push_back(l[0].MedianMs * k);
        peerRow.PerItemUs.push_back(l[1].MedianMs * k);
        copyRow.PerItemUs.push_back(c[0].MedianMs * k);
        composeRow.PerItemUs.push_back(p[0].MedianMs * k);
        destroyRow.PerItemUs.push_back(d[0].MedianMs * k);
        loadRatio.push_back(l[0].MedianMs / l[1].MedianMs);
    }
    bool flat = Report("frames of 1 x 1 on a 16 x 16 screen, cost per frame:",
                       {loadRow, peerRow, copyRow, composeRow, destroyRow});
    std::printf("  load ratio ours/giflib:");
    for (double r : loadRatio) std::printf(" %.3f", r);
    std::printf("\n\n");

    TRow extRow{"load (ours, frames not decoded)", {}}, extPeer{"load (giflib DGifSlurp)", {}};
    std::vector<double> extRatio;
    for (int n : Counts) {
        const std::vector<std::uint8_t> gif = ManyComments(n);
        const int runs = n >= 100000 ? 3 : 5;
        const std::vector<bench::TTiming> l = bench::TimeRounds({[&] {
                                                                     TGIFImage image;
                                                                     bench::LoadGIF(image, gif, false);
                                                                     sink = sink + std::uint64_t(image.FrameCount());
                                                                 },
                                                                 [&] { Peer(gif); }},
                                                                runs, runs, 0);
        extRow.PerItemUs.push_back(l[0].MedianMs * 1000.0 / n);
        extPeer.PerItemUs.push_back(l[1].MedianMs * 1000.0 / n);
        extRatio.push_back(l[0].MedianMs / l[1].MedianMs);
    }
    flat = Report("comment extensions before one frame, cost per extension:", {extRow, extPeer}) && flat;
    std::printf("  load ratio ours/giflib:");
    for (double r : extRatio) std::printf(" %.3f", r);
    std::printf("\n");
    return flat ? 0 : 1;
}
