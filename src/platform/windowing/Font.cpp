// TFont's setters: compare first, then tell the owner.
#include "platform/windowing/Font.h"

namespace kelmora {

void TFont::SetName(const std::string& Value) {
    if (Value == FName) return;
    FName = Value;
    Changed();
}

void TFont::SetHeight(int Value) {
    Value = std::clamp(Value, -MaxFontHeight, MaxFontHeight);
    if (Value == FHeight) return;
    FHeight = Value;
    Changed();
}

void TFont::SetColor(TColor Value) {
    if (Value == FColor) return;
    FColor = Value;
    Changed();
}

void TFont::Assign(const TFont& Other) {
    if (SameFace(Other)) return;
    FName = Other.FName;
    FHeight = Other.FHeight;
    FColor = Other.FColor;
    Changed();
}

void TFont::Assign(TPersistent* Source) {
    if (auto* font = dynamic_cast<TFont*>(Source)) {
        Assign(*font);
        return;
    }
    TPersistent::Assign(Source);
}

} // namespace kelmora
