// Colour reduction: popularity and variance-driven median cut over a colour
// histogram, the four fixed mappings, and the 8-bit BMP image they produce.
#include "platform/graphics/ColorReduction.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <mutex>
#include <new>
#include <set>

#include "platform/core/Parallel.h"
#include "platform/core/Strings.h"
#include "platform/graphics/BmpFormat.h"

namespace kelmora {

namespace {

constexpr int PaletteSize = 256;
constexpr TRGBQuad Grey{128, 128, 128, 0};
// Pixels from which a histogram is counted on several threads.
constexpr std::size_t ParallelFromPixels = std::size_t(1) << 18;
// Distinct colours a histogram may hold before precision is lowered.
constexpr std::size_t HistogramLimit = std::size_t(1) << 18;
// Bits median cut drops from each channel before counting (2^18 cells at most).
constexpr int MedianCutDrop = 2;
// Distinct colours popularity counts before it lowers precision: coarse
// cells gather a photograph's near-equal colours, so the most frequent cells
// stand for whole regions rather than for a few exact shades (on the
// benchmark's pictures 2^10 cells leave about a thirtieth of the error
// that 2^18 do).
constexpr std::size_t PopularityLimit = std::size_t(1) << 10;
// Up to this many distinct colours, median cut counts them exactly.
constexpr std::size_t ExactMedianCutColors = 4096;

constexpr std::uint32_t R(std::uint32_t c) { return (c >> 16) & 0xFF; }
constexpr std::uint32_t G(std::uint32_t c) { return (c >> 8) & 0xFF; }
constexpr std::uint32_t B(std::uint32_t c) { return c & 0xFF; }

using Palette = std::array<TRGBQuad, PaletteSize>;

// An 8-bit picture: one palette index per pixel, rows top-down.
struct Reduced {
    Palette Colors;
    std::size_t Used = PaletteSize; // entries median cut filled
    std::vector<std::uint8_t> Indices;
};

// One histogram cell: the pixels whose colour falls in it, with their sums.
struct Bin {
    std::uint32_t Key = 0;
    std::uint32_t Count = 0;
    std::uint64_t Sum[3] = {0, 0, 0};
    int Index = 0;
    double Order = 0; // the mean a box is being sorted on, worked out once per sort
    double Mean(int c) const { return double(Sum[c]) / Count; }
};

// Sorts bins on their mean of channel c: the same comparisons, so the same
// order, as comparing the means themselves, without a division in each.
void SortOnMean(std::vector<Bin>::iterator begin, std::vector<Bin>::iterator end, int c) {
    for (auto it = begin; it != end; ++it) it->Order = it->Mean(c);
    std::sort(begin, end, [](const Bin& a, const Bin& b) { return a.Order < b.Order; });
}

// Colours counted at a precision of 8 - Drop[c] bits per channel: lowered
// one bit at a time, blue first and green last, until they fit the limit.
class Histogram {
public:
    Histogram(const std::vector<std::uint32_t>& pixels, int startDrop, std::size_t limit = HistogramLimit)
        : FLimit(limit) {
        FDrop[0] = FDrop[1] = FDrop[2] = startDrop;
        static constexpr int Order[3] = {2, 0, 1};
        for (int step = 0; !Count(pixels); ++step) ++FDrop[Order[step % 3]];
        FCounted = true;
    }
    // At full precision only: Exact() tells whether the colours fitted.
    struct TExactOnly {};
    Histogram(const std::vector<std::uint32_t>& pixels, std::size_t limit, TExactOnly) : FLimit(limit) {
        FCounted = Count(pixels);
    }
    std::vector<Bin>& Bins() { return FBins; }
    bool Exact() const { return FCounted && FDrop[0] == 0 && FDrop[1] == 0 && FDrop[2] == 0; }
    std::size_t Size() const { return FBins.size(); }
    std::uint32_t KeyOf(std::uint32_t c) const {
        return ((R(c) >> FDrop[0]) << 16) | ((G(c) >> FDrop[1]) << 8) | (B(c) >> FDrop[2]);
    }
    // After the bins were reordered: points the slots at their new places.
    void Reindex() {
        std::fill(FSlots.begin(), FSlots.end(), -1);
        for (std::size_t i = 0; i < FBins.size(); ++i) FSlots[Slot(FBins[i].Key)] = int(i);
    }
    // The bin of a colour that was counted.
    const Bin& Find(std::uint32_t c) const { return FBins[std::size_t(FSlots[Slot(KeyOf(c))])]; }

private:
    // An empty histogram at the precision of another, for one slice.
    Histogram(std::size_t limit, const int drop[3]) : FLimit(limit) { std::copy_n(drop, 3, FDrop); }

