// `kelmora-gif rewrite` over every GIF we make or find that loads: the
// frames keep their count, origins, delays, disposal methods, transparent
// colours and encoded data; the screen is the frames' extent; a second
// rewrite gives the same bytes; and giflib reads what we wrote with the same
// indices as it (and our decoder) finds in the original.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Process.h"
#include "ToolFixtures.h"
#include "gifcli/GifCli.h"

namespace kelmora {
namespace {

namespace fs = std::filesystem;
using gifbuilder::Bytes;

// What the shared corpus gives today, a little below the counts measured.
constexpr int MinCorpusRewritten = 200;
constexpr int MinCorpusFrames = 2100;
constexpr int MinCorpusReadByGiflib = 170;

struct Tally {
    int Files = 0, Loaded = 0, Frameless = 0, Rewritten = 0, Frames = 0, Closed = 0;
    int ReadByGiflib = 0, RejectedByGiflibBoth = 0, FramesDecodedByUs = 0;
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

    // giflib on what we wrote: it must read it whenever it reads the original,
    // and find the same indices.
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
    std::string decoded;
    for (int i = 0; i < original.FrameCount(); ++i) {
        const std::vector<std::uint8_t> v = gifcli::FrameIndices(*original.FrameAt(i));
        decoded.append(v.begin(), v.end());
        ++t.FramesDecodedByUs;
    }
    EXPECT_TRUE(decoded == ours.Out) << "giflib's indices of our rewrite differ from our decoding";
}

void Report(const char* what, const Tally& t) {
    std::printf(
        "round-trip %s: %d files, %d loaded, %d without frames (not written), %d rewritten twice (%d frames, %d cut "
        "short and closed); "
        "giflib read %d of our files, rejected %d whose original it rejects too; "
        "%d frames compared with our decoder\n",
        what, t.Files, t.Loaded, t.Frameless, t.Rewritten, t.Frames, t.Closed, t.ReadByGiflib, t.RejectedByGiflibBoth,
        t.FramesDecodedByUs);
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
}

} // namespace
} // namespace kelmora
