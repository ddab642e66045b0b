// The optimiser of encode: every frame written as the rectangle that
// differs from the screen before it, with the table and disposal that make
// it smallest, so the composed pictures stay those of the whole frames.
#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "gif/LZW.h"
#include "gifcli/GifCli.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Strings.h"

namespace kelmora::gifcli {

namespace {

constexpr std::uint8_t DisposalKeep = 1;
constexpr std::uint8_t DisposalBackground = 2;
constexpr std::uint32_t Opaque = 0xFF000000u;
constexpr std::uint32_t Clear = 0;
// Shorter data seldom fills the string table: only longer data tries the
// full table kept.
constexpr std::int64_t KeptTableFrom = 4096;

// Whether the full table is kept, for the frames of one animation: both
// ways are tried on the first frames (Trying), then the full table is kept
// for the rest where it won at least one in four of the trials (frames too
// small for a trial leave the rest trying).
struct TKeptTableTrials {
    static constexpr std::size_t Frames = 16;
    bool Trying = true;
    bool Kept = false;
    std::atomic<std::size_t> Tried{0}, Won{0};
};

using TScreen = std::vector<std::uint32_t>;

struct TRectangle {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool Empty() const { return Right <= Left || Bottom <= Top; }
    void Add(int x, int y) {
        if (Empty()) {
            *this = {x, y, x + 1, y + 1};
            return;
        }
        Left = std::min(Left, x);
        Top = std::min(Top, y);
        Right = std::max(Right, x + 1);
        Bottom = std::max(Bottom, y + 1);
    }
    void Add(const TRectangle& r) {
        if (r.Empty()) return;
        Add(r.Left, r.Top);
        Add(r.Right - 1, r.Bottom - 1);
    }
};

// The rectangle around the pixels p (row-major, width a row) for which
// marked(p) holds. A row is searched from both ends: one that changes
// throughout costs two tests, not one per pixel.
template <class TMarked>
TRectangle BoundsWhere(int width, int height, TMarked&& marked) {
    TRectangle r;
    for (int y = 0; y < height; ++y) {
        const std::size_t row = std::size_t(y) * std::size_t(width);
        int left = 0;
        while (left < width && !marked(row + std::size_t(left))) ++left;
        if (left == width) continue;
        int right = width - 1;
        while (!marked(row + std::size_t(right))) --right;
        r.Add(left, y);
        r.Add(right, y);
    }
    return r;
}

int BitsFor(std::size_t entries) {
    int bits = 1;
    while ((std::size_t(1) << bits) < entries) ++bits;
    return bits;
}

// What a frame of the source image shows, over a clear screen at its origin.
TScreen ScreenOf(TGIFFrame& frame, int width, int height) {
    TScreen screen(std::size_t(width) * std::size_t(height), Clear);
    const std::vector<std::uint8_t> indices = FrameIndices(frame);
    const TGIFColorMap& map = frame.GIFItem()->Colors;
    const int w = frame.Width(), h = frame.Height(), key = frame.TransparentIndex();
    const TPoint o = frame.Origin();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int sx = o.X + x, sy = o.Y + y;
            if (sx < 0 || sy < 0 || sx >= width || sy >= height) continue;
            const int i = indices[std::size_t(y) * std::size_t(w) + std::size_t(x)];
            if (i == key) continue;
            const TGIFColorTriple c = std::uint32_t(i) < map.Count ? map.Colors[std::size_t(i)] : TGIFColorTriple{};
            screen[std::size_t(sy) * std::size_t(width) + std::size_t(sx)] =
                Opaque | std::uint32_t(c.Red) << 16 | std::uint32_t(c.Green) << 8 | c.Blue;
        }
    return screen;
}

// Colour to table index for at most 256 colours: open addressing over 512
// slots, so a frame's lookups stay in the first-level cache.
class TColorIndex {
public:
    // The colour's index, -1 when it has none.
    int Find(std::uint32_t color) const {
        const TSlot& s = Slot(color);
        return s.Used ? s.Index : -1;
    }
    bool Has(std::uint32_t color) const { return Find(color) >= 0; }
    // The index of a colour the table holds.
    std::uint8_t At(std::uint32_t color) const {
        const int index = Find(color);
        if (index < 0) throw EInvalidGraphicOperation(strings::SGIFEncodeError);
        return std::uint8_t(index);
    }
    // A colour not yet held.
    void Insert(std::uint32_t color, std::uint8_t index) {
        TSlot& s = const_cast<TSlot&>(Slot(color));
        s = TSlot{color, index, true};
    }

private:
    struct TSlot {
        std::uint32_t Color = 0;
        std::uint8_t Index = 0;
        bool Used = false;
    };
    static constexpr std::size_t Slots = 512;
    const TSlot& Slot(std::uint32_t color) const {
        std::size_t i = (color * 2654435761u) >> 23;
        while (FSlots[i].Used && FSlots[i].Color != color) i = (i + 1) & (Slots - 1);
        return FSlots[i];
    }
    std::array<TSlot, Slots> FSlots{};
};

// A colour table being built: colour to index, the transparent entry last.
struct TTable {
    std::vector<std::uint32_t> Colors;
    TColorIndex Index;
    int Transparent = -1;
    // False when there is no room left.
    bool Add(std::uint32_t color) {
        if (Index.Has(color)) return true;
        if (Colors.size() == 256) return false;
        Index.Insert(color, std::uint8_t(Colors.size()));
        Colors.push_back(color);
        return true;
    }
    // An entry for transparency, of a colour no visible pixel has.
    bool AddTransparent() {
        if (Transparent >= 0) return true;
        std::uint32_t c = Opaque;
        while (Index.Has(c)) ++c;
        if (!Add(c)) return false;
        Transparent = Index.Find(c);
        return true;
    }
    TGIFColorMap Map() const {
        TGIFColorMap map;
        map.Count = 1u << BitsFor(Colors.size());
        for (std::size_t i = 0; i < Colors.size(); ++i)
            map.Colors[i] = {std::uint8_t(Colors[i] >> 16), std::uint8_t(Colors[i] >> 8), std::uint8_t(Colors[i])};
        return map;
    }
};

// One way of writing a frame: its indices in its rectangle and the table.
struct TCandidate {
    std::vector<std::uint8_t> Data; // the code stream
    const TTable* Table = nullptr;
    TTable Own;
    bool Local = false;
    std::size_t Cost() const { return Data.size() + (Local ? 3u << BitsFor(Table->Colors.size()) : 0); }
};

// The frame's pixels in r: target, or, where unchanged is true and target
// equals before, transparent or that colour, whichever codes shorter. False
// when the table has no room for them.
bool Encode(const TScreen& target, const TScreen& before, int width, const TRectangle& r, bool unchanged,
            bool needTransparent, const TTable* global, std::uint32_t tolerance, TKeptTableTrials& trials,
            TCandidate& out) {
    const TTable* table = global;
    if (!global) {
        TTable& own = out.Own;
        for (int y = r.Top; y < r.Bottom; ++y)
            for (int x = r.Left; x < r.Right; ++x) {
                const std::size_t p = std::size_t(y) * std::size_t(width) + std::size_t(x);
                if (target[p] == Clear || (unchanged && target[p] == before[p])) continue;
                if (!own.Add(target[p])) return false;
            }
        // Last, so that its colour is one no visible pixel has.
        if (needTransparent || unchanged)
            if (!own.AddTransparent()) return false;
        table = &own;
        out.Local = true;
    } else if (global->Transparent < 0 && (needTransparent || unchanged)) {
        return false;
    }
    out.Table = table;
    const int w = r.Right - r.Left, h = r.Bottom - r.Top;
    std::vector<std::uint8_t> indices(std::size_t(w) * std::size_t(h));
    // An unchanged pixel is transparent or its own colour, whichever codes
    // shorter; with a tolerance any pixel may take a colour close to its own.
    const bool choosing = unchanged || tolerance > 0;
    std::vector<std::uint8_t> alternates;
    if (choosing) alternates.resize(indices.size());
    std::size_t n = 0;
    for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Right; ++x, ++n) {
            const std::size_t p = std::size_t(y) * std::size_t(width) + std::size_t(x);
            const std::uint32_t c = target[p];
            if (c == Clear) {
                indices[n] = std::uint8_t(table->Transparent);
            } else if (unchanged && c == before[p]) {
                indices[n] = std::uint8_t(table->Transparent);
                const int at = table->Index.Find(c); // a local table holds only what changed
                alternates[n] = at >= 0 ? std::uint8_t(at) : indices[n];
                continue;
            } else {
                indices[n] = table->Index.At(c);
            }
            if (choosing) alternates[n] = indices[n];
        }
    std::vector<std::uint8_t> close;
    if (tolerance > 0) {
        const std::size_t k = table->Colors.size();
        close.assign(256 * 256, 0);
        for (std::size_t a = 0; a < k; ++a)
            for (std::size_t b = 0; b < k; ++b) {
                if (int(a) == table->Transparent || int(b) == table->Transparent) continue;
                const std::uint32_t u = table->Colors[a], v = table->Colors[b];
                const int dr = int(u >> 16 & 0xFF) - int(v >> 16 & 0xFF), dg = int(u >> 8 & 0xFF) - int(v >> 8 & 0xFF),
                          db = int(u & 0xFF) - int(v & 0xFF);
                close[a * 256 + b] = std::uint32_t(dr * dr + dg * dg + db * db) <= tolerance;
            }
    }
    const int bits = BitsFor(table->Colors.size());
    const std::uint8_t* nearby = close.empty() ? nullptr : close.data();
    auto code = [&](bool keepFullTable) {
        TMemoryStream data;
        if (choosing || keepFullTable)
            EncodeLZWChoosing(data, indices.data(), choosing ? alternates.data() : indices.data(), w, h, bits, nullptr,
                              nearby, keepFullTable);
        else
            EncodeLZWIndices(data, indices.data(), w, h, bits);
        return std::vector<std::uint8_t>(data.Memory(), data.Memory() + data.GetSize());
    };
    // Data of more codes than a table holds may code shorter with the full
    // table kept than with clears.
    out.Data = code(!trials.Trying && trials.Kept);
    if (trials.Trying && out.Data.size() > std::size_t(KeptTableFrom)) {
        std::vector<std::uint8_t> kept = code(true);
        ++trials.Tried;
        if (kept.size() < out.Data.size()) {
            ++trials.Won;
            out.Data = std::move(kept);
        }
    }
    return true;
}

} // namespace

