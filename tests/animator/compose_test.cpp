// Frame composition: which frames are replayed and how, the background
// choice, transparency by index, and the playback composer against the
// from-scratch composition.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

#include "AnimatorTestSupport.h"
#include "GifTestSupport.h"
#include "LzwTestSupport.h"
#include "animator/Compose.h"

namespace kelmora {
namespace {

using animtest::BuildGif;
using animtest::FramePlan;
using animtest::LoadGif;
using animtest::Render;

struct ComposeCase {
    const char* Name;
    int SW, SH;
    std::vector<FramePlan> Frames;
    int Index;
    const char* Expected; // rows joined by '|', '.' where the background shows
};

std::vector<ComposeCase> ComposeCases() {
    return {
        {"FrameZeroAloneWhateverItsDisposal", 3, 1, {{2, 0, 0, 0, 2, 1, "RG"}, {1, 0, 2, 0, 1, 1, "B"}}, 0, "RG."},
        {"KeepChainDrawsEveryFrameInOrder",
         4,
         1,
         {{1, 0, 0, 0, 4, 1, "RRRR"},
          {1, 0, 1, 0, 1, 1, "G"},
          {1, 0, 1, 0, 2, 1, "BB"},
          {1, 0, 3, 0, 1, 1, "Y"},
          {1, 0, 0, 0, 1, 1, "W"}},
         4,
         "WBBY"},
        {"PartialFrameLeavesTheRestAsBefore",
         3,
         2,
         {{1, 0, 0, 0, 3, 2, "RRRRRR"}, {1, 0, 1, 1, 2, 1, "GB"}},
         1,
         "RRR|RGB"},
        {"TransparentPixelsKeepWhatLiesBelow",
         3,
         1,
         {{1, 0, 0, 0, 3, 1, "RRR"}, {1, 'M', 0, 0, 3, 1, "GMG"}},
         1,
         "GRG"},
        {"DisposalZeroDrawsLikeOne",
         3,
         1,
         {{0, 0, 0, 0, 3, 1, "RRR"}, {0, 0, 1, 0, 1, 1, "G"}, {1, 0, 2, 0, 1, 1, "B"}},
         2,
         "RGB"},
        {"PartialRestoreToBackgroundRefillsItsRectangle",
         4,
         1,
         {{1, 0, 0, 0, 4, 1, "RRRR"}, {2, 0, 0, 0, 2, 1, "GG"}, {1, 0, 3, 0, 1, 1, "B"}},
         2,
         "..RB"},
        {"RestoreToBackgroundRefillsUnderItsTransparentPixelsToo",
         3,
         1,
         {{1, 0, 0, 0, 3, 1, "RRR"}, {2, 'M', 0, 0, 2, 1, "GM"}, {1, 0, 2, 0, 1, 1, "B"}},
         2,
         "..B"},
        {"RestoreToPreviousLeavesTheFrameOut",
         3,
         1,
         {{1, 0, 0, 0, 3, 1, "RRR"}, {3, 0, 1, 0, 1, 1, "G"}, {1, 0, 2, 0, 1, 1, "B"}},
         2,
         "RRB"},
        {"UndefinedDisposal4LeavesTheFrameOut",
         3,
         1,
         {{1, 0, 0, 0, 3, 1, "RRR"}, {4, 0, 1, 0, 1, 1, "G"}, {1, 0, 2, 0, 1, 1, "B"}},
         2,
         "RRB"},
        {"UndefinedDisposal7LeavesTheFrameOut",
         3,
         1,
         {{1, 0, 0, 0, 3, 1, "RRR"}, {7, 0, 1, 0, 1, 1, "G"}, {1, 0, 2, 0, 1, 1, "B"}},
         2,
         "RRB"},
        {"ShownFrameIsDrawnWhateverItsDisposal", 3, 1, {{1, 0, 0, 0, 3, 1, "RRR"}, {3, 0, 1, 0, 1, 1, "G"}}, 1, "RGR"},
        {"FullScreenRestoreToBackgroundStartsTheReplay",
         3,
         1,
         {{1, 0, 0, 0, 3, 1, "RRR"},
          {1, 0, 0, 0, 1, 1, "Y"},
          {2, 0, 0, 0, 3, 1, "GGG"},
          {1, 0, 1, 0, 1, 1, "B"},
          {1, 0, 2, 0, 1, 1, "W"}},
         4,
         ".BW"},
        {"FullScreenSizeAnywhereEndsTheSearch",
         3,
         1,
         {{1, 0, 0, 0, 3, 1, "RRR"}, {2, 0, 10, 10, 3, 1, "GGG"}, {1, 0, 0, 0, 1, 1, "B"}},
         2,
         "B.."},
        {"PartialRestoreToBackgroundDoesNotEndTheSearch",
         3,
         1,
         {{1, 0, 0, 0, 3, 1, "RRR"}, {2, 0, 0, 0, 2, 1, "GG"}, {1, 0, 2, 0, 1, 1, "B"}, {1, 0, 0, 0, 1, 1, "Y"}},
         3,
         "Y.B"},
        {"WidthAloneIsNotEnough",
         3,
         2,
         {{1, 0, 0, 0, 3, 2, "RRRRRR"}, {2, 0, 0, 0, 3, 1, "GGG"}, {1, 0, 0, 1, 1, 1, "B"}},
         2,
         "...|BRR"},
        {"IndexPastTheEndComposesTheLastFrame", 2, 1, {{1, 0, 0, 0, 1, 1, "R"}, {1, 0, 1, 0, 1, 1, "G"}}, 40, "RG"},
        {"TransparencyByIndexKeepsAnOpaqueTwinColour",
         3,
         1,
         {{1, 0, 0, 0, 3, 1, "BBB"}, {1, 'r', 0, 0, 3, 1, "RrR"}},
         1,
         "RBR"},
        {"TransparentFirstFrameShowsTheBackgroundThrough", 4, 2, {{1, 'M', 1, 1, 2, 1, "GM"}}, 0, "....|.G.."},
        {"TransparentFrameInsideARefilledRectangle",
         4,
         1,
         {{1, 0, 0, 0, 4, 1, "RRRR"}, {2, 0, 0, 0, 3, 1, "GGG"}, {1, 'M', 1, 0, 2, 1, "MB"}},
         2,
         "..BR"},
        {"TransparentFrameReachingPastARefilledRectangle",
         4,
         1,
         {{1, 0, 0, 0, 4, 1, "RRRR"}, {2, 0, 0, 0, 2, 1, "GG"}, {1, 'M', 1, 0, 3, 1, "MBM"}},
         2,
         "..BR"},
        {"TransparentTwinIndexShowsBelowWhileItsTwinCovers",
         3,
         1,
         {{1, 0, 0, 0, 3, 1, "BBB"}, {1, 'R', 0, 0, 3, 1, "rRr"}},
         1,
         "RBR"},
    };
}

class ComposeTest : public ::testing::TestWithParam<ComposeCase> {};

TEST_P(ComposeTest, PictureOfFrame) {
    const ComposeCase& c = GetParam();
    auto image = LoadGif(BuildGif(c.SW, c.SH, c.Frames));
    TColor transColor = clNone;
    auto r = ComposeFrame(*image, c.Index, transColor, true);
    ASSERT_EQ(r->Width(), c.SW);
    ASSERT_EQ(r->Height(), c.SH);
    EXPECT_EQ(r->GetPixelFormat(), TPixelFormat::pf32bit);
    EXPECT_EQ(Render(*r), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ComposeTest, ::testing::ValuesIn(ComposeCases()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Only frames with disposal 2 are measured by the search, so a broken frame
// elsewhere before N is not decoded by it.
TEST(ComposeStartFrameTest, MeasuresOnlyRestoreToBackgroundFrames) {
    auto image = LoadGif(BuildGif(
        2, 1, {{1, 0, 0, 0, 2, 1, "RR"}, {3, 0, 0, 0, 2, 1, "GG"}, {1, 0, 0, 0, 2, 1, "BB"}, {1, 0, 0, 0, 1, 1, "Y"}}));
    for (int i = 1; i <= 2; ++i) image->FrameAt(i)->RenewBitmap();
    EXPECT_EQ(ComposeStartFrame(*image, 3), 0);
    for (int i = 1; i <= 2; ++i) EXPECT_TRUE(image->FrameAt(i)->FrameBitmap()->GetEmpty()) << i;
}

// Every frame replayed is measured for its rectangle, so a frame left out
// (restore to previous) is still built, and one that cannot be built fails
// the picture on both paths.
TEST(ComposeFrameTest, FramesLeftOutAreStillBuilt) {
    for (bool damaged : {false, true}) {
        SCOPED_TRACE(damaged);
        auto gif = gifbuilder::GifBuilder()
                       .Screen(2, 1)
                       .GlobalTable(animtest::Palette())
                       .Image(gifbuilder::FrameRecipe::Pixels(2, 1, {1, 1}))
                       .GraphicControl(0x0C, 0, 0)
                       .Image(damaged ? gifbuilder::FrameRecipe::Raw(2, 1, {12, 1, 0, 0})
                                      : gifbuilder::FrameRecipe::Pixels(2, 1, {2, 2}))
                       .Image(gifbuilder::FrameRecipe::Pixels(1, 1, {3}))
                       .Trailer()
                       .Build();
        auto image = LoadGif(gif);
        TColor t = clNone;
        TFrameComposer composer;
        if (damaged) {
            EXPECT_THROW(ComposeFrame(*image, 2, t, true), Exception);
            EXPECT_THROW(composer.Compose(*image, 2, t, true), Exception);
        } else {
            EXPECT_EQ(Render(*ComposeFrame(*image, 2, t, true)), "BR");
            const TBitmap* built = image->FrameAt(1)->FrameBitmap();
            EXPECT_TRUE(built != nullptr && !built->GetEmpty());
        }
    }
}

// The background comes from the image's own current frame (frame 0 after a
// load), not from the frame composed.
struct BackgroundCase {
    const char* Name;
    std::vector<FramePlan> Frames;
    bool ImageTransparent;
    TColor Fill;       // RGB of the fill
    TColor TransColor; // as returned
};

TEST(ChooseBackgroundTest, FromTheCurrentFrame) {
    const TColor window = ColorToRGB(clWindow);
    const TColor yellow = RGB(255, 255, 0);
    const BackgroundCase cases[] = {
        {"CurrentFrameTransparentColour",
         {{1, 'M', 0, 0, 2, 1, "RM"}, {1, 0, 0, 0, 1, 1, "G"}},
         true,
         RGB(255, 0, 255),
         RGB(255, 0, 255)},
        {"StreamBackgroundWhenTheImageIsTransparent",
         {{1, 0, 0, 0, 1, 1, "R"}, {1, 'M', 0, 0, 1, 1, "G"}},
         true,
         yellow,
         clNone},
        {"WindowColourWhenTheImageIsNotTransparent",
         {{1, 0, 0, 0, 1, 1, "R"}, {1, 'M', 0, 0, 1, 1, "G"}},
         false,
         window,
         clNone},
        {"WindowColourWithoutAnyTransparency",
         {{1, 0, 0, 0, 1, 1, "R"}, {1, 0, 0, 0, 1, 1, "G"}},
         true,
         window,
         clNone},
    };
    for (const BackgroundCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto image = LoadGif(BuildGif(2, 1, c.Frames, animtest::LetterIndex('Y')));
        image->SetTransparent(c.ImageTransparent);
        TBitmap surface(1, 1);
        const TComposeBackground b = ChooseBackground(*image, surface.Canvas());
        EXPECT_EQ(ColorToRGB(b.Fill), c.Fill);
        EXPECT_EQ(b.Fill & PaletteRelative, PaletteRelative);
        EXPECT_EQ(b.TransColor, c.TransColor);

        // The fill carries the colour at alpha 0; transColor and the marks follow it.
        TColor transColor = clNone;
        auto r = ComposeFrame(*image, 1, transColor, true);
        const std::uint32_t px = reinterpret_cast<const std::uint32_t*>(r->ScanLine(0))[1];
        EXPECT_FALSE(PixelIsOpaque(px));
        EXPECT_EQ(PixelToColor(px), c.Fill);
        EXPECT_EQ(transColor, c.TransColor);
        EXPECT_EQ(r->GetTransparent(), c.TransColor != clNone);
        if (c.TransColor != clNone) {
            EXPECT_EQ(r->GetTransparentColor(), c.TransColor | PaletteRelative);
            TColor unmarked = clNone;
            EXPECT_FALSE(ComposeFrame(*image, 1, unmarked, false)->GetTransparent());
            EXPECT_EQ(unmarked, c.TransColor);
        }
    }
}

// ---- the playback composer

// Small animations of every kind of frame: all disposal values, transparent
// and twin-colour indices, full-screen frames anywhere, frames past the edge.
std::vector<FramePlan> RandomAnimation(unsigned seed, int sw, int sh, int count) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    std::vector<FramePlan> frames;
    for (int i = 0; i < count; ++i) {
        FramePlan f;
        f.Disposal = pick(10) < 7 ? pick(4) : pick(8);
        if (pick(4) == 0) {
            f.W = sw;
            f.H = sh;
            f.X = pick(3) == 0 ? pick(sw + 2) : 0;
            f.Y = pick(3) == 0 ? pick(sh + 2) : 0;
        } else {
            f.W = 1 + pick(sw);
            f.H = 1 + pick(sh);
            f.X = pick(sw);
            f.Y = pick(sh);
        }
        if (pick(3) != 0) f.Trans = animtest::Letters[pick(8)];
        for (int p = 0; p < f.W * f.H; ++p) f.Pixels += animtest::Letters[pick(8)];
        frames.push_back(f);
    }
    return frames;
}

struct Fixture {
    std::string Name;
    std::unique_ptr<TGIFImage> Image;
};

// Screen-sized transparent frames that each hold one opaque pixel, as
// positions gives them; a position of (-1, -1) is a code stream that stops
// after its first pixel, (0, 0), the rest decoding as the transparent index 0.
gifbuilder::Bytes SparseFrames(int s, const std::vector<std::pair<int, int>>& positions, int disposal) {
    gifbuilder::GifBuilder b;
    b.Screen(std::uint16_t(s), std::uint16_t(s)).GlobalTable(animtest::Palette());
    const std::uint8_t red = std::uint8_t(animtest::LetterIndex('R'));
    for (const auto& [X, Y] : positions) {
        b.GraphicControl(std::uint8_t((disposal << 2) | 1), 0, 0);
        if (X < 0) {
            b.Image(gifbuilder::FrameRecipe::Raw(std::uint16_t(s), std::uint16_t(s), lzwtest::Codes(3, {8, red, 9})));
        } else {
            gifbuilder::Bytes indices(std::size_t(s * s), 0);
            indices[std::size_t(Y * s + X)] = red;
            b.Image(gifbuilder::FrameRecipe::Pixels(std::uint16_t(s), std::uint16_t(s), indices));
        }
    }
    return b.Trailer().Build();
}

const std::vector<std::pair<int, int>> SparsePositions = {{5, 2}, {63, 63}, {-1, -1}, {40, 0}, {0, 63}, {17, 30}};

// Opaque frames, most over the same rectangle as the one before.
const std::vector<FramePlan> OpaqueRowFrames = {
    {1, 0, 0, 0, 3, 4, "RRRGGGBBBYYY"}, {1, 0, 0, 0, 3, 4, "RRRGGGBBBYYY"}, {0, 0, 0, 0, 3, 4, "RRRGWGBBBYYY"},
    {2, 0, 0, 0, 3, 4, "MRRGWGBBBYYM"}, {1, 0, 0, 0, 3, 4, "MRRGWGBBBYYM"}, {1, 0, 1, 1, 2, 2, "RRGG"},
    {1, 0, 1, 1, 2, 2, "RRGB"},         {3, 0, 1, 1, 2, 2, "RRGB"},         {1, 0, 1, 1, 2, 2, "RRGB"},
};

// Frames over the same rectangle that skip an index, the same one as the
// frame before or another.
const std::vector<FramePlan> KeyedRowFrames = {
    {1, 'W', 0, 0, 3, 4, "RWRGGGBBBYYY"}, {1, 'W', 0, 0, 3, 4, "RWRGGGBBBYYY"}, {1, 'W', 0, 0, 3, 4, "RWRGGGBWBYYY"},
    {1, 'Y', 0, 0, 3, 4, "RWRGGGBWBYYY"}, {1, 'Y', 0, 0, 3, 4, "RWRGGGBWBYYY"}, {1, 'Y', 0, 0, 3, 4, "RWRGGGBWBYYR"},
    {1, 'Y', 0, 0, 3, 4, "YYYYYYYYYYYR"}, {1, 'Y', 0, 0, 3, 4, "YYYYRYYYYYYR"},
};

std::vector<Fixture> AllFixtures() {
    std::vector<Fixture> out;
    for (const ComposeCase& c : ComposeCases()) out.push_back({c.Name, LoadGif(BuildGif(c.SW, c.SH, c.Frames))});
    for (unsigned seed = 1; seed <= 12; ++seed)
        out.push_back({"Random" + std::to_string(seed), LoadGif(BuildGif(6, 4, RandomAnimation(seed, 6, 4, 24)))});
    for (int disposal = 0; disposal < 4; ++disposal)
        out.push_back({"Sparse" + std::to_string(disposal), LoadGif(SparseFrames(64, SparsePositions, disposal))});
    out.push_back({"OpaqueRows", LoadGif(BuildGif(3, 4, OpaqueRowFrames))});
    out.push_back({"KeyedRows", LoadGif(BuildGif(3, 4, KeyedRowFrames))});
    return out;
}

void ExpectSameAsFromScratch(TFrameComposer& composer, TGIFImage& image, int index, bool mark) {
    TColor t1 = clNone, t2 = clNone;
    TBitmap& kept = composer.Compose(image, index, t1, mark);
    auto scratch = ComposeFrame(image, index, t2, mark);
    ASSERT_EQ(animtest::Pixels(kept), animtest::Pixels(*scratch)) << "frame " << index;
    EXPECT_EQ(t1, t2);
    EXPECT_EQ(kept.GetTransparent(), scratch->GetTransparent());
}

TEST(FrameComposerTest, PlaybackEqualsFromScratchForwardAndAfterWrapAround) {
    for (Fixture& f : AllFixtures()) {
        SCOPED_TRACE(f.Name);
        TFrameComposer composer;
        const int n = f.Image->FrameCount();
        for (int round = 0; round < 2; ++round)
            for (int i = 0; i < n; ++i) ExpectSameAsFromScratch(composer, *f.Image, i, true);
        EXPECT_EQ(composer.ComposedFrame(), n - 1);
    }
}

// An image decoded as it plays (its policy says the whole is too large)
// keeps at most its current frame and the last two drawn, and gives the same
// pictures as the same file kept whole: forward, round the loop, after jumps.
TEST(FrameComposerTest, DecodingAsItPlaysKeepsFewFramesAndComposesAsTheWholeKept) {
    std::vector<Fixture> kept = AllFixtures();
    std::vector<Fixture> played = AllFixtures();
    for (std::size_t k = 0; k < played.size(); ++k) {
        SCOPED_TRACE(played[k].Name);
        TGIFImage& image = *played[k].Image;
        TGIFImage& whole = *kept[k].Image;
        image.SetDecodePolicy({0, 2});
        ASSERT_TRUE(image.DecodesAsItPlays());
        ASSERT_FALSE(whole.DecodesAsItPlays());
        const int n = image.FrameCount();
        std::vector<int> order;
        for (int round = 0; round < 2; ++round)
            for (int i = 0; i < n; ++i) order.push_back(i);
        std::mt19937 rng(3);
        for (int j = 0; j < n; ++j) order.push_back(int(rng() % unsigned(n)));
        TFrameComposer composer;
        for (int i : order) {
            SCOPED_TRACE(i);
            TColor t1 = clNone, t2 = clNone;
            const TBitmap& picture = composer.Compose(image, i, t1, true);
            auto expected = ComposeFrame(whole, i, t2, true);
            ASSERT_EQ(animtest::Pixels(picture), animtest::Pixels(*expected));
            EXPECT_EQ(t1, t2);
            EXPECT_LE(image.DecodedFrames(), 3);
        }
    }
}

// Each frame draws its one pixel and leaves the rest of the picture as it
// was; the playback step reports that pixel as the change.
TEST(FrameComposerTest, SparseFramesKeepEveryPixelDrawnSoFar) {
    constexpr int S = 64;
    auto image = LoadGif(SparseFrames(S, SparsePositions, 1));
    TFrameComposer composer;
    std::string expected(std::size_t(S * (S + 1) - 1), '.');
    for (int y = 1; y < S; ++y) expected[std::size_t(y * (S + 1) - 1)] = '|';
    for (int i = 0; i < int(SparsePositions.size()); ++i) {
        SCOPED_TRACE(i);
        const auto [X, Y] =
            SparsePositions[std::size_t(i)].first < 0 ? std::pair{0, 0} : SparsePositions[std::size_t(i)];
        expected[std::size_t(Y * (S + 1) + X)] = 'R';
        TColor t1 = clNone, t2 = clNone;
        EXPECT_EQ(Render(composer.Compose(*image, i, t1, false)), expected);
        EXPECT_EQ(Render(*ComposeFrame(*image, i, t2, false)), expected);
        // A step changes the one pixel drawn, not the frame's whole rectangle.
        EXPECT_EQ(composer.Changed(), (i == 0 ? TRect{0, 0, S, S} : TRect{X, Y, X + 1, Y + 1}));
    }
}

// A step over the rectangle the kept opaque frame drew draws only the band of
// rows whose indices differ from its, and reports just that band (rows this
// short are drawn whole).
TEST(FrameComposerTest, OpaqueFramesRedrawOnlyTheRowsThatDiffer) {
    auto image = LoadGif(BuildGif(3, 4, OpaqueRowFrames));
    const TRect changed[] = {
        {0, 0, 3, 4}, // the first frame: the whole screen
        {},           // the same indices: nothing
        {0, 1, 3, 2}, // row 1 differs
        {0, 0, 3, 4}, // rows 0 and 3 differ
        {0, 0, 3, 4}, // frame 3 restores the whole screen to the background
        {1, 1, 3, 3}, // another rectangle: drawn whole
        {1, 2, 3, 3}, // its second row differs
        {1, 1, 3, 3}, // to be restored to previous: saved and drawn whole
        {1, 1, 3, 3}, // after the restore
    };
    TFrameComposer composer;
    for (int i = 0; i < image->FrameCount(); ++i) {
        SCOPED_TRACE(i);
        ExpectSameAsFromScratch(composer, *image, i, true);
        EXPECT_EQ(composer.Changed(), changed[i]);
    }
}

// The same for frames that skip the index the kept frame skipped: only the
// band's part that holds a pixel the frame draws is drawn and reported.
TEST(FrameComposerTest, KeyedFramesRedrawOnlyTheRowsThatDiffer) {
    auto image = LoadGif(BuildGif(3, 4, KeyedRowFrames));
    const TRect changed[] = {
        {0, 0, 3, 4}, // the first frame: the whole screen
        {},           // the same indices and key: nothing
        {0, 2, 3, 3}, // row 2 differs
        {0, 0, 3, 3}, // another key: drawn where it draws (rows 0 to 2)
        {},           // the same again
        {0, 3, 3, 4}, // row 3 differs
        {},           // rows 0 to 2 differ, but the frame draws only in row 3
        {1, 1, 3, 2}, // row 1 differs, where the frame draws columns 1 and 2
    };
    TFrameComposer composer;
    for (int i = 0; i < image->FrameCount(); ++i) {
        SCOPED_TRACE(i);
        ExpectSameAsFromScratch(composer, *image, i, true);
        EXPECT_EQ(composer.Changed(), changed[i]);
    }
}

// Rows of many bytes: the columns that differ are found at either end and in
// the middle, across the rows of the band.
TEST(FrameComposerTest, WideRowsRedrawOnlyTheColumnsThatDiffer) {
    constexpr int W = 160; // 80 bytes a row: two pixels a byte
    const std::string row(W, 'R');
    auto with = [&](std::initializer_list<std::pair<int, int>> cells, char key = 0) {
        std::string pixels = row + row + row;
        for (auto [x, y] : cells) pixels[std::size_t(y * W + x)] = 'G';
        return FramePlan{1, key, 0, 0, W, 3, pixels};
    };
    const std::vector<FramePlan> frames = {with({}),
                                           with({{0, 1}}),
                                           with({{159, 1}}),
                                           with({{77, 0}, {78, 2}}),
                                           with({{8, 1}, {123, 1}}),
                                           with({{8, 1}, {123, 1}}),
                                           with({{8, 1}, {123, 1}}, 'R'),
                                           with({{9, 1}, {123, 1}}, 'R')};
    const TRect changed[] = {
        {0, 0, W, 3},
        {0, 1, 2, 2},   // column 0, in whole bytes
        {0, 1, W, 2},   // column 0 back, column 159 set
        {76, 0, W, 3},  // column 159 back in row 1, columns 77 and 78 in rows 0 and 2
        {8, 0, 124, 3}, // 77 and 78 back in rows 0 and 2, 8 and 123 set in row 1
        {},             // the same indices
        {8, 1, 124, 2}, // another key: drawn where it draws
        {9, 1, 10, 2},  // column 9 set; column 8 is skipped now and keeps what it showed
    };
    auto image = LoadGif(BuildGif(W, 3, frames));
    TFrameComposer composer;
    for (int i = 0; i < image->FrameCount(); ++i) {
        SCOPED_TRACE(i);
        ExpectSameAsFromScratch(composer, *image, i, true);
        EXPECT_EQ(composer.Changed(), changed[i]);
    }
}

// What the picture holds is what the kept frame's bitmap held when it was
// drawn: pixels written into that bitmap since, or the bitmap released by
// the budget, must not pass for the picture.
TEST(FrameComposerTest, RowsAreComparedOnlyWithTheBitmapTheKeptFrameDrew) {
    const TGIFLimitsScope limits;
    const std::vector<FramePlan> frames = {{1, 0, 0, 0, 3, 2, "RRRGGG"}, {1, 0, 0, 0, 3, 2, "RRRBBB"}};
    struct EditCase {
        const char* Name;
        std::function<void(TGIFImage&)> Edit; // after frame 0 is composed
    };
    const EditCase cases[] = {
        {"KeptBitmapGivenTheNextFramesRow",
         [](TGIFImage& image) {
             const TBitmap& next = image.FrameAt(1)->Bitmap();
             TBitmap& kept = image.FrameAt(0)->Bitmap();
             std::memcpy(kept.ScanLine(1), next.ScanLine(1), std::size_t(kept.RowStride()));
         }},
        {"NextFrameInOtherColours",
         [](TGIFImage& image) {
             TBitmap& next = image.FrameAt(1)->Bitmap();
             std::vector<TRGBQuad> colors = next.ColorTable();
             colors[std::size_t(animtest::LetterIndex('R'))] = {0, 0, 0, 0};
             next.SetColorTable(colors);
         }},
        {"BothFramesInTheSameOtherColours",
         [](TGIFImage& image) {
             for (int i = 0; i < 2; ++i) {
                 TBitmap& bitmap = image.FrameAt(i)->Bitmap();
                 std::vector<TRGBQuad> colors = bitmap.ColorTable();
                 colors[std::size_t(animtest::LetterIndex('R'))] = {0, 0, 0, 0};
                 bitmap.SetColorTable(colors);
             }
         }},
        {"KeptBitmapReleasedByTheBudget", [](TGIFImage&) { TGIFImage::SetDecodedBytesLimit(1); }},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage::SetDecodedBytesLimit(limits.SavedDecodedBytesLimit());
        auto image = LoadGif(BuildGif(3, 2, frames));
        TFrameComposer composer;
        ExpectSameAsFromScratch(composer, *image, 0, true);
        c.Edit(*image);
        ExpectSameAsFromScratch(composer, *image, 1, true);
    }
}

// Jumps, repeated frames, the transparency mark toggled and the background
// choice changed, each followed by steps.
TEST(FrameComposerTest, PlaybackEqualsFromScratchAfterEachInvalidatingChange) {
    for (Fixture& f : AllFixtures()) {
        SCOPED_TRACE(f.Name);
        TGIFImage& image = *f.Image;
        const int n = image.FrameCount();
        TFrameComposer composer;
        std::mt19937 rng(7);
        bool mark = true;
        int i = 0;
        for (int step = 0; step < 4 * n; ++step) {
            switch (rng() % 8) {
                case 0:
                    i = int(rng() % unsigned(n + 2));
                    break; // a jump, sometimes past the end
                case 1:
                    mark = !mark;
                    break;
                case 2:
                    image.SetTransparent(!image.GetTransparent() || (rng() % 2 == 0));
                    break;
                case 3:
                    composer.Invalidate();
                    break;
                case 4:
                    break; // the same frame again
                default:
                    i = (i + 1) % n;
                    break;
            }
            ExpectSameAsFromScratch(composer, image, i, mark);
        }
    }
}

// Frames edited in place send no change notice, so the playback path must
// notice by itself: after each edit, the frame just kept and the next one
// still equal the from-scratch picture.
TEST(FrameComposerTest, PlaybackEqualsFromScratchAfterAFrameIsEditedInPlace) {
    const std::vector<FramePlan> frames = {
        {1, 0, 0, 0, 3, 2, "RRRRRR"}, {1, 'M', 1, 0, 2, 1, "GM"}, {1, 'W', 0, 1, 1, 1, "B"}};
    auto other = LoadGif(BuildGif(3, 2, {{1, 0, 0, 0, 1, 2, "YW"}}));
    struct EditCase {
        const char* Name;
        int Frame; // edited after this frame was composed
        std::function<void(TGIFImage&)> Edit;
    };
    const EditCase cases[] = {
        {"DisposalOfTheKeptFrame", 0, [](TGIFImage& i) { i.FrameAt(0)->SetDisposalMethod(3); }},
        {"DisposalOfAnEarlierFrame", 1, [](TGIFImage& i) { i.FrameAt(0)->SetDisposalMethod(2); }},
        {"OriginOfTheKeptFrame", 1,
         [](TGIFImage& i) {
             i.FrameAt(1)->SetOrigin({0, 1});
         }},
        {"TransparencyOfTheKeptFrame", 1,
         [](TGIFImage& i) {
             i.FrameAt(1)->SetTransparentIndex(-1);
             i.FrameAt(1)->SetTransparentColor(clNone);
         }},
        {"FrameTakesAnotherFramesData", 1, [&](TGIFImage& i) { i.FrameAt(1)->Assign(other->FrameAt(0)); }},
        {"BitmapRebuiltFromAnEditedColourTable", 1,
         [](TGIFImage& i) {
             TGIFFrame& f = *i.FrameAt(1);
             f.GIFItem()->Colors.Colors[std::size_t(animtest::LetterIndex('G'))] = {0, 0, 255};
             f.RenewBitmap();
         }},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto image = LoadGif(BuildGif(3, 2, frames));
        TFrameComposer composer;
        for (int i = 0; i <= c.Frame; ++i) ExpectSameAsFromScratch(composer, *image, i, true);
        c.Edit(*image);
        ExpectSameAsFromScratch(composer, *image, c.Frame, true);
        ExpectSameAsFromScratch(composer, *image, c.Frame + 1, true);
    }
}

// Real files: interlaced frames, frames past the screen's edge, odd
// disposal values, frames that fail to decode (both paths must fail alike).
TEST(FrameComposerTest, PlaybackEqualsFromScratchOnTheCorpus) {
    namespace fs = std::filesystem;
    const fs::path root = KELMORA_CORPUS_DIR;
    if (!fs::is_directory(root)) GTEST_SKIP() << "no corpus";
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().extension() == ".gif") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    constexpr int MaxFrames = 48;
    constexpr std::int64_t MaxScreen = 512 * 512;
    int compared = 0;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        TGIFImage image;
        try {
            TMemoryStream s;
            s.LoadFromFile(file.string());
            image.LoadFromStream(s);
        } catch (const Exception&) {
            continue;
        }
        if (image.GetEmpty() || image.FrameIndex() < 0 ||
            std::int64_t(image.ScreenWidth()) * image.ScreenHeight() > MaxScreen ||
            std::int64_t(image.ScreenWidth()) * image.ScreenHeight() == 0)
            continue;
        const int n = std::min(image.FrameCount(), MaxFrames);
        TFrameComposer composer;
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < n; ++i) {
                std::unique_ptr<TBitmap> scratch;
                TColor t1 = clNone, t2 = clNone;
                try {
                    scratch = ComposeFrame(image, i, t1, true);
                } catch (const Exception&) {
                    EXPECT_THROW(composer.Compose(image, i, t2, true), Exception) << "frame " << i;
                    continue;
                }
                TBitmap& kept = composer.Compose(image, i, t2, true);
                ASSERT_EQ(animtest::Pixels(kept), animtest::Pixels(*scratch)) << "frame " << i;
                EXPECT_EQ(t1, t2);
                ++compared;
            }
    }
    EXPECT_GT(compared, 0);
}

// Frames wholly outside the screen are never decoded, whatever size they
// claim; the screen itself is held to the pixel limit before it is made.
TEST(ComposeFrameTest, FramesOffTheScreenCostNoPixelsAndTheScreenIsLimited) {
    gifbuilder::GifBuilder b;
    b.Screen(4, 1).GlobalTable(animtest::Palette());
    b.Image(gifbuilder::FrameRecipe::Pixels(4, 1, {1, 1, 1, 1}));
    const std::uint16_t off[][2] = {{4, 0}, {0, 1}, {60000, 60000}};
    for (int i = 0; i < 3; ++i) {
        b.GraphicControl(std::uint8_t((i + 1) << 2), 0, 0); // disposals 1, 2, 3
        b.Image(gifbuilder::FrameRecipe::Raw(4096, 4096, {8, 2, 0x00, 0x01, 0}).At(off[i][0], off[i][1]));
    }
    b.Image(gifbuilder::FrameRecipe::Pixels(1, 1, {2}).At(1, 0));
    auto image = LoadGif(b.Trailer().Build());
    TFrameComposer composer;
    for (int i = 0; i < image->FrameCount(); ++i) ExpectSameAsFromScratch(composer, *image, i, true);
    TColor t = clNone;
    EXPECT_EQ(Render(*ComposeFrame(*image, 4, t, true)), "RGRR");
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(image->FrameAt(i)->FrameBitmap(), nullptr) << i;

    const TGIFLimitsScope limits;
    TGIFImage::SetMaxPixels(3);
    const std::string message = "GIF screen of 4 x 1 pixels is over the limit of 3 pixels";
    EXPECT_EQ(gifbuilder::FailureOf<EInvalidGraphicOperation>([&] { ComposeFrame(*image, 0, t, true); }), message);
    TFrameComposer fresh;
    EXPECT_EQ(gifbuilder::FailureOf<EInvalidGraphicOperation>([&] { fresh.Compose(*image, 0, t, true); }), message);
}

// What an opaque full-screen frame hides is not drawn, nor decoded: a long
// run of full-screen frames costs one drawing. A transparent one, or one that
// restores what lay under it, hides nothing.
TEST(ComposeFrameTest, FramesHiddenByAnOpaqueFullScreenFrameAreSkipped) {
    struct Case {
        const char* Name;
        std::vector<FramePlan> Frames;
        std::vector<bool> Built; // after composing the last frame from scratch
    } cases[] = {
        {"OpaqueLastFrame",
         {{1, 0, 0, 0, 2, 1, "RG"}, {1, 0, 0, 0, 2, 1, "GB"}, {1, 0, 0, 0, 2, 1, "BY"}},
         {true, false, true}},
        {"OpaqueMiddleFrame",
         {{1, 0, 0, 0, 2, 1, "RG"}, {1, 0, 0, 0, 2, 1, "GB"}, {1, 0, 1, 0, 1, 1, "Y"}},
         {true, true, true}},
        {"TransparentLastFrame",
         {{1, 0, 0, 0, 2, 1, "RG"}, {1, 0, 0, 0, 2, 1, "GB"}, {1, 'M', 0, 0, 2, 1, "MY"}},
         {true, true, true}},
        {"LastFrameRestoresToPrevious",
         {{1, 0, 0, 0, 2, 1, "RG"}, {1, 0, 0, 0, 2, 1, "GB"}, {3, 0, 0, 0, 2, 1, "BY"}},
         {true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto image = LoadGif(BuildGif(2, 1, c.Frames));
        auto reference = LoadGif(BuildGif(2, 1, c.Frames));
        TColor t = clNone;
        const std::string picture = Render(*ComposeFrame(*image, 2, t, true));
        for (int i = 0; i < 3; ++i) {
            const TBitmap* b = image->FrameAt(i)->FrameBitmap();
            EXPECT_EQ(b != nullptr, c.Built[std::size_t(i)]) << i;
        }
        // The picture is the one every frame drawn in turn gives.
        TFrameComposer composer;
        for (int i = 0; i < 3; ++i) ExpectSameAsFromScratch(composer, *reference, i, true);
        t = clNone;
        EXPECT_EQ(Render(composer.Compose(*reference, 2, t, true)), picture);
    }
}

TEST(FrameComposerTest, FailingFrameDropsTheKeptStateAndRaises) {
    auto image = LoadGif(BuildGif(2, 1, {{1, 0, 0, 0, 2, 1, "RR"}, {1, 0, 0, 0, 1, 1, "G"}, {1, 0, 1, 0, 1, 1, "B"}}));
    // Frame 1's code size byte out of range.
    image->FrameAt(1)->GIFItem()->EncodedData->Memory()[0] = 12;
    image->FrameAt(1)->RenewBitmap();
    TFrameComposer composer;
    TColor t = clNone;
    composer.Compose(*image, 0, t, true);
    EXPECT_THROW(composer.Compose(*image, 1, t, true), Exception);
    EXPECT_EQ(composer.ComposedFrame(), -1);
    EXPECT_THROW(composer.Compose(*image, 2, t, true), Exception);
    EXPECT_EQ(Render(composer.Compose(*image, 0, t, true)), "RR");
}

} // namespace
} // namespace kelmora
