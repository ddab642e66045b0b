// TGraphic: the graphic base with its change and progress notices, file and stored-data round trips.
#include "platform/graphics/Graphic.h"

#include <cstring>
#include <limits>

#include "platform/core/ByteOrder.h"
#include "platform/core/ClassRegistry.h"
#include "platform/core/OutputFile.h"
#include "platform/core/Strings.h"

namespace kelmora {

// Implements the parts of a graphic that do not depend on its picture kind, all resting on the
// derived class's LoadFromStream, SaveToStream and GetEmpty. Files go straight through those two
// stream methods, while stored data passes through a memory stream so that a length can stand in
// front of it. Equality compares saved bytes, and DefineProperties uses it to decide whether a
// graphic differs from its ancestor. Changes funnel through Changed, which marks the graphic
// modified before telling the listener.
bool TGraphic::Equals(TGraphic* graphic) {
    if (graphic == this) return true;
    if (graphic == nullptr || std::strcmp(ClassName(), graphic->ClassName()) != 0) return false;
    // Two empty graphics of one class are equal and an empty one never equals a filled one, so
    // nothing is saved for either case.
    if (GetEmpty() || graphic->GetEmpty()) return GetEmpty() == graphic->GetEmpty();
    // Same kind, both holding a picture: equal when they save the same bytes.
    TMemoryStream mine, theirs;
    SaveToStream(mine);
    graphic->SaveToStream(theirs);
    return mine.Bytes() == theirs.Bytes();
}

void TGraphic::SetTransparent(bool value) {
    if (value == FTransparent) return;
    FTransparent = value;
    Changed(this);
}

void TGraphic::SetModified(bool value) {
    // True takes the full change path and notifies even when the flag was already set; false
    // clears the flag silently.
    if (value)
        Changed(this);
    else
        FModified = false;
}

void TGraphic::Changed(TObject*) {
    // Set before the handler runs, so a handler that asks GetModified already sees true.
    FModified = true;
    if (OnChange) OnChange(this);
}

void TGraphic::Progress(TObject* Sender, TProgressStage Stage, std::uint8_t PercentDone, bool RedrawNow, const TRect& r,
                        const std::string& Msg) {
    // An exception from the handler, such as EAbort, passes through to the code doing the work.
    if (OnProgress) OnProgress(Sender, Stage, PercentDone, RedrawNow, r, Msg);
}

void TGraphic::LoadFromFile(const std::string& fileName) {
    TFileStream file(fileName, TFileMode::fmOpenRead);
    LoadFromStream(file);
}

void TGraphic::SaveToClipboardFormat(TClipboardFormat&, THandle&, HPALETTE&) {
    throw EInvalidGraphic(Format(strings::SClipboardUnsupported, ClassName()));
}

void TGraphic::LoadFromClipboardFormat(TClipboardFormat, THandle, HPALETTE) {
    throw EInvalidGraphic(strings::SUnknownClipboardFormat);
}

// The whole stream first, then the output rule: a save that fails leaves the
// old file as it was.
void TGraphic::SaveToFile(const std::string& fileName) {
    TMemoryStream out;
    SaveToStream(out);
    WriteFileReplacing(fileName, out.Bytes());
}

// Stored form: a 4-byte little-endian length, then that many bytes of the
// graphic's own stream.
void TGraphic::ReadData(TStream& Stream) {
    std::uint8_t raw[4];
    Stream.ReadBuffer(raw, sizeof raw);
    const std::int64_t length = GetLE32(raw);
    // Checked before copying, so a damaged length cannot ask for more bytes than the stream has
    // left.
    if (length > Stream.GetSize() - Stream.GetPosition()) throw EReadError(strings::SReadError);
    TMemoryStream data;
    if (length > 0) data.CopyFrom(Stream, length);
    data.SetPosition(0);
    LoadFromStream(data);
}

void TGraphic::DefineProperties(TFiler& filer) {
    bool hasData = !GetEmpty();
    if (TPersistent* ancestor = filer.Ancestor()) {
        auto* graphic = dynamic_cast<TGraphic*>(ancestor);
        // With an ancestor, emptiness no longer decides: an empty graphic is still written when
        // its ancestor holds a picture. Equals may save both graphics in full to find out.
        hasData = graphic == nullptr || !Equals(graphic);
    }
    filer.DefineBinaryProperty(
        "Data", [this](TStream& Stream) { ReadData(Stream); }, [this](TStream& Stream) { WriteData(Stream); }, hasData);
}

void TGraphic::WriteData(TStream& Stream) {
    TMemoryStream data;
    SaveToStream(data);
    const std::int64_t size = data.GetSize();
    // The prefix has 32 bits, and testing here means an oversized picture fails before anything
    // reaches Stream.
    if (size > std::int64_t(std::numeric_limits<std::uint32_t>::max())) throw EWriteError(strings::SWriteError);
    const auto length = std::uint32_t(size);
    // Low byte first: a length of 300 is written as 2C 01 00 00.
    const std::uint8_t raw[4] = {std::uint8_t(length), std::uint8_t(length >> 8), std::uint8_t(length >> 16),
                                 std::uint8_t(length >> 24)};
    Stream.WriteBuffer(raw, sizeof raw);
    Stream.WriteBuffer(data.Memory(), data.Bytes().size());
}

} // namespace kelmora
