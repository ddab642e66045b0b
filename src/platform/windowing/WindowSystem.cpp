// The installed window system and the last-resort report of dispatch errors.
#include "platform/windowing/WindowSystem.h"

#include <cstdio>

#include "platform/core/Strings.h"
#include "platform/graphics/Clipboard.h"
#include "platform/windowing/Application.h"

namespace kelmora {

// ---- window system registry

namespace {
IWindowSystem* gWindowSystem = nullptr;
}

void SetWindowSystem(IWindowSystem* system) {
    gWindowSystem = system;
    SetClipboardBackEnd(system != nullptr ? system->ClipboardBackEnd() : nullptr);
}

IWindowSystem& GetWindowSystem() {
    if (gWindowSystem == nullptr) throw EInvalidOperation(strings::SNoWindowSystem);
    return *gWindowSystem;
}

bool HasWindowSystem() { return gWindowSystem != nullptr; }

void HandleDispatchException() noexcept {
    try {
        if (Application != nullptr) {
            Application->HandleException(Application);
            return;
        }
        try {
            throw;
        } catch (const EAbort&) {
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", PrintableText(ErrorReportText(e.what())).c_str());
        } catch (...) {
            std::fprintf(stderr, "%s\n", strings::SUnknownError);
        }
    } catch (...) {
        // The report itself failed (an OnException handler raised): nothing
        // more can be said without risking the loop.
    }
}

} // namespace kelmora
