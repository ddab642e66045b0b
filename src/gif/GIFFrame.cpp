// The frame side of the GIF model: TGIFFrame's state, copying and comments.
#include <algorithm>

#include "gif/GIFImage.h"

namespace kelmora {

TGIFFrame::TGIFFrame(TGIFImage* OwnerImage) : FOwnerImage(OwnerImage) { ResetFrame(); }

TGIFFrame::~TGIFFrame() {
    ForgetBitmap();
    FFrameBitmap.reset();
    FBoundsOf = nullptr;
    DisposeExtensions(FExtensionList);
    FGIFItem.Reset();
}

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

void TGIFFrame::ForgetBitmap() {
    if (FOwnerImage != nullptr) FOwnerImage->UncountBitmap(*this);
    FReleased = false;
}

void TGIFFrame::ReleaseBitmap() {
    ForgetBitmap();
    FFrameBitmap.reset();
    FBoundsOf = nullptr;
    FReleased = true;
}

void TGIFFrame::ReplaceBitmap(std::shared_ptr<TBitmap> Bitmap) {
    ForgetBitmap();
    FFrameBitmap = std::move(Bitmap);
    FBoundsOf = nullptr;
}

void TGIFFrame::SetOrigin(TPoint Value) {
    FOrigin = Value;
    Edited();
}

void TGIFFrame::SetInterlaced(bool Value) {
    FInterlaced = Value;
    Edited();
}

void TGIFFrame::SetDisposalMethod(std::uint8_t Value) {
    FDisposalMethod = Value;
    Edited();
}

void TGIFFrame::SetTransparentColor(TColor Value) {
    FTransparentColor = Value;
    FTransparentIndex = -1;
    if (Value != clNone) {
        const TGIFColorMap& map = FGIFItem->Colors;
        const std::uint32_t n = std::min<std::uint32_t>(map.Count, 256);
        for (std::uint32_t i = 0; i < n; ++i)
            if (TripleToColor(map.Colors[i]) == Value) {
                FTransparentIndex = int(i);
                break;
            }
    }
    Edited();
}

void TGIFFrame::SetTransparentIndex(int Value) {
    const TGIFColorMap& map = FGIFItem->Colors;
    if (Value >= 0 && std::uint32_t(Value) < std::min<std::uint32_t>(map.Count, 256)) {
        FTransparentIndex = Value;
        FTransparentColor = TripleToColor(map.Colors[std::size_t(Value)]);
    } else {
        FTransparentIndex = -1;
        FTransparentColor = clNone;
    }
    Edited();
}

void TGIFFrame::SetExtensionList(std::unique_ptr<TExtensionList> List) {
    DisposeExtensions(FExtensionList);
    FExtensionList = std::move(List);
}

void TGIFFrame::SetDelayTime(std::uint32_t Milliseconds) {
    FDelayTime = Milliseconds;
    // Whole hundredths, truncated: 16 ms (one jiffy of a cursor) is written as 1.
    FDelayHundredths = Milliseconds / MillisecondsPerDelayUnit;
}

// A bitmap the budget released was built from the item: its size is the item's.
int TGIFFrame::Width() {
    if (!FFrameBitmap && !FGIFItem->EncodedData) return 0;
    if (!FFrameBitmap && FReleased) return std::max(FGIFItem->ImageWidth, 0);
    return Bitmap().Width();
}

int TGIFFrame::Height() {
    if (!FFrameBitmap && !FGIFItem->EncodedData) return 0;
    if (!FFrameBitmap && FReleased) return std::max(FGIFItem->ImageHeight, 0);
    return Bitmap().Height();
}

int TGIFFrame::MeasuredWidth() const {
    if (FFrameBitmap && !FFrameBitmap->GetEmpty()) return FFrameBitmap->Width();
    return FGIFItem->EncodedData ? FGIFItem->ImageWidth : 0;
}

int TGIFFrame::MeasuredHeight() const {
    if (FFrameBitmap && !FFrameBitmap->GetEmpty()) return FFrameBitmap->Height();
    return FGIFItem->EncodedData ? FGIFItem->ImageHeight : 0;
}

TStringList* TGIFFrame::CommentList(bool Create) {
    TExtension* ext = LocateExtension(FExtensionList.get(), ekComment);
    if (ext == nullptr && Create) {
        if (!FExtensionList) FExtensionList = std::make_unique<TExtensionList>();
        ext = FExtensionList->Get(FExtensionList->Add(std::make_unique<TExtension>(ekComment)));
    }
    if (ext == nullptr) return nullptr;
    if (ext->DataBlocks() == nullptr && Create) ext->SetDataBlocks(std::make_unique<TStringList>());
    return ext->DataBlocks();
}

void TGIFFrame::SetCommentLines(const TStringList& Lines) {
    TStringList copy;
    copy.Assign(Lines); // Lines may be our own list
    CommentList(true)->Assign(copy);
}

void TGIFFrame::AssignFrame(TGIFFrame& Source) {
    Edited();
    FGIFItem = Source.FGIFItem;
    FLocalColorTableFlag = Source.FOwnerImage == FOwnerImage ? Source.FLocalColorTableFlag : true;
    FOrigin = Source.FOrigin;
    FInterlaced = Source.FInterlaced;
    if (Source.FFrameBitmap) {
        auto copy = std::make_shared<TBitmap>();
        copy->Assign(Source.FFrameBitmap.get());
        ReplaceBitmap(std::move(copy));
        if (FOwnerImage != nullptr && !FFrameBitmap->GetEmpty()) {
            const std::int64_t bytes = std::int64_t(FFrameBitmap->ImageSize());
            FOwnerImage->MakeRoom(bytes, this);
            FOwnerImage->CountBitmap(*this, bytes);
        }
    } else {
        // Nothing of the old picture belongs to the new item.
        ReplaceBitmap(nullptr);
    }
    FTransparentColor = Source.FTransparentColor;
    FTransparentIndex = Source.FTransparentIndex;
    FDelayTime = Source.FDelayTime;
    FDelayHundredths = Source.FDelayHundredths;
    FDisposalMethod = Source.FDisposalMethod;
    FGrayscale = Source.FGrayscale;
    TStringList* comment = Source.CommentList(false);
    if (comment != nullptr && comment->Count() > 0) SetCommentLines(*comment);
}

void TGIFFrame::Assign(TPersistent* Source) {
    AssignSource(Source);
    if (FOwnerImage != nullptr) FOwnerImage->RecalcScreenSize();
}

void TGIFFrame::AssignSource(TPersistent* Source) {
    if (Source == nullptr) {
        ResetFrame();
        ReplaceBitmap(nullptr);
    } else if (auto* frame = dynamic_cast<TGIFFrame*>(Source)) {
        if (frame != this) AssignFrame(*frame);
    } else if (auto* image = dynamic_cast<TGIFImage*>(Source)) {
        if (image->FrameCount() > 0) {
            TGIFFrame* from = image->FrameAt(std::max(image->FrameIndex(), 0));
            if (from != this) AssignFrame(*from);
        } else {
            ResetFrame();
            ReplaceBitmap(nullptr);
        }
    } else if (auto* graphic = dynamic_cast<TGraphic*>(Source)) {
        AssignGraphic(*graphic);
    } else {
        TPersistent::Assign(Source);
    }
}

void TGIFFrame::AssignTo(TPersistent* Dest) {
    if (dynamic_cast<TGIFFrame*>(Dest) != nullptr || dynamic_cast<TGIFImage*>(Dest) != nullptr) {
        Dest->Assign(this);
        return;
    }
    if (auto* graphic = dynamic_cast<TGraphic*>(Dest)) {
        graphic->Assign(&Bitmap());
        if (auto* bitmap = dynamic_cast<TBitmap*>(graphic); bitmap != nullptr && FTransparentColor != clNone) {
            bitmap->SetTransparentColor(bitmap->Canvas().GetNearestColor(ColorToRGB(FTransparentColor)));
            bitmap->SetTransparent(true);
        }
        return;
    }
    AssignError(this, Dest);
}

} // namespace kelmora
