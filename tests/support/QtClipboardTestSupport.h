#pragma once
// For tests of the Qt clipboard: the system clipboard's MIME data, read and
// replaced as another program would, without any Qt type in the interface.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/Bitmap.h"

namespace kelmora::qttest {

// The MIME types offered now, in order.
std::vector<std::string> ClipboardMimeTypes();
// The bytes offered under type; empty when none.
std::vector<std::uint8_t> ClipboardMimeData(const std::string& type);
bool ClipboardHasImage();
// Replaces the system clipboard's content by these bytes under their types,
// or by picture alone.
struct TMimePart {
    std::string Type;
    std::vector<std::uint8_t> Bytes;
};
void SetClipboardMimeData(const std::vector<TMimePart>& parts);
void SetClipboardImage(TBitmap& picture);

} // namespace kelmora::qttest
