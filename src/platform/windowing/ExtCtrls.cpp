// TBevel and TLabel3D: drawn by us into the form's surface.
#include "platform/windowing/ExtCtrls.h"

namespace kelmora {

// ---- TBevel

TBevel::TBevel(TComponent* aOwner) : TGraphicControl(aOwner) {
    // Set before the first SetBounds; the default 50 by 50 is a starting size that a definition or
    // a caller may replace.
    SetControlStyle(ControlStyle().Include(csReplicatable));
    SetBounds(0, 0, 50, 50);
}

void TBevel::SetShape(TBevelShape value) {
    if (value == FShape) return;
    FShape = value;
    Invalidate();
}

void TBevel::SetStyle(TBevelStyle value) {
    if (value == FStyle) return;
    FStyle = value;
    Invalidate();
}

void TBevel::Paint() {
    TCanvas& canvas = Canvas();
    const int w = Width(), h = Height();
    TColor first = FStyle == bsLowered ? clBtnShadow : clBtnHighlight;
    TColor second = FStyle == bsLowered ? clBtnHighlight : clBtnShadow;
    auto fill = [&canvas](TColor c, int l, int t, int r, int b) {
        canvas.Brush.Color = c;
        canvas.FillRect(Rect(l, t, r, b));
    };
    // FillRect leaves out the right and bottom edges, so y to y + 1 is a line one pixel thick, and
    // likewise x to x + 1.
    auto hline = [&](TColor c, int y) { fill(c, 0, y, w, y + 1); };
    auto vline = [&](TColor c, int x) { fill(c, x, 0, x + 1, h); };
    // Top and left edges in one colour, bottom and right in the other.
    auto box = [&](TColor tl, TColor br, int l, int t, int r, int b) {
        fill(tl, l, t, r, t + 1);
        fill(tl, l, t, l + 1, b);
        // Drawn after the top and left edges, so the two shared corners, top right and bottom
        // left, take the second colour passed in.
        fill(br, l, b - 1, r, b);
        fill(br, r - 1, t, r, b);
    };
    switch (FShape) {
        case bsBox:
            box(first, second, 0, 0, w, h);
            break;
        case bsFrame:
            // Two one-coloured outlines, one pixel apart, make an etched line. At 50 by 50 this
            // one spans pixels 1 to 49 and the next 0 to 48; where they cross, the later one wins.
            box(second, second, 1, 1, w, h);
            box(first, first, 0, 0, w - 1, h - 1);
            break;
        case bsTopLine:
            hline(first, 0);
            hline(second, 1);
            break;
        case bsBottomLine:
            hline(first, h - 2);
            hline(second, h - 1);
            break;
        case bsLeftLine:
            vline(first, 0);
            vline(second, 1);
            break;
        case bsRightLine:
            vline(first, w - 2);
            vline(second, w - 1);
            break;
        case bsSpacer:
            break;
    }
}

// ---- TLabel3D

TLabel3D::TLabel3D(TComponent* aOwner) : TGraphicControl(aOwner) {
    SetControlStyle(ControlStyle().Include(csReplicatable));
    SetBounds(0, 0, 65, 17);
    // SetFont assigns into FFont and a font assignment leaves OnChange alone, so this hook stays
    // in place for the label's whole life.
    FFont.OnChange = [this] {
        AdjustSize();
        Invalidate();
    };
}

void TLabel3D::SetAutoSize(bool value) {
    if (value == FAutoSize) return;
    FAutoSize = value;
    AdjustSize();
}

void TLabel3D::Loaded() {
    TGraphicControl::Loaded();
    // Size changes were skipped while the definition was read, so the label catches up here. The
    // inherited call comes first because AdjustSize does nothing while csLoading is set.
    AdjustSize();
}

void TLabel3D::TextChanged() {
    AdjustSize();
    Invalidate();
}

void TLabel3D::AdjustSize() {
    const TComponentState state = ComponentState();
    if (!FAutoSize || state.Contains(csReading) || state.Contains(csLoading) || !HasWindowSystem()) return;
    const TSize text = GetWindowSystem().TextExtent(Caption(), FFont);
    // One pixel on each side for the shifted copies: a text of 40 by 13 gives 42 by 15, or 15 by
    // 42 when turned.
    const int along = text.cx + 2, across = text.cy + 2;
    if (FAngle == TTextAngle::ta0)
        SetBounds(Left(), Top(), along, across);
    else
        SetBounds(Left(), Top(), across, along);
}

void TLabel3D::SetStyle3D(TTextStyle3D value) {
    if (value == FStyle3D) return;
    FStyle3D = value;
    Invalidate();
}

void TLabel3D::SetTextAngle(TTextAngle value) {
    if (value == FAngle) return;
    FAngle = value;
    AdjustSize();
    Invalidate();
}

void TLabel3D::SetTransparent(bool value) {
    if (value == FTransparent) return;
    FTransparent = value;
    Invalidate();
}

void TLabel3D::Paint() {
    TCanvas& canvas = Canvas();
    if (!FTransparent) {
        canvas.Brush.Color = Color();
        canvas.FillRect(ClientRect());
    }
    if (Caption().empty()) return;
    IWindowSystem& ws = GetWindowSystem();
    // The text goes straight to the target bitmap and not through the canvas, so the origin must
    // be added and the clip passed by hand.
    const TPoint o = canvas.Origin();
    const TRect clip = canvas.ClipRect();
    // One pixel in, so the light copy stays inside.
    int x = 1, y = 1;
    // Turned text starts its run at the bottom. With a text length of 40 in a height of 42, y is
    // 42 - 1 - 40 = 1, which leaves a pixel free at both ends.
    if (FAngle == TTextAngle::ta90) y = Height() - 1 - ws.TextExtent(Caption(), FFont).cx;
    auto draw = [&](TColor c, int dx, int dy) {
        // Works on a copy, which carries no OnChange; recolouring FFont itself would resize and
        // invalidate the label in the middle of painting.
        TFont f = FFont;
        f.SetColor(ColorToRGB(c));
        ws.DrawText(canvas.Target(), clip, o.X + x + dx, o.Y + y + dy, Caption(), f, FAngle);
    };
    if (FStyle3D == tsRaised) {
        draw(clBtnHighlight, -1, -1);
        draw(clBtnShadow, 1, 1);
    } else if (FStyle3D == tsRecessed) {
        draw(clBtnShadow, -1, -1);
        draw(clBtnHighlight, 1, 1);
    }
    draw(FFont.Color(), 0, 0);
}

} // namespace kelmora
