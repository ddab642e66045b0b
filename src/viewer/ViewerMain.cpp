// kelmora: the viewer on the Qt window system.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Strings.h"
#include "platform/qt/QtWindowSystem.h"
#include "viewer/Program.h"

int main(int argc, char** argv) {
    using namespace kelmora;
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    TViewerOptions options;
    try {
        options = ParseViewerOptions(args);
    } catch (const std::exception& e) {
        std::cerr << "kelmora: " << PrintableText(e.what()) << "\n\n" << ViewerUsage();
        return ExitUsage;
    }
    if (options.Help) {
        std::cout << ViewerUsage();
        return ExitOk;
    }
    if (options.Version) {
        std::cout << ViewerVersion() << '\n';
        return ExitOk;
    }
    // A screenshot needs no screen: without a display it is taken offscreen.
    auto unset = [](const char* name) {
        const char* v = std::getenv(name);
        return v == nullptr || *v == '\0';
    };
    if (!options.Screenshot.empty() && unset("QT_QPA_PLATFORM") && unset("DISPLAY") && unset("WAYLAND_DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt sees only the program's name: the command line is ours.
    static int qtArgc = 1;
    static char* qtArgv[] = {argc > 0 ? argv[0] : const_cast<char*>("kelmora"), nullptr};
    // The first file is read while Qt starts; it outlives the window system.
    std::unique_ptr<TFilePreload> preload;
    const std::string& first = options.FileNames.empty() ? options.FileName : options.FileNames.front();
    if (!first.empty()) preload = std::make_unique<TFilePreload>(first);
    try {
        auto system = CreateQtWindowSystem(qtArgc, qtArgv);
        return RunViewer(*system, options, std::cerr, preload.get());
    } catch (const std::exception& e) {
        std::cerr << "kelmora: " << PrintableText(e.what()) << '\n';
        return ExitError;
    }
}
