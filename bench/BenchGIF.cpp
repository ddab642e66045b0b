/*
 * Makes repeatable GIF input for the benchmarks and measures work done on it. Scene draws index
 * rasters from a seeded generator, the plan functions wrap them with palettes into a TGIFPlan, and
 * WriteGIF packs each raster into a DIB, has EncodeLZW compress it and lays the blocks out as
 * bytes. ScanCodeStreams goes the other way, walking finished bytes to cut out each frame's
 * compressed data. ParseBenchArgs gathers input paths through CollectGIFs, and its TBenchArgs then
 * picks the limits under which TimeRounds runs the contenders.
 */
#include "BenchGIF.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "gif/LZW.h"
#include "platform/core/Streams.h"

namespace kelmora::bench {

// Rounds up to the next depth PackDIB handles, so a table of 2 or 3 bits takes 4 bits per pixel
// and one of 5 takes 8.
int DIBBitsForColorBits(int colorBits) {
    if (colorBits <= 1) return 1;
    if (colorBits <= 4) return 4;
    return 8;
}

std::vector<std::uint8_t> PackDIB(const std::uint8_t* indices, int width, int height, int bpp) {
    // DIB rows are padded to a multiple of four bytes: 10 pixels at 4 bpp are 40 bits, (40 + 31) /
    // 32 = 2 words, so 8 bytes. The 64-bit product keeps wide rows from overflowing int.
    const std::size_t stride = std::size_t((std::int64_t(width) * bpp + 31) / 32 * 4);
    // The zero fill matters: the 1 and 4 bpp cases only OR bits in, and the row padding is never
    // written.
    std::vector<std::uint8_t> bits(stride * std::size_t(height), 0);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* src = indices + std::size_t(y) * std::size_t(width);
        std::uint8_t* dst = bits.data() + std::size_t(height - 1 - y) * stride;
        switch (bpp) {
            case 1:
                // The leftmost pixel sits in the highest bit: x = 10 goes to byte 1 under mask
                // 0x80 >> 2 = 0x20.
                for (int x = 0; x < width; ++x)
                    if (src[x] & 1) dst[x >> 3] |= std::uint8_t(0x80 >> (x & 7));
                break;
            case 4:
                // Even pixels take the high nibble and odd ones the low: x = 5 lands in the low
                // half of byte 2. Indices are cut to 4 bits so that they can't spill into the
                // neighbour.
                for (int x = 0; x < width; ++x)
                    dst[x >> 1] |= std::uint8_t((x & 1) ? (src[x] & 15) : (src[x] & 15) << 4);
                break;
            default:
                std::copy(src, src + width, dst);
        }
    }
    return bits;
}

namespace {

// GIF stores 16-bit numbers low byte first: 320 (0x0140) becomes 0x40, 0x01. Higher bits are
// dropped.
void Put16(std::vector<std::uint8_t>& out, int v) {
    out.push_back(std::uint8_t(v & 0xFF));
    out.push_back(std::uint8_t((v >> 8) & 0xFF));
}

void PutColorTable(std::vector<std::uint8_t>& out, const std::vector<TRGB>& palette, int bits) {
    // The reader derives the table's length from the size bits alone, so exactly 2^bits entries
    // must go out: a short palette is filled with black, a long one cut.
    for (int i = 0; i < (1 << bits); ++i) {
        const TRGB c = i < int(palette.size()) ? palette[std::size_t(i)] : TRGB{};
        out.insert(out.end(), {c.R, c.G, c.B});
    }
}

void PutSubBlocks(std::vector<std::uint8_t>& out, const std::string& text) {
    // A sub-block's length is a single byte, hence the split at 255: 300 characters become blocks
    // of 255 and 45, followed by the zero terminator.
    for (std::size_t at = 0; at < text.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, text.size() - at);
        out.push_back(std::uint8_t(n));
        out.insert(out.end(), text.begin() + std::ptrdiff_t(at), text.begin() + std::ptrdiff_t(at + n));
    }
    out.push_back(0);
}

} // namespace

