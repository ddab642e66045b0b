#pragma once
// The GIF image model: an image (TGIFImage) owns its frames (TGIFFrame); the
// data a GIF stream holds once lives in a shared store (TGIFData), the data of
// one image block in another (TGIFItem). Copies of images and frames share
// these stores, so compressed data is never duplicated. A frame is decoded
// when its picture is first needed and keeps it, unless the image's budget
// of decoded bytes releases it; it is then decoded again when next needed.
//
// Where the members of the classes declared here are defined:
//   GIFImage.cpp         TExtension, TGIFData; TGIFImage's life, copying,
//                        size, limits, edit count and its side of the budget
//   GIFFrame.cpp         TGIFFrame's state, setters, copying and comments
//   GIFFrameBitmap.cpp   decoding a frame (Bitmap, PinBitmap, BuildDIBStream),
//                        drawing (Draw, DrawOver, DrawnBounds, UnkeyedBounds),
//                        frame colour tables (FrameColors, DIBBitsPerPixel)
//   GIFReader.cpp        reading a stream (ParseBuffer, ReadGIFStream,
//                        ReadImageBlock, ApplyGraphicControls)
//   GIFWriter.cpp        writing one (SaveToStream, WriteData, WriteGIFStream,
//                        EncodeAllFrames, SyncGraphicControl, TransparentIndex)
//   GIFFromPicture.cpp   frames from other pictures and bitmaps (AddFrame,
//                        AssignPicture, AssignGraphic, EncodeBitmap,
//                        EncodeFromDIB, GrowScreen, the colour reduction)
//   GIFClipboard.cpp     the clipboard formats
//   GIFRegistration.cpp  start-up and shut-down, ReadData
//   DecodedFrameBudget.h the decoded-frame budget and TGIFDecodePolicy
// The memos (TDrawnBoundsMemo, TEditMemo, TFrameColorsMemo) are defined
// below, beside each other; they cache what frames give and are no part of
// the model.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gif/DecodedFrameBudget.h"
#include "platform/core/Classes.h"
#include "platform/core/Streams.h"
#include "platform/core/Strings.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/ClipboardFormats.h"
#include "platform/graphics/ColorReduction.h"
#include "platform/graphics/Graphic.h"
#include "platform/graphics/SharedImage.h"
#include "platform/graphics/Types.h"

namespace kelmora {

class TByteReader;
class TGIFImage;

struct TGIFColorTriple {
    std::uint8_t Red = 0, Green = 0, Blue = 0;
    bool operator==(const TGIFColorTriple&) const = default;
};
// Colour tables are copied straight from the stream's red, green, blue triples.
static_assert(sizeof(TGIFColorTriple) == 3);

// One GIF colour table: Count entries in use (0 to 256).
struct TGIFColorMap {
    std::uint32_t Count = 0;
    std::array<TGIFColorTriple, 256> Colors{};
    bool operator==(const TGIFColorMap&) const = default;
};

// Extension kinds and their label bytes; the reader and the writer share this table.
enum TGIFExtensionKind : std::uint8_t { ekGraphicControl = 0, ekPlainText = 1, ekApplication = 2, ekComment = 3 };
inline constexpr std::array<std::uint8_t, 4> ExtensionLabels = {0xF9, 0x01, 0xFF, 0xFE};
constexpr std::uint8_t ExtensionLabel(TGIFExtensionKind kind) { return ExtensionLabels[kind]; }

// Fixed-part lengths after the label byte.
inline constexpr std::size_t GraphicControlFixedSize = 6;
inline constexpr std::size_t PlainTextFixedSize = 13;
inline constexpr std::size_t ApplicationFixedSize = 12;

// Delays: the stream counts hundredths of a second, the model milliseconds.
inline constexpr std::uint32_t MillisecondsPerDelayUnit = 10;

// red + 256 * green + 65536 * blue.
constexpr TColor TripleToColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return TColor(red) + 256u * green + 65536u * blue;
}
constexpr TColor TripleToColor(const TGIFColorTriple& t) { return TripleToColor(t.Red, t.Green, t.Blue); }

// 2 -> 1, 4 -> 2, ... 256 -> 8; any other count: "Wrong number of colors; must be a power of 2".
int ColorCountToBits(int count);

