#pragma once
// Row-by-row access to a decoded frame's colour indices, so a large frame
// never needs a second full-size copy.
#include <cstdint>
#include <functional>

#include "gif/GIFImage.h"

namespace kelmora::gifcli {

// Decodes Frame and calls Visit once per row, top to bottom, with Width
// indices (one byte each). Nothing for an empty bitmap.
void ForEachIndexRow(TGIFFrame& Frame, const std::function<void(const std::uint8_t* Row, int Width)>& Visit);

} // namespace kelmora::gifcli
