// Frame composition: frame N replayed from the frames before it over a background.
#include "animator/Compose.h"

#include <algorithm>
#include <cstring>

#include "gif/GIFFormat.h"
#include "platform/graphics/RectAlgebra.h"

namespace kelmora {

namespace {

// 0x00RRGGBB: the background pixel, transparent until a frame covers it.
std::uint32_t BackgroundPixel(TColor color) { return OpaquePixel(ColorToRGB(color)) & 0x00FFFFFFu; }

std::uint32_t* Row32(TBitmap& bitmap, int y) { return reinterpret_cast<std::uint32_t*>(bitmap.ScanLine(y)); }

// r within a width x height screen.
TRect ClipTo(const TRect& r, int width, int height) { return IntersectRect(r, Rect(0, 0, width, height)); }

// Both tables hold 2^bpp entries of a paletted bitmap, alike when their bytes
// are; frames that share one table hold the same one.
bool SameColors(const std::vector<TRGBQuad>& a, const std::vector<TRGBQuad>& b) {
    return &a == &b || (a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(TRGBQuad)) == 0);
}

using namespace gifformat;

bool IsDrawnWhenPassed(std::uint8_t disposal) { return disposal == DisposalNone || disposal == DisposalKeep; }

// Rows from this many bytes have their changed columns found.
constexpr std::size_t NarrowFromRowBytes = 64;

// The first byte in [from, to) where a and b differ, or to.
std::size_t FirstDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t from, std::size_t to) {
    std::size_t i = from;
    for (; i + 8 <= to; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) break;
    }
    while (i < to && a[i] == b[i]) ++i;
    return i;
}

// One past the last byte in [from, to) where a and b differ, or from.
std::size_t LastDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t from, std::size_t to) {
    std::size_t j = to;
    for (; j >= from + 8; j -= 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + j - 8, 8);
        std::memcpy(&y, b + j - 8, 8);
        if (x != y) break;
    }
    while (j > from && a[j - 1] == b[j - 1]) --j;
    return j;
}

// The index a frame's drawing skips: -1 when it skips none, -2 when it keys
// on something else (a colour without an index).
int DrawnKey(const TGIFFrame& frame) {
    if (frame.TransparentColor() == clNone) return -1;
    return frame.TransparentIndex() >= 0 ? frame.TransparentIndex() : -2;
}

// A frame that covers no pixel of the screen, told from its stored size so
// that it is never decoded: it costs no pixel memory, whatever it claims.
bool WhollyOffScreen(const TGIFFrame& f, int width, int height) {
    const TPoint o = f.Origin();
    return f.MeasuredWidth() <= 0 || f.MeasuredHeight() <= 0 || o.X >= width || o.Y >= height ||
           std::int64_t(o.X) + f.MeasuredWidth() <= 0 || std::int64_t(o.Y) + f.MeasuredHeight() <= 0;
}

// An opaque frame that covers the whole screen hides everything drawn before
// it, so a replay may start there: a long run of full-screen frames then
// costs one drawing, not one per frame.
bool HidesWhatCameBefore(const TGIFFrame& f, int width, int height) {
    const TPoint o = f.Origin();
    return f.TransparentColor() == clNone && o.X <= 0 && o.Y <= 0 && std::int64_t(o.X) + f.MeasuredWidth() >= width &&
           std::int64_t(o.Y) + f.MeasuredHeight() >= height;
}

// The first frame of s to n - 1 whose drawing can show in the picture of
// frame n: after the last frame of s to n that is drawn and hides all before
// it. Frame n counts only when its disposal does not bring back what lay
// under it, which the playback composer keeps for the step after n.
int FirstVisible(TGIFImage& image, int s, int n, int width, int height) {
    for (int j = n; j > s; --j) {
        const TGIFFrame& f = *image.FrameAt(j);
        const bool stays = j == n ? f.DisposalMethod() <= DisposalBackground : IsDrawnWhenPassed(f.DisposalMethod());
        if (stays && HidesWhatCameBefore(f, width, height)) return j;
    }
    return s;
}

