// Draws the viewer's built-in animation and writes it with our own model,
// LZW encoder and GIF writer:
//   make-builtin-gif OUT.gif
// A rounded-square emblem (a "K" under a spinning ring of lights on a
// glowing indigo-to-teal field) with transparent corners, 30 frames that
// loop. The stream must come out at exactly BuiltinSize bytes: the strength
// of the dithering is tuned until the frames' compressed data leaves room
// for a comment of 1 to 255 bytes, and the comment takes the rest.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <numbers>
#include <string>
#include <vector>

#include "gif/GIFFormat.h"
#include "gif/GIFImage.h"
#include "gif/LZW.h"
#include "platform/core/OutputFile.h"

using namespace kelmora;

namespace {

constexpr std::int64_t BuiltinSize = 78212;
constexpr int Screen = 70;
constexpr int FrameCount = 30;
constexpr std::uint32_t DelayMs = 100;
constexpr int TransparentEntry = 255;
constexpr int PaintedEntries = 255; // entries 0 to 254 can hold the picture's colours
// The picture uses fewer, so its flat areas compress; the other entries are
// a grey ramp that no pixel uses.
constexpr int PictureColors = 72;
constexpr TGIFColorTriple TransparentRGB{255, 0, 255};
// The emblem's square: [Inset, Screen - Inset) both ways, corners rounded.
// Every frame covers it whole, so with frames left in place nothing of an
// earlier frame shows through the corners.
constexpr double Inset = 3, CornerRadius = 13;
constexpr const char* CommentText =
    "Kelmora - the built-in animation, drawn by make-builtin-gif with Kelmora's own "
    "GIF writer and LZW encoder.";

struct TColorF {
    double R = 0, G = 0, B = 0;
};

TColorF Mix(TColorF a, TColorF b, double t) {
    return {a.R + (b.R - a.R) * t, a.G + (b.G - a.G) * t, a.B + (b.B - a.B) * t};
}

double Smooth(double edge0, double edge1, double x) {
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

bool InsideEmblem(double x, double y) {
    const double c = Screen / 2.0, half = c - Inset;
    const double dx = std::max(std::abs(x - c) - (half - CornerRadius), 0.0);
    const double dy = std::max(std::abs(y - c) - (half - CornerRadius), 0.0);
    return dx * dx + dy * dy <= CornerRadius * CornerRadius;
}

double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    const double vx = bx - ax, vy = by - ay;
    const double t = std::clamp(((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
    return std::hypot(px - (ax + t * vx), py - (ay + t * vy));
}

// Coverage of the "K" (three strokes) at a point, antialiased over a pixel.
double LetterK(double x, double y) {
    const double d = std::min({SegmentDistance(x, y, 28.5, 24, 28.5, 46), SegmentDistance(x, y, 30, 36, 41.5, 24.5),
                               SegmentDistance(x, y, 33, 33.5, 42, 45.5)});
    return 1 - Smooth(2.0, 3.0, d);
}

// The picture at a point of the screen at phase t (0 to 1, one loop).
TColorF Paint(double x, double y, double t) {
    const double c = Screen / 2.0, tau = 2 * std::numbers::pi;
    // Field: indigo to teal along the diagonal, a breathing glow at the centre,
    // a soft sheen from the top left.
    const double diag = std::clamp((x + y - 2 * Inset) / (2 * (Screen - 2 * Inset)), 0.0, 1.0);
    TColorF color = Mix({38, 26, 104}, {16, 132, 160}, diag);
    const double r = std::hypot(x - c, y - c);
    const double pulse = 0.5 + 0.5 * std::sin(tau * t);
    color = Mix(color, {120, 90, 220}, (0.25 + 0.2 * pulse) * (1 - Smooth(4, 30, r)));
    color = Mix(color, {255, 255, 255}, 0.18 * (1 - Smooth(0, 34, std::hypot(x - 14, y - 12))));
    // A thin darker rim just inside the edge.
    const double half = c - Inset;
    const double ex = std::max(std::abs(x - c) - (half - CornerRadius), 0.0);
    const double ey = std::max(std::abs(y - c) - (half - CornerRadius), 0.0);
    const double toEdge = CornerRadius - std::hypot(ex, ey);
    color = Mix(color, {10, 8, 40}, 0.55 * (1 - Smooth(0.5, 2.5, toEdge)));

    // Ring of twelve lights, the brightest one turning once a loop, a tail of
    // fading lights behind it.
    constexpr int Lights = 12;
    const double ringRadius = 23.5;
    for (int k = 0; k < Lights; ++k) {
        const double angle = tau * (t - double(k) / Lights) - std::numbers::pi / 2;
        const double lx = c + ringRadius * std::cos(angle), ly = c + ringRadius * std::sin(angle);
        const double fade = 1 - double(k) / Lights;
        const double size = 1.6 + 1.8 * fade;
        const double d = std::hypot(x - lx, y - ly);
        const TColorF light = Mix({255, 214, 90}, {255, 96, 136}, double(k) / (Lights - 1));
        color = Mix(color, light, 0.35 * fade * (1 - Smooth(size, size + 3.5, d))); // halo
        color = Mix(color, light, (0.25 + 0.75 * fade) * (1 - Smooth(size - 0.6, size + 0.6, d)));
    }

    // The letter, with a soft shadow.
    color = Mix(color, {8, 6, 30}, 0.5 * LetterK(x - 1.2, y - 1.4));
    color = Mix(color, {250, 250, 255}, LetterK(x, y));
    return color;
}

// One frame of the screen, 4 x 4 samples a pixel; pixels outside the emblem
// are marked with a negative red.
std::vector<TColorF> RenderFrame(int frame) {
    std::vector<TColorF> out(std::size_t(Screen) * Screen);
    const double t = double(frame) / FrameCount;
    for (int y = 0; y < Screen; ++y)
        for (int x = 0; x < Screen; ++x) {
            TColorF& px = out[std::size_t(y) * Screen + std::size_t(x)];
            if (!InsideEmblem(x + 0.5, y + 0.5)) {
                px.R = -1;
                continue;
            }
            TColorF sum;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    const TColorF s = Paint(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4, t);
                    sum = {sum.R + s.R, sum.G + s.G, sum.B + s.B};
                }
            px = {sum.R / 16, sum.G / 16, sum.B / 16};
        }
    return out;
}

// A light film grain keeps flat areas from banding.
constexpr double GrainAmount = 8;

// Film grain: a fixed pseudo-random value in [-0.5, 0.5) for each pixel of each frame.
double Grain(int x, int y, int frame) {
    std::uint32_t h =
        std::uint32_t(x) * 374761393u + std::uint32_t(y) * 668265263u + std::uint32_t(frame) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return double(h & 0xFFFF) / 65536.0 - 0.5;
}

// Median cut over the painted pixels of every frame: the box with the
// largest spread times its share of pixels is split at its median, and each
// box gives its mean colour.
std::vector<TGIFColorTriple> MedianCut(const std::vector<std::vector<TColorF>>& frames, int entries) {
    struct TSample {
        std::array<double, 3> C;
    };
    std::vector<TSample> samples;
    for (const auto& frame : frames)
        for (const TColorF& c : frame)
            if (c.R >= 0) samples.push_back({{c.R, c.G, c.B}});
    struct TBox {
        std::size_t Begin, End;
    };
    auto spread = [&](const TBox& b, int& channel) {
        double best = -1;
        for (int ch = 0; ch < 3; ++ch) {
            double lo = 1e9, hi = -1e9;
            for (std::size_t i = b.Begin; i < b.End; ++i) {
                lo = std::min(lo, samples[i].C[std::size_t(ch)]);
                hi = std::max(hi, samples[i].C[std::size_t(ch)]);
            }
            if (hi - lo > best) {
                best = hi - lo;
                channel = ch;
            }
        }
        return best * std::sqrt(double(b.End - b.Begin));
    };
    std::vector<TBox> boxes = {{0, samples.size()}};
    while (int(boxes.size()) < entries) {
        std::size_t pick = 0;
        int channel = 0;
        double best = -1;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            int ch = 0;
            const double s = boxes[i].End - boxes[i].Begin > 1 ? spread(boxes[i], ch) : -1;
            if (s > best) {
                best = s;
                pick = i;
                channel = ch;
            }
        }
        if (best <= 0) break;
        TBox& b = boxes[pick];
        const std::size_t mid = b.Begin + (b.End - b.Begin) / 2;
        std::nth_element(samples.begin() + std::ptrdiff_t(b.Begin), samples.begin() + std::ptrdiff_t(mid),
                         samples.begin() + std::ptrdiff_t(b.End), [channel](const TSample& l, const TSample& r) {
                             return l.C[std::size_t(channel)] < r.C[std::size_t(channel)];
                         });
        const TBox upper{mid, b.End};
        b.End = mid;
        boxes.push_back(upper);
    }
    std::vector<TGIFColorTriple> palette;
    for (const TBox& b : boxes) {
        std::array<double, 3> sum{};
        for (std::size_t i = b.Begin; i < b.End; ++i)
            for (std::size_t ch = 0; ch < 3; ++ch) sum[ch] += samples[i].C[ch];
        const double n = double(b.End - b.Begin);
        auto channel = [&](std::size_t ch) { return std::uint8_t(std::clamp(std::lround(sum[ch] / n), 0L, 255L)); };
        palette.push_back({channel(0), channel(1), channel(2)});
    }
    // Dark to light, so entry 0 (the background colour) is the darkest.
    std::sort(palette.begin(), palette.end(), [](const TGIFColorTriple& a, const TGIFColorTriple& b) {
        return 3 * a.Red + 6 * a.Green + a.Blue < 3 * b.Red + 6 * b.Green + b.Blue;
    });
    while (int(palette.size()) < entries) palette.push_back(palette.back());
    for (TGIFColorTriple& c : palette)
        if (c == TransparentRGB) c.Blue = 254; // the transparent colour stays unique
    return palette;
}

int Nearest(const std::vector<TGIFColorTriple>& palette, double r, double g, double b) {
    int best = 0;
    double bestD = 1e18;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const double dr = palette[i].Red - r, dg = palette[i].Green - g, db = palette[i].Blue - b;
        const double d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (d < bestD) {
            bestD = d;
            best = int(i);
        }
    }
    return best;
}

// Film grain and Floyd-Steinberg error diffusion into the palette, both at
// strength diffusion (0: the nearest colour, 1: full dithering and grain);
// outside the emblem the transparent entry.
std::vector<std::uint8_t> Quantize(const std::vector<TColorF>& frame, int index, double diffusion,
                                   const std::vector<TGIFColorTriple>& palette) {
    std::vector<TColorF> work = frame;
    std::vector<std::uint8_t> out(work.size(), std::uint8_t(TransparentEntry));
    for (int y = 0; y < Screen; ++y)
        for (int x = 0; x < Screen; ++x) {
            TColorF& px = work[std::size_t(y) * Screen + std::size_t(x)];
            if (frame[std::size_t(y) * Screen + std::size_t(x)].R < 0) continue;
            const double g = diffusion * GrainAmount * Grain(x, y, index);
            const double r = std::clamp(px.R + g, 0.0, 255.0), gr = std::clamp(px.G + g, 0.0, 255.0),
                         b = std::clamp(px.B + g, 0.0, 255.0);
            const int e = Nearest(palette, r, gr, b);
            out[std::size_t(y) * Screen + std::size_t(x)] = std::uint8_t(e);
            const double er = diffusion * (r - palette[std::size_t(e)].Red),
                         eg = diffusion * (gr - palette[std::size_t(e)].Green),
                         eb = diffusion * (b - palette[std::size_t(e)].Blue);
            auto spread = [&](int dx, int dy, double w) {
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || nx >= Screen || ny >= Screen) return;
                TColorF& n = work[std::size_t(ny) * Screen + std::size_t(nx)];
                if (frame[std::size_t(ny) * Screen + std::size_t(nx)].R < 0) return;
                n = {n.R + er * w, n.G + eg * w, n.B + eb * w};
            };
            spread(1, 0, 7.0 / 16);
            spread(-1, 1, 3.0 / 16);
            spread(0, 1, 5.0 / 16);
            spread(1, 1, 1.0 / 16);
        }
    return out;
}

