// Frame composition: frame N replayed from the frames before it over a background.
#include "animator/Compose.h"

#include <algorithm>
#include <cstring>

#include "gif/GIFFormat.h"

namespace kelmora {

namespace {

// 0x00RRGGBB: the background pixel, transparent until a frame covers it.
std::uint32_t BackgroundPixel(TColor Color) { return OpaquePixel(ColorToRGB(Color)) & 0x00FFFFFFu; }

std::uint32_t* Row32(TBitmap& Bitmap, int Y) { return reinterpret_cast<std::uint32_t*>(Bitmap.ScanLine(Y)); }

TRect ClipTo(const TRect& R, int Width, int Height) {
    return {std::max(R.Left, 0), std::max(R.Top, 0), std::min(R.Right, Width), std::min(R.Bottom, Height)};
}

bool IsEmptyRect(const TRect& R) { return R.Right <= R.Left || R.Bottom <= R.Top; }

TRect Join(const TRect& A, const TRect& B) {
    if (IsEmptyRect(A)) return B;
    if (IsEmptyRect(B)) return A;
    return {std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right), std::max(A.Bottom, B.Bottom)};
}

using namespace gifformat;

bool IsDrawnWhenPassed(std::uint8_t Disposal) { return Disposal == DisposalNone || Disposal == DisposalKeep; }

// A frame that covers no pixel of the screen, told from its stored size so
// that it is never decoded: it costs no pixel memory, whatever it claims.
bool WhollyOffScreen(const TGIFFrame& F, int Width, int Height) {
    const TPoint O = F.Origin();
    return F.MeasuredWidth() <= 0 || F.MeasuredHeight() <= 0 || O.X >= Width || O.Y >= Height ||
           std::int64_t(O.X) + F.MeasuredWidth() <= 0 || std::int64_t(O.Y) + F.MeasuredHeight() <= 0;
}

// An opaque frame that covers the whole screen hides everything drawn before
// it, so a replay may start there: a long run of full-screen frames then
// costs one drawing, not one per frame.
bool HidesWhatCameBefore(const TGIFFrame& F, int Width, int Height) {
    const TPoint O = F.Origin();
    return F.TransparentColor() == clNone && O.X <= 0 && O.Y <= 0 && std::int64_t(O.X) + F.MeasuredWidth() >= Width &&
           std::int64_t(O.Y) + F.MeasuredHeight() >= Height;
}

// The first frame of S to N - 1 whose drawing can show in the picture of
// frame N: after the last frame of S to N that is drawn and hides all before
// it. Frame N counts only when its disposal does not bring back what lay
// under it, which the playback composer keeps for the step after N.
int FirstVisible(TGIFImage& Image, int S, int N, int Width, int Height) {
    for (int J = N; J > S; --J) {
        const TGIFFrame& F = *Image.FrameAt(J);
        const bool Stays = J == N ? F.DisposalMethod() <= DisposalBackground : IsDrawnWhenPassed(F.DisposalMethod());
        if (Stays && HidesWhatCameBefore(F, Width, Height)) return J;
    }
    return S;
}

// Area filled with the background and F drawn over it. The part of Area
// that F's drawing covers is written once, its transparent pixels as the
// background, instead of filled and then drawn over: for large frames the
// screen's memory is then passed once, not twice.
void FillAndDraw(TBitmap& R, const TRect& Area, TGIFFrame& F, TColor Fill) {
    const TRect A = ClipTo(Area, R.Width(), R.Height());
    const TRect FR = FrameBounds(F);
    const TRect C = ClipTo(FR, R.Width(), R.Height());
    TCanvas& Canvas = R.Canvas();
    const TRect Clip = Canvas.ClipRect();
    const TPoint O = Canvas.Origin();
    const bool Inside = !IsEmptyRect(C) && C.Left >= A.Left && C.Top >= A.Top && C.Right <= A.Right &&
                        C.Bottom <= A.Bottom && C.Left >= Clip.Left && C.Top >= Clip.Top && C.Right <= Clip.Right &&
                        C.Bottom <= Clip.Bottom && O.X == 0 && O.Y == 0;
    if (Inside && F.DrawOver(Canvas, FR, BackgroundPixel(Fill))) {
        FillBackground(R, Rect(A.Left, A.Top, A.Right, C.Top), Fill);
        FillBackground(R, Rect(A.Left, C.Bottom, A.Right, A.Bottom), Fill);
        FillBackground(R, Rect(A.Left, C.Top, C.Left, C.Bottom), Fill);
        FillBackground(R, Rect(C.Right, C.Top, A.Right, C.Bottom), Fill);
        return;
    }
    FillBackground(R, Area, Fill);
    F.Draw(Canvas, FR, true);
}

// The background, then frames S to N - 1 by their disposal methods (less
// those a later opaque full-screen frame hides). True when nothing was drawn:
// the screen's background fill is then left to the caller, which can fold it
// into the next drawing.
bool Replay(TBitmap& R, TGIFImage& Image, int S, int N, TColor Fill) {
    const TRect Whole = Rect(0, 0, R.Width(), R.Height());
    bool Pending = true;
    for (int J = FirstVisible(Image, S, N, R.Width(), R.Height()); J < N; ++J) {
        TGIFFrame& F = *Image.FrameAt(J);
        if (WhollyOffScreen(F, R.Width(), R.Height())) continue;
        // Measured whatever its disposal: a frame left out is still built,
        // and one that cannot be built fails the picture.
        const TRect RF = FrameBounds(F);
        const std::uint8_t Disposal = F.DisposalMethod();
        if (IsDrawnWhenPassed(Disposal)) {
            if (Pending)
                FillAndDraw(R, Whole, F, Fill);
            else
                F.Draw(R.Canvas(), RF, true);
            Pending = false;
        } else if (Disposal == DisposalBackground && J > S && !Pending) {
            FillBackground(R, RF, Fill);
        }
        // Restore to previous and the undefined values leave the frame out.
    }
    return Pending;
}

void MarkResult(TBitmap& R, TColor TransColor, bool MarkTransparent) {
    if (TransColor != clNone && MarkTransparent) {
        R.SetTransparentMode(TTransparentMode::tmFixed);
        R.SetTransparentColor(TransColor | PaletteRelative);
        R.SetTransparent(true);
    }
}

// Palette selection around a composition; realisation is a no-op here, but
// the image's palette is still asked for, so its current frame is decoded.
class TPaletteScope {
public:
    TPaletteScope(TGIFImage& Image, TCanvas& Surface) : FImage(Image), FSurface(Surface) {
        if (HPALETTE Palette = Image.GetPalette()) {
            FOld = Surface.SelectPalette(Palette, false);
            Surface.RealizePalette();
        }
    }
    // Puts the remembered palette back; not in a destructor, a failure skips it.
    void Restore() {
        if (FImage.GetPalette()) FSurface.SelectPalette(FOld, false);
    }

private:
    TGIFImage& FImage;
    TCanvas& FSurface;
    HPALETTE FOld = 0;
};

} // namespace

