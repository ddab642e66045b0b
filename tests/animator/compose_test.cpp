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
    const ComposeCase& C = GetParam();
    auto Image = LoadGif(BuildGif(C.SW, C.SH, C.Frames));
    TColor TransColor = clNone;
    auto R = ComposeFrame(*Image, C.Index, TransColor, true);
    ASSERT_EQ(R->Width(), C.SW);
    ASSERT_EQ(R->Height(), C.SH);
    EXPECT_EQ(R->GetPixelFormat(), TPixelFormat::pf32bit);
    EXPECT_EQ(Render(*R), C.Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ComposeTest, ::testing::ValuesIn(ComposeCases()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Only frames with disposal 2 are measured by the search, so a broken frame
// elsewhere before N is not decoded by it.
TEST(ComposeStartFrameTest, MeasuresOnlyRestoreToBackgroundFrames) {
    auto Image = LoadGif(BuildGif(
        2, 1, {{1, 0, 0, 0, 2, 1, "RR"}, {3, 0, 0, 0, 2, 1, "GG"}, {1, 0, 0, 0, 2, 1, "BB"}, {1, 0, 0, 0, 1, 1, "Y"}}));
    for (int I = 1; I <= 2; ++I) Image->FrameAt(I)->RenewBitmap();
    EXPECT_EQ(ComposeStartFrame(*Image, 3), 0);
    for (int I = 1; I <= 2; ++I) EXPECT_TRUE(Image->FrameAt(I)->FrameBitmap()->GetEmpty()) << I;
}

// Every frame replayed is measured for its rectangle, so a frame left out
// (restore to previous) is still built, and one that cannot be built fails
// the picture on both paths.
TEST(ComposeFrameTest, FramesLeftOutAreStillBuilt) {
    for (bool Damaged : {false, true}) {
        SCOPED_TRACE(Damaged);
        auto Gif = gifbuilder::GifBuilder()
                       .Screen(2, 1)
                       .GlobalTable(animtest::Palette())
                       .Image(gifbuilder::FrameRecipe::Pixels(2, 1, {1, 1}))
                       .GraphicControl(0x0C, 0, 0)
                       .Image(Damaged ? gifbuilder::FrameRecipe::Raw(2, 1, {12, 1, 0, 0})
                                      : gifbuilder::FrameRecipe::Pixels(2, 1, {2, 2}))
                       .Image(gifbuilder::FrameRecipe::Pixels(1, 1, {3}))
                       .Trailer()
                       .Build();
        auto Image = LoadGif(Gif);
        TColor T = clNone;
        TFrameComposer Composer;
        if (Damaged) {
            EXPECT_THROW(ComposeFrame(*Image, 2, T, true), Exception);
            EXPECT_THROW(Composer.Compose(*Image, 2, T, true), Exception);
        } else {
            EXPECT_EQ(Render(*ComposeFrame(*Image, 2, T, true)), "BR");
            const TBitmap* Built = Image->FrameAt(1)->FrameBitmap();
            EXPECT_TRUE(Built != nullptr && !Built->GetEmpty());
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
    const TColor Window = ColorToRGB(clWindow);
    const TColor Yellow = RGB(255, 255, 0);
    const BackgroundCase Cases[] = {
        {"CurrentFrameTransparentColour",
         {{1, 'M', 0, 0, 2, 1, "RM"}, {1, 0, 0, 0, 1, 1, "G"}},
         true,
         RGB(255, 0, 255),
         RGB(255, 0, 255)},
        {"StreamBackgroundWhenTheImageIsTransparent",
         {{1, 0, 0, 0, 1, 1, "R"}, {1, 'M', 0, 0, 1, 1, "G"}},
         true,
         Yellow,
         clNone},
        {"WindowColourWhenTheImageIsNotTransparent",
         {{1, 0, 0, 0, 1, 1, "R"}, {1, 'M', 0, 0, 1, 1, "G"}},
         false,
         Window,
         clNone},
        {"WindowColourWithoutAnyTransparency",
         {{1, 0, 0, 0, 1, 1, "R"}, {1, 0, 0, 0, 1, 1, "G"}},
         true,
         Window,
         clNone},
    };
    for (const BackgroundCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        auto Image = LoadGif(BuildGif(2, 1, C.Frames, animtest::LetterIndex('Y')));
        Image->SetTransparent(C.ImageTransparent);
        TBitmap Surface(1, 1);
        const TComposeBackground B = ChooseBackground(*Image, Surface.Canvas());
        EXPECT_EQ(ColorToRGB(B.Fill), C.Fill);
        EXPECT_EQ(B.Fill & PaletteRelative, PaletteRelative);
        EXPECT_EQ(B.TransColor, C.TransColor);

        // The fill carries the colour at alpha 0; TransColor and the marks follow it.
        TColor TransColor = clNone;
        auto R = ComposeFrame(*Image, 1, TransColor, true);
        const std::uint32_t Px = reinterpret_cast<const std::uint32_t*>(R->ScanLine(0))[1];
        EXPECT_FALSE(PixelIsOpaque(Px));
        EXPECT_EQ(PixelToColor(Px), C.Fill);
        EXPECT_EQ(TransColor, C.TransColor);
        EXPECT_EQ(R->GetTransparent(), C.TransColor != clNone);
        if (C.TransColor != clNone) {
            EXPECT_EQ(R->GetTransparentColor(), C.TransColor | PaletteRelative);
            TColor Unmarked = clNone;
            EXPECT_FALSE(ComposeFrame(*Image, 1, Unmarked, false)->GetTransparent());
            EXPECT_EQ(Unmarked, C.TransColor);
        }
    }
}

// ---- the playback composer

// Small animations of every kind of frame: all disposal values, transparent
// and twin-colour indices, full-screen frames anywhere, frames past the edge.
std::vector<FramePlan> RandomAnimation(unsigned Seed, int SW, int SH, int Count) {
    std::mt19937 Rng(Seed);
    auto Pick = [&](int N) { return int(Rng() % unsigned(N)); };
    std::vector<FramePlan> Frames;
    for (int I = 0; I < Count; ++I) {
        FramePlan F;
        F.Disposal = Pick(10) < 7 ? Pick(4) : Pick(8);
        if (Pick(4) == 0) {
            F.W = SW;
            F.H = SH;
            F.X = Pick(3) == 0 ? Pick(SW + 2) : 0;
            F.Y = Pick(3) == 0 ? Pick(SH + 2) : 0;
        } else {
            F.W = 1 + Pick(SW);
            F.H = 1 + Pick(SH);
            F.X = Pick(SW);
            F.Y = Pick(SH);
        }
        if (Pick(3) != 0) F.Trans = animtest::Letters[Pick(8)];
        for (int P = 0; P < F.W * F.H; ++P) F.Pixels += animtest::Letters[Pick(8)];
        Frames.push_back(F);
    }
    return Frames;
}

struct Fixture {
    std::string Name;
    std::unique_ptr<TGIFImage> Image;
};

// Screen-sized transparent frames that each hold one opaque pixel, as
// Positions gives them; a position of (-1, -1) is a code stream that stops
// after its first pixel, (0, 0), the rest decoding as the transparent index 0.
gifbuilder::Bytes SparseFrames(int S, const std::vector<std::pair<int, int>>& Positions, int Disposal) {
    gifbuilder::GifBuilder B;
    B.Screen(std::uint16_t(S), std::uint16_t(S)).GlobalTable(animtest::Palette());
    const std::uint8_t Red = std::uint8_t(animtest::LetterIndex('R'));
    for (const auto& [X, Y] : Positions) {
        B.GraphicControl(std::uint8_t((Disposal << 2) | 1), 0, 0);
        if (X < 0) {
            B.Image(gifbuilder::FrameRecipe::Raw(std::uint16_t(S), std::uint16_t(S), lzwtest::Codes(3, {8, Red, 9})));
        } else {
            gifbuilder::Bytes Indices(std::size_t(S * S), 0);
            Indices[std::size_t(Y * S + X)] = Red;
            B.Image(gifbuilder::FrameRecipe::Pixels(std::uint16_t(S), std::uint16_t(S), Indices));
        }
    }
    return B.Trailer().Build();
}

const std::vector<std::pair<int, int>> SparsePositions = {{5, 2}, {63, 63}, {-1, -1}, {40, 0}, {0, 63}, {17, 30}};

// Opaque frames, most over the same rectangle as the one before.
const std::vector<FramePlan> OpaqueRowFrames = {
    {1, 0, 0, 0, 3, 4, "RRRGGGBBBYYY"}, {1, 0, 0, 0, 3, 4, "RRRGGGBBBYYY"}, {0, 0, 0, 0, 3, 4, "RRRGWGBBBYYY"},
    {2, 0, 0, 0, 3, 4, "MRRGWGBBBYYM"}, {1, 0, 0, 0, 3, 4, "MRRGWGBBBYYM"}, {1, 0, 1, 1, 2, 2, "RRGG"},
    {1, 0, 1, 1, 2, 2, "RRGB"},         {3, 0, 1, 1, 2, 2, "RRGB"},         {1, 0, 1, 1, 2, 2, "RRGB"},
};

std::vector<Fixture> AllFixtures() {
    std::vector<Fixture> Out;
    for (const ComposeCase& C : ComposeCases()) Out.push_back({C.Name, LoadGif(BuildGif(C.SW, C.SH, C.Frames))});
    for (unsigned Seed = 1; Seed <= 12; ++Seed)
        Out.push_back({"Random" + std::to_string(Seed), LoadGif(BuildGif(6, 4, RandomAnimation(Seed, 6, 4, 24)))});
    for (int Disposal = 0; Disposal < 4; ++Disposal)
        Out.push_back({"Sparse" + std::to_string(Disposal), LoadGif(SparseFrames(64, SparsePositions, Disposal))});
    Out.push_back({"OpaqueRows", LoadGif(BuildGif(3, 4, OpaqueRowFrames))});
    return Out;
}

void ExpectSameAsFromScratch(TFrameComposer& Composer, TGIFImage& Image, int Index, bool Mark) {
    TColor T1 = clNone, T2 = clNone;
    TBitmap& Kept = Composer.Compose(Image, Index, T1, Mark);
    auto Scratch = ComposeFrame(Image, Index, T2, Mark);
    ASSERT_EQ(animtest::Pixels(Kept), animtest::Pixels(*Scratch)) << "frame " << Index;
    EXPECT_EQ(T1, T2);
    EXPECT_EQ(Kept.GetTransparent(), Scratch->GetTransparent());
}

TEST(FrameComposerTest, PlaybackEqualsFromScratchForwardAndAfterWrapAround) {
    for (Fixture& F : AllFixtures()) {
        SCOPED_TRACE(F.Name);
        TFrameComposer Composer;
        const int N = F.Image->FrameCount();
        for (int Round = 0; Round < 2; ++Round)
            for (int I = 0; I < N; ++I) ExpectSameAsFromScratch(Composer, *F.Image, I, true);
        EXPECT_EQ(Composer.ComposedFrame(), N - 1);
    }
}

// Each frame draws its one pixel and leaves the rest of the picture as it
// was; the playback step reports that pixel as the change.
TEST(FrameComposerTest, SparseFramesKeepEveryPixelDrawnSoFar) {
    constexpr int S = 64;
    auto Image = LoadGif(SparseFrames(S, SparsePositions, 1));
    TFrameComposer Composer;
    std::string Expected(std::size_t(S * (S + 1) - 1), '.');
    for (int Y = 1; Y < S; ++Y) Expected[std::size_t(Y * (S + 1) - 1)] = '|';
    for (int I = 0; I < int(SparsePositions.size()); ++I) {
        SCOPED_TRACE(I);
        const auto [X, Y] =
            SparsePositions[std::size_t(I)].first < 0 ? std::pair{0, 0} : SparsePositions[std::size_t(I)];
        Expected[std::size_t(Y * (S + 1) + X)] = 'R';
        TColor T1 = clNone, T2 = clNone;
        EXPECT_EQ(Render(Composer.Compose(*Image, I, T1, false)), Expected);
        EXPECT_EQ(Render(*ComposeFrame(*Image, I, T2, false)), Expected);
        // A step changes the one pixel drawn, not the frame's whole rectangle.
        EXPECT_EQ(Composer.Changed(), (I == 0 ? TRect{0, 0, S, S} : TRect{X, Y, X + 1, Y + 1}));
    }
}

// A step over the rectangle the kept opaque frame drew draws only the band of
// rows whose indices differ from its, and reports just that band.
TEST(FrameComposerTest, OpaqueFramesRedrawOnlyTheRowsThatDiffer) {
    auto Image = LoadGif(BuildGif(3, 4, OpaqueRowFrames));
    const TRect Changed[] = {
        {0, 0, 3, 4}, {},           {0, 1, 3, 2}, {0, 0, 3, 4}, // from frame 2, rows 0 and 3
        {0, 0, 3, 4},                                           // frame 3 restores the whole screen to the background
        {1, 1, 3, 3},                                           // another rectangle: drawn whole
        {1, 2, 3, 3}, {1, 1, 3, 3},                             // to be restored to previous: saved and drawn whole
        {1, 1, 3, 3},                                           // after the restore
    };
    TFrameComposer Composer;
    for (int I = 0; I < Image->FrameCount(); ++I) {
        SCOPED_TRACE(I);
        ExpectSameAsFromScratch(Composer, *Image, I, true);
        EXPECT_EQ(Composer.Changed(), Changed[I]);
    }
}

// What the picture holds is what the kept frame's bitmap held when it was
// drawn: pixels written into that bitmap since, or the bitmap released by
// the budget, must not pass for the picture.
TEST(FrameComposerTest, RowsAreComparedOnlyWithTheBitmapTheKeptFrameDrew) {
    struct LimitGuard {
        std::int64_t Saved = TGIFImage::DecodedBytesLimit();
        ~LimitGuard() { TGIFImage::SetDecodedBytesLimit(Saved); }
    } guard;
    const std::vector<FramePlan> Frames = {{1, 0, 0, 0, 3, 2, "RRRGGG"}, {1, 0, 0, 0, 3, 2, "RRRBBB"}};
    struct EditCase {
        const char* Name;
        std::function<void(TGIFImage&)> Edit; // after frame 0 is composed
    };
    const EditCase Cases[] = {
        {"KeptBitmapGivenTheNextFramesRow",
         [](TGIFImage& I) {
             const TBitmap& Next = I.FrameAt(1)->Bitmap();
             TBitmap& Kept = I.FrameAt(0)->Bitmap();
             std::memcpy(Kept.ScanLine(1), Next.ScanLine(1), std::size_t(Kept.RowStride()));
         }},
        {"NextFrameInOtherColours",
         [](TGIFImage& I) {
             TBitmap& Next = I.FrameAt(1)->Bitmap();
             std::vector<TRGBQuad> Colors = Next.ColorTable();
             Colors[std::size_t(animtest::LetterIndex('R'))] = {0, 0, 0, 0};
             Next.SetColorTable(Colors);
         }},
        {"KeptBitmapReleasedByTheBudget", [](TGIFImage&) { TGIFImage::SetDecodedBytesLimit(1); }},
    };
    for (const EditCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TGIFImage::SetDecodedBytesLimit(guard.Saved);
        auto Image = LoadGif(BuildGif(3, 2, Frames));
        TFrameComposer Composer;
        ExpectSameAsFromScratch(Composer, *Image, 0, true);
        C.Edit(*Image);
        ExpectSameAsFromScratch(Composer, *Image, 1, true);
    }
}

// Jumps, repeated frames, the transparency mark toggled and the background
// choice changed, each followed by steps.
TEST(FrameComposerTest, PlaybackEqualsFromScratchAfterEachInvalidatingChange) {
    for (Fixture& F : AllFixtures()) {
        SCOPED_TRACE(F.Name);
        TGIFImage& Image = *F.Image;
        const int N = Image.FrameCount();
        TFrameComposer Composer;
        std::mt19937 Rng(7);
        bool Mark = true;
        int I = 0;
        for (int Step = 0; Step < 4 * N; ++Step) {
            switch (Rng() % 8) {
                case 0:
                    I = int(Rng() % unsigned(N + 2));
                    break; // a jump, sometimes past the end
                case 1:
                    Mark = !Mark;
                    break;
                case 2:
                    Image.SetTransparent(!Image.GetTransparent() || (Rng() % 2 == 0));
                    break;
                case 3:
                    Composer.Invalidate();
                    break;
                case 4:
                    break; // the same frame again
                default:
                    I = (I + 1) % N;
                    break;
            }
            ExpectSameAsFromScratch(Composer, Image, I, Mark);
        }
    }
}

// Frames edited in place send no change notice, so the playback path must
// notice by itself: after each edit, the frame just kept and the next one
// still equal the from-scratch picture.
TEST(FrameComposerTest, PlaybackEqualsFromScratchAfterAFrameIsEditedInPlace) {
    const std::vector<FramePlan> Frames = {
        {1, 0, 0, 0, 3, 2, "RRRRRR"}, {1, 'M', 1, 0, 2, 1, "GM"}, {1, 'W', 0, 1, 1, 1, "B"}};
    auto Other = LoadGif(BuildGif(3, 2, {{1, 0, 0, 0, 1, 2, "YW"}}));
    struct EditCase {
        const char* Name;
        int Frame; // edited after this frame was composed
        std::function<void(TGIFImage&)> Edit;
    };
    const EditCase Cases[] = {
        {"DisposalOfTheKeptFrame", 0, [](TGIFImage& I) { I.FrameAt(0)->SetDisposalMethod(3); }},
        {"DisposalOfAnEarlierFrame", 1, [](TGIFImage& I) { I.FrameAt(0)->SetDisposalMethod(2); }},
        {"OriginOfTheKeptFrame", 1,
         [](TGIFImage& I) {
             I.FrameAt(1)->SetOrigin({0, 1});
         }},
        {"TransparencyOfTheKeptFrame", 1,
         [](TGIFImage& I) {
             I.FrameAt(1)->SetTransparentIndex(-1);
             I.FrameAt(1)->SetTransparentColor(clNone);
         }},
        {"FrameTakesAnotherFramesData", 1, [&](TGIFImage& I) { I.FrameAt(1)->Assign(Other->FrameAt(0)); }},
        {"BitmapRebuiltFromAnEditedColourTable", 1,
         [](TGIFImage& I) {
             TGIFFrame& F = *I.FrameAt(1);
             F.GIFItem()->Colors.Colors[std::size_t(animtest::LetterIndex('G'))] = {0, 0, 255};
             F.RenewBitmap();
         }},
    };
    for (const EditCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        auto Image = LoadGif(BuildGif(3, 2, Frames));
        TFrameComposer Composer;
        for (int I = 0; I <= C.Frame; ++I) ExpectSameAsFromScratch(Composer, *Image, I, true);
        C.Edit(*Image);
        ExpectSameAsFromScratch(Composer, *Image, C.Frame, true);
        ExpectSameAsFromScratch(Composer, *Image, C.Frame + 1, true);
    }
}

// Real files: interlaced frames, frames past the screen's edge, odd
// disposal values, frames that fail to decode (both paths must fail alike).
TEST(FrameComposerTest, PlaybackEqualsFromScratchOnTheCorpus) {
    namespace fs = std::filesystem;
    const fs::path Root = KELMORA_CORPUS_DIR;
    if (!fs::is_directory(Root)) GTEST_SKIP() << "no corpus";
    std::vector<fs::path> Files;
    for (const auto& E : fs::recursive_directory_iterator(Root))
        if (E.is_regular_file() && E.path().extension() == ".gif") Files.push_back(E.path());
    std::sort(Files.begin(), Files.end());
    constexpr int MaxFrames = 48;
    constexpr std::int64_t MaxScreen = 512 * 512;
    int Compared = 0;
    for (const fs::path& File : Files) {
        SCOPED_TRACE(File.string());
        TGIFImage Image;
        try {
            TMemoryStream S;
            S.LoadFromFile(File.string());
            Image.LoadFromStream(S);
        } catch (const Exception&) {
            continue;
        }
        if (Image.GetEmpty() || Image.FrameIndex() < 0 ||
            std::int64_t(Image.ScreenWidth()) * Image.ScreenHeight() > MaxScreen ||
            std::int64_t(Image.ScreenWidth()) * Image.ScreenHeight() == 0)
            continue;
        const int N = std::min(Image.FrameCount(), MaxFrames);
        TFrameComposer Composer;
        for (int Pass = 0; Pass < 2; ++Pass)
            for (int I = 0; I < N; ++I) {
                std::unique_ptr<TBitmap> Scratch;
                TColor T1 = clNone, T2 = clNone;
                try {
                    Scratch = ComposeFrame(Image, I, T1, true);
                } catch (const Exception&) {
                    EXPECT_THROW(Composer.Compose(Image, I, T2, true), Exception) << "frame " << I;
                    continue;
                }
                TBitmap& Kept = Composer.Compose(Image, I, T2, true);
                ASSERT_EQ(animtest::Pixels(Kept), animtest::Pixels(*Scratch)) << "frame " << I;
                EXPECT_EQ(T1, T2);
                ++Compared;
            }
    }
    EXPECT_GT(Compared, 0);
}

// Frames wholly outside the screen are never decoded, whatever size they
// claim; the screen itself is held to the pixel limit before it is made.
TEST(ComposeFrameTest, FramesOffTheScreenCostNoPixelsAndTheScreenIsLimited) {
    gifbuilder::GifBuilder B;
    B.Screen(4, 1).GlobalTable(animtest::Palette());
    B.Image(gifbuilder::FrameRecipe::Pixels(4, 1, {1, 1, 1, 1}));
    const std::uint16_t Off[][2] = {{4, 0}, {0, 1}, {60000, 60000}};
    for (int I = 0; I < 3; ++I) {
        B.GraphicControl(std::uint8_t((I + 1) << 2), 0, 0); // disposals 1, 2, 3
        B.Image(gifbuilder::FrameRecipe::Raw(4096, 4096, {8, 2, 0x00, 0x01, 0}).At(Off[I][0], Off[I][1]));
    }
    B.Image(gifbuilder::FrameRecipe::Pixels(1, 1, {2}).At(1, 0));
    auto Image = LoadGif(B.Trailer().Build());
    TFrameComposer Composer;
    for (int I = 0; I < Image->FrameCount(); ++I) ExpectSameAsFromScratch(Composer, *Image, I, true);
    TColor T = clNone;
    EXPECT_EQ(Render(*ComposeFrame(*Image, 4, T, true)), "RGRR");
    for (int I = 1; I <= 3; ++I) EXPECT_EQ(Image->FrameAt(I)->FrameBitmap(), nullptr) << I;

    struct LimitGuard {
        std::int64_t Saved = TGIFImage::MaxPixels();
        ~LimitGuard() { TGIFImage::SetMaxPixels(Saved); }
    } Guard;
    TGIFImage::SetMaxPixels(3);
    const std::string Message = "GIF screen of 4 x 1 pixels is over the limit of 3 pixels";
    EXPECT_EQ(gifbuilder::FailureOf<EInvalidGraphicOperation>([&] { ComposeFrame(*Image, 0, T, true); }), Message);
    TFrameComposer Fresh;
    EXPECT_EQ(gifbuilder::FailureOf<EInvalidGraphicOperation>([&] { Fresh.Compose(*Image, 0, T, true); }), Message);
}

// What an opaque full-screen frame hides is not drawn, nor decoded: a long
// run of full-screen frames costs one drawing. A transparent one, or one that
// restores what lay under it, hides nothing.
TEST(ComposeFrameTest, FramesHiddenByAnOpaqueFullScreenFrameAreSkipped) {
    struct Case {
        const char* Name;
        std::vector<FramePlan> Frames;
        std::vector<bool> Built; // after composing the last frame from scratch
    } Cases[] = {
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
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        auto Image = LoadGif(BuildGif(2, 1, C.Frames));
        auto Reference = LoadGif(BuildGif(2, 1, C.Frames));
        TColor T = clNone;
        const std::string Picture = Render(*ComposeFrame(*Image, 2, T, true));
        for (int I = 0; I < 3; ++I) {
            const TBitmap* B = Image->FrameAt(I)->FrameBitmap();
            EXPECT_EQ(B != nullptr, C.Built[std::size_t(I)]) << I;
        }
        // The picture is the one every frame drawn in turn gives.
        TFrameComposer Composer;
        for (int I = 0; I < 3; ++I) ExpectSameAsFromScratch(Composer, *Reference, I, true);
        T = clNone;
        EXPECT_EQ(Render(Composer.Compose(*Reference, 2, T, true)), Picture);
    }
}

TEST(FrameComposerTest, FailingFrameDropsTheKeptStateAndRaises) {
    auto Image = LoadGif(BuildGif(2, 1, {{1, 0, 0, 0, 2, 1, "RR"}, {1, 0, 0, 0, 1, 1, "G"}, {1, 0, 1, 0, 1, 1, "B"}}));
    // Frame 1's code size byte out of range.
    Image->FrameAt(1)->GIFItem()->EncodedData->Memory()[0] = 12;
    Image->FrameAt(1)->RenewBitmap();
    TFrameComposer Composer;
    TColor T = clNone;
    Composer.Compose(*Image, 0, T, true);
    EXPECT_THROW(Composer.Compose(*Image, 1, T, true), Exception);
    EXPECT_EQ(Composer.ComposedFrame(), -1);
    EXPECT_THROW(Composer.Compose(*Image, 2, T, true), Exception);
    EXPECT_EQ(Render(Composer.Compose(*Image, 0, T, true)), "RR");
}

} // namespace
} // namespace kelmora
