#pragma once
// Our side of the benchmarks: a GIF image loaded from bytes in memory, as a
// file load would after reading the file.
#include <cstdint>
#include <vector>

#include "gif/GIFImage.h"
#include "platform/core/Streams.h"

namespace kelmora::bench {

inline void LoadGIF(TGIFImage& image, const std::vector<std::uint8_t>& bytes, bool decodeFirstFrame = true) {
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), bytes.size());
    stream.SetPosition(0);
    image.ReadGIFStream(stream.GetSize(), stream, decodeFirstFrame);
}

} // namespace kelmora::bench