std::vector<std::uint8_t> WriteGIF(const TGIFPlan& plan) {
    const int bits = std::clamp(plan.ColorBits, 1, 8);
    std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    // Logical screen descriptor: width, height, packed (global table, colour
    // resolution, table size), background index, aspect ratio.
    Put16(out, plan.ScreenWidth);
    Put16(out, plan.ScreenHeight);
    // For 8 bits this gives 0x80 | 0x70 | 7 = 0xF7. The size field holds bits - 1, which is why
    // bits is clamped to at least 1.
    out.push_back(std::uint8_t(0x80 | ((bits - 1) << 4) | (bits - 1)));
    out.push_back(0);
    out.push_back(0);
    PutColorTable(out, plan.Palette, bits);
    if (plan.Loop) {
        out.insert(out.end(), {0x21, 0xFF, 11});
        const std::string app = "NETSCAPE2.0";
        out.insert(out.end(), app.begin(), app.end());
        // A three-byte sub-block: id 1, then a 16-bit loop count, where 0 means repeat forever;
        // the last 0 ends the extension.
        out.insert(out.end(), {3, 1, 0, 0, 0});
    }
    for (const TIndexFrame& f : plan.Frames) {
        // Graphic control extension: size 4, packed (disposal, transparent
        // flag), delay, transparent index, terminator.
        const bool transparent = f.TransparentIndex >= 0;
        out.insert(out.end(), {0x21, 0xF9, 4, std::uint8_t(((f.Disposal & 7) << 2) | (transparent ? 1 : 0))});
        Put16(out, f.DelayCs);
        out.insert(out.end(), {std::uint8_t(transparent ? f.TransparentIndex : 0), 0});
        out.push_back(0x2C);
        Put16(out, f.Left);
        Put16(out, f.Top);
        Put16(out, f.Width);
        Put16(out, f.Height);
        // Unlike the global table, 0 is allowed here and means the frame has no table of its own.
        const int localBits = std::clamp(f.LocalBits, 0, 8);
        out.push_back(std::uint8_t((f.Interlaced ? 0x40 : 0x00) | (localBits ? 0x80 | (localBits - 1) : 0)));
        if (localBits) PutColorTable(out, f.LocalPalette, localBits);
        // The depth follows the table the frame really uses, local before global, so PackDIB and
        // the header given to EncodeLZW must share this one value.
        const int bpp = DIBBitsForColorBits(localBits ? localBits : bits);
        const std::vector<std::uint8_t> dib = PackDIB(f.Indices.data(), f.Width, f.Height, bpp);
        TMemoryStream data;
        // The encoder's output goes directly behind the descriptor and any local table, with
        // nothing added around it, so it has to bring the minimum code size byte and the
        // terminator itself. Rows are passed in plain order even for interlaced frames; only the
        // flag tells the encoder.
        EncodeLZW(data, TDIBHeader{f.Width, f.Height, bpp}, f.Interlaced, nullptr, dib.data());
        out.insert(out.end(), data.Bytes().begin(), data.Bytes().end());
    }
    if (!plan.Comment.empty()) {
        out.insert(out.end(), {0x21, 0xFE});
        PutSubBlocks(out, plan.Comment);
    }
    out.push_back(0x3B);
    return out;
}

namespace {

// Bounds-checked cursor over the scanned file.
struct TCursor {
    const std::vector<std::uint8_t>& Bytes;
    std::size_t At = 0;
    // U8 and U16 don't check for themselves; callers must ask Has for the bytes first.
    bool Has(std::size_t n) const { return At + n <= Bytes.size(); }
    int U8() { return Bytes[At++]; }
    int U16() {
        const int v = Bytes[At] | (Bytes[At + 1] << 8);
        At += 2;
        return v;
    }
    // Skips a run of data sub-blocks through the terminator.
    bool SkipSubBlocks() {
        while (Has(1)) {
            const int n = U8();
            if (n == 0) return true;
            // On a block cut short, At stays just behind its length byte, so it never passes the
            // end of Bytes.
            if (!Has(std::size_t(n))) return false;
            At += std::size_t(n);
        }
        return false;
    }
};

} // namespace

