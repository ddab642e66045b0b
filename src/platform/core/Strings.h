/*
 * Defines message texts as constants in one namespace and, beside them, three helpers that fill,
 * escape and compare text. An entry with conversions is a printf format: it goes through Format
 * with arguments in the order and of the types it names, and the result is raised or shown, as the
 * cursor reader does when a pixel limit is passed. An entry without conversions is used as it
 * stands. The conversions are the contract between a text and its callers, so a change to them has
 * to be made at the calls as well.
 */
#pragma once
// The application's string table: every fixed text the system shows or raises.
#include <string>
#include <string_view>

namespace kelmora::strings {

// GIF image subsystem
inline constexpr const char* SUnknownGIFVersion = "Unknown GIF version";
inline constexpr const char* SGIFEncodeError = "GIF image encoding error";
inline constexpr const char* SGIFCorrupt = "GIF encoded data is corrupt";
inline constexpr const char* SGIFCodeSize = "GIF code size not in range 2 to 9";
inline constexpr const char* SWrongColorCount = "Wrong number of colors; must be a power of 2";
// Takes an unsigned int and prints at least two upper-case hex digits: 10 gives 0A and 254 gives
// FE.
inline constexpr const char* SUnknownExtension = "Unrecognized extension block: %.2X";
inline constexpr const char* SNoGIFData = "No GIF Data to write";
inline constexpr const char* SGIFSizeChange = "Cannot change the Size of a GIF image";
// Takes a C string, two ints and a long long. A std::int64_t limit has to be cast to long long,
// since on some platforms it is a plain long and would not match %lld.
inline constexpr const char* SGIFTooManyPixels = "GIF %s of %d x %d pixels is over the limit of %lld pixels";
inline constexpr const char* SGIFNoFrames = "The GIF image has no frames";
inline constexpr const char* SGIFNoMemory = "Not enough memory for a GIF %s of %d x %d pixels";
inline constexpr const char* SGIFImageDescription = "CompuServe GIF Image";
inline constexpr const char* SGIFClipboardFormatName = "GIF Image";

// Platform
inline constexpr const char* SReadError = "Stream read error";
inline constexpr const char* SWriteError = "Stream write error";
inline constexpr const char* SFOpenError = "Cannot open file %s";
inline constexpr const char* SFCreateError = "Cannot create file %s";
// Both arguments are C strings, so a std::string goes in through c_str().
inline constexpr const char* SFWriteError = "Cannot write %s: %s";
inline constexpr const char* SAssignError = "Cannot assign a %s to a %s";
// The dot is part of the text, so the extension goes in without its own: xyz gives "(.xyz)".
inline constexpr const char* SUnknownExtensionFile = "Unknown picture file extension (.%s)";
// The index is a signed int, so a negative one shows as it was passed: "(-1)".
inline constexpr const char* SListIndexError = "List index out of bounds (%d)";
// Has no conversions, so it goes straight to the exception. TBitmap raises it for pixels whose
// depth or byte count does not fit the given size.
inline constexpr const char* SInvalidBitmap = "Bitmap image is not valid";
inline constexpr const char* SOutOfResources = "Out of system resources";
inline constexpr const char* SScanLineRange = "Scan line index out of range";
// Takes x before y, as TBitmap::CheckPixel passes them: "Pixel (12, 3) is outside the bitmap".
inline constexpr const char* SPixelRange = "Pixel (%d, %d) is outside the bitmap";
inline constexpr const char* SNil = "nil";
inline constexpr const char* SUnknownClipboardFormat = "Unsupported clipboard format";
inline constexpr const char* SClipboardUnsupported = "Clipboard does not support %s";
inline constexpr const char* SClipboardNotOpen = "Clipboard is not open";
inline constexpr const char* SCannotOpenClipboard = "Cannot open clipboard";
inline constexpr const char* SClipboardNotEmptied = "Clipboard must be emptied before data is put on it";
// Takes an unsigned int, unlike the entries that print an index with %d.
inline constexpr const char* SClipboardDataKind = "Clipboard data handle does not suit format %u";
inline constexpr const char* SInvalidPNG = "PNG image is not valid";
inline constexpr const char* SInvalidIcon = "Icon image is not valid";
inline constexpr const char* SIconSize = "Cannot change the size of an icon";
inline constexpr const char* SInvalidCursor = "Animated cursor image is not valid";
inline constexpr const char* SCursorSize = "Cannot change the size of an animated cursor";
// The arguments are the pixel count, the word frames or steps, and the limit, with both numbers as
// long long. With the default limit it reads "Animated cursor of 300000000 pixels in its frames is
// over the limit of 268435456 pixels".
inline constexpr const char* SCursorTooManyPixels =
    "Animated cursor of %lld pixels in its %s is over the limit of %lld pixels";
inline constexpr const char* SInputTerminal = "Cannot read %s: it is a terminal";
// The byte limit is a long long, so a std::int64_t is cast here too.
inline constexpr const char* SInputTooLarge = "Cannot read %s: it holds more than %lld bytes";
inline constexpr const char* SInputReadError = "Cannot read %s: %s";
inline constexpr const char* SInputEmpty = "Cannot read %s: nothing came from it (a FIFO nobody writes to?)";
inline constexpr const char* SEncodeUnknownInput = "Not a PNG, BMP, ICO or ANI picture";
inline constexpr const char* SReductionEmpty = "Cannot reduce the colours of an empty bitmap";
inline constexpr const char* SReductionDepth = "Colour reduction to %d bits per pixel is not supported";
inline constexpr const char* SReductionMethod = "Unknown colour reduction method (%d)";
inline constexpr const char* SClassNotFound = "Class %s not found";
inline constexpr const char* SInvalidPropertyValue = "Invalid property value";
inline constexpr const char* SUnknownProperty = "Property %s does not exist";
inline constexpr const char* SMethodNotFound = "Method %s not found";
inline constexpr const char* SInvalidMetafile = "Metafile is not valid";
inline constexpr const char* SBitmapDescription = "Bitmaps";
inline constexpr const char* SIconDescription = "Icons";
inline constexpr const char* SMetafileDescription = "Metafiles";
inline constexpr const char* SEnhMetafileDescription = "Enhanced Metafiles";

// Windowing
inline constexpr const char* SParentRequired = "Control '%s' has no parent window";
inline constexpr const char* SControlParentSelf = "A control cannot be its own parent";
inline constexpr const char* SNoWindowSystem = "No window system is installed";
inline constexpr const char* SUnknownError = "Unknown error";
inline constexpr const char* SInvalidWindow = "Invalid window handle (%u)";
inline constexpr const char* SInvalidControl = "Invalid control handle (%u)";
// The adjacent literals join into one string, so the space that ends the first belongs to the
// message.
inline constexpr const char* SNoDisplay =
    "No display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set; QT_QPA_PLATFORM=offscreen runs without "
    "one)";
inline constexpr const char* SCannotOpenDisplay = "Cannot open display %s (no X server answers there)";
inline constexpr const char* SErrorReading = "Error reading %s: %s";
// Takes three C strings; the dot between the first two is in the text, and the last one follows
// the colon.
inline constexpr const char* SErrorReadingProperty = "Error reading %s.%s: %s";
inline constexpr const char* SNotADefinition = "Not a window definition";
// Takes the depth limit as an int, so the text follows the limit when that changes.
inline constexpr const char* SDefinitionTooDeep = "Parts nested more than %d deep";
inline constexpr const char* SDataAfterDefinition = "Data after the end of the definition";
inline constexpr const char* SDuplicateName = "A component named %s already exists";
inline constexpr const char* SNotAComponentClass = "Class %s is not a component";
inline constexpr const char* SPartMissing = "Part %s is missing or of another class";
inline constexpr const char* SNameTooLong = "Name too long for a window definition: %s";

} // namespace kelmora::strings

namespace kelmora {

// printf-style formatting of a string-table entry.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// text as it may go to a terminal: valid UTF-8 passes, control characters
// (C0, DEL and C1) and bytes of no valid sequence become \xNN, so a file
// name in a message cannot move the cursor or change the terminal's state.
std::string PrintableText(std::string_view text);

// Names (extensions, classes, properties, formats) compared without regard to
// the case of ASCII letters. Only A-Z and a-z fold, whatever the process
// locale says: under a Turkish one "GIF" and "gif" stay the same name.
bool SameText(std::string_view a, std::string_view b) noexcept;

} // namespace kelmora
