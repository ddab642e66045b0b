// kelmora-gif info: the image described as JSON from its stores, without decoding.
#include <filesystem>
#include <sstream>

#include "gifcli/GifCli.h"
#include "platform/graphics/Exceptions.h"
#include "platform/graphics/Strings.h"

namespace kelmora::gifcli {

const char* ExtensionKindName(TGIFExtensionKind Kind) {
    switch (Kind) {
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

void LoadGIF(const std::string& FileName, TGIFImage& Image) {
    // A directory opens for reading but has no meaningful size.
    std::error_code ec;
    if (std::filesystem::is_directory(FileName, ec)) throw EFOpenError(Format(strings::SFOpenError, FileName.c_str()));
    TFileStream stream(FileName, TFileMode::fmOpenRead);
    Image.ReadGIFStream(stream.GetSize() - stream.GetPosition(), stream, false);
}

namespace {

std::string JsonBool(bool Value) { return Value ? "true" : "false"; }

std::string FrameJson(const TGIFFrame& Frame) {
    const TGIFItem& item = *Frame.GIFItem();
    std::ostringstream out;
    out << "{\"origin\": [" << Frame.Origin().X << ", " << Frame.Origin().Y << "]"
        << ", \"size\": [" << item.ImageWidth << ", " << item.ImageHeight << "]"
        << ", \"interlaced\": " << JsonBool(Frame.Interlaced())
        << ", \"local_color_table\": " << JsonBool(Frame.LocalColorTableFlag())
        << ", \"bit_depth\": " << int(item.BitDepth) << ", \"delay_ms\": " << Frame.DelayTime()
        << ", \"disposal\": " << int(Frame.DisposalMethod())
        << ", \"transparent\": " << JsonColor(Frame.TransparentColor()) << ", \"extensions\": [";
    if (const TExtensionList* list = Frame.ExtensionList()) {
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

std::string InfoJson(const TGIFImage& Image) {
    const TGIFData& data = *Image.GIFData();
    std::ostringstream out;
    out << "{\n"
        << "  \"version\": " << int(Image.Version()) << ",\n"
        << "  \"screen\": {\"width\": " << Image.ScreenWidth() << ", \"height\": " << Image.ScreenHeight() << "},\n"
        << "  \"background\": " << JsonColor(Image.BackgroundColor()) << ",\n"
        << "  \"global_colors\": " << data.Colors.Count << ",\n"
        << "  \"aspect_ratio\": " << int(data.AspectRatio) << ",\n"
        << "  \"color_resolution\": " << int(data.ColorResolution) << ",\n"
        << "  \"comment\": [";
    for (int i = 0; i < data.CommentLines.Count(); ++i) out << (i ? ", " : "") << JsonString(data.CommentLines[i]);
    out << "],\n  \"frames\": [";
    for (int i = 0; i < Image.FrameCount(); ++i) out << (i ? ",\n    " : "\n    ") << FrameJson(*Image.FrameAt(i));
    out << (Image.FrameCount() ? "\n  ]\n" : "]\n") << "}\n";
    return out.str();
}

} // namespace kelmora::gifcli
