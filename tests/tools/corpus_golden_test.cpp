// The shared corpus against its golden table (written by scripts/golden):
// every frame of every file that loads keeps the checksums of its indices
// and of its composed picture. Skips when the corpus is not there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "gifcli/GifCli.h"

namespace kelmora::gifcli {
namespace {

namespace fs = std::filesystem;

// Path relative to the corpus -> its frames' lines, as FrameChecksums gives them.
std::map<std::string, std::string> ReadTable(const std::string& fileName) {
    std::map<std::string, std::string> table;
    std::ifstream in(fileName);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        table[line.substr(0, tab)] += line.substr(tab + 1) + '\n';
    }
    return table;
}

// The first frame line where actual and expected part, or empty when they agree.
std::string FirstDifference(const std::string& actual, const std::string& expected) {
    std::size_t a = 0, e = 0;
    while (a < actual.size() || e < expected.size()) {
        const std::size_t aEnd = std::min(actual.find('\n', a), actual.size());
        const std::size_t eEnd = std::min(expected.find('\n', e), expected.size());
        const std::string got = actual.substr(a, aEnd - a), want = expected.substr(e, eEnd - e);
        if (got != want) return "got \"" + got + "\", table has \"" + want + "\"";
        a = aEnd + 1;
        e = eEnd + 1;
    }
    return {};
}

bool LoadsWithFrames(const fs::path& file) {
    try {
        TGIFImage image;
        LoadGIF(file.string(), image);
        return image.FrameCount() > 0;
    } catch (const std::exception&) {
        return false;
    }
}

TEST(CorpusGoldenTable, EveryFrameKeepsItsIndexAndPictureChecksums) {
    const fs::path root = KELMORA_CORPUS_DIR;
    if (!fs::is_directory(root)) GTEST_SKIP() << "no corpus at " << root;
    std::map<std::string, std::string> expected = ReadTable(KELMORA_GOLDEN_TABLE);
    ASSERT_FALSE(expected.empty()) << "no table at " << KELMORA_GOLDEN_TABLE;

    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().extension() == ".gif") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    int compared = 0;
    for (const fs::path& file : files) {
        const std::string name = file.lexically_relative(root).generic_string();
        const auto row = expected.find(name);
        if (row == expected.end()) {
            EXPECT_FALSE(LoadsWithFrames(file)) << name << " loads but is not in the table; run scripts/golden";
            continue;
        }
        EXPECT_EQ(FirstDifference(FrameChecksums(file.string()), row->second), "") << name;
        expected.erase(row);
        ++compared;
    }
    for (const auto& [name, lines] : expected) ADD_FAILURE() << name << " is in the table but not in the corpus";
    std::printf("golden table: %d files compared\n", compared);
}

} // namespace
} // namespace kelmora::gifcli
