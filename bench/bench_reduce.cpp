// Colour reduction and encoding from bitmaps, against peers in the same run.
//   bench_reduce [--runs N] [--work DIR]
// 1. Reduction to 256 colours of generated photograph-like pictures (smooth
//    gradients, soft shapes, grain): our median cut and popularity against
//    ImageMagick's `convert IN -colors 256 +dither OUT`, timed alike, with the
//    mean squared error of each result against the source (per channel, 0 to
//    255 scale). ImageMagick runs as a process on PPM files; its time for a
//    plain PPM copy is printed too, so the reduction's own share shows.
// 2. Encoding from bitmaps: a 1-, 4- and 8-bit bitmap of each picture made a
//    frame (AddFrame) and encoded (EncodeBitmap), against giflib's encoder on
//    the same indices. Ratios are ours / peer: below 1.0 means we are faster.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchGIF.h"
#include "GiflibPeer.h"
#include "gif/GIFImage.h"
#include "platform/graphics/ColorReduction.h"

using namespace kelmora;
using namespace kelmora::bench;
namespace fs = std::filesystem;

namespace {

// Recipe for one generated picture. Seed starts the random numbers and also shifts the phase of
// the red gradient, so two recipes that differ only in Seed get different backgrounds too.
struct TPicture {
    std::string Name;
    int Width, Height, Shapes;
    double Grain;
    std::uint32_t Seed;
};

struct TRandom {
    std::uint32_t State;
    // Steps the state, which wraps modulo 2^32, then scales its upper 24 bits. The result can be 0
    // but stays below 1. The low 8 bits are dropped because they repeat soonest in this kind of
    // generator.
    double Next() { // 0 to 1
        State = State * 1664525u + 1013904223u;
        return double(State >> 8) / double(1u << 24);
    }
};

// Limits before rounding, so the cast is always in range: -3 gives 0, 254.6 gives 255, 300 gives
// 255.
std::uint8_t Clamp(double v) { return std::uint8_t(std::lround(std::fmin(255.0, std::fmax(0.0, v)))); }

// Sky-like gradients, soft-edged discs and boxes of other colours, grain.
std::unique_ptr<TBitmap> Generate(const TPicture& p) {
    auto b = std::make_unique<TBitmap>(p.Width, p.Height, TPixelFormat::pf24bit);
    // Seeded afresh for each call, so a recipe gives the same picture in every run. Shapes draw
    // first, then each pixel draws three numbers; adding or moving a draw changes everything after
    // it.
    TRandom rnd{p.Seed};
    struct Shape {
        double X, Y, R, Soft, Cr, Cg, Cb;
        bool Disc;
    };
    std::vector<Shape> shapes;
    // The braced list is evaluated left to right, which fixes the order of the draws. With a width
    // of 800 the radius runs from 20 to just under 180, and about six shapes in ten are discs.
    for (int i = 0; i < p.Shapes; ++i)
        shapes.push_back({rnd.Next() * p.Width, rnd.Next() * p.Height, 20 + rnd.Next() * p.Width / 5,
                          2 + rnd.Next() * 30, rnd.Next() * 255, rnd.Next() * 255, rnd.Next() * 255, rnd.Next() < 0.6});
    for (int y = 0; y < p.Height; ++y) {
        // Pixels are written as whole 32-bit values although the format is named pf24bit, so x
        // counts pixels and not bytes.
        auto* row = reinterpret_cast<std::uint32_t*>(b->ScanLine(y));
        for (int x = 0; x < p.Width; ++x) {
            double r = 120 + 90 * std::sin(x * 0.006 + y * 0.002 + p.Seed);
            double g = 130 + 80 * std::cos(y * 0.009 - x * 0.003);
            double bl = 150 + 70 * std::sin((x + 2 * y) * 0.004);
            for (const Shape& s : shapes) {
                const double dx = x - s.X, dy = y - s.Y;
                // The larger of the two axis distances makes the box a square with half side R;
                // the straight-line distance makes the disc.
                const double d = s.Disc ? std::sqrt(dx * dx + dy * dy) : std::fmax(std::fabs(dx), std::fabs(dy));
                // Opacity rises from 0 at the edge to 1 at Soft pixels inside it. With R 100 and
                // Soft 20, a distance of 90 gives 0.5 and 80 or less gives 1. Where Soft exceeds R
                // even the centre stays partly transparent.
                const double a = std::fmin(1.0, std::fmax(0.0, (s.R - d) / s.Soft));
                if (a <= 0) continue;
                // Shaded: darker towards the edge, as a lit object.
                const double shade = 0.75 + 0.25 * (1 - d / s.R);
                // Each shape is blended over the result so far, so later shapes cover earlier
                // ones.
                r = r * (1 - a) + s.Cr * shade * a;
                g = g * (1 - a) + s.Cg * shade * a;
                bl = bl * (1 - a) + s.Cb * shade * a;
            }
            // Three draws less their mean give noise centred on 0 that favours small values; a
            // Grain of 10 keeps it within 15 either way. One value serves all three channels, so
            // the grain mostly changes brightness.
            const double n = (rnd.Next() + rnd.Next() + rnd.Next() - 1.5) * p.Grain;
            row[x] = OpaquePixel(RGB(Clamp(r + n), Clamp(g + n * 0.9), Clamp(bl + n * 1.1)));
        }
    }
    return b;
}

void WritePPM(const TBitmap& b, const std::string& path) {
    // Binary mode matters: newline translation on some platforms would alter pixel bytes.
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << b.Width() << " " << b.Height() << "\n255\n";
    const std::vector<std::uint32_t> rgb = BitmapRGB(b);
    std::vector<char> bytes(rgb.size() * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        // The casts keep the low 8 bits, so 0x00123456 is written as 12, 34, 56 in hex.
        bytes[3 * i] = char(rgb[i] >> 16);
        bytes[3 * i + 1] = char(rgb[i] >> 8);
        bytes[3 * i + 2] = char(rgb[i]);
    }
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// A binary PPM with maxval 255 as 0x00RRGGBB; empty when it is not one.
std::vector<std::uint32_t> ReadPPM(const std::string& path, int& w, int& h) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> w >> h >> maxval;
    // Takes just the one whitespace byte that ends the header. Skipping whitespace in general
    // would also eat first pixels whose values look like blanks.
    in.get();
    // A file that could not be opened ends here too, since magic is then still empty.
    if (magic != "P6" || maxval != 255 || w <= 0 || h <= 0) return {};
    std::vector<unsigned char> bytes(std::size_t(w) * std::size_t(h) * 3);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    std::vector<std::uint32_t> out(std::size_t(w) * std::size_t(h));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = (std::uint32_t(bytes[3 * i]) << 16) | (std::uint32_t(bytes[3 * i + 1]) << 8) | bytes[3 * i + 2];
    return out;
}

// Returns -1 when the pictures cannot be compared; a real error is never negative, so callers can
// test the sign. A single pixel off by 3 in one channel gives 9 / 3 = 3.
double MeanSquaredError(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    if (a.size() != b.size() || a.empty()) return -1;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (int shift : {0, 8, 16}) {
            const double d = double((a[i] >> shift) & 0xFF) - double((b[i] >> shift) & 0xFF);
            sum += d * d;
        }
    return sum / (3.0 * double(a.size()));
}

// Reads the stream back through the bitmap loader, so the error is measured on the stored indices
// and palette. The rewind makes the result independent of where the stream was left.
std::vector<std::uint32_t> Decode8(TMemoryStream& Stream) {
    TBitmap b;
    Stream.SetPosition(0);
    b.LoadFromStream(Stream);
    return BitmapRGB(b);
}

// ImageMagick 6 under its versioned name first: a plain `convert` may be
// some other program of that name.
std::string FindImageMagick() {
    for (const char* name : {"convert-im6.q16", "convert-im6", "magick", "convert"}) {
        const std::string probe = std::string("command -v ") + name + " >/dev/null 2>&1";
        if (std::system(probe.c_str()) == 0) return name;
    }
    return "";
}

// True only for exit status 0. The time of a call includes starting the shell and the program.
bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

} // namespace