bool ScanCodeStreams(const std::vector<std::uint8_t>& gif, std::vector<TCodeStream>& out, std::string& why) {
    // Frames found before a failure stay in out, so a false result doesn't mean that it is empty.
    out.clear();
    TCursor c{gif};
    // 13 bytes are the 6-byte signature and version plus the 7-byte screen descriptor. The version
    // digits are not compared.
    if (!c.Has(13) || gif[0] != 'G' || gif[1] != 'I' || gif[2] != 'F') {
        why = "not a GIF";
        return false;
    }
    c.At = 10;
    const int packed = c.U8();
    c.At = 13;
    int globalBits = 0;
    if (packed & 0x80) {
        // A packed byte of 0xF7 gives (7 & 7) + 1 = 8 bits, so 3 << 8 = 768 bytes of table to step
        // over.
        globalBits = (packed & 7) + 1;
        if (!c.Has(std::size_t(3) << globalBits)) {
            why = "short global table";
            return false;
        }
        c.At += std::size_t(3) << globalBits;
    }
    while (c.Has(1)) {
        const int introducer = c.U8();
        // The trailer is the only way to succeed. Data that ends without it counts as truncated,
        // and bytes behind it are not looked at.
        if (introducer == 0x3B) return true;
        if (introducer == 0x21) {
            if (!c.Has(1)) break;
            // The label is of no interest: extensions of each kind are skipped as a chain of
            // sub-blocks.
            c.U8();
            if (!c.SkipSubBlocks()) break;
            continue;
        }
        if (introducer != 0x2C) {
            why = "unknown block";
            return false;
        }
        // Nine bytes cover the position, the size and the flags; the four of the position are
        // skipped below.
        if (!c.Has(9)) break;
        TCodeStream s;
        c.At += 4;
        s.Width = c.U16();
        s.Height = c.U16();
        const int flags = c.U8();
        s.Interlaced = (flags & 0x40) != 0;
        s.ColorBits = globalBits;
        if (flags & 0x80) {
            s.ColorBits = (flags & 7) + 1;
            if (!c.Has(std::size_t(3) << s.ColorBits)) break;
            c.At += std::size_t(3) << s.ColorBits;
        }
        // Still 0 only when there is neither a global nor a local table.
        if (s.ColorBits == 0) {
            why = "frame without colour table";
            return false;
        }
        // Marked ahead of the minimum code size byte, because that byte belongs to the stream
        // handed out.
        const std::size_t start = c.At;
        if (!c.Has(1)) break;
        c.U8();
        // The result is kept until the frame has been stored, so a truncated file still yields the
        // part of its last frame up to where the skipping stopped.
        const bool complete = c.SkipSubBlocks();
        s.Data.assign(gif.begin() + std::ptrdiff_t(start), gif.begin() + std::ptrdiff_t(std::min(c.At, gif.size())));
        out.push_back(std::move(s));
        if (!complete) break;
    }
    why = "truncated";
    return false;
}

namespace {

// A xorshift generator: the same seed gives the same sequence on each run. A State of 0 would stay
// 0 forever, so it must start nonzero.
struct TRandom {
    std::uint32_t State;
    std::uint32_t Next() {
        State ^= State << 13;
        State ^= State >> 17;
        State ^= State << 5;
        return State;
    }
    // Gives 0 to n - 1; n must be positive.
    int Below(int n) { return int(Next() % std::uint32_t(n)); }
};

// A diagonal gradient over Colors levels, ordered-dithered, with noise
// sprinkled on a fraction of pixels and a few filled circles and bars.
std::vector<std::uint8_t> Scene(int w, int h, int colors, std::uint32_t seed, int phase, int noisePermille) {
    static const int Bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    // Setting the low bit keeps the state nonzero; seeds 2 and 3 therefore draw the same scene.
    TRandom rnd{seed | 1};
    std::vector<std::uint8_t> px(std::size_t(w) * std::size_t(h));
    struct TCircle {
        int X, Y, R, C;
    };
    std::vector<TCircle> circles;
    // The draws don't depend on phase, so one seed gives the same circles in each frame. Circle i
    // moves i + 1 pixels per phase step, and the later % w brings its centre back into the
    // picture.
    for (int i = 0; i < 6; ++i)
        circles.push_back(
            {rnd.Below(w) + phase * (i + 1) % w, rnd.Below(h), 5 + rnd.Below(std::max(6, w / 6)), rnd.Below(colors)});
    const double span = double(w + h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double level = (x + y + phase) / span * (colors - 1);
            // The offset runs from -7.5/16 to 7.5/16, just under half a level. A level of 127.5
            // thus rounds to 127 or 128 depending on the pixel's place in the 4 x 4 cell.
            level += (Bayer[y & 3][x & 3] - 7.5) / 16.0;
            // Phase can push the level above the last colour at the lower right, so it is clamped.
            int c = std::clamp(int(std::lround(level)), 0, colors - 1);
            // Blocks of 53 x 37 pixels along every seventh diagonal get the mirrored level: of 256
            // colours, 10 becomes 245.
            if ((y / 37 + x / 53) % 7 == 0) c = (colors - 1) - c; // bars
            for (const TCircle& k : circles) {
                const int dx = (x - k.X % w), dy = y - k.Y;
                if (dx * dx + dy * dy < k.R * k.R) c = k.C;
            }
            if (rnd.Below(1000) < noisePermille) c = rnd.Below(colors);
            px[std::size_t(y) * std::size_t(w) + std::size_t(x)] = std::uint8_t(c);
        }
    }
    return px;
}

} // namespace

