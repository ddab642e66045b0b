#pragma once
// Clipboard formats registered by name: the same name (letter case ignored)
// always gives the same 16-bit number, from 0xC000 up, for the life of the
// process. Numbers below 0xC000 are the standard formats.
#include <cstdint>
#include <string>

namespace kelmora {

using TClipboardFormat = std::uint16_t;

inline constexpr TClipboardFormat CF_BITMAP = 2;
inline constexpr TClipboardFormat CF_PALETTE = 9;
inline constexpr TClipboardFormat CF_DIB = 8;
inline constexpr TClipboardFormat FirstRegisteredClipboardFormat = 0xC000;

// Registers name (or finds it); returns its number. Never unregistered.
TClipboardFormat RegisterClipboardFormat(const std::string& name);
// The registered name of a number, or "" when none has it.
std::string GetClipboardFormatName(TClipboardFormat format);

} // namespace kelmora
