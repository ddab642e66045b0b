#pragma once
// The LZW codec of GIF frames: the variable-code-length decoder that writes
// colour indices straight into a bottom-up device-independent pixel area, and
// the encoder that turns such an area back into a frame's image data.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/core/Streams.h"
#include "platform/graphics/Graphic.h"

namespace kelmora {

// Stage, PercentDone (0 to 100), Msg. Absent: no reports.
using TGIFProgressProc = std::function<void(TProgressStage Stage, std::uint8_t PercentDone, const std::string& Msg)>;

// What the codec reads of a device-independent bitmap's info header.
struct TDIBHeader {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int32_t BitsPerPixel = 8; // 1, 4 or 8
};

// Decodes one frame's code stream (source at its LZW minimum code size byte)
// into pixels, a zero-filled area of RowStride * height bytes, bottom-up.
// colorDepth: bit count of the frame's colour table (1 to 8). Returns how
// many rows, in the stream's order (interlaced or not), hold a decoded pixel:
// a stream that stops early leaves every later row zero.
std::int32_t DecodeGIFData(TStream& source, const TDIBHeader& Header, bool Interlaced, int colorDepth,
                           std::uint8_t* pixels, const TGIFProgressProc& Progress);

// The rows between two rows of one interlace pass (0 to 3).
inline std::int32_t InterlacedRowStep(std::uint32_t pass) { return pass <= 1 ? 8 : pass == 2 ? 4 : 2; }

// The row after row in GIF's four-pass interlaced order; updates pass (0 to 3).
std::int32_t NextInterlacedRow(std::int32_t row, std::int32_t height, std::uint32_t& pass);

// Appends the image data of Bits (bottom-up rows of Header's layout) to
// Stream: minimum code size byte, data sub-blocks, terminator.
void EncodeLZW(TStream& Stream, const TDIBHeader& Header, bool Interlaced, const TGIFProgressProc& Progress,
               const std::uint8_t* Bits);

// Appends the image data of a frame given as colour indices, one byte per
// pixel, rows top-down, for a colour table of 2^tableBits entries (1 to 8):
// minimum code size byte, data sub-blocks, terminator. Every index must be
// below 2^tableBits.
void EncodeLZWIndices(TStream& Stream, const std::uint8_t* indices, std::int32_t width, std::int32_t height,
                      int tableBits);

// Frames whose pixels may take either of two indices.
// As EncodeLZWIndices, but pixel p may be coded as indices[p] or as
// alternates[p] (equal for a pixel with no choice), whichever makes longer
// strings, indices[p] on a tie; chosen, when given, receives the index each
// pixel got. close, when given (256 x 256 flags), lets pixel p also take any
// index v whose flag close[alternates[p] * 256 + v] is set, for coding that
// may lose a little. keepFullTable: a full string table is kept, with no
// clear code (the format's deferred clear), until its strings get shorter;
// else a clear follows as soon as it fills. Every index must be below
// 2^tableBits.
void EncodeLZWChoosing(TStream& Stream, const std::uint8_t* indices, const std::uint8_t* alternates, std::int32_t width,
                       std::int32_t height, int tableBits, std::uint8_t* chosen = nullptr,
                       const std::uint8_t* close = nullptr, bool keepFullTable = false);

} // namespace kelmora
