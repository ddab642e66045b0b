/*
 * Compares a screenshot's pixels with an expected frame and a fixed window layout, and returns the
 * faults as text; an empty list means that everything matched. CheckStartScreenshot settles the
 * sizes first, then runs CheckAnimatorShows on the frame's area, then looks at the border around
 * it, the widgets and the status line. CheckAnimatorShows also works alone, for a frame of another
 * size. The pixel helper tests no bounds itself, so the size checks must come before any reading.
 * The window's face colour is the background in every comparison.
 */
#include "ScreenshotCheck.h"

#include <cstdint>
#include <fstream>
#include <iterator>

#include "platform/core/Exceptions.h"
#include "platform/graphics/PngFormat.h"
#include "platform/graphics/Types.h"

namespace kelmora::shotcheck {

namespace {

// The width must match exactly, but the height is a minimum, since the status line may follow
// below it.
constexpr int ClientWidth = 276, ClientHeight = 317;
// At this place a 70 x 70 frame covers x 43 to 112 and y 95 to 164.
constexpr int AnimatorLeft = 43, AnimatorTop = 95, AnimatorSide = 70;

// The mask drops the top byte, so alpha never makes two pixels differ.
std::uint32_t Pixel(const TBitmap& b, int x, int y) {
    return reinterpret_cast<const std::uint32_t*>(b.ScanLine(y))[x] & 0xFFFFFF;
}

// The face colour as the surface stores it (0xRRGGBB).
std::uint32_t Face() {
    // Resolves the system colour to real components first, then packs them with red highest: red
    // 0xF0, green 0xEE and blue 0xE1 give 0xF0EEE1, comparable with Pixel.
    const TColor c = ColorToRGB(clBtnFace);
    return std::uint32_t(GetRValue(c)) << 16 | std::uint32_t(GetGValue(c)) << 8 | GetBValue(c);
}

std::string Where(const char* name, int x, int y) {
    return std::string(name) + " at " + std::to_string(x) + "," + std::to_string(y);
}

// A native control drawn exactly inside its rectangle: something of it on
// each edge named in Ink, only the window colour in the two pixels outside
// each edge named in Clear (edges: 'l', 't', 'r', 'b').
struct Widget {
    const char* Name;
    // Right and Bottom are exclusive: Rect(4, 4, 86, 29) covers x 4 to 85 and y 4 to 28.
    TRect Bounds;
    std::string Ink;
    std::string Clear;
};

void CheckWidget(const TBitmap& shot, const Widget& w, std::vector<std::string>& faults) {
    const TRect& r = w.Bounds;
    // Takes a half-open rectangle and stops at the first pixel that is not the face colour.
    auto inked = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (Pixel(shot, x, y) != Face()) return true;
        return false;
    };
    for (char e : w.Ink) {
        // One pixel anywhere along the edge is enough. Any letter other than l, r and t is taken
        // as the bottom.
        const bool ok = e == 'l'   ? inked(r.Left, r.Top, r.Left + 1, r.Bottom)
                        : e == 'r' ? inked(r.Right - 1, r.Top, r.Right, r.Bottom)
                        : e == 't' ? inked(r.Left, r.Top, r.Right, r.Top + 1)
                                   : inked(r.Left, r.Bottom - 1, r.Right, r.Bottom);
        if (!ok) faults.push_back(std::string(w.Name) + ": nothing drawn on its edge '" + e + "'");
    }
    for (char e : w.Clear) {
        // The strips lie outside the bounds and leave out the corners: for a Bottom of 29 the rows
        // are 29 and 30, from Left to Right - 1.
        const bool drawn = e == 'l'   ? inked(r.Left - 2, r.Top, r.Left, r.Bottom)
                           : e == 'r' ? inked(r.Right, r.Top, r.Right + 2, r.Bottom)
                           : e == 't' ? inked(r.Left, r.Top - 2, r.Right, r.Top)
                                      : inked(r.Left, r.Bottom, r.Right, r.Bottom + 2);
        if (drawn) faults.push_back(std::string(w.Name) + ": drawn outside its edge '" + e + "'");
    }
}

} // namespace

