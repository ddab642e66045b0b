#include "platform/graphics/Metafile.h"

#include <algorithm>
#include <optional>

#include "platform/core/Strings.h"
#include "platform/graphics/BmpFormat.h"

namespace kelmora {

namespace {

// Largest metafile accepted; real ones are far smaller.
constexpr std::int64_t MaxMetafileBytes = std::int64_t(256) << 20;
// Placeable metafiles give their size in units of 1/Inch inch; a screen of 96
// pixels per inch turns them into pixels.
constexpr int ScreenPixelsPerInch = 96;

std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at) { return bmp::GetLE16(b.data() + at); }
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) { return bmp::GetLE32(b.data() + at); }
std::int32_t I32(const std::vector<std::uint8_t>& b, std::size_t at) { return std::int32_t(U32(b, at)); }
std::int16_t I16(const std::vector<std::uint8_t>& b, std::size_t at) { return std::int16_t(U16(b, at)); }

struct TMetafileInfo {
    bool Enhanced = false;
    int Width = 0;
    int Height = 0;
};

// Windows metafile header (18 bytes, at the start or after the placeable
// header): u16 type (1 memory, 2 disk), u16 header size in words (9),
// u16 version (0x0100 or 0x0300), u32 size in words, u16 objects,
// u32 largest record, u16 unused.
bool IsMetaHeader(const std::vector<std::uint8_t>& b, std::size_t at) {
    if (b.size() < at + 18) return false;
    const std::uint16_t type = U16(b, at), words = U16(b, at + 2), version = U16(b, at + 4);
    return (type == 1 || type == 2) && words == 9 && (version == 0x0100 || version == 0x0300);
}

// Placeable header (22 bytes): u32 key 0x9AC6CDD7, u16 handle, i16 left,
// top, right, bottom, u16 units per inch, u32 reserved, u16 checksum (XOR of
// the ten words before it).
std::optional<TMetafileInfo> ReadPlaceable(const std::vector<std::uint8_t>& b) {
    if (b.size() < 22 || U32(b, 0) != 0x9AC6CDD7u) return std::nullopt;
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < 20; i += 2) sum ^= U16(b, i);
    const std::uint16_t inch = U16(b, 14);
    if (sum != U16(b, 20) || inch == 0 || !IsMetaHeader(b, 22)) return std::nullopt;
    const int w = I16(b, 10) - I16(b, 6), h = I16(b, 12) - I16(b, 8);
    return TMetafileInfo{false, std::max(0, w) * ScreenPixelsPerInch / inch,
                         std::max(0, h) * ScreenPixelsPerInch / inch};
}

// Enhanced metafile header record: u32 type 1, u32 record size (at least 88),
// i32 bounds left, top, right, bottom (inclusive device pixels), i32 frame
// rectangle (0.01 mm), u32 signature " EMF" (0x464D4520) at offset 40.
std::optional<TMetafileInfo> ReadEnhanced(const std::vector<std::uint8_t>& b) {
    if (b.size() < 88 || U32(b, 0) != 1 || U32(b, 4) < 88 || U32(b, 40) != 0x464D4520u) return std::nullopt;
    const std::int64_t w = std::int64_t(I32(b, 16)) - I32(b, 8) + 1, h = std::int64_t(I32(b, 20)) - I32(b, 12) + 1;
    const auto clamp = [](std::int64_t v) { return int(std::clamp<std::int64_t>(v, 0, 1 << 16)); };
    return TMetafileInfo{true, clamp(w), clamp(h)};
}

std::optional<TMetafileInfo> Recognise(const std::vector<std::uint8_t>& b) {
    if (auto info = ReadPlaceable(b)) return info;
    if (auto info = ReadEnhanced(b)) return info;
    if (IsMetaHeader(b, 0)) return TMetafileInfo{};
    return std::nullopt;
}

} // namespace

void TMetafile::Draw(TCanvas&, const TRect&) {}

void TMetafile::SetWidth(int value) {
    if (value == FWidth) return;
    FWidth = value;
    Changed(this);
}

void TMetafile::SetHeight(int value) {
    if (value == FHeight) return;
    FHeight = value;
    Changed(this);
}

void TMetafile::LoadFromStream(TStream& Stream) {
    const std::int64_t size = Stream.GetSize() - Stream.GetPosition();
    if (size <= 0 || size > MaxMetafileBytes) throw EInvalidGraphic(strings::SInvalidMetafile);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    Stream.ReadBuffer(bytes.data(), bytes.size());
    const auto info = Recognise(bytes);
    if (!info) throw EInvalidGraphic(strings::SInvalidMetafile);
    FData = std::move(bytes);
    FEnhanced = info->Enhanced;
    FWidth = info->Width;
    FHeight = info->Height;
    Changed(this);
}

void TMetafile::SaveToStream(TStream& Stream) { Stream.WriteBuffer(FData.data(), FData.size()); }

void TMetafile::Assign(TPersistent* source) {
    if (source == this) return;
    if (source == nullptr) {
        FData.clear();
        FEnhanced = false;
        FWidth = FHeight = 0;
        Changed(this);
        return;
    }
    if (auto* other = dynamic_cast<TMetafile*>(source)) {
        FData = other->FData;
        FEnhanced = other->FEnhanced;
        FWidth = other->FWidth;
        FHeight = other->FHeight;
        Changed(this);
        return;
    }
    TGraphic::Assign(source);
}

} // namespace kelmora
