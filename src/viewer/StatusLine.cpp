/*
 * Turns a snapshot of the viewer's state into two lines of text and paints them under a two-pixel
 * rule. SetInfo builds the lines with StatusLines, compares them with those held in FLines and
 * invalidates just what differs; Paint later draws from FLines alone. LineRect, HeightFor and
 * Paint each work out the same layout from the height of "Ag", so a change to one has to be made
 * in the others.
 */
#include "viewer/StatusLine.h"

#include <cmath>
#include <filesystem>

#include "platform/windowing/Forms.h"

namespace kelmora {

namespace {

// Pixels around the text and between the line above and the text.
constexpr int Margin = 3;
const std::string Gap = "   ";

// image must not be 0, which ZoomText checks first. Rounds to the nearest: 150 of 400 is 37.5 and
// gives 38.
int Percent(int shown, int image) { return int(std::lround(100.0 * shown / image)); }

// A path that ends in a separator has no file name part and is shown whole.
std::string BaseName(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    return name.empty() ? path : name;
}

} // namespace

std::string ZoomText(int shown, int image, int shownHeight, int imageHeight) {
    if (image <= 0 || imageHeight <= 0) return "";
    const int x = Percent(shown, image), y = Percent(shownHeight, imageHeight);
    // The rounded figures are compared, so 401 x 300 shown for a 400 x 300 image reads "100%".
    if (x == y) return std::to_string(x) + "%";
    return std::to_string(x) + "% x " + std::to_string(y) + "%";
}

std::vector<std::string> StatusLines(const TStatusInfo& info) {
    std::string first = info.Pasted             ? "pasted picture"
                        : info.FileName.empty() ? "built-in animation"
                                                : BaseName(info.FileName);
    std::string second;
    if (info.FrameCount > 0) {
        first += Gap + std::to_string(info.ImageWidth) + " x " + std::to_string(info.ImageHeight);
        second = std::to_string(info.Frame + 1) + " / " + std::to_string(info.FrameCount) + Gap +
                 std::to_string(info.DelayMs) + " ms" + Gap;
        if (const std::string zoom = ZoomText(info.ShownWidth, info.ImageWidth, info.ShownHeight, info.ImageHeight);
            !zoom.empty())
            second += zoom + Gap;
    } else {
        first += Gap + "no frames";
    }
    // Without frames this is the whole second line, such as "x1   stopped", so there are two lines
    // in either case.
    second += info.Speed + Gap + (info.Playing ? "playing" : "stopped");
    return {first, second};
}

TStatusLine::TStatusLine(TComponent* aOwner) : TGraphicControl(aOwner) {
    // Paint fills the whole line: the form need not erase beneath it.
    TControlStyle style = ControlStyle();
    SetControlStyle(style.Include(csOpaque));
}

void TStatusLine::SetInfo(const TStatusInfo& info) {
    std::vector<std::string> lines = StatusLines(info);
    if (lines == FLines) return;
    // While playing only the frame's line changes: only its band repaints.
    if (lines.size() == FLines.size()) {
        // FLines starts empty, so the first call differs in size and repaints everything instead.
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i] != FLines[i]) InvalidateArea(LineRect(int(i)));
    } else {
        Invalidate();
    }
    FLines = std::move(lines);
}

int TStatusLine::LineHeight() const {
    const TForm* form = GetParentForm();
    return form == nullptr ? 0 : GetWindowSystem().TextExtent("Ag", form->Font()).cy;
}

// With a line height of 16 the lines take 5 to 21 and 21 to 37, and HeightFor gives 40, leaving
// the bottom margin of 3. Without a parent form the height is 0 and so is the area.
TRect TStatusLine::LineRect(int index) const {
    const int line = LineHeight();
    const int top = 2 + Margin + index * line;
    return Rect(0, top, Width(), top + line);
}

std::string TStatusLine::Text() const {
    std::string out;
    for (const std::string& line : FLines) out += (out.empty() ? "" : "\n") + line;
    return out;
}

int TStatusLine::HeightFor(const TFont& font) {
    const int line = GetWindowSystem().TextExtent("Ag", font).cy;
    return 2 + 2 * line + 2 * Margin;
}

void TStatusLine::Paint() {
    TCanvas& canvas = Canvas();
    canvas.Brush.Color = clBtnFace;
    canvas.FillRect(ClientRect());
    // A sunken rule parts it from the designed area above.
    canvas.Brush.Color = clBtnShadow;
    canvas.FillRect(Rect(0, 0, Width(), 1));
    canvas.Brush.Color = clBtnHighlight;
    canvas.FillRect(Rect(0, 1, Width(), 2));
    const TForm* form = GetParentForm();
    if (form == nullptr) return;
    TFont font = form->Font();
    font.SetColor(ColorToRGB(clWindowText));
    IWindowSystem& ws = GetWindowSystem();
    const int line = ws.TextExtent("Ag", font).cy;
    const TPoint o = canvas.Origin();
    // The clip is moved into the control's own coordinates to compare it with top; DrawText gets
    // it unmoved, together with positions that have the origin added.
    const TRect clip = OffsetRect(canvas.ClipRect(), -o.X, -o.Y);
    for (std::size_t i = 0; i < FLines.size(); ++i) {
        const int top = 2 + Margin + int(i) * line;
        // A line outside the repainted band is left as it is drawn.
        if (top >= clip.Bottom || top + line <= clip.Top) continue;
        ws.DrawText(canvas.Target(), canvas.ClipRect(), o.X + Margin, o.Y + top, FLines[i], font, TTextAngle::ta0);
    }
}

} // namespace kelmora