// Where frame i sits: its left edge 0 to 3 and right edge 68 to 70, its top
// 0 to 2 and bottom 67 to 70, swaying with the loop; each holds the emblem.
struct TRect16 {
    int Left, Top, Width, Height;
};
TRect16 FrameRect(int i) {
    const double a = 2 * std::numbers::pi * i / FrameCount;
    const int left = int(std::lround(1.5 + 1.5 * std::sin(a)));
    const int right = 68 + int(std::lround(1 + std::cos(a)));
    const int top = int(std::lround(1 + std::cos(a)));
    const int bottom = 67 + int(std::lround(1.5 - 1.5 * std::sin(a)));
    return {left, top, right - left, bottom - top};
}

// Frame i's pixels cut to its rectangle, encoded as 8-bit rows.
std::unique_ptr<TMemoryStream> EncodeFrame(const std::vector<std::uint8_t>& screen70, const TRect16& r) {
    const int stride = TBitmap::DIBRowStride(r.Width, 8);
    std::vector<std::uint8_t> dib(std::size_t(stride) * std::size_t(r.Height), 0);
    for (int y = 0; y < r.Height; ++y)
        for (int x = 0; x < r.Width; ++x)
            dib[std::size_t(r.Height - 1 - y) * std::size_t(stride) + std::size_t(x)] =
                screen70[std::size_t(r.Top + y) * Screen + std::size_t(r.Left + x)];
    auto out = std::make_unique<TMemoryStream>();
    EncodeLZW(*out, TDIBHeader{r.Width, r.Height, 8}, false, nullptr, dib.data());
    return out;
}