// One extension block.
class TExtension : public TPersistent {
public:
    TExtension() = default;
    explicit TExtension(TGIFExtensionKind kind) : FKind(kind) {}
    ~TExtension() override;
    const char* ClassName() const override { return "TExtension"; }

    // From a TExtension: kind, fixed part and (when source has them) a copy of its data blocks.
    void Assign(TPersistent* source) override;

    TGIFExtensionKind Kind() const { return FKind; }
    void SetKind(TGIFExtensionKind kind) { FKind = kind; }
    // Payloads of the data sub-blocks; absent until needed.
    TStringList* DataBlocks() const { return FDataBlocks.get(); }
    void SetDataBlocks(std::unique_ptr<TStringList> blocks) { FDataBlocks = std::move(blocks); }
    // The fixed part exactly as it follows the label byte.
    std::array<std::uint8_t, 13>& FixedBlock() { return FFixedBlock; }
    const std::array<std::uint8_t, 13>& FixedBlock() const { return FFixedBlock; }

private:
    TGIFExtensionKind FKind = ekGraphicControl;
    std::unique_ptr<TStringList> FDataBlocks;
    std::array<std::uint8_t, 13> FFixedBlock{};
};

using TExtensionList = TObjectList<TExtension>;

// The last extension of kind in list (absent entries skipped); none for an absent list.
TExtension* LocateExtension(const TExtensionList* list, TGIFExtensionKind kind);
// Destroys the extensions from the front, then the list (held by a pointer
// or in place).
template <class THolder>
void DisposeExtensions(THolder& list) {
    if (!list) return;
    list->Clear();
    list.reset();
}

// The application extension that carries a loop count: "NETSCAPE2.0" or
// "ANIMEXTS1.0" (identifier and authentication code, 11 bytes).
bool IsLoopIdentifier(const std::uint8_t* identifier11);

// An application extension other than the loop block, kept at image level
// where it stood relative to the frames: in front of frame FramesBefore,
// after the last frame when FramesBefore is FrameCount() or more. It binds
// to no frame.
struct TGIFApplicationBlock {
    int FramesBefore = 0;
    std::unique_ptr<TExtension> Extension; // ekApplication
};

// What a GIF stream holds once for the whole image.
class TGIFData : public TSharedImage {
public:
    TGIFData() = default;
    const char* ClassName() const override { return "TGIFData"; }
    // As a new store: no comment, all values 0, no colours.
    void Empty() {
        CommentLines.Clear();
        AspectRatio = BitDepth = ColorResolution = 0;
        Colors = {};
        LoopCount.reset();
        ApplicationBlocks.clear();
    }
    // Every field of source, the extensions copied.
    void CopyFrom(const TGIFData& source);

    TStringList CommentLines;         // image-level comment, one line per sub-block
    std::uint8_t AspectRatio = 0;     // as in the logical screen descriptor
    std::uint8_t BitDepth = 0;        // global table size in bits (1 to 8)
    std::uint8_t ColorResolution = 0; // 1 to 8
    TGIFColorMap Colors;              // global colour table; Count 0 when absent

    // Loop count and application extensions.
    // The loop block's count: absent without one, 0 for ever, else as the
    // block says (players repeat the animation that many times).
    std::optional<std::uint16_t> LoopCount;
    // The other application extensions (XMP, ICC, ...), in stream order.
    std::vector<TGIFApplicationBlock> ApplicationBlocks;

protected:
    void FreeHandle() override {
        CommentLines.Clear();
        ApplicationBlocks.clear();
    }
};

// What one image block holds.
class TGIFItem : public TSharedImage {
public:
    TGIFItem() = default;
    const char* ClassName() const override { return "TGIFItem"; }

    // Code size byte, every data sub-block with its length byte, the terminator
    // when present. Held in the item, so a frame read claims no block for it;
    // mutable, as the pointer it replaced: a const item hands out its stream.
    mutable std::optional<TMemoryStream> EncodedData;
    std::int32_t ImageWidth = 0;
    std::int32_t ImageHeight = 0;
    std::uint8_t DescriptorFlags = 0;
    std::uint8_t BitDepth = 0; // colour table bits (1 to 8); 0: no table at all
    TGIFColorMap Colors;       // local table, or a copy of the global one

protected:
    void FreeHandle() override {
        if (EncodedData) EncodedData->SetSize(0);
    }
};

