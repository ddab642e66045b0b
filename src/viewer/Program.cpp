// The viewer program: command line, start sequence, screenshot mode.
#include "viewer/Program.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <ostream>

#include "gif/GIFImage.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Strings.h"
#include "platform/graphics/PngFormat.h"
#include "platform/windowing/ThreadTimer.h"
#include "viewer/Commands.h"
#include "viewer/Main.h"

#ifndef KELMORA_VERSION
// A build that does not define the macro still compiles, and --version then prints "kelmora
// unknown".
#define KELMORA_VERSION "unknown"
#endif

namespace kelmora {

namespace {

// The text ends on the "Keys" heading because ViewerUsage appends CommandKeysHelp() straight after
// it. The speeds and the 600000 are typed in by hand, so a change to ParseSpeed or
// MaxScreenshotDelayMs has to be repeated here.
constexpr const char* UsageText =
    "Usage: kelmora [OPTION]... [FILE]...\n"
    "Plays animated GIF images. The first FILE (a .gif) is loaded at start, and\n"
    "Page Down and Page Up go through the others; one FILE browses its folder.\n"
    "Without FILE the window shows its built-in animation.\n"
    "\n"
    "  --play                start playing at once, as \"Start / Stop\" does\n"
    "  --speed X             play X times as fast: 1/8, 1/4, 1/2, 1, 2, 4 or 8\n"
    "  --browser-delays      play as browsers do: delays under 20 ms become 100 ms\n"
    "  --loop-count          honour the file's loop count: stop on the last frame\n"
    "                        when it is played out (a file without one plays once)\n"
    "  --screenshot OUT.png  run the window, write a PNG of its client area as it\n"
    "                        is shown, and end; errors go to standard error\n"
    "  --after MS            with --screenshot: run the window MS milliseconds\n"
    "                        first (0 to 600000, default 0)\n"
    "  --help                show this text and end\n"
    "  --version             show the version and end\n"
    "\n"
    "Keys (every command is also in the right mouse button's menu):\n";

constexpr const char* ExitText = "Exit status: 0 done, 1 error, 2 bad command line.\n";

// Only a whole decimal number passes. from_chars stops at the first character it cannot use, so
// "250ms" leaves ptr short of end and is refused; a leading space or plus sign fails in ec, as a
// number too big for int does. "-5" parses and is caught by the range check.
int ParseDelay(const std::string& text) {
    int value = -1;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < 0 || value > MaxScreenshotDelayMs)
        throw EConvertError("--after takes milliseconds from 0 to " + std::to_string(MaxScreenshotDelayMs) + ": " +
                            text);
    return value;
}

} // namespace

std::string ViewerUsage() { return std::string(UsageText) + CommandKeysHelp() + ExitText; }

std::string ViewerVersion() { return std::string("kelmora ") + KELMORA_VERSION; }

// One pass from left to right, stopping at the first error by exception. --help and --version only
// set their flags, so a bad option after them is still an error.
TViewerOptions ParseViewerOptions(const std::vector<std::string>& args) {
    TViewerOptions options;
    bool haveAfter = false, haveSpeed = false, optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> const std::string& {
            // The next argument is taken whatever it looks like: "--screenshot --play" names the
            // output file "--play". Moving i on keeps the main loop from reading the value again
            // as an option or file.
            if (i + 1 == args.size()) throw EConvertError(a + " needs a value");
            return args[++i];
        };
        // Only the first "--" ends the options; a later one is a file name. A lone "-" is a file
        // name too, as an option needs more than one character.
        if (!optionsEnded && a == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && a.size() > 1 && a[0] == '-') {
            if (a == "--help" || a == "-h")
                options.Help = true;
            else if (a == "--version")
                options.Version = true;
            else if (a == "--play")
                options.Play = true;
            else if (a == "--speed") {
                // The flag is needed because "--speed 1" gives step 0, the same as the default, so
                // the step alone cannot show a repeat.
                if (haveSpeed) throw EConvertError("--speed given twice");
                haveSpeed = true;
                options.SpeedStep = ParseSpeed(value());
            } else if (a == "--browser-delays")
                options.BrowserDelays = true;
            else if (a == "--loop-count")
                options.HonourLoopCount = true;
            else if (a == "--screenshot") {
                // The name serves as its own flag, which holds only because an empty name is
                // refused just below.
                if (!options.Screenshot.empty()) throw EConvertError("--screenshot given twice");
                options.Screenshot = value();
                if (options.Screenshot.empty()) throw EConvertError("--screenshot needs a file name");
            } else if (a == "--after") {
                if (haveAfter) throw EConvertError("--after given twice");
                haveAfter = true;
                options.AfterMs = ParseDelay(value());
            } else {
                throw EConvertError("unknown option: " + a);
            }
        } else {
            // This must come before push_back: the list is empty only for the first file.
            if (options.FileNames.empty()) options.FileName = a;
            options.FileNames.push_back(a);
        }
    }
    // Checked after the loop so that --after may stand before --screenshot.
    if (haveAfter && options.Screenshot.empty()) throw EConvertError("--after needs --screenshot");
    return options;
}

