// TFont's setters: compare first, then tell the owner.
#include "platform/windowing/Font.h"

namespace kelmora {

// The setters ignore equal values, so OnChange runs only on a real change. Assign writes the
// fields directly to give one notification for the whole face.
void TFont::SetName(const std::string& value) {
    if (value == FName) return;
    FName = value;
    Changed();
}

void TFont::SetHeight(int value) {
    // Clamped before the comparison: with 1000 stored, setting 5000 becomes 1000 and notifies
    // nobody.
    value = std::clamp(value, -MaxFontHeight, MaxFontHeight);
    if (value == FHeight) return;
    FHeight = value;
    Changed();
}

void TFont::SetColor(TColor value) {
    if (value == FColor) return;
    FColor = value;
    Changed();
}

void TFont::Assign(const TFont& other) {
    if (SameFace(other)) return;
    FName = other.FName;
    FHeight = other.FHeight;
    FColor = other.FColor;
    Changed();
}

void TFont::Assign(TPersistent* source) {
    if (auto* font = dynamic_cast<TFont*>(source)) {
        Assign(*font);
        return;
    }
    TPersistent::Assign(source);
}

} // namespace kelmora