// A frame bitmap held by a caller. The image's decoded-bytes budget never
// releases a bitmap while a pin to it is alive.
using TFrameBitmapPin = std::shared_ptr<const TBitmap>;

// The smallest rectangle of a paletted bitmap holding every pixel whose index
// is not key (empty when none does; the whole bitmap for a device one). Only
// the first rowsTouched rows in stream order are read: the rest hold index 0.
TRect UnkeyedBounds(const TBitmap& bitmap, int key, std::int32_t rowsTouched, bool Interlaced);

// ------------------------------------------------------------------- memos

// Where a frame's decoded bitmap holds pixels other than the transparent
// index Key: good while Of is that bitmap and its pixels are unwritten since
// the decode. Found when first asked for (Key -1 until then), from the rows
// the decode reached; loading and measuring never need it.
struct TDrawnBoundsMemo {
    const TBitmap* Of = nullptr;
    std::uint64_t Writes = 0;
    std::int32_t Rows = 0;
    bool Interlaced = false;
    int Key = -1;
    TRect Bounds;

    // bitmap was just decoded, its first rows rows in stream order reached.
    void Decoded(const TBitmap& bitmap, std::int32_t rows, bool interlaced) {
        Key = -1;
        Rows = rows;
        Interlaced = interlaced;
        Of = &bitmap;
        Writes = bitmap.PixelWrites();
    }
    void Forget() { Of = nullptr; }
    // The memo stands for bitmap as it is now.
    bool Holds(const TBitmap& bitmap) const { return Of == &bitmap && Writes == bitmap.PixelWrites(); }
    // The bounds for key of the bitmap the memo holds.
    const TRect& For(int key) {
        if (Key != key) {
            Bounds = UnkeyedBounds(*Of, key, Rows, Interlaced);
            Key = key;
        }
        return Bounds;
    }
};

// A value an image works out from all its frames, good while its edit count
// is Edit (none is ~0): it is worked out again only after an edit.
template <class T>
struct TEditMemo {
    T Value{};
    std::uint64_t Edit = ~std::uint64_t(0);
    bool Holds(std::uint64_t edit) const { return Edit == edit; }
    void Set(T value, std::uint64_t edit) {
        Value = value;
        Edit = edit;
    }
};

// The last colour table TGIFImage::FrameColors built and the entries it came
// from: the frames of an animation mostly share one table, so it is built once
// and their bitmaps hold it together.
struct TFrameColorsMemo {
    int Bpp = 0;
    std::size_t Count = 0;
    std::array<TGIFColorTriple, 256> From;
    TSharedColorTable Colors;
};

// One frame of an image.
class TGIFFrame : public TPersistent {
public:
    explicit TGIFFrame(TGIFImage* ownerImage);
    ~TGIFFrame() override;
    TGIFFrame(const TGIFFrame&) = delete;
    TGIFFrame& operator=(const TGIFFrame&) = delete;
    const char* ClassName() const override { return "TGIFFrame"; }

    void Assign(TPersistent* source) override;
    void AssignTo(TPersistent* dest) override;

    void ResetFrame();
    void RenewBitmap();

    // 0 without bitmap and encoded data; else the size of Bitmap() (decoding it).
    int Width();
    int Height();
    // The size the frame has, or will have once decoded, without decoding it:
    // measuring the screen must neither decode every frame nor fail on one
    // whose data is damaged (that shows when it is drawn).
    int MeasuredWidth() const;
    int MeasuredHeight() const;

    // The decoded frame, built on first use and kept; never absent. The
    // reference stays valid until another frame of the same image is
    // decoded (the image's budget may then release this one); hold a
    // PinBitmap() to keep it longer.
    TBitmap& Bitmap();
    // Bitmap(), held: never released by the budget while the pin lives.
    TFrameBitmapPin PinBitmap();
    // Replaces Stream's content with the frame's BMP file image, position 0.
    void BuildDIBStream(TMemoryStream& Stream);
    // Stretches the bitmap into rect; with transparent and a transparent
    // colour, pixels of the transparent index leave the canvas as it was, and
    // a width or height of rect below 1 stands for the bitmap's own.
    void Draw(TCanvas& canvas, const TRect& rect, bool transparent);
    // Draw with transparent at the bitmap's own size onto a canvas whose
    // pixels under rect are all under (a device pixel) or about to be: every
    // pixel of rect on the canvas is written, transparent ones as under, and
    // none is read. False, with nothing drawn, when the drawing would not
    // write all of rect (an empty bitmap, a size other than rect's, a key by
    // colour): the caller then fills and draws as usual.
    bool DrawOver(TCanvas& canvas, const TRect& rect, std::uint32_t under);

