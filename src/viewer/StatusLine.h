#pragma once
// The status line under the designed window: what is shown and how it
// plays, as image viewers' status bars show it. It is drawn by the form as a
// windowless control aligned to the bottom of the client area, so the
// designed area above it keeps every position.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/windowing/Controls.h"
#include "platform/windowing/Font.h"

namespace kelmora {

struct TStatusInfo {
    // The file shown, as given; empty for the built-in animation.
    std::string FileName;
    // From a paste rather than a file.
    bool Pasted = false;
    // 0-based; FrameCount 0: an empty image (the frame and sizes are left out).
    int Frame = 0;
    int FrameCount = 0;
    std::uint32_t DelayMs = 0;
    int ImageWidth = 0, ImageHeight = 0;
    // The control's size: the zoom is this against the image's.
    int ShownWidth = 0, ShownHeight = 0;
    // "x1", "x1/2", ...
    std::string Speed = "x1";
    bool Playing = false;
};

// The two lines the status line shows: the file's name and the image's size;
// then the frame (k / N), its delay, the zoom, the speed and "playing" or
// "stopped".
std::vector<std::string> StatusLines(const TStatusInfo& info);
// "125%", or "150% x 100%" when width and height are zoomed apart; "" without
// an image.
std::string ZoomText(int shown, int image, int shownHeight, int imageHeight);

class TStatusLine : public TGraphicControl {
public:
    explicit TStatusLine(TComponent* aOwner);
    const char* ClassName() const override { return "TStatusLine"; }

    // Repaints only when the lines change.
    void SetInfo(const TStatusInfo& info);
    const std::vector<std::string>& Lines() const { return FLines; }
    // The lines joined by a newline, as a test or a screen reader reads them.
    std::string Text() const;
    // The height it takes in the font given: its lines and their margins.
    static int HeightFor(const TFont& font);

protected:
    void Paint() override;

private:
    int LineHeight() const;
    // Where line index is drawn, in its own coordinates.
    TRect LineRect(int index) const;

    std::vector<std::string> FLines;
};

} // namespace kelmora
