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

// One step of the animation: the icon it shows and for how long.
class TIconFrame {
public:
    TIconFrame(std::shared_ptr<TIcon> Icon, std::uint32_t JiffRate) : FIcon(std::move(Icon)), FJiffRate(JiffRate) {}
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
    void Draw(TCanvas& Canvas, const TRect& Rect) override;
    bool GetEmpty() const override { return FFrames.empty(); }
    int GetWidth() override { return GetEmpty() ? 0 : FFrames[0].Icon().GetWidth(); }
    int GetHeight() override { return GetEmpty() ? 0 : FFrames[0].Icon().GetHeight(); }
    // Always "Cannot change the size of an animated cursor".
    void SetWidth(int Value) override;
    void SetHeight(int Value) override;
    // A RIFF "ACON" file image, all the rest of Stream. A damaged file:
    // EInvalidGraphic "Animated cursor image is not valid"; the cursor stays
    // as it was.
    void LoadFromStream(TStream& Stream) override;
    // Writes "anih", "rate" and "seq " and each step's icon in LIST "fram".
    void SaveToStream(TStream& Stream) override;
    // From a cursor: shares its icons; from none: empty.
    void Assign(TPersistent* Source) override;

    // Steps of the animation.
    int FrameCount() const { return int(FFrames.size()); }
    // "List index out of bounds (%d)" outside 0 to FrameCount() - 1.
    const TIconFrame& Frame(int Index) const;
    void AddFrame(const TIcon& Icon, std::uint32_t JiffRate);

    void LoadFromMemory(const std::uint8_t* Data, std::size_t Size);

protected:
    // A bitmap takes the first step: the icon on the bitmap's brush colour.
    void AssignTo(TPersistent* Dest) override;

private:
    std::vector<TIconFrame> FFrames;
};

} // namespace kelmora
