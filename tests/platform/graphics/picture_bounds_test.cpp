// Pictures bounded and read right: PNG samples of 16 bits, and the sides of
// icons' PNGs and the pixels of animated cursors bounded from their headers
// before anything is decoded.
#include <gtest/gtest.h>

#include <functional>

#include "AddressLimit.h"
#include "ExceptionText.h"
#include "GraphicsTestSupport.h"
#include "PngBuilder.h"
#include "platform/graphics/AnimatedCursor.h"
#include "platform/graphics/Icon.h"
#include "platform/graphics/PngFormat.h"

namespace kelmora {
namespace {

// 16-bit samples without gamma information are sRGB as 8-bit ones are (50 %
// grey stays 128); a file that says its samples are linear is converted.
TEST(PngRead, SixteenBitSamplesWithoutGammaAreSRGB) {
    using pngbuilder::Bytes;
    struct Case {
        const char* Name;
        int ColorType;
        Bytes Row; // one pixel, 16-bit big-endian samples
        std::vector<std::pair<std::string, Bytes>> Chunks;
        std::uint32_t Want; // 0xAARRGGBB
    };
    const Case cases[] = {
        {"grey", 0, {0x80, 0x80}, {}, 0xFF808080},
        {"grey and alpha", 4, {0x40, 0x40, 0xFF, 0xFF}, {}, 0xFF404040},
        {"RGB", 2, {0x80, 0x80, 0x20, 0x20, 0xFF, 0xFF}, {}, 0xFF8020FF},
        {"RGBA, alpha below half", 6, {0x80, 0x80, 0x20, 0x20, 0xFF, 0xFF, 0x10, 0x00}, {}, 0x00000000},
        {"RGBA, opaque", 6, {0x80, 0x80, 0x20, 0x20, 0xFF, 0xFF, 0xFF, 0xFF}, {}, 0xFF8020FF},
        {"grey with an sRGB chunk", 0, {0x80, 0x80}, {{"sRGB", {0}}}, 0xFF808080},
        {"grey said to be linear", 0, {0x80, 0x80}, {{"gAMA", {0, 0x01, 0x86, 0xA0}}}, 0xFFBABABA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        pngbuilder::Recipe r;
        r.Depth = 16;
        r.ColorType = c.ColorType;
        r.Rows = c.Row;
        r.Chunks = c.Chunks;
        const Bytes png = pngbuilder::Build(r);
        TBitmap b;
        ReadPNG(png.data(), png.size(), b);
        const std::uint32_t px = reinterpret_cast<const std::uint32_t*>(b.ScanLine(0))[0];
        // Transparent pixels keep no colour that matters.
        EXPECT_EQ(PixelIsOpaque(px) ? px : 0u, c.Want) << std::hex << px;
    }
}

// A picture's sides are bounded from its header, before the pixels are
// claimed: a 32 KB icon of a 16384 x 16384 PNG, a cursor of 48 frames of
// 4096 x 4096 and one of 4096 steps of such a frame are refused, and within
// 64 MiB of address space (checked in a child without sanitizers).
TEST(PictureBombs, AreRefusedFromTheirHeadersInLittleMemory) {
    const pngbuilder::Bytes icon = pngbuilder::IconBomb();
    const pngbuilder::Bytes frames = pngbuilder::CursorFramesBomb();
    const pngbuilder::Bytes steps = pngbuilder::CursorStepsBomb();
    EXPECT_LT(icon.size(), 40000u);
    EXPECT_LT(frames.size(), 120000u);
    std::uint32_t w = 0, h = 0;
    ASSERT_TRUE(PNGSize(icon.data() + 22, icon.size() - 22, w, h));
    EXPECT_EQ(w, 16384u);
    struct Case {
        const char* Name;
        std::function<void()> Load;
        std::string Message;
    } cases[] = {
        {"icon",
         [&] {
             TIcon i;
             i.LoadFromMemory(icon.data(), icon.size());
         },
         "Icon image is not valid"},
        {"cursor frames",
         [&] {
             TAnimatedCursorImage c;
             c.LoadFromMemory(frames.data(), frames.size());
         },
         "Animated cursor of 805306368 pixels in its frames is over the limit of 268435456 pixels"},
        {"cursor steps",
         [&] {
             TAnimatedCursorImage c;
             c.LoadFromMemory(steps.data(), steps.size());
         },
         "Animated cursor of 68719476736 pixels in its steps is over the limit of 268435456 pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(FailureOf<EInvalidGraphic>(c.Load), c.Message);
        if (addresslimit::UnderSanitizer()) continue;
        const int status = addresslimit::StatusUnderLimit(std::int64_t(64) << 20, [&] {
            try {
                c.Load();
            } catch (const EInvalidGraphic&) {
                return 0;
            }
            return 1;
        });
        EXPECT_EQ(status, 0) << "0: refused; 1: loaded; 100: ran out of memory";
    }
}

// The cursor bound counts every frame's pixels, and every step's frame.
TEST(AnimatedCursor, PixelsOfFramesAndStepsAreBounded) {
    const pngbuilder::Bytes small = pngbuilder::IconOf(pngbuilder::BlankPNG(4)); // 16 pixels
    struct Case {
        const char* Name;
        int Frames;
        std::vector<std::uint32_t> Sequence;
        std::int64_t Limit;
        bool Loads;
    } cases[] = {
        {"three frames at the limit", 3, {}, 48, true},
        {"three frames past it", 3, {}, 47, false},
        {"steps repeat a frame up to the limit", 1, {0, 0, 0, 0}, 64, true},
        {"steps repeat a frame past the limit", 1, {0, 0, 0, 0, 0}, 64, false},
        {"frames within, steps past", 2, {0, 1, 1}, 40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const pngbuilder::Bytes file =
            pngbuilder::CursorOf(std::vector<pngbuilder::Bytes>(std::size_t(c.Frames), small), c.Sequence);
        TAnimatedCursorImage cursor;
        if (c.Loads) {
            cursor.LoadFromMemory(file.data(), file.size(), c.Limit);
            EXPECT_EQ(cursor.FrameCount(), c.Sequence.empty() ? c.Frames : int(c.Sequence.size()));
        } else {
            EXPECT_THROW(cursor.LoadFromMemory(file.data(), file.size(), c.Limit), EInvalidGraphic);
            EXPECT_TRUE(cursor.GetEmpty());
        }
    }
}

} // namespace
} // namespace kelmora
