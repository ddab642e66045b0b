// kelmora-gif rewrite: load a GIF and write it back through our writer, to
// OUT by the one output rule (platform/core/OutputFile.h).
#include "gif/GIFFile.h"
#include "gifcli/GifCli.h"
#include "platform/core/OutputFile.h"

namespace kelmora::gifcli {

void RewriteGIF(const std::string& inName, const std::string& outName, const TRewriteOptions& options) {
    TGIFImage image;
    LoadGIF(inName, image);
    if (options.ChangeLoop) image.SetLoopCount(options.Loop);
    if (!options.Optimize) {
        WriteGIF(image, outName);
        return;
    }
    TMemoryStream plain;
    image.SaveToStream(plain);
    TEncodeOptions encode;
    encode.Inputs = {inName};
    encode.Colors = options.Colors;
    encode.Dither = options.Dither;
    encode.MinDelay = false; // the delays stay as they are
    encode.MaxPixels = TGIFImage::MaxPixels();
    TMemoryStream optimized;
    EncodeToStream(encode, optimized);
    if (options.ChangeLoop) {
        // The loop count asked for, none included.
        TGIFImage again;
        optimized.SetPosition(0);
        again.LoadFromStream(optimized);
        again.SetLoopCount(options.Loop);
        optimized.SetSize(0);
        again.SaveToStream(optimized);
    }
    WriteFileReplacing(outName, optimized.GetSize() < plain.GetSize() ? optimized.Bytes() : plain.Bytes());
}

} // namespace kelmora::gifcli
