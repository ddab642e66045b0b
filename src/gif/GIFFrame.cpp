// The frame side of the GIF model: TGIFFrame's state, copying and comments.
#include <algorithm>

#include "gif/GIFImage.h"

namespace kelmora {

TGIFFrame::TGIFFrame(TGIFImage* OwnerImage) : FOwnerImage(OwnerImage) { ResetFrame(); }

TGIFFrame::~TGIFFrame() {
    FFrameBitmap.reset();
    DisposeExtensions(FExtensionList);
    FGIFItem.Reset();
}

void TGIFFrame::ResetFrame() {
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

void TGIFFrame::RenewBitmap() { FFrameBitmap = std::make_unique<TBitmap>(); }

void TGIFFrame::SetExtensionList(std::unique_ptr<TExtensionList> List) {
    DisposeExtensions(FExtensionList);
    FExtensionList = std::move(List);
}

void TGIFFrame::SetDelayTime(std::uint32_t Milliseconds) {
    FDelayTime = Milliseconds;
    FDelayHundredths =
        std::uint32_t((std::uint64_t(Milliseconds) + MillisecondsPerDelayUnit / 2) / MillisecondsPerDelayUnit);
}

int TGIFFrame::Width() {
    if (!FFrameBitmap && !FGIFItem->EncodedData) return 0;
    return Bitmap().Width();
}

int TGIFFrame::Height() {
    if (!FFrameBitmap && !FGIFItem->EncodedData) return 0;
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
    FGIFItem = Source.FGIFItem;
    FLocalColorTableFlag = Source.FOwnerImage == FOwnerImage ? Source.FLocalColorTableFlag : true;
    FOrigin = Source.FOrigin;
    FInterlaced = Source.FInterlaced;
    if (Source.FFrameBitmap) {
        RenewBitmap();
        FFrameBitmap->Assign(Source.FFrameBitmap.get());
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
    if (Source == nullptr) {
        ResetFrame();
        FFrameBitmap.reset();
    } else if (auto* frame = dynamic_cast<TGIFFrame*>(Source)) {
        if (frame != this) AssignFrame(*frame);
    } else if (auto* image = dynamic_cast<TGIFImage*>(Source)) {
        if (image->FrameCount() > 0) {
            TGIFFrame* from = image->FrameAt(std::max(image->FrameIndex(), 0));
            if (from != this) AssignFrame(*from);
        } else {
            ResetFrame();
            FFrameBitmap.reset();
        }
    } else if (auto* graphic = dynamic_cast<TGraphic*>(Source)) {
        AssignGraphic(*graphic);
    } else {
        TPersistent::Assign(Source);
    }
    if (FOwnerImage != nullptr) FOwnerImage->RecalcScreenSize();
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
