#pragma once
// A scratch folder for the files one test writes, and reading them back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/graphics/Streams.h"

namespace kelmora {

// prefix-PID-TEST under the system's temporary folder, created: one per test
// and process, since ctest runs tests side by side and other checkouts on the
// machine may run the same suite at once. The caller removes it.
inline std::filesystem::path ScratchFolder(const std::string& prefix) {
    std::string name = prefix + "-" + std::to_string(::getpid());
    if (const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info())
        name += std::string("-") + test->name();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(dir);
    return dir;
}

// Writes bytes as the file name in dir through the library's own file stream;
// gives the file's path.
inline std::string WriteScratchFile(const std::filesystem::path& dir, const std::string& name,
                                    const std::vector<std::uint8_t>& bytes) {
    const std::string path = (dir / name).string();
    TMemoryStream s;
    if (!bytes.empty()) s.WriteBuffer(bytes.data(), bytes.size());
    s.SaveToFile(path);
    return path;
}

// The whole of the file at path as bytes in a string; empty when it cannot
// be read.
inline std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace kelmora
