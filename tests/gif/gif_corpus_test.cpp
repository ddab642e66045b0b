// Every GIF of the shared corpus loads and decodes every frame without a
// crash; failures are fine as long as they are our own exceptions.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "GifTestSupport.h"

namespace kelmora {
namespace {

namespace fs = std::filesystem;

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
        } catch (const Exception&) {
        }
        for (int i = 0; i < image.FrameCount(); ++i) {
            try {
                TBitmap& bitmap = image.FrameAt(i)->Bitmap();
                EXPECT_EQ(bitmap.Width(), image.FrameAt(i)->GIFItem()->ImageWidth);
                ++frames;
            } catch (const Exception&) {
            }
        }
    }
    std::printf("corpus: %zu files, %d loaded, %d frames decoded\n", files.size(), loaded, frames);
}

} // namespace
} // namespace kelmora
