// The image side of the GIF model: TGIFImage, extensions and the shared routines.
#include "gif/GIFImage.h"

#include <algorithm>
#include <atomic>

#include "platform/graphics/Strings.h"

namespace kelmora {

int ColorCountToBits(int Count) {
    for (int bits = 1; bits <= 8; ++bits)
        if (Count == (1 << bits)) return bits;
    throw EInvalidGraphicOperation(strings::SWrongColorCount);
}

// ---------------------------------------------------------------- TExtension

TExtension::~TExtension() = default;

void TExtension::Assign(TPersistent* Source) {
    auto* src = dynamic_cast<TExtension*>(Source);
    if (src == nullptr) {
        TPersistent::Assign(Source);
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

TExtension* LocateExtension(const TExtensionList* List, TGIFExtensionKind Kind) {
    if (List == nullptr) return nullptr;
    for (int i = List->Count() - 1; i >= 0; --i) {
        TExtension* ext = List->Get(i);
        if (ext != nullptr && ext->Kind() == Kind) return ext;
    }
    return nullptr;
}

void DisposeExtensions(std::unique_ptr<TExtensionList>& List) {
    if (!List) return;
    List->Clear();
    List.reset();
}

// ----------------------------------------------------------------- TGIFImage

TGIFImage::TGIFImage() {
    ClearImage();
    FTransparent = true;
}

TGIFImage::~TGIFImage() {
    OnChange = nullptr;
    FGIFData.Reset();
    FFrameList.Clear();
}

void TGIFImage::ClearImage() {
    NoteEdit();
    FGIFData.Reset(new TGIFData);
    FreeFrames();
    FFrameIndex = -1;
    FBackgroundColor = clNone;
    FVersion = 0;
}

void TGIFImage::FreeFrames() {
    NoteEdit();
    FFrameList.Clear();
}

int TGIFImage::ScreenWidth() const { return GetEmpty() ? 0 : FScreenWidth; }
int TGIFImage::ScreenHeight() const { return GetEmpty() ? 0 : FScreenHeight; }

namespace {
std::atomic<std::int64_t> GDecodedBytesLimit{std::int64_t(256) << 20};
std::atomic<std::int64_t> GMaxPixels{std::int64_t(1) << 28};
// Shared by all images, so an image made where another died never repeats its counts.
std::atomic<std::uint64_t> GEditCount{0};
} // namespace

std::int64_t TGIFImage::DecodedBytesLimit() { return GDecodedBytesLimit.load(std::memory_order_relaxed); }

void TGIFImage::SetDecodedBytesLimit(std::int64_t Bytes) { GDecodedBytesLimit.store(Bytes, std::memory_order_relaxed); }

std::int64_t TGIFImage::MaxPixels() { return GMaxPixels.load(std::memory_order_relaxed); }

void TGIFImage::SetMaxPixels(std::int64_t Pixels) { GMaxPixels.store(Pixels, std::memory_order_relaxed); }

void TGIFImage::CheckPixels(const char* What, std::int64_t Width, std::int64_t Height) {
    const std::int64_t limit = MaxPixels();
    if (Width > 0 && Height > 0 && Width * Height > limit)
        throw EInvalidGraphicOperation(
            Format(strings::SGIFTooManyPixels, What, int(Width), int(Height), static_cast<long long>(limit)));
}

void TGIFImage::NoteEdit() { FEditCount = GEditCount.fetch_add(1, std::memory_order_relaxed) + 1; }

void TGIFImage::MakeRoom(std::int64_t Bytes, const TGIFFrame* Keep) {
    const std::int64_t limit = DecodedBytesLimit();
    // From the least recently drawn end; what cannot go is passed over.
    auto it = FDecoded.end();
    while (FDecodedBytes + Bytes > limit && it != FDecoded.begin()) {
        TGIFFrame* frame = *std::prev(it);
        const TGIFItem* item = frame->GIFItem();
        const bool rebuildable = item->EncodedData && item->EncodedData->GetSize() > 0;
        if (frame == Keep || !rebuildable || frame->FFrameBitmap.use_count() > 1) {
            --it;
            continue;
        }
        frame->ReleaseBitmap(); // erases the entry before it; it stays valid
    }
}

void TGIFImage::CountBitmap(TGIFFrame& Frame, std::int64_t Bytes) {
    UncountBitmap(Frame);
    FDecoded.push_front(&Frame);
    Frame.FDecodedEntry = FDecoded.begin();
    Frame.FCounted = true;
    Frame.FCountedBytes = Bytes;
    FDecodedBytes += Bytes;
}

void TGIFImage::TouchBitmap(TGIFFrame& Frame) {
    if (Frame.FCounted && Frame.FDecodedEntry != FDecoded.begin())
        FDecoded.splice(FDecoded.begin(), FDecoded, Frame.FDecodedEntry);
}

void TGIFImage::UncountBitmap(TGIFFrame& Frame) {
    if (!Frame.FCounted) return;
    FDecoded.erase(Frame.FDecodedEntry);
    FDecodedBytes -= Frame.FCountedBytes;
    Frame.FCounted = false;
    Frame.FCountedBytes = 0;
}

void TGIFImage::RecalcScreenSize() {
    FScreenWidth = 0;
    FScreenHeight = 0;
    for (int i = 0; i < FrameCount(); ++i) {
        TGIFFrame* frame = FrameAt(i);
        // 64-bit sums; the result keeps its low 16 bits.
        std::int64_t right = std::int64_t(frame->MeasuredWidth()) + frame->Origin().X;
        std::int64_t bottom = std::int64_t(frame->MeasuredHeight()) + frame->Origin().Y;
        FScreenWidth = std::uint16_t(std::max<std::int64_t>(FScreenWidth, right) & 0xFFFF);
        FScreenHeight = std::uint16_t(std::max<std::int64_t>(FScreenHeight, bottom) & 0xFFFF);
    }
}

void TGIFImage::Assign(TPersistent* Source) {
    if (Source == nullptr) {
        ClearImage();
        Changed(this);
        return;
    }
    if (Source == this) return;
    if (auto* src = dynamic_cast<TGIFImage*>(Source)) {
        FGIFData = src->FGIFData;
        FVersion = src->FVersion;
        FBackgroundColor = src->FBackgroundColor;
        FreeFrames();
        // The screen is measured once, not after each frame's copy: the copy
        // takes Source's values below, and a failed copy measures what it kept.
        try {
            for (int i = 0; i < src->FrameCount(); ++i) {
                TGIFFrame* srcFrame = src->FrameAt(i);
                auto frame = std::make_unique<TGIFFrame>(this);
                frame->AssignSource(srcFrame);
                frame->SetLocalColorTableFlag(srcFrame->LocalColorTableFlag());
                FFrameList.Add(std::move(frame));
            }
        } catch (...) {
            NoteEdit();
            RecalcScreenSize();
            throw;
        }
        NoteEdit();
        FScreenWidth = src->FScreenWidth;
        FScreenHeight = src->FScreenHeight;
        FFrameIndex = src->FFrameIndex;
        Changed(this);
        return;
    }
    if (auto* src = dynamic_cast<TGIFFrame*>(Source)) {
        // One of our own frames would die in ClearImage, and with it the
        // screen data it should be copied with: hold both until the copy is made.
        std::unique_ptr<TGIFFrame> own;
        SharedRef<TGIFData> ownerData;
        if (TGIFImage* owner = src->OwnerImage()) ownerData = owner->FGIFData;
        if (const int at = FFrameList.IndexOf(src); at >= 0) own = FFrameList.Extract(at);
        ClearImage();
        if (ownerData) {
            const TGIFData& from = *ownerData;
            FGIFData->AspectRatio = from.AspectRatio;
            FGIFData->BitDepth = from.BitDepth;
            FGIFData->ColorResolution = from.ColorResolution;
            FGIFData->Colors = from.Colors;
        }
        TGIFFrame* frame = FFrameList.Get(FFrameList.Add(std::make_unique<TGIFFrame>(this)));
        FFrameIndex = 0;
        frame->Assign(src);
        if (FVersion == 0) FVersion = 1;
        Changed(this);
        return;
    }
    if (AssignPicture(Source)) return;
    TGraphic::Assign(Source);
}

void TGIFImage::AssignTo(TPersistent* Dest) {
    if (auto* gif = dynamic_cast<TGIFImage*>(Dest)) {
        gif->Assign(this);
        return;
    }
    if (auto* graphic = dynamic_cast<TGraphic*>(Dest)) {
        if (GetEmpty())
            graphic->Assign(nullptr);
        else if (FFrameIndex >= 0)
            FrameAt(FFrameIndex)->AssignTo(graphic);
        else
            graphic->Assign(&Bitmap());
        return;
    }
    AssignError(this, Dest);
}

bool TGIFImage::Equals(TGraphic* Graphic) {
    auto* other = dynamic_cast<TGIFImage*>(Graphic);
    return other != nullptr && other->FGIFData.Get() == FGIFData.Get();
}

bool TGIFImage::GetEmpty() const {
    if (FFrameList.Count() == 0) return true;
    const TGIFFrame* frame = FFrameList.Get(std::max(FFrameIndex, 0));
    if (frame->FrameBitmap() != nullptr) return false;
    const TGIFItem* item = frame->GIFItem();
    return !(item->EncodedData && item->EncodedData->GetSize() != 0);
}

int TGIFImage::GetWidth() {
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
    if (FTransparentMemoEdit != FEditCount) {
        FTransparentMemo = std::any_of(FFrameList.begin(), FFrameList.end(),
                                       [](const auto& frame) { return frame->TransparentColor() != clNone; });
        FTransparentMemoEdit = FEditCount;
    }
    return FTransparentMemo;
}

void TGIFImage::SetWidth(int) { throw EInvalidGraphicOperation(strings::SGIFSizeChange); }
void TGIFImage::SetHeight(int) { throw EInvalidGraphicOperation(strings::SGIFSizeChange); }

void TGIFImage::LoadFromStream(TStream& Stream) {
    ReadGIFStream(Stream.GetSize() - Stream.GetPosition(), Stream, true);
}

} // namespace kelmora
