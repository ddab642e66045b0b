#pragma once
// The one PNG writer of kelmora-gif: rows go straight to libpng as they are
// made, into a temporary file beside the target that is renamed into place
// only once the whole picture is written. A failure removes the temporary
// file and nothing else, so the target is never truncated or removed.
#include <cstdint>
#include <functional>
#include <string>

namespace kelmora::gifcli {

enum class TPngColor { Rgb, Rgba };

// Fills row (width pixels of 3 or 4 bytes) with picture row y, top first.
using TPngRowSource = std::function<void(int y, std::uint8_t* row)>;

// Writes an 8-bit PNG of width x height to path. A path naming something
// that is not a regular file (a device, a pipe) is written in place; a
// symbolic link is followed and the file it names is replaced. Raises
// EFOpenError when no file can be made, EWriteError when writing fails.
void WritePngFile(const std::string& path, int width, int height, TPngColor color, const TPngRowSource& rows);

} // namespace kelmora::gifcli
