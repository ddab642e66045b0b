#pragma once
// A shown form on the headless window system with an animator on it, and a
// windowless box of one colour to lie beneath the animator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AnimatorTestSupport.h"
#include "animator/GIFAnimator.h"
#include "platform/headless/HeadlessWindowSystem.h"
#include "platform/windowing/Forms.h"

namespace kelmora::animtest {

class TColorBox : public TGraphicControl {
public:
    TColorBox(TForm* form, TRect bounds, TColor aColor) : TGraphicControl(form), FColor(aColor) {
        SetBounds(bounds.Left, bounds.Top, bounds.Right - bounds.Left, bounds.Bottom - bounds.Top);
        SetParent(form);
    }

protected:
    void Paint() override {
        Canvas().Brush.Color = FColor;
        Canvas().FillRect(ClientRect());
    }

private:
    TColor FColor;
};

class AnimatorTest : public ::testing::Test {
protected:
    AnimatorTest() {
        app.OnException = [this](TObject*, const std::exception& e) { reports.push_back(e.what()); };
        form = new TForm(&app);
        form->SetClientSize(120, 120);
        form->SetColor(clWhite);
        form->Show();
        ws.ProcessMessages();
    }

    // An animator on the form at (left, top) whose events are logged.
    TGIFAnimator* AddAnimator(int left = 0, int top = 0) {
        auto* a = new TGIFAnimator(form);
        a->SetBounds(left, top, a->Width(), a->Height());
        a->SetParent(form);
        a->OnStart = [this](TObject*) { events.push_back("start"); };
        a->OnStop = [this](TObject*) { events.push_back("stop"); };
        a->OnChange = [this](TObject*) { events.push_back("change"); };
        a->OnFrameChanged = [this, a](TObject*) { events.push_back("frame" + std::to_string(a->FrameIndex())); };
        return a;
    }

    // Gives a the animation of the recipe (through a separate image, as a viewer would).
    void Show(TGIFAnimator& a, int sw, int sh, const std::vector<FramePlan>& frames) {
        auto source = LoadGif(BuildGif(sw, sh, frames));
        a.SetImage(source.get());
    }

    // The screen inside area (form client coordinates) as letters, rows joined by '|'.
    std::string ScreenText(const TRect& area) {
        ws.ProcessMessages();
        std::string out;
        for (int y = area.Top; y < area.Bottom; ++y) {
            if (y > area.Top) out += '|';
            for (int x = area.Left; x < area.Right; ++x) out += ColorLetter(ws.ScreenPixel(form->Handle(), x, y));
        }
        return out;
    }

    THeadlessWindowSystem ws;
    TApplication app{ws};
    TForm* form = nullptr;
    std::vector<std::string> events;
    std::vector<std::string> reports;
};

} // namespace kelmora::animtest