    TStringList* CommentList(bool create);
    void SetCommentLines(const TStringList& lines);

    // Gives the frame compressed data and a colour table made from
    // FrameBitmap: 1, 4 and 8 bits as they are, deeper bitmaps reduced to
    // 256 colours (greys when the frame is Grayscale, else by
    // DefaultColorReduction). No bitmap or an empty one: "No GIF Data to write".
    void EncodeBitmap();
    // Encodes the BMP file image in Stream (1, 4 or 8 bits, bottom-up, its
    // full table at offset 54) into GIFItem; anything else: "GIF image
    // encoding error". The first frame encoded into an image without a
    // global colour table supplies it; every other one gets a local table.
    void EncodeFromDIB(TMemoryStream& Stream);

    // Reads one image block, the cursor just after the 0x2C introducer.
    void ReadImageBlock(TByteReader& reader);

    // Brings the graphic control extension in line with the delay, the
    // transparent colour and the disposal method before writing; drops empty
    // comment extensions.
    void SyncGraphicControl();

    TGIFImage* OwnerImage() const { return FOwnerImage; }
    // The decoded bitmap as it stands: absent, empty or built. A bitmap the
    // image's budget released is absent again and rebuilt when next needed.
    TBitmap* FrameBitmap() const { return FFrameBitmap.get(); }
    // The part of the decoded bitmap that holds pixels other than the
    // transparent index, in the bitmap's coordinates (empty when none does),
    // found from the decoded pixels on first asking; the whole bitmap when
    // that is not known (no transparency, or pixels written since the
    // decode). Decodes nothing.
    TRect DrawnBounds() const;
    TGIFItem* GIFItem() const { return FGIFItem.Get(); }
    TExtensionList* ExtensionList() const { return FExtensionList ? &*FExtensionList : nullptr; }
    void SetExtensionList(std::unique_ptr<TExtensionList> list);
    void SetExtensionList(std::optional<TExtensionList> list);

    TPoint Origin() const { return FOrigin; }
    void SetOrigin(TPoint value);
    bool Interlaced() const { return FInterlaced; }
    void SetInterlaced(bool value);
    bool Grayscale() const { return FGrayscale; }
    void SetGrayscale(bool value) { FGrayscale = value; }
    // Colour of the transparent index; clNone without transparency. Setting
    // it also sets the index to the first colour-table entry of that colour
    // (-1 when none has it), since drawing keys on the index.
    TColor TransparentColor() const { return FTransparentColor; }
    void SetTransparentColor(TColor value);
    // The transparent colour index; -1 without transparency. Setting it also
    // sets the colour to that entry's (clNone outside the table).
    int TransparentIndex() const { return FTransparentIndex; }
    void SetTransparentIndex(int value);
    // Milliseconds (the stream's hundredths times 10; never cut to 16 bits).
    std::uint32_t DelayTime() const { return FDelayTime; }
    void SetDelayTime(std::uint32_t milliseconds);
    // The delay in the stream's own unit, as the writer puts it back.
    std::uint32_t DelayHundredths() const { return FDelayHundredths; }
    std::uint8_t DisposalMethod() const { return FDisposalMethod; }
    void SetDisposalMethod(std::uint8_t value);
    bool LocalColorTableFlag() const { return FLocalColorTableFlag; }
    void SetLocalColorTableFlag(bool value) { FLocalColorTableFlag = value; }

private:
    friend class TGIFImage;
    // Assign without measuring the owner's screen (the image measures once).
    void AssignSource(TPersistent* source);
    void AssignFrame(TGIFFrame& source);
    // Any other graphic: a copy of its picture as FrameBitmap.
    void AssignGraphic(TGraphic& source);
    void ApplyGraphicControls();
    // The picture this frame gives changed: the owner's composers start afresh.
    void Edited();
    // Drops the bitmap from the owner's budget (it is about to go).
    void ForgetBitmap();
    // The budget's release: the bitmap goes, to be rebuilt from the code
    // stream (the budget counts it out).
    void ReleaseBitmap();
    // The budget may release the bitmap: it can be rebuilt and no caller pins it.
    bool Releasable() const;
    void ReplaceBitmap(std::shared_ptr<TBitmap> bitmap);
    // The owner's budget; none for a frame without an owner.
    TDecodedFrameBudget* Budget() const;

