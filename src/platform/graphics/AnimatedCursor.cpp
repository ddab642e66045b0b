// Animated cursors: the RIFF "ACON" reader and writer.
#include "platform/graphics/AnimatedCursor.h"

#include <cstring>

#include "platform/core/Strings.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/BmpFormat.h"

namespace kelmora {

namespace {

// Raised for each structural fault the reader finds, so callers see one message for a damaged file
// whichever check failed.
[[noreturn]] void InvalidCursor() { throw EInvalidGraphic(strings::SInvalidCursor); }
[[noreturn]] void TooManyPixels(const char* what, std::int64_t pixels, std::int64_t limit) {
    throw EInvalidGraphic(
        Format(strings::SCursorTooManyPixels, static_cast<long long>(pixels), what, static_cast<long long>(limit)));
}

constexpr std::size_t HeaderSize = 36;
constexpr std::uint32_t IconFramesFlag = 1; // frames are icon files, not raw bitmaps
constexpr std::uint32_t SequenceFlag = 2;

// Compares exactly four bytes and looks for no terminator, so the caller has to know that four
// bytes are readable at p.
bool Is(const std::uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

struct TChunk {
    const std::uint8_t* Data;
    std::size_t Size;
};

// The chunks of a RIFF list body: id (4), u32 size, data padded to an even size.
template <class Visit>
void EachChunk(const std::uint8_t* data, std::size_t dataSize, Visit&& visit) {
    // Walks the chunks in file order and hands each to visit as a view into data; nothing is
    // copied. Fewer than 8 bytes left at the end cannot hold a chunk header and are ignored.
    std::size_t at = 0;
    while (at + 8 <= dataSize) {
        const std::uint8_t* id = data + at;
        const std::size_t size = bmp::GetLE32(data + at + 4);
        // The loop condition keeps at + 8 within dataSize, so this subtraction cannot wrap, while
        // adding size to at first could on a 32-bit size_t.
        if (size > dataSize - at - 8) InvalidCursor();
        visit(id, TChunk{data + at + 8, size});
        // The pad byte is not counted in size: a chunk of 5 bytes advances by 8 + 5 + 1 = 14. If
        // the last chunk lacks its pad byte, at lands past the end and the loop stops.
        at += 8 + size + (size & 1);
    }
}

} // namespace

TAnimatedCursorImage::TAnimatedCursorImage() { FTransparent = true; }
TAnimatedCursorImage::~TAnimatedCursorImage() = default;

void TAnimatedCursorImage::SetWidth(int) { throw EInvalidGraphicOperation(strings::SCursorSize); }
void TAnimatedCursorImage::SetHeight(int) { throw EInvalidGraphicOperation(strings::SCursorSize); }

const TIconFrame& TAnimatedCursorImage::Frame(int index) const {
    if (index < 0 || index >= FrameCount()) ListIndexError(index);
    return FFrames[std::size_t(index)];
}

// The step gets a TIcon object of its own, not a pointer to the caller's. The cast is there
// because Assign takes a pointer to a non-const source.
void TAnimatedCursorImage::AddFrame(const TIcon& icon, std::uint32_t jiffRate) {
    auto copy = std::make_shared<TIcon>();
    copy->Assign(const_cast<TIcon*>(&icon));
    FFrames.emplace_back(std::move(copy), jiffRate);
    Changed(this);
}

void TAnimatedCursorImage::Draw(TCanvas& canvas, const TRect& rect) {
    if (!GetEmpty()) FFrames[0].Icon().Draw(canvas, rect);
}

void TAnimatedCursorImage::Assign(TPersistent* source) {
    if (source == this) return;
    if (source == nullptr) {
        FFrames.clear();
        Changed(this);
        return;
    }
    if (auto* cursor = dynamic_cast<TAnimatedCursorImage*>(source)) {
        // Copies the steps but not the icons behind them, so a change made through Icon() in one
        // cursor shows in the other.
        FFrames = cursor->FFrames;
        Changed(this);
        return;
    }
    TGraphic::Assign(source);
}

void TAnimatedCursorImage::AssignTo(TPersistent* dest) {
    auto* bitmap = dynamic_cast<TBitmap*>(dest);
    if (bitmap == nullptr) {
        TGraphic::AssignTo(dest);
        return;
    }
    if (GetEmpty()) {
        bitmap->Assign(nullptr);
        return;
    }
    TIcon& icon = FFrames[0].Icon();
    // Drawn into a bitmap of its own first: the icon needs a background in the target's brush
    // colour, and the target is replaced only once the picture is complete.
    TBitmap rendered(icon.GetWidth(), icon.GetHeight(), TPixelFormat::pf32bit);
    rendered.Canvas().Brush.Color = bitmap->Canvas().Brush.Color;
    rendered.Canvas().FillRect(Rect(0, 0, rendered.Width(), rendered.Height()));
    rendered.Canvas().Draw(0, 0, icon);
    bitmap->Assign(&rendered);
}

// RIFF file, little-endian: "RIFF", u32 size, "ACON", then chunks:
//   "anih" (36): u32 header size 36, u32 frames (icons), u32 steps, u32
//     width, u32 height, u32 bit count, u32 planes, u32 default rate in
//     jiffies, u32 flags (1: frames are icon files, 2: a "seq " chunk exists)
//   "rate": u32 per step, jiffies; "seq ": u32 per step, the icon it shows
//   "LIST" "fram": one "icon" chunk per frame, each a whole ICO or CUR file
//   other chunks ("LIST" "INFO" with a title and author) are skipped.
void TAnimatedCursorImage::LoadFromMemory(const std::uint8_t* data, std::size_t size, std::int64_t maxPixels) {
    if (size < 12 || !Is(data, "RIFF") || !Is(data + 8, "ACON")) InvalidCursor();
    const std::size_t riffSize = bmp::GetLE32(data + 4);
    // The RIFF size leaves out the first 8 bytes but counts "ACON", so a 100-byte file states 92.
    // A smaller value is accepted and the bytes beyond it are ignored.
    if (riffSize < 4 || riffSize > size - 8) InvalidCursor();
    const std::uint8_t* header = nullptr;
    TChunk rates{nullptr, 0}, sequence{nullptr, 0};
    std::vector<TChunk> icons;
    // Chunks may come in any order, so this pass only notes where they are. A repeated "anih",
    // "rate" or "seq " replaces the earlier one, while icons from several "fram" lists add up. The
    // views point into data, which has to stay alive until the icons are decoded.
    EachChunk(data + 12, riffSize - 4, [&](const std::uint8_t* id, TChunk chunk) {
        if (Is(id, "anih")) {
            if (chunk.Size < HeaderSize) InvalidCursor();
            header = chunk.Data;
        } else if (Is(id, "rate")) {
            rates = chunk;
        } else if (Is(id, "seq ")) {
            sequence = chunk;
        } else if (Is(id, "LIST") && chunk.Size >= 4 && Is(chunk.Data, "fram")) {
            EachChunk(chunk.Data + 4, chunk.Size - 4, [&](const std::uint8_t* sub, TChunk icon) {
                if (!Is(sub, "icon")) return;
                // Stops the list from growing with the file before the header's own frame count
                // has been looked at.
                if (int(icons.size()) == MaxCursorFrames) InvalidCursor();
                icons.push_back(icon);
            });
        }
    });
    if (header == nullptr) InvalidCursor();
    const std::uint32_t frames = bmp::GetLE32(header + 4);
    std::uint32_t steps = bmp::GetLE32(header + 8);
    const std::uint32_t defaultRate = bmp::GetLE32(header + 28);
    const std::uint32_t flags = bmp::GetLE32(header + 32);
    if ((flags & IconFramesFlag) == 0 || frames == 0 || frames > std::uint32_t(MaxCursorFrames) ||
        icons.size() < frames)
        InvalidCursor();
    // A step count of zero means one step per frame.
    if (steps == 0) steps = frames;
    if (steps > std::uint32_t(MaxCursorSteps)) InvalidCursor();
    const bool hasSequence = (flags & SequenceFlag) != 0 && sequence.Data != nullptr;
    // Without a sequence step i shows frame i, so more steps than frames would index past the
    // icons.
    if (!hasSequence && steps > frames) InvalidCursor();
    // These two size checks cover the reads at 4 * step further down, which have no check of their
    // own.
    if (hasSequence && sequence.Size < 4 * std::size_t(steps)) InvalidCursor();
    if (rates.Data != nullptr && rates.Size < 4 * std::size_t(steps)) InvalidCursor();

    // Memory is bounded from the headers before any icon is decoded: the
    // frames' pixels together, and the pixels of the steps (each step becomes
    // a picture of its own where the cursor is converted).
    std::vector<std::int64_t> pixels(frames);
    std::int64_t framePixels = 0, stepPixels = 0;
    for (std::uint32_t i = 0; i < frames; ++i) {
        int w = 0, h = 0;
        try {
            TIcon::MeasureFile(icons[i].Data, icons[i].Size, w, h);
        } catch (const EInvalidGraphic&) {
            InvalidCursor();
        }
        pixels[i] = std::int64_t(w) * h;
        framePixels += pixels[i];
    }
    if (framePixels > maxPixels) TooManyPixels("frames", framePixels, maxPixels);
    std::vector<std::uint32_t> shown(steps);
    for (std::uint32_t step = 0; step < steps; ++step) {
        shown[step] = hasSequence ? bmp::GetLE32(sequence.Data + 4 * step) : step;
        // Has to precede the lookup in pixels, because the index comes from the file.
        if (shown[step] >= frames) InvalidCursor();
        // A frame counts once for each step that shows it. Three 32 x 32 frames shown as 0, 1, 2,
        // 1 make 3072 frame pixels but 4096 step pixels.
        stepPixels += pixels[shown[step]];
    }
    if (stepPixels > maxPixels) TooManyPixels("steps", stepPixels, maxPixels);

    std::vector<std::shared_ptr<TIcon>> loaded;
    for (std::uint32_t i = 0; i < frames; ++i) {
        auto icon = std::make_shared<TIcon>();
        try {
            icon->LoadFromMemory(icons[i].Data, icons[i].Size);
        } catch (const EInvalidGraphic&) {
            InvalidCursor();
        }
        loaded.push_back(std::move(icon));
    }
    std::vector<TIconFrame> result;
    for (std::uint32_t step = 0; step < steps; ++step) {
        const std::uint32_t rate = rates.Data != nullptr ? bmp::GetLE32(rates.Data + 4 * step) : defaultRate;
        // Steps that show the same frame share one decoded icon; only the rate belongs to the
        // step.
        result.emplace_back(loaded[shown[step]], rate);
    }
    // The members change only here, after each check and decode has passed, so an exception leaves
    // the previous animation in place.
    FFrames = std::move(result);
    Changed(this);
}

void TAnimatedCursorImage::LoadFromStream(TStream& Stream) {
    const std::int64_t available = Stream.GetSize() - Stream.GetPosition();
    // The size is bounded before the buffer is allocated. A position past the end gives a negative
    // value, which the lower bound also refuses.
    if (available < 12 || available > MaxCursorFileBytes) InvalidCursor();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(available));
    Stream.ReadBuffer(bytes.data(), bytes.size());
    LoadFromMemory(bytes.data(), bytes.size());
}

// Builds the whole file in memory, because the RIFF and LIST sizes are known only at the end, then
// writes it in one go. An empty cursor writes nothing.
void TAnimatedCursorImage::SaveToStream(TStream& Stream) {
    if (GetEmpty()) return;
    std::vector<std::uint8_t> out;
    auto put32 = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
    };
    auto id = [&out](const char* tag) { out.insert(out.end(), tag, tag + 4); };
    const auto steps = std::uint32_t(FFrames.size());
    id("RIFF");
    put32(0); // patched below
    id("ACON");
    id("anih");
    put32(HeaderSize);
    // Frames and steps are both the step count: an icon shared by two steps is written twice, and
    // the sequence below is simply 0, 1, 2 and so on. Width, height, bit count and planes are left
    // at 0.
    for (std::uint32_t v : {std::uint32_t(HeaderSize), steps, steps, 0u, 0u, 0u, 0u, FFrames[0].JiffRate(),
                            IconFramesFlag | SequenceFlag})
        put32(v);
    id("rate");
    put32(4 * steps);
    for (const TIconFrame& f : FFrames) put32(f.JiffRate());
    id("seq ");
    put32(4 * steps);
    for (std::uint32_t i = 0; i < steps; ++i) put32(i);
    id("LIST");
    const std::size_t listSizeAt = out.size();
    put32(0);
    id("fram");
    for (const TIconFrame& f : FFrames) {
        TMemoryStream icon;
        f.Icon().SaveToStream(icon);
        id("icon");
        put32(std::uint32_t(icon.GetSize()));
        out.insert(out.end(), icon.Memory(), icon.Memory() + icon.GetSize());
        // The pad byte keeps the next chunk at an even offset. The size written above leaves it
        // out, as EachChunk expects.
        if (icon.GetSize() & 1) out.push_back(0);
    }
    // Counts from just after the size field, so "fram" is included and the field itself is not.
    bmp::PutLE32(&out[listSizeAt], std::uint32_t(out.size() - listSizeAt - 4));
    bmp::PutLE32(&out[4], std::uint32_t(out.size() - 8));
    Stream.WriteBuffer(out.data(), out.size());
}

} // namespace kelmora
