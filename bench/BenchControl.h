#pragma once
// The animator control as the benchmarks drive it: on a shown form of the
// headless window system, with the form's first paint done.
#include "animator/GIFAnimator.h"
#include "platform/headless/HeadlessWindowSystem.h"
#include "platform/windowing/Forms.h"

namespace kelmora::bench {

struct THeadlessControl {
    THeadlessControl(int clientWidth, int clientHeight) : App(Ws), Form(new TForm(&App)) {
        Form->SetClientSize(clientWidth, clientHeight);
        Form->Show();
        Ws.ProcessMessages();
        Animator = new TGIFAnimator(Form);
        Animator->SetParent(Form);
    }

    THeadlessWindowSystem Ws;
    TApplication App;
    // Owned by App and Form.
    TForm* Form;
    TGIFAnimator* Animator = nullptr;
};

} // namespace kelmora::bench
