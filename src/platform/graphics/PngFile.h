#pragma once
// PNG files written row by row: rows go straight to libpng as they are
// made, and libpng's bytes straight to the output (OutputFile.h: a regular
// file is replaced once the whole picture is written, anything else is
// written in place). kelmora-gif and the viewer's saving share it.
#include <cstdint>
#include <functional>
#include <string>

namespace kelmora {

class TBitmap;

enum class TPngColor { Rgb, Rgba };

// Fills row (width pixels of 3 or 4 bytes) with picture row y, top first.
using TPngRowSource = std::function<void(int y, std::uint8_t* row)>;

// Writes an 8-bit PNG of width x height to path ("-": standard output).
// Raises EFOpenError when the output cannot be opened, EWriteError when
// writing fails, each with the reason.
void WritePngFile(const std::string& path, int width, int height, TPngColor color, const TPngRowSource& rows);

// A pf32bit bitmap as an 8-bit RGBA PNG.
void WriteRGBAPNG(const TBitmap& picture, const std::string& path);

} // namespace kelmora
