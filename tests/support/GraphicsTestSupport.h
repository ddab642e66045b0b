#pragma once
// Shared helpers of the graphics tests.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Streams.h"
#include "platform/graphics/Graphic.h"

namespace kelmora {

// A memory stream holding bytes, positioned at the start.
inline TMemoryStream StreamOf(const std::vector<std::uint8_t>& bytes) {
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), bytes.size());
    s.SetPosition(0);
    return s;
}

// A graphic whose picture is a byte string, so its stored form is visible;
// tests derive their own kinds from it.
class TByteStringGraphic : public TGraphic {
public:
    std::string Text;
    void Draw(TCanvas&, const TRect&) override {}
    bool GetEmpty() const override { return Text.empty(); }
    int GetWidth() override { return int(Text.size()); }
    int GetHeight() override { return 1; }
    void SetWidth(int) override {}
    void SetHeight(int) override {}
    void LoadFromStream(TStream& Stream) override {
        Text.assign(std::size_t(Stream.GetSize() - Stream.GetPosition()), '\0');
        Stream.ReadBuffer(Text.data(), Text.size());
    }
    void SaveToStream(TStream& Stream) override { Stream.WriteBuffer(Text.data(), Text.size()); }
};

} // namespace kelmora
