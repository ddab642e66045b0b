#pragma once
// The viewer's main window shown on the headless window system, with a
// scratch folder for the files a test gives it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ScratchFolder.h"
#include "gif/GIFImage.h"
#include "platform/headless/HeadlessWindowSystem.h"
#include "viewer/Main.h"

namespace kelmora::viewertest {

class MainWindowFixture : public ::testing::Test {
protected:
    // scratchPrefix names the test's scratch folder (ScratchFolder).
    explicit MainWindowFixture(const std::string& scratchPrefix) : dir(ScratchFolder(scratchPrefix)) {
        form = app.CreateForm<Tfrm_Main>();
        form->Show();
        ws.ProcessMessages();
        animator = form->gif_Animator;
    }
    ~MainWindowFixture() override { std::filesystem::remove_all(dir); }

    // A key pressed in the window, and what it set off.
    void Key(TKeyCode key, TShiftState shift = {}) {
        ws.UserKey(form->Handle(), key, shift);
        ws.ProcessMessages();
    }

    TGIFImageRegistration gif;
    THeadlessWindowSystem ws;
    TApplication app{ws};
    std::filesystem::path dir;
    Tfrm_Main* form = nullptr;
    TGIFAnimator* animator = nullptr;
};

} // namespace kelmora::viewertest
