#pragma once
// Row-by-row access to a decoded frame's colour indices, so a large frame
// never needs a second full-size copy.
#include <cstdint>
#include <functional>

#include "gif/GIFImage.h"

namespace kelmora::gifcli {

// Decodes frame and calls visit once per row, top to bottom, with width
// indices (one byte each). Nothing for an empty bitmap.
void ForEachIndexRow(TGIFFrame& frame, const std::function<void(const std::uint8_t* row, int width)>& visit);

// As ForEachIndexRow, but a run of rows with the same indices is visited
// once, with the number of rows in it: a frame that is mostly one index is
// unpacked a row at a time, not once per row.
void ForEachIndexRowRun(TGIFFrame& frame,
                        const std::function<void(const std::uint8_t* row, int width, int rows)>& visit);

} // namespace kelmora::gifcli
