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

void Put16(std::vector<std::uint8_t>& Out, int V) {
    Out.push_back(std::uint8_t(V));
    Out.push_back(std::uint8_t(V >> 8));
}

std::vector<std::uint8_t> Header() {
    std::vector<std::uint8_t> Out = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(Out, ScreenSide);
    Put16(Out, ScreenSide);
    Out.insert(Out.end(), {0xF1, 0, 0}); // 4-entry global table
    Out.insert(Out.end(), {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255});
    return Out;
}

// One 1 x 1 frame of index Pixel at (X, Y): code size 2, codes 4, Pixel, 5.
void PutTinyFrame(std::vector<std::uint8_t>& Out, int X, int Y, int Pixel, int Disposal) {
    Out.insert(Out.end(), {0x21, 0xF9, 4, std::uint8_t(Disposal << 2), 1, 0, 0, 0, 0x2C});
    Put16(Out, X);
    Put16(Out, Y);
    Put16(Out, 1);
    Put16(Out, 1);
    Out.push_back(0);
    Out.insert(Out.end(), {2, 2, std::uint8_t(0x04 | (Pixel << 3) | 0x40), 0x01, 0});
}

std::vector<std::uint8_t> ManyFrames(int N) {
    std::vector<std::uint8_t> Out = Header();
    for (int I = 0; I < N; ++I) PutTinyFrame(Out, I % ScreenSide, (I / ScreenSide) % ScreenSide, 1 + I % 3, I % 3);
    Out.push_back(0x3B);
    return Out;
}

std::vector<std::uint8_t> ManyComments(int N) {
    std::vector<std::uint8_t> Out = Header();
    for (int I = 0; I < N; ++I) Out.insert(Out.end(), {0x21, 0xFE, 3, 'a', 'b', 'c', 0});
    PutTinyFrame(Out, 0, 0, 1, 1);
    Out.push_back(0x3B);
    return Out;
}

void Peer(const std::vector<std::uint8_t>& Bytes) {
    std::string Why;
    if (!bench::GiflibDecode(Bytes, nullptr, Why)) {
        std::fprintf(stderr, "giflib refused the generated file: %s\n", Why.c_str());
        std::exit(1);
    }
}

struct TRow {
    const char* Name;
    std::vector<double> PerItemUs; // one per count
};

// Prints the rows and says whether any grew past the limit.
bool Report(const char* Title, const std::vector<TRow>& Rows) {
    std::printf("%s\n  %-34s", Title, "");
    for (int N : Counts) std::printf(" %12d", N);
    std::printf("   growth from %d, from %d\n", Counts[1], Counts[0]);
    bool Flat = true;
    for (const TRow& R : Rows) {
        std::printf("  %-34s", R.Name);
        for (double V : R.PerItemUs) std::printf(" %9.3f us", V);
        const double Growth = R.PerItemUs.back() / R.PerItemUs[1];
        std::printf("   %.2fx, %.2fx%s\n", Growth, R.PerItemUs.back() / R.PerItemUs.front(),
                    Growth > GrowthLimit ? "  GROWS" : "");
        Flat = Flat && Growth <= GrowthLimit;
    }
    return Flat;
}

} // namespace

int main() {
    volatile std::uint64_t Sink = 0;
    TRow LoadRow{"load (ours)", {}}, PeerRow{"load (giflib DGifSlurp)", {}}, CopyRow{"copy (Assign)", {}},
        ComposeRow{"compose every frame (playback)", {}}, DestroyRow{"destroy", {}};
    std::vector<double> LoadRatio;
    for (int N : Counts) {
        const std::vector<std::uint8_t> Gif = ManyFrames(N);
        const int Runs = N >= 100000 ? 3 : 5;
        auto Source = std::make_unique<TGIFImage>();
        bench::LoadGIF(*Source, Gif);
        const std::vector<bench::TTiming> L = bench::TimeRounds({[&] {
                                                                     TGIFImage Image;
                                                                     bench::LoadGIF(Image, Gif);
                                                                     Sink = Sink + std::uint64_t(Image.FrameCount());
                                                                 },
                                                                 [&] { Peer(Gif); }},
                                                                Runs, Runs, 0);
        // Copy and destroy are timed apart: each copy is destroyed untimed.
        std::vector<std::unique_ptr<TGIFImage>> Copies;
        const std::vector<bench::TTiming> C = bench::TimeRounds({[&] {
                                                                    auto Copy = std::make_unique<TGIFImage>();
                                                                    Copy->Assign(Source.get());
                                                                    Copies.push_back(std::move(Copy));
                                                                }},
                                                                Runs, Runs, 0);
        const std::vector<bench::TTiming> D = bench::TimeRounds({[&] {
                                                                    if (!Copies.empty()) Copies.pop_back();
                                                                }},
                                                                Runs, Runs, 0);
        const std::vector<bench::TTiming> P =
            bench::TimeRounds({[&] {
                                  TFrameComposer Composer;
                                  for (int I = 0; I < Source->FrameCount(); ++I) {
                                      TColor T = clNone;
                                      Sink = Sink + Composer.Compose(*Source, I, T, true).Bits()[0];
                                  }
                              }},
                              Runs, Runs, 0);
        const double K = 1000.0 / N;
        LoadRow.PerItemUs.push_back(L[0].MedianMs * K);
        PeerRow.PerItemUs.push_back(L[1].MedianMs * K);
        CopyRow.PerItemUs.push_back(C[0].MedianMs * K);
        ComposeRow.PerItemUs.push_back(P[0].MedianMs * K);
        DestroyRow.PerItemUs.push_back(D[0].MedianMs * K);
        LoadRatio.push_back(L[0].MedianMs / L[1].MedianMs);
    }
    bool Flat = Report("frames of 1 x 1 on a 16 x 16 screen, cost per frame:",
                       {LoadRow, PeerRow, CopyRow, ComposeRow, DestroyRow});
    std::printf("  load ratio ours/giflib:");
    for (double R : LoadRatio) std::printf(" %.3f", R);
    std::printf("\n\n");

    TRow ExtRow{"load (ours, frames not decoded)", {}}, ExtPeer{"load (giflib DGifSlurp)", {}};
    std::vector<double> ExtRatio;
    for (int N : Counts) {
        const std::vector<std::uint8_t> Gif = ManyComments(N);
        const int Runs = N >= 100000 ? 3 : 5;
        const std::vector<bench::TTiming> L = bench::TimeRounds({[&] {
                                                                     TGIFImage Image;
                                                                     bench::LoadGIF(Image, Gif, false);
                                                                     Sink = Sink + std::uint64_t(Image.FrameCount());
                                                                 },
                                                                 [&] { Peer(Gif); }},
                                                                Runs, Runs, 0);
        ExtRow.PerItemUs.push_back(L[0].MedianMs * 1000.0 / N);
        ExtPeer.PerItemUs.push_back(L[1].MedianMs * 1000.0 / N);
        ExtRatio.push_back(L[0].MedianMs / L[1].MedianMs);
    }
    Flat = Report("comment extensions before one frame, cost per extension:", {ExtRow, ExtPeer}) && Flat;
    std::printf("  load ratio ours/giflib:");
    for (double R : ExtRatio) std::printf(" %.3f", R);
    std::printf("\n");
    return Flat ? 0 : 1;
}
