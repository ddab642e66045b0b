#pragma once
// The system clipboard through Qt's MIME data. No Qt type in this header.
//
// "GIF Image" goes out twice: as image/gif (the GIF stream alone, which is
// what other programs paste) and under a private type with the exact block
// (4-byte length, then the stream). Other registered formats go under a
// private type named after them. The standard bitmap goes as an image.
// Pasting takes the private GIF type first, then image/gif (given the length
// in front), then an image as the standard bitmap.
#include "platform/graphics/Clipboard.h"

namespace kelmora {

inline constexpr const char* GIFImageMimeType = "image/gif";
inline constexpr const char* GIFBlockMimeType = "application/x-kelmora-gif-image";
// Followed by the format's name.
inline constexpr const char* FormatMimePrefix = "application/x-kelmora-format;name=";

// Needs a Qt GUI application (QGuiApplication or QApplication) to exist.
class TQtClipboard : public IClipboardBackEnd {
public:
    void Publish(const TClipboardContent& content) override;
    std::vector<std::string> BlockFormats() override;
    std::optional<std::vector<std::uint8_t>> ReadBlock(const std::string& name) override;
    bool HasBitmap() override;
    std::unique_ptr<TBitmap> ReadBitmap() override;
    // An image carries its colour table itself: no separate palette.
    bool HasPalette() override { return false; }
    std::vector<TRGBQuad> ReadPalette() override { return {}; }
};

} // namespace kelmora
