// kelmora-gif info: the image described as JSON from its stores, without decoding.
#include <sstream>

#include "gifcli/GifCli.h"
#include "platform/graphics/Exceptions.h"
#include "platform/graphics/Strings.h"

namespace kelmora::gifcli {

const char* ExtensionKindName(TGIFExtensionKind kind) {
    switch (kind) {
        case ekGraphicControl:
            return "graphic_control";
        case ekPlainText:
            return "plain_text";
        case ekApplication:
            return "application";
        case ekComment:
            return "comment";
    }
    return "unknown";
}

void LoadGIF(const std::string& fileName, TGIFImage& image) {
    TMemoryStream stream;
    ReadInputFile(fileName, stream);
    image.ReadGIFStream(stream.GetSize(), stream, false);
}

namespace {

std::string JsonBool(bool value) { return value ? "true" : "false"; }

std::string FrameJson(const TGIFFrame& frame) {
    const TGIFItem& item = *frame.GIFItem();
    std::ostringstream out;
    out << "{\"origin\": [" << frame.Origin().X << ", " << frame.Origin().Y << "]"
        << ", \"size\": [" << item.ImageWidth << ", " << item.ImageHeight << "]"
        << ", \"interlaced\": " << JsonBool(frame.Interlaced())
        << ", \"local_color_table\": " << JsonBool(frame.LocalColorTableFlag())
        << ", \"bit_depth\": " << int(item.BitDepth) << ", \"delay_ms\": " << frame.DelayTime()
        << ", \"disposal\": " << int(frame.DisposalMethod())
        << ", \"transparent\": " << JsonColor(frame.TransparentColor()) << ", \"extensions\": [";
    if (const TExtensionList* list = frame.ExtensionList()) {
        bool first = true;
        for (int i = 0; i < list->Count(); ++i) {
            const TExtension* ext = list->Get(i);
            if (!ext) continue;
            out << (first ? "" : ", ") << JsonString(ExtensionKindName(ext->Kind()));
            first = false;
        }
    }
    out << "], \"encoded_bytes\": " << (item.EncodedData ? item.EncodedData->GetSize() : 0) << "}";
    return out.str();
}

} // namespace

std::string InfoJson(const TGIFImage& image) {
    const TGIFData& data = *image.GIFData();
    std::ostringstream out;
    out << "{\n"
        << "  \"version\": " << int(image.Version()) << ",\n"
        << "  \"screen\": {\"width\": " << image.ScreenWidth() << ", \"height\": " << image.ScreenHeight() << "},\n"
        << "  \"background\": " << JsonColor(image.BackgroundColor()) << ",\n"
        << "  \"global_colors\": " << data.Colors.Count << ",\n"
        << "  \"aspect_ratio\": " << int(data.AspectRatio) << ",\n"
        << "  \"color_resolution\": " << int(data.ColorResolution) << ",\n"
        << "  \"comment\": [";
    for (int i = 0; i < data.CommentLines.Count(); ++i) out << (i ? ", " : "") << JsonString(data.CommentLines[i]);
    out << "],\n  \"loop_count\": ";
    if (data.LoopCount)
        out << *data.LoopCount;
    else
        out << "null";
    out << ",\n  \"applications\": [";
    bool first = true;
    for (const TGIFApplicationBlock& block : data.ApplicationBlocks) {
        if (!block.Extension) continue;
        const auto* id = reinterpret_cast<const char*>(block.Extension->FixedBlock().data() + 1);
        out << (first ? "" : ", ") << JsonString(std::string_view(id, ApplicationFixedSize - 1));
        first = false;
    }
    out << "],\n  \"frames\": [";
    for (int i = 0; i < image.FrameCount(); ++i) out << (i ? ",\n    " : "\n    ") << FrameJson(*image.FrameAt(i));
    out << (image.FrameCount() ? "\n  ]\n" : "]\n") << "}\n";
    return out.str();
}

} // namespace kelmora::gifcli