struct TFrames {
    std::vector<std::unique_ptr<TMemoryStream>> Data;
    std::int64_t Bytes = 0;
};

TFrames EncodeAll(const std::vector<std::vector<TColorF>>& frames, double diffusion,
                  const std::vector<TGIFColorTriple>& palette) {
    TFrames out;
    for (int i = 0; i < FrameCount; ++i) {
        out.Data.push_back(EncodeFrame(Quantize(frames[std::size_t(i)], i, diffusion, palette), FrameRect(i)));
        out.Bytes += out.Data.back()->GetSize();
    }
    return out;
}

void BuildImage(TGIFImage& image, TFrames& frames, const std::vector<TGIFColorTriple>& palette,
                const std::string& comment) {
    TGIFData& data = *image.GIFData();
    data.BitDepth = 8;
    data.ColorResolution = 8;
    data.AspectRatio = 0;
    data.Colors.Count = 256;
    for (int i = 0; i < PaintedEntries; ++i) {
        if (i < int(palette.size())) {
            data.Colors.Colors[std::size_t(i)] = palette[std::size_t(i)];
            continue;
        }
        const auto grey = std::uint8_t(255 * (i - int(palette.size())) / (PaintedEntries - int(palette.size())));
        data.Colors.Colors[std::size_t(i)] = {grey, grey, grey};
    }
    data.Colors.Colors[TransparentEntry] = TransparentRGB;
    data.CommentLines.Clear();
    data.CommentLines.Add(comment);
    for (int i = 0; i < FrameCount; ++i) {
        const TRect16 r = FrameRect(i);
        TGIFFrame frame(&image);
        TGIFItem& item = *frame.GIFItem();
        item.EncodedData.emplace(std::move(*frames.Data[std::size_t(i)]));
        item.ImageWidth = r.Width;
        item.ImageHeight = r.Height;
        item.BitDepth = 8;
        item.Colors = data.Colors;
        frame.SetOrigin({r.Left, r.Top});
        frame.SetDelayTime(DelayMs);
        frame.SetDisposalMethod(gifformat::DisposalKeep);
        frame.SetTransparentColor(TripleToColor(TransparentRGB));
        frame.SetTransparentIndex(TransparentEntry);
        image.AddFrame(&frame);
    }
}

