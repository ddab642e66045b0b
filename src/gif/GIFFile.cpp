// A GIF image written to a file: the whole stream first, then the output rule.
#include "gif/GIFFile.h"

#include "platform/core/OutputFile.h"

namespace kelmora {

void WriteGIF(TGIFImage& image, const std::string& outName) {
    TMemoryStream out;
    image.SaveToStream(out);
    WriteFileReplacing(outName, out.Bytes());
}

} // namespace kelmora
