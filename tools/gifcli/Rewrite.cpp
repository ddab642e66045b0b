// kelmora-gif rewrite: load a GIF and write it back through our writer, to
// OUT by the one output rule (platform/graphics/OutputFile.h).
#include "gifcli/GifCli.h"
#include "platform/graphics/OutputFile.h"

namespace kelmora::gifcli {

void RewriteGIF(const std::string& inName, const std::string& outName, const TRewriteOptions& options) {
    TGIFImage image;
    LoadGIF(inName, image);
    if (options.ChangeLoop) image.SetLoopCount(options.Loop);
    WriteGIF(image, outName);
}

void WriteGIF(TGIFImage& image, const std::string& outName) {
    TMemoryStream out;
    image.SaveToStream(out);
    WriteFileReplacing(outName, out.Bytes());
}

} // namespace kelmora::gifcli
