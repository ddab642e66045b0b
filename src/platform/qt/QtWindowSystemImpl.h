#pragma once
// Inside the Qt window system: the class behind IWindowSystem, which owns the
// windows and controls (their widgets are in QtWidgets.h).
// Only the Qt layer and its test support see this header.
#include <QApplication>
#include <QMargins>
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

    TWindowHandle CreateWindow(IWindowClient& client, int clientWidth, int clientHeight) override;
    void DestroyWindow(TWindowHandle window) override;
    void SetCaption(TWindowHandle window, const std::string& caption) override;
    void SetClientSize(TWindowHandle window, int clientWidth, int clientHeight) override;
    void ShowWindow(TWindowHandle window, bool visible) override;
    void AcceptFiles(TWindowHandle window, bool accept) override;
    void InvalidateRect(TWindowHandle window, const TRect& rect) override;
    void RepaintRect(TWindowHandle window, const TRect& rect) override;
    void UpdateWindow(TWindowHandle window) override;
    void Post(std::function<void()> task) override;
    void Run() override;
    void Quit() override;
    void ProcessMessages() override;
    bool IsUIThread() const override { return std::this_thread::get_id() == FUIThread; }
    void MessageBox(const std::string& text, const std::string& title, TMessageBoxIcon icon) override;
    bool OpenDialog(const TOpenDialogOptions& options, std::string& fileName) override;
    TControlHandle CreateControl(TWindowHandle window, TControlHandle parent, TNativeControlKind kind,
                                 IControlClient& client) override;
    void DestroyControl(TControlHandle control) override;
    void SetControlBounds(TControlHandle control, const TRect& bounds) override;
    void SetControlCaption(TControlHandle control, const std::string& caption) override;
    void SetControlChecked(TControlHandle control, bool checked) override;
    void SetControlEnabled(TControlHandle control, bool enabled) override;
    void SetControlVisible(TControlHandle control, bool visible) override;
    void SetControlFont(TControlHandle control, const TFont& font) override;
    void SetControlOrientation(TControlHandle control, TUDOrientation orientation) override;
    void SetFocusOrder(TWindowHandle window, const std::vector<TControlHandle>& order) override;
    void SetCursor(TWindowHandle window, TCursor cursor) override;
    void DrawText(TBitmap& target, const TRect& clip, int x, int y, const std::string& text, const TFont& font,
                  TTextAngle angle) override;
    TSize TextExtent(const std::string& text, const TFont& font) override;
    std::unique_ptr<TBitmap> GrabWindow(TWindowHandle window) override;
    IClipboardBackEnd* ClipboardBackEnd() override { return &FClipboard; }
    // ---- the window against its screen
    TSize AvailableClientSize(TWindowHandle window) override;
    void SetMinimumClientSize(TWindowHandle window, int clientWidth, int clientHeight) override;
    void SetFullScreen(TWindowHandle window, bool fullScreen) override;
    bool FullScreen(TWindowHandle window) const override;
    bool Maximized(TWindowHandle window) const override;
    // The viewer's save dialog and information dialog.
    bool SaveDialog(const TSaveDialogOptions& options, std::string& fileName) override;
    void TableDialog(const TTableDialogOptions& options) override;
    // Keyboard focus.
    TControlHandle FocusedControl(TWindowHandle window) override;
    // The viewer's context menu.
    int PopupMenu(TWindowHandle window, int x, int y, const std::vector<TPopupMenuItem>& items) override;

    // nullptr for an unknown or destroyed one.
    QWidget* WindowWidget(TWindowHandle window) const;
    QWidget* ControlWidget(TControlHandle control) const;
    // 0 for a widget that is none of the controls.
    TControlHandle ControlOf(const QWidget* widget) const;

private:
    TQtWindow& Get(TWindowHandle window) const;
    // The window manager's frame around the client area.
    static QMargins FrameMargins(const QWidget& w);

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
QFont QtFont(const TFont& font);

} // namespace kelmora
