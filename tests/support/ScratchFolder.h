#pragma once
// A scratch folder for the files one test writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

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

} // namespace kelmora