    TGIFImage* FOwnerImage = nullptr;
    std::shared_ptr<TBitmap> FFrameBitmap;
    mutable TDrawnBoundsMemo FDrawnBounds;
    // The frame's place in the owner's budget.
    TDecodedFrameBudget::TEntry FBudgetEntry{this};
    SharedRef<TGIFItem> FGIFItem;
    // Held in the frame itself (a frame read from a stream mostly has one);
    // mutable, as the pointer it replaced: a const frame hands out its list.
    mutable std::optional<TExtensionList> FExtensionList;
    TPoint FOrigin;
    bool FInterlaced = false;
    bool FGrayscale = false;
    TColor FTransparentColor = clNone;
    int FTransparentIndex = -1;
    std::uint32_t FDelayTime = 0;
    std::uint32_t FDelayHundredths = 0;
    std::uint8_t FDisposalMethod = 0;
    bool FLocalColorTableFlag = false;
};

using TFrameList = TObjectList<TGIFFrame>;

// A GIF image as a graphic of the picture framework.
class TGIFImage : public TGraphic {
public:
    TGIFImage();
    ~TGIFImage() override;
    TGIFImage(const TGIFImage&) = delete;
    TGIFImage& operator=(const TGIFImage&) = delete;
    const char* ClassName() const override { return "TGIFImage"; }

    void Assign(TPersistent* source) override;
    void AssignTo(TPersistent* dest) override;

    // TGraphic
    void Draw(TCanvas& canvas, const TRect& rect) override;
    bool Equals(TGraphic* graphic) override;
    bool GetEmpty() const override;
    int GetWidth() override;
    int GetHeight() override;
    HPALETTE GetPalette() override;
    bool GetTransparent() override;
    // Always "Cannot change the Size of a GIF image".
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    // All the rest of Stream, decoding frame 0.
    void LoadFromStream(TStream& Stream) override;
    // A plain GIF stream.
    void SaveToStream(TStream& Stream) override;
    // The stored "Data" property: a 32-bit length, then the GIF stream.
    void WriteData(TStream& Stream) override;
    // Builds the whole stream in memory and hands it to Stream in one write,
    // so a failure leaves Stream untouched; a target that takes fewer bytes
    // fails with "Stream write error".
    void WriteGIFStream(TStream& Stream, bool WithLength);
    // Every frame gets encoded data and an up-to-date graphic control extension.
    void EncodeAllFrames();
    // Clipboard exchange, with the clipboard open (GIFClipboard.cpp). Save
    // returns frame 0 as the standard bitmap for the caller to put on the
    // clipboard and, when every frame holds compressed data, puts the GIF
    // block there itself. Load prefers the clipboard's GIF block (frame 0
    // then shows the clipboard's standard bitmap when there is one), else
    // takes the bitmap of the three arguments.
    void SaveToClipboardFormat(TClipboardFormat& format, THandle& data, HPALETTE& palette) override;
    void LoadFromClipboardFormat(TClipboardFormat format, THandle data, HPALETTE palette) override;

    // Appends a frame made from graphic (a GIF image or frame, any other
    // graphic, or none) and makes it current; sends no change notification.
    // When the frame cannot be made, the image is left as it was.
    virtual void AddFrame(TPersistent* graphic);
    // The stored "Data" of a window definition: a 4-byte little-endian signed
    // length N, then N bytes of GIF stream, decoding frame 0; the stream is
    // left just after it. Fewer than N bytes: "Stream read error".
    void ReadData(TStream& Stream) override;

    void ClearImage();
    void FreeFrames();
    // Parses exactly size bytes of Stream; a negative size is refused with
    // "Stream read error" before anything is read.
    void ReadGIFStream(std::int64_t size, TStream& Stream, bool decodeFirstFrame);
    void RecalcScreenSize();
    // The logical screen grows to reach right and bottom (each kept to 16 bits).
    void GrowScreen(std::int64_t right, std::int64_t bottom);

