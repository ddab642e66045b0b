#pragma once
// TApplication (message loop, main form) and the error report.
#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "platform/windowing/Component.h"
#include "platform/windowing/WindowSystem.h"

namespace kelmora {

class TForm;

// The error report's text: the message, plus "." when its last character
// sorts after ".".
std::string ErrorReportText(const std::string& message);
// The error box's text: ErrorReportText of the message, then on a line of its
// own the file the error is about, when it has one the message does not name.
std::string ErrorBoxText(const std::exception& e);

class TApplication : public TComponent {
public:
    // Installs system as the window system and this as Application.
    explicit TApplication(IWindowSystem& system);
    ~TApplication() override;
    const char* ClassName() const override { return "TApplication"; }

    void Initialize() {}
    // Creates a form owned by the application and runs its OnCreate; the
    // first one becomes the main form.
    template <class T, class... Args>
    T* CreateForm(Args&&... args) {
        auto* form = new T(this, std::forward<Args>(args)...);
        if (FMainForm == nullptr) FMainForm = form;
        form->DoCreate();
        return form;
    }
    TForm* MainForm() const { return FMainForm; }

    // Shows the main form and runs the loop until it closes or Terminate.
    void Run();
    void ProcessMessages();
    // Ends the loop; timers stop handing over ticks.
    void Terminate();
    bool Terminated() const { return FTerminated; }

    // The error report for the exception being handled (call inside a catch
    // block): OnException when set, else a message box. EAbort is silent.
    void HandleException(TObject* Sender);
    void ShowException(const std::exception& e);

    const std::string& Title() const { return FTitle; }
    void SetTitle(const std::string& value) { FTitle = value; }

    IWindowSystem& WindowSystem() const { return FSystem; }

    std::function<void(TObject* Sender, const std::exception& e)> OnException;

private:
    friend class TForm;
    void FormDestroyed(TForm* form);

    IWindowSystem& FSystem;
    TForm* FMainForm = nullptr;
    bool FTerminated = false;
    std::string FTitle = "Kelmora";
};

// The running application, or nullptr.
extern TApplication* Application;

} // namespace kelmora