    std::size_t Slot(std::uint32_t key) const {
        std::size_t s = (key * 2654435761u) & FMask;
        while (FSlots[s] >= 0 && FBins[std::size_t(FSlots[s])].Key != key) s = (s + 1) & FMask;
        return s;
    }
    // The bins of pixels in the order their colours first appear; false when
    // there are more than FLimit. Many pixels are counted in slices on
    // several threads, then merged slice by slice, so the bins and their
    // order are those of one pass.
    bool Count(const std::vector<std::uint32_t>& pixels) {
        const std::size_t slices = pixels.size() >= ParallelFromPixels ? ThreadsFor(MaxThreads) : 1;
        if (slices <= 1) return CountSlice(pixels.data(), pixels.data() + pixels.size());
        std::vector<Histogram> parts;
        for (std::size_t i = 0; i < slices; ++i) parts.push_back(Histogram(FLimit, FDrop));
        std::vector<char> fits(slices, 0);
        const std::size_t per = (pixels.size() + slices - 1) / slices;
        ParallelFor(slices, [&](std::size_t i) {
            const std::uint32_t* from = pixels.data() + std::min(pixels.size(), i * per);
            const std::uint32_t* to = pixels.data() + std::min(pixels.size(), (i + 1) * per);
            fits[i] = parts[i].CountSlice(from, to);
        });
        ClearBins();
        for (std::size_t i = 0; i < slices; ++i) {
            if (!fits[i]) return false;
            for (const Bin& part : parts[i].FBins) {
                const std::size_t s = Slot(part.Key);
                if (FSlots[s] < 0) {
                    if (FBins.size() == FLimit) return false;
                    FSlots[s] = int(FBins.size());
                    FBins.push_back(Bin{part.Key});
                }
                Bin& bin = FBins[std::size_t(FSlots[s])];
                bin.Count += part.Count;
                for (int c = 0; c < 3; ++c) bin.Sum[c] += part.Sum[c];
            }
        }
        return true;
    }
    void ClearBins() {
        FBins.clear();
        FSlots.assign(std::bit_ceil(FLimit * 2), -1);
        FMask = FSlots.size() - 1;
    }
    bool CountSlice(const std::uint32_t* from, const std::uint32_t* to) {
        ClearBins();
        std::uint32_t lastColor = 0xFFFFFFFFu;
        Bin* last = nullptr;
        for (const std::uint32_t* p = from; p != to; ++p) {
            const std::uint32_t c = *p;
            if (c != lastColor || last == nullptr) {
                const std::uint32_t key = KeyOf(c);
                const std::size_t s = Slot(key);
                if (FSlots[s] < 0) {
                    if (FBins.size() == FLimit) return false;
                    FSlots[s] = int(FBins.size());
                    FBins.push_back(Bin{key});
                }
                last = &FBins[std::size_t(FSlots[s])];
                lastColor = c;
            }
            ++last->Count;
            last->Sum[0] += R(c);
            last->Sum[1] += G(c);
            last->Sum[2] += B(c);
        }
        return true;
    }

