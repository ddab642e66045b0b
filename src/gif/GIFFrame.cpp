// The frame side of the GIF model: TGIFFrame's state, copying and comments.
#include <algorithm>

#include "gif/GIFImage.h"

namespace kelmora {

// A new frame is in no list yet: whoever adds it notes the image's edit.
TGIFFrame::TGIFFrame(TGIFImage* ownerImage) : FOwnerImage(ownerImage), FGIFItem(new TGIFItem) {}

// The budget links to the entry inside this frame, so the frame is counted out before it goes.
// That reaches into the owner image, whose budget must still exist here.
TGIFFrame::~TGIFFrame() {
    ForgetBitmap();
    FFrameBitmap.reset();
    FDrawnBounds.Forget();
    DisposeExtensions(FExtensionList);
    FGIFItem.Reset();
}

// Gives the frame a new, empty item and default settings. The bitmap and extensions stay, so
// AssignSource follows this with ReplaceBitmap(nullptr) to drop the old picture.
void TGIFFrame::ResetFrame() {
    Edited();
    FGIFItem.Reset(new TGIFItem);
    FGrayscale = false;
    FTransparentColor = clNone;
    FTransparentIndex = -1;
    FOrigin = {};
    FInterlaced = false;
    FLocalColorTableFlag = false;
    FDelayTime = 0;
    FDelayHundredths = 0;
    FDisposalMethod = 0;
}

void TGIFFrame::RenewBitmap() {
    Edited();
    ReplaceBitmap(std::make_shared<TBitmap>());
}

void TGIFFrame::Edited() {
    if (FOwnerImage != nullptr) FOwnerImage->NoteEdit();
}

TDecodedFrameBudget* TGIFFrame::Budget() const { return FOwnerImage != nullptr ? &FOwnerImage->FBudget : nullptr; }

// Only the accounting changes; the bitmap stays with the frame until the caller replaces or drops
// it.
void TGIFFrame::ForgetBitmap() {
    if (TDecodedFrameBudget* budget = Budget()) budget->Uncount(FBudgetEntry);
}

// Leaves the budget entry alone, unlike ReplaceBitmap.
void TGIFFrame::ReleaseBitmap() {
    FFrameBitmap.reset();
    FDrawnBounds.Forget();
}

// The bitmap can go if there is compressed data to decode it from again and the frame is its only
// holder. A second holder, as from PinBitmap, raises use_count to 2 and keeps it.
bool TGIFFrame::Releasable() const {
    return FGIFItem->EncodedData && FGIFItem->EncodedData->GetSize() > 0 && FFrameBitmap.use_count() <= 1;
}

// The entry's bytes describe the old bitmap, so they are counted out first. The new one starts
// uncounted; Bitmap() and AssignFrame count it once it holds pixels.
void TGIFFrame::ReplaceBitmap(std::shared_ptr<TBitmap> bitmap) {
    ForgetBitmap();
    FFrameBitmap = std::move(bitmap);
    FDrawnBounds.Forget();
}

void TGIFFrame::SetOrigin(TPoint value) {
    FOrigin = value;
    Edited();
}

void TGIFFrame::SetInterlaced(bool value) {
    FInterlaced = value;
    Edited();
}

void TGIFFrame::SetDisposalMethod(std::uint8_t value) {
    FDisposalMethod = value;
    Edited();
}

// The first matching entry gives the index: if entries 3 and 7 are both this colour, the index is
// 3. A colour missing from the map is kept with index -1, and Draw then keys on the colour
// instead.
void TGIFFrame::SetTransparentColor(TColor value) {
    FTransparentColor = value;
    FTransparentIndex = -1;
    if (value != clNone) {
        const TGIFColorMap& map = FGIFItem->Colors;
        const std::uint32_t n = std::min<std::uint32_t>(map.Count, 256);
        for (std::uint32_t i = 0; i < n; ++i)
            if (TripleToColor(map.Colors[i]) == value) {
                FTransparentIndex = int(i);
                break;
            }
    }
    Edited();
}

void TGIFFrame::SetTransparentIndex(int value) {
    const TGIFColorMap& map = FGIFItem->Colors;
    // The sign is tested before the cast, which would turn -1 into a huge number. In a map of 4
    // colours, 3 is accepted and 4 clears the transparency.
    if (value >= 0 && std::uint32_t(value) < std::min<std::uint32_t>(map.Count, 256)) {
        FTransparentIndex = value;
        FTransparentColor = TripleToColor(map.Colors[std::size_t(value)]);
    } else {
        FTransparentIndex = -1;
        FTransparentColor = clNone;
    }
    Edited();
}

void TGIFFrame::SetExtensionList(std::unique_ptr<TExtensionList> list) {
    SetExtensionList(list ? std::optional<TExtensionList>(std::move(*list)) : std::nullopt);
}

void TGIFFrame::SetExtensionList(std::optional<TExtensionList> list) {
    DisposeExtensions(FExtensionList);
    FExtensionList = std::move(list);
}

void TGIFFrame::SetDelayTime(std::uint32_t milliseconds) {
    // The exact milliseconds are kept beside the truncated hundredths.
    FDelayTime = milliseconds;
    // Whole hundredths, truncated: 16 ms (one jiffy of a cursor) is written as 1.
    FDelayHundredths = milliseconds / MillisecondsPerDelayUnit;
}

// A bitmap the budget released was built from the item: its size is the item's.
int TGIFFrame::Width() {
    if (!FFrameBitmap && !FGIFItem->EncodedData) return 0;
    // After a release the size is known without decoding again. Negative sizes become 0, as they
    // do when Bitmap() decodes.
    if (!FFrameBitmap && FBudgetEntry.Released()) return std::max(FGIFItem->ImageWidth, 0);
    // The first use decodes here, which can make the budget release other frames' bitmaps.
    return Bitmap().Width();
}

int TGIFFrame::Height() {
    if (!FFrameBitmap && !FGIFItem->EncodedData) return 0;
    if (!FFrameBitmap && FBudgetEntry.Released()) return std::max(FGIFItem->ImageHeight, 0);
    return Bitmap().Height();
}

// Never decodes, so it works on a const frame: without a filled bitmap it gives the item's width,
// or 0 if there is no compressed data.
int TGIFFrame::MeasuredWidth() const {
    if (FFrameBitmap && !FFrameBitmap->GetEmpty()) return FFrameBitmap->Width();
    return FGIFItem->EncodedData ? FGIFItem->ImageWidth : 0;
}

int TGIFFrame::MeasuredHeight() const {
    if (FFrameBitmap && !FFrameBitmap->GetEmpty()) return FFrameBitmap->Height();
    return FGIFItem->EncodedData ? FGIFItem->ImageHeight : 0;
}

// Without create, null means either no comment extension or one without lines. With create,
// whichever part is missing is added. The list belongs to the extension, so the caller must not
// free it.
TStringList* TGIFFrame::CommentList(bool create) {
    TExtension* ext = LocateExtension(ExtensionList(), ekComment);
    if (ext == nullptr && create) {
        if (!FExtensionList) FExtensionList.emplace();
        ext = FExtensionList->Get(FExtensionList->Add(std::make_unique<TExtension>(ekComment)));
    }
    if (ext == nullptr) return nullptr;
    if (ext->DataBlocks() == nullptr && create) ext->SetDataBlocks(std::make_unique<TStringList>());
    return ext->DataBlocks();
}

void TGIFFrame::SetCommentLines(const TStringList& lines) {
    TStringList copy;
    copy.Assign(lines); // lines may be our own list
    CommentList(true)->Assign(copy);
}

void TGIFFrame::AssignFrame(TGIFFrame& source) {
    Edited();
    FGIFItem = source.FGIFItem;
    // Another image has its own global table, so a frame coming from one carries its colours as a
    // local table.
    FLocalColorTableFlag = source.FOwnerImage == FOwnerImage ? source.FLocalColorTableFlag : true;
    FOrigin = source.FOrigin;
    FInterlaced = source.FInterlaced;
    // A decoded picture is copied, so later drawing on one bitmap does not show in the other. An
    // undecoded source stays undecoded.
    if (source.FFrameBitmap) {
        auto copy = std::make_shared<TBitmap>();
        copy->Assign(source.FFrameBitmap.get());
        ReplaceBitmap(std::move(copy));
        if (FOwnerImage != nullptr && !FFrameBitmap->GetEmpty()) {
            const std::int64_t bytes = std::int64_t(FFrameBitmap->ImageSize());
            // Room is made before counting, because the budget adds the incoming bytes to its
            // total itself. The source's bitmap may be released here, and nothing below reads it.
            FOwnerImage->MakeRoom(bytes, this);
            FOwnerImage->FBudget.Count(FBudgetEntry, bytes);
        }
    } else {
        // Nothing of the old picture belongs to the new item.
        ReplaceBitmap(nullptr);
    }
    // Colour and index are copied directly: SetTransparentColor would search again and could pick
    // an earlier entry of the same colour.
    FTransparentColor = source.FTransparentColor;
    FTransparentIndex = source.FTransparentIndex;
    FDelayTime = source.FDelayTime;
    FDelayHundredths = source.FDelayHundredths;
    FDisposalMethod = source.FDisposalMethod;
    FGrayscale = source.FGrayscale;
    TStringList* comment = source.CommentList(false);
    if (comment != nullptr && comment->Count() > 0) SetCommentLines(*comment);
}

void TGIFFrame::Assign(TPersistent* source) {
    AssignSource(source);
    // The new picture may have another size or origin, so the screen is measured again after the
    // assignment.
    if (FOwnerImage != nullptr) FOwnerImage->RecalcScreenSize();
}

void TGIFFrame::AssignSource(TPersistent* source) {
    if (source == nullptr) {
        ResetFrame();
        ReplaceBitmap(nullptr);
    } else if (auto* frame = dynamic_cast<TGIFFrame*>(source)) {
        if (frame != this) AssignFrame(*frame);
    } else if (auto* image = dynamic_cast<TGIFImage*>(source)) {
        if (image->FrameCount() > 0) {
            // A negative FrameIndex falls back to frame 0.
            TGIFFrame* from = image->FrameAt(std::max(image->FrameIndex(), 0));
            if (from != this) AssignFrame(*from);
        } else {
            ResetFrame();
            ReplaceBitmap(nullptr);
        }
    } else if (auto* graphic = dynamic_cast<TGraphic*>(source)) {
        AssignGraphic(*graphic);
    } else {
        TPersistent::Assign(source);
    }
}

void TGIFFrame::AssignTo(TPersistent* dest) {
    // Frames and images pull from this frame through their own Assign, which keeps more than the
    // picture.
    if (dynamic_cast<TGIFFrame*>(dest) != nullptr || dynamic_cast<TGIFImage*>(dest) != nullptr) {
        dest->Assign(this);
        return;
    }
    if (auto* graphic = dynamic_cast<TGraphic*>(dest)) {
        graphic->Assign(&Bitmap());
        if (auto* bitmap = dynamic_cast<TBitmap*>(graphic); bitmap != nullptr && FTransparentColor != clNone) {
            // The key is the colour the destination canvas can really hold, so that it matches the
            // pixels there.
            bitmap->SetTransparentColor(bitmap->Canvas().GetNearestColor(ColorToRGB(FTransparentColor)));
            bitmap->SetTransparent(true);
        }
        return;
    }
    AssignError(this, dest);
}

} // namespace kelmora