std::vector<TRGB> BenchPalette(int bits) {
    std::vector<TRGB> p(std::size_t(1) << bits);
    const int n = int(p.size());
    for (int i = 0; i < n; ++i) {
        // Runs t from 0 to 1 across the table; the test avoids dividing by zero when there is one
        // entry.
        const double t = n > 1 ? double(i) / (n - 1) : 0;
        p[std::size_t(i)] = {std::uint8_t(255 * t), std::uint8_t(127 + 127 * std::sin(6.28 * t)),
                             std::uint8_t(255 * (1 - t))};
    }
    return p;
}

TGIFPlan StillPlan(int w, int h, int bits, bool interlaced, int noise, std::uint32_t seed) {
    TGIFPlan s;
    s.ScreenWidth = w;
    s.ScreenHeight = h;
    s.ColorBits = bits;
    s.Palette = BenchPalette(bits);
    TIndexFrame f;
    f.Width = w;
    f.Height = h;
    f.Interlaced = interlaced;
    f.Indices = Scene(w, h, 1 << bits, seed, 0, noise);
    s.Frames.push_back(std::move(f));
    return s;
}

TGIFPlan AnimationPlan(int w, int h, int frames, int bits, int noise) {
    TGIFPlan s;
    s.ScreenWidth = w;
    s.ScreenHeight = h;
    s.ColorBits = bits;
    s.Palette = BenchPalette(bits);
    s.Loop = true;
    for (int i = 0; i < frames; ++i) {
        TIndexFrame f;
        f.Width = w;
        f.Height = h;
        f.DelayCs = 4;
        // With one seed for all frames, circles and noise repeat and only the phase moves the
        // picture: frame 10 has phase 30. Above 500 the seed changes too, so little carries over
        // between frames.
        f.Indices = Scene(w, h, 1 << bits, 1234u + std::uint32_t(noise > 500 ? i : 0), i * 3, noise);
        s.Frames.push_back(std::move(f));
    }
    return s;
}

// An animation whose frames each bring their own colour table.
TGIFPlan LocalTablesPlan(int w, int h, int frames) {
    TGIFPlan s = AnimationPlan(w, h, frames, 8);
    const std::vector<TRGB> base = BenchPalette(8);
    for (int i = 0; i < frames; ++i) {
        TIndexFrame& f = s.Frames[std::size_t(i)];
        f.LocalBits = 8;
        f.LocalPalette.resize(base.size());
        // Turns the palette by one entry per frame: in frame 1, index 0 shows base[1] and index
        // 255 wraps to base[0].
        for (std::size_t c = 0; c < base.size(); ++c) f.LocalPalette[c] = base[(c + std::size_t(i)) % base.size()];
    }
    return s;
}

