/*
 * Holds fixed message texts as compile-time pointers to literals, so they need no start-up
 * initialisation and can be used even while static objects are being built. Entries with %
 * placeholders are meant for Format, which measures the result with one vsnprintf pass and writes
 * it with a second. The arguments must match the placeholders in type and order, which the format
 * attribute lets the compiler check.
 */
#pragma once
// The application's string table: every fixed text the system shows or raises.
#include <string>

namespace kelmora::strings {

// GIF image subsystem
inline constexpr const char* SUnknownGIFVersion = "Unknown GIF version";
inline constexpr const char* SGIFEncodeError = "GIF image encoding error";
inline constexpr const char* SGIFCorrupt = "GIF encoded data is corrupt";
inline constexpr const char* SGIFCodeSize = "GIF code size not in range 2 to 9";
inline constexpr const char* SWrongColorCount = "Wrong number of colors; must be a power of 2";
// Takes one int and prints at least two upper-case hex digits: 5 gives 05, 254 gives FE.
inline constexpr const char* SUnknownExtension = "Unrecognized extension block: %.2X";
inline constexpr const char* SNoGIFData = "No GIF Data to write";
inline constexpr const char* SGIFSizeChange = "Cannot change the Size of a GIF image";
inline constexpr const char* SGIFTooLarge = "GIF frame too large to decode (%d x %d)";
inline constexpr const char* SGIFWriteUnavailable = "Writing GIF images is not available";

// Platform
inline constexpr const char* SReadError = "Stream read error";
// WritePngFile appends a colon and libpng's own message to this text.
inline constexpr const char* SWriteError = "Stream write error";
inline constexpr const char* SFOpenError = "Cannot open file \"%s\"";
inline constexpr const char* SFCreateError = "Cannot create file \"%s\"";
inline constexpr const char* SAssignError = "Cannot assign a %s to a %s";
// The dot is part of the text, so the extension goes in without one: bmp gives (.bmp).
inline constexpr const char* SUnknownExtensionFile = "Unknown picture file extension (.%s)";
inline constexpr const char* SListIndexError = "List index out of bounds (%d)";
inline constexpr const char* SInvalidBitmap = "Bitmap image is not valid";
inline constexpr const char* SOutOfResources = "Out of system resources";
inline constexpr const char* SScanLineRange = "Scan line index out of range";
inline constexpr const char* SPixelRange = "Pixel (%d, %d) is outside the bitmap";
inline constexpr const char* SNil = "nil";

// Windowing
inline constexpr const char* SParentRequired = "Control '%s' has no parent window";
inline constexpr const char* SControlParentSelf = "A control cannot be its own parent";
inline constexpr const char* SNoWindowSystem = "No window system is installed";
inline constexpr const char* SUnknownError = "Unknown error";
// %u takes an unsigned int, while a THandle is a std::uintptr_t, wider on 64-bit systems, so such
// a value needs a cast first.
inline constexpr const char* SInvalidWindow = "Invalid window handle (%u)";
inline constexpr const char* SInvalidControl = "Invalid control handle (%u)";
inline constexpr const char* SNoDisplay =
    "No display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set; QT_QPA_PLATFORM=offscreen runs without one)";

} // namespace kelmora::strings

namespace kelmora {

// printf-style formatting of a string-table entry.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace kelmora