    int FrameCount() const { return FFrameList.Count(); }
    // "List index out of bounds (%d)" outside 0 to FrameCount() - 1.
    TGIFFrame* FrameAt(int index) const { return FFrameList.Get(index); }
    int FrameIndex() const { return FFrameIndex; }
    std::uint8_t Version() const { return FVersion; }
    TGIFData* GIFData() const { return FGIFData.Get(); }
    // 0 while the image is empty.
    int ScreenWidth() const;
    int ScreenHeight() const;
    TColor BackgroundColor() const { return FBackgroundColor; }
    // The loop count of GIFData(). Setting it on an image whose store others
    // share gives this image a store of its own first, so copies keep theirs.
    std::optional<std::uint16_t> LoopCount() const { return FGIFData->LoopCount; }
    void SetLoopCount(std::optional<std::uint16_t> value);

    // The bitmap of frame FrameIndex (frame 0 when that is out of range).
    TBitmap& Bitmap();
    // The progress callback frames hand to the LZW codec: raises OnProgress.
    void RelayProgress(TProgressStage Stage, std::uint8_t PercentDone, const std::string& Msg);

    // Bytes that the decoded frames of one image hold together before the
    // least recently drawn are released (256 MiB unless set): a long
    // animation plays in bounded memory. A released bitmap is rebuilt from
    // its code stream when next needed; one a caller pins, or one that
    // cannot be rebuilt, stays. Reaching the budget is never an error.
    static std::int64_t DecodedBytesLimit();
    static void SetDecodedBytesLimit(std::int64_t bytes);
    // What the image's decoded frame bitmaps hold now, and how many they are.
    std::int64_t DecodedBytes() const { return FBudget.Bytes(); }
    int DecodedFrames() const { return FBudget.Frames(); }

    // Which decoded frames this image keeps, within the budget above.
    TGIFDecodePolicy DecodePolicy() const { return FBudget.Policy(); }
    void SetDecodePolicy(const TGIFDecodePolicy& policy) { FBudget.SetPolicy(policy); }
    // The frames together are over the policy's WholeAnimationBytes: decoded
    // as they are drawn, only the last few kept.
    bool DecodesAsItPlays();
    // Gives back every decoded bitmap its code stream can rebuild and no
    // caller pins: an image that is held but not shown keeps only its
    // compressed data. Frames decode again when next needed.
    void ReleaseDecodedFrames();

    // Pixels a frame or a logical screen may have (2^28 unless set); a
    // larger one is refused before anything is allocated.
    static std::int64_t MaxPixels();
    static void SetMaxPixels(std::int64_t pixels);
    // "GIF <What> of W x H pixels is over the limit of N pixels" when W x H
    // is past MaxPixels().
    static void CheckPixels(const char* what, std::int64_t width, std::int64_t height);

    // Changes whenever a frame is edited in a way that changes its picture
    // or the frame list changes; never the same value for two images.
    std::uint64_t EditCount() const { return FEditCount; }

private:
    friend class TGIFFrame; // encoding a frame completes the image's table, screen and version

    void ParseBuffer(TByteReader& reader);
    void NoteEdit();
    // The budget: room for bytes more for keep, releasing least recently
    // drawn bitmaps (DecodedFrameBudget.h).
    void MakeRoom(std::int64_t bytes, const TGIFFrame* keep);
    // The frames as the budget sees them (GIFImage.cpp).
    class TBudgetFrames;
    bool AllFramesEncoded() const;
    void PutGIFBlock();
    void LoadGIFBlock(THandle block, HPALETTE palette);
    // The stored form and the clipboard block: a 4-byte little-endian signed
    // length, then that many bytes of GIF stream.
    void ReadSizedGIFStream(TStream& Stream, bool decodeFirstFrame);
    // A bitmap or an animated cursor as source: true when it was one.
    bool AssignPicture(TPersistent* source);
    // Assign's steps, each ending in the change notification: a copy of
    // another image (its stores shared, its frames copied), and an image of
    // one frame copied from src with its owner's screen data.
    void AssignImage(TGIFImage& src);
    void AssignOneFrame(TGIFFrame& src);

