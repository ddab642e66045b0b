// kelmora-gif rewrite: load a GIF and write it back through our writer, to
// OUT by the one output rule (platform/graphics/OutputFile.h).
#include "gifcli/GifCli.h"
#include "platform/graphics/OutputFile.h"

namespace kelmora::gifcli {

void RewriteGIF(const std::string& inName, const std::string& outName) {
    TGIFImage image;
    LoadGIF(inName, image);
    TMemoryStream out;
    image.SaveToStream(out);
    WriteFileReplacing(outName, out.Bytes());
}

} // namespace kelmora::gifcli
