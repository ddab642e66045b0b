#pragma once
// The Qt window system of a test program: one QApplication for the whole run,
// made before the first test and gone after the last. Programs that include
// this link the Qt window system.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "platform/qt/QtWindowSystem.h"

namespace kelmora::qttest {

class QtEnvironment : public ::testing::Environment {
public:
    // system points at the window system while the run lasts; program is the
    // name Qt sees on its command line.
    QtEnvironment(IWindowSystem*& system, std::string program) : FSystem(system), FProgram(std::move(program)) {}

    void SetUp() override {
        // QApplication keeps argc and argv for its whole life.
        FArgv[0] = FProgram.data();
        FWindowSystem = CreateQtWindowSystem(FArgc, FArgv);
        FSystem = FWindowSystem.get();
    }
    void TearDown() override {
        FSystem = nullptr;
        FWindowSystem.reset();
    }

private:
    IWindowSystem*& FSystem;
    std::string FProgram;
    int FArgc = 1;
    char* FArgv[2] = {nullptr, nullptr};
    std::unique_ptr<IWindowSystem> FWindowSystem;
};

} // namespace kelmora::qttest
