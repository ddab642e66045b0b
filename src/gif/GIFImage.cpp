// The image side of the GIF model: TGIFImage, extensions and the shared routines.
#include "gif/GIFImage.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/core/Strings.h"
#include "platform/graphics/PixelBuffer.h"

namespace kelmora {

// The inverse of 2^bits: 2 gives 1, 16 gives 4 and 256 gives 8. A count that is not a power of two
// in that range, such as 0, 3 or 512, throws, so a returned value is always 1 to 8.
int ColorCountToBits(int count) {
    for (int bits = 1; bits <= 8; ++bits)
        if (count == (1 << bits)) return bits;
    throw EInvalidGraphicOperation(strings::SWrongColorCount);
}

// ---------------------------------------------------------------- TExtension

TExtension::~TExtension() = default;

void TExtension::Assign(TPersistent* source) {
    auto* src = dynamic_cast<TExtension*>(source);
    if (src == nullptr) {
        TPersistent::Assign(source);
        return;
    }
    if (src == this) return;
    FKind = src->FKind;
    FFixedBlock = src->FFixedBlock;
    if (src->FDataBlocks) {
        if (!FDataBlocks) FDataBlocks = std::make_unique<TStringList>();
        FDataBlocks->Assign(*src->FDataBlocks);
    }
}

// Searches from the end, so when several extensions share a kind the last one wins. A null list
// and null entries are tolerated, and null comes back when nothing matches.
TExtension* LocateExtension(const TExtensionList* list, TGIFExtensionKind kind) {
    if (list == nullptr) return nullptr;
    for (int i = list->Count() - 1; i >= 0; --i) {
        TExtension* ext = list->Get(i);
        if (ext != nullptr && ext->Kind() == kind) return ext;
    }
    return nullptr;
}

// Compares exactly 11 bytes, case included and with no terminator expected, so the caller must
// pass at least 11 readable bytes.
bool IsLoopIdentifier(const std::uint8_t* identifier11) {
    return std::memcmp(identifier11, "NETSCAPE2.0", 11) == 0 || std::memcmp(identifier11, "ANIMEXTS1.0", 11) == 0;
}

// ------------------------------------------------------------------ TGIFData

void TGIFData::CopyFrom(const TGIFData& source) {
    // Copying onto itself would clear ApplicationBlocks below before they were read.
    if (&source == this) return;
    CommentLines.Assign(source.CommentLines);
    AspectRatio = source.AspectRatio;
    BitDepth = source.BitDepth;
    ColorResolution = source.ColorResolution;
    Colors = source.Colors;
    LoopCount = source.LoopCount;
    ApplicationBlocks.clear();
    ApplicationBlocks.reserve(source.ApplicationBlocks.size());
    // Each block owns its extension through a unique pointer, so the copy needs new extensions of
    // its own. FramesBefore is carried over, and with it the block's place among the frames.
    for (const TGIFApplicationBlock& block : source.ApplicationBlocks) {
        auto copy = std::make_unique<TExtension>();
        copy->Assign(block.Extension.get());
        ApplicationBlocks.push_back({block.FramesBefore, std::move(copy)});
    }
}

// ----------------------------------------------------------------- TGIFImage

TGIFImage::TGIFImage() {
    // Also creates the first data store, which the other methods dereference without a null check.
    ClearImage();
    FTransparent = true;
}

TGIFImage::~TGIFImage() {
    // Dropped first, so that nothing in the teardown below can call a handler.
    OnChange = nullptr;
    FGIFData.Reset();
    ClearFrameList();
}

void TGIFImage::ClearFrameList() {
    // Has to be read while the frames still exist; after the clear it could no longer tell whether
    // any had been decoded.
    const bool decoded = FBudget.Frames() > 0;
    const pixelmemory::TGiveBackScope giveBack;
    FFrameList.Clear();
    // Kept for the frames of this image: once it closes they would only
    // stand in the way of the next image's sizes.
    if (decoded) pixelmemory::ReleaseKept();
}

// Leaves no frames, no current frame and version 0. The screen fields keep their old values, which
// does not show because ScreenWidth and ScreenHeight report 0 for an empty image. A store that
// other images share is let go, not emptied, or they would lose their data too.
void TGIFImage::ClearImage() {
    // A store no other image shares is emptied in place: nothing can tell it
    // from a new one, and a load then claims no store of its own.
    if (FGIFData && FGIFData->RefCount() == 1)
        FGIFData->Empty();
    else
        FGIFData.Reset(new TGIFData);
    FreeFrames();
    FFrameIndex = -1;
    FBackgroundColor = clNone;
    FVersion = 0;
}

void TGIFImage::SetLoopCount(std::optional<std::uint16_t> value) {
    if (FGIFData->LoopCount == value) return;
    // AssignImage lets images share one store, so writing to it here would change the loop count
    // of the others. The image moves to a copy of its own first, after which Equals no longer
    // matches it with them.
    if (FGIFData->RefCount() > 1) {
        SharedRef<TGIFData> own(new TGIFData);
        own->CopyFrom(*FGIFData);
        FGIFData = std::move(own);
    }
    FGIFData->LoopCount = value;
}

void TGIFImage::FreeFrames() {
    NoteEdit();
    ClearFrameList();
}

int TGIFImage::ScreenWidth() const { return GetEmpty() ? 0 : FScreenWidth; }
int TGIFImage::ScreenHeight() const { return GetEmpty() ? 0 : FScreenHeight; }

namespace {
// Both limits come to 268,435,456, the first in bytes and the second in pixels. They apply to all
// images and stand alone, so relaxed loads and stores are enough.
std::atomic<std::int64_t> GDecodedBytesLimit{std::int64_t(256) << 20};
std::atomic<std::int64_t> GMaxPixels{std::int64_t(1) << 28};
// Shared by all images, so an image made where another died never repeats its counts.
std::atomic<std::uint64_t> GEditCount{0};
} // namespace

std::int64_t TGIFImage::DecodedBytesLimit() { return GDecodedBytesLimit.load(std::memory_order_relaxed); }

void TGIFImage::SetDecodedBytesLimit(std::int64_t bytes) { GDecodedBytesLimit.store(bytes, std::memory_order_relaxed); }

std::int64_t TGIFImage::MaxPixels() { return GMaxPixels.load(std::memory_order_relaxed); }

void TGIFImage::SetMaxPixels(std::int64_t pixels) { GMaxPixels.store(pixels, std::memory_order_relaxed); }

// A product equal to the limit passes: by default 16384 x 16384 is accepted and 16385 x 16384
// throws. A side of zero or less is not judged here.
void TGIFImage::CheckPixels(const char* what, std::int64_t width, std::int64_t height) {
    const std::int64_t limit = MaxPixels();
    if (width > 0 && height > 0 && width * height > limit)
        throw EInvalidGraphicOperation(
            Format(strings::SGIFTooManyPixels, what, int(width), int(height), static_cast<long long>(limit)));
}

// fetch_add returns the value before the addition, so adding 1 gives the number this call claimed.
// Counts start at 1 and differ between images, which makes a memo stored under an earlier count
// stale.
void TGIFImage::NoteEdit() { FEditCount = GEditCount.fetch_add(1, std::memory_order_relaxed) + 1; }

namespace {
// The bytes a frame takes decoded, told from its stored size when it is not.
std::int64_t DecodedSize(const TGIFFrame& frame) {
    if (const TBitmap* bitmap = frame.FrameBitmap(); bitmap != nullptr && !bitmap->GetEmpty())
        return std::int64_t(bitmap->ImageSize());
    const TGIFItem* item = frame.GIFItem();
    if (!item->EncodedData || item->BitDepth < 1 || item->BitDepth > 8) return 0;
    // Negative stored sides count as 0, so a frame can never lower the sum taken over all frames.
    const std::int64_t width = std::max(item->ImageWidth, 0), height = std::max(item->ImageHeight, 0);
    return std::int64_t(TBitmap::DIBRowStride(width, DIBBitsPerPixel(item->BitDepth))) * height;
}
} // namespace

// True once the frames together would take more than the policy's whole-animation bytes; an equal
// total is still false. While AssignImage fills the list it answers false without storing a sum,
// because frames are added there without a new edit count and a partial sum would pass as current.
bool TGIFImage::DecodesAsItPlays() {
    if (FAssigningFrames) return false;
    if (!FWholeBytes.Holds(FEditCount)) {
        std::int64_t whole = 0;
        for (const auto& frame : FFrameList) whole += DecodedSize(*frame);
        FWholeBytes.Set(whole, FEditCount);
    }
    return FWholeBytes.Value > FBudget.Policy().WholeAnimationBytes;
}

// Lets the budget question the image and release bitmaps by entry, each entry leading back to its
// frame. It only refers to the image, so it is made on the stack for a single budget call.
class TGIFImage::TBudgetFrames final : public TDecodedFrameBudget::TFrames {
public:
    explicit TBudgetFrames(TGIFImage& image) : FImage(image) {}
    bool DecodesAsItPlays() override { return FImage.DecodesAsItPlays(); }
    bool Releasable(const TDecodedFrameBudget::TEntry& entry) override { return entry.Frame()->Releasable(); }
    void Release(TDecodedFrameBudget::TEntry& entry) override { entry.Frame()->ReleaseBitmap(); }

private:
    TGIFImage& FImage;
};

// Only gathers the request; the budget picks what to release through TBudgetFrames. Both keep and
// the current frame may be missing, and an index outside the list counts as no current frame.
void TGIFImage::MakeRoom(std::int64_t bytes, const TGIFFrame* keep) {
    // The image's current frame is outside the count: the graphic draws it
    // and takes its palette from it on every composition.
    const TGIFFrame* current = FFrameIndex >= 0 && FFrameIndex < FrameCount() ? FrameAt(FFrameIndex) : nullptr;
    TDecodedFrameBudget::TRoom room;
    room.Bytes = bytes;
    room.Limit = DecodedBytesLimit();
    room.Keep = keep != nullptr ? &keep->FBudgetEntry : nullptr;
    room.Current = current != nullptr ? &current->FBudgetEntry : nullptr;
    TBudgetFrames frames(*this);
    FBudget.MakeRoom(room, frames);
}

void TGIFImage::ReleaseDecodedFrames() {
    const pixelmemory::TGiveBackScope giveBack;
    TBudgetFrames frames(*this);
    FBudget.ReleaseAll(frames);
}

// The screen reaches to the furthest right and bottom edge of any frame. A frame 100 wide at X 20
// beside one 110 wide at X 0 gives 120. Starting from 0 lets the screen shrink, and a frame lying
// wholly at negative positions adds nothing.
void TGIFImage::RecalcScreenSize() {
    FScreenWidth = 0;
    FScreenHeight = 0;
    for (int i = 0; i < FrameCount(); ++i) {
        TGIFFrame* frame = FrameAt(i);
        // 64-bit sums; the result keeps its low 16 bits.
        std::int64_t right = std::int64_t(frame->MeasuredWidth()) + frame->Origin().X;
        std::int64_t bottom = std::int64_t(frame->MeasuredHeight()) + frame->Origin().Y;
        // A right edge of 65540 leaves 4, and the next frame is then compared with that 4.
        FScreenWidth = std::uint16_t(std::max<std::int64_t>(FScreenWidth, right) & 0xFFFF);
        FScreenHeight = std::uint16_t(std::max<std::int64_t>(FScreenHeight, bottom) & 0xFFFF);
    }
}

void TGIFImage::Assign(TPersistent* source) {
    if (source == nullptr) {
        ClearImage();
        Changed(this);
        return;
    }
    // AssignImage frees this image's frames before it reads the source's, so a self-assignment
    // must stop here.
    if (source == this) return;
    if (auto* src = dynamic_cast<TGIFImage*>(source)) {
        AssignImage(*src);
        return;
    }
    if (auto* src = dynamic_cast<TGIFFrame*>(source)) {
        AssignOneFrame(*src);
        return;
    }
    // Returns false before touching anything when it does not know the source's type, so the base
    // class still finds the image unchanged.
    if (AssignPicture(source)) return;
    TGraphic::Assign(source);
}

void TGIFImage::AssignImage(TGIFImage& src) {
    // The store is shared, not copied, which makes the two images equal for Equals until one of
    // them replaces its store. The frames below are copied one by one.
    FGIFData = src.FGIFData;
    FVersion = src.FVersion;
    FBackgroundColor = src.FBackgroundColor;
    FreeFrames();
    // The screen is measured once, not after each frame's copy: the copy
    // takes source's values below, and a failed copy measures what it kept.
    FAssigningFrames = true;
    try {
        for (int i = 0; i < src.FrameCount(); ++i) {
            TGIFFrame* srcFrame = src.FrameAt(i);
            auto frame = std::make_unique<TGIFFrame>(this);
            frame->AssignSource(srcFrame);
            frame->SetLocalColorTableFlag(srcFrame->LocalColorTableFlag());
            FFrameList.Add(std::move(frame));
        }
    } catch (...) {
        // Frames copied before the failure stay in the list. The flag has to drop and the count
        // has to move, so that the byte total and the transparency answer are worked out again for
        // what is left.
        FAssigningFrames = false;
        NoteEdit();
        RecalcScreenSize();
        throw;
    }
    FAssigningFrames = false;
    NoteEdit();
    FScreenWidth = src.FScreenWidth;
    FScreenHeight = src.FScreenHeight;
    FFrameIndex = src.FFrameIndex;
    Changed(this);
}

void TGIFImage::AssignOneFrame(TGIFFrame& src) {
    // One of our own frames would die in ClearImage, and with it the
    // screen data it should be copied with: hold both until the copy is made.
    std::unique_ptr<TGIFFrame> own;
    SharedRef<TGIFData> ownerData;
    // Holding this reference also raises the count above 1 when the frame is one of ours, so
    // ClearImage takes a new store and leaves the old one's colours readable.
    if (TGIFImage* owner = src.OwnerImage()) ownerData = owner->FGIFData;
    if (const int at = FFrameList.IndexOf(&src); at >= 0) own = FFrameList.Extract(at);
    ClearImage();
    // Only the screen values and the global colours come along; comments, loop count and
    // application blocks stay empty. A frame without an owner leaves the new store as it is.
    if (ownerData) {
        const TGIFData& from = *ownerData;
        FGIFData->AspectRatio = from.AspectRatio;
        FGIFData->BitDepth = from.BitDepth;
        FGIFData->ColorResolution = from.ColorResolution;
        FGIFData->Colors = from.Colors;
    }
    TGIFFrame* frame = FFrameList.Get(FFrameList.Add(std::make_unique<TGIFFrame>(this)));
    FFrameIndex = 0;
    frame->Assign(&src);
    if (FVersion == 0) FVersion = 1;
    Changed(this);
}

void TGIFImage::AssignTo(TPersistent* dest) {
    if (auto* gif = dynamic_cast<TGIFImage*>(dest)) {
        gif->Assign(this);
        return;
    }
    if (auto* graphic = dynamic_cast<TGraphic*>(dest)) {
        // An empty image clears the destination. Otherwise the current frame is handed over, or
        // the result of Bitmap() when the index is below 0.
        if (GetEmpty())
            graphic->Assign(nullptr);
        else if (FFrameIndex >= 0)
            FrameAt(FFrameIndex)->AssignTo(graphic);
        else
            graphic->Assign(&Bitmap());
        return;
    }
    AssignError(this, dest);
}

// Compares the identity of the store, not pixels: two images loaded separately from the same data
// are not equal.
bool TGIFImage::Equals(TGraphic* graphic) {
    auto* other = dynamic_cast<TGIFImage*>(graphic);
    return other != nullptr && other->FGIFData.Get() == FGIFData.Get();
}

bool TGIFImage::GetEmpty() const {
    if (FFrameList.Count() == 0) return true;
    // With no current frame, index -1, the first frame is judged instead. That one frame decides
    // for the whole image: it needs a bitmap or some encoded bytes.
    const TGIFFrame* frame = FFrameList.Get(std::max(FFrameIndex, 0));
    if (frame->FrameBitmap() != nullptr) return false;
    const TGIFItem* item = frame->GIFItem();
    return !(item->EncodedData && item->EncodedData->GetSize() != 0);
}

int TGIFImage::GetWidth() {
    // The width is that of the current frame, not of the screen. With index -1 it is 0 even when
    // the image holds frames.
    if (GetEmpty() || FFrameIndex < 0 || FFrameIndex >= FrameCount()) return 0;
    return FrameAt(FFrameIndex)->Bitmap().Width();
}

int TGIFImage::GetHeight() {
    if (GetEmpty() || FFrameIndex < 0 || FFrameIndex >= FrameCount()) return 0;
    return FrameAt(FFrameIndex)->Bitmap().Height();
}

bool TGIFImage::GetTransparent() {
    if (!FTransparent) return false;
    // Asked on every paint: the walk over the frames is redone only after an edit.
    if (!FTransparentMemo.Holds(FEditCount)) {
        // One frame with a transparent colour is enough. FTransparent is tested outside the memo,
        // so switching it needs no new edit count.
        FTransparentMemo.Set(std::any_of(FFrameList.begin(), FFrameList.end(),
                                         [](const auto& frame) { return frame->TransparentColor() != clNone; }),
                             FEditCount);
    }
    return FTransparentMemo.Value;
}

void TGIFImage::SetWidth(int) { throw EInvalidGraphicOperation(strings::SGIFSizeChange); }
void TGIFImage::SetHeight(int) { throw EInvalidGraphicOperation(strings::SGIFSizeChange); }

void TGIFImage::LoadFromStream(TStream& Stream) {
    // Passes the bytes left from the current position, so a GIF that starts partway into a stream
    // can be read.
    ReadGIFStream(Stream.GetSize() - Stream.GetPosition(), Stream, true);
}

} // namespace kelmora
