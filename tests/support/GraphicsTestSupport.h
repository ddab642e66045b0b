#pragma once
// Shared helpers of the graphics tests.
#include <cstdint>
#include <vector>

#include "platform/graphics/Streams.h"

namespace kelmora {

// A memory stream holding Bytes, positioned at the start.
inline TMemoryStream StreamOf(const std::vector<std::uint8_t>& Bytes) {
    TMemoryStream s;
    s.WriteBuffer(Bytes.data(), Bytes.size());
    s.SetPosition(0);
    return s;
}

} // namespace kelmora
