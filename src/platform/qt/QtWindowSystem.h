#pragma once
// The window system on Qt 6 Widgets, for the program. No Qt type shows here:
// main() takes the window system from the factory and installs it through
// TApplication:
//
//     int main(int argc, char** argv) {
//         auto system = kelmora::CreateQtWindowSystem(argc, argv);
//         kelmora::TApplication app(*system);
//         ...
//         app.Run();
//     }
//
// The factory creates the one QApplication of the process (high-DPI scaling
// off: positions, sizes and fonts are pixels), on the calling thread, which
// becomes the UI thread. The window system must outlive every form and timer.
#include <memory>

#include "platform/windowing/WindowSystem.h"

namespace kelmora {

// argc and argv are taken over by Qt (it removes the options it knows) and
// must stay valid for the window system's life. Without a display (and
// without QT_QPA_PLATFORM naming a platform such as offscreen), or with an
// X display that no server answers on, it raises EInvalidOperation instead
// of letting Qt abort.
std::unique_ptr<IWindowSystem> CreateQtWindowSystem(int& argc, char** argv);

} // namespace kelmora
