#pragma once
// What the viewer's own commands keep beside the designed window's parts.
#include <string>

namespace kelmora {

struct TViewerState {
    // The file shown, as it was loaded; empty for the built-in animation and
    // after a paste.
    std::string FileName;
    bool Pasted = false;
};

} // namespace kelmora
