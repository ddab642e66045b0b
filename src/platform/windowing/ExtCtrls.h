#pragma once
// Windowless decorations: TBevel (ruler lines and boxes) and TLabel3D (a
// label of fixed size with raised, optionally turned text).
#include <string>

#include "platform/windowing/Controls.h"
#include "platform/windowing/Font.h"
#include "platform/windowing/WindowSystem.h"

namespace kelmora {

enum TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
enum TBevelStyle { bsLowered, bsRaised };

// Lowered: a shadow line with a highlight line after it (below or right).
class TBevel : public TGraphicControl {
public:
    explicit TBevel(TComponent* aOwner);
    const char* ClassName() const override { return "TBevel"; }

    TBevelShape Shape() const { return FShape; }
    void SetShape(TBevelShape value);
    TBevelStyle Style() const { return FStyle; }
    void SetStyle(TBevelStyle value);

protected:
    void Paint() override;

private:
    TBevelShape FShape = bsBox;
    TBevelStyle FStyle = bsLowered;
};

enum TTextStyle3D { tsNone, tsRaised, tsRecessed };

// Text at the top-left corner (turned: at the bottom-left corner, reading
// upwards). Raised: a light copy one pixel up and left and a dark copy one
// pixel down and right under the text itself. With AutoSize on the label
// takes its text's size (plus the copies' pixel each way) whenever text,
// font or angle change, but not while a definition is read; with it off its
// size stays as set.
class TLabel3D : public TGraphicControl {
public:
    explicit TLabel3D(TComponent* aOwner);
    const char* ClassName() const override { return "TLabel3D"; }

    TFont& Font() { return FFont; }
    const TFont& Font() const { return FFont; }
    void SetFont(const TFont& value) { FFont.Assign(value); }
    TTextStyle3D Style3D() const { return FStyle3D; }
    void SetStyle3D(TTextStyle3D value);
    TTextAngle TextAngle() const { return FAngle; }
    void SetTextAngle(TTextAngle value);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value);
    void Loaded() override;
    // Off: the label's area is filled with its colour first.
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value);

protected:
    void Paint() override;
    void TextChanged() override;

private:
    void AdjustSize();

    TFont FFont;
    bool FAutoSize = true;
    TTextStyle3D FStyle3D = tsRaised;
    TTextAngle FAngle = TTextAngle::ta0;
    bool FTransparent = false;
};

} // namespace kelmora
