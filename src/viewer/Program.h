#pragma once
// The viewer program: its command line and its run, on any window system.
// main() parses the options, answers --help and --version itself, takes the
// Qt window system from its factory and hands it to RunViewer; tests call
// the same functions with a window system of their own.
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/core/OutputFile.h"
#include "platform/windowing/WindowSystem.h"
#include "viewer/Preload.h"

namespace kelmora {

struct TViewerOptions {
    bool Help = false;
    bool Version = false;
    // Loaded at start through the same path as "Load file"; empty: none.
    std::string FileName;
    // Every FILE given, FileName first; with more than one, Page Down and
    // Page Up browse them in this order.
    std::vector<std::string> FileNames;
    // "Start / Stop" is pressed once at start.
    bool Play = false;
    // Playback timing (viewer/Timing.h): the speed as a step (2^step times),
    // browsers' minimum delay, the file's loop count honoured.
    int SpeedStep = 0;
    bool BrowserDelays = false;
    bool HonourLoopCount = false;
    // Non-empty: run the window for AfterMs milliseconds of its loop, write
    // a PNG of the client area as shown to this path and end.
    std::string Screenshot;
    int AfterMs = 0;
};

// The longest --after accepted (ten minutes).
inline constexpr int MaxScreenshotDelayMs = 600000;

// Exit statuses.
inline constexpr int ExitOk = 0;
inline constexpr int ExitError = 1;
inline constexpr int ExitUsage = 2;

// args without the program name. Raises EConvertError with the reason for a
// bad command line.
TViewerOptions ParseViewerOptions(const std::vector<std::string>& args);
std::string ViewerUsage();
std::string ViewerVersion();

// Starts the GIF library, creates the main window from its definition and
// runs it until it closes; returns the exit status. In screenshot mode an
// error that would show a box goes to err (and the status is ExitError).
// preload, when given, is the first file read ahead (viewer/Preload.h).
int RunViewer(IWindowSystem& system, const TViewerOptions& options, std::ostream& err, TFilePreload* preload = nullptr);

// Files the viewer writes (the screenshot, saved pictures) go through
// WriteFileReplacing (platform/core/OutputFile.h), the one output rule.

} // namespace kelmora
