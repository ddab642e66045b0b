#pragma once
// Little-endian fields in byte buffers: BMP, icon and cursor files, the
// stored "Data" length, window definitions and clipboard blocks.
#include <cstdint>

namespace kelmora {

inline std::uint32_t GetLE32(const std::uint8_t* P) {
    return std::uint32_t(P[0]) | (std::uint32_t(P[1]) << 8) | (std::uint32_t(P[2]) << 16) | (std::uint32_t(P[3]) << 24);
}
inline std::uint16_t GetLE16(const std::uint8_t* P) { return std::uint16_t(P[0] | (P[1] << 8)); }
inline void PutLE32(std::uint8_t* P, std::uint32_t V) {
    P[0] = std::uint8_t(V);
    P[1] = std::uint8_t(V >> 8);
    P[2] = std::uint8_t(V >> 16);
    P[3] = std::uint8_t(V >> 24);
}
inline void PutLE16(std::uint8_t* P, std::uint16_t V) {
    P[0] = std::uint8_t(V);
    P[1] = std::uint8_t(V >> 8);
}

} // namespace kelmora
