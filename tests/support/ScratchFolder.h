#pragma once
// A scratch folder for the files one test writes, reading them back, and
// device nodes made in it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/core/Streams.h"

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

// The whole of the file at path as bytes; empty when it cannot be read.
inline std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A node made here, never one of the machine's; false when not allowed (nor
// usable, on a file system mounted without devices).
inline bool MakeCharDevice(const std::string& path, unsigned major, unsigned minor) {
    if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(major, minor)) != 0) return false;
    const int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

} // namespace kelmora