// The start-up work is posted to the window system before Run, in the order files, play,
// screenshot, and is carried out by the loop. The PNG is written after the application and its
// window are gone. The caller keeps preload alive for the whole run, as the form holds only a
// lambda with the pointer.
int RunViewer(IWindowSystem& system, const TViewerOptions& options, std::ostream& err, TFilePreload* preload) {
    const bool screenshot = !options.Screenshot.empty();
    // Both outlive the block below, since its callbacks write to them by reference and the exit
    // status is worked out after it.
    std::unique_ptr<TBitmap> shot;
    bool failed = false;
    // Tasks posted here may outlive the run (a loop ended early): they check.
    auto running = std::make_shared<bool>(true);
    {
        // Declared before app, so it is destroyed after app.
        TGIFImageRegistration gif;
        TApplication app(system);
        app.Initialize();
        if (screenshot) {
            // No box to answer: the first error ends the run.
            app.OnException = [&](TObject*, const std::exception& e) {
                // Only the first error is printed; a later one merely asks the application to end
                // again.
                if (!failed) err << "kelmora: " << PrintableText(ErrorReportText(e.what())) << '\n';
                failed = true;
                app.Terminate();
            };
        }
        Tfrm_Main* form = nullptr;
        try {
            form = app.CreateForm<Tfrm_Main>();
            if (preload != nullptr)
                form->TakePreloaded = [preload](const std::string& fileName) { return preload->Take(fileName); };
            form->Timing.SetSpeedStep(options.SpeedStep);
            form->Timing.SetBrowserDelays(options.BrowserDelays);
            form->Timing.SetHonourLoopCount(options.HonourLoopCount);
            TimingChanged(*form);
        } catch (const std::exception& e) {
            // Nothing has been posted yet, so leaving here strands no task. This applies with or
            // without a screenshot.
            err << "kelmora: " << PrintableText(ErrorReportText(e.what())) << '\n';
            return ExitError;
        }
        // Tasks hold a weak pointer, so they do not prolong the run. They use the form and this
        // block's locals, and one that is called after running is reset does nothing.
        std::weak_ptr<bool> alive = running;
        auto later = [&system, alive](std::function<void()> task) {
            system.Post([alive, task = std::move(task)] {
                if (!alive.expired()) task();
            });
        };
        // The user's first actions, once the window is shown.
        std::vector<std::string> names = options.FileNames;
        // The parser fills both fields together; this serves a caller that sets FileName alone.
        if (names.empty() && !options.FileName.empty()) names.push_back(options.FileName);
        if (!names.empty()) later([form, names] { OpenFiles(*form, names); });
        if (options.Play) later([form] { form->btn_StartStopClick(form->btn_StartStop); });

        std::unique_ptr<TThreadTimer> wait;
        auto take = [&] {
            // An error or a closed window may come before the shot is due; then nothing is grabbed
            // and the status is settled after the loop.
            if (failed || app.Terminated()) return;
            // Disabled first, so that a further tick cannot call take again.
            if (wait) wait->SetEnabled(false);
            shot = form->GrabClientArea();
            app.Terminate();
        };
        if (screenshot) {
            later([&] {
                if (options.AfterMs == 0) {
                    take();
                    return;
                }
                // Counted from here: the window is up and the first actions are done.
                wait = std::make_unique<TThreadTimer>(nullptr, system);
                wait->SetInterval(std::uint32_t(options.AfterMs));
                wait->SetOnTimer([&](TObject*) { take(); });
                wait->SetEnabled(true);
            });
        }
        app.Run();
        // Tasks are cut off first, then the timer goes, while take and the other locals they refer
        // to still exist.
        running.reset();
        wait.reset();
    }
    if (!screenshot) return ExitOk;
    // Tested before the missing shot, so a failed run reports its own error and not a closed
    // window as well.
    if (failed) return ExitError;
    if (!shot) {
        err << "kelmora: the window closed before its screenshot was taken\n";
        return ExitError;
    }
    try {
        WriteFileReplacing(options.Screenshot, WritePNG(*shot));
    } catch (const std::exception& e) {
        err << "kelmora: " << PrintableText(e.what()) << '\n';
        return ExitError;
    }
    return ExitOk;
}

} // namespace kelmora