TComposeBackground ChooseBackground(TGIFImage& Image, TCanvas& Surface) {
    TComposeBackground Result;
    TGIFFrame& Current = *Image.FrameAt(Image.FrameIndex());
    if (Current.TransparentColor() != clNone) {
        Result.TransColor = Surface.GetNearestColor(ColorToRGB(Current.TransparentColor()));
        Result.Fill = Result.TransColor | PaletteRelative;
    } else if (Image.BackgroundColor() != clNone && Image.GetTransparent()) {
        Result.Fill = Image.BackgroundColor() | PaletteRelative;
    } else {
        Result.Fill = ColorToRGB(clWindow) | PaletteRelative;
    }
    return Result;
}

int ComposeStartFrame(TGIFImage& Image, int N) {
    int S = std::max(0, N - 1);
    const int SW = Image.ScreenWidth(), SH = Image.ScreenHeight();
    while (S > 0) {
        TGIFFrame& F = *Image.FrameAt(S);
        if (F.DisposalMethod() == DisposalBackground) {
            // One off the screen is measured from its stored size, undecoded.
            const bool Off = WhollyOffScreen(F, SW, SH);
            if ((Off ? F.MeasuredWidth() : F.Width()) == SW && (Off ? F.MeasuredHeight() : F.Height()) == SH) break;
        }
        --S;
    }
    return S;
}