    std::size_t FLimit;
    bool FCounted = false;
    int FDrop[3] = {0, 0, 0};
    std::vector<Bin> FBins;
    std::vector<int> FSlots;
    std::size_t FMask = 0;
};

TRGBQuad RoundedMean(const std::uint64_t sum[3], std::uint64_t count) {
    auto mean = [count](std::uint64_t s) { return std::uint8_t((s + count / 2) / count); };
    return TRGBQuad{mean(sum[2]), mean(sum[1]), mean(sum[0]), 0};
}

int NearestEntry(const Palette& p, int used, double r, double g, double b) {
    int best = 0;
    double bestD = 1e30;
    for (int i = 0; i < used; ++i) {
        const double dr = p[std::size_t(i)].Red - r, dg = p[std::size_t(i)].Green - g, db = p[std::size_t(i)].Blue - b;
        const double d = dr * dr + dg * dg + db * db;
        if (d < bestD) {
            bestD = d;
            best = i;
        }
    }
    return best;
}

void MapThroughBins(const std::vector<std::uint32_t>& pixels, const Histogram& h, Reduced& out) {
    out.Indices.resize(pixels.size());
    std::uint32_t lastColor = 0xFFFFFFFFu;
    std::uint8_t lastIndex = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (pixels[i] != lastColor || i == 0) {
            lastColor = pixels[i];
            lastIndex = std::uint8_t(h.Find(lastColor).Index);
        }
        out.Indices[i] = lastIndex;
    }
}

// The most frequent cells become the palette (each as the mean of its
// pixels, so at full precision the colour itself); every cell then goes to
// its nearest entry.
Reduced Popularity(const std::vector<std::uint32_t>& pixels) {
    Histogram h(pixels, 0, PopularityLimit);
    std::vector<Bin>& bins = h.Bins();
    std::vector<std::uint32_t> order(bins.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = std::uint32_t(i);
    const std::size_t used = std::min<std::size_t>(PaletteSize, order.size());
    std::partial_sort(
        order.begin(), order.begin() + std::ptrdiff_t(used), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return bins[a].Count != bins[b].Count ? bins[a].Count > bins[b].Count : bins[a].Key < bins[b].Key;
        });
    Reduced out;
    out.Colors.fill(Grey);
    for (std::size_t i = 0; i < used; ++i) {
        Bin& bin = bins[order[i]];
        out.Colors[i] = RoundedMean(bin.Sum, bin.Count);
        bin.Index = -1 - int(i); // marks a palette cell until the mapping below
    }
    for (Bin& bin : bins)
        bin.Index =
            bin.Index < 0 ? -1 - bin.Index : NearestEntry(out.Colors, int(used), bin.Mean(0), bin.Mean(1), bin.Mean(2));
    MapThroughBins(pixels, h, out);
    return out;
}

// A box of cells with the statistics of its pixels. Its error is the sum of
// squared distances of its pixels from its mean.
struct Box {
    std::size_t Begin = 0, End = 0;
    double Error = 0;
};

double BoxError(const std::vector<Bin>& bins, std::size_t begin, std::size_t end) {
    double n = 0, sum[3] = {0, 0, 0}, sq = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const Bin& b = bins[i];
        n += b.Count;
        for (int c = 0; c < 3; ++c) {
            sum[c] += double(b.Sum[c]);
            sq += b.Count * b.Mean(c) * b.Mean(c);
        }
    }
    if (n == 0) return 0;
    return std::max(0.0, sq - (sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]) / n);
}

// Splits Box where the two halves' error is least, over the three channels;
// false when it cannot be split.
bool SplitBox(std::vector<Bin>& bins, const Box& whole, Box& low, Box& high) {
    const std::size_t n = whole.End - whole.Begin;
    if (n < 2) return false;
    double bestError = 1e300;
    int bestChannel = -1;
    std::size_t bestAt = 0;
    auto begin = bins.begin() + std::ptrdiff_t(whole.Begin), end = bins.begin() + std::ptrdiff_t(whole.End);
    // The error of a half is the sum over channels; the two channels not
    // sorted on contribute through their own sums, so all three are kept.
    std::vector<double> cn(n + 1, 0), cs[3], cq(n + 1, 0);
    for (auto& v : cs) v.assign(n + 1, 0);
    for (int channel = 0; channel < 3; ++channel) {
        SortOnMean(begin, end, channel);
        for (std::size_t i = 0; i < n; ++i) {
            const Bin& b = bins[whole.Begin + i];
            cn[i + 1] = cn[i] + b.Count;
            double q = 0;
            for (int c = 0; c < 3; ++c) {
                cs[c][i + 1] = cs[c][i] + double(b.Sum[c]);
                q += b.Count * b.Mean(c) * b.Mean(c);
            }
            cq[i + 1] = cq[i] + q;
        }
        auto error = [&](std::size_t from, std::size_t to) {
            const double count = cn[to] - cn[from];
            if (count <= 0) return 0.0;
            double s2 = 0;
            for (int c = 0; c < 3; ++c) {
                const double s = cs[c][to] - cs[c][from];
                s2 += s * s;
            }
            return cq[to] - cq[from] - s2 / count;
        };
        for (std::size_t at = 1; at < n; ++at) {
            if (bins[whole.Begin + at - 1].Order == bins[whole.Begin + at].Order) continue;
            const double e = error(0, at) + error(at, n);
            if (e < bestError) {
                bestError = e;
                bestChannel = channel;
                bestAt = at;
            }
        }
    }
    if (bestChannel < 0) return false;
    if (bestChannel != 2) SortOnMean(begin, end, bestChannel);
    low = Box{whole.Begin, whole.Begin + bestAt, BoxError(bins, whole.Begin, whole.Begin + bestAt)};
    high = Box{whole.Begin + bestAt, whole.End, BoxError(bins, whole.Begin + bestAt, whole.End)};
    return true;
}