// Everything but the frames' data and the comment's text.
std::int64_t FixedBytes() {
    const std::int64_t header = 6 + 7 + 256 * 3;
    const std::int64_t perFrame = 8 + 10; // graphic control, image descriptor
    const std::int64_t comment = 4;       // 0x21 0xFE, the length byte, the terminator
    return header + FrameCount * perFrame + comment + 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-builtin-gif OUT.gif\n");
        return 2;
    }
    try {
        std::vector<std::vector<TColorF>> frames;
        for (int i = 0; i < FrameCount; ++i) frames.push_back(RenderFrame(i));
        const std::vector<TGIFColorTriple> palette = MedianCut(frames, PictureColors);

        // The frames' data must leave 1 to 255 bytes for the comment, and
        // room for its text: more dithering, more data.
        const std::int64_t room = BuiltinSize - FixedBytes();
        const std::int64_t most = room - std::int64_t(std::string(CommentText).size());
        const std::int64_t least = room - 255;
        double lo = 0, hi = 1, diffusion = 1;
        TFrames encoded = EncodeAll(frames, diffusion, palette);
        for (int step = 0; step < 60 && (encoded.Bytes < least || encoded.Bytes > most); ++step) {
            std::fprintf(stderr, "diffusion %.4f: %lld bytes of frame data (wanted %lld to %lld)\n", diffusion,
                         (long long)encoded.Bytes, (long long)least, (long long)most);
            (encoded.Bytes < least ? lo : hi) = diffusion;
            diffusion = (lo + hi) / 2;
            encoded = EncodeAll(frames, diffusion, palette);
        }
        if (encoded.Bytes < least || encoded.Bytes > most) {
            std::fprintf(stderr, "make-builtin-gif: no dithering gives %lld to %lld bytes of frame data (%lld)\n",
                         (long long)least, (long long)most, (long long)encoded.Bytes);
            return 1;
        }
        std::string comment = CommentText;
        comment.resize(std::size_t(room - encoded.Bytes), ' ');

        TGIFImage image;
        BuildImage(image, encoded, palette, comment);
        TMemoryStream out;
        image.SaveToStream(out);
        if (out.GetSize() != BuiltinSize) {
            std::fprintf(stderr, "make-builtin-gif: wrote %lld bytes, not %lld\n", (long long)out.GetSize(),
                         (long long)BuiltinSize);
            return 1;
        }
        WriteFileReplacing(argv[1], out.Bytes());
        std::fprintf(stderr, "diffusion %.4f: %lld bytes of frame data, comment of %zu bytes, %lld bytes written\n",
                     diffusion, (long long)encoded.Bytes, comment.size(), (long long)out.GetSize());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-builtin-gif: %s\n", e.what());
        return 1;
    }
}
