// The GIF stream reader: parses GIF87a / GIF89a from the bytes of a plain
// memory stream where they lie, or else from one in-memory copy of the input,
// into the model, capturing each frame's code stream unchanged.
#include <algorithm>
#include <cstring>
#include <typeinfo>
#include <vector>

#include "gif/ByteReader.h"
#include "gif/GIFFormat.h"
#include "gif/GIFImage.h"

namespace kelmora {

using namespace gifformat;

namespace {

// Entry 0 never matches, so a version that matches nothing leaves 0.
constexpr const char* VersionTable[] = {"", "87a", "89a"};

// The header's texts are ASCII: no locale can change how they compare.
std::uint8_t AsciiLower(std::uint8_t c) { return c >= 'A' && c <= 'Z' ? std::uint8_t(c + ('a' - 'A')) : c; }

bool SameText3(const std::uint8_t* bytes, const char* text) {
    for (int i = 0; i < 3; ++i) {
        if (text[i] == '\0') return false;
        if (AsciiLower(bytes[i]) != AsciiLower(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

// Data sub-blocks: length byte n (1..255), n bytes; a 0 length ends the run.
// A run cut short by the end of the buffer keeps what was there.
std::unique_ptr<TStringList> ReadSubBlocks(TByteReader& reader) {
    auto list = std::make_unique<TStringList>();
    for (;;) {
        std::uint8_t n = reader.ReadByteOrZero();
        if (n > 0) {
            std::size_t taken = 0;
            const std::uint8_t* p = reader.TakeSome(n, taken);
            list->Add(std::string(reinterpret_cast<const char*>(p), taken));
        }
        if (n == 0 || reader.Exhausted()) break;
    }
    return list;
}

// Extension block after its 0x21 introducer: label, fixed part, sub-blocks.
std::unique_ptr<TExtension> ReadExtension(TByteReader& reader) {
    auto ext = std::make_unique<TExtension>();
    std::uint8_t label = reader.ReadByteOrZero();
    if (label == ExtensionLabel(ekGraphicControl)) {
        ext->SetKind(ekGraphicControl);
        reader.ReadOrZero(ext->FixedBlock().data(), GraphicControlFixedSize);
    } else if (label == ExtensionLabel(ekComment)) {
        ext->SetKind(ekComment);
        ext->SetDataBlocks(ReadSubBlocks(reader));
    } else if (label == ExtensionLabel(ekPlainText)) {
        ext->SetKind(ekPlainText);
        reader.ReadOrZero(ext->FixedBlock().data(), PlainTextFixedSize);
        ext->SetDataBlocks(ReadSubBlocks(reader));
    } else if (label == ExtensionLabel(ekApplication)) {
        ext->SetKind(ekApplication);
        reader.ReadOrZero(ext->FixedBlock().data(), ApplicationFixedSize);
        ext->SetDataBlocks(ReadSubBlocks(reader));
    } else {
        throw EInvalidGraphicOperation(Format(strings::SUnknownExtension, unsigned(label)));
    }
    return ext;
}

// The loop sub-block of a loop block: 1, then the count (16 bits, least
// significant byte first).
constexpr std::uint8_t LoopSubBlockId = 1;

std::optional<std::uint16_t> LoopCountOf(const TExtension& ext) {
    if (!IsLoopIdentifier(ext.FixedBlock().data() + 1) || ext.DataBlocks() == nullptr) return std::nullopt;
    for (const std::string& block : ext.DataBlocks()->Items())
        if (block.size() >= 3 && std::uint8_t(block[0]) == LoopSubBlockId)
            return std::uint16_t(std::uint8_t(block[1]) | (std::uint8_t(block[2]) << 8));
    return std::nullopt;
}

// An application extension goes to the image, never to a frame: the first
// loop block gives the loop count (later ones say it again and are dropped),
// any other is kept as it stood, in front of frame framesBefore.
void KeepApplication(TGIFData& data, int framesBefore, std::unique_ptr<TExtension> ext) {
    if (const std::optional<std::uint16_t> count = LoopCountOf(*ext)) {
        if (!data.LoopCount) data.LoopCount = count;
        return;
    }
    data.ApplicationBlocks.push_back({framesBefore, std::move(ext)});
}

// Consecutive extension blocks. Only graphic control and comment extensions
// are kept for the frame; a plain text extension also drops everything
// gathered before it, since those blocks described the text, not the next
// image. Application extensions go to the image's store.
std::optional<TExtensionList> ReadExtensionRun(TByteReader& reader, std::uint8_t& introducer, TGIFData& data,
                                               int framesBefore) {
    std::optional<TExtensionList> list;
    while (introducer == IntroExtension) {
        if (reader.Exhausted()) { // a lone introducer at the very end
            introducer = IntroTrailer;
            break;
        }
        std::unique_ptr<TExtension> ext = ReadExtension(reader);
        if (ext->Kind() == ekPlainText) list.reset();
        if (ext->Kind() == ekApplication) {
            KeepApplication(data, framesBefore, std::move(ext));
        } else if (ext->Kind() == ekGraphicControl || ext->Kind() == ekComment) {
            if (!list) list.emplace();
            list->Add(std::move(ext));
        }
        if (reader.Exhausted()) {
            introducer = IntroTrailer;
            break;
        }
        introducer = reader.ReadByte();
    }
    if (list && list->Count() == 0) list.reset();
    return list;
}

} // namespace

// Image block after its 0x2C introducer:
//   0  left (2)   2  top (2)   4  width (2)   6  height (2)
//   8  packed: bit 7 local table, bit 6 interlaced, bits 0-2 table bits - 1
//   9  local colour table, 3 * 2^n bytes, when bit 7 is set
//      LZW minimum code size (1), data sub-blocks, terminator
void TGIFFrame::ReadImageBlock(TByteReader& reader) {
    TGIFItem& item = *FGIFItem;
    item.EncodedData.emplace();
    try {
        std::uint16_t left = reader.ReadWord();
        std::uint16_t top = reader.ReadWord();
        std::uint16_t width = reader.ReadWord();
        std::uint16_t height = reader.ReadWord();
        std::uint8_t flags = reader.ReadByte();
        FInterlaced = (flags & FlagInterlaced) != 0;
        // The table is written once: a local one with zeros after its
        // entries, else the owner's global table (all zeros without an owner).
        if (flags & FlagColorTable) {
            item.BitDepth = std::uint8_t((flags & MaskTableBits) + 1);
            FLocalColorTableFlag = true;
            item.Colors.Count = 1u << item.BitDepth;
            const std::size_t bytes = item.Colors.Count * sizeof(TGIFColorTriple);
            reader.Read(item.Colors.Colors.data(), bytes);
            std::memset(reinterpret_cast<std::uint8_t*>(item.Colors.Colors.data()) + bytes, 0,
                        sizeof item.Colors.Colors - bytes);
        } else {
            FLocalColorTableFlag = false;
            if (FOwnerImage != nullptr)
                item.Colors = FOwnerImage->GIFData()->Colors;
            else
                item.Colors = {};
        }

        // The code stream is captured as it stands: code size byte, then each
        // sub-block with its length byte, through the terminator when present.
        // Its length is known before it is copied, so the frame's store is
        // claimed once, and the reader gives back what the copy has passed.
        const std::size_t start = reader.Position();
        reader.ReadByte();
        for (;;) {
            std::uint8_t n = reader.ReadByte();
            reader.Skip(n);
            if (n == 0 || reader.Exhausted()) break;
        }
        const std::size_t length = reader.Position() - start;
        item.EncodedData->Reserve(length);
        reader.MoveBehind(start, length, *item.EncodedData);
        item.EncodedData->SetPosition(0);

        FOrigin = {left, top};
        item.ImageWidth = width;
        item.ImageHeight = height;
        item.DescriptorFlags = flags;
        ApplyGraphicControls();
    } catch (...) {
        item.EncodedData.reset();
        throw;
    }
}

// Graphic control fixed part: 0 block size, 1 packed (bits 2-4 disposal,
// bit 0 transparent flag), 2-3 delay in hundredths, 4 transparent index,
// 5 terminator. The last extension decides transparency and disposal; the
// longest delay wins.
void TGIFFrame::ApplyGraphicControls() {
    FDelayTime = 0;
    FDelayHundredths = 0;
    if (!FExtensionList) return;
    for (const auto& entry : *FExtensionList) {
        const TExtension* ext = entry.get();
        if (ext == nullptr || ext->Kind() != ekGraphicControl) continue;
        const auto& fixed = ext->FixedBlock();
        const std::uint8_t packed = fixed[GraphicControlPacked];
        const std::uint32_t delay =
            std::uint32_t(fixed[GraphicControlDelay]) | (std::uint32_t(fixed[GraphicControlDelay + 1]) << 8);
        const std::uint8_t index = fixed[GraphicControlTransparentIndex];
        if (packed & GraphicControlTransparentFlag) {
            if (index < FGIFItem->Colors.Count) {
                FTransparentColor = TripleToColor(FGIFItem->Colors.Colors[index]);
                FTransparentIndex = index;
            }
        } else {
            FTransparentColor = clNone;
            FTransparentIndex = -1;
        }
        FDelayHundredths = std::max(FDelayHundredths, delay);
        FDelayTime = std::max(FDelayTime, delay * MillisecondsPerDelayUnit);
        FDisposalMethod = DisposalOf(packed);
    }
}

// Header (6): "GIF" and "87a" / "89a", any letter case.
// Logical screen descriptor (7): width (2), height (2), packed (bit 7 global
// table, bits 4-6 colour resolution - 1, bits 0-2 table bits - 1),
// background index, aspect ratio. Then the global table and the blocks.
void TGIFImage::ParseBuffer(TByteReader& reader) {
    std::uint8_t header[6];
    reader.ReadOrZero(header, sizeof header);
    FVersion = 0;
    if (!SameText3(header, "GIF")) throw EInvalidGraphicOperation(strings::SUnknownGIFVersion);
    for (std::uint8_t v = 0; v < std::size(VersionTable); ++v) {
        if (SameText3(header + 3, VersionTable[v])) {
            FVersion = v;
            break;
        }
    }
    if (FVersion == 0) throw EInvalidGraphicOperation(strings::SUnknownGIFVersion);

    std::uint8_t screen[7];
    reader.ReadOrZero(screen, sizeof screen);
    FScreenWidth = std::uint16_t(screen[0] | (screen[1] << 8));
    FScreenHeight = std::uint16_t(screen[2] | (screen[3] << 8));
    TGIFData& data = *FGIFData;
    data.ColorResolution = std::uint8_t(((screen[4] >> ShiftColorResolution) & MaskColorResolution) + 1);
    data.BitDepth = std::uint8_t((screen[4] & MaskTableBits) + 1);
    data.AspectRatio = screen[6];
    if (screen[4] & FlagColorTable) {
        data.Colors.Count = 1u << data.BitDepth;
        reader.ReadOrZero(data.Colors.Colors.data(), data.Colors.Count * 3);
        if (screen[5] < data.Colors.Count) FBackgroundColor = TripleToColor(data.Colors.Colors[screen[5]]);
    }

    std::uint8_t introducer = reader.ReadByteOrZero();
    while (introducer != 0 && introducer != IntroTrailer && !reader.Exhausted()) {
        std::optional<TExtensionList> list = ReadExtensionRun(reader, introducer, data, FrameCount());
        if (introducer == IntroImage) {
            auto frame = std::make_unique<TGIFFrame>(this);
            if (data.Colors.Count > 0)
                frame->GIFItem()->BitDepth = std::uint8_t(ColorCountToBits(int(data.Colors.Count)));
            frame->SetExtensionList(std::move(list));
            frame->ReadImageBlock(reader);
            FFrameList.Add(std::move(frame));
            NoteEdit();

            // Zero bytes between an image block and the next block are skipped.
            if (reader.Exhausted()) {
                introducer = IntroTrailer;
            } else {
                introducer = reader.ReadByte();
                while (introducer == 0 && !reader.Exhausted()) introducer = reader.ReadByte();
            }
            if (introducer != IntroExtension && introducer != IntroImage && introducer != IntroTrailer)
                throw EInvalidGraphicOperation(strings::SGIFCorrupt);
        } else if (list && data.CommentLines.Count() == 0) {
            // A run no image follows gives its comment to the image.
            for (const auto& ext : *list)
                if (ext->Kind() == ekComment && ext->DataBlocks() != nullptr)
                    data.CommentLines.Assign(*ext->DataBlocks());
        } else if (introducer != 0 && introducer != IntroTrailer) {
            throw EInvalidGraphicOperation(strings::SReadError);
        }
    }
}

void TGIFImage::ReadGIFStream(std::int64_t size, TStream& Stream, bool decodeFirstFrame) {
    ClearImage();
    // A negative size (a damaged stored length) and a size beyond the stream
    // are refused before any byte is read or any buffer is claimed.
    if (size < 0) throw EReadError(strings::SReadError);
    const std::int64_t available = Stream.GetSize() - Stream.GetPosition();
    if (size > available) throw EReadError(strings::SReadError);
    if (size > 0) {
        // A plain memory stream's bytes are parsed where they lie: the stream
        // is moved past them first, as a copy would, and nothing writes to it
        // while the parse runs. A derived stream may read otherwise: copied.
        if (typeid(Stream) == typeid(TMemoryStream)) {
            auto* memory = static_cast<TMemoryStream*>(&Stream);
            const std::size_t at = static_cast<std::size_t>(memory->GetPosition());
            memory->SetPosition(memory->GetPosition() + size);
            TByteReader reader(memory->Memory() + at, static_cast<std::size_t>(size));
            ParseBuffer(reader);
        } else {
            TByteReader reader(Stream, static_cast<std::size_t>(size));
            ParseBuffer(reader);
        }
    }

    if (FrameCount() > 0) {
        FFrameIndex = 0;
        if (decodeFirstFrame) {
            try {
                Bitmap();
            } catch (...) {
                FFrameList.Delete(0);
                NoteEdit();
                throw;
            }
        }
    }
    SetPaletteModified(true);
    Changed(this);
}

} // namespace kelmora