// Median cut as the best quantizers do it: the box whose pixels are furthest
// from its mean is split next, at the point that leaves the least error.
// indices: whether out gets each pixel's entry, or the palette alone.
Reduced MedianCut(const std::vector<std::uint32_t>& pixels, std::size_t colors = PaletteSize, bool indices = true) {
    // A picture of few colours is counted exactly, so up to 256 of them are
    // kept as they are. Otherwise cells of 6 bits per channel: the boxes'
    // means still come from the pixels themselves, and the splits have far
    // fewer cells to sort.
    Histogram h(pixels, ExactMedianCutColors, Histogram::TExactOnly{});
    if (!h.Exact()) h = Histogram(pixels, MedianCutDrop);
    std::vector<Bin>& bins = h.Bins();
    std::vector<Box> boxes{Box{0, bins.size(), BoxError(bins, 0, bins.size())}};
    std::vector<bool> done(1, false);
    while (boxes.size() < colors) {
        int pick = -1;
        for (std::size_t i = 0; i < boxes.size(); ++i)
            if (!done[i] && boxes[i].End - boxes[i].Begin > 1 &&
                (pick < 0 || boxes[i].Error > boxes[std::size_t(pick)].Error))
                pick = int(i);
        if (pick < 0) break;
        Box low, high;
        if (!SplitBox(bins, boxes[std::size_t(pick)], low, high)) {
            done[std::size_t(pick)] = true;
            continue;
        }
        boxes[std::size_t(pick)] = low;
        boxes.push_back(high);
        done.push_back(false);
    }
    Reduced out;
    out.Colors.fill(Grey);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        std::uint64_t sum[3] = {0, 0, 0}, count = 0;
        for (std::size_t j = boxes[i].Begin; j < boxes[i].End; ++j) {
            count += bins[j].Count;
            for (int c = 0; c < 3; ++c) sum[c] += bins[j].Sum[c];
            bins[j].Index = int(i);
        }
        if (count > 0) out.Colors[i] = RoundedMean(sum, count);
    }
    out.Used = boxes.size();
    if (pixels.empty() || !indices) return out;
    // The splits reordered the bins.
    h.Reindex();
    MapThroughBins(pixels, h, out);
    return out;
}

// Each channel to its nearest level, through one table per channel.
template <std::size_t N>
std::array<std::uint8_t, 256> NearestLevel(const std::array<int, N>& levels) {
    std::array<std::uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v) {
        std::size_t best = 0;
        for (std::size_t i = 1; i < N; ++i)
            if (std::abs(levels[i] - v) < std::abs(levels[best] - v)) best = i;
        table[std::size_t(v)] = std::uint8_t(best);
    }
    return table;
}

template <std::size_t NR, std::size_t NG, std::size_t NB>
Reduced FixedCube(const std::vector<std::uint32_t>& pixels, const std::array<int, NR>& red,
                  const std::array<int, NG>& green, const std::array<int, NB>& blue) {
    Reduced out;
    out.Colors.fill(Grey);
    for (std::size_t r = 0; r < NR; ++r)
        for (std::size_t g = 0; g < NG; ++g)
            for (std::size_t b = 0; b < NB; ++b)
                out.Colors[(r * NG + g) * NB + b] =
                    TRGBQuad{std::uint8_t(blue[b]), std::uint8_t(green[g]), std::uint8_t(red[r]), 0};
    const auto lr = NearestLevel(red), lg = NearestLevel(green), lb = NearestLevel(blue);
    out.Indices.resize(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::uint32_t c = pixels[i];
        out.Indices[i] = std::uint8_t((lr[R(c)] * NG + lg[G(c)]) * NB + lb[B(c)]);
    }
    return out;
}

Reduced ChannelRamps(const std::vector<std::uint32_t>& pixels, int width, int height) {
    Reduced out;
    out.Colors.fill(TRGBQuad{});
    for (int i = 0; i < 64; ++i) {
        const auto v = std::uint8_t(i * 4);
        out.Colors[std::size_t(i)] = TRGBQuad{0, 0, v, 0};
        out.Colors[std::size_t(64 + i)] = TRGBQuad{0, v, 0, 0};
        out.Colors[std::size_t(128 + i)] = TRGBQuad{v, 0, 0, 0};
    }
    out.Indices.resize(pixels.size());
    for (int y = 0; y < height; ++y) {
        const int fromBottom = height - 1 - y;
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
            const int channel = (x + fromBottom) % 3;
            const std::uint32_t c = pixels[i];
            const std::uint32_t value = channel == 0 ? R(c) : channel == 1 ? G(c) : B(c);
            out.Indices[i] = std::uint8_t(value / 4 + 64 * std::uint32_t(channel));
        }
    }
    return out;
}

