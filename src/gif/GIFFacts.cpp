// The facts of an image and its frames, read from their stores.
#include "gif/GIFFacts.h"

namespace kelmora {

namespace {

TFrameFacts DescribeFrame(const TGIFFrame& frame) {
    const TGIFItem& item = *frame.GIFItem();
    TFrameFacts f;
    f.Origin = frame.Origin();
    f.Width = item.ImageWidth;
    f.Height = item.ImageHeight;
    f.Interlaced = frame.Interlaced();
    f.LocalColorTable = frame.LocalColorTableFlag();
    // The frame's bitmap takes its colours from the item's map with or without a local table, so
    // the count is given only when the flag says the table is local.
    f.LocalColors = f.LocalColorTable ? item.Colors.Count : 0;
    f.BitDepth = int(item.BitDepth);
    f.DelayMs = frame.DelayTime();
    f.Disposal = int(frame.DisposalMethod());
    f.Transparent = frame.TransparentColor();
    if (const TExtensionList* list = frame.ExtensionList())
        for (int i = 0; i < list->Count(); ++i)
            if (const TExtension* ext = list->Get(i)) f.Extensions.push_back(ext->Kind());
    // A frame that was never compressed has no encoded data and reports 0.
    f.EncodedBytes = item.EncodedData ? item.EncodedData->GetSize() : 0;
    return f;
}

} // namespace

TImageFacts DescribeImage(const TGIFImage& image) {
    const TGIFData& data = *image.GIFData();
    TImageFacts facts;
    facts.Version = int(image.Version());
    facts.ScreenWidth = image.ScreenWidth();
    facts.ScreenHeight = image.ScreenHeight();
    facts.Background = image.BackgroundColor();
    facts.GlobalColors = data.Colors.Count;
    facts.AspectRatio = int(data.AspectRatio);
    facts.ColorResolution = int(data.ColorResolution);
    for (int i = 0; i < data.CommentLines.Count(); ++i) facts.Comment.push_back(data.CommentLines[i]);
    facts.LoopCount = data.LoopCount;
    for (const TGIFApplicationBlock& block : data.ApplicationBlocks) {
        // A block without its extension has no identifier to show, so Applications can be shorter
        // than ApplicationBlocks.
        if (!block.Extension) continue;
        // The fixed block starts with its size byte; the identifier begins after it.
        const auto* id = reinterpret_cast<const char*>(block.Extension->FixedBlock().data() + 1);
        // No zero ends the identifier in the block, so its length is passed.
        facts.Applications.emplace_back(id, ApplicationFixedSize - 1);
    }
    // Frames are added in image order, so an index here is the frame's index in the image.
    for (int i = 0; i < image.FrameCount(); ++i) facts.Frames.push_back(DescribeFrame(*image.FrameAt(i)));
    return facts;
}

} // namespace kelmora
