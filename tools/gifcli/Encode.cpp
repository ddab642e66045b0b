// kelmora-gif encode: pictures that are not GIF (PNG, BMP, ICO, ANI) become
// the frames of one GIF, written to OUT by the one output rule.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <mutex>

#include "gifcli/ComposeCommand.h"
#include "gifcli/GifCli.h"
#include "platform/core/Exceptions.h"
#include "platform/core/OutputFile.h"
#include "platform/core/Parallel.h"
#include "platform/core/Strings.h"
#include "platform/graphics/AnimatedCursor.h"
#include "platform/graphics/BmpFormat.h"
#include "platform/graphics/ColorReduction.h"
#include "platform/graphics/Icon.h"
#include "platform/graphics/PngFormat.h"

namespace kelmora::gifcli {

namespace {

// Disposal "restore to background": what a frame leaves after it is shown.
constexpr std::uint8_t RestoreBackground = 2;

enum class TKind { Png, Bmp, Ico, Ani, Gif, Unknown };

TKind KindOf(const std::uint8_t* b, std::size_t size) {
    if (IsPNG(b, size)) return TKind::Png;
    if (size >= 6 && (std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0)) return TKind::Gif;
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

// A delay in the file's hundredths, to the nearest; one given is at least
// MinDelayCs (players show shorter ones slowly) unless asked otherwise.
std::uint32_t DelayCs(std::optional<std::uint32_t> delayMs, bool minimum) {
    if (!delayMs) return 0;
    const std::uint32_t cs = (*delayMs + MillisecondsPerDelayUnit / 2) / MillisecondsPerDelayUnit;
    return minimum ? std::max(cs, MinDelayCs) : cs;
}

TGIFFrame& AddPictureFrame(TGIFImage& image, TPersistent* picture, std::uint32_t delayCs) {
    image.AddFrame(picture);
    TGIFFrame& frame = *image.FrameAt(image.FrameIndex());
    if (delayCs) frame.SetDelayTime(delayCs * MillisecondsPerDelayUnit);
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
TGIFFrame& AddDevicePicture(TGIFImage& image, const TBitmap& picture, TColorReduction reduction,
                            std::uint32_t delayCs) {
    if (!HasTransparentPixels(picture)) return AddPictureFrame(image, const_cast<TBitmap*>(&picture), delayCs);
    TBitmap keyed;
    MakeKeyedBitmap(picture, reduction, keyed);
    return AddPictureFrame(image, &keyed, delayCs);
}

// A picture as it is shown: 0xFFRRGGBB, 0 where it is clear.
struct TSourcePicture {
    int Width = 0, Height = 0;
    std::vector<std::uint32_t> Pixels;
    std::uint32_t DelayCs = 0;
};

TSourcePicture SourceOf(const TBitmap& picture, std::uint32_t delayCs) {
    TSourcePicture out;
    out.Width = picture.Width();
    out.Height = picture.Height();
    out.Pixels = BitmapRGB(picture);
    const bool keyed = HasTransparentPixels(picture);
    for (int y = 0; y < out.Height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(picture.ScanLine(y));
        for (int x = 0; x < out.Width; ++x) {
            std::uint32_t& px = out.Pixels[std::size_t(y) * std::size_t(out.Width) + std::size_t(x)];
            px = keyed && !PixelIsOpaque(row[x]) ? 0 : px | 0xFF000000u;
        }
    }
    out.DelayCs = delayCs;
    return out;
}

// Sampled so that a palette over many frames looks at a bounded number of pixels.
constexpr std::size_t MaxPalettePixels = std::size_t(1) << 23;

std::vector<std::uint32_t> OpaquePixels(const std::vector<const std::vector<std::uint32_t>*>& frames) {
    std::size_t total = 0;
    for (const auto* f : frames) total += f->size();
    const std::size_t step = total / MaxPalettePixels + 1;
    // Each frame's samples on its own thread, joined in frame order.
    std::vector<std::vector<std::uint32_t>> sampled(frames.size());
    ParallelFor(frames.size(), [&](std::size_t k) {
        const std::vector<std::uint32_t>& f = *frames[k];
        std::vector<std::uint32_t>& part = sampled[k];
        part.reserve(f.size() / step + 1);
        for (std::size_t i = 0; i < f.size(); i += step)
            if (f[i] >> 24) part.push_back(f[i] & 0xFFFFFFu);
    });
    if (sampled.size() == 1) return std::move(sampled[0]);
    std::vector<std::uint32_t> out;
    out.reserve(std::min(total, MaxPalettePixels + frames.size()));
    for (const auto& part : sampled) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A pixel whose colour reduction already loses keeps the colour it showed in
// the frame before when that is at most twice as far from its source:
// unchanged pixels cost the optimiser nothing, where a flicker between
// neighbouring entries widens a rectangle.
void KeepCloseColours(std::vector<std::vector<std::uint32_t>>& reduced,
                      const std::vector<std::vector<std::uint32_t>>& sources) {
    auto distance = [](std::uint32_t a, std::uint32_t b) {
        const int dr = int(a >> 16 & 0xFF) - int(b >> 16 & 0xFF), dg = int(a >> 8 & 0xFF) - int(b >> 8 & 0xFF),
                  db = int(a & 0xFF) - int(b & 0xFF);
        return std::uint32_t(dr * dr + dg * dg + db * db);
    };
    for (std::size_t i = 1; i < reduced.size(); ++i) {
        const std::vector<std::uint32_t>& before = reduced[i - 1];
        std::vector<std::uint32_t>& here = reduced[i];
        const std::vector<std::uint32_t>& source = sources[i];
        for (std::size_t p = 0; p < here.size(); ++p) {
            const std::uint32_t c = here[p], b = before[p];
            if (c == b || c == 0 || b == 0) continue;
            const std::uint32_t error = distance(source[p], c);
            if (error == 0) continue;
            if (distance(source[p], b) <= 2 * error) here[p] = b;
        }
    }
}

// The pictures on one screen (each at the origin, clear around it), reduced
// to the tables options asks for.
TScreens ReducedScreens(std::vector<TSourcePicture>& pictures, const TEncodeOptions& options) {
    TScreens out;
    for (const TSourcePicture& p : pictures) {
        out.Width = std::max(out.Width, p.Width);
        out.Height = std::max(out.Height, p.Height);
    }
    bool anyClear = false;
    for (TSourcePicture& p : pictures) {
        if (p.Width == out.Width && p.Height == out.Height) {
            for (const std::uint32_t c : p.Pixels) anyClear |= c == 0;
            out.Frames.push_back(std::move(p.Pixels));
            out.DelaysCs.push_back(p.DelayCs);
            p.Pixels = {};
            continue;
        }
        std::vector<std::uint32_t> screen(std::size_t(out.Width) * std::size_t(out.Height), 0);
        for (int y = 0; y < p.Height; ++y)
            std::copy_n(p.Pixels.begin() + std::ptrdiff_t(std::size_t(y) * std::size_t(p.Width)), p.Width,
                        screen.begin() + std::ptrdiff_t(std::size_t(y) * std::size_t(out.Width)));
        for (const std::uint32_t c : screen) anyClear |= c == 0;
        out.Frames.push_back(std::move(screen));
        out.DelaysCs.push_back(p.DelayCs);
        p.Pixels = {};
    }
    out.Loop = options.Loop;
    // An entry is kept for transparency when a frame may need it.
    const bool reserve = anyClear || (options.Optimize && out.Frames.size() > 1);
    const int visible = std::max(1, options.Colors - (reserve ? 1 : 0));

    std::vector<const std::vector<std::uint32_t>*> all;
    for (const auto& f : out.Frames) all.push_back(&f);
    // Where the reduction loses, the coder may lose a little more: a pixel
    // may be coded off its entry by three times the reduction's mean error.
    const std::uint64_t pixelCount = std::max<std::uint64_t>(
        1, std::uint64_t(out.Frames.size()) * std::uint64_t(out.Width) * std::uint64_t(out.Height));
    auto tolerance = [&](const std::vector<std::uint64_t>& errors) {
        std::uint64_t total = 0;
        for (const std::uint64_t error : errors) total += error;
        return options.Optimize ? std::uint32_t(std::min<std::uint64_t>(3 * total / pixelCount, 3 * 255 * 255)) : 0;
    };
    if (options.Palette != TPaletteKind::PerFrame) {
        const std::vector<std::uint32_t> palette = MedianCutPalette(OpaquePixels(all), visible);
        bool one = options.Palette == TPaletteKind::Global;
        if (!one) {
            // Auto: per-frame tables tried on a few frames spread over the
            // animation, against the one table on the same frames. One table
            // shares colours between frames, which the optimiser and the
            // coder both gain from: worth up to twice the error.
            constexpr std::size_t Tried = 8;
            const std::size_t step = std::max<std::size_t>(1, out.Frames.size() / Tried);
            std::vector<std::vector<std::uint32_t>> tried;
            for (std::size_t i = 0; i < out.Frames.size(); i += step) tried.push_back(out.Frames[i]);
            std::vector<std::vector<std::uint32_t>> own = tried;
            const std::vector<std::uint64_t> globalErrors =
                MapFramesToPalette(tried, out.Width, palette, options.Dither);
            std::vector<std::uint64_t> ownErrors(own.size());
            ParallelFor(own.size(), [&](std::size_t k) {
                std::vector<std::uint32_t>& f = own[k];
                ownErrors[k] =
                    MapToPalette(f, out.Width, MedianCutPalette(OpaquePixels({&f}), visible), options.Dither);
            });
            std::uint64_t globalError = 0, ownError = 0, pixels = 0;
            for (std::size_t k = 0; k < own.size(); ++k) {
                ownError += ownErrors[k];
                globalError += globalErrors[k];
                pixels += own[k].size();
            }
            one = globalError <= ownError * 2 || globalError <= pixels;
        }
        if (one) {
            std::vector<std::vector<std::uint32_t>> sources;
            if (options.Optimize) sources = out.Frames;
            out.Tolerance = tolerance(MapFramesToPalette(out.Frames, out.Width, palette, options.Dither));
            if (options.Optimize) KeepCloseColours(out.Frames, sources);
            return out;
        }
    }
    std::vector<std::uint64_t> errors(out.Frames.size());
    ParallelFor(out.Frames.size(), [&](std::size_t i) {
        std::vector<std::uint32_t>& f = out.Frames[i];
        errors[i] = MapToPalette(f, out.Width, MedianCutPalette(OpaquePixels({&f}), visible), options.Dither);
    });
    out.Tolerance = tolerance(errors);
    return out;
}

// A picture read from an input, with the delay its frame gets (absent: none).
using TPictureSink = std::function<void(const TBitmap& picture, std::optional<std::uint32_t> delayMs)>;

// An input's file and the delay its frames get: IN@MS gives a delay of its
// own, unless a file has that name.
struct TInputName {
    std::string File;
    std::optional<std::uint32_t> DelayMs;
    bool OwnDelay = false; // IN@MS
};

TInputName ParseInputName(const std::string& name, const TEncodeOptions& options) {
    TInputName out{name, options.DelayMs};
    const std::size_t at = name.rfind('@');
    if (at != std::string::npos && at > 0 && at + 1 < name.size() &&
        name.find_first_not_of("0123456789", at + 1) == std::string::npos && !std::filesystem::exists(name)) {
        std::uint64_t ms = 0;
        for (std::size_t i = at + 1; i < name.size() && ms <= MaxDelayMs; ++i)
            ms = ms * 10 + std::uint64_t(name[i] - '0');
        if (ms > MaxDelayMs)
            throw EInvalidGraphicOperation("a frame's delay is at most " + std::to_string(MaxDelayMs) + " ms");
        out.File = name.substr(0, at);
        out.DelayMs = std::uint32_t(ms);
        out.OwnDelay = true;
    }
    return out;
}

// loop: the loop count of the first GIF input that has one.
void AddInput(const TPictureSink& add, const std::string& name, const TEncodeOptions& options,
              std::optional<std::uint16_t>& loop) {
    const TInputName parsed = ParseInputName(name, options);
    const std::string& file = parsed.File;
    const std::optional<std::uint32_t> delayMs = parsed.DelayMs;
    const bool ownDelay = parsed.OwnDelay;
    TMemoryStream input;
    ReadInputFile(file, input);
    const std::uint8_t* bytes = input.Memory();
    const auto size = std::size_t(input.GetSize());
    switch (KindOf(bytes, size)) {
        case TKind::Png: {
            std::uint32_t w = 0, h = 0;
            if (PNGSize(bytes, size, w, h)) CheckPicturePixels(w, h, options.MaxPixels);
            TBitmap picture;
            ReadPNG(bytes, size, picture);
            add(picture, delayMs);
            return;
        }
        case TKind::Bmp: {
            if (size >= std::size_t(bmp::FileHeaderSize + bmp::InfoHeaderSize)) {
                const std::int64_t h = std::int32_t(bmp::GetLE32(bytes + 22));
                CheckPicturePixels(std::int32_t(bmp::GetLE32(bytes + 18)), h < 0 ? -h : h, options.MaxPixels);
            }
            TBitmap picture;
            picture.LoadFromStream(input);
            add(picture, delayMs); // 32-bit alpha: transparent pixels
            return;
        }
        case TKind::Ico: {
            int w = 0, h = 0;
            TIcon::MeasureFile(bytes, size, w, h);
            CheckPicturePixels(w, h, options.MaxPixels);
            TIcon icon;
            icon.LoadFromMemory(bytes, size);
            add(icon.Image(), delayMs);
            return;
        }
        case TKind::Ani: {
            TAnimatedCursorImage cursor;
            cursor.LoadFromMemory(bytes, size, options.MaxPixels);
            // Each step is a frame for its own rate: jiffies (1/60 s) to milliseconds.
            for (int i = 0; i < cursor.FrameCount(); ++i)
                add(cursor.Frame(i).Icon().Image(),
                    ownDelay ? delayMs
                             : std::optional(std::uint32_t(std::uint64_t(cursor.Frame(i).JiffRate()) * 100 / 6)));
            return;
        }
        case TKind::Gif: {
            // Each frame as the animator shows it, with its own delay unless one is given.
            const TGIFLimitsScope limits;
            TGIFImage::SetMaxPixels(options.MaxPixels);
            TShownFrames shown(file);
            const bool own = !ownDelay && !options.DelayMs;
            if (!loop) loop = shown.Image().LoopCount();
            for (int i = 0; i < shown.Image().FrameCount(); ++i) {
                const std::unique_ptr<TBitmap> picture = shown.Picture(i);
                add(*picture, own ? std::optional(shown.Image().FrameAt(i)->DelayTime()) : delayMs);
            }
            return;
        }
        case TKind::Unknown:
            break;
    }
    throw EInvalidGraphic(strings::SEncodeUnknownInput);
}

// A PNG input decoded ahead of its turn. Inputs that are not regular PNG
// files, or that fail, are left to be read in order, which reports them.
struct TDecodedInput {
    bool Done = false;
    TSourcePicture Picture;
};

// The PNG inputs decoded on up to 8 threads: decoding is most of the
// reading, and the pictures are independent until they are reduced.
std::vector<TDecodedInput> DecodePNGInputs(const TEncodeOptions& options) {
    std::vector<TDecodedInput> out(options.Inputs.size());
    std::size_t finished = 0;
    std::mutex reporting;
    ParallelFor(out.size(), [&](std::size_t i) {
        try {
            const TInputName parsed = ParseInputName(options.Inputs[i], options);
            // FIFOs and devices are read in order, as given.
            std::error_code error;
            if (!std::filesystem::is_regular_file(parsed.File, error)) return;
            TMemoryStream input;
            ReadInputFile(parsed.File, input);
            const std::uint8_t* bytes = input.Memory();
            const auto size = std::size_t(input.GetSize());
            std::uint32_t w = 0, h = 0;
            if (KindOf(bytes, size) != TKind::Png || !PNGSize(bytes, size, w, h)) return;
            CheckPicturePixels(w, h, options.MaxPixels);
            TSourcePicture& p = out[i].Picture;
            p.Pixels = ReadPNGPixels(bytes, size, p.Width, p.Height);
            // As SourceOf makes them: opaque, or 0 where clear.
            for (std::uint32_t& px : p.Pixels) px = px >> 24 ? px : 0;
            p.DelayCs = DelayCs(parsed.DelayMs, options.MinDelay);
            out[i].Done = true;
        } catch (...) {
            out[i] = {};
            return;
        }
        if (options.Progress) {
            const std::lock_guard<std::mutex> lock(reporting);
            options.Progress("reading inputs", ++finished, out.size());
        }
    });
    return out;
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
    TMemoryStream out;
    EncodeToStream(options, out);
    WriteFileReplacing(options.Output, out.Bytes());
}

void EncodeToStream(const TEncodeOptions& options, TMemoryStream& out) {
    // The reduction a frame gets when the image is written.
    struct TReductionScope {
        TColorReduction Saved = DefaultColorReduction();
        explicit TReductionScope(TColorReduction method) { SetDefaultColorReduction(method); }
        ~TReductionScope() { SetDefaultColorReduction(Saved); }
    } scope(options.Reduction);

    TGIFImage image;
    std::vector<TSourcePicture> pictures;
    std::optional<std::uint16_t> loop;
    const TPictureSink add = [&](const TBitmap& picture, std::optional<std::uint32_t> delayMs) {
        const std::uint32_t cs = DelayCs(delayMs, options.MinDelay);
        if (options.ReductionGiven)
            AddDevicePicture(image, picture, options.Reduction, cs);
        else
            pictures.push_back(SourceOf(picture, cs));
    };
    std::vector<TDecodedInput> decoded;
    if (!options.ReductionGiven) decoded = DecodePNGInputs(options);
    for (std::size_t i = 0; i < options.Inputs.size(); ++i) {
        const std::string& name = options.Inputs[i];
        try {
            if (!decoded.empty() && decoded[i].Done) {
                pictures.push_back(std::move(decoded[i].Picture));
                continue;
            }
            AddInput(add, name, options, loop);
            if (options.Progress) options.Progress("reading inputs", i + 1, options.Inputs.size());
        } catch (const EAbort&) {
            throw;
        } catch (const EFOpenError&) {
            throw; // names the file itself
        } catch (const Exception& e) {
            throw EInvalidGraphic(name + ": " + e.Message());
        }
    }
    TEncodeOptions looped = options;
    if (!looped.Loop) looped.Loop = loop;
    if (!options.ReductionGiven) {
        if (pictures.empty()) throw EInvalidGraphicOperation(strings::SNoGIFData);
        TScreens screens = ReducedScreens(pictures, looped);
        WriteScreens(screens, options.Optimize, options.Colors, options.Progress)->SaveToStream(out);
        return;
    }
    if (image.FrameCount() == 0) throw EInvalidGraphicOperation(strings::SNoGIFData);
    DisposeWhatWouldShowThrough(image);
    if (looped.Loop) image.SetLoopCount(*looped.Loop);
    if (options.Optimize)
        WriteScreens(ScreensOf(image), true, 256, options.Progress)->SaveToStream(out);
    else
        image.SaveToStream(out);
}

} // namespace kelmora::gifcli