Reduced Grayscale(const std::vector<std::uint32_t>& pixels) {
    Reduced out;
    for (int i = 0; i < PaletteSize; ++i)
        out.Colors[std::size_t(i)] = TRGBQuad{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0};
    out.Indices.resize(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::uint32_t c = pixels[i];
        out.Indices[i] = std::uint8_t((77 * R(c) + 150 * G(c) + 29 * B(c)) / 256);
    }
    return out;
}

} // namespace

std::vector<std::uint32_t> BitmapRGB(const TBitmap& bitmap) {
    const int w = bitmap.Width(), h = bitmap.Height();
    std::vector<std::uint32_t> out;
    try {
        out.resize(std::size_t(w) * std::size_t(h));
    } catch (const std::bad_alloc&) {
        throw EOutOfResources(strings::SOutOfResources);
    }
    if (bitmap.IsPaletted()) {
        std::array<std::uint32_t, 256> lut{};
        const auto& table = bitmap.ColorTable();
        for (std::size_t i = 0; i < table.size() && i < lut.size(); ++i)
            lut[i] = (std::uint32_t(table[i].Red) << 16) | (std::uint32_t(table[i].Green) << 8) | table[i].Blue;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                out[std::size_t(y) * std::size_t(w) + std::size_t(x)] = lut[std::size_t(bitmap.GetPixelIndex(x, y))];
    } else {
        for (int y = 0; y < h; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(bitmap.ScanLine(y));
            for (int x = 0; x < w; ++x) out[std::size_t(y) * std::size_t(w) + std::size_t(x)] = row[x] & 0x00FFFFFFu;
        }
    }
    return out;
}

std::unique_ptr<TMemoryStream> ConvertToPalettedDIB(const TBitmap& bitmap, int bitsPerPixel, TColorReduction method) {
    if (bitsPerPixel != 8) throw EInvalidGraphicOperation(Format(strings::SReductionDepth, bitsPerPixel));
    if (bitmap.GetEmpty()) throw EInvalidGraphicOperation(strings::SReductionEmpty);
    const int w = bitmap.Width(), h = bitmap.Height();
    const std::vector<std::uint32_t> pixels = BitmapRGB(bitmap);
    Reduced r;
    switch (method) {
        case rmPopularity:
            r = Popularity(pixels);
            break;
        case rmMedianCut:
            r = MedianCut(pixels);
            break;
        case rmFixed784:
            r = FixedCube(pixels, std::array<int, 7>{0, 43, 85, 128, 170, 213, 255},
                          std::array<int, 8>{0, 36, 73, 109, 146, 182, 219, 255}, std::array<int, 4>{0, 85, 170, 255});
            break;
        case rmFixed666: {
            const std::array<int, 6> levels{0, 51, 102, 153, 204, 255};
            r = FixedCube(pixels, levels, levels, levels);
            break;
        }
        case rmChannelRamps:
            r = ChannelRamps(pixels, w, h);
            break;
        case rmGrayscale:
            r = Grayscale(pixels);
            break;
        default:
            throw EInvalidGraphicOperation(Format(strings::SReductionMethod, int(method)));
    }

    bmp::TLayout layout;
    layout.Width = w;
    layout.Height = h;
    layout.BitCount = 8;
    std::vector<std::uint8_t> image;
    bmp::AppendHeaders(image, layout, true);
    for (const TRGBQuad& q : r.Colors) image.insert(image.end(), {q.Blue, q.Green, q.Red, 0});
    const std::size_t stride = std::size_t(layout.Stride());
    const std::size_t rowsAt = image.size();
    image.resize(rowsAt + stride * std::size_t(h), 0);
    for (int y = 0; y < h; ++y)
        std::copy_n(r.Indices.data() + std::size_t(y) * std::size_t(w), std::size_t(w),
                    image.data() + rowsAt + std::size_t(h - 1 - y) * stride);
    auto stream = std::make_unique<TMemoryStream>();
    stream->WriteBuffer(image.data(), image.size());
    stream->SetPosition(0);
    return stream;
}

