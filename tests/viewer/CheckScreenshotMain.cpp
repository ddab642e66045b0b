// kelmora-check-screenshot SHOT.png FRAME0.png: exit 0 when SHOT (from
// `kelmora --screenshot`) shows the start state, 1 with the faults otherwise.
// With --frame, SHOT need only show FRAME (from `kelmora-gif compose`) at the
// animator's start place.
#include <iostream>
#include <string>

#include "ScreenshotCheck.h"

int main(int argc, char** argv) {
    const bool frameOnly = argc == 4 && std::string(argv[1]) == "--frame";
    if (argc != 3 && !frameOnly) {
        std::cerr << "usage: kelmora-check-screenshot [--frame] SHOT.png FRAME.png\n";
        return 2;
    }
    try {
        using namespace kelmora::shotcheck;
        const auto shot = ReadPngFile(argv[argc - 2]), frame = ReadPngFile(argv[argc - 1]);
        const auto faults = frameOnly ? CheckAnimatorShows(*shot, *frame) : CheckStartScreenshot(*shot, *frame);
        for (const auto& f : faults) std::cerr << "kelmora-check-screenshot: " << f << '\n';
        if (!faults.empty()) return 1;
    } catch (const std::exception& e) {
        std::cerr << "kelmora-check-screenshot: " << e.what() << '\n';
        return 1;
    }
    std::cout << "kelmora-check-screenshot: " << (frameOnly ? "the frame" : "the start state")
              << " is shown as it should be\n";
    return 0;
}