// area filled with the background and f drawn over it. The part of area
// that f's drawing covers is written once, its transparent pixels as the
// background, instead of filled and then drawn over: for large frames the
// screen's memory is then passed once, not twice.
void FillAndDraw(TBitmap& r, const TRect& area, TGIFFrame& f, TColor fill) {
    const TRect a = ClipTo(area, r.Width(), r.Height());
    const TRect fr = FrameBounds(f);
    const TRect c = ClipTo(fr, r.Width(), r.Height());
    TCanvas& canvas = r.Canvas();
    const TRect clip = canvas.ClipRect();
    const TPoint o = canvas.Origin();
    const bool inside = !IsRectEmpty(c) && c.Left >= a.Left && c.Top >= a.Top && c.Right <= a.Right &&
                        c.Bottom <= a.Bottom && c.Left >= clip.Left && c.Top >= clip.Top && c.Right <= clip.Right &&
                        c.Bottom <= clip.Bottom && o.X == 0 && o.Y == 0;
    if (inside && f.DrawOver(canvas, fr, BackgroundPixel(fill))) {
        FillBackground(r, Rect(a.Left, a.Top, a.Right, c.Top), fill);
        FillBackground(r, Rect(a.Left, c.Bottom, a.Right, a.Bottom), fill);
        FillBackground(r, Rect(a.Left, c.Top, c.Left, c.Bottom), fill);
        FillBackground(r, Rect(c.Right, c.Top, a.Right, c.Bottom), fill);
        return;
    }
    FillBackground(r, area, fill);
    f.Draw(canvas, fr, true);
}

// The background, then frames s to n - 1 by their disposal methods (less
// those a later opaque full-screen frame hides). True when nothing was drawn:
// the screen's background fill is then left to the caller, which can fold it
// into the next drawing.
bool Replay(TBitmap& r, TGIFImage& image, int s, int n, TColor fill) {
    const TRect whole = Rect(0, 0, r.Width(), r.Height());
    bool pending = true;
    for (int j = FirstVisible(image, s, n, r.Width(), r.Height()); j < n; ++j) {
        TGIFFrame& f = *image.FrameAt(j);
        if (WhollyOffScreen(f, r.Width(), r.Height())) continue;
        // Measured whatever its disposal: a frame left out is still built,
        // and one that cannot be built fails the picture.
        const TRect rf = FrameBounds(f);
        const std::uint8_t disposal = f.DisposalMethod();
        if (IsDrawnWhenPassed(disposal)) {
            if (pending)
                FillAndDraw(r, whole, f, fill);
            else
                f.Draw(r.Canvas(), rf, true);
            pending = false;
        } else if (disposal == DisposalBackground && j > s && !pending) {
            FillBackground(r, rf, fill);
        }
        // Restore to previous and the undefined values leave the frame out.
    }
    return pending;
}

void MarkResult(TBitmap& r, TColor transColor, bool markTransparent) {
    if (transColor != clNone && markTransparent) {
        r.SetTransparentMode(TTransparentMode::tmFixed);
        r.SetTransparentColor(transColor | PaletteRelative);
        r.SetTransparent(true);
    }
}

