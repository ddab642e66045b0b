// TApplication (message loop, main form) and the error report.
#include "platform/windowing/Application.h"

#include "platform/core/Strings.h"
#include "platform/windowing/Forms.h"
#include "platform/windowing/ThreadTimer.h"

namespace kelmora {

// Binds the application object to a window system: the constructor installs both globally, Run
// shows the main form and enters the system's loop, and Terminate ends it. Termination is final,
// since nothing here clears FTerminated. Errors pass through HandleException to OnException or a
// message box.
TApplication* Application = nullptr;

// ---- error report

std::string ErrorReportText(const std::string& message) {
    std::string text = message;
    // Compared as unsigned, so a UTF-8 byte above 127 also gets the full stop; "Failed!" stays as
    // it is because "!" sorts before ".".
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) text += '.';
    return text;
}

std::string ErrorBoxText(const std::exception& e) {
    std::string text = ErrorReportText(e.what());
    if (const auto* own = dynamic_cast<const Exception*>(&e);
        own != nullptr && !own->FileName().empty() && own->Message().find(own->FileName()) == std::string::npos)
        text += "\n" + own->FileName();
    return text;
}

// ---- TApplication

TApplication::TApplication(IWindowSystem& system) : TComponent(nullptr), FSystem(system) {
    SetWindowSystem(&system);
    Application = this;
}

TApplication::~TApplication() {
    // Owned forms go while Application and the window system are still installed.
    DestroyComponents();
    if (Application == this) Application = nullptr;
    if (HasWindowSystem() && &GetWindowSystem() == &FSystem) SetWindowSystem(nullptr);
}

void TApplication::FormDestroyed(TForm* form) {
    if (FMainForm == form) FMainForm = nullptr;
}

void TApplication::Run() {
    if (FMainForm != nullptr && !FTerminated) FMainForm->Show();
    // Tested again because showing the form can run handlers that call Terminate.
    if (FTerminated) return;
    FSystem.Run();
}

void TApplication::ProcessMessages() { FSystem.ProcessMessages(); }

void TApplication::Terminate() {
    if (FTerminated) return;
    FTerminated = true;
    TThreadTimer::StopAll();
    FSystem.Quit();
}

void TApplication::HandleException(TObject* Sender) {
    try {
        // Rethrows the current exception to sort it by type; outside a catch block this would end
        // the process.
        throw;
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        if (OnException)
            OnException(Sender, e);
        else
            ShowException(e);
    } catch (...) {
        const Exception e(strings::SUnknownError);
        if (OnException)
            OnException(Sender, e);
        else
            ShowException(e);
    }
}

void TApplication::ShowException(const std::exception& e) {
    FSystem.MessageBox(ErrorBoxText(e), FTitle, TMessageBoxIcon::mbIconError);
}

} // namespace kelmora
