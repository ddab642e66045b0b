#pragma once
// The fuzzer's bytes as a stream, read from the start.
#include <cstddef>
#include <cstdint>

#include "platform/core/Streams.h"

namespace kelmora::fuzz {

inline void FillStream(TMemoryStream& Stream, const std::uint8_t* data, std::size_t size) {
    if (size > 0) Stream.WriteBuffer(data, size);
    Stream.SetPosition(0);
}

} // namespace kelmora::fuzz
