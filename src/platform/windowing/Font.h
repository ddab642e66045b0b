#pragma once
// TFont: the typeface of a control's text. Height is the character height in
// pixels (no scaling to the screen's resolution); a negative one counts as
// its magnitude, as stored definitions may write it.
#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "platform/core/Classes.h"
#include "platform/graphics/Types.h"

namespace kelmora {

// Heights beyond this (either sign) are taken as this: a damaged definition
// must not ask the window system for glyphs of absurd size.
inline constexpr int MaxFontHeight = 1000;

class TFont : public TPersistent {
public:
    TFont() = default;
    TFont(std::string aName, int aHeight, TColor aColor = clWindowText)
        : FName(std::move(aName)), FHeight(std::clamp(aHeight, -MaxFontHeight, MaxFontHeight)), FColor(aColor) {}
    // Copies the face, not the owner's OnChange.
    TFont(const TFont& other) : TPersistent(), FName(other.FName), FHeight(other.FHeight), FColor(other.FColor) {}
    TFont& operator=(const TFont& other) {
        Assign(other);
        return *this;
    }

    const char* ClassName() const override { return "TFont"; }

    const std::string& Name() const { return FName; }
    void SetName(const std::string& value);
    int Height() const { return FHeight; }
    // Kept within -MaxFontHeight..MaxFontHeight.
    void SetHeight(int value);
    TColor Color() const { return FColor; }
    void SetColor(TColor value);
    // Takes name, height and colour; one OnChange when anything differs.
    void Assign(const TFont& other);
    // From another TFont; anything else is refused.
    void Assign(TPersistent* source) override;

    bool SameFace(const TFont& other) const {
        return FName == other.FName && FHeight == other.FHeight && FColor == other.FColor;
    }

    // Called after each change; the owning control repaints or tells its window.
    std::function<void()> OnChange;

private:
    void Changed() {
        if (OnChange) OnChange();
    }

    std::string FName = "MS Sans Serif";
    int FHeight = 13;
    TColor FColor = clWindowText;
};

} // namespace kelmora