std::unique_ptr<TBitmap> ReadPngFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EFOpenError("Cannot open file " + path);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    auto picture = std::make_unique<TBitmap>();
    ReadPNG(bytes.data(), bytes.size(), *picture);
    return picture;
}

std::vector<std::string> CheckAnimatorShows(const TBitmap& shot, const TBitmap& frame) {
    if (shot.Width() < AnimatorLeft + frame.Width() || shot.Height() < AnimatorTop + frame.Height())
        return {"screenshot is too small for the frame at the animator's place"};
    std::vector<std::string> faults;
    int wrong = 0;
    for (int y = 0; y < frame.Height(); ++y)
        for (int x = 0; x < frame.Width(); ++x) {
            // Read directly instead of through Pixel, because the alpha byte is needed here.
            const std::uint32_t f = reinterpret_cast<const std::uint32_t*>(frame.ScanLine(y))[x];
            // Only alpha 0 shows the window colour; any other alpha expects the frame's colour
            // unblended.
            const std::uint32_t want = (f >> 24) == 0 ? Face() : (f & 0xFFFFFF);
            // The count rises only on a mismatch, since && skips it otherwise. With 8 wrong pixels
            // the first five are named and the line after the loop gives the total of 8.
            if (Pixel(shot, AnimatorLeft + x, AnimatorTop + y) != want && wrong++ < 5)
                faults.push_back(Where("animator pixel", x, y) + " differs from the frame");
        }
    if (wrong > 5) faults.push_back(std::to_string(wrong) + " animator pixels differ in all");
    return faults;
}

std::vector<std::string> CheckStartScreenshot(const TBitmap& shot, const TBitmap& frame0) {
    std::vector<std::string> faults;
    if (shot.Width() != ClientWidth || shot.Height() < ClientHeight)
        return {"screenshot is " + std::to_string(shot.Width()) + " x " + std::to_string(shot.Height()) +
                ", not 276 x 317 (and the status line under it)"};
    if (frame0.Width() != AnimatorSide || frame0.Height() != AnimatorSide) return {"frame 0 is not 70 x 70"};

    // The animator's rectangle: frame 0 over the window colour, pixel for pixel.
    faults = CheckAnimatorShows(shot, frame0);
    // Around it: the window colour (the rulers lie further out).
    for (int x = AnimatorLeft - 1; x <= AnimatorLeft + AnimatorSide; ++x)
        for (int y : {AnimatorTop - 1, AnimatorTop + AnimatorSide})
            if (Pixel(shot, x, y) != Face()) faults.push_back(Where("pixel around the animator", x, y));

    // Edges where buttons touch are left out of Clear: "Start / Stop" ends at x 86 where "Load
    // file" begins, so the strip outside one is the other's drawing.
    const std::vector<Widget> widgets = {
        {"Start / Stop", Rect(4, 4, 86, 29), "ltb", "ltb"},
        {"Load file", Rect(86, 4, 168, 29), "ltb", "tb"},
        {"Reset size", Rect(168, 4, 250, 29), "ltrb", "rtb"},
        {"Sync Sizing", Rect(8, 38, 99, 55), "l", "ltrb"},
        {"Transparent", Rect(122, 38, 213, 55), "l", "ltrb"},
        {"horizontal up-down", Rect(34, 66, 90, 82), "ltrb", "ltrb"},
        {"vertical up-down", Rect(13, 87, 29, 137), "ltrb", "ltr"},
    };
    for (const Widget& w : widgets) CheckWidget(shot, w, faults);
    // Under the designed area: the status line, with its text.
    if (shot.Height() > ClientHeight) {
        // Counting starts two rows below the designed area, at y 319. A shot 318 or 319 high has
        // no rows to count and so reports the fault, while one of exactly 317 skips the check.
        int ink = 0;
        for (int y = ClientHeight + 2; y < shot.Height(); ++y)
            for (int x = 0; x < ClientWidth; ++x) ink += Pixel(shot, x, y) != Face();
        if (ink < 20) faults.push_back("status line: no text drawn under the designed area");
    }
    return faults;
}

} // namespace kelmora::shotcheck
