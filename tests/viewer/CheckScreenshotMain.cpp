// kelmora-check-screenshot SHOT.png FRAME0.png: exit 0 when SHOT (from
// `kelmora --screenshot`) shows the start state, 1 with the faults otherwise.
#include <iostream>

#include "ScreenshotCheck.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: kelmora-check-screenshot SHOT.png FRAME0.png\n";
        return 2;
    }
    try {
        const auto faults = kelmora::shotcheck::CheckStartScreenshot(*kelmora::shotcheck::ReadPngFile(argv[1]),
                                                                     *kelmora::shotcheck::ReadPngFile(argv[2]));
        for (const auto& f : faults) std::cerr << "kelmora-check-screenshot: " << f << '\n';
        if (!faults.empty()) return 1;
    } catch (const std::exception& e) {
        std::cerr << "kelmora-check-screenshot: " << e.what() << '\n';
        return 1;
    }
    std::cout << "kelmora-check-screenshot: the start state is shown as it should be\n";
    return 0;
}