void FillBackground(TBitmap& Bitmap, const TRect& Area, TColor Color) {
    const TRect R = ClipTo(Area, Bitmap.Width(), Bitmap.Height());
    if (IsEmptyRect(R)) return;
    const std::uint32_t Pixel = BackgroundPixel(Color);
    for (int Y = R.Top; Y < R.Bottom; ++Y) {
        std::uint32_t* Row = Row32(Bitmap, Y);
        std::fill(Row + R.Left, Row + R.Right, Pixel);
    }
}

void MakeOpaque(TBitmap& Bitmap) {
    for (int Y = 0; Y < Bitmap.Height(); ++Y) {
        std::uint32_t* Row = Row32(Bitmap, Y);
        for (int X = 0; X < Bitmap.Width(); ++X) Row[X] |= 0xFF000000u;
    }
}

TRect FrameBounds(TGIFFrame& Frame) {
    const TPoint O = Frame.Origin();
    const std::int64_t Right = std::int64_t(O.X) + Frame.Width();
    const std::int64_t Bottom = std::int64_t(O.Y) + Frame.Height();
    return Rect(O.X, O.Y, std::int32_t(std::min<std::int64_t>(Right, INT32_MAX)),
                std::int32_t(std::min<std::int64_t>(Bottom, INT32_MAX)));
}

std::unique_ptr<TBitmap> ComposeFrame(TGIFImage& Image, int Index, TColor& TransColor, bool MarkTransparent) {
    TGIFImage::CheckPixels("screen", Image.ScreenWidth(), Image.ScreenHeight());
    // Every pixel is written below: the background, or a frame over it.
    auto R = TBitmap::ForOverwrite(Image.ScreenWidth(), Image.ScreenHeight());
    TPaletteScope Palette(Image, R->Canvas());
    const TComposeBackground Background = ChooseBackground(Image, R->Canvas());
    if (Background.TransColor != clNone) TransColor = Background.TransColor;
    const int N = std::min(Index, Image.FrameCount() - 1);
    const bool Pending = Replay(*R, Image, ComposeStartFrame(Image, N), N, Background.Fill);
    TGIFFrame& Shown = *Image.FrameAt(N);
    const TRect Whole = Rect(0, 0, R->Width(), R->Height());
    if (WhollyOffScreen(Shown, R->Width(), R->Height())) {
        if (Pending) FillBackground(*R, Whole, Background.Fill);
    } else if (Pending) {
        FillAndDraw(*R, Whole, Shown, Background.Fill);
    } else {
        Shown.Draw(R->Canvas(), FrameBounds(Shown), true);
    }
    MarkResult(*R, TransColor, MarkTransparent);
    Palette.Restore();
    return R;
}

TBitmap& TFrameComposer::Compose(TGIFImage& Image, int Index, TColor& TransColor, bool MarkTransparent) {
    const int SW = Image.ScreenWidth(), SH = Image.ScreenHeight();
    if (!FPicture || FPicture->Width() != SW || FPicture->Height() != SH) {
        FFrame = -1;
        FPicture.reset();
        TGIFImage::CheckPixels("screen", SW, SH);
        // Written whole by the rebuild that follows (kept state is dropped).
        FPicture = TBitmap::ForOverwrite(SW, SH);
    }
    FChanged = Rect(0, 0, SW, SH);
    try {
        TPaletteScope Palette(Image, FPicture->Canvas());
        const TComposeBackground Background = ChooseBackground(Image, FPicture->Canvas());
        if (&Image != FImage || Image.FrameCount() != FFrameCount || Background.Fill != FBackground.Fill ||
            Background.TransColor != FBackground.TransColor || MarkTransparent != FMarkTransparent ||
            Image.EditCount() != FEditCount)
            FFrame = -1;
        FImage = &Image;
        FFrameCount = Image.FrameCount();
        FBackground = Background;
        FMarkTransparent = MarkTransparent;

        const int N = std::min(Index, FFrameCount - 1);
        if (FFrame >= 0 && N == FFrame + 1)
            StepTo(Image, N);
        else if (N != FFrame)
            Rebuild(Image, N);
        else
            FChanged = {};
        FFrame = N;
        FEditCount = Image.EditCount();

        if (Background.TransColor != clNone) TransColor = Background.TransColor;
        MarkResult(*FPicture, TransColor, MarkTransparent);
        Palette.Restore();
    } catch (...) {
        FFrame = -1;
        throw;
    }
    return *FPicture;
}

