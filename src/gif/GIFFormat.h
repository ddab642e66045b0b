#pragma once
// The byte-level vocabulary of a GIF stream that the reader, the writer and
// the composer share: block introducers, flag bits of the descriptors, and the
// graphic control extension's fields and disposal methods.
#include <cstddef>
#include <cstdint>

namespace kelmora::gifformat {

// One byte in front of every block.
inline constexpr std::uint8_t IntroExtension = 0x21; // '!'
inline constexpr std::uint8_t IntroImage = 0x2C;     // ','
inline constexpr std::uint8_t IntroTrailer = 0x3B;   // ';'

// Packed byte of the logical screen descriptor and of the image descriptor.
inline constexpr std::uint8_t FlagColorTable = 0x80; // a global or local table follows
inline constexpr std::uint8_t FlagInterlaced = 0x40; // image descriptor only
inline constexpr std::uint8_t MaskTableBits = 0x07;  // table size in bits, minus 1
inline constexpr int ShiftColorResolution = 4;       // screen descriptor: bits 4 to 6, minus 1
inline constexpr std::uint8_t MaskColorResolution = 0x07;

// The graphic control extension's fixed part, as it follows the label:
//   0 block size   1 packed   2-3 delay in hundredths   4 transparent index   5 terminator
inline constexpr std::size_t GraphicControlPacked = 1;
inline constexpr std::size_t GraphicControlDelay = 2;
inline constexpr std::size_t GraphicControlTransparentIndex = 4;
// Its packed byte: bits 2 to 4 the disposal method, bit 1 user input, bit 0 transparency.
inline constexpr std::uint8_t GraphicControlTransparentFlag = 0x01;
inline constexpr std::uint8_t GraphicControlUserInputFlag = 0x02;
inline constexpr int GraphicControlDisposalShift = 2;
inline constexpr std::uint8_t GraphicControlDisposalMask = 0x07; // after the shift

// Disposal methods; 4 to 7 are undefined.
inline constexpr std::uint8_t DisposalNone = 0;       // no disposal specified
inline constexpr std::uint8_t DisposalKeep = 1;       // do not dispose
inline constexpr std::uint8_t DisposalBackground = 2; // restore to background
inline constexpr std::uint8_t DisposalPrevious = 3;   // restore to previous

constexpr std::uint8_t DisposalOf(std::uint8_t packed) {
    return std::uint8_t((packed >> GraphicControlDisposalShift) & GraphicControlDisposalMask);
}
constexpr std::uint8_t PackedDisposal(std::uint8_t disposal) {
    return std::uint8_t((disposal & GraphicControlDisposalMask) << GraphicControlDisposalShift);
}

} // namespace kelmora::gifformat
