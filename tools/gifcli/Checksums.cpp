// kelmora-gif checksums: one line per frame with the CRC-32 of its colour
// indices and of the picture the animator control shows for it, so a table
// of real files pins decoding and composition down.
#include <array>
#include <cstdio>
#include <ostream>

#include "gifcli/ComposeCommand.h"
#include "gifcli/FrameRows.h"
#include "gifcli/GifCli.h"

namespace kelmora::gifcli {

namespace {

class TCrc32 {
public:
    void Add(const std::uint8_t* Data, std::size_t Count) {
        static const std::array<std::uint32_t, 256> table = [] {
            std::array<std::uint32_t, 256> t{};
            for (std::uint32_t i = 0; i < 256; ++i) {
                std::uint32_t c = i;
                for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
                t[i] = c;
            }
            return t;
        }();
        for (std::size_t i = 0; i < Count; ++i) FValue = table[(FValue ^ Data[i]) & 0xFF] ^ (FValue >> 8);
    }
    std::string Hex() const {
        char text[9];
        std::snprintf(text, sizeof text, "%08x", unsigned(~FValue));
        return text;
    }

private:
    std::uint32_t FValue = 0xFFFFFFFFu;
};

// The CRC of what Compute feeds it, or "!" and the error's message.
template <class F>
std::string ChecksumOrError(F Compute) {
    try {
        TCrc32 crc;
        Compute(crc);
        return crc.Hex();
    } catch (const std::exception& e) {
        return std::string("!") + e.what();
    }
}

} // namespace

std::string FrameChecksums(const std::string& FileName) {
    TShownFrames shown(FileName);
    TGIFImage& image = shown.Image();
    std::string lines;
    for (int n = 0; n < image.FrameCount(); ++n) {
        const std::string indices = ChecksumOrError([&](TCrc32& Crc) {
            ForEachIndexRow(*image.FrameAt(n),
                            [&](const std::uint8_t* Row, int Width) { Crc.Add(Row, std::size_t(Width)); });
        });
        // The picture as the PNG of "compose" holds it: R, G, B, A per pixel,
        // rows top down. Frames in order step the playback composer, so a
        // long replay is not redone for every frame.
        const std::string composed = ChecksumOrError([&](TCrc32& Crc) {
            bool opaque = false;
            const TBitmap& picture = shown.PlayedPicture(n, opaque);
            const std::uint32_t alpha = opaque ? 0xFF000000u : 0;
            for (int y = 0; y < picture.Height(); ++y) {
                const auto* row = reinterpret_cast<const std::uint32_t*>(picture.ScanLine(y));
                for (int x = 0; x < picture.Width(); ++x) {
                    const std::uint32_t pixel = row[x] | alpha;
                    const std::uint8_t rgba[4] = {std::uint8_t(pixel >> 16), std::uint8_t(pixel >> 8),
                                                  std::uint8_t(pixel), std::uint8_t(pixel >> 24)};
                    Crc.Add(rgba, 4);
                }
            }
        });
        lines += std::to_string(n) + '\t' + indices + '\t' + composed + '\n';
    }
    return lines;
}

} // namespace kelmora::gifcli
