// The GIF stream writer: completes the model (encoded data, graphic control
// extensions, version, screen size) and assembles the stream in memory.
#include <algorithm>
#include <cstring>
#include <limits>

#include "gif/GIFFormat.h"
#include "gif/GIFImage.h"
#include "platform/core/Strings.h"

namespace kelmora {

namespace {

using namespace gifformat;

// A new graphic control extension's block size byte.
constexpr std::uint8_t GraphicControlBlockSize = 4;
constexpr std::uint32_t MaxField16 = 0xFFFF;

// The stream under construction: bytes appended to one growing buffer.
class TGIFOutput {
public:
    void Byte(std::uint8_t b) { FBytes.push_back(b); }
    void Word(std::uint32_t w) {
        FBytes.push_back(std::uint8_t(w));
        FBytes.push_back(std::uint8_t(w >> 8));
    }
    void Bytes(const std::uint8_t* data, std::size_t count) { FBytes.insert(FBytes.end(), data, data + count); }
    void Table(const TGIFColorMap& map, std::uint32_t entries) {
        // Entries past the map's count are written black, so the table has
        // the size its flags announce.
        for (std::uint32_t i = 0; i < entries; ++i) {
            const TGIFColorTriple c = i < map.Count ? map.Colors[i] : TGIFColorTriple{};
            const std::uint8_t rgb[3] = {c.Red, c.Green, c.Blue};
            Bytes(rgb, 3);
        }
    }
    std::vector<std::uint8_t>& Data() { return FBytes; }

private:
    std::vector<std::uint8_t> FBytes;
};

class TVectorSink : public TStream {
public:
    explicit TVectorSink(TGIFOutput& out) : FOut(out) {}
    std::size_t Read(void*, std::size_t) override { return 0; }
    std::size_t Write(const void* buffer, std::size_t count) override {
        FOut.Bytes(static_cast<const std::uint8_t*>(buffer), count);
        return count;
    }
    std::int64_t Seek(std::int64_t, TSeekOrigin) override { return std::int64_t(FOut.Data().size()); }

private:
    TGIFOutput& FOut;
};

// Smallest n >= 1 with 2^n >= count.
int TableBitsFor(std::uint32_t count) {
    int bits = 1;
    while ((1u << bits) < count) ++bits;
    return bits;
}

std::uint16_t Field16(std::int64_t value) {
    if (value < 0 || value > std::int64_t(MaxField16)) throw EInvalidGraphicOperation(strings::SGIFEncodeError);
    return std::uint16_t(value);
}

// A frame's code stream: the minimum code size byte, then its sub-blocks
// through the terminator. Data cut short by the end of the file it came from
// (no terminator, or a last sub-block shorter than its length byte) is
// closed here, keeping every byte that was read, so the stream stays valid.
void WriteCodeStream(TGIFOutput& out, const TMemoryStream& encoded) {
    const std::uint8_t* data = encoded.Memory();
    const std::size_t size = encoded.Bytes().size();
    std::size_t pos = 1;
    while (pos < size && data[pos] != 0 && pos + 1 + data[pos] <= size) pos += 1 + std::size_t(data[pos]);
    if (pos < size && data[pos] == 0) { // a complete chain
        out.Bytes(data, pos + 1);
        return;
    }
    out.Bytes(data, std::min(pos, size));
    if (pos + 1 < size) { // a last sub-block cut short: its length says what it holds
        const std::size_t held = size - pos - 1;
        out.Byte(std::uint8_t(held));
        out.Bytes(data + pos + 1, held);
    }
    out.Byte(0);
}

// A fixed part as read, with the block size byte its kind must have: a
// file's wrong one (the reader takes the fixed part's length from the kind)
// would make every other reader take the block for another length.
void WriteFixedPart(TGIFOutput& out, const TExtension& ext, std::size_t length) {
    out.Byte(std::uint8_t(length - 1));
    out.Bytes(ext.FixedBlock().data() + 1, length - 1);
}

void WriteExtension(TGIFOutput& out, const TExtension& ext) {
    out.Byte(IntroExtension);
    out.Byte(ExtensionLabel(ext.Kind()));
    TVectorSink sink(out);
    const TStringList noLines;
    const TStringList& blocks = ext.DataBlocks() != nullptr ? *ext.DataBlocks() : noLines;
    switch (ext.Kind()) {
        case ekGraphicControl:
            // Block size, the four bytes it counts, and the terminator.
            out.Byte(GraphicControlBlockSize);
            out.Bytes(ext.FixedBlock().data() + 1, GraphicControlBlockSize);
            out.Byte(0);
            break;
        case ekPlainText:
            WriteFixedPart(out, ext, PlainTextFixedSize);
            WriteDataBlocks(sink, blocks);
            break;
        case ekApplication:
            WriteFixedPart(out, ext, ApplicationFixedSize);
            WriteDataBlocks(sink, blocks);
            break;
        case ekComment:
            WriteDataBlocks(sink, blocks);
            break;
    }
}

// The loop block: "NETSCAPE2.0", then the sub-block 1, count (16 bits).
void WriteLoopBlock(TGIFOutput& out, std::uint16_t count) {
    static constexpr char Identifier[] = "NETSCAPE2.0";
    out.Byte(IntroExtension);
    out.Byte(ExtensionLabel(ekApplication));
    out.Byte(std::uint8_t(ApplicationFixedSize - 1));
    out.Bytes(reinterpret_cast<const std::uint8_t*>(Identifier), ApplicationFixedSize - 1);
    const std::uint8_t subBlock[] = {3, 1, std::uint8_t(count), std::uint8_t(count >> 8), 0};
    out.Bytes(subBlock, sizeof subBlock);
}

// Image descriptor, 9 bytes: left, top, width, height, packed (bit 7 local
// table, bit 6 interlaced, bits 0-2 table bits - 1); then the local table and
// the code stream.
void WriteFrame(TGIFOutput& out, TGIFFrame& frame) {
    if (const TExtensionList* list = frame.ExtensionList())
        for (const auto& ext : *list)
            if (ext) WriteExtension(out, *ext);

    TGIFItem& item = *frame.GIFItem();
    if (item.Colors.Count > 256) throw EInvalidGraphicOperation(strings::SWrongColorCount);
    // A local table flag without entries (a frame copied from an image with no
    // table at all) would announce a table that is not there: the frame is
    // written to use the global table instead.
    const bool local = frame.LocalColorTableFlag() && item.Colors.Count > 0;
    std::uint8_t packed = 0;
    if (local) {
        item.BitDepth = std::uint8_t(TableBitsFor(item.Colors.Count));
        packed |= std::uint8_t(FlagColorTable | (item.BitDepth - 1));
    }
    if (frame.Interlaced()) packed |= FlagInterlaced;

    out.Byte(IntroImage);
    out.Word(Field16(frame.Origin().X));
    out.Word(Field16(frame.Origin().Y));
    out.Word(Field16(item.ImageWidth));
    out.Word(Field16(item.ImageHeight));
    out.Byte(packed);
    if (local) out.Table(item.Colors, 1u << item.BitDepth);
    WriteCodeStream(out, *item.EncodedData);
}

// Logical screen descriptor, 7 bytes: width, height, packed (bit 7 global
// table, bits 4-6 colour resolution - 1, bits 0-2 table bits - 1), background
// index, aspect ratio; then the global table.
void WriteScreen(TGIFOutput& out, const TGIFData& data, std::uint16_t width, std::uint16_t height, TColor background) {
    out.Word(width);
    out.Word(height);
    std::uint8_t packed = 0, backgroundIndex = 0;
    if (data.Colors.Count > 0) {
        const int bits = ColorCountToBits(int(data.Colors.Count));
        // The size field is taken from the table written, so the two agree.
        packed = std::uint8_t(FlagColorTable | ((bits - 1) << ShiftColorResolution) | (bits - 1));
        if (background != clNone) {
            const TColor rgb = ColorToRGB(background);
            for (std::uint32_t i = 0; i < data.Colors.Count; ++i)
                if (TripleToColor(data.Colors.Colors[i]) == rgb) {
                    backgroundIndex = std::uint8_t(i);
                    break;
                }
        }
    }
    out.Byte(packed);
    out.Byte(backgroundIndex);
    out.Byte(data.AspectRatio);
    if (data.Colors.Count > 0) out.Table(data.Colors, data.Colors.Count);
}

// The frames, with the application extensions other than the loop block
// where they stood relative to them, in stream order; those past the last
// frame follow it.
void WriteFramesAndBlocks(TGIFOutput& out, TGIFImage& image) {
    const TGIFData& data = *image.GIFData();
    std::vector<const TGIFApplicationBlock*> blocks;
    blocks.reserve(data.ApplicationBlocks.size());
    for (const TGIFApplicationBlock& block : data.ApplicationBlocks)
        if (block.Extension) blocks.push_back(&block);
    std::stable_sort(blocks.begin(), blocks.end(), [](const auto* a, const auto* b) {
        return std::max(a->FramesBefore, 0) < std::max(b->FramesBefore, 0);
    });
    auto next = blocks.begin();
    for (int i = 0; i < image.FrameCount(); ++i) {
        for (; next != blocks.end() && (*next)->FramesBefore <= i; ++next) WriteExtension(out, *(*next)->Extension);
        WriteFrame(out, *image.FrameAt(i));
    }
    for (; next != blocks.end(); ++next) WriteExtension(out, *(*next)->Extension);
}

// The image-level comment: one data sub-block a line.
void WriteImageComment(TGIFOutput& out, const TStringList& lines) {
    out.Byte(IntroExtension);
    out.Byte(ExtensionLabel(ekComment));
    TVectorSink sink(out);
    WriteDataBlocks(sink, lines);
}

} // namespace

int TransparentIndex(const TGIFFrame& frame) {
    const TColor wanted = frame.TransparentColor();
    if (wanted == clNone) return -1;
    const TColor rgb = ColorToRGB(wanted);
    const TGIFColorMap& map = frame.GIFItem()->Colors;
    const std::uint32_t count = std::min<std::uint32_t>(map.Count, 256);
    // The index the frame holds wins over an earlier entry of the same colour:
    // pixels of that earlier entry are opaque and must stay so.
    const int held = frame.TransparentIndex();
    if (held >= 0 && std::uint32_t(held) < count && TripleToColor(map.Colors[std::size_t(held)]) == rgb) return held;
    for (std::uint32_t i = 0; i < count; ++i)
        if (TripleToColor(map.Colors[i]) == rgb) return int(i);
    return -1;
}

void WriteDataBlocks(TStream& Stream, const TStringList& lines) {
    for (const std::string& line : lines.Items()) {
        const std::size_t n = std::min<std::size_t>(line.size(), 255);
        if (n == 0) continue; // a zero-length sub-block would end the run early
        Stream.WriteByte(std::uint8_t(n));
        Stream.WriteBuffer(line.data(), n);
    }
    Stream.WriteByte(0);
}

void TGIFFrame::SyncGraphicControl() {
    TExtension* ext = LocateExtension(ExtensionList(), ekGraphicControl);
    if (ext == nullptr && (FDelayTime > 0 || FTransparentColor != clNone || FDisposalMethod != 0)) {
        auto created = std::make_unique<TExtension>(ekGraphicControl);
        created->FixedBlock()[0] = GraphicControlBlockSize;
        if (!FExtensionList) FExtensionList.emplace();
        ext = FExtensionList->Get(FExtensionList->Add(std::move(created)));
    }
    if (ext != nullptr) {
        auto& fixed = ext->FixedBlock();
        // The hundredths the frame holds; a longer delay than the field takes
        // is written as the longest it can say, not wrapped to a short one.
        const std::uint32_t delay = std::min(FDelayHundredths, MaxField16);
        fixed[GraphicControlDelay] = std::uint8_t(delay);
        fixed[GraphicControlDelay + 1] = std::uint8_t(delay >> 8);
        const int index = kelmora::TransparentIndex(*this);
        std::uint8_t& packed = fixed[GraphicControlPacked];
        if (index >= 0) {
            fixed[GraphicControlTransparentIndex] = std::uint8_t(index);
            packed |= GraphicControlTransparentFlag;
        } else {
            packed &= std::uint8_t(~GraphicControlTransparentFlag);
        }
        packed = std::uint8_t((packed & ~PackedDisposal(GraphicControlDisposalMask)) | PackedDisposal(FDisposalMethod));
    }
    if (FExtensionList) {
        FExtensionList->RemoveIf([](const TExtension* e) {
            return e != nullptr && e->Kind() == ekComment &&
                   (e->DataBlocks() == nullptr || e->DataBlocks()->Count() == 0);
        });
        if (FExtensionList->Count() > 0 && FOwnerImage != nullptr) FOwnerImage->FVersion = 2;
    }
}

void TGIFImage::EncodeAllFrames() {
    for (const auto& frame : FFrameList) {
        TGIFItem& item = *frame->GIFItem();
        if (!item.EncodedData || item.EncodedData->GetSize() == 0) {
            item.EncodedData.reset();
            frame->EncodeBitmap();
        }
        frame->SyncGraphicControl();
    }
}

void TGIFImage::SaveToStream(TStream& Stream) { WriteGIFStream(Stream, false); }

void TGIFImage::WriteData(TStream& Stream) { WriteGIFStream(Stream, true); }

// Header (6), logical screen descriptor, global table, loop block, frames
// and the application extensions between them, image comment, trailer.
void TGIFImage::WriteGIFStream(TStream& Stream, bool WithLength) {
    if (FrameCount() == 0) throw EInvalidGraphicOperation(strings::SNoGIFData);
    EncodeAllFrames();

    TGIFOutput out;
    const std::size_t lengthBytes = WithLength ? 4 : 0;
    out.Data().resize(lengthBytes); // filled in once the size is known
    TGIFData& data = *FGIFData;
    if (data.CommentLines.Count() > 0 || data.LoopCount || !data.ApplicationBlocks.empty()) FVersion = 2;
    const char* header = FVersion == 1 ? "GIF87a" : "GIF89a";
    for (int i = 0; i < 6; ++i) out.Byte(std::uint8_t(header[i]));

    RecalcScreenSize();
    WriteScreen(out, data, FScreenWidth, FScreenHeight, FBackgroundColor);
    // Right after the global table, where players look for it.
    if (data.LoopCount) WriteLoopBlock(out, *data.LoopCount);
    WriteFramesAndBlocks(out, *this);
    if (data.CommentLines.Count() > 0) WriteImageComment(out, data.CommentLines);
    out.Byte(IntroTrailer);

    std::vector<std::uint8_t>& bytes = out.Data();
    if (WithLength) {
        const std::size_t length = bytes.size() - lengthBytes;
        if (length > std::size_t(std::numeric_limits<std::int32_t>::max())) throw EWriteError(strings::SWriteError);
        for (std::size_t i = 0; i < 4; ++i) bytes[i] = std::uint8_t(length >> (8 * i));
    }
    Stream.WriteBuffer(bytes.data(), bytes.size());
}

} // namespace kelmora
