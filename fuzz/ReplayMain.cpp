// A fuzz target's entry point run over the saved inputs of one folder,
// without libFuzzer: the normal test run replays fuzz/regressions/ with it.
// Arguments: the folder; exit 77 (skipped) when it does not exist.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    std::error_code ec;
    if (!fs::is_directory(argv[1], ec)) {
        std::printf("no regression inputs (no folder %s)\n", argv[1]);
        return 77;
    }
    std::vector<fs::path> inputs;
    for (const fs::directory_entry& e : fs::directory_iterator(argv[1]))
        if (e.is_regular_file()) inputs.push_back(e.path());
    std::sort(inputs.begin(), inputs.end());
    for (const fs::path& input : inputs) {
        std::ifstream in(input, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!in.eof() && in.fail()) {
            std::fprintf(stderr, "cannot read %s\n", input.c_str());
            return 1;
        }
        std::printf("%s\n", input.filename().c_str());
        std::fflush(stdout); // so a crash shows which input caused it
        // libFuzzer's default bound on an input's length.
        LLVMFuzzerTestOneInput(bytes.data(), std::min<std::size_t>(bytes.size(), 65536));
    }
    std::printf("%zu inputs replayed\n", inputs.size());
    return 0;
}
