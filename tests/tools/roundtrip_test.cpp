// `kelmora-gif rewrite` over every GIF we make or find that loads: the
// frames keep their count, origins, delays, disposal methods, transparent
// colours and encoded data; the image its loop count and application
// extensions (giflib finds the same loop count); the screen is the frames'
// extent; a second rewrite gives the same bytes; and giflib reads what we
// wrote, whenever it reads the original or we read it whole, with the same
// indices as it (and our decoder) finds in the original.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "Process.h"
#include "ToolFixtures.h"
#include "gifcli/GifCli.h"
#include "platform/graphics/Clipboard.h"

namespace kelmora {
namespace {

namespace fs = std::filesystem;
using gifbuilder::Bytes;

// What the shared corpus gives today, a little below the counts measured.
constexpr int MinCorpusRewritten = 200;
constexpr int MinCorpusFrames = 2100;
constexpr int MinCorpusReadByGiflib = 170;
constexpr int MinCorpusLooping = 60;
constexpr int MinCorpusWithApplications = 15;
constexpr int MinCorpusReadWholeByUs = 175;

struct Tally {
    int Files = 0, Loaded = 0, Frameless = 0, Rewritten = 0, Frames = 0, Closed = 0;
    int ReadByGiflib = 0, RejectedByGiflibBoth = 0, FramesDecodedByUs = 0;
    int Looping = 0, WithApplications = 0, WholeByUs = 0, CodeSizeNine = 0, LoopSeenByGiflib = 0, Pasted = 0;
};

Bytes ReadFile(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// The sub-block chain of a code stream ends with its terminator.
bool Terminated(const Bytes& code) {
    std::size_t at = 1;
    while (at < code.size() && code[at] != 0) at += std::size_t(code[at]) + 1;
    return at + 1 == code.size();
}

// The image's other application extensions as they stand: frames before
// each, its identifier and its sub-blocks.
using TApplications = std::vector<std::tuple<int, std::string, std::vector<std::string>>>;
TApplications ApplicationsOf(const TGIFImage& image) {
    TApplications out;
    for (const TGIFApplicationBlock& b : image.GIFData()->ApplicationBlocks) {
        const auto* id = reinterpret_cast<const char*>(b.Extension->FixedBlock().data() + 1);
        out.emplace_back(std::min(b.FramesBefore, image.FrameCount()), std::string(id, 11),
                         b.Extension->DataBlocks() ? b.Extension->DataBlocks()->Items() : std::vector<std::string>{});
    }
    return out;
}

std::string LoopText(const TGIFImage& image) {
    return image.LoopCount() ? std::to_string(*image.LoopCount()) : std::string("null");
}

// What giflib finds in a walk over the blocks (code streams taken as
// sub-blocks, not decoded): the frames (-1 when the walk fails) and the loop
// count ("null" without one).
struct TGiflibWalk {
    int Frames = -1;
    std::string Loop, Err;
};

TGiflibWalk GiflibWalk(const fs::path& file) {
    const auto r = testprocess::Run({KELMORA_REFERENCE, "blocks", file.string()});
    TGiflibWalk walk;
    walk.Err = r.Err;
    if (r.Status != 0) return walk;
    std::istringstream in(r.Out);
    in >> walk.Frames >> walk.Loop;
    return walk;
}

bool CodeSizeAboveEight(const TGIFImage& image) {
    for (int i = 0; i < image.FrameCount(); ++i)
        if (image.FrameAt(i)->GIFItem()->EncodedData->Bytes()[0] > 8) return true;
    return false;
}

// We read a file whole when every frame's code stream ends with its
// terminator and decodes without an error.
bool ReadWhole(TGIFImage& image, std::string& decoded, Tally& t) {
    try {
        for (int i = 0; i < image.FrameCount(); ++i) {
            if (!Terminated(image.FrameAt(i)->GIFItem()->EncodedData->Bytes())) return false;
            const std::vector<std::uint8_t> v = gifcli::FrameIndices(*image.FrameAt(i));
            decoded.append(v.begin(), v.end());
            ++t.FramesDecodedByUs;
        }
    } catch (const Exception&) {
        return false;
    }
    return true;
}

// image copied to the clipboard (Ctrl+C) and pasted into another.
void CopyAndPaste(TGIFImage& image, TGIFImage& pasted) {
    const TGIFImageRegistration registration; // "GIF Image"
    TMemoryClipboard clipboard;
    SetClipboardBackEnd(&clipboard);
    try {
        Clipboard().Assign(image);
        Clipboard().AssignTo(pasted);
    } catch (...) {
        SetClipboardBackEnd(nullptr);
        throw;
    }
    SetClipboardBackEnd(nullptr);
}

int Rewrite(const fs::path& in, const fs::path& out, std::string& err) {
    std::ostringstream outText, errText;
    const int status = gifcli::Run({"rewrite", in.string(), out.string()}, outText, errText);
    err = errText.str();
    return status;
}

void RoundTrip(const fs::path& file, const fs::path& scratch, Tally& t, bool compareOurDecoder) {
    SCOPED_TRACE(file.string());
    ++t.Files;
    TGIFImage original;
    try {
        gifcli::LoadGIF(file.string(), original);
    } catch (const Exception&) {
        return; // what does not load is not rewritten
    }
    ++t.Loaded;
    const fs::path first = scratch / "first.gif", second = scratch / "second.gif";
    std::string err;
    if (original.FrameCount() == 0) { // nothing to write
        EXPECT_EQ(Rewrite(file, first, err), 1);
        EXPECT_EQ(err, "kelmora-gif: No GIF Data to write\n");
        ++t.Frameless;
        return;
    }
    ASSERT_EQ(Rewrite(file, first, err), 0) << err;
    ASSERT_EQ(Rewrite(first, second, err), 0) << err;
    ++t.Rewritten;
    EXPECT_TRUE(ReadFile(first) == ReadFile(second)) << "a second rewrite differs";

    TGIFImage back;
    gifcli::LoadGIF(first.string(), back);
    ASSERT_EQ(back.FrameCount(), original.FrameCount());
    int width = 0, height = 0;
    for (int i = 0; i < original.FrameCount(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        TGIFFrame& a = *original.FrameAt(i);
        TGIFFrame& b = *back.FrameAt(i);
        EXPECT_EQ(b.Origin().X, a.Origin().X);
        EXPECT_EQ(b.Origin().Y, a.Origin().Y);
        EXPECT_EQ(b.DelayTime(), a.DelayTime());
        EXPECT_EQ(b.DisposalMethod(), a.DisposalMethod());
        EXPECT_EQ(b.TransparentColor(), a.TransparentColor());
        Bytes code = a.GIFItem()->EncodedData->Bytes();
        if (!Terminated(code)) { // cut short by the end of the file: closed, nothing lost
            code.push_back(0);
            ++t.Closed;
        }
        EXPECT_TRUE(b.GIFItem()->EncodedData->Bytes() == code) << "encoded data differs";
        // The screen's rule: the larger edge, kept to 16 bits.
        width = std::max(width, a.GIFItem()->ImageWidth + a.Origin().X) & 0xFFFF;
        height = std::max(height, a.GIFItem()->ImageHeight + a.Origin().Y) & 0xFFFF;
        ++t.Frames;
    }
    EXPECT_EQ(back.ScreenWidth(), width);
    EXPECT_EQ(back.ScreenHeight(), height);

    // The loop count and the other application extensions stay, and giflib
    // loops the rewrite as it loops the original.
    EXPECT_EQ(back.LoopCount(), original.LoopCount());
    EXPECT_TRUE(ApplicationsOf(back) == ApplicationsOf(original)) << "application extensions differ";
    if (original.LoopCount()) ++t.Looping;
    if (!original.GIFData()->ApplicationBlocks.empty()) ++t.WithApplications;
    const TGiflibWalk theirWalk = GiflibWalk(file), ourWalk = GiflibWalk(first);
    if (ourWalk.Frames >= 0) {
        EXPECT_EQ(ourWalk.Loop, theirWalk.Frames >= 0 ? theirWalk.Loop : LoopText(original))
            << "giflib's loop count differs";
        if (ourWalk.Loop != "null") ++t.LoopSeenByGiflib;
    }

    // Copy and paste keep them too (a copy needs frame 0 decoded).
    std::string decoded;
    const bool whole = ReadWhole(original, decoded, t);
    if (whole && (original.LoopCount() || !original.GIFData()->ApplicationBlocks.empty())) {
        TGIFImage pasted;
        CopyAndPaste(original, pasted);
        EXPECT_EQ(pasted.LoopCount(), original.LoopCount()) << "copy and paste lose the loop count";
        EXPECT_TRUE(ApplicationsOf(pasted) == ApplicationsOf(original)) << "copy and paste lose application extensions";
        ++t.Pasted;
    }

    // giflib on what we wrote: when we read the original whole, it walks
    // every block of the rewrite to the trailer (wrong block sizes would stop
    // it), whatever it makes of the original.
    if (whole) {
        ++t.WholeByUs;
        // Our decoder takes a minimum code size of 9, giflib refuses it; the
        // byte is copied as it stands.
        const bool codeSizeNine = CodeSizeAboveEight(original);
        if (codeSizeNine)
            ++t.CodeSizeNine;
        else
            EXPECT_EQ(ourWalk.Frames, original.FrameCount())
                << "we read the original whole but giflib does not read our rewrite whole: " << ourWalk.Err;
    }
    // It must decode the rewrite whenever it decodes the original, and find
    // the same indices.
    const auto theirs = testprocess::Run({KELMORA_REFERENCE, "indices", file.string()});
    const auto ours = testprocess::Run({KELMORA_REFERENCE, "indices", first.string()});
    if (theirs.Status != 0 && ours.Status != 0) {
        ++t.RejectedByGiflibBoth;
        return;
    }
    ASSERT_EQ(ours.Status, 0) << "giflib reads the original but not our rewrite: " << ours.Err;
    ++t.ReadByGiflib;
    if (theirs.Status == 0) {
        EXPECT_TRUE(ours.Out == theirs.Out) << "giflib finds other indices in our rewrite";
    }
    if (!compareOurDecoder) return;
    ASSERT_EQ(t.WholeByUs, t.Rewritten) << "our decoder reads every fixture whole";
    EXPECT_TRUE(decoded == ours.Out) << "giflib's indices of our rewrite differ from our decoding";
}

void Report(const char* what, const Tally& t) {
    std::printf(
        "round-trip %s: %d files, %d loaded, %d without frames (not written), %d rewritten twice (%d frames, %d cut "
        "short and closed); "
        "%d with a loop count and %d with other application extensions, all kept (and through the clipboard, %d); "
        "giflib finds the loop count in %d "
        "rewrites; "
        "we read %d whole and giflib walks all their rewrites but %d with a code size of 9; giflib decoded %d of our "
        "files, rejected %d whose "
        "original it rejects too; %d frames decoded by us\n",
        what, t.Files, t.Loaded, t.Frameless, t.Rewritten, t.Frames, t.Closed, t.Looping, t.WithApplications, t.Pasted,
        t.LoopSeenByGiflib, t.WholeByUs, t.CodeSizeNine, t.ReadByGiflib, t.RejectedByGiflibBoth, t.FramesDecodedByUs);
}

fs::path ScratchDir(const char* name) {
    const fs::path dir = fs::path(KELMORA_FIXTURE_DIR) / name;
    fs::create_directories(dir);
    return dir;
}

TEST(RoundTripTest, OurFixturesAndSamples) {
    const fs::path dir = ScratchDir("roundtrip-fixtures");
    std::vector<fs::path> files;
    for (const fixtures::Fixture& f : fixtures::Fixtures()) {
        files.push_back(dir / (f.Name + ".gif"));
        std::ofstream(files.back(), std::ios::binary)
            .write(reinterpret_cast<const char*>(f.Data.data()), std::streamsize(f.Data.size()));
    }
    // The files the repository keeps: assets and the fuzzers' seeds.
    for (const char* sub : {"assets", "fuzz/corpus"})
        for (const auto& entry : fs::directory_iterator(fs::path(KELMORA_SOURCE_DIR) / sub))
            if (entry.path().extension() == ".gif") files.push_back(entry.path());
    std::sort(files.begin() + std::ptrdiff_t(fixtures::Fixtures().size()), files.end());

    Tally t;
    for (const fs::path& file : files) RoundTrip(file, dir, t, true);
    Report("fixtures", t);
    const int expected = int(files.size());
    EXPECT_GE(expected, int(fixtures::Fixtures().size()) + 7);
    EXPECT_EQ(t.Rewritten, expected);
    EXPECT_EQ(t.ReadByGiflib, expected);
    EXPECT_GE(t.Frames, 41);
}

// Graphic control extensions whose block size byte says 238 or 5 (as in real
// files): we read the fixed part by its kind and every frame; giflib, taking
// the byte at its word, does not get through the original, but reads our
// rewrite whole.
TEST(RoundTripTest, WrongBlockSizesAreWrittenAsTheirKindsOwn) {
    const fs::path dir = ScratchDir("roundtrip-block-sizes");
    gifbuilder::GifBuilder b;
    b.Screen(3, 1).GlobalTable({{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}}).Loop(0);
    for (std::uint8_t i = 0; i < 7; ++i)
        b.GraphicControl(0x04, std::uint16_t(5 + i), 0, i == 3 ? 5 : 238)
            .Image(gifbuilder::FrameRecipe::Pixels(3, 1, {std::uint8_t(i % 4), std::uint8_t((i + 1) % 4), 3}));
    const Bytes gif = b.Trailer().Build();
    const fs::path in = dir / "sizes.gif", out = dir / "sizes-out.gif";
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(gif.data()), std::streamsize(gif.size()));

    std::string err;
    EXPECT_NE(GiflibWalk(in).Frames, 7) << "the fixture shows the fault";
    ASSERT_EQ(Rewrite(in, out, err), 0) << err;
    const TGiflibWalk walk = GiflibWalk(out);
    EXPECT_EQ(walk.Frames, 7) << walk.Err;
    EXPECT_EQ(walk.Loop, "0");
    const auto indices = testprocess::Run({KELMORA_REFERENCE, "indices", out.string()});
    ASSERT_EQ(indices.Status, 0) << indices.Err;
    TGIFImage image;
    gifcli::LoadGIF(in.string(), image);
    ASSERT_EQ(image.FrameCount(), 7);
    Tally t;
    std::string decoded;
    ASSERT_TRUE(ReadWhole(image, decoded, t));
    EXPECT_TRUE(decoded == indices.Out);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(image.FrameAt(i)->DelayTime(), std::uint32_t(50 + 10 * i));
}

TEST(RoundTripTest, Corpus) {
    const fs::path corpus = KELMORA_CORPUS_DIR;
    std::error_code ec;
    if (!fs::is_directory(corpus, ec)) GTEST_SKIP() << "no GIF corpus at " << corpus;
    const std::vector<fs::path> files = fixtures::CorpusGIFs(corpus);
    const fs::path dir = ScratchDir("roundtrip-corpus");
    Tally t;
    for (const fs::path& file : files) RoundTrip(file, dir, t, false);
    Report("corpus", t);
    // The shared corpus as it stands: most of it loads and giflib reads our rewrites.
    EXPECT_GE(t.Files, 450);
    EXPECT_GE(t.Rewritten, MinCorpusRewritten);
    EXPECT_GE(t.Frames, MinCorpusFrames);
    EXPECT_GE(t.ReadByGiflib, MinCorpusReadByGiflib);
    EXPECT_GE(t.Looping, MinCorpusLooping);
    EXPECT_GE(t.WithApplications, MinCorpusWithApplications);
    EXPECT_GE(t.WholeByUs, MinCorpusReadWholeByUs);
}

} // namespace
} // namespace kelmora