// The least used entry gives way (its pixels go to their nearest other
// entry) and takes a colour no other entry has, fuchsia when it is free.
void MakeKeyedBitmap(const TBitmap& picture, TColorReduction method, TBitmap& out) {
    const int w = picture.Width(), h = picture.Height();
    TBitmap opaque;
    opaque.Assign(const_cast<TBitmap*>(&picture));
    TColor fill = clNone;
    for (int y = 0; y < h && fill == clNone; ++y)
        for (int x = 0; x < w && fill == clNone; ++x)
            if (PixelIsOpaque(reinterpret_cast<const std::uint32_t*>(picture.ScanLine(y))[x]))
                fill = picture.GetPixelColor(x, y);
    if (fill == clNone) fill = clBlack;
    std::vector<bool> clear(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(opaque.ScanLine(y));
        for (int x = 0; x < w; ++x)
            if (!PixelIsOpaque(row[x])) {
                clear[std::size_t(y) * std::size_t(w) + std::size_t(x)] = true;
                row[x] = OpaquePixel(fill);
            }
    }
    std::unique_ptr<TMemoryStream> dib = ConvertToPalettedDIB(opaque, 8, method);
    TBitmap reduced;
    reduced.LoadFromStream(*dib);
    std::vector<TRGBQuad> table = reduced.ColorTable();
    std::vector<std::size_t> uses(table.size(), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ++uses[std::size_t(reduced.GetPixelIndex(x, y))];
    const auto key = std::size_t(std::min_element(uses.begin(), uses.end()) - uses.begin());
    std::set<TColor> taken;
    for (std::size_t i = 0; i < table.size(); ++i)
        if (i != key) taken.insert(RGB(table[i].Red, table[i].Green, table[i].Blue));
    TColor keyColor = RGB(255, 0, 255);
    while (taken.count(keyColor)) keyColor = (keyColor + 1) & 0xFFFFFF;
    // Pixels of the entry that gives way go to the entry nearest its colour.
    int moveTo = -1, best = 1 << 30;
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (i == key) continue;
        const int dr = table[i].Red - table[key].Red, dg = table[i].Green - table[key].Green,
                  db = table[i].Blue - table[key].Blue;
        if (dr * dr + dg * dg + db * db < best) best = dr * dr + dg * dg + db * db, moveTo = int(i);
    }
    table[key] = TRGBQuad{GetBValue(keyColor), GetGValue(keyColor), GetRValue(keyColor), 0};
    std::vector<std::uint8_t> pixels(std::size_t(TBitmap::DIBRowStride(w, 8)) * std::size_t(h), 0);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = pixels.data() + std::size_t(h - 1 - y) * std::size_t(TBitmap::DIBRowStride(w, 8));
        for (int x = 0; x < w; ++x) {
            int index = reduced.GetPixelIndex(x, y);
            if (std::size_t(index) == key) index = moveTo;
            if (clear[std::size_t(y) * std::size_t(w) + std::size_t(x)]) index = int(key);
            row[x] = std::uint8_t(index);
        }
    }
    out.AdoptDIB(w, h, 8, std::move(table), std::move(pixels));
    out.SetTransparentColor(keyColor);
    out.SetTransparent(true);
}

bool HasTransparentPixels(const TBitmap& b) {
    if (b.IsPaletted()) return false;
    for (int y = 0; y < b.Height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(b.ScanLine(y));
        for (int x = 0; x < b.Width(); ++x)
            if (!PixelIsOpaque(row[x])) return true;
    }
    return false;
}

std::vector<std::uint32_t> MedianCutPalette(const std::vector<std::uint32_t>& pixels, int colors) {
    if (pixels.empty()) return {};
    const Reduced r = MedianCut(pixels, std::size_t(std::clamp(colors, 1, PaletteSize)), false);
    std::vector<std::uint32_t> palette;
    for (std::size_t i = 0; i < r.Used; ++i)
        palette.push_back(std::uint32_t(r.Colors[i].Red) << 16 | std::uint32_t(r.Colors[i].Green) << 8 |
                          r.Colors[i].Blue);
    return palette;
}

namespace {

// What the nearest-entry search found for each colour, for one palette:
// entry + 1, 0 while not yet known. Colours go in blocks of 8 x 8 x 8, each
// made when a colour in it is first met, so a picture's near colours share
// cache lines and a memo costs what its pictures use. Several threads may
// fill it at once: a colour's entry is the same whoever finds it.
class TNearestMemo {
public:
    static constexpr std::size_t BlockEntries = 512, Blocks = std::size_t(1) << 15, BlocksPerChunk = 64;

    TNearestMemo() : FBlocks(new std::atomic<std::uint16_t*>[Blocks]) {
        for (std::size_t i = 0; i < Blocks; ++i) FBlocks[i].store(nullptr, std::memory_order_relaxed);
    }
    TNearestMemo(const TNearestMemo&) = delete;
    TNearestMemo& operator=(const TNearestMemo&) = delete;

