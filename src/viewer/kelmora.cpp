// kelmora: the viewer program. One window on the Qt window system, showing
// the built-in animation (or FILE, loaded as "Load file" would load it).
//
//   kelmora [FILE]
//   kelmora --screenshot OUT.png [--after MS] [--play] [FILE]
//   kelmora --help | --version
//
// --screenshot runs the window for MS milliseconds of its message loop
// (default 0), writes a PNG of its client area as shown and exits; errors
// that would show a box go to stderr with exit status 1.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "gifcli/PngFile.h"
#include "platform/qt/QtWindowSystem.h"
#include "viewer/Main.h"

namespace {

constexpr const char* UsageText =
    "usage: kelmora [FILE]\n"
    "       kelmora --screenshot OUT.png [--after MS] [--play] [FILE]\n"
    "       kelmora --help | --version\n";

struct TOptions {
    std::string File;
    std::string Screenshot;
    int AfterMs = 0;
    bool Play = false;
};

// 0: run; 1: done (help, version); 2: usage error.
int ParseOptions(int argc, char** argv, TOptions& Options) {
    // Marks of their own catch a repeat: AfterMs 0 is a valid value as well as the default.
    bool afterGiven = false, playGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Answers at once: arguments after it are not looked at, while a bad one before it has
        // already returned 2.
        if (arg == "--help") {
            std::cout << UsageText;
            return 1;
        }
        if (arg == "--version") {
            std::cout << "kelmora " KELMORA_VERSION "\n";
            return 1;
        }
        // A missing value or a repeat fails this test and, with its leading dash, falls through to
        // the last branch, a usage error.
        if (arg == "--screenshot" && i + 1 < argc && Options.Screenshot.empty()) {
            Options.Screenshot = argv[++i];
        } else if (arg == "--after" && i + 1 < argc && !afterGiven) {
            char* end = nullptr;
            const long ms = std::strtol(argv[++i], &end, 10);
            // end must reach the terminator, so "250ms" is refused at the m. Overflow makes strtol
            // return its largest or smallest long, which the range test refuses; what is left fits
            // an int.
            if (*argv[i] == '\0' || *end != '\0' || ms < 0 || ms > 3600000) return 2;
            Options.AfterMs = int(ms);
            afterGiven = true;
        } else if (arg == "--play" && !playGiven) {
            Options.Play = playGiven = true;
        } else if (!arg.empty() && arg[0] != '-' && Options.File.empty()) {
            Options.File = arg;
        } else {
            return 2;
        }
    }
    // Checked after the loop, so both options may stand before --screenshot.
    if ((afterGiven || playGiven) && Options.Screenshot.empty()) return 2;
    return 0;
}

void WriteScreenshot(kelmora::Tfrm_Main& Form, const std::string& Path) {
    const auto shot = Form.GrabClientArea();
    // The picture is grabbed once; the writer gets its rows through the callback, three bytes a
    // pixel in the order red, green, blue: pixel 2 fills bytes 6 to 8 of Row.
    kelmora::gifcli::WritePngFile(Path, shot->Width(), shot->Height(), kelmora::gifcli::TPngColor::Rgb,
                                  [&](int Y, std::uint8_t* Row) {
                                      for (int x = 0; x < shot->Width(); ++x) {
                                          const kelmora::TColor c = shot->GetPixelColor(x, Y);
                                          Row[3 * x] = kelmora::GetRValue(c);
                                          Row[3 * x + 1] = kelmora::GetGValue(c);
                                          Row[3 * x + 2] = kelmora::GetBValue(c);
                                      }
                                  });
}

} // namespace

int main(int argc, char** argv) {
    using namespace kelmora;
    TOptions options;
    switch (ParseOptions(argc, argv, options)) {
        case 1: return 0;
        case 2: std::cerr << UsageText; return 2;
        default: break;
    }
    const bool screenshot = !options.Screenshot.empty();
    int status = 0;
    try {
        // Destroyed last, after the application and the window system declared below it.
        TGIFImageRegistration gif;
        auto system = CreateQtWindowSystem(argc, argv);
        TApplication app(*system);
        // The handler prints and sets the status but does not end the loop, so the screenshot can
        // still be taken while the exit status is 1.
        if (screenshot)
            app.OnException = [&status](TObject*, const std::exception& E) {
                std::cerr << "kelmora: " << E.what() << "\n";
                status = 1;
            };
        app.Initialize();
        auto* form = app.CreateForm<Tfrm_Main>();
        if (!options.File.empty()) {
            try {
                form->LoadFile(options.File);
            } catch (...) {
                // Handled here, not in the outer catch, so a file that fails to load does not keep
                // the window from running.
                app.HandleException(form);
            }
        }
        std::thread waiter;
        if (screenshot) {
            if (options.Play) form->btn_StartStopClick(form->btn_StartStop);
            IWindowSystem* ws = system.get();
            auto shoot = [&app, form, &options, &status] {
                try {
                    WriteScreenshot(*form, options.Screenshot);
                } catch (const std::exception& e) {
                    std::cerr << "kelmora: " << e.what() << "\n";
                    status = 1;
                }
                // Reached after a failed write too, so the loop still ends.
                app.Terminate();
            };
            // Sleeping in a thread of its own leaves the message loop free to play the animation;
            // the thread only posts shoot and does not touch the form itself.
            waiter = std::thread([ws, shoot, ms = options.AfterMs] {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                ws->Post(shoot);
            });
        }
        app.Run();
        // A std::thread must be joined before it is destroyed, or the program is terminated.
        if (waiter.joinable()) waiter.join();
    } catch (const std::exception& e) {
        std::cerr << "kelmora: " << e.what() << "\n";
        return 1;
    }
    return status;
}
