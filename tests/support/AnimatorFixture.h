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
    TColorBox(TForm* Form, TRect Bounds, TColor AColor) : TGraphicControl(Form), FColor(AColor) {
        SetBounds(Bounds.Left, Bounds.Top, Bounds.Right - Bounds.Left, Bounds.Bottom - Bounds.Top);
        SetParent(Form);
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
        app.OnException = [this](TObject*, const std::exception& E) { reports.push_back(E.what()); };
        form = new TForm(&app);
        form->SetClientSize(120, 120);
        form->SetColor(clWhite);
        form->Show();
        ws.ProcessMessages();
    }

    // An animator on the form at (Left, Top) whose events are logged.
    TGIFAnimator* AddAnimator(int Left = 0, int Top = 0) {
        auto* A = new TGIFAnimator(form);
        A->SetBounds(Left, Top, A->Width(), A->Height());
        A->SetParent(form);
        A->OnStart = [this](TObject*) { events.push_back("start"); };
        A->OnStop = [this](TObject*) { events.push_back("stop"); };
        A->OnChange = [this](TObject*) { events.push_back("change"); };
        A->OnFrameChanged = [this, A](TObject*) { events.push_back("frame" + std::to_string(A->FrameIndex())); };
        return A;
    }

    // Gives A the animation of the recipe (through a separate image, as a viewer would).
    void Show(TGIFAnimator& A, int SW, int SH, const std::vector<FramePlan>& Frames) {
        auto Source = LoadGif(BuildGif(SW, SH, Frames));
        A.SetImage(Source.get());
    }

    // The screen inside Area (form client coordinates) as letters, rows joined by '|'.
    std::string ScreenText(const TRect& Area) {
        ws.ProcessMessages();
        std::string Out;
        for (int Y = Area.Top; Y < Area.Bottom; ++Y) {
            if (Y > Area.Top) Out += '|';
            for (int X = Area.Left; X < Area.Right; ++X) Out += ColorLetter(ws.ScreenPixel(form->Handle(), X, Y));
        }
        return Out;
    }

    THeadlessWindowSystem ws;
    TApplication app{ws};
    TForm* form = nullptr;
    std::vector<std::string> events;
    std::vector<std::string> reports;
};

} // namespace kelmora::animtest
