// TGraphic: the graphic base with its change and progress notices, file and stored-data round trips.
#include "platform/graphics/Graphic.h"

#include <cstring>
#include <limits>

#include "platform/graphics/ByteOrder.h"
#include "platform/graphics/ClassRegistry.h"
#include "platform/graphics/Strings.h"

namespace kelmora {

bool TGraphic::Equals(TGraphic* Graphic) {
    if (Graphic == this) return true;
    if (Graphic == nullptr || std::strcmp(ClassName(), Graphic->ClassName()) != 0) return false;
    if (GetEmpty() || Graphic->GetEmpty()) return GetEmpty() == Graphic->GetEmpty();
    // Same kind, both holding a picture: equal when they save the same bytes.
    TMemoryStream mine, theirs;
    SaveToStream(mine);
    Graphic->SaveToStream(theirs);
    return mine.Bytes() == theirs.Bytes();
}

void TGraphic::SetTransparent(bool Value) {
    if (Value == FTransparent) return;
    FTransparent = Value;
    Changed(this);
}

void TGraphic::SetModified(bool Value) {
    if (Value)
        Changed(this);
    else
        FModified = false;
}

void TGraphic::Changed(TObject*) {
    FModified = true;
    if (OnChange) OnChange(this);
}

void TGraphic::Progress(TObject* Sender, TProgressStage Stage, std::uint8_t PercentDone, bool RedrawNow, const TRect& R,
                        const std::string& Msg) {
    if (OnProgress) OnProgress(Sender, Stage, PercentDone, RedrawNow, R, Msg);
}

void TGraphic::LoadFromFile(const std::string& FileName) {
    TFileStream file(FileName, TFileMode::fmOpenRead);
    LoadFromStream(file);
}

void TGraphic::SaveToClipboardFormat(TClipboardFormat&, THandle&, HPALETTE&) {
    throw EInvalidGraphic(Format(strings::SClipboardUnsupported, ClassName()));
}

void TGraphic::LoadFromClipboardFormat(TClipboardFormat, THandle, HPALETTE) {
    throw EInvalidGraphic(strings::SUnknownClipboardFormat);
}

void TGraphic::SaveToFile(const std::string& FileName) {
    TFileStream file(FileName, TFileMode::fmCreate);
    SaveToStream(file);
}

// Stored form: a 4-byte little-endian length, then that many bytes of the
// graphic's own stream.
void TGraphic::ReadData(TStream& Stream) {
    std::uint8_t raw[4];
    Stream.ReadBuffer(raw, sizeof raw);
    const std::int64_t length = GetLE32(raw);
    if (length > Stream.GetSize() - Stream.GetPosition()) throw EReadError(strings::SReadError);
    TMemoryStream data;
    if (length > 0) data.CopyFrom(Stream, length);
    data.SetPosition(0);
    LoadFromStream(data);
}

void TGraphic::DefineProperties(TFiler& Filer) {
    bool hasData = !GetEmpty();
    if (TPersistent* ancestor = Filer.Ancestor()) {
        auto* graphic = dynamic_cast<TGraphic*>(ancestor);
        hasData = graphic == nullptr || !Equals(graphic);
    }
    Filer.DefineBinaryProperty(
        "Data", [this](TStream& Stream) { ReadData(Stream); }, [this](TStream& Stream) { WriteData(Stream); }, hasData);
}

void TGraphic::WriteData(TStream& Stream) {
    TMemoryStream data;
    SaveToStream(data);
    const std::int64_t size = data.GetSize();
    if (size > std::int64_t(std::numeric_limits<std::uint32_t>::max())) throw EWriteError(strings::SWriteError);
    const auto length = std::uint32_t(size);
    const std::uint8_t raw[4] = {std::uint8_t(length), std::uint8_t(length >> 8), std::uint8_t(length >> 16),
                                 std::uint8_t(length >> 24)};
    Stream.WriteBuffer(raw, sizeof raw);
    Stream.WriteBuffer(data.Memory(), data.Bytes().size());
}

} // namespace kelmora
