#pragma once
// The clipboard, as the picture framework and the GIF image use it.
//
// Between OpenClipboard and CloseClipboard the caller reads what the system
// clipboard offers (GetClipboardData) or, after EmptyClipboard, puts new data
// on it (SetClipboardData). What is set belongs to the clipboard from then on;
// closing hands the new content to the back end, which puts it on the system
// clipboard, and frees the handles. Handles that GetClipboardData returns
// belong to the clipboard as well and stay valid until it closes or is emptied.
//
// Which handle a format takes:
//  - CF_BITMAP: a bitmap handle (CreateBitmapHandle);
//  - CF_PALETTE: a palette handle (CreatePalette), the standard bitmap's palette;
//  - a registered format (RegisterClipboardFormat): a memory block (GlobalAlloc).
// Other standard formats are not offered by this clipboard.
//
// The back end is the system clipboard. It deals in formats by name, because
// the numbers of registered formats are this process's own, and in the
// standard bitmap as a TBitmap with its colour table. This maps onto MIME
// data: each named block becomes the bytes of a MIME type chosen by the back
// end, the standard bitmap an image. Without a window system the in-memory
// back end below holds the content inside the process.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/ClipboardFormats.h"
#include "platform/graphics/Graphic.h"
#include "platform/graphics/Handles.h"
#include "platform/graphics/Picture.h"

namespace kelmora {

// One block of a registered format.
struct TClipboardBlock {
    std::string FormatName;
    std::vector<std::uint8_t> Bytes;
};

// What a copy puts on the system clipboard.
struct TClipboardContent {
    // In the order they were set.
    std::vector<TClipboardBlock> Blocks;
    // The standard bitmap, absent when none was set.
    std::unique_ptr<TBitmap> Bitmap;
    // The standard bitmap's palette (CF_PALETTE); empty when none was set.
    std::vector<TRGBQuad> Palette;
};

class IClipboardBackEnd {
public:
    virtual ~IClipboardBackEnd() = default;
    // Replaces everything the system clipboard offers by content (an empty
    // content clears it). Called when the clipboard closes after it was emptied.
    virtual void Publish(const TClipboardContent& content) = 0;
    // The names of the registered formats offered now, in their order.
    virtual std::vector<std::string> BlockFormats() = 0;
    // The bytes offered under name; none when it is not offered.
    virtual std::optional<std::vector<std::uint8_t>> ReadBlock(const std::string& name) = 0;
    virtual bool HasBitmap() = 0;
    // A copy of the standard bitmap offered, nullptr when none.
    virtual std::unique_ptr<TBitmap> ReadBitmap() = 0;
    // The palette offered with it (CF_PALETTE); empty when none.
    virtual bool HasPalette() = 0;
    virtual std::vector<TRGBQuad> ReadPalette() = 0;
};

// Holds the content in memory: the system clipboard of a process without a
// window system, and the tests' clipboard.
class TMemoryClipboard : public IClipboardBackEnd {
public:
    void Publish(const TClipboardContent& content) override;
    std::vector<std::string> BlockFormats() override;
    std::optional<std::vector<std::uint8_t>> ReadBlock(const std::string& name) override;
    bool HasBitmap() override { return Content.Bitmap != nullptr; }
    std::unique_ptr<TBitmap> ReadBitmap() override;
    bool HasPalette() override { return !Content.Palette.empty(); }
    std::vector<TRGBQuad> ReadPalette() override { return Content.Palette; }

    // What is offered now; a test may fill it as another program would.
    TClipboardContent Content;
    // How many times content was published.
    int PublishCount = 0;
};

// The back end the clipboard talks to; nullptr restores the process's own
// in-memory one. It must outlive its use; the clipboard must be closed.
void SetClipboardBackEnd(IClipboardBackEnd* backEnd);
IClipboardBackEnd& GetClipboardBackEnd();

// False when the clipboard is open already.
bool OpenClipboard();
// Publishes new content (after EmptyClipboard) and frees what the clipboard
// holds; false when it was not open.
bool CloseClipboard();
bool IsClipboardOpen();
// Frees what the clipboard holds; what is set next replaces the system
// clipboard's content when it closes. EInvalidOperation when not open.
void EmptyClipboard();
// Puts data on the clipboard under format, which then owns it (data already
// there under format is freed) and returns data. EInvalidOperation, the
// caller keeping data, when the clipboard is not open, was not emptied since
// it was opened, or data is not a handle of the kind the format takes.
THandle SetClipboardData(TClipboardFormat format, THandle data);
// The handle offered under format, 0 when none (or when the block does not
// fit under the memory limit). EInvalidOperation when not open.
THandle GetClipboardData(TClipboardFormat format);
// Whether format is offered; works with the clipboard closed as well.
bool IsClipboardFormatAvailable(TClipboardFormat format);
// The formats offered, in order: the one after format (0: the first); 0 at
// the end. EInvalidOperation when not open.
TClipboardFormat EnumClipboardFormats(TClipboardFormat format);

// The clipboard as the program uses it: copying a graphic, pasting into one.
class TClipboard {
public:
    // Nested: the outermost Open opens the clipboard (else EInvalidOperation
    // "Cannot open clipboard") and the matching Close closes it.
    void Open();
    void Close();
    // Replaces the clipboard's content by graphic's formats: what its
    // SaveToClipboardFormat puts there itself, the format it returns and its
    // palette.
    void Assign(TGraphic& graphic);
    // graphic's LoadFromClipboardFormat with the standard bitmap offered (0
    // when none) and its palette; a GIF image takes its own block first.
    void AssignTo(TGraphic& graphic);
    // The picture's graphic, as above; an empty picture empties the clipboard.
    void Assign(TPicture& picture);
    // The first format offered that the picture framework has a class for
    // loads into picture; "Unsupported clipboard format" when none.
    void AssignTo(TPicture& picture);
    bool HasFormat(TClipboardFormat format) const { return IsClipboardFormatAvailable(format); }

private:
    int FOpenCount = 0;
};

// The process's one TClipboard.
TClipboard& Clipboard();

} // namespace kelmora