// Palette selection around a composition; realisation is a no-op here, but
// the image's palette is still asked for, so its current frame is decoded.
class TPaletteScope {
public:
    TPaletteScope(TGIFImage& image, TCanvas& surface) : FImage(image), FSurface(surface) {
        if (HPALETTE palette = image.GetPalette()) {
            FOld = surface.SelectPalette(palette, false);
            surface.RealizePalette();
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

TComposeBackground ChooseBackground(TGIFImage& image, TCanvas& surface) {
    TComposeBackground result;
    TGIFFrame& current = *image.FrameAt(image.FrameIndex());
    if (current.TransparentColor() != clNone) {
        result.TransColor = surface.GetNearestColor(ColorToRGB(current.TransparentColor()));
        result.Fill = result.TransColor | PaletteRelative;
    } else if (image.BackgroundColor() != clNone && image.GetTransparent()) {
        result.Fill = image.BackgroundColor() | PaletteRelative;
    } else {
        result.Fill = ColorToRGB(clWindow) | PaletteRelative;
    }
    return result;
}

int ComposeStartFrame(TGIFImage& image, int n) {
    int s = std::max(0, n - 1);
    const int sw = image.ScreenWidth(), sh = image.ScreenHeight();
    while (s > 0) {
        TGIFFrame& f = *image.FrameAt(s);
        if (f.DisposalMethod() == DisposalBackground) {
            // One off the screen is measured from its stored size, undecoded.
            const bool off = WhollyOffScreen(f, sw, sh);
            if ((off ? f.MeasuredWidth() : f.Width()) == sw && (off ? f.MeasuredHeight() : f.Height()) == sh) break;
        }
        --s;
    }
    return s;
}

void FillBackground(TBitmap& bitmap, const TRect& area, TColor color) {
    const TRect r = ClipTo(area, bitmap.Width(), bitmap.Height());
    if (IsRectEmpty(r)) return;
    const std::uint32_t pixel = BackgroundPixel(color);
    for (int y = r.Top; y < r.Bottom; ++y) {
        std::uint32_t* row = Row32(bitmap, y);
        std::fill(row + r.Left, row + r.Right, pixel);
    }
}

void MakeOpaque(TBitmap& bitmap) {
    for (int y = 0; y < bitmap.Height(); ++y) {
        std::uint32_t* row = Row32(bitmap, y);
        for (int x = 0; x < bitmap.Width(); ++x) row[x] |= 0xFF000000u;
    }
}

TRect FrameBounds(TGIFFrame& frame) {
    const TPoint o = frame.Origin();
    const std::int64_t right = std::int64_t(o.X) + frame.Width();
    const std::int64_t bottom = std::int64_t(o.Y) + frame.Height();
    return Rect(o.X, o.Y, std::int32_t(std::min<std::int64_t>(right, INT32_MAX)),
                std::int32_t(std::min<std::int64_t>(bottom, INT32_MAX)));
}

std::unique_ptr<TBitmap> ComposeFrame(TGIFImage& image, int index, TColor& transColor, bool markTransparent) {
    TGIFImage::CheckPixels("screen", image.ScreenWidth(), image.ScreenHeight());
    // Every pixel is written below: the background, or a frame over it.
    auto r = TBitmap::ForOverwrite(image.ScreenWidth(), image.ScreenHeight());
    TPaletteScope palette(image, r->Canvas());
    const TComposeBackground background = ChooseBackground(image, r->Canvas());
    if (background.TransColor != clNone) transColor = background.TransColor;
    const int n = std::min(index, image.FrameCount() - 1);
    const bool pending = Replay(*r, image, ComposeStartFrame(image, n), n, background.Fill);
    TGIFFrame& shown = *image.FrameAt(n);
    const TRect whole = Rect(0, 0, r->Width(), r->Height());
    if (WhollyOffScreen(shown, r->Width(), r->Height())) {
        if (pending) FillBackground(*r, whole, background.Fill);
    } else if (pending) {
        FillAndDraw(*r, whole, shown, background.Fill);
    } else {
        shown.Draw(r->Canvas(), FrameBounds(shown), true);
    }
    MarkResult(*r, transColor, markTransparent);
    palette.Restore();
    return r;
}

TBitmap& TFrameComposer::Compose(TGIFImage& image, int index, TColor& transColor, bool markTransparent) {
    const int sw = image.ScreenWidth(), sh = image.ScreenHeight();
    if (!FPicture || FPicture->Width() != sw || FPicture->Height() != sh) {
        FFrame = -1;
        FPicture.reset();
        TGIFImage::CheckPixels("screen", sw, sh);
        // Written whole by the rebuild that follows (kept state is dropped).
        FPicture = TBitmap::ForOverwrite(sw, sh);
    }
    FChanged = Rect(0, 0, sw, sh);
    try {
        TPaletteScope palette(image, FPicture->Canvas());
        const TComposeBackground background = ChooseBackground(image, FPicture->Canvas());
        if (&image != FImage || image.FrameCount() != FFrameCount || background.Fill != FBackground.Fill ||
            background.TransColor != FBackground.TransColor || markTransparent != FMarkTransparent ||
            image.EditCount() != FEditCount)
            FFrame = -1;
        FImage = &image;
        FFrameCount = image.FrameCount();
        FBackground = background;
        FMarkTransparent = markTransparent;

        const int n = std::min(index, FFrameCount - 1);
        if (FFrame >= 0 && n == FFrame + 1)
            StepTo(image, n);
        else if (n != FFrame)
            Rebuild(image, n);
        else
            FChanged = {};
        FFrame = n;
        FEditCount = image.EditCount();

        if (background.TransColor != clNone) transColor = background.TransColor;
        MarkResult(*FPicture, transColor, markTransparent);
        palette.Restore();
    } catch (...) {
        FFrame = -1;
        throw;
    }
    return *FPicture;
}

void TFrameComposer::Rebuild(TGIFImage& image, int n) {
    FFrame = -1;
    FPicture->SetTransparent(false);
    const bool pending = Replay(*FPicture, image, ComposeStartFrame(image, n), n, FBackground.Fill);
    const TRect whole = Rect(0, 0, FPicture->Width(), FPicture->Height());
    DrawShown(image, n, pending ? &whole : nullptr);
}

// From the picture of frame n - 1 to that of frame n: undo what frame n - 1's
// disposal asks for, which leaves exactly the state a replay from scratch
// reaches before it draws frame n, then draw frame n.
void TFrameComposer::StepTo(TGIFImage& image, int n) {
    TGIFFrame& prev = *image.FrameAt(n - 1);
    const std::uint8_t disposal = prev.DisposalMethod();
    FFrame = -1;
    const bool prevOff = WhollyOffScreen(prev, FPicture->Width(), FPicture->Height());
    const TRect screen = Rect(0, 0, FPicture->Width(), FPicture->Height());
    TRect restored;
    TRect refill;
    bool refills = false;
    if (disposal == DisposalBackground) {
        // Frame 0, or a frame of the screen's size (wherever it sits), is where
        // a replay starts: everything is background then, not just its rectangle.
        if (n - 1 == 0 ||
            (prevOff ? prev.MeasuredWidth() == image.ScreenWidth() && prev.MeasuredHeight() == image.ScreenHeight()
                     : prev.Width() == image.ScreenWidth() && prev.Height() == image.ScreenHeight())) {
            refill = screen;
            refills = true;
        } else if (!prevOff) {
            refill = FrameBounds(prev);
            refills = true;
        }
        // Filled by DrawShown, folded into the frame's drawing where it can be.
        if (refills) restored = ClipTo(refill, screen.Right, screen.Bottom);
    } else if (IsDrawnWhenPassed(disposal)) {
        TRect drawn;
        if (RedrawChangedRows(prev, *image.FrameAt(n), drawn)) {
            FChanged = drawn;
            return;
        }
    } else {
        const TRect& r = FSavedRect;
        restored = r;
        const std::size_t w = std::size_t(r.Right - r.Left);
        for (int y = r.Top; y < r.Bottom; ++y)
            std::memcpy(Row32(*FPicture, y) + r.Left, FSaved.data() + std::size_t(y - r.Top) * w,
                        w * sizeof(std::uint32_t));
    }
    DrawShown(image, n, refills ? &refill : nullptr);
    TGIFFrame& shown = *image.FrameAt(n);
    TRect drawn;
    if (!WhollyOffScreen(shown, screen.Right, screen.Bottom)) {
        // Only the part of the frame that holds pixels other than its transparent index was drawn.
        const TRect fr = FrameBounds(shown);
        const TRect b = shown.DrawnBounds();
        drawn = ClipTo({fr.Left + b.Left, fr.Top + b.Top, fr.Left + b.Right, fr.Top + b.Bottom}, screen.Right,
                       screen.Bottom);
    }
    FChanged = UnionRect(restored, IsRectEmpty(drawn) ? TRect{} : drawn);
}

void TFrameComposer::NoteDrawn(TGIFFrame& frame, const TRect& bounds) {
    const TBitmap* bitmap = frame.FrameBitmap();
    const int key = DrawnKey(frame);
    if (key < -1 || !bitmap || bitmap->GetEmpty() || !bitmap->IsPaletted() ||
        bitmap->Width() != bounds.Right - bounds.Left || bitmap->Height() != bounds.Bottom - bounds.Top)
        return;
    FDrawn.Frame = &frame;
    FDrawn.Bitmap = bitmap;
    FDrawn.Writes = bitmap->PixelWrites();
    FDrawn.Bounds = bounds;
    FDrawn.Key = key;
}

// A frame over the rectangle the kept frame drew last, in the same colours
// and skipping the same index (or none): where their index rows agree,
// drawing the new frame would write what the kept one wrote and skip what it
// skipped, so only the band from the first row that differs to the last is
// drawn (nothing when none does). A long run of full-screen frames that
// change a few rows then costs a comparison of index rows, not a redraw of
// the screen. False, with nothing drawn, when that does not hold.
bool TFrameComposer::RedrawChangedRows(TGIFFrame& prev, TGIFFrame& frame, TRect& drawn) {
    TDrawnFrame kept = std::move(FDrawn);
    FDrawn = {};
    const std::uint8_t disposal = frame.DisposalMethod();
    if (kept.Frame != &prev || prev.FrameBitmap() != kept.Bitmap || kept.Bitmap->PixelWrites() != kept.Writes ||
        DrawnKey(frame) != kept.Key || !(IsDrawnWhenPassed(disposal) || disposal == DisposalBackground) ||
        WhollyOffScreen(frame, FPicture->Width(), FPicture->Height()))
        return false;
    // Held while the new frame is decoded, which may release bitmaps.
    const TFrameBitmapPin keptPin = prev.PinBitmap();
    const TBitmap& old = *keptPin;
    const TRect bounds = FrameBounds(frame);
    const TBitmap& now = frame.Bitmap();
    if (bounds != kept.Bounds || now.GetEmpty() || !now.IsPaletted() || now.Width() != old.Width() ||
        now.Height() != old.Height() || now.BitsPerPixel() != old.BitsPerPixel() ||
        !SameColors(now.ColorTable(), old.ColorTable()))
        return false;
    const std::size_t rowBytes = now.PixelRowBytes();
    // Rows lie evenly spaced: two row addresses give each bitmap's step.
    const std::uint8_t* nowRow0 = now.ScanLine(0);
    const std::uint8_t* oldRow0 = old.ScanLine(0);
    const std::ptrdiff_t nowStep = now.Height() > 1 ? now.ScanLine(1) - nowRow0 : 0;
    const std::ptrdiff_t oldStep = old.Height() > 1 ? old.ScanLine(1) - oldRow0 : 0;
    auto same = [&](int y) { return std::memcmp(nowRow0 + y * nowStep, oldRow0 + y * oldStep, rowBytes) == 0; };
    int top = 0, bottom = now.Height();
    while (top < bottom && same(top)) ++top;
    while (bottom > top && same(bottom - 1)) --bottom;
    drawn = {};
    FSavedRect = {};
    FSaved.clear();
    if (top < bottom) {
        // The band's columns: from the first byte that differs in any of its
        // rows to the last. Each row is read only outside the span found so
        // far; rows of a few words cost more to read so than to draw whole.
        std::size_t lo = rowBytes, hi = 0;
        if (rowBytes < NarrowFromRowBytes) lo = 0, hi = rowBytes;
        for (int y = top; y < bottom && (lo > 0 || hi < rowBytes); ++y) {
            const std::uint8_t* a = nowRow0 + y * nowStep;
            const std::uint8_t* b = oldRow0 + y * oldStep;
            lo = FirstDifference(a, b, 0, lo);
            hi = std::max(hi, LastDifference(a, b, hi, rowBytes));
        }
        const int perByte = 8 / now.BitsPerPixel();
        // In the frame's coordinates: those columns of the band, and for a
        // keyed frame only their part that holds a pixel it draws.
        TRect part{int(lo) * perByte, top, std::min(now.Width(), int(hi) * perByte), bottom};
        TBlitOptions options;
        if (kept.Key >= 0) {
            options.Key = TBlitKey::Index;
            options.KeyIndex = kept.Key;
            part = IntersectRect(part, frame.DrawnBounds());
        }
        if (!IsRectEmpty(part)) {
            const TRect area{bounds.Left + part.Left, bounds.Top + part.Top, bounds.Left + part.Right,
                             bounds.Top + part.Bottom};
            StretchBlit(FPicture->Canvas(), area, now, part, options);
            drawn = ClipTo(area, FPicture->Width(), FPicture->Height());
            if (IsRectEmpty(drawn)) drawn = {};
        }
    }
    NoteDrawn(frame, bounds);
    return true;
}

// Frame n drawn, after refill (when given) is filled with the background.
void TFrameComposer::DrawShown(TGIFImage& image, int n, const TRect* refill) {
    TGIFFrame& f = *image.FrameAt(n);
    FDrawn = {};
    FSavedRect = {};
    FSaved.clear();
    const std::uint8_t disposal = f.DisposalMethod();
    const bool saves = !IsDrawnWhenPassed(disposal) && disposal != DisposalBackground;
    const bool off = WhollyOffScreen(f, FPicture->Width(), FPicture->Height());
    if (refill && (off || saves)) {
        // What the frame covers is saved as the refilled screen shows it.
        FillBackground(*FPicture, *refill, FBackground.Fill);
        refill = nullptr;
    }
    if (off) return;
    const TRect fr = FrameBounds(f);
    if (refill) {
        FillAndDraw(*FPicture, *refill, f, FBackground.Fill);
        NoteDrawn(f, fr);
        return;
    }
    if (saves) {
        const TRect r = ClipTo(fr, FPicture->Width(), FPicture->Height());
        if (!IsRectEmpty(r)) {
            FSavedRect = r;
            const std::size_t w = std::size_t(r.Right - r.Left);
            FSaved.resize(w * std::size_t(r.Bottom - r.Top));
            for (int y = r.Top; y < r.Bottom; ++y)
                std::memcpy(FSaved.data() + std::size_t(y - r.Top) * w, Row32(*FPicture, y) + r.Left,
                            w * sizeof(std::uint32_t));
        }
    }
    f.Draw(FPicture->Canvas(), fr, true);
    NoteDrawn(f, fr);
}

} // namespace kelmora
