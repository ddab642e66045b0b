#pragma once
// The logic of the kelmora-gif command-line tool, as a library so tests can
// call it without a process: the JSON description of an image, a frame's
// colour indices and its PNG form, and the subcommand table.
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gif/GIFImage.h"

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

// Reads a whole GIF file into image without decoding any frame.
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
};

// Loads inName and writes it back through the GIF writer to outName.
void RewriteGIF(const std::string& inName, const std::string& outName, const TRewriteOptions& options = {});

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
};

// The readable names of the reductions ("popularity", "median-cut",
// "fixed-784", "fixed-666", "channel-ramps", "grayscale"); false for others.
bool ReductionByName(const std::string& name, TColorReduction& method);

// Each input (PNG, BMP, ICO, or ANI with its steps and their delays) becomes
// frames of one GIF written to Output; a picture's transparent pixels its
// frame's transparent colour.
void EncodePictures(const TEncodeOptions& options);

// image's frames, each standing for the whole screen (at the origin, over a
// clear screen, as encode makes them), written again as Optimize in
// TEncodeOptions says: the same composed pictures in fewer bytes.
std::unique_ptr<TGIFImage> OptimizeFrames(TGIFImage& image);

// One line per frame: its number, the CRC-32 of its indices (as "indices"
// writes them) and of its composed picture (the RGBA bytes "compose" writes),
// tab-separated; a CRC that cannot be had is "!" and the error's message.
std::string FrameChecksums(const std::string& fileName);

// Runs the tool on args (without the program name): output on out, messages
// on err. Returns the exit status: 0 done, 1 error, 2 usage error.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace kelmora::gifcli