void TFrameComposer::Rebuild(TGIFImage& Image, int N) {
    FFrame = -1;
    FPicture->SetTransparent(false);
    const bool Pending = Replay(*FPicture, Image, ComposeStartFrame(Image, N), N, FBackground.Fill);
    const TRect Whole = Rect(0, 0, FPicture->Width(), FPicture->Height());
    DrawShown(Image, N, Pending ? &Whole : nullptr);
}

// From the picture of frame N - 1 to that of frame N: undo what frame N - 1's
// disposal asks for, which leaves exactly the state a replay from scratch
// reaches before it draws frame N, then draw frame N.
void TFrameComposer::StepTo(TGIFImage& Image, int N) {
    TGIFFrame& Prev = *Image.FrameAt(N - 1);
    const std::uint8_t Disposal = Prev.DisposalMethod();
    FFrame = -1;
    const bool PrevOff = WhollyOffScreen(Prev, FPicture->Width(), FPicture->Height());
    const TRect Screen = Rect(0, 0, FPicture->Width(), FPicture->Height());
    TRect Restored;
    TRect Refill;
    bool Refills = false;
    if (Disposal == DisposalBackground) {
        // Frame 0, or a frame of the screen's size (wherever it sits), is where
        // a replay starts: everything is background then, not just its rectangle.
        if (N - 1 == 0 ||
            (PrevOff ? Prev.MeasuredWidth() == Image.ScreenWidth() && Prev.MeasuredHeight() == Image.ScreenHeight()
                     : Prev.Width() == Image.ScreenWidth() && Prev.Height() == Image.ScreenHeight())) {
            Refill = Screen;
            Refills = true;
        } else if (!PrevOff) {
            Refill = FrameBounds(Prev);
            Refills = true;
        }
        // Filled by DrawShown, folded into the frame's drawing where it can be.
        if (Refills) Restored = ClipTo(Refill, Screen.Right, Screen.Bottom);
    } else if (IsDrawnWhenPassed(Disposal)) {
        TRect drawn;
        if (RedrawChangedRows(Prev, *Image.FrameAt(N), drawn)) {
            FChanged = drawn;
            return;
        }
    } else {
        const TRect& R = FSavedRect;
        Restored = R;
        const std::size_t W = std::size_t(R.Right - R.Left);
        for (int Y = R.Top; Y < R.Bottom; ++Y)
            std::memcpy(Row32(*FPicture, Y) + R.Left, FSaved.data() + std::size_t(Y - R.Top) * W,
                        W * sizeof(std::uint32_t));
    }
    DrawShown(Image, N, Refills ? &Refill : nullptr);
    TGIFFrame& Shown = *Image.FrameAt(N);
    TRect Drawn;
    if (!WhollyOffScreen(Shown, Screen.Right, Screen.Bottom)) {
        // Only the part of the frame that holds pixels other than its transparent index was drawn.
        const TRect FR = FrameBounds(Shown);
        const TRect B = Shown.DrawnBounds();
        Drawn = ClipTo({FR.Left + B.Left, FR.Top + B.Top, FR.Left + B.Right, FR.Top + B.Bottom}, Screen.Right,
                       Screen.Bottom);
    }
    FChanged = Join(Restored, IsEmptyRect(Drawn) ? TRect{} : Drawn);
}

void TFrameComposer::NoteDrawn(TGIFFrame& frame, const TRect& bounds) {
    const TBitmap* bitmap = frame.FrameBitmap();
    if (frame.TransparentColor() != clNone || !bitmap || bitmap->GetEmpty() || !bitmap->IsPaletted() ||
        bitmap->Width() != bounds.Right - bounds.Left || bitmap->Height() != bounds.Bottom - bounds.Top)
        return;
    FDrawn.Frame = &frame;
    FDrawn.Bitmap = bitmap;
    FDrawn.Writes = bitmap->PixelWrites();
    FDrawn.Bounds = bounds;
    FDrawn.Colors = bitmap->ColorTable();
}