    SharedRef<TGIFData> FGIFData;
    std::uint8_t FVersion = 0;
    TFrameList FFrameList;
    std::int32_t FFrameIndex = -1;
    std::uint16_t FScreenWidth = 0;
    std::uint16_t FScreenHeight = 0;
    TColor FBackgroundColor = clNone;
    std::uint64_t FEditCount = 0;
    // GetTransparent's frame walk.
    TEditMemo<bool> FTransparentMemo;
    // The colour table of a frame bitmap at bpp bits (GIFFrameBitmap.cpp).
    TSharedColorTable FrameColors(const TGIFColorMap& map, int bpp);

    std::unique_ptr<TFrameColorsMemo> FColorsMemo;
    // The frames holding a decoded bitmap, and which of them go.
    TDecodedFrameBudget FBudget;
    // What all frames take decoded.
    TEditMemo<std::int64_t> FWholeBytes;
    // While Assign copies frames one by one the whole is not known yet.
    bool FAssigningFrames = false;
    // The frames go: their bitmaps' blocks go back to the system with them.
    void ClearFrameList();
};

// The process-wide decode budget and pixel limit as they stand, put back when
// the scope ends: a command or a test sets its own for a while.
class TGIFLimitsScope {
public:
    TGIFLimitsScope() = default;
    ~TGIFLimitsScope() {
        TGIFImage::SetDecodedBytesLimit(FDecodedBytesLimit);
        TGIFImage::SetMaxPixels(FMaxPixels);
    }
    TGIFLimitsScope(const TGIFLimitsScope&) = delete;
    TGIFLimitsScope& operator=(const TGIFLimitsScope&) = delete;
    std::int64_t SavedDecodedBytesLimit() const { return FDecodedBytesLimit; }

private:
    std::int64_t FDecodedBytesLimit = TGIFImage::DecodedBytesLimit();
    std::int64_t FMaxPixels = TGIFImage::MaxPixels();
};

// The transparent index the writer names: the frame's own index while its
// entry still holds TransparentColor, else the first entry that does; -1
// without a transparent colour or when no entry holds it.
int TransparentIndex(const TGIFFrame& frame);
// lines as data sub-blocks (at most 255 bytes each, empty lines skipped),
// then the block terminator.
void WriteDataBlocks(TStream& Stream, const TStringList& lines);

// The reduction EncodeBitmap uses for bitmaps of more than 8 bits per pixel
// (rmPopularity unless set).
TColorReduction DefaultColorReduction();
void SetDefaultColorReduction(TColorReduction method);

// A GIF colour table from count BMP quads (blue, green, red, reserved): the
// whole map zeroed, then min(256, count) entries.
void FillColorMap(TGIFColorMap& map, const std::uint8_t* quads, int count);

// The clipboard format "GIF Image"; 0 until the GIF subsystem has started.
extern TClipboardFormat GIFClipboardFormat;

// Start-up of the GIF subsystem, before any window is created: registers
// TGIFFrame and TGIFImage with the class registry, the file format "gif"
// ("CompuServe GIF Image") for TGIFImage with the picture framework, the
// clipboard format "GIF Image" (kept as GIFClipboardFormat) and that format
// for TGIFImage. Shut-down removes TGIFImage from the picture framework. A
// start counter makes each body run once, on the first start and the
// matching last stop.
void GIFImageStartup();
void GIFImageShutdown();

// Starts the GIF subsystem for its lifetime (main, tests).
class TGIFImageRegistration {
public:
    TGIFImageRegistration() { GIFImageStartup(); }
    ~TGIFImageRegistration() { GIFImageShutdown(); }
    TGIFImageRegistration(const TGIFImageRegistration&) = delete;
    TGIFImageRegistration& operator=(const TGIFImageRegistration&) = delete;
};

// Bits per pixel of a frame bitmap for a colour table of bitDepth bits:
// 1 -> 1, 2..4 -> 4, 5..8 -> 8; else "Wrong number of colors; must be a power of 2".
int DIBBitsPerPixel(int bitDepth);
// 256 BMP quads: mid grey, then the map's colours in blue, green, red order.
std::array<TRGBQuad, 256> FillDIBColorTable(const TGIFColorMap& map);

} // namespace kelmora
