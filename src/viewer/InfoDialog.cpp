// The information dialog's texts, made from the image's facts (gif/GIFFacts.h).
#include "viewer/InfoDialog.h"

#include <cstdio>

#include "gif/GIFFacts.h"

namespace kelmora {

namespace {

std::string ColorText(TColor color) {
    if (color == clNone) return "none";
    // Room for "#", six hex digits and the terminating zero: red 255, green 128, blue 0 gives
    // "#FF8000".
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", GetRValue(color), GetGValue(color), GetBValue(color));
    return text;
}

std::string VersionText(int version) {
    switch (version) {
        case 1:
            return "GIF87a";
        case 2:
            return "GIF89a";
        default:
            return "none";
    }
}

// A value outside 0 to 3 is shown as its bare number, so an unusual file still tells what it
// holds.
std::string DisposalText(int disposal) {
    switch (disposal) {
        case 0:
            return "0 (unspecified)";
        case 1:
            return "1 (keep)";
        case 2:
            return "2 (background)";
        case 3:
            return "3 (previous)";
        default:
            return std::to_string(disposal);
    }
}

std::string ColorsText(std::uint32_t count) { return count == 0 ? "none" : std::to_string(count) + " colours"; }

} // namespace

TTableDialogOptions InformationDialog(const TGIFImage& image, const std::string& fileName, int shown) {
    const TImageFacts facts = DescribeImage(image);
    TTableDialogOptions o;
    o.Title = "Information";
    if (!fileName.empty()) o.Facts.emplace_back("File", fileName);
    o.Facts.emplace_back("Version", VersionText(facts.Version));
    o.Facts.emplace_back("Screen", std::to_string(facts.ScreenWidth) + " x " + std::to_string(facts.ScreenHeight));
    o.Facts.emplace_back("Background", ColorText(facts.Background));
    o.Facts.emplace_back("Global colour table", ColorsText(facts.GlobalColors));
    std::string loop = "none (plays once)";
    // Three cases: no loop count keeps the text above, 0 means endless, and another count such as
    // 3 is shown as "3".
    if (facts.LoopCount) loop = *facts.LoopCount == 0 ? "0 (for ever)" : std::to_string(*facts.LoopCount);
    o.Facts.emplace_back("Loop count", loop);
    std::string comment;
    // The line break goes in front of a line, and only once some text is there: "a" and "b" give
    // "a\nb", while empty lines at the start add nothing.
    for (const std::string& line : facts.Comment) comment += (comment.empty() ? "" : "\n") + line;
    o.Facts.emplace_back("Comment", comment.empty() ? "none" : comment);
    o.Facts.emplace_back("Frames", std::to_string(facts.Frames.size()));

    // The cells of each row below are pushed in this same order, nine to a row; a column added or
    // moved here needs the same change there.
    o.Columns = {"Frame",       "Origin",      "Size",       "Delay",        "Disposal",
                 "Transparent", "Local table", "Interlaced", "Encoded bytes"};
    for (std::size_t i = 0; i < facts.Frames.size(); ++i) {
        const TFrameFacts& f = facts.Frames[i];
        o.Rows.push_back({std::to_string(i + 1), std::to_string(f.Origin.X) + ", " + std::to_string(f.Origin.Y),
                          std::to_string(f.Width) + " x " + std::to_string(f.Height), std::to_string(f.DelayMs) + " ms",
                          DisposalText(f.Disposal), ColorText(f.Transparent),
                          f.LocalColorTable ? ColorsText(f.LocalColors) : "no", f.Interlaced ? "yes" : "no",
                          std::to_string(f.EncodedBytes)});
    }
    // Rows count from 0 although their first cell counts from 1, so shown 0 selects the row
    // labelled "1". The sign is tested before the cast, which would turn a negative index into a
    // huge one; an index outside the frames, or an image without any, gives -1.
    o.SelectedRow = shown >= 0 && std::size_t(shown) < facts.Frames.size() ? shown : -1;
    return o;
}

} // namespace kelmora
