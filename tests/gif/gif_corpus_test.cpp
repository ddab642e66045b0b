// Every GIF of the shared corpus loads and decodes every frame without a
// crash, failing only with our own exceptions; how many files load and how
// many frames decode is held to the corpus's known figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "GifTestSupport.h"

namespace kelmora {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t CorpusFiles = 496;
constexpr int CorpusLoaded = 205;
constexpr int CorpusFramesDecoded = 2173;

TEST(GifCorpus, LoadAndDecodeEveryFrame) {
    const fs::path root = KELMORA_CORPUS_DIR;
    if (!fs::is_directory(root)) GTEST_SKIP() << "no corpus at " << root;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().extension() == ".gif") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    int loaded = 0, frames = 0;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        TMemoryStream stream;
        stream.LoadFromFile(file.string());
        TGIFImage image;
        try {
            image.LoadFromStream(stream);
            ++loaded;
        } catch (const Exception&) {}
        for (int i = 0; i < image.FrameCount(); ++i) {
            try {
                TBitmap& bitmap = image.FrameAt(i)->Bitmap();
                EXPECT_EQ(bitmap.Width(), image.FrameAt(i)->GIFItem()->ImageWidth);
                ++frames;
            } catch (const Exception&) {}
        }
    }
    std::printf("corpus: %zu files, %d loaded, %d frames decoded\n", files.size(), loaded, frames);
    // The shared corpus as it stands: a change in what loads or decodes is a
    // change of behaviour, to be looked at before these figures are moved.
    if (files.size() == CorpusFiles) {
        EXPECT_EQ(loaded, CorpusLoaded);
        EXPECT_EQ(frames, CorpusFramesDecoded);
    } else {
        ADD_FAILURE() << "the corpus has " << files.size() << " files, not " << CorpusFiles;
    }
}

} // namespace
} // namespace kelmora
