/*
 * Checks how freed pixel blocks are kept and handed out again. The tests claim buffers through
 * UnsetPixels and ZeroedPixels, let them go out of scope, and read pm::KeptBytes() and data
 * addresses to see what the store did. The store is shared by the whole process, so the fixture
 * empties it around each test and the byte counts start from zero.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/graphics/PixelBuffer.h"

using namespace kelmora;
namespace pm = kelmora::pixelmemory;

namespace {

class PixelBufferTest : public ::testing::Test {
protected:
    void SetUp() override { pm::ReleaseKept(); }
    void TearDown() override { pm::ReleaseKept(); }
};

TEST_F(PixelBufferTest, AFreedFrameSizedBlockServesTheNextClaimOfItsSize) {
    if (!pm::KeepsBlocks()) GTEST_SKIP() << "blocks are not kept under AddressSanitizer";
    const std::size_t bytes = 320 * 240;
    const std::uint8_t* first = nullptr;
    {
        TPixelBuffer pixels = UnsetPixels(bytes);
        std::fill(pixels.begin(), pixels.end(), std::uint8_t(0xAB));
        first = pixels.data();
    }
    EXPECT_EQ(pm::KeptBytes(), bytes);
    {
        // Another size is not served from it.
        TPixelBuffer other = UnsetPixels(bytes + 4);
        // The first block is still held by the store here, so its address can't have been given to
        // this buffer by chance.
        EXPECT_NE(other.data(), first);
    }
    TPixelBuffer again = ZeroedPixels(bytes);
    EXPECT_EQ(again.data(), first);
    EXPECT_TRUE(std::all_of(again.begin(), again.end(), [](std::uint8_t b) { return b == 0; }));
    // The exact-size claim took 76800 bytes out of the store, which leaves the 76804 of the other
    // buffer.
    EXPECT_EQ(pm::KeptBytes(), bytes + 4);
}

TEST_F(PixelBufferTest, KeptBlocksStayWithinTheirLimitAndSizeRange) {
    if (!pm::KeepsBlocks()) GTEST_SKIP() << "blocks are not kept under AddressSanitizer";
    {
        // One byte under the lower bound and 4096 over the limit: neither size may be kept.
        TPixelBuffer small = UnsetPixels(pm::KeptFromBytes - 1);
        TPixelBuffer tooLarge = UnsetPixels(pm::KeptBytesLimit + 4096);
    }
    EXPECT_EQ(pm::KeptBytes(), 0u);
    const std::size_t bytes = std::size_t(5) << 20;
    {
        std::vector<TPixelBuffer> frames;
        // Three more blocks than fit, so the store must turn some away or drop them when all are
        // freed together.
        for (std::size_t i = 0; i < pm::KeptBytesLimit / bytes + 3; ++i) frames.push_back(UnsetPixels(bytes));
    }
    EXPECT_LE(pm::KeptBytes(), pm::KeptBytesLimit);
    // Less than one block of room is left, so the store filled up as far as it could.
    EXPECT_GT(pm::KeptBytes(), pm::KeptBytesLimit - bytes);

    // The frames of the next image, of another size, make way for themselves.
    const std::size_t next = bytes + 4096;
    {
        std::vector<TPixelBuffer> frames;
        for (int i = 0; i < 4; ++i) frames.push_back(UnsetPixels(next));
    }
    EXPECT_LE(pm::KeptBytes(), pm::KeptBytesLimit);
    std::vector<TPixelBuffer> again;
    for (int i = 0; i < 4; ++i) {
        const std::size_t before = pm::KeptBytes();
        again.push_back(UnsetPixels(next));
        // A drop of exactly one block per claim proves that all four were kept, although the store
        // was full of the older size.
        EXPECT_EQ(pm::KeptBytes(), before - next);
    }
    again.clear();
    pm::ReleaseKept();
    EXPECT_EQ(pm::KeptBytes(), 0u);
}

TEST_F(PixelBufferTest, AFreedScreenServesOnlyTheNextOverwriteClaimOfItsSize) {
    if (!pm::KeepsBlocks()) GTEST_SKIP() << "blocks are not kept under AddressSanitizer";
    const std::size_t bytes = pm::MappedBytes;
    const std::uint8_t* first = nullptr;
    {
        TPixelBuffer screen = UnsetPixels(bytes);
        std::fill(screen.begin(), screen.end(), std::uint8_t(0xCD));
        first = screen.data();
    }
    EXPECT_EQ(pm::KeptBytes(), bytes);
    {
        // A zero-filled claim of the size gets fresh zero pages, not the kept block.
        TPixelBuffer zeroed = ZeroedPixels(bytes);
        EXPECT_NE(zeroed.data(), first);
        EXPECT_TRUE(std::all_of(zeroed.begin(), zeroed.end(), [](std::uint8_t b) { return b == 0; }));
        EXPECT_EQ(pm::KeptBytes(), bytes);
    }
    // That one, freed last, is the one kept now; the earlier one went back.
    TPixelBuffer again = UnsetPixels(bytes);
    EXPECT_EQ(pm::KeptBytes(), 0u);
    {
        // Frame-sized blocks freed meanwhile keep the total within the limit.
        std::vector<TPixelBuffer> frames;
        for (int i = 0; i < 8; ++i) frames.push_back(UnsetPixels(std::size_t(5) << 20));
    }
    again = TPixelBuffer();
    EXPECT_LE(pm::KeptBytes(), pm::KeptBytesLimit);
    EXPECT_GE(pm::KeptBytes(), bytes);
}

} // namespace
