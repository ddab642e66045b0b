// kelmora-gif rewrite: load a GIF and write it back through our writer, to
// OUT by the one output rule (platform/graphics/OutputFile.h).
#include "gif/GIFFile.h"
#include "gifcli/GifCli.h"

namespace kelmora::gifcli {

void RewriteGIF(const std::string& inName, const std::string& outName, const TRewriteOptions& options) {
    TGIFImage image;
    LoadGIF(inName, image);
    if (options.ChangeLoop) image.SetLoopCount(options.Loop);
    WriteGIF(image, outName);
}

} // namespace kelmora::gifcli
