/*
 * Gives a test a visible 100 by 80 red form whose pixels and invalidated rectangles can be read
 * back without a real display. Controls added to it paint one flat colour and write their names to
 * a log shared through the fixture, so the log shows which controls painted and in what order.
 * Setup clears the invalidation record at the end, so tests see only what they cause themselves.
 */
#pragma once
// A shown form on the headless window system, and a windowless control that
// fills its whole area with one colour.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless/HeadlessWindowSystem.h"
#include "platform/windowing/Forms.h"

namespace kelmora::testing {

class TFill : public TGraphicControl {
public:
    TFill(TForm* form, const std::string& aName, TRect bounds, TColor aColor, std::vector<std::string>* log)
        : TGraphicControl(form), FillColor(aColor), FLog(log) {
        SetName(aName);
        // SetBounds takes a size, not corners: a rectangle from 10,5 to 30,25 becomes 20 by 20 at
        // 10,5.
        SetBounds(bounds.Left, bounds.Top, bounds.Right - bounds.Left, bounds.Bottom - bounds.Top);
        SetParent(form);
    }

    TColor FillColor;
    bool Fail = false;
    HPALETTE Palette = 0;
    // Counts each call of GetPalette, including those answered with 0.
    int PaletteRequests = 0;

    HPALETTE GetPalette() override {
        ++PaletteRequests;
        return Palette;
    }

protected:
    void Paint() override {
        // Logged before the throw, so a control that fails still appears as having been asked to
        // paint.
        if (FLog != nullptr) FLog->push_back(Name());
        if (Fail) throw EInvalidGraphicOperation("Paint failed");
        // Far beyond the control: the canvas clip keeps it inside.
        Canvas().Brush.Color = FillColor;
        Canvas().FillRect(Rect(-1000, -1000, 1000, 1000));
    }

private:
    std::vector<std::string>* FLog;
};

class WindowingTest : public ::testing::Test {
protected:
    WindowingTest() {
        form = new TForm(&app);
        form->SetClientSize(100, 80);
        form->SetColor(clRed);
        form->Show();
        // Handles what Show left pending before the record is cleared; the other way round, those
        // messages could add rectangles to a test's results.
        ws.ProcessMessages();
        ws.ClearInvalidatedRects(form->Handle());
    }

    TFill* Add(const std::string& name, TRect bounds, TColor color) {
        return new TFill(form, name, bounds, color, &log);
    }
    TColor Pixel(int x, int y) { return ws.ScreenPixel(form->Handle(), x, y); }
    const std::vector<TRect>& Invalidated() { return ws.InvalidatedRects(form->Handle()); }

    // Declared before app, which is built from it, so it is constructed first and destroyed after
    // it.
    THeadlessWindowSystem ws;
    TApplication app{ws};
    TForm* form = nullptr;
    std::vector<std::string> log;
};

} // namespace kelmora::testing
