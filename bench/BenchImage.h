#pragma once
// Our side of the benchmarks: a GIF image loaded from bytes in memory, as a
// file load would after reading the file.
#include <cstdint>
#include <vector>

#include "gif/GIFImage.h"
#include "platform/graphics/Streams.h"

namespace kelmora::bench {

inline void LoadGIF(TGIFImage& Image, const std::vector<std::uint8_t>& Bytes, bool DecodeFirstFrame = true) {
    TMemoryStream stream;
    stream.WriteBuffer(Bytes.data(), Bytes.size());
    stream.SetPosition(0);
    Image.ReadGIFStream(stream.GetSize(), stream, DecodeFirstFrame);
}

} // namespace kelmora::bench
