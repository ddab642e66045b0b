// Decode benchmark: ours against giflib on the same bytes, in the same run.
//   bench_decode [--corpus DIR] [--runs N] [--batch-ms MS] [--lzw-only] [--min-bytes N]
//                [--wuffs TSV [--wuffs-corpus DIR]] FILE_OR_DIR...
// --batch-ms times each contender in back-to-back batches within a round
// (warm caches and branch history, as benchmark libraries measure); without
// it each round runs each contender once, after the others.
// Columns: giflib (DGifOpen from memory + DGifSlurp); "lzw": DecodeGIFData on
// every frame's code stream, the codec alone, comparable to what DGifSlurp
// does; "rgba": a load from memory and every frame composed onto the screen
// in order, as playback does (TFrameComposer), against giflib's index decode;
// "comp": the composition alone, every frame composed by a fresh composer from
// an image whose frame bitmaps are already built (what rgba adds to decoding),
// timed in rounds of its own against giflib;
// "load": TGIFImage::LoadFromStream from memory and every frame's Bitmap(),
// the library's whole road to frame bitmaps (parse, capture of the code
// streams, decode, bitmap with its colour table); "1st": that work once in a
// fresh process, as a viewer's first file meets it (no memory of an earlier
// run to reuse), against giflib's first DGifSlurp; "peak": the most memory a
// LoadFromFile (parse and frame 0, as the viewer opens a file) holds at once,
// measured in a child process, as a share of the file's size.
// --lzw-only: giflib and the lzw column alone, in a fraction of the time, the
// indices still compared. Small files come out slower than in the full run:
// what runs between our rounds (there the composition and the load, here
// giflib alone) moves their time by up to a third; evicting caches does not.
// Mpx/s count the frames' pixels. Ratios are ours / giflib: below 1.0 means
// we are faster. Exits 1 when our indices differ from giflib's on any file
// (times never fail it).
// --wuffs TSV (scripts/bench passes the shared reference table when there is
// one): after the table above, or alone when no file is named, a table
// against Wuffs' figures. The TSV gives Wuffs' index and RGBA decode times as
// fractions of giflib's DGifSlurp of the same file; each of its files (paths
// relative to --wuffs-corpus DIR, by default gif-corpus beside the TSV's
// folder) and three generated animations, with the figures measured for them
// beside them in this program, are timed here against giflib: ours/giflib
// (indices: the load column's work; RGBA: the rgba column's), ours/Wuffs for
// both, the median of ours/Wuffs and the rows at or under Wuffs. Small files
// are timed in batches (--batch-ms, 20 ms unless given). allocs/frame: the
// heap allocations of one load and of one load and composition, per frame.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "BenchGIF.h"
#include "GiflibPeer.h"
#include "animator/Compose.h"
#include "gif/GIFImage.h"
#include "gif/LZW.h"

// Heap allocations, counted while Counting is set (the allocs/frame columns).
namespace {
std::atomic<bool> Counting{false};
std::atomic<std::uint64_t> Allocations{0};
} // namespace