void CollectGIFs(const std::filesystem::path& path, std::uintmax_t minBytes, std::vector<std::filesystem::path>& out) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        std::vector<fs::path> found;
        // The extension is compared exactly, so ".GIF" doesn't match.
        for (const auto& e : fs::recursive_directory_iterator(path, ec))
            if (e.is_regular_file(ec) && e.path().extension() == ".gif" && e.file_size(ec) >= minBytes)
                found.push_back(e.path());
        // Directory order is unspecified; sorting makes runs comparable. Only this folder's files
        // are sorted, leaving earlier entries of out in place.
        std::sort(found.begin(), found.end());
        out.insert(out.end(), found.begin(), found.end());
    } else if (fs::is_regular_file(path, ec)) {
        out.push_back(path);
    }
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<TTiming> TimeRounds(const std::vector<std::function<void()>>& contenders, int minRuns, int maxRuns,
                                double minTotalMs, double batchMs) {
    using Clock = std::chrono::steady_clock;
    const auto msSince = [](Clock::time_point t0) {
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    std::vector<std::vector<double>> samples(contenders.size());
    std::vector<int> batch(contenders.size(), 1);
    for (std::size_t i = 0; i < contenders.size(); ++i) {
        // Warm-up: page in buffers, fill caches; it also sizes the batch.
        const auto t0 = Clock::now();
        contenders[i]();
        const double ms = msSince(t0);
        // At batchMs = 10 a warm-up of 0.3 ms gives ceil(33.3) = 34 calls per sample. The floor of
        // 1e-4 ms prevents a division by zero, and the cap bounds the count.
        if (batchMs > 0 && ms < batchMs) batch[i] = int(std::min(100000.0, std::ceil(batchMs / std::max(ms, 1e-4))));
    }
    double total = 0;
    // The total sums all contenders: four of 25 ms each make 100 ms a round, so 500 ms are reached
    // after five rounds.
    for (int run = 0; run < maxRuns && (run < minRuns || total < minTotalMs); ++run) {
        for (std::size_t i = 0; i < contenders.size(); ++i) {
            const auto t0 = Clock::now();
            for (int k = 0; k < batch[i]; ++k) contenders[i]();
            const double ms = msSince(t0);
            samples[i].push_back(ms / batch[i]);
            total += ms;
        }
    }
    std::vector<TTiming> result;
    for (std::vector<double>& v : samples) {
        // A partial sort is enough to put the median in its place. With an even count it is the
        // upper of the middle two: the fourth smallest of six.
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
        result.push_back({v[v.size() / 2], int(v.size())});
    }
    return result;
}

std::vector<TTiming> TBenchArgs::Time(const std::vector<std::function<void()>>& contenders) const {
    // Using FixedRuns as both minimum and maximum makes the time target irrelevant.
    return FixedRuns > 0 ? TimeRounds(contenders, FixedRuns, FixedRuns, 0, BatchMs)
                         : TimeRounds(contenders, 5, 200, 500, BatchMs);
}

bool ParseBenchArgs(int argc, char** argv, const char* program, TBenchArgs& out, bool inputsOptional) {
    namespace fs = std::filesystem;
    // Arguments are handled in order, so --min-bytes affects only the --corpus folders named after
    // it.
    std::uintmax_t corpusMinBytes = 16 * 1024;
    for (int i = 1; i < argc; ++i) {
        std::vector<fs::path> found;
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            out.FixedRuns = std::stoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--batch-ms") == 0 && i + 1 < argc) {
            out.BatchMs = std::stod(argv[++i]);
        } else if (std::strcmp(argv[i], "--min-bytes") == 0 && i + 1 < argc) {
            corpusMinBytes = std::stoull(argv[++i]);
        } else if (std::strcmp(argv[i], "--corpus") == 0 && i + 1 < argc) {
            const fs::path dir = argv[++i];
            std::error_code ec;
            // A missing corpus is reported and passed over, so the other inputs still run.
            if (!fs::is_directory(dir, ec)) {
                std::printf("corpus %s not found: skipped\n", dir.string().c_str());
                continue;
            }
            CollectGIFs(dir, corpusMinBytes, found);
            // Relative names keep files of the same name in different subfolders apart, such as
            // a/x.gif and b/x.gif.
            for (const fs::path& f : found) out.Inputs.push_back({f, fs::relative(f, dir).string()});
        } else {
            // Paths named directly have no size limit, even when they are folders.
            CollectGIFs(argv[i], 0, found);
            for (const fs::path& f : found) out.Inputs.push_back({f, f.filename().string()});
        }
    }
    // Also reached when the given paths led to no file at all.
    if (out.Inputs.empty() && !inputsOptional) {
        std::fprintf(stderr, "usage: %s [--runs N] [--batch-ms MS] [--min-bytes N] [--corpus DIR] FILE_OR_DIR...\n",
                     program);
        return false;
    }
    return true;
}

} // namespace kelmora::bench