    // The entry of colour (r, g, b), in its block.
    std::uint16_t* Entry(int r, int g, int b) const {
        const auto block = std::size_t(r >> 3) << 10 | std::size_t(g >> 3) << 5 | std::size_t(b >> 3);
        std::uint16_t* entries = FBlocks[block].load(std::memory_order_acquire);
        if (!entries) entries = NewBlock(block);
        return entries + (std::size_t(r & 7) << 6 | std::size_t(g & 7) << 3 | std::size_t(b & 7));
    }
    static std::uint16_t Load(std::uint16_t* entry) {
        return std::atomic_ref<std::uint16_t>(*entry).load(std::memory_order_relaxed);
    }
    static void Store(std::uint16_t* entry, std::uint16_t value) {
        std::atomic_ref<std::uint16_t>(*entry).store(value, std::memory_order_relaxed);
    }

private:
    std::uint16_t* NewBlock(std::size_t block) const {
        const std::lock_guard<std::mutex> lock(FLock);
        if (std::uint16_t* made = FBlocks[block].load(std::memory_order_relaxed)) return made;
        if (FFreeBlocks == 0) {
            FChunks.emplace_back(new std::uint16_t[BlockEntries * BlocksPerChunk]());
            FFreeBlocks = BlocksPerChunk;
        }
        std::uint16_t* entries = FChunks.back().get() + BlockEntries * (BlocksPerChunk - FFreeBlocks--);
        FBlocks[block].store(entries, std::memory_order_release);
        return entries;
    }

    std::unique_ptr<std::atomic<std::uint16_t*>[]> FBlocks;
    mutable std::mutex FLock;
    mutable std::vector<std::unique_ptr<std::uint16_t[]>> FChunks;
    mutable std::size_t FFreeBlocks = 0;
};

// Nearest entries by squared distance, searched outward from the entry of
// the nearest green in a table sorted on green, and remembered per colour.
class TNearest {
public:
    TNearest(const std::vector<std::uint32_t>& palette, const TNearestMemo& memo) : FPalette(palette), FMemo(memo) {
        for (std::size_t i = 0; i < palette.size(); ++i) FOrder.push_back(int(i));
        std::sort(FOrder.begin(), FOrder.end(), [&](int a, int b) { return G(palette[a]) < G(palette[b]); });
        for (const int i : FOrder) FGreens.push_back(int(G(palette[i])));
    }
    int Find(int r, int g, int b) const {
        std::uint16_t* entry = FMemo.Entry(r, g, b);
        if (const std::uint16_t known = TNearestMemo::Load(entry)) return known - 1;
        const int best = Search(r, g, b);
        TNearestMemo::Store(entry, std::uint16_t(best + 1));
        return best;
    }

private:
    int Search(int r, int g, int b) const {
        const int n = int(FOrder.size());
        int at = int(std::lower_bound(FGreens.begin(), FGreens.end(), g) - FGreens.begin());
        int best = 0, bestD = 1 << 30;
        auto test = [&](int k) {
            const std::uint32_t c = FPalette[std::size_t(FOrder[std::size_t(k)])];
            const int dr = int(R(c)) - r, dg = int(G(c)) - g, db = int(B(c)) - b;
            const int d = 2 * dr * dr + 4 * dg * dg + db * db; // weighted as the eye sees
            if (d < bestD) bestD = d, best = FOrder[std::size_t(k)];
            return 4 * dg * dg;
        };
        for (int lo = at - 1, hi = at; lo >= 0 || hi < n;) {
            bool more = false;
            if (hi < n) {
                if (test(hi) < bestD)
                    more = true, ++hi;
                else
                    hi = n;
            }
            if (lo >= 0) {
                if (test(lo) < bestD)
                    more = true, --lo;
                else
                    lo = -1;
            }
            if (!more && lo < 0 && hi >= n) break;
        }
        return best;
    }

    const std::vector<std::uint32_t>& FPalette;
    const TNearestMemo& FMemo;
    std::vector<int> FOrder, FGreens;
};

int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// The 8 x 8 threshold matrix of ordered dithering, values 0 to 63.
constexpr std::array<std::array<int, 8>, 8> Bayer = {{{0, 32, 8, 40, 2, 34, 10, 42},
                                                      {48, 16, 56, 24, 50, 18, 58, 26},
                                                      {12, 44, 4, 36, 14, 46, 6, 38},
                                                      {60, 28, 52, 20, 62, 30, 54, 22},
                                                      {3, 35, 11, 43, 1, 33, 9, 41},
                                                      {51, 19, 59, 27, 49, 17, 57, 25},
                                                      {15, 47, 7, 39, 13, 45, 5, 37},
                                                      {63, 31, 55, 23, 61, 29, 53, 21}}};

} // namespace

