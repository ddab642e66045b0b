#pragma once
// Shared pieces of the benchmark programs: a minimal GIF writer (the
// library's writer is not used, so the benchmark input does not depend on
// it), the packing of index rasters into bottom-up DIB rows, a block scanner
// that pulls out each frame's code stream, and a median timer.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kelmora::bench {

struct TRGB {
    std::uint8_t R = 0, G = 0, B = 0;
};

// One frame as an index raster, top row first, one byte per pixel.
struct TIndexFrame {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool Interlaced = false;
    std::uint16_t DelayCs = 0; // hundredths of a second
    int Disposal = 1;
    int TransparentIndex = -1; // none when negative
    int LocalBits = 0;         // local colour table of 2^LocalBits entries when above 0
    std::vector<TRGB> LocalPalette;
    std::vector<std::uint8_t> Indices;
};

struct TGIFPlan {
    int ScreenWidth = 0, ScreenHeight = 0;
    int ColorBits = 8;         // global table of 2^ColorBits entries, 1 to 8
    std::vector<TRGB> Palette; // padded with black to 2^ColorBits
    bool Loop = false;         // add a looping application extension
    std::string Comment;       // image-level comment before the trailer, when set
    std::vector<TIndexFrame> Frames;
};

// DIB bits per pixel for a colour table of colorBits bits: 1, 4 or 8.
int DIBBitsForColorBits(int colorBits);

// Packs a top-down 8-bit index raster into bottom-up rows of bpp bits.
std::vector<std::uint8_t> PackDIB(const std::uint8_t* indices, int width, int height, int bpp);

// Serialises plan as a GIF89a stream; frame data comes from EncodeLZW.
std::vector<std::uint8_t> WriteGIF(const TGIFPlan& plan);

// The generated scenes: a diagonal gradient, ordered-dithered, with noise on
// noisePermille of the pixels and a few filled circles and bars, so that LZW
// finds strings of all lengths. BenchPalette has 2^bits entries.
std::vector<TRGB> BenchPalette(int bits);
TGIFPlan StillPlan(int w, int h, int bits, bool interlaced, int noisePermille, std::uint32_t seed);
// Looping frames of the screen's size; above 500 permille every frame has noise of its own.
TGIFPlan AnimationPlan(int w, int h, int frames, int bits, int noisePermille = 20);
// As AnimationPlan at 256 colours, every frame with a local table of its own.
TGIFPlan LocalTablesPlan(int w, int h, int frames);

// A frame's code stream (minimum code size byte through terminator) and what
// the decoder needs to know about it.
struct TCodeStream {
    int Width = 0, Height = 0;
    bool Interlaced = false;
    int ColorBits = 0; // of the frame's colour table (local, else global)
    std::vector<std::uint8_t> Data;
};

// Walks the blocks of a GIF stream; returns false (with why) on a layout it
// cannot follow. Every read is bounds-checked.
bool ScanCodeStreams(const std::vector<std::uint8_t>& gif, std::vector<TCodeStream>& out, std::string& why);

// path itself when it is a file; the .gif files of at least minBytes below
// it, sorted, when it is a folder.
void CollectGIFs(const std::filesystem::path& path, std::uintmax_t minBytes, std::vector<std::filesystem::path>& out);

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Runs Fn repeatedly and returns the median wall time in milliseconds: at
// least minRuns runs, more until about minTotalMs have passed, at most maxRuns.
struct TTiming {
    double MedianMs = 0;
    int Runs = 0;
};
// Times the contenders in turn, round after round, so that drift of the
// machine hits them alike. With batchMs > 0 each contender runs back to back
// in every round, as many times as take about batchMs (counted once, in the
// warm-up), and a sample is the batch's time per run: short work then runs
// with warm caches and branch history, as benchmark libraries time it,
// instead of once after the other contenders.
std::vector<TTiming> TimeRounds(const std::vector<std::function<void()>>& contenders, int minRuns = 5,
                                int maxRuns = 200, double minTotalMs = 500, double batchMs = 0);

// The command line both codec benchmarks share:
//   PROGRAM [--runs N] [--batch-ms MS] [--min-bytes N] [--corpus DIR] FILE_OR_DIR...
// Inputs carry the name they are shown with (relative to the corpus folder).
struct TBenchInput {
    std::filesystem::path Path;
    std::string Name;
};
struct TBenchArgs {
    int FixedRuns = 0;  // --runs N: exactly N timed rounds (for profiling)
    double BatchMs = 0; // --batch-ms MS: each contender in batches of about MS per round
    std::vector<TBenchInput> Inputs;
    // TimeRounds, or exactly FixedRuns rounds when given.
    std::vector<TTiming> Time(const std::vector<std::function<void()>>& contenders) const;
};
// False (after printing the usage) when no input was named, unless inputsOptional.
bool ParseBenchArgs(int argc, char** argv, const char* program, TBenchArgs& out, bool inputsOptional = false);

} // namespace kelmora::bench