int main(int argc, char** argv) {
    int runs = 0;
    fs::path work = fs::temp_directory_path() / "kelmora-bench-reduce";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (a == "--work" && i + 1 < argc)
            work = argv[++i];
        else {
            std::fprintf(stderr, "usage: bench_reduce [--runs N] [--work DIR]\n");
            return 2;
        }
    }
    fs::create_directories(work);
    // Without --runs, or with a value atoi reads as 0, the default limits apply; otherwise N is
    // passed as both run counts.
    auto time = [runs](const std::vector<std::function<void()>>& c) {
        if (runs <= 0) return TimeRounds(c, 3, 50, 1500);
        return TimeRounds(c, runs, runs, 0);
    };
    // Names become file names and words of a shell command, so they must be distinct and contain
    // no spaces.
    const std::vector<TPicture> pictures = {{"landscape-800x600", 800, 600, 12, 10, 1},
                                            {"portrait-600x800", 600, 800, 25, 6, 2},
                                            {"busy-1024x768", 1024, 768, 60, 16, 3},
                                            {"smooth-1280x720", 1280, 720, 5, 3, 4}};
    const std::string magick = FindImageMagick();
    int worse = 0;

    std::printf("== colour reduction to 256 colours: ours / ImageMagick (%s -colors 256 +dither)\n",
                magick.empty() ? "not found" : magick.c_str());
    std::printf("%-20s %6s %8s %8s %8s %8s %7s %7s %8s %8s %8s\n", "picture", "Mpx", "mcut ms", "pop ms", "IM ms",
                "IMcopy", "mcut/IM", "pop/IM", "mse mcut", "mse pop", "mse IM");
    // Kept beyond the first loop because the encoding part reduces the same pictures again, by the
    // same index.
    std::vector<std::unique_ptr<TBitmap>> sources;
    for (const TPicture& p : pictures) {
        sources.push_back(Generate(p));
        const TBitmap& src = *sources.back();
        const std::vector<std::uint32_t> rgb = BitmapRGB(src);
        std::unique_ptr<TMemoryStream> mcut, pop;
        // Each round replaces the stream of the one before, so the errors below are taken from the
        // last round, outside the timing.
        const std::vector<TTiming> ours = time({[&] { mcut = ConvertToPalettedDIB(src, 8, rmMedianCut); },
                                                [&] { pop = ConvertToPalettedDIB(src, 8, rmPopularity); }});
        const double mseMcut = MeanSquaredError(rgb, Decode8(*mcut)), msePop = MeanSquaredError(rgb, Decode8(*pop));
        // -1 stands for no measurement and is printed as such.
        double imMs = -1, copyMs = -1, mseIM = -1;
        if (!magick.empty()) {
            const std::string in = (work / (p.Name + ".ppm")).string(), out = (work / (p.Name + "-im.ppm")).string(),
                              copy = (work / (p.Name + "-copy.ppm")).string();
            WritePPM(src, in);
            const std::string reduce = magick + " " + in + " -colors 256 +dither " + out;
            const std::string plain = magick + " " + in + " " + copy;
            bool ok = true;
            // Run comes before ok in each condition, so the command still runs after an earlier
            // failure; the other order would time an empty step.
            const std::vector<TTiming> peer = time({[&] { ok = Run(reduce) && ok; }, [&] { ok = Run(plain) && ok; }});
            int w = 0, h = 0;
            const std::vector<std::uint32_t> reduced = ReadPPM(out, w, h);
            // Testing ok as well as the size keeps out a result file left in the work directory by
            // an earlier run.
            if (ok && w == src.Width() && h == src.Height()) {
                imMs = peer[0].MedianMs;
                copyMs = peer[1].MedianMs;
                mseIM = MeanSquaredError(rgb, reduced);
            }
        }
        // Pictures without a peer result are not counted. The count is only printed and does not
        // affect the exit status.
        if (mseIM >= 0 && mseMcut > mseIM) ++worse;
        std::printf("%-20s %6.2f %8.1f %8.1f %8.1f %8.1f %7.2f %7.2f %8.2f %8.2f %8.2f\n", p.Name.c_str(),
                    double(src.Width()) * src.Height() / 1e6, ours[0].MedianMs, ours[1].MedianMs, imMs, copyMs,
                    imMs > 0 ? ours[0].MedianMs / imMs : -1, imMs > 0 ? ours[1].MedianMs / imMs : -1, mseMcut, msePop,
                    mseIM);
    }
    std::printf("pictures where median cut's error exceeds ImageMagick's: %d\n", worse);

    std::printf("\n== encoding from bitmaps: AddFrame + EncodeBitmap / giflib EGifPutLine\n");
    std::printf("%-20s %4s %9s %9s %6s %10s %10s\n", "picture", "bits", "giflib ms", "ours ms", "ratio", "giflib B",
                "ours B");
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        std::unique_ptr<TMemoryStream> dib = ConvertToPalettedDIB(*sources[i], 8, rmMedianCut);
        TBitmap reduced;
        dib->SetPosition(0);
        reduced.LoadFromStream(*dib);
        for (int bits : {1, 4, 8}) {
            const int w = reduced.Width(), h = reduced.Height();
            std::vector<std::uint8_t> indices(std::size_t(w) * std::size_t(h));
            // Keeps the top bits of each 8-bit index: for 4 bits, 48 to 63 all become 3; for 1
            // bit, 200 becomes 1.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    indices[std::size_t(y) * std::size_t(w) + std::size_t(x)] =
                        std::uint8_t(reduced.GetPixelIndex(x, y) >> (8 - bits));
            const int bpp = DIBBitsForColorBits(bits);
            std::vector<TRGBQuad> table(std::size_t(1) << bits);
            // Each entry takes the colour of the first index in its group, so for 4 bits entry 3
            // comes from entry 48. Colours are only approximate, but both encoders get the same
            // indices.
            for (std::size_t k = 0; k < table.size(); ++k) table[k] = reduced.ColorTable()[k << (8 - bits)];
            TBitmap bitmap;
            bitmap.AdoptDIB(w, h, bpp, table, PackDIB(indices.data(), w, h, bpp));
            std::size_t oursBytes = 0, peerBytes = 0;
            std::vector<std::uint8_t> peerOut;
            // giflib is first, so t[0] is the peer and t[1] is ours; the ratio below depends on
            // that order.
            const std::vector<TTiming> t =
                time({[&] { peerBytes = GiflibEncode(indices.data(), w, h, bits, false, peerOut); },
                      [&] {
                          // A new image each round makes frame 0 the one just added, and puts its
                          // construction and destruction inside our time.
                          TGIFImage image;
                          image.AddFrame(&bitmap);
                          image.FrameAt(0)->EncodeBitmap();
                          oursBytes = std::size_t(image.FrameAt(0)->GIFItem()->EncodedData->GetSize());
                      }});
            std::printf("%-20s %4d %9.2f %9.2f %6.2f %10zu %10zu\n", pictures[i].Name.c_str(), bits, t[0].MedianMs,
                        t[1].MedianMs, t[1].MedianMs / t[0].MedianMs, peerBytes, oursBytes);
        }
    }
    return 0;
}
