#include "ScreenshotCheck.h"

#include <cstdint>
#include <fstream>
#include <iterator>

#include "platform/graphics/Exceptions.h"
#include "platform/graphics/PngFormat.h"
#include "platform/graphics/Types.h"

namespace kelmora::shotcheck {

namespace {

constexpr int ClientWidth = 276, ClientHeight = 317;
constexpr int AnimatorLeft = 43, AnimatorTop = 95, AnimatorSide = 70;

std::uint32_t Pixel(const TBitmap& B, int X, int Y) {
    return reinterpret_cast<const std::uint32_t*>(B.ScanLine(Y))[X] & 0xFFFFFF;
}

// The face colour as the surface stores it (0xRRGGBB).
std::uint32_t Face() {
    const TColor c = ColorToRGB(clBtnFace);
    return std::uint32_t(GetRValue(c)) << 16 | std::uint32_t(GetGValue(c)) << 8 | GetBValue(c);
}

std::string Where(const char* Name, int X, int Y) {
    return std::string(Name) + " at " + std::to_string(X) + "," + std::to_string(Y);
}

// A native control drawn exactly inside its rectangle: something of it on
// each edge named in Ink, only the window colour in the two pixels outside
// each edge named in Clear (edges: 'l', 't', 'r', 'b').
struct Widget {
    const char* Name;
    TRect Bounds;
    std::string Ink;
    std::string Clear;
};

void CheckWidget(const TBitmap& Shot, const Widget& W, std::vector<std::string>& Faults) {
    const TRect& r = W.Bounds;
    auto inked = [&](int X0, int Y0, int X1, int Y1) {
        for (int y = Y0; y < Y1; ++y)
            for (int x = X0; x < X1; ++x)
                if (Pixel(Shot, x, y) != Face()) return true;
        return false;
    };
    for (char e : W.Ink) {
        const bool ok = e == 'l'   ? inked(r.Left, r.Top, r.Left + 1, r.Bottom)
                        : e == 'r' ? inked(r.Right - 1, r.Top, r.Right, r.Bottom)
                        : e == 't' ? inked(r.Left, r.Top, r.Right, r.Top + 1)
                                   : inked(r.Left, r.Bottom - 1, r.Right, r.Bottom);
        if (!ok) Faults.push_back(std::string(W.Name) + ": nothing drawn on its edge '" + e + "'");
    }
    for (char e : W.Clear) {
        const bool drawn = e == 'l'   ? inked(r.Left - 2, r.Top, r.Left, r.Bottom)
                           : e == 'r' ? inked(r.Right, r.Top, r.Right + 2, r.Bottom)
                           : e == 't' ? inked(r.Left, r.Top - 2, r.Right, r.Top)
                                      : inked(r.Left, r.Bottom, r.Right, r.Bottom + 2);
        if (drawn) Faults.push_back(std::string(W.Name) + ": drawn outside its edge '" + e + "'");
    }
}

} // namespace

std::unique_ptr<TBitmap> ReadPngFile(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    if (!in) throw EFOpenError("Cannot open file " + Path);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    auto picture = std::make_unique<TBitmap>();
    ReadPNG(bytes.data(), bytes.size(), *picture);
    return picture;
}

std::vector<std::string> CheckStartScreenshot(const TBitmap& Shot, const TBitmap& Frame0) {
    std::vector<std::string> faults;
    if (Shot.Width() != ClientWidth || Shot.Height() != ClientHeight)
        return {"screenshot is " + std::to_string(Shot.Width()) + " x " + std::to_string(Shot.Height()) +
                ", not 276 x 317"};
    if (Frame0.Width() != AnimatorSide || Frame0.Height() != AnimatorSide) return {"frame 0 is not 70 x 70"};

    // The animator's rectangle: frame 0 over the window colour, pixel for pixel.
    int wrong = 0;
    for (int y = 0; y < AnimatorSide; ++y)
        for (int x = 0; x < AnimatorSide; ++x) {
            const std::uint32_t f = reinterpret_cast<const std::uint32_t*>(Frame0.ScanLine(y))[x];
            const std::uint32_t want = (f >> 24) == 0 ? Face() : (f & 0xFFFFFF);
            if (Pixel(Shot, AnimatorLeft + x, AnimatorTop + y) != want && wrong++ < 5)
                faults.push_back(Where("animator pixel", x, y) + " differs from frame 0");
        }
    if (wrong > 5) faults.push_back(std::to_string(wrong) + " animator pixels differ in all");
    // Around it: the window colour (the rulers lie further out).
    for (int x = AnimatorLeft - 1; x <= AnimatorLeft + AnimatorSide; ++x)
        for (int y : {AnimatorTop - 1, AnimatorTop + AnimatorSide})
            if (Pixel(Shot, x, y) != Face()) faults.push_back(Where("pixel around the animator", x, y));

    const std::vector<Widget> widgets = {
        {"Start / Stop", Rect(4, 4, 86, 29), "ltb", "ltb"},
        {"Load file", Rect(86, 4, 168, 29), "ltb", "tb"},
        {"Reset size", Rect(168, 4, 250, 29), "ltrb", "rtb"},
        {"Sync Sizing", Rect(8, 38, 99, 55), "l", "ltrb"},
        {"Transparent", Rect(122, 38, 213, 55), "l", "ltrb"},
        {"horizontal up-down", Rect(34, 66, 90, 82), "ltrb", "ltrb"},
        {"vertical up-down", Rect(13, 87, 29, 137), "ltrb", "ltr"},
    };
    for (const Widget& w : widgets) CheckWidget(Shot, w, faults);
    return faults;
}

} // namespace kelmora::shotcheck
