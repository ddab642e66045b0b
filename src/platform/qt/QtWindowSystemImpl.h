#pragma once
// Inside the Qt window system: the widgets behind windows and controls.
// Only the Qt layer and its test support see this header.
#include <QApplication>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <map>
#include <memory>
#include <thread>

#include "platform/qt/QtClipboard.h"
#include "platform/qt/QtWindowSystem.h"

class QToolButton;

namespace kelmora {

class TQtWindow;

class TQtWindowSystem final : public IWindowSystem {
public:
    TQtWindowSystem(int& argc, char** argv);
    ~TQtWindowSystem() override;

    TWindowHandle CreateWindow(IWindowClient& Client, int ClientWidth, int ClientHeight) override;
    void DestroyWindow(TWindowHandle Window) override;
    void SetCaption(TWindowHandle Window, const std::string& Caption) override;
    void SetClientSize(TWindowHandle Window, int ClientWidth, int ClientHeight) override;
    void ShowWindow(TWindowHandle Window, bool Visible) override;
    void AcceptFiles(TWindowHandle Window, bool Accept) override;
    void InvalidateRect(TWindowHandle Window, const TRect& Rect) override;
    void RepaintRect(TWindowHandle Window, const TRect& Rect) override;
    void UpdateWindow(TWindowHandle Window) override;
    void Post(std::function<void()> Task) override;
    void Run() override;
    void Quit() override;
    void ProcessMessages() override;
    bool IsUIThread() const override { return std::this_thread::get_id() == FUIThread; }
    void MessageBox(const std::string& Text, const std::string& Title, TMessageBoxIcon Icon) override;
    bool OpenDialog(const TOpenDialogOptions& Options, std::string& FileName) override;
    TControlHandle CreateControl(TWindowHandle Window, TControlHandle Parent, TNativeControlKind Kind,
                                 IControlClient& Client) override;
    void DestroyControl(TControlHandle Control) override;
    void SetControlBounds(TControlHandle Control, const TRect& Bounds) override;
    void SetControlCaption(TControlHandle Control, const std::string& Caption) override;
    void SetControlChecked(TControlHandle Control, bool Checked) override;
    void SetControlEnabled(TControlHandle Control, bool Enabled) override;
    void SetControlVisible(TControlHandle Control, bool Visible) override;
    void SetControlFont(TControlHandle Control, const TFont& Font) override;
    void SetControlOrientation(TControlHandle Control, TUDOrientation Orientation) override;
    void SetFocusOrder(TWindowHandle Window, const std::vector<TControlHandle>& Order) override;
    void SetCursor(TWindowHandle Window, TCursor Cursor) override;
    void DrawText(TBitmap& Target, const TRect& Clip, int X, int Y, const std::string& Text, const TFont& Font,
                  TTextAngle Angle) override;
    TSize TextExtent(const std::string& Text, const TFont& Font) override;
    std::unique_ptr<TBitmap> GrabWindow(TWindowHandle Window) override;
    IClipboardBackEnd* ClipboardBackEnd() override { return &FClipboard; }

    // nullptr for an unknown or destroyed one.
    QWidget* WindowWidget(TWindowHandle Window) const;
    QWidget* ControlWidget(TControlHandle Control) const;
    // 0 for a widget that is none of the controls.
    TControlHandle ControlOf(const QWidget* Widget) const;

private:
    TQtWindow& Get(TWindowHandle Window) const;

    int& FArgc;
    std::unique_ptr<QApplication> FApp;
    std::unique_ptr<QObject> FKeyFilter;
    TQtClipboard FClipboard;
    std::thread::id FUIThread;
    bool FQuit = false;
    std::map<TWindowHandle, QPointer<TQtWindow>> FWindows;
    struct Control {
        TWindowHandle Window = 0;
        QPointer<QWidget> Widget;
        IControlClient* Client = nullptr;
        // Its own focus policy, for when it is back in the focus order.
        Qt::FocusPolicy Focus = Qt::NoFocus;
    };
    std::map<TControlHandle, Control> FControls;
    TWindowHandle FNextWindow = 1;
    TControlHandle FNextControl = 1;
};

// The face Qt draws for one of ours: the Windows faces become the free
// metric-compatible ones, sizes stay pixels.
QFont QtFont(const TFont& Font);

} // namespace kelmora