namespace {

std::uint64_t MapFrame(std::vector<std::uint32_t>& pixels, int width, const std::vector<std::uint32_t>& palette,
                       TDither dither, const TNearest& nearest) {
    const std::size_t w = std::size_t(width), h = pixels.size() / w;
    std::uint64_t error = 0;
    auto put = [&](std::uint32_t& px, int r, int g, int b) {
        const std::uint32_t c = palette[std::size_t(nearest.Find(Clamp255(r), Clamp255(g), Clamp255(b)))];
        const int er = int(R(px)) - int(R(c)), eg = int(G(px)) - int(G(c)), eb = int(B(px)) - int(B(c));
        error += std::uint64_t(er * er + eg * eg + eb * eb);
        px = (px & 0xFF000000u) | c;
    };
    if (dither == TDither::FloydSteinberg) {
        // Errors in sixteenths, this row and the next, one pixel of margin each side.
        std::vector<int> here(3 * (w + 2), 0), below(3 * (w + 2), 0);
        for (std::size_t y = 0; y < h; ++y) {
            const bool back = y % 2 == 1; // serpentine
            std::fill(below.begin(), below.end(), 0);
            for (std::size_t k = 0; k < w; ++k) {
                const std::size_t x = back ? w - 1 - k : k;
                std::uint32_t& px = pixels[y * w + x];
                if ((px >> 24) == 0) continue;
                const std::size_t e = 3 * (x + 1);
                const int want[3] = {int(R(px)) + here[e] / 16, int(G(px)) + here[e + 1] / 16,
                                     int(B(px)) + here[e + 2] / 16};
                put(px, want[0], want[1], want[2]);
                const int got[3] = {int(R(px)), int(G(px)), int(B(px))};
                const std::ptrdiff_t ahead = back ? -3 : 3;
                for (int c = 0; c < 3; ++c) {
                    // Spread errors are capped so a colour far outside the palette does not smear.
                    const int err = std::clamp(Clamp255(want[c]) - got[c], -96, 96);
                    here[std::size_t(std::ptrdiff_t(e) + ahead) + std::size_t(c)] += err * 7;
                    below[std::size_t(std::ptrdiff_t(e) - ahead) + std::size_t(c)] += err * 3;
                    below[e + std::size_t(c)] += err * 5;
                    below[std::size_t(std::ptrdiff_t(e) + ahead) + std::size_t(c)] += err;
                }
            }
            std::swap(here, below);
        }
        return error;
    }
    if (dither == TDither::None) {
        // Runs of one colour are common: each run is looked up once.
        std::uint32_t last = 0, lastMapped = 0, lastError = 0;
        for (std::size_t i = 0; i < w * h; ++i) {
            std::uint32_t& px = pixels[i];
            if ((px >> 24) == 0) continue;
            if (px != last || lastMapped == 0) {
                last = px;
                const std::uint64_t before = error;
                put(px, int(R(px)), int(G(px)), int(B(px)));
                lastMapped = px;
                lastError = std::uint32_t(error - before);
                continue;
            }
            px = lastMapped;
            error += lastError;
        }
        return error;
    }
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            std::uint32_t& px = pixels[y * w + x];
            if ((px >> 24) == 0) continue;
            int off = 0;
            if (dither == TDither::Ordered) off = (Bayer[y % 8][x % 8] - 32) * 24 / 64;
            put(px, int(R(px)) + off, int(G(px)) + off, int(B(px)) + off);
        }
    return error;
}

} // namespace

std::uint64_t MapToPalette(std::vector<std::uint32_t>& pixels, int width, const std::vector<std::uint32_t>& palette,
                           TDither dither) {
    if (palette.empty() || width < 1) return 0;
    const TNearestMemo memo;
    return MapFrame(pixels, width, palette, dither, TNearest(palette, memo));
}

std::vector<std::uint64_t> MapFramesToPalette(std::vector<std::vector<std::uint32_t>>& frames, int width,
                                              const std::vector<std::uint32_t>& palette, TDither dither) {
    std::vector<std::uint64_t> errors(frames.size(), 0);
    if (palette.empty() || width < 1) return errors;
    const TNearestMemo memo;
    const TNearest nearest(palette, memo);
    ParallelFor(frames.size(),
                [&](std::size_t i) { errors[i] = MapFrame(frames[i], width, palette, dither, nearest); });
    return errors;
}

} // namespace kelmora
