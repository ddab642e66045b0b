#pragma once
// The logic of the kelmora-gif command-line tool, as a library so tests can
// call it without a process: the JSON description of an image, a frame's
// colour indices and its PNG form, and the subcommand table.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gif/GIFImage.h"
#include "platform/graphics/ColorReduction.h"

namespace kelmora::gifcli {

// A JSON string literal (quotes included). Valid UTF-8 passes through; '"',
// '\' and control characters are escaped, and so is every byte that is not
// part of a valid UTF-8 sequence, as \u00XX.
std::string JsonString(std::string_view bytes);

// "#RRGGBB", or null for clNone.
std::string JsonColor(TColor color);

// The name of an extension kind in the JSON ("graphic_control", ...).
const char* ExtensionKindName(TGIFExtensionKind kind);

// Inputs of more bytes are not read.
inline constexpr std::int64_t MaxInputBytes = std::int64_t(1) << 30;

// The whole of the input fileName into `into` (position 0): a regular file
// to its end whatever size it reports, a FIFO, pipe or device as a stream
// (one nobody writes to gives no bytes, and is refused). A directory, a
// terminal, a failed read, more than maxBytes, or an empty stream:
// EFOpenError or EReadError naming the file.
void ReadInputFile(const std::string& fileName, TMemoryStream& into, std::int64_t maxBytes = MaxInputBytes);

// Reads a whole GIF file into image without decoding any frame; an error in
// what the file holds carries its name (Exception::FileName).
void LoadGIF(const std::string& fileName, TGIFImage& image);

// The image as a JSON document of its facts (version, screen, colours,
// comment, loop count, application extensions, frames).
std::string InfoJson(const TGIFImage& image);

// frame's colour indices, rows top to bottom, one byte per pixel (decodes it).
std::vector<std::uint8_t> FrameIndices(TGIFFrame& frame);

// frame as an 8-bit RGB PNG through its bitmap's colour table (decodes it).
void WriteFramePNG(TGIFFrame& frame, const std::string& fileName);

// What `rewrite` changes on the way: the loop count, when ChangeLoop is set
// (to Loop: absent for none, 0 for ever, else N).
struct TRewriteOptions {
    bool ChangeLoop = false;
    std::optional<std::uint16_t> Loop;
    // Re-encoded as encode does with these colours and dithering, kept only
    // when smaller than the plain rewrite.
    bool Optimize = false;
    int Colors = 256;
    TDither Dither = TDither::None;
};

// Loads inName and writes it back through the GIF writer to outName.
void RewriteGIF(const std::string& inName, const std::string& outName, const TRewriteOptions& options = {});

// Which colour tables encode makes without --reduction: one for every frame,
// one per frame, or the one table when it loses little against per-frame ones.
enum class TPaletteKind : std::uint8_t { Global, PerFrame, Auto };

// What `encode` is asked: inputs in frame order, the output, the delay of
// every frame not from an animated cursor, the reduction of pictures of more
// than 8 bits per pixel, and a loop count (0: for ever) when one is wanted.
struct TEncodeOptions {
    std::string Output;
    std::vector<std::string> Inputs;
    std::optional<std::uint32_t> DelayMs;
    TColorReduction Reduction = rmPopularity;
    std::optional<std::uint16_t> Loop;
    // A picture (an animated cursor: its frames, and its steps) of more
    // pixels is refused before it is decoded.
    std::int64_t MaxPixels = TGIFImage::MaxPixels();
    // Each frame written as what changed from the screen before it (a
    // rectangle, unchanged pixels transparent where that is smaller),
    // identical frames merged; the composed pictures stay the same.
    bool Optimize = true;
    // Reduction by one table over the frames: ReductionGiven unset, the
    // default. At most Colors entries per table (2 to 256).
    bool ReductionGiven = false;
    int Colors = 256;
    TPaletteKind Palette = TPaletteKind::Auto;
    TDither Dither = TDither::None;
    // Delays given are kept to MinDelayCs at least.
    bool MinDelay = true;
    // Called as work goes: what is done of a total, in a stage ("reading
    // inputs", "writing frames").
    std::function<void(const char* stage, std::size_t done, std::size_t total)> Progress;
};

// A GIF delay is a 16-bit count of hundredths.
inline constexpr std::uint32_t MaxDelayMs = 655350;
// The shortest delay players show as asked (shorter ones they slow down).
inline constexpr std::uint32_t MinDelayCs = 2;

// The readable names of the reductions ("popularity", "median-cut",
// "fixed-784", "fixed-666", "channel-ramps", "grayscale"); false for others.
bool ReductionByName(const std::string& name, TColorReduction& method);

// Each input (PNG, BMP, ICO, or ANI with its steps and their delays) becomes
// frames of one GIF written to Output; a picture's transparent pixels its
// frame's transparent colour.
void EncodePictures(const TEncodeOptions& options);
// The same GIF into out (position at its end), no file written.
void EncodeToStream(const TEncodeOptions& options, TMemoryStream& out);

// An animation as whole screens: 0xFFRRGGBB where a pixel shows, 0 where it
// is clear; delays in hundredths.
struct TScreens {
    int Width = 0, Height = 0;
    std::vector<std::vector<std::uint32_t>> Frames;
    std::vector<std::uint32_t> DelaysCs;
    std::optional<std::uint16_t> Loop;
    // How far (squared RGB distance) the optimiser may code a pixel off its
    // colour to make the data shorter; 0: exactly.
    std::uint32_t Tolerance = 0;
};

// image's frames, each standing for the whole screen (at its origin over a
// clear screen, as encode makes them), with delays and loop count.
TScreens ScreensOf(TGIFImage& image);

// screens as a GIF image. Optimised: identical neighbours merged, each frame
// the rectangle that changed, unchanged pixels transparent where smaller;
// else whole frames. Either way the same composed pictures, with one global
// table when all colours fit in it, and each table at the next power of two
// of its colours; a global table of at most maxColors entries. Every screen
// must hold at most 256 colours, transparency included.
std::unique_ptr<TGIFImage> WriteScreens(
    const TScreens& screens, bool optimize, int maxColors = 256,
    const std::function<void(const char* stage, std::size_t done, std::size_t total)>& progress = {});

// One line per frame: its number, the CRC-32 of its indices (as "indices"
// writes them) and of its composed picture (the RGBA bytes "compose" writes),
// tab-separated; a CRC that cannot be had is "!" and the error's message.
std::string FrameChecksums(const std::string& fileName);

// Runs the tool on args (without the program name): output on out, messages
// on err. Returns the exit status: 0 done, 1 error, 2 usage error.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace kelmora::gifcli