// An opaque frame over the rectangle the kept frame drew unkeyed, in the
// same colours: where their index rows agree the picture already holds the
// new frame's pixels, so only the band from the first row that differs to
// the last is drawn (nothing when none does). A long run of full-screen
// frames that change a few rows then costs a comparison of index rows, not
// a redraw of the screen. False, with nothing drawn, when that does not hold.
bool TFrameComposer::RedrawChangedRows(TGIFFrame& prev, TGIFFrame& frame, TRect& drawn) {
    TDrawnFrame kept = std::move(FDrawn);
    FDrawn = {};
    const std::uint8_t disposal = frame.DisposalMethod();
    if (kept.Frame != &prev || prev.FrameBitmap() != kept.Bitmap || kept.Bitmap->PixelWrites() != kept.Writes ||
        frame.TransparentColor() != clNone || !(IsDrawnWhenPassed(disposal) || disposal == DisposalBackground) ||
        WhollyOffScreen(frame, FPicture->Width(), FPicture->Height()))
        return false;
    // Held while the new frame is decoded, which may release bitmaps.
    const TFrameBitmapPin keptPin = prev.PinBitmap();
    const TBitmap& old = *keptPin;
    const TRect bounds = FrameBounds(frame);
    const TBitmap& now = frame.Bitmap();
    if (bounds != kept.Bounds || now.GetEmpty() || !now.IsPaletted() || now.Width() != old.Width() ||
        now.Height() != old.Height() || now.BitsPerPixel() != old.BitsPerPixel() || now.ColorTable() != kept.Colors)
        return false;
    const std::size_t rowBytes = (std::size_t(now.Width()) * std::size_t(now.BitsPerPixel()) + 7) / 8;
    auto same = [&](int y) { return std::memcmp(now.ScanLine(y), old.ScanLine(y), rowBytes) == 0; };
    int top = 0, bottom = now.Height();
    while (top < bottom && same(top)) ++top;
    while (bottom > top && same(bottom - 1)) --bottom;
    drawn = {};
    FSavedRect = {};
    FSaved.clear();
    if (top < bottom) {
        const TRect band{bounds.Left, bounds.Top + top, bounds.Right, bounds.Top + bottom};
        StretchBlit(FPicture->Canvas(), band, now, TRect{0, top, now.Width(), bottom});
        drawn = ClipTo(band, FPicture->Width(), FPicture->Height());
        if (IsEmptyRect(drawn)) drawn = {};
    }
    NoteDrawn(frame, bounds);
    return true;
}

// Frame N drawn, after Refill (when given) is filled with the background.
void TFrameComposer::DrawShown(TGIFImage& Image, int N, const TRect* Refill) {
    TGIFFrame& F = *Image.FrameAt(N);
    FDrawn = {};
    FSavedRect = {};
    FSaved.clear();
    const std::uint8_t Disposal = F.DisposalMethod();
    const bool Saves = !IsDrawnWhenPassed(Disposal) && Disposal != DisposalBackground;
    const bool Off = WhollyOffScreen(F, FPicture->Width(), FPicture->Height());
    if (Refill && (Off || Saves)) {
        // What the frame covers is saved as the refilled screen shows it.
        FillBackground(*FPicture, *Refill, FBackground.Fill);
        Refill = nullptr;
    }
    if (Off) return;
    const TRect FR = FrameBounds(F);
    if (Refill) {
        FillAndDraw(*FPicture, *Refill, F, FBackground.Fill);
        NoteDrawn(F, FR);
        return;
    }
    if (Saves) {
        const TRect R = ClipTo(FR, FPicture->Width(), FPicture->Height());
        if (!IsEmptyRect(R)) {
            FSavedRect = R;
            const std::size_t W = std::size_t(R.Right - R.Left);
            FSaved.resize(W * std::size_t(R.Bottom - R.Top));
            for (int Y = R.Top; Y < R.Bottom; ++Y)
                std::memcpy(FSaved.data() + std::size_t(Y - R.Top) * W, Row32(*FPicture, Y) + R.Left,
                            W * sizeof(std::uint32_t));
        }
    }
    F.Draw(FPicture->Canvas(), FR, true);
    NoteDrawn(F, FR);
}

} // namespace kelmora
