// kelmora-gif info: the image described as JSON from its stores, without decoding.
#include <sstream>

#include "gif/GIFFacts.h"
#include "gifcli/GifCli.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Strings.h"

namespace kelmora::gifcli {

// Loads a GIF without decoding its frames and describes it as JSON text. InfoJson takes an already
// filled image, asks DescribeImage for its facts and streams them out by hand in a fixed key
// order, with FrameJson rendering each element of the frames array. Text passes through JsonString
// and colours through JsonColor, which supply their own quotes, so the literals here add none
// around them.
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
    ReadInputFile(fileName, stream); // its errors name the file in their text
    try {
        image.ReadGIFStream(stream.GetSize(), stream, false);
    } catch (Exception& e) {
        // What the file holds is at fault: the report names it.
        if (e.FileName().empty()) e.SetFileName(fileName);
        // A bare throw passes on the same exception object, with its derived type and the name
        // just set; "throw e" would slice it to Exception.
        throw;
    }
}

namespace {

// A stream prints a bool as 1 or 0 by default, which JSON would read as a number.
std::string JsonBool(bool value) { return value ? "true" : "false"; }

// Gives one object with no newline or trailing comma; InfoJson places the separators.
std::string FrameJson(const TFrameFacts& frame) {
    std::ostringstream out;
    out << "{\"origin\": [" << frame.Origin.X << ", " << frame.Origin.Y << "]"
        << ", \"size\": [" << frame.Width << ", " << frame.Height << "]"
        << ", \"interlaced\": " << JsonBool(frame.Interlaced)
        << ", \"local_color_table\": " << JsonBool(frame.LocalColorTable) << ", \"bit_depth\": " << frame.BitDepth
        << ", \"delay_ms\": " << frame.DelayMs << ", \"disposal\": " << frame.Disposal
        << ", \"transparent\": " << JsonColor(frame.Transparent) << ", \"extensions\": [";
    for (std::size_t i = 0; i < frame.Extensions.size(); ++i)
        out << (i ? ", " : "") << JsonString(ExtensionKindName(frame.Extensions[i]));
    out << "], \"encoded_bytes\": " << frame.EncodedBytes << "}";
    return out.str();
}

} // namespace

std::string InfoJson(const TGIFImage& image) {
    const TImageFacts facts = DescribeImage(image);
    std::ostringstream out;
    out << "{\n"
        << "  \"version\": " << facts.Version << ",\n"
        << "  \"screen\": {\"width\": " << facts.ScreenWidth << ", \"height\": " << facts.ScreenHeight << "},\n"
        << "  \"background\": " << JsonColor(facts.Background) << ",\n"
        << "  \"global_colors\": " << facts.GlobalColors << ",\n"
        << "  \"aspect_ratio\": " << facts.AspectRatio << ",\n"
        << "  \"color_resolution\": " << facts.ColorResolution << ",\n"
        << "  \"comment\": [";
    for (std::size_t i = 0; i < facts.Comment.size(); ++i) out << (i ? ", " : "") << JsonString(facts.Comment[i]);
    out << "],\n  \"loop_count\": ";
    // Tests presence, not value: a count of 0 (for ever) prints as 0, and null means there is
    // none.
    if (facts.LoopCount)
        out << *facts.LoopCount;
    else
        out << "null";
    out << ",\n  \"applications\": [";
    for (std::size_t i = 0; i < facts.Applications.size(); ++i)
        out << (i ? ", " : "") << JsonString(facts.Applications[i]);
    out << "],\n  \"frames\": [";
    for (std::size_t i = 0; i < facts.Frames.size(); ++i)
        out << (i ? ",\n    " : "\n    ") << FrameJson(facts.Frames[i]);
    // Without frames the bracket closes at once, giving "[]"; otherwise it goes on its own line
    // after the last frame.
    out << (facts.Frames.empty() ? "]\n" : "\n  ]\n") << "}\n";
    return out.str();
}

} // namespace kelmora::gifcli
