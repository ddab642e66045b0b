// kelmora-gif encode: pictures that are not GIF (PNG, BMP, ICO, ANI) become
// the frames of one GIF, written to OUT by the one output rule.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "gifcli/GifCli.h"
#include "platform/graphics/AnimatedCursor.h"
#include "platform/graphics/BmpFormat.h"
#include "platform/graphics/ColorReduction.h"
#include "platform/graphics/Exceptions.h"
#include "platform/graphics/Icon.h"
#include "platform/graphics/OutputFile.h"
#include "platform/graphics/PngFormat.h"
#include "platform/graphics/Strings.h"

namespace kelmora::gifcli {

namespace {

// Disposal "restore to background": what a frame leaves after it is shown.
constexpr std::uint8_t RestoreBackground = 2;

enum class TKind { Png, Bmp, Ico, Ani, Unknown };

TKind KindOf(const std::uint8_t* b, std::size_t size) {
    if (IsPNG(b, size)) return TKind::Png;
    if (size >= 2 && b[0] == 'B' && b[1] == 'M') return TKind::Bmp;
    if (size >= 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "ACON", 4) == 0) return TKind::Ani;
    if (size >= 6 && bmp::GetLE16(b) == 0 && (bmp::GetLE16(b + 2) == 1 || bmp::GetLE16(b + 2) == 2)) return TKind::Ico;
    return TKind::Unknown;
}

// The GIF reader's pixel limit, on the sides a picture's header states.
void CheckPicturePixels(std::int64_t width, std::int64_t height, std::int64_t maxPixels) {
    if (width > 0 && height > 0 && width * height > maxPixels)
        throw EInvalidGraphicOperation(
            Format(strings::SGIFTooManyPixels, "frame", int(width), int(height), static_cast<long long>(maxPixels)));
}

TGIFFrame& AddPictureFrame(TGIFImage& image, TPersistent* picture, const TEncodeOptions& options) {
    image.AddFrame(picture);
    TGIFFrame& frame = *image.FrameAt(image.FrameIndex());
    if (options.DelayMs) frame.SetDelayTime(*options.DelayMs);
    return frame;
}

// A frame must not show through the next one (the first after the last,
// when the animation loops): it is cleared when the next has transparent
// pixels or leaves part of it uncovered. Every frame stands at (0, 0).
void DisposeWhatWouldShowThrough(TGIFImage& image) {
    const int count = image.FrameCount();
    for (int i = 0; i < count; ++i) {
        TGIFFrame& frame = *image.FrameAt(i);
        TGIFFrame& next = *image.FrameAt((i + 1) % count);
        if (next.TransparentColor() != clNone || next.Width() < frame.Width() || next.Height() < frame.Height())
            frame.SetDisposalMethod(RestoreBackground);
    }
}

// A picture whose transparent pixels (PNG alpha below half, an icon's mask)
// become the frame's transparent colour, with an entry of its own so that no
// reduction can merge it with a visible colour.
TGIFFrame& AddDevicePicture(TGIFImage& image, const TBitmap& picture, const TEncodeOptions& options) {
    if (!HasTransparentPixels(picture)) return AddPictureFrame(image, const_cast<TBitmap*>(&picture), options);
    TBitmap keyed;
    MakeKeyedBitmap(picture, options.Reduction, keyed);
    return AddPictureFrame(image, &keyed, options);
}

void AddInput(TGIFImage& image, const std::string& name, const TEncodeOptions& options) {
    TMemoryStream input;
    ReadInputFile(name, input);
    const std::uint8_t* bytes = input.Memory();
    const auto size = std::size_t(input.GetSize());
    switch (KindOf(bytes, size)) {
        case TKind::Png: {
            std::uint32_t w = 0, h = 0;
            if (PNGSize(bytes, size, w, h)) CheckPicturePixels(w, h, options.MaxPixels);
            TBitmap picture;
            ReadPNG(bytes, size, picture);
            AddDevicePicture(image, picture, options);
            return;
        }
        case TKind::Bmp: {
            if (size >= std::size_t(bmp::FileHeaderSize + bmp::InfoHeaderSize)) {
                const std::int64_t h = std::int32_t(bmp::GetLE32(bytes + 22));
                CheckPicturePixels(std::int32_t(bmp::GetLE32(bytes + 18)), h < 0 ? -h : h, options.MaxPixels);
            }
            TBitmap picture;
            picture.LoadFromStream(input);
            AddDevicePicture(image, picture, options); // 32-bit alpha: transparent pixels
            return;
        }
        case TKind::Ico: {
            int w = 0, h = 0;
            TIcon::MeasureFile(bytes, size, w, h);
            CheckPicturePixels(w, h, options.MaxPixels);
            TIcon icon;
            icon.LoadFromMemory(bytes, size);
            AddDevicePicture(image, icon.Image(), options);
            return;
        }
        case TKind::Ani: {
            TAnimatedCursorImage cursor;
            cursor.LoadFromMemory(bytes, size, options.MaxPixels);
            // Each step is a frame for its own rate: jiffies (1/60 s) to milliseconds.
            TEncodeOptions own = options;
            own.DelayMs.reset();
            for (int i = 0; i < cursor.FrameCount(); ++i) {
                TGIFFrame& frame = AddDevicePicture(image, cursor.Frame(i).Icon().Image(), own);
                frame.SetDelayTime(std::uint32_t(std::uint64_t(cursor.Frame(i).JiffRate()) * 100 / 6));
            }
            return;
        }
        case TKind::Unknown:
            break;
    }
    throw EInvalidGraphic(strings::SEncodeUnknownInput);
}

} // namespace

bool ReductionByName(const std::string& name, TColorReduction& method) {
    static const std::pair<const char*, TColorReduction> Names[] = {
        {"popularity", rmPopularity}, {"median-cut", rmMedianCut},       {"fixed-784", rmFixed784},
        {"fixed-666", rmFixed666},    {"channel-ramps", rmChannelRamps}, {"grayscale", rmGrayscale}};
    for (const auto& [label, reduction] : Names)
        if (name == label) {
            method = reduction;
            return true;
        }
    return false;
}

void EncodePictures(const TEncodeOptions& options) {
    // The reduction a frame gets when the image is written.
    struct TReductionScope {
        TColorReduction Saved = DefaultColorReduction();
        explicit TReductionScope(TColorReduction method) { SetDefaultColorReduction(method); }
        ~TReductionScope() { SetDefaultColorReduction(Saved); }
    } scope(options.Reduction);

    TGIFImage image;
    for (const std::string& name : options.Inputs) {
        try {
            AddInput(image, name, options);
        } catch (const EAbort&) {
            throw;
        } catch (const EFOpenError&) {
            throw; // names the file itself
        } catch (const Exception& e) {
            throw EInvalidGraphic(name + ": " + e.Message());
        }
    }
    if (image.FrameCount() == 0) throw EInvalidGraphicOperation(strings::SNoGIFData);
    DisposeWhatWouldShowThrough(image);
    if (options.Loop) image.SetLoopCount(*options.Loop);
    TMemoryStream out;
    if (options.Optimize)
        OptimizeFrames(image)->SaveToStream(out);
    else
        image.SaveToStream(out);
    WriteFileReplacing(options.Output, out.Bytes());
}

} // namespace kelmora::gifcli