void* operator new(std::size_t bytes) {
    if (Counting.load(std::memory_order_relaxed)) Allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(bytes != 0 ? bytes : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t bytes) { return ::operator new(bytes); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace kelmora;
using namespace kelmora::bench;
namespace fs = std::filesystem;

namespace {

TBenchArgs Args;
bool LzwOnly = false;
std::string WuffsTable;  // --wuffs TSV
std::string WuffsCorpus; // --wuffs-corpus DIR

struct TPrepared {
    TCodeStream Info;
    std::unique_ptr<TMemoryStream> Stream;
    std::vector<std::uint8_t> Pixels;
    int Bpp = 8;
};

void DecodeOurs(std::vector<TPrepared>& frames) {
    for (TPrepared& f : frames) {
        f.Stream->SetPosition(0);
        // A fresh zero-filled area per frame, as DGifSlurp allocates one.
        std::vector<std::uint8_t> pixels(f.Pixels.size(), 0);
        DecodeGIFData(*f.Stream, TDIBHeader{f.Info.Width, f.Info.Height, f.Bpp}, f.Info.Interlaced, f.Info.ColorBits,
                      pixels.data(), nullptr);
        f.Pixels.swap(pixels);
    }
}

void LoadOurs(TMemoryStream& file) {
    file.SetPosition(0);
    TGIFImage image;
    image.LoadFromStream(file);
    for (int i = 0; i < image.FrameCount(); ++i) image.FrameAt(i)->Bitmap();
}

// Every frame composed in order by a fresh composer. For the comp column the
// image's bitmaps are built beforehand, so only the drawing is timed.
void ComposeInOrder(TGIFImage& image) {
    TFrameComposer composer;
    for (int i = 0; i < image.FrameCount(); ++i) {
        TColor trans = clNone;
        composer.Compose(image, i, trans, true);
    }
}

// A load from memory, then every frame composed in order (each decoded as it is reached).
void ComposeOurs(TMemoryStream& file) {
    file.SetPosition(0);
    TGIFImage image;
    image.LoadFromStream(file);
    ComposeInOrder(image);
}

// A field of /proc/self/status in KiB.
long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = -1;
    while (status >> key) {
        if (key == field) {
            status >> value;
            return value;
        }
        std::getline(status, key);
    }
    return -1;
}

// What the program, run afresh as a child with mode and path, prints; empty
// when it cannot be had.
std::string RunSelf(const char* mode, const std::string& path) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t child = fork();
    if (child < 0) return {};
    if (child == 0) {
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        execl("/proc/self/exe", "bench_decode", mode, path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char text[64] = {};
    const ssize_t n = read(fds[0], text, sizeof text - 1);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (n <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return text;
}

// Peak memory of LoadFromFile above what the process held before, in KiB:
// the program runs itself with --load-peak, so no heap of this process
// skews it; -1 when it cannot be had.
long LoadPeakKiB(const std::string& path) {
    const std::string text = RunSelf("--load-peak", path);
    return text.empty() ? -1 : std::strtol(text.c_str(), nullptr, 10);
}

// The child's side: load, print the peak growth in KiB.
int PrintLoadPeak(const char* path) {
    const long before = StatusKiB("VmRSS:");
    try {
        TGIFImage image;
        image.LoadFromFile(path);
    } catch (const std::exception&) {
        return 1;
    }
    std::printf("%ld\n", StatusKiB("VmHWM:") - before);
    return 0;
}

// The first decode in a fresh process, as a viewer's first file meets it:
// no memory of an earlier run to reuse. The file's bytes are read first; the
// time is ours (load and every frame's bitmap) or giflib's (DGifSlurp), in ms.
int PrintFirstDecode(bool ours, const char* path) {
    const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
    TMemoryStream file;
    file.WriteBuffer(bytes.data(), bytes.size());
    std::string why;
    const auto start = std::chrono::steady_clock::now();
    try {
        if (ours)
            LoadOurs(file);
        else if (!GiflibDecode(bytes, nullptr, why))
            return 1;
    } catch (const std::exception&) {
        return 1;
    }
    std::printf("%.6f\n", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    return 0;
}

// Median of three first decodes each, ours and giflib's taken in turn; -1 when one fails.
void FirstDecodeMs(const std::string& path, double& ours, double& peer) {
    std::vector<double> oursMs, peerMs;
    for (int i = 0; i < 3; ++i) {
        const std::string a = RunSelf("--first-ours", path), b = RunSelf("--first-giflib", path);
        if (a.empty() || b.empty()) {
            ours = peer = -1;
            return;
        }
        oursMs.push_back(std::strtod(a.c_str(), nullptr));
        peerMs.push_back(std::strtod(b.c_str(), nullptr));
    }
    std::sort(oursMs.begin(), oursMs.end());
    std::sort(peerMs.begin(), peerMs.end());
    ours = oursMs[1];
    peer = peerMs[1];
}

int IndexAt(const std::vector<std::uint8_t>& dib, int width, int height, int bpp, int x, int y) {
    const std::size_t stride = std::size_t((std::int64_t(width) * bpp + 31) / 32 * 4);
    const std::uint8_t* row = dib.data() + std::size_t(height - 1 - y) * stride;
    if (bpp == 8) return row[x];
    if (bpp == 4) return (x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4;
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

// Our indices against giflib's for every frame; giflib does not cut values to
// the colour depth, so compare masked values.
bool SameIndices(const std::vector<TPrepared>& ours, const std::vector<TPeerFrame>& peer) {
    if (ours.size() != peer.size()) return false;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const TPrepared& f = ours[i];
        const int mask = (1 << f.Info.ColorBits) - 1;
        for (int y = 0; y < f.Info.Height; ++y)
            for (int x = 0; x < f.Info.Width; ++x)
                if (IndexAt(f.Pixels, f.Info.Width, f.Info.Height, f.Bpp, x, y) !=
                    (peer[i].Indices[std::size_t(y) * std::size_t(f.Info.Width) + std::size_t(x)] & mask))
                    return false;
    }
    return true;
}

// Every frame's code stream of the file, ready for DecodeOurs; the frames' pixels.
std::uint64_t PrepareFrames(const std::vector<std::uint8_t>& bytes, std::vector<TPrepared>& frames) {
    std::string why;
    std::vector<TCodeStream> streams;
    ScanCodeStreams(bytes, streams, why);
    std::uint64_t pixels = 0;
    for (TCodeStream& s : streams) {
        TPrepared f;
        f.Bpp = DIBBitsPerPixel(s.ColorBits);
        f.Pixels.assign(std::size_t((std::int64_t(s.Width) * f.Bpp + 31) / 32 * 4) * std::size_t(s.Height), 0);
        f.Stream = std::make_unique<TMemoryStream>();
        f.Stream->WriteBuffer(s.Data.data(), s.Data.size());
        pixels += std::uint64_t(s.Width) * std::uint64_t(s.Height);
        f.Info = std::move(s);
        frames.push_back(std::move(f));
    }
    return pixels;
}

struct TTotals {
    double Peer = 0, Lzw = 0, Rgba = 0, Comp = 0, CompPeer = 0, Load = 0; // CompPeer: giflib in the comp rounds
};

int Mismatches = 0;

// giflib and the lzw column alone, in rounds of their own.
void PrintLzwOnly(const std::string& name, std::vector<TPrepared>& frames, const std::vector<std::uint8_t>& bytes,
                  double mpx, bool same, TTotals& totals, int& worst) {
    std::string ignored;
    const std::vector<TTiming> t =
        Args.Time({[&] { GiflibDecode(bytes, nullptr, ignored); }, [&] { DecodeOurs(frames); }});
    const double ratio = t[1].MedianMs / t[0].MedianMs;
    std::printf("%-44s %5zu %7.2f %8.3f %7.0f %8.4f %7.0f %5.3f %4d  %s\n", name.c_str(), frames.size(), mpx,
                t[0].MedianMs, mpx / (t[0].MedianMs / 1000), t[1].MedianMs, mpx / (t[1].MedianMs / 1000), ratio,
                t[0].Runs, same ? "same" : "DIFFERENT");
    totals.Peer += t[0].MedianMs;
    totals.Lzw += t[1].MedianMs;
    if (ratio > 1.0) ++worst;
}

void BenchFile(const fs::path& path, const std::string& name, TTotals& totals, int& worst) {
    const long peakKiB = LzwOnly ? -1 : LoadPeakKiB(path.string());
    double firstOurs = -1, firstPeer = -1;
    if (!LzwOnly) FirstDecodeMs(path.string(), firstOurs, firstPeer);
    const std::vector<std::uint8_t> bytes = ReadFileBytes(path.string());
    std::string why;
    std::vector<TPeerFrame> peerFrames;
    if (!GiflibDecode(bytes, &peerFrames, why)) {
        std::printf("%-44s skipped: giflib refuses it (%s)\n", name.c_str(), why.c_str());
        return;
    }
    std::vector<TPrepared> frames;
    const std::uint64_t pixels = PrepareFrames(bytes, frames);
    TMemoryStream file;
    file.WriteBuffer(bytes.data(), bytes.size());
    try {
        DecodeOurs(frames);
        if (!LzwOnly) {
            LoadOurs(file);
            ComposeOurs(file);
        }
    } catch (const std::exception& e) {
        std::printf("%-44s skipped: ours refuses it (%s)\n", name.c_str(), e.what());
        return;
    }
    const bool same = SameIndices(frames, peerFrames);
    if (!same) ++Mismatches;
    if (LzwOnly) {
        PrintLzwOnly(name, frames, bytes, double(pixels) / 1e6, same, totals, worst);
        return;
    }
    std::string ignored;
    const std::vector<TTiming> t =
        Args.Time({[&] { GiflibDecode(bytes, nullptr, ignored); }, [&] { DecodeOurs(frames); },
                   [&] { ComposeOurs(file); }, [&] { LoadOurs(file); }});
    // The composition alone, in rounds of its own against giflib: the built
    // image it keeps would otherwise change the heap the columns above run in.
    double compMs = 0, compRatio = 0, compPeerMs = 0;
    try {
        TGIFImage built;
        // Every bitmap stays, however large the animation: only drawing is timed.
        built.SetDecodePolicy({INT64_MAX, DefaultPlayingFrames});
        file.SetPosition(0);
        built.LoadFromStream(file);
        for (int i = 0; i < built.FrameCount(); ++i) built.FrameAt(i)->Bitmap();
        const std::vector<TTiming> c =
            Args.Time({[&] { GiflibDecode(bytes, nullptr, ignored); }, [&] { ComposeInOrder(built); }});
        compMs = c[1].MedianMs;
        compPeerMs = c[0].MedianMs;
        compRatio = c[1].MedianMs / c[0].MedianMs;
    } catch (const std::exception&) {
        compMs = compRatio = -1;
    }
    const double mpx = double(pixels) / 1e6;
    auto rate = [&](double ms) { return ms > 0 ? mpx / (ms / 1000) : 0.0; };
    const double lzwRatio = t[1].MedianMs / t[0].MedianMs, rgbaRatio = t[2].MedianMs / t[0].MedianMs;
    const double loadRatio = t[3].MedianMs / t[0].MedianMs;
    const double peak = peakKiB < 0 ? -1 : double(peakKiB) * 1024 / double(bytes.size());
    const double firstRatio = firstOurs < 0 || firstPeer <= 0 ? -1 : firstOurs / firstPeer;
    std::printf(
        "%-44s %5zu %7.2f %8.3f %7.0f %8.3f %7.0f %5.2f %8.3f %7.0f %5.2f %8.3f %5.2f %8.3f %5.2f %8.3f %5.2f %7.2f "
        "%6.2f "
        "%4d  "
        "%s\n",
        name.c_str(), frames.size(), mpx, t[0].MedianMs, rate(t[0].MedianMs), t[1].MedianMs, rate(t[1].MedianMs),
        lzwRatio, t[2].MedianMs, rate(t[2].MedianMs), rgbaRatio, compMs, compRatio, t[3].MedianMs, loadRatio, firstOurs,
        firstRatio, double(peakKiB) / 1024, peak, t[0].Runs, same ? "same" : "DIFFERENT");
    totals.Peer += t[0].MedianMs;
    totals.Lzw += t[1].MedianMs;
    totals.Rgba += t[2].MedianMs;
    totals.Load += t[3].MedianMs;
    if (compMs >= 0) {
        totals.Comp += compMs;
        totals.CompPeer += compPeerMs;
    }
    if (lzwRatio > 1.0) ++worst;
}

// Every input file in turn; the count of files where we are slower than giflib.
int BenchFiles(TTotals& totals) {
    int slower = 0;
    for (const auto& [path, name] : Args.Inputs) {
        try {
            BenchFile(path, name, totals, slower);
        } catch (const std::exception& e) {
            std::printf("%-44s skipped: %s\n", name.c_str(), e.what());
        }
    }
    return slower;
}

// The heap allocations fn makes.
std::uint64_t CountAllocations(const std::function<void()>& fn) {
    Allocations.store(0);
    Counting.store(true);
    fn();
    Counting.store(false);
    return Allocations.load();
}

// A row of the table against Wuffs: a file of the reference table, or a
// generated animation (Bytes set), with Wuffs' times as fractions of giflib's.
struct TWuffsRow {
    std::string Name;
    double Indices = 0, Rgba = 0;
    fs::path Path;
    std::vector<std::uint8_t> Bytes;
};

// The reference table's rows: '#' lines and the header skipped, then file,
// Wuffs indices, Wuffs RGBA (further columns ignored). False when it cannot be read.
bool ReadWuffsRows(const std::string& tsv, const fs::path& corpus, std::vector<TWuffsRow>& rows) {
    std::ifstream in(tsv);
    if (!in) return false;
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (header) { // file, wuffs_indices, wuffs_rgba, ...
            header = false;
            continue;
        }
        std::istringstream fields(line);
        TWuffsRow row;
        std::string indices, rgba;
        if (!std::getline(fields, row.Name, '\t') || !std::getline(fields, indices, '\t') ||
            !std::getline(fields, rgba, '\t'))
            continue;
        row.Indices = std::strtod(indices.c_str(), nullptr);
        row.Rgba = std::strtod(rgba.c_str(), nullptr);
        row.Path = corpus / row.Name;
        if (row.Indices > 0 && row.Rgba > 0) rows.push_back(std::move(row));
    }
    return true;
}

// The generated animations, with Wuffs' figures as measured for them in the
// same way as the reference table's.
void AddGeneratedRows(std::vector<TWuffsRow>& rows) {
    rows.push_back(
        {"gen 1024x768, 20 noise frames, 256c", 0.401, 0.455, {}, WriteGIF(AnimationPlan(1024, 768, 20, 8, 1000))});
    rows.push_back(
        {"gen 1024x768, 20 noise frames, 8c", 0.207, 0.286, {}, WriteGIF(AnimationPlan(1024, 768, 20, 3, 1000))});
    rows.push_back(
        {"gen 480x360, 300 frames, local tables", 0.245, 0.313, {}, WriteGIF(LocalTablesPlan(480, 360, 300))});
}

double Median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The table against Wuffs; a file whose indices differ from giflib's counts in Mismatches.
void BenchAgainstWuffs() {
    std::error_code ec;
    if (!fs::is_regular_file(WuffsTable, ec)) {
        std::printf("no Wuffs reference table at %s: skipped\n", WuffsTable.c_str());
        return;
    }
    const fs::path corpus =
        WuffsCorpus.empty() ? fs::path(WuffsTable).parent_path().parent_path() / "gif-corpus" : fs::path(WuffsCorpus);
    std::vector<TWuffsRow> rows;
    if (!ReadWuffsRows(WuffsTable, corpus, rows)) {
        std::printf("Wuffs reference table %s cannot be read: skipped\n", WuffsTable.c_str());
        return;
    }
    AddGeneratedRows(rows);
    std::printf("%-44s %5s %8s %8s %8s %6s %6s %6s %6s %6s %6s %6s %6s  %s\n", "against Wuffs (x giflib)", "frms",
                "giflib", "idx ms", "rgba ms", "idx", "rgba", "W idx", "W rgba", "idx/W", "rgba/W", "a/frm", "ac/frm",
                "indices");
    std::vector<double> indexRatios, rgbaRatios;
    int indexUnder = 0, rgbaUnder = 0;
    const double batchMs = Args.BatchMs > 0 ? Args.BatchMs : 20;
    for (TWuffsRow& row : rows) {
        try {
            const std::vector<std::uint8_t> bytes = row.Bytes.empty() ? ReadFileBytes(row.Path.string()) : row.Bytes;
            std::string why;
            std::vector<TPeerFrame> peerFrames;
            if (!GiflibDecode(bytes, &peerFrames, why)) {
                std::printf("%-44s skipped: giflib refuses it (%s)\n", row.Name.c_str(), why.c_str());
                continue;
            }
            std::vector<TPrepared> frames;
            PrepareFrames(bytes, frames);
            DecodeOurs(frames);
            const bool same = SameIndices(frames, peerFrames);
            if (!same) ++Mismatches;
            TMemoryStream file;
            file.WriteBuffer(bytes.data(), bytes.size());
            LoadOurs(file);
            ComposeOurs(file);
            const double n = double(std::max<std::size_t>(frames.size(), 1));
            const double loadAllocs = double(CountAllocations([&] { LoadOurs(file); })) / n;
            const double composeAllocs = double(CountAllocations([&] { ComposeOurs(file); })) / n;
            std::string ignored;
            const std::vector<std::function<void()>> contenders = {[&] { GiflibDecode(bytes, nullptr, ignored); },
                                                                   [&] { LoadOurs(file); }, [&] { ComposeOurs(file); }};
            const std::vector<TTiming> t = Args.FixedRuns > 0
                                               ? TimeRounds(contenders, Args.FixedRuns, Args.FixedRuns, 0, batchMs)
                                               : TimeRounds(contenders, 5, 200, 500, batchMs);
            const double idx = t[1].MedianMs / t[0].MedianMs, rgba = t[2].MedianMs / t[0].MedianMs;
            const double idxW = idx / row.Indices, rgbaW = rgba / row.Rgba;
            indexRatios.push_back(idxW);
            rgbaRatios.push_back(rgbaW);
            if (idxW <= 1.0) ++indexUnder;
            if (rgbaW <= 1.0) ++rgbaUnder;
            std::printf("%-44s %5zu %8.3f %8.3f %8.3f %6.3f %6.3f %6.3f %6.3f %6.3f %6.3f %6.1f %6.1f  %s\n",
                        row.Name.c_str(), frames.size(), t[0].MedianMs, t[1].MedianMs, t[2].MedianMs, idx, rgba,
                        row.Indices, row.Rgba, idxW, rgbaW, loadAllocs, composeAllocs, same ? "same" : "DIFFERENT");
        } catch (const std::exception& e) {
            std::printf("%-44s skipped: %s\n", row.Name.c_str(), e.what());
        }
    }
    if (indexRatios.empty()) return;
    std::printf("median ours/Wuffs: indices %.3f, RGBA %.3f (target: at most 0.75)\n", Median(indexRatios),
                Median(rgbaRatios));
    std::printf("rows at or under Wuffs: indices %d of %zu, RGBA %d of %zu\n", indexUnder, indexRatios.size(),
                rgbaUnder, rgbaRatios.size());
    std::printf(
        "idx: load and every frame's bitmap; rgba: load and every frame composed; a/frm, ac/frm: heap "
        "allocations per frame of the one and the other\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--load-peak") == 0) return PrintLoadPeak(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--first-ours") == 0) return PrintFirstDecode(true, argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--first-giflib") == 0) return PrintFirstDecode(false, argv[2]);
    // Our own flag is taken out before the shared arguments are read.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strcmp(argv[i], "--lzw-only") == 0)
            LzwOnly = true;
        else if (i > 0 && i + 1 < argc && std::strcmp(argv[i], "--wuffs") == 0)
            WuffsTable = argv[++i];
        else if (i > 0 && i + 1 < argc && std::strcmp(argv[i], "--wuffs-corpus") == 0)
            WuffsCorpus = argv[++i];
        else
            rest.push_back(argv[i]);
    }
    if (!ParseBenchArgs(int(rest.size()), rest.data(), "bench_decode", Args, !WuffsTable.empty())) return 2;
    // The table against Wuffs alone when no file is named.
    if (Args.Inputs.empty()) {
        BenchAgainstWuffs();
        return Mismatches > 0 ? 1 : 0;
    }
    if (LzwOnly) {
        std::printf("%-44s %5s %7s %8s %7s %8s %7s %5s %4s  %s\n", "file", "frms", "Mpx", "giflib", "Mpx/s", "lzw ms",
                    "Mpx/s", "ratio", "runs", "indices");
        TTotals totals;
        const int slower = BenchFiles(totals);
        if (totals.Peer > 0)
            std::printf("%-44s %5s %7s %8.3f %7s %8.4f %7s %5.3f\n", "total", "", "", totals.Peer, "", totals.Lzw, "",
                        totals.Lzw / totals.Peer);
        std::printf("files where the codec is slower than giflib: %d\n", slower);
        if (Mismatches > 0) std::printf("files whose indices differ from giflib's: %d\n", Mismatches);
        return Mismatches > 0 ? 1 : 0;
    }
    std::printf("%-44s %5s %7s %8s %7s %8s %7s %5s %8s %7s %5s %8s %5s %8s %5s %8s %5s %7s %6s %4s  %s\n", "file",
                "frms", "Mpx", "giflib", "Mpx/s", "lzw ms", "Mpx/s", "ratio", "rgba ms", "Mpx/s", "ratio", "comp ms",
                "ratio", "load ms", "ratio", "1st ms", "ratio", "peak MB", "xfile", "runs", "indices");
    TTotals totals;
    const int slower = BenchFiles(totals);
    if (totals.Peer > 0)
        std::printf("%-44s %5s %7s %8.3f %7s %8.3f %7s %5.2f %8.3f %7s %5.2f %8.3f %5.2f %8.3f %5.2f\n", "total", "",
                    "", totals.Peer, "", totals.Lzw, "", totals.Lzw / totals.Peer, totals.Rgba, "",
                    totals.Rgba / totals.Peer, totals.Comp, totals.CompPeer > 0 ? totals.Comp / totals.CompPeer : -1.0,
                    totals.Load, totals.Load / totals.Peer);
    std::printf("1st: the load column's work done once in a fresh process (median of 3), ratio to giflib's likewise\n");
    std::printf("peak: the most a LoadFromFile holds at once, in MB and as a multiple of the file's size\n");
    std::printf("files where the codec is slower than giflib: %d\n", slower);
    if (!WuffsTable.empty()) {
        std::printf("\n");
        BenchAgainstWuffs();
    }
    if (Mismatches > 0) std::printf("files whose indices differ from giflib's: %d\n", Mismatches);
    return Mismatches > 0 ? 1 : 0;
}
