// kelmora-gif against giflib: for every valid GIF we can make or find, the
// facts both decoders know (screen, frame geometry, interlace, local table,
// graphic control values) and every frame's colour indices must agree.
// Files giflib does not read completely are not compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "GifBuilder.h"
#include "MiniJson.h"
#include "Process.h"
#include "ToolFixtures.h"
#include "gifcli/GifCli.h"

namespace kelmora {
namespace {

namespace fs = std::filesystem;
using fixtures::Fixture;
using fixtures::Fixtures;
using gifbuilder::Bytes;
using gifbuilder::FrameRecipe;
using gifbuilder::GifBuilder;
using gifbuilder::Rgb;

// Where our decoder is meant to differ from giflib: our message, and why.
struct KnownDifference {
    const char* Message;
    const char* Reason;
};
const KnownDifference KnownDifferences[] = {
    {"Unknown GIF version", "giflib checks only the \"GIF\" part of the signature"},
    {"GIF code size not in range 2 to 9", "giflib also decodes a minimum code size of 1"},
    {"Wrong number of colors; must be a power of 2", "a frame without any colour table has no bitmap here"},
    {"Unrecognized extension block", "giflib keeps extension blocks of any label"},
};

const KnownDifference* FindKnownDifference(const std::string& errors) {
    for (const KnownDifference& k : KnownDifferences)
        if (errors.find(k.Message) != std::string::npos) return &k;
    return nullptr;
}

// Features of a code stream on which our decoder is meant to part from
// giflib; found by walking the codes with the format's width rule.
struct CodeStreamQuirks {
    bool PixelBeyondTable = false; // a pixel code above the mask walks unwritten table slots
};

CodeStreamQuirks ScanCodeStream(const TMemoryStream& encoded, int colorDepth) {
    CodeStreamQuirks q;
    const std::uint8_t* p = encoded.Memory();
    const std::size_t size = std::size_t(const_cast<TMemoryStream&>(encoded).GetSize());
    if (size < 1) return q;
    const int initial = p[0];
    if (initial < 2 || initial > 9) return q;
    std::vector<std::uint8_t> data;
    for (std::size_t at = 1; at < size && p[at] != 0; at += std::size_t(p[at]) + 1)
        data.insert(data.end(), p + at + 1, p + std::min(size, at + 1 + p[at]));
    const unsigned clear = 1u << initial, end = clear + 1, mask = (1u << colorDepth) - 1;
    unsigned width = unsigned(initial) + 1, next = clear + 2;
    bool first = true;
    std::size_t bit = 0;
    while (bit + width <= data.size() * 8) {
        unsigned code = 0;
        for (unsigned k = 0; k < width; ++k, ++bit) code |= unsigned((data[bit / 8] >> (bit % 8)) & 1) << k;
        if (code == end) break;
        if (code == clear) {
            width = unsigned(initial) + 1;
            next = clear + 2;
            first = true;
            continue;
        }
        if (code < clear && code > mask) q.PixelBeyondTable = true;
        if (!first && next < 4096 && ++next == (1u << width) && width < 12) ++width;
        first = false;
    }
    return q;
}

// Pixels that come short of the frame (the data then runs out) follow from
// the same rules.
bool HasQuirks(const TGIFFrame& frame) {
    const TGIFItem& item = *frame.GIFItem();
    if (!item.EncodedData) return false;
    const CodeStreamQuirks q = ScanCodeStream(*item.EncodedData, item.BitDepth);
    return q.PixelBeyondTable;
}

struct Tally {
    int Files = 0, Frames = 0, GraphicControls = 0;
    int RejectedByGiflib = 0, KnownDifferenceFiles = 0, KnownDifferenceFrames = 0;
};

enum class Outcome { Compared, RejectedByGiflib, KnownDifference };

void ExpectSameInts(const minijson::Value& ours, const minijson::Value& theirs, const std::string& what) {
    EXPECT_EQ(ours, theirs) << what;
}

// Compares one file; failures are reported through gtest with the file named.
Outcome CrossCheck(const fs::path& file, Tally& t) {
    const std::string path = file.string();
    SCOPED_TRACE(path);
    const auto ref = testprocess::Run({KELMORA_REFERENCE, "info", path});
    if (ref.Status != 0) {
        ++t.RejectedByGiflib;
        return Outcome::RejectedByGiflib;
    }
    const auto ours = testprocess::Run({KELMORA_GIF_TOOL, "info", path});
    if (ours.Status != 0) {
        if (ours.Status == 1 && FindKnownDifference(ours.Err)) {
            ++t.KnownDifferenceFiles;
            return Outcome::KnownDifference;
        }
        ADD_FAILURE() << "giflib reads the file, kelmora-gif info says (" << ours.Status << "): " << ours.Err;
        return Outcome::Compared;
    }
    minijson::Value mine, theirs;
    try {
        mine = minijson::Parse(ours.Out);
        theirs = minijson::Parse(ref.Out);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what() << "\n" << ours.Out;
        return Outcome::Compared;
    }
    const minijson::Array& frames = mine["frames"].Arr();
    const minijson::Array& refFrames = theirs["frames"].Arr();
    ++t.Files;
    if (!refFrames.empty()) ExpectSameInts(mine["screen"], theirs["screen"], "screen");
    if (frames.size() != refFrames.size()) {
        ADD_FAILURE() << "frames: ours " << frames.size() << ", giflib " << refFrames.size();
        return Outcome::Compared;
    }
    const auto refIndices = testprocess::Run({KELMORA_REFERENCE, "indices", path});
    if (refIndices.Status != 0) {
        ADD_FAILURE() << "gif_reference indices: " << refIndices.Err;
        return Outcome::Compared;
    }
    TGIFImage image;
    gifcli::LoadGIF(path, image);
    std::size_t refAt = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const minijson::Value& f = frames[i];
        const minijson::Value& r = refFrames[i];
        for (const char* key : {"origin", "size", "interlaced", "local_color_table"})
            ExpectSameInts(f[key], r[key], key);
        // giflib takes the first graphic control block of a frame, we take the
        // last, and we drop those in front of plain text: compare where both
        // rules give the same block.
        if (r["graphic_controls"].Int() >= 0 && r["graphic_controls"].Int() <= 1 && !r["plain_text"].Bool()) {
            for (const char* key : {"delay_ms", "disposal", "transparent"}) ExpectSameInts(f[key], r[key], key);
            ++t.GraphicControls;
        }

        // Our side in-process, through the same code as `kelmora-gif indices`.
        std::string indices;
        try {
            const std::vector<std::uint8_t> v = gifcli::FrameIndices(*image.FrameAt(int(i)));
            indices.assign(v.begin(), v.end());
        } catch (const std::exception& e) {
            if (FindKnownDifference(e.what()) || HasQuirks(*image.FrameAt(int(i)))) {
                ++t.KnownDifferenceFrames;
            } else {
                ADD_FAILURE() << "decoding: " << e.what();
            }
            refAt += std::size_t(r["size"][0].Int()) * std::size_t(r["size"][1].Int());
            continue;
        }
        const std::size_t size = std::size_t(r["size"][0].Int()) * std::size_t(r["size"][1].Int());
        const std::string theirs = refIndices.Out.substr(std::min(refAt, refIndices.Out.size()), size);
        refAt += size;
        ++t.Frames;
        if (indices != theirs) {
            // Our decoder keeps to its own rules where the stream leaves the
            // common path: pixel values cut to the table's bit count, and a
            // pixel code above that mask walked through unwritten slots.
            if (HasQuirks(*image.FrameAt(int(i)))) {
                --t.Frames;
                ++t.KnownDifferenceFrames;
                continue;
            }
            std::size_t at = 0;
            while (at < std::min(indices.size(), theirs.size()) && indices[at] == theirs[at]) ++at;
            ADD_FAILURE() << "indices differ: ours " << indices.size() << " bytes, giflib " << theirs.size()
                          << ", first difference at byte " << at;
        }
        // The tool itself, on the first and the last frame.
        if (i == 0 || i + 1 == frames.size()) {
            const auto tool = testprocess::Run({KELMORA_GIF_TOOL, "indices", path, std::to_string(i)});
            EXPECT_EQ(tool.Status, 0) << tool.Err;
            EXPECT_TRUE(tool.Out == indices) << "kelmora-gif indices " << i << " differs from the library";
        }
    }
    return Outcome::Compared;
}

void Report(const char* what, const Tally& t) {
    std::printf(
        "cross-check %s: %d files compared (indices of %d frames, graphic control values of %d frames); "
        "%d files rejected by giflib; known differences: %d files, %d frames\n",
        what, t.Files, t.Frames, t.GraphicControls, t.RejectedByGiflib, t.KnownDifferenceFiles,
        t.KnownDifferenceFrames);
}

// ----------------------------------------------------------------- tests

TEST(CrossCheckTest, OurFixturesAgreeWithGiflib) {
    const fs::path dir = fs::path(KELMORA_FIXTURE_DIR);
    fs::create_directories(dir);
    Tally t;
    for (const Fixture& f : Fixtures()) {
        const fs::path file = dir / (f.Name + ".gif");
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(f.Data.data()), std::streamsize(f.Data.size()));
        EXPECT_EQ(CrossCheck(file, t), Outcome::Compared) << f.Name << " must be read by both";
    }
    EXPECT_EQ(t.KnownDifferenceFrames, 0);
    Report("fixtures", t);
}

TEST(CrossCheckTest, CorpusAgreesWithGiflib) {
    const fs::path corpus = KELMORA_CORPUS_DIR;
    std::error_code ec;
    if (!fs::is_directory(corpus, ec)) GTEST_SKIP() << "no GIF corpus at " << corpus;
    const std::vector<fs::path> files = fixtures::CorpusGIFs(corpus);
    ASSERT_FALSE(files.empty());
    Tally t;
    for (const fs::path& file : files) CrossCheck(file, t);
    Report("corpus", t);
    EXPECT_GT(t.Files, 0);
}

} // namespace
} // namespace kelmora
