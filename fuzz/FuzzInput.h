#pragma once
// The fuzzer's bytes as a stream, read from the start.
#include <cstddef>
#include <cstdint>

#include "platform/graphics/Streams.h"

namespace kelmora::fuzz {

inline void FillStream(TMemoryStream& Stream, const std::uint8_t* Data, std::size_t Size) {
    if (Size > 0) Stream.WriteBuffer(Data, Size);
    Stream.SetPosition(0);
}

} // namespace kelmora::fuzz
