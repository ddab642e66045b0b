// The built-in animation (assets/builtin.gif): every property the viewer's
// stored image promises, checked on the file's bytes, and what loading it gives.
#include <gtest/gtest.h>

#include <filesystem>

#include "GifTestSupport.h"

namespace kelmora {
namespace {

using namespace gifbuilder;

Bytes BuiltinBytes() {
    TMemoryStream s;
    s.LoadFromFile((std::filesystem::path(KELMORA_SOURCE_DIR) / "assets" / "builtin.gif").string());
    return s.Bytes();
}

TEST(BuiltinGif, EveryByteLevelPropertyHolds) {
    const Bytes b = BuiltinBytes();
    ASSERT_EQ(b.size(), 78212u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 6), "GIF89a");
    // 70 x 70; table flag, colour resolution 8, sort clear, 256 entries; background 0; aspect 0.
    EXPECT_EQ(Bytes(b.begin() + 6, b.begin() + 13), (Bytes{70, 0, 70, 0, 0xF7, 0, 0}));
    std::size_t at = 13 + 256 * 3;
    auto word = [&](std::size_t p) { return int(b[p] | (b[p + 1] << 8)); };
    int images = 0;
    while (at < b.size() && b[at] != 0x3B && !(b[at] == 0x21 && b[at + 1] == 0xFE)) {
        SCOPED_TRACE("image " + std::to_string(images));
        // Graphic control: size 4, disposal 1 and the transparent flag, delay 10, index 255.
        ASSERT_EQ(Bytes(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + 8)),
                  (Bytes{0x21, 0xF9, 4, 0x05, 10, 0, 255, 0}));
        at += 8;
        ASSERT_EQ(b[at], 0x2C);
        const int x = word(at + 1), y = word(at + 3), w = word(at + 5), h = word(at + 7);
        EXPECT_TRUE(x >= 0 && x <= 3 && y >= 0 && y <= 2) << x << "," << y;
        EXPECT_TRUE(w >= 65 && w <= 70 && h >= 65 && h <= 70) << w << "x" << h;
        EXPECT_TRUE(x + w <= 70 && y + h <= 70);
        EXPECT_EQ(b[at + 9], 0x00); // no local table, not interlaced
        EXPECT_EQ(b[at + 10], 8);   // LZW minimum code size
        at += 11;
        while (at < b.size() && b[at] != 0) at += std::size_t(b[at]) + 1;
        ASSERT_LT(at, b.size());
        ++at; // the terminator
        ++images;
    }
    EXPECT_EQ(images, 30);
    // One comment in one sub-block after the last image, then the trailer as the last byte.
    ASSERT_LT(at + 3, b.size());
    EXPECT_EQ(b[at], 0x21);
    EXPECT_EQ(b[at + 1], 0xFE);
    const std::size_t n = b[at + 2];
    EXPECT_GT(n, 0u);
    ASSERT_EQ(at + 3 + n + 2, b.size());
    EXPECT_EQ(b[at + 3 + n], 0);
    EXPECT_EQ(b.back(), 0x3B);
}

TEST(BuiltinGif, LoadsAsTheViewerExpects) {
    TGIFImage image;
    Load(image, BuiltinBytes());
    EXPECT_EQ(image.Version(), 2);
    ASSERT_EQ(image.FrameCount(), 30);
    EXPECT_EQ(image.ScreenWidth(), 70);
    EXPECT_EQ(image.ScreenHeight(), 70);
    const TGIFColorMap& table = image.GIFData()->Colors;
    ASSERT_EQ(table.Count, 256u);
    EXPECT_EQ(image.BackgroundColor(), TripleToColor(table.Colors[0]));
    EXPECT_EQ(image.GIFData()->CommentLines.Count(), 1);
    for (int i = 0; i < image.FrameCount(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        TGIFFrame& frame = *image.FrameAt(i);
        EXPECT_EQ(frame.DelayTime(), 100u);
        EXPECT_EQ(frame.DisposalMethod(), 1);
        EXPECT_EQ(frame.TransparentColor(), TripleToColor(table.Colors[255]));
        EXPECT_FALSE(frame.LocalColorTableFlag());
        EXPECT_EQ(frame.Bitmap().Width(), frame.GIFItem()->ImageWidth);
        // Corners see through, the middle does not.
        EXPECT_EQ(frame.Bitmap().GetPixelIndex(0, 0), 255);
        EXPECT_NE(frame.Bitmap().GetPixelIndex(30, 30), 255);
    }
    // Written back, it is the same file.
    TMemoryStream again;
    image.SaveToStream(again);
    EXPECT_TRUE(again.Bytes() == BuiltinBytes());
}

} // namespace
} // namespace kelmora
