#pragma once
// TMetafile: a Windows metafile (".wmf", placeable or plain) or enhanced
// metafile (".emf"). It checks the header, keeps the bytes and its size, and
// saves them back unchanged; it draws nothing, since no part of this system
// shows metafiles (the viewer refuses them).
#include <cstdint>
#include <vector>

#include "platform/graphics/Graphic.h"

namespace kelmora {

class TMetafile : public TGraphic {
public:
    TMetafile() = default;
    const char* ClassName() const override { return "TMetafile"; }

    void Draw(TCanvas& canvas, const TRect& rect) override;
    bool GetEmpty() const override { return FData.empty(); }
    int GetWidth() override { return FWidth; }
    int GetHeight() override { return FHeight; }
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    // The rest of Stream; a header that is not a metafile's: EInvalidGraphic
    // "Metafile is not valid", and the metafile keeps what it held.
    void LoadFromStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream) override;
    // From a TMetafile: a copy; from none: empty.
    void Assign(TPersistent* source) override;

    // An enhanced metafile (EMF) rather than a Windows one.
    bool Enhanced() const { return FEnhanced; }
    const std::vector<std::uint8_t>& Data() const { return FData; }

private:
    std::vector<std::uint8_t> FData;
    bool FEnhanced = false;
    int FWidth = 0;
    int FHeight = 0;
};

} // namespace kelmora