TScreens ScreensOf(TGIFImage& image) {
    TMemoryStream stream;
    image.SaveToStream(stream);
    stream.SetPosition(0);
    TGIFImage source;
    source.LoadFromStream(stream);
    TScreens out;
    out.Width = source.ScreenWidth();
    out.Height = source.ScreenHeight();
    out.Loop = source.LoopCount();
    for (int i = 0; i < source.FrameCount(); ++i) {
        TGIFFrame& frame = *source.FrameAt(i);
        out.Frames.push_back(ScreenOf(frame, out.Width, out.Height));
        out.DelaysCs.push_back(frame.DelayHundredths());
        source.ReleaseDecodedFrames();
    }
    return out;
}

std::unique_ptr<TGIFImage> WriteScreens(
    const TScreens& all, bool optimize, int maxColors,
    const std::function<void(const char* stage, std::size_t done, std::size_t total)>& progress) {
    const int width = all.Width, height = all.Height;
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    if (all.Frames.empty() || pixels == 0) throw EInvalidGraphicOperation(strings::SNoGIFData);

    // The screens to show, identical neighbours merged with their delays added.
    std::vector<const TScreen*> kept;
    std::vector<std::uint32_t> delays; // hundredths
    for (std::size_t i = 0; i < all.Frames.size(); ++i) {
        if (optimize && !kept.empty() && all.Frames[i] == *kept.back()) {
            delays.back() += all.DelaysCs[i];
            continue;
        }
        kept.push_back(&all.Frames[i]);
        delays.push_back(all.DelaysCs[i]);
    }

    // One table for every frame when all their colours fit in it.
    bool anyClear = false;
    TTable globalTable;
    bool fits = true;
    for (const TScreen* s : kept) {
        std::uint32_t last = Clear; // a run of one colour is added once
        for (const std::uint32_t c : *s)
            if (c == Clear)
                anyClear = true;
            else if (c != last && !globalTable.Add(last = c)) {
                fits = false;
                break;
            }
        if (!fits) break;
    }
    // The global table holds at most maxColors entries, the transparent one
    // too when there is room for it (frames need it for clear pixels).
    const std::size_t room = std::size_t(std::clamp(maxColors, 2, 256));
    if (fits && globalTable.Colors.size() > room) fits = false;
    if (fits && (globalTable.Colors.size() == room || !globalTable.AddTransparent()) && anyClear) fits = false;
    // Null when every frame takes a table of its own.
    const TTable* global = fits ? &globalTable : nullptr;

    auto out = std::make_unique<TGIFImage>();
    if (global) {
        out->GIFData()->Colors = global->Map();
        out->GIFData()->BitDepth = std::uint8_t(BitsFor(global->Colors.size()));
    }
    out->SetLoopCount(all.Loop);

    // Each frame's rectangle and disposal, from the screen the frame before
    // it leaves; then the frames are coded, each on its own, in parallel.
    struct TPlan {
        TRectangle Rect;
        std::uint8_t Disposal = DisposalKeep;
        bool HasClear = false;
    };
    const std::size_t count = kept.size();
    std::vector<TPlan> plans(count);
    {
        TScreen before(pixels, Clear);
        for (std::size_t j = 0; j < count; ++j) {
            const TScreen& target = *kept[j];
            const TScreen& next = *kept[(j + 1) % count];
            TPlan& plan = plans[j];
            TRectangle& r = plan.Rect;
            if (j == 0 || !optimize) {
                r = {0, 0, width, height}; // the first frame sets the screen's size
            } else {
                r = BoundsWhere(width, height, [&](std::size_t p) { return target[p] != before[p]; });
            }
            // What the next frame shows clear must be cleared by this one's disposal.
            TRectangle clearing;
            if (count > 1)
                clearing =
                    BoundsWhere(width, height, [&](std::size_t p) { return target[p] != Clear && next[p] == Clear; });
            for (const std::uint32_t c : target) plan.HasClear |= c == Clear;
            r.Add(clearing);
            if (r.Empty()) r = {0, 0, 1, 1}; // a frame has a pixel at least
            plan.Disposal = clearing.Empty() ? DisposalKeep : DisposalBackground;
            before = target;
            if (plan.Disposal == DisposalBackground)
                for (int y = r.Top; y < r.Bottom; ++y)
                    std::fill_n(
                        before.begin() + std::ptrdiff_t(std::size_t(y) * std::size_t(width) + std::size_t(r.Left)),
                        r.Right - r.Left, Clear);
        }
    }

    std::vector<TCandidate> chosen(count);
    std::atomic<std::size_t> nextFrame{0}, done{0};
    TKeptTableTrials trials;
    std::mutex reporting;
    std::exception_ptr failure;
    std::size_t end = 0; // of the frames being coded
    auto work = [&] {
        TScreen before(pixels, Clear);
        for (std::size_t j; (j = nextFrame++) < end;) {
            try {
                const TScreen& target = *kept[j];
                const TRectangle& r = plans[j].Rect;
                if (j > 0) {
                    before = *kept[j - 1];
                    const TPlan& last = plans[j - 1];
                    if (last.Disposal == DisposalBackground)
                        for (int y = last.Rect.Top; y < last.Rect.Bottom; ++y)
                            std::fill_n(before.begin() + std::ptrdiff_t(std::size_t(y) * std::size_t(width) +
                                                                        std::size_t(last.Rect.Left)),
                                        last.Rect.Right - last.Rect.Left, Clear);
                }
                // The composer fills what no frame covers with the current frame's
                // transparent colour, so a screen with clear pixels needs one.
                TCandidate& best = chosen[j];
                bool have = false;
                for (const bool unchanged : {false, true})
                    for (const bool useGlobal : {true, false}) {
                        if (useGlobal && !global) continue;
                        if (unchanged && (j == 0 || !optimize)) continue;
                        TCandidate c;
                        if (!Encode(target, before, width, r, unchanged, plans[j].HasClear,
                                    useGlobal ? global : nullptr, all.Tolerance, trials, c))
                            continue;
                        if (!have || c.Cost() < best.Cost()) {
                            best = std::move(c);
                            if (best.Local) best.Table = &best.Own;
                            have = true;
                        }
                    }
                if (!have) throw EInvalidGraphicOperation(strings::SGIFEncodeError);
                const std::size_t finished = ++done;
                if (progress) {
                    const std::lock_guard<std::mutex> lock(reporting);
                    progress("writing frames", finished, count);
                }
            } catch (...) {
                const std::lock_guard<std::mutex> lock(reporting);
                if (!failure) failure = std::current_exception();
                nextFrame = end;
            }
        }
    };
    // The trial frames first, then the rest as they decided.
    const std::size_t trialEnd = std::min(count, TKeptTableTrials::Frames);
    for (const auto& [from, upTo] : {std::pair(std::size_t(0), trialEnd), std::pair(trialEnd, count)}) {
        nextFrame = from;
        end = upTo;
        const std::size_t threads =
            std::min<std::size_t>({upTo - from, 8, std::max(1u, std::thread::hardware_concurrency())});
        std::vector<std::thread> helpers;
        for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
        work();
        for (std::thread& t : helpers) t.join();
        if (failure) std::rethrow_exception(failure);
        // Without a trial yet (small frames), later frames go on trying both.
        trials.Trying = trials.Tried == 0;
        trials.Kept = trials.Won * 4 >= trials.Tried && trials.Won > 0;
    }

    for (std::size_t j = 0; j < count; ++j) {
        TCandidate& best = chosen[j];
        if (best.Local) best.Table = &best.Own;
        const TRectangle& r = plans[j].Rect;
        out->AddFrame(nullptr);
        TGIFFrame& frame = *out->FrameAt(out->FrameCount() - 1);
        TGIFItem& item = *frame.GIFItem();
        item.EncodedData.emplace();
        item.EncodedData->WriteBuffer(best.Data.data(), best.Data.size());
        item.ImageWidth = r.Right - r.Left;
        item.ImageHeight = r.Bottom - r.Top;
        item.Colors = best.Table->Map();
        item.BitDepth = std::uint8_t(BitsFor(best.Table->Colors.size()));
        frame.SetLocalColorTableFlag(best.Local);
        frame.SetOrigin({r.Left, r.Top});
        frame.SetTransparentIndex(best.Table->Transparent);
        frame.SetDelayTime(delays[j] * MillisecondsPerDelayUnit);
        frame.SetDisposalMethod(count > 1 ? plans[j].Disposal : 0);
    }
    return out;
}

} // namespace kelmora::gifcli
