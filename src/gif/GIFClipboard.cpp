// A GIF image on the clipboard: frame 0 as the standard bitmap, and the
// whole image under "GIF Image".
//
// The block of GIFClipboardFormat, the same form as the stored "Data":
//   offset 0, 4 bytes: N, signed 32-bit little-endian
//   offset 4, N bytes: the GIF stream
// A copy writes exactly N + 4 bytes; a paste copies the whole block and
// parses N bytes of it.
#include <algorithm>
#include <cstring>

#include "gif/GIFImage.h"
#include "platform/core/Strings.h"
#include "platform/graphics/Clipboard.h"

namespace kelmora {

namespace {

// Unlocks a locked block on every way out.
class TBlockLock {
public:
    explicit TBlockLock(HGLOBAL block) : FBlock(block), FBytes(static_cast<std::uint8_t*>(GlobalLock(block))) {}
    ~TBlockLock() {
        if (FBytes != nullptr) GlobalUnlock(FBlock);
    }
    TBlockLock(const TBlockLock&) = delete;
    TBlockLock& operator=(const TBlockLock&) = delete;
    std::uint8_t* Bytes() const { return FBytes; }

private:
    HGLOBAL FBlock;
    std::uint8_t* FBytes;
};

} // namespace

bool TGIFImage::AllFramesEncoded() const {
    return std::all_of(FFrameList.begin(), FFrameList.end(), [](const auto& frame) {
        const TGIFItem* item = frame->GIFItem();
        return item->EncodedData && item->EncodedData->GetSize() > 0;
    });
}

void TGIFImage::SaveToClipboardFormat(TClipboardFormat& format, THandle& data, HPALETTE& palette) {
    if (FrameCount() == 0) return;
    TClipboardFormat outFormat = format;
    THandle outData = data;
    HPALETTE outPalette = palette;
    FrameAt(0)->Bitmap().SaveToClipboardFormat(outFormat, outData, outPalette);
    // Frames made from pictures and never written have no compressed data:
    // only the bitmap goes, so a copy never encodes.
    try {
        if (AllFramesEncoded()) PutGIFBlock();
    } catch (...) {
        // The caller gets nothing to put on the clipboard, so nothing to free.
        DeleteObject(outData);
        DeleteObject(outPalette);
        throw;
    }
    format = outFormat;
    data = outData;
    palette = outPalette;
}

void TGIFImage::PutGIFBlock() {
    TMemoryStream stream;
    WriteGIFStream(stream, true);
    const std::size_t size = stream.Bytes().size();
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    // No room for the block: the bitmap alone goes, without an error.
    if (block == 0) return;
    try {
        TBlockLock lock(block);
        if (lock.Bytes() == nullptr) throw EOutOfResources(strings::SOutOfResources);
        std::memcpy(lock.Bytes(), stream.Memory(), size);
        SetClipboardData(GIFClipboardFormat, block);
    } catch (...) {
        // Refused once the clipboard owns it, so this cannot free it twice.
        GlobalFree(block);
        throw;
    }
}

void TGIFImage::LoadFromClipboardFormat(TClipboardFormat format, THandle data, HPALETTE palette) {
    if (const HGLOBAL block = GetClipboardData(GIFClipboardFormat)) {
        LoadGIFBlock(block, palette);
        return;
    }
    TBitmap bitmap;
    bitmap.LoadFromClipboardFormat(format, data, palette);
    Assign(&bitmap);
}

void TGIFImage::LoadGIFBlock(THandle block, HPALETTE palette) {
    TMemoryStream stream;
    {
        TBlockLock lock(block);
        if (lock.Bytes() != nullptr) stream.WriteBuffer(lock.Bytes(), GlobalSize(block));
    }
    stream.SetPosition(0);
    ReadSizedGIFStream(stream, false);
    if (FrameCount() == 0) return;
    FFrameIndex = 0;
    // Frame 0 shows the copied bitmap instead of being decoded, when it is
    // frame 0's picture: another program may offer a GIF stream beside a
    // picture of another size (the whole screen, a scaled copy), which
    // would make frame 0 that size.
    TGIFFrame* frame = FrameAt(0);
    const HBITMAP bitmap = GetClipboardData(CF_BITMAP);
    const TBitmap* offered = bitmap != 0 ? BitmapFromHandle(bitmap) : nullptr;
    if (offered != nullptr && offered->Width() == frame->GIFItem()->ImageWidth &&
        offered->Height() == frame->GIFItem()->ImageHeight) {
        frame->RenewBitmap();
        frame->FrameBitmap()->LoadFromClipboardFormat(CF_BITMAP, bitmap, palette);
    }
}

} // namespace kelmora
