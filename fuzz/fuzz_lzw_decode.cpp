// The LZW decoder alone. Input layout:
//   byte 0   width  (0 to 255)
//   byte 1   height (0 to 255)
//   byte 2   bits 0-2: colour depth - 1; bit 3: interlaced; bit 4: width
//            times 64, for frames larger than the output the fast loop
//            keeps before it goes to the rows
//   rest     the code stream (minimum code size byte, sub-blocks, ...)
// Each input is decoded twice: with a progress callback, which keeps the
// decoder on its general path, and without, which lets it take the fast
// loops; both must leave the same pixels, end with the same error text,
// report the same rows touched and leave the stream at the same position.
// Beside memory safety it checks what the decoder promises: stored values
// never exceed the colour depth, row padding stays zero, progress never runs
// backwards and ends once; after a clean decode, the encoder's output of the
// same pixels decodes back to them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "gif/GIFImage.h"
#include "gif/LZW.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Streams.h"

namespace {

using namespace kelmora;

struct TProgressCheck {
    int Last = -1;
    int Endings = 0;
    void operator()(TProgressStage Stage, std::uint8_t percent, const std::string&) {
        if (percent > 100 || Endings > 0) __builtin_trap();
        if (Stage == TProgressStage::psRunning) {
            if (percent < Last) __builtin_trap();
            Last = percent;
        }
        if (Stage == TProgressStage::psEnding) ++Endings;
    }
};

void CheckPixels(const std::vector<std::uint8_t>& pixels, int width, int height, int bpp, int depth) {
    const std::size_t stride = std::size_t((width * bpp + 31) / 32 * 4);
    const int mask = (1 << depth) - 1;
    for (int r = 0; r < height; ++r) {
        const std::uint8_t* row = pixels.data() + std::size_t(r) * stride;
        for (std::size_t b = 0; b < stride; ++b) {
            const int firstPixel = int(b * 8 / std::size_t(bpp));
            for (int k = 0; k < 8 / bpp; ++k) {
                const int value = (row[b] >> (8 - bpp * (k + 1))) & ((1 << bpp) - 1);
                if (firstPixel + k >= width ? value != 0 : value > mask) __builtin_trap();
            }
        }
    }
}

// The decode's error text, empty when it succeeds, where it left the stream
// and the rows it reports touched (-1 when it fails).
std::string Decode(const std::uint8_t* data, std::size_t size, const TDIBHeader& Header, bool Interlaced, int depth,
                   std::vector<std::uint8_t>& pixels, const TGIFProgressProc& Progress, std::int64_t& position,
                   std::int32_t& rows) {
    TMemoryStream source;
    fuzz::FillStream(source, data, size);
    rows = -1;
    try {
        rows = DecodeGIFData(source, Header, Interlaced, depth, pixels.data(), Progress);
    } catch (const Exception& e) {
        position = source.GetPosition();
        return e.Message().empty() ? "<exception without message>" : e.Message();
    }
    position = source.GetPosition();
    return {};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const int width = data[0] * ((data[2] & 16) ? 64 : 1), height = data[1];
    const int depth = (data[2] & 7) + 1;
    const bool interlaced = (data[2] & 8) != 0;
    const int bpp = DIBBitsPerPixel(depth);
    const TDIBHeader header{width, height, bpp};
    const std::size_t stride = std::size_t((width * bpp + 31) / 32 * 4);

    TProgressCheck progress;
    std::vector<std::uint8_t> pixels(stride * std::size_t(height), 0);
    std::int64_t position = 0, fastPosition = 0;
    std::int32_t rows = 0, fastRows = 0;
    const std::string error =
        Decode(data + 3, size - 3, header, interlaced, depth, pixels, std::ref(progress), position, rows);
    if (progress.Endings != 1) __builtin_trap();
    CheckPixels(pixels, width, height, bpp, depth);

    std::vector<std::uint8_t> fast(pixels.size(), 0);
    if (Decode(data + 3, size - 3, header, interlaced, depth, fast, nullptr, fastPosition, fastRows) != error ||
        fast != pixels || fastPosition != position || fastRows != rows)
        __builtin_trap();
    if (!error.empty() || width == 0 || height == 0) return 0;

    TMemoryStream encoded;
    EncodeLZW(encoded, header, interlaced, nullptr, pixels.data());
    encoded.SetPosition(0);
    std::vector<std::uint8_t> again(pixels.size(), 0);
    DecodeGIFData(encoded, header, interlaced, depth, again.data(), nullptr);
    if (again != pixels) __builtin_trap();
    return 0;
}
