#pragma once
// TFont: the typeface of a control's text. Height is the character height in
// pixels (no scaling to the screen's resolution); a negative one counts as
// its magnitude, as stored definitions may write it.
#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "platform/graphics/Classes.h"
#include "platform/graphics/Types.h"

namespace kelmora {

// Heights beyond this (either sign) are taken as this: a damaged definition
// must not ask the window system for glyphs of absurd size.
inline constexpr int MaxFontHeight = 1000;

class TFont : public TPersistent {
public:
    TFont() = default;
    TFont(std::string AName, int AHeight, TColor AColor = clWindowText)
        : FName(std::move(AName)), FHeight(std::clamp(AHeight, -MaxFontHeight, MaxFontHeight)), FColor(AColor) {}
    // Copies the face, not the owner's OnChange.
    TFont(const TFont& Other) : TPersistent(), FName(Other.FName), FHeight(Other.FHeight), FColor(Other.FColor) {}
    TFont& operator=(const TFont& Other) {
        Assign(Other);
        return *this;
    }

    const char* ClassName() const override { return "TFont"; }

    const std::string& Name() const { return FName; }
    void SetName(const std::string& Value);
    int Height() const { return FHeight; }
    // Kept within -MaxFontHeight..MaxFontHeight.
    void SetHeight(int Value);
    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    // Takes name, height and colour; one OnChange when anything differs.
    void Assign(const TFont& Other);
    // From another TFont; anything else is refused.
    void Assign(TPersistent* Source) override;

    bool SameFace(const TFont& Other) const {
        return FName == Other.FName && FHeight == Other.FHeight && FColor == Other.FColor;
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
