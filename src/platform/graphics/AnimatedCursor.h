#pragma once
// TAnimatedCursorImage: an animated cursor (RIFF "ACON"): icon frames shown
// in a sequence of steps, each for its rate in jiffies (1/60 s).
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/Graphic.h"
#include "platform/graphics/Icon.h"

namespace kelmora {

// Bounds of a cursor that is read: its icons and its steps.
inline constexpr int MaxCursorFrames = 1024;
inline constexpr int MaxCursorSteps = 4096;
inline constexpr std::int64_t MaxCursorFileBytes = std::int64_t(1) << 27;
// Pixels a cursor's frames together, and its steps together, may have (the
// GIF reader's default limit).
inline constexpr std::int64_t MaxCursorPixels = std::int64_t(1) << 28;

// One step of the animation: the icon it shows and for how long.
class TIconFrame {
public:
    TIconFrame(std::shared_ptr<TIcon> icon, std::uint32_t jiffRate) : FIcon(std::move(icon)), FJiffRate(jiffRate) {}
    TIcon& Icon() const { return *FIcon; }
    std::uint32_t JiffRate() const { return FJiffRate; }

private:
    std::shared_ptr<TIcon> FIcon; // steps may show one icon more than once
    std::uint32_t FJiffRate;
};

class TAnimatedCursorImage : public TGraphic {
public:
    TAnimatedCursorImage();
    ~TAnimatedCursorImage() override;
    const char* ClassName() const override { return "TAnimatedCursorImage"; }

    // The first step's icon.
    void Draw(TCanvas& canvas, const TRect& rect) override;
    bool GetEmpty() const override { return FFrames.empty(); }
    int GetWidth() override { return GetEmpty() ? 0 : FFrames[0].Icon().GetWidth(); }
    int GetHeight() override { return GetEmpty() ? 0 : FFrames[0].Icon().GetHeight(); }
    // Always "Cannot change the size of an animated cursor".
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    // A RIFF "ACON" file image, all the rest of Stream. A damaged file:
    // EInvalidGraphic "Animated cursor image is not valid"; the cursor stays
    // as it was.
    void LoadFromStream(TStream& Stream) override;
    // Writes "anih", "rate" and "seq " and each step's icon in LIST "fram".
    void SaveToStream(TStream& Stream) override;
    // From a cursor: shares its icons; from none: empty.
    void Assign(TPersistent* source) override;

    // Steps of the animation.
    int FrameCount() const { return int(FFrames.size()); }
    // "List index out of bounds (%d)" outside 0 to FrameCount() - 1.
    const TIconFrame& Frame(int index) const;
    void AddFrame(const TIcon& icon, std::uint32_t jiffRate);

    // As LoadFromStream, from the bytes of a whole file. A cursor whose frames
    // (or steps, counting each step's frame) have more than maxPixels pixels
    // together is refused from its headers, before any icon is decoded:
    // EInvalidGraphic "Animated cursor of N pixels in its frames (steps) is
    // over the limit of M pixels".
    void LoadFromMemory(const std::uint8_t* data, std::size_t size, std::int64_t maxPixels = MaxCursorPixels);

protected:
    // A bitmap takes the first step: the icon on the bitmap's brush colour.
    void AssignTo(TPersistent* dest) override;

private:
    std::vector<TIconFrame> FFrames;
};

} // namespace kelmora
