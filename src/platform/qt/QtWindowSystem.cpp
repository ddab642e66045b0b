// The Qt 6 Widgets window system: top-level windows that blit the form's
// surface, native child controls, dialogs, drops, mouse and keys.
#include "platform/qt/QtWindowSystemImpl.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/core/Strings.h"
#include "platform/graphics/Bitmap.h"

namespace kelmora {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A window manager's frame (borders and title bar) before the real one is known.
const QMargins UsualFrame(4, 23, 4, 4);

QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); }

QColor ToQColor(TColor c) {
    const TColor rgb = ColorToRGB(c);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

// Runs a callback into the component model; what it raises goes to the
// error report, as for any dispatched message.
template <class F>
void Dispatch(F&& f) {
    try {
        f();
    } catch (...) {
        HandleDispatchException();
    }
}

TShiftState ShiftOf(Qt::KeyboardModifiers m, Qt::MouseButtons b = Qt::NoButton) {
    TShiftState s;
    if (m & Qt::ShiftModifier) s.Include(ssShift);
    if (m & Qt::ControlModifier) s.Include(ssCtrl);
    if (m & Qt::AltModifier) s.Include(ssAlt);
    if (b & Qt::LeftButton) s.Include(ssLeft);
    if (b & Qt::RightButton) s.Include(ssRight);
    if (b & Qt::MiddleButton) s.Include(ssMiddle);
    return s;
}

// 0 for keys without a code of ours.
TKeyCode KeyCodeOf(const QKeyEvent& e) {
    const int k = e.key();
    const bool keypad = e.modifiers() & Qt::KeypadModifier;
    if ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9) || k == Qt::Key_Space)
        return TKeyCode(k);
    if (k >= Qt::Key_F1 && k <= Qt::Key_F12) return TKeyCode(VK_F1 + (k - Qt::Key_F1));
    switch (k) {
        case Qt::Key_Plus:
            return keypad ? VK_ADD : VK_OEM_PLUS;
        case Qt::Key_Equal:
            return VK_OEM_PLUS;
        case Qt::Key_Minus:
            return keypad ? VK_SUBTRACT : VK_OEM_MINUS;
        case Qt::Key_Underscore:
            return VK_OEM_MINUS;
        case Qt::Key_Backspace:
            return VK_BACK;
        case Qt::Key_Tab:
            return VK_TAB;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return VK_RETURN;
        case Qt::Key_Shift:
            return VK_SHIFT;
        case Qt::Key_Control:
            return VK_CONTROL;
        case Qt::Key_Alt:
            return VK_MENU;
        case Qt::Key_Escape:
            return VK_ESCAPE;
        case Qt::Key_PageUp:
            return VK_PRIOR;
        case Qt::Key_PageDown:
            return VK_NEXT;
        case Qt::Key_End:
            return VK_END;
        case Qt::Key_Home:
            return VK_HOME;
        case Qt::Key_Left:
            return VK_LEFT;
        case Qt::Key_Up:
            return VK_UP;
        case Qt::Key_Right:
            return VK_RIGHT;
        case Qt::Key_Down:
            return VK_DOWN;
        case Qt::Key_Insert:
            return VK_INSERT;
        case Qt::Key_Delete:
            return VK_DELETE;
        // The viewer's frame and speed keys.
        case Qt::Key_Comma:
            return VK_OEM_COMMA;
        case Qt::Key_Period:
            return VK_OEM_PERIOD;
        case Qt::Key_BracketLeft:
            return VK_OEM_4;
        case Qt::Key_BracketRight:
            return VK_OEM_6;
        default:
            return 0;
    }
}

Qt::CursorShape CursorShapeOf(TCursor c) {
    switch (c) {
        case crCross:
            return Qt::CrossCursor;
        case crIBeam:
            return Qt::IBeamCursor;
        case crSizeAll:
            return Qt::SizeAllCursor;
        case crDrag:
            return Qt::DragMoveCursor;
        case crNoDrop:
            return Qt::ForbiddenCursor;
        case crHourGlass:
            return Qt::WaitCursor;
        case crHandPoint:
            return Qt::PointingHandCursor;
        default:
            return Qt::ArrowCursor;
    }
}

// A pf32bit picture as a QImage (copied: the bitmap may go first).
QImage ToQImage(TBitmap& picture) {
    if (picture.GetPixelFormat() != TPixelFormat::pf32bit) picture.SetPixelFormat(TPixelFormat::pf32bit);
    QImage image(picture.Width(), picture.Height(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < picture.Height(); ++y)
        std::memcpy(image.scanLine(y), picture.ScanLine(y), std::size_t(picture.Width()) * 4);
    return image;
}

} // namespace

QFont QtFont(const TFont& font) {
    QFont f;
    // Arial's metrics are Liberation Sans's; the old bitmap face's cell
    // height of 13 holds characters of about 11 pixels.
    int pixels = std::max(1, std::abs(font.Height()));
    if (font.Name() == "MS Sans Serif") {
        f.setFamily(QStringLiteral("Liberation Sans"));
        pixels = std::max(1, (pixels * 11 + 6) / 13);
    } else if (font.Name() == "Arial") {
        f.setFamily(QStringLiteral("Liberation Sans"));
    } else {
        f.setFamily(Q(font.Name()));
    }
    f.setPixelSize(pixels);
    return f;
}

// ---- the top-level window

class TQtWindow final : public QWidget {
public:
    explicit TQtWindow(IWindowClient& client) : FClient(&client) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
    }

    // No more callbacks: the form has let the window go.
    void Detach() { FClient = nullptr; }
    IWindowClient* Client() const { return FClient; }

    bool AcceptFiles = false;
    bool Placed = false;
    QRegion Dirty;

protected:
    void paintEvent(QPaintEvent* e) override {
        Dirty -= e->region();
        QPainter painter(this);
        if (FClient == nullptr) {
            painter.fillRect(e->rect(), palette().window());
            return;
        }
        try {
            FClient->PaintWindow(
                Rect(e->rect().left(), e->rect().top(), e->rect().right() + 1, e->rect().bottom() + 1));
        } catch (...) {
            // No message box inside a paint: the report comes right after it.
            if (HasWindowSystem()) {
                std::exception_ptr error = std::current_exception();
                GetWindowSystem().Post([error] { std::rethrow_exception(error); });
            } else {
                HandleDispatchException();
            }
        }
        if (FClient == nullptr) return;
        const TBitmap& surface = FClient->Surface();
        if (surface.GetPixelFormat() != TPixelFormat::pf32bit || surface.Width() <= 0 || surface.Height() <= 0) return;
        // The surface rows as they are, no copy; every pixel is opaque, so
        // each dirty rectangle is copied, not blended.
        const QImage image(surface.Bits(), surface.Width(), surface.Height(), surface.RowStride(),
                           QImage::Format_ARGB32_Premultiplied);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        const QRect whole(0, 0, surface.Width(), surface.Height());
        for (const QRect& r : e->region()) {
            const QRect shown = r.intersected(whole);
            if (!shown.isEmpty()) painter.drawImage(shown.topLeft(), image, shown);
        }
    }

    void resizeEvent(QResizeEvent*) override {
        if (FClient != nullptr) Dispatch([&] { FClient->ClientResized(width(), height()); });
    }

    void closeEvent(QCloseEvent* e) override {
        // The form decides: it hides the window (and ends the program) itself.
        e->ignore();
        if (FClient != nullptr) Dispatch([&] { FClient->CloseRequested(); });
    }

    void changeEvent(QEvent* e) override {
        if (e->type() == QEvent::ActivationChange && FClient != nullptr)
            Dispatch([&] { FClient->ActiveChanged(isActiveWindow()); });
        QWidget::changeEvent(e);
    }

    void dragEnterEvent(QDragEnterEvent* e) override {
        if (AcceptFiles && !LocalFiles(e->mimeData()).empty()) TakeDrop(*e);
    }
    void dragMoveEvent(QDragMoveEvent* e) override {
        if (AcceptFiles) TakeDrop(*e);
    }
    void dropEvent(QDropEvent* e) override {
        if (!AcceptFiles || FClient == nullptr) return;
        const std::vector<std::string> paths = LocalFiles(e->mimeData());
        if (paths.empty() || !TakeDrop(*e)) return;
        Dispatch([&] { FClient->FilesDropped(paths); });
    }

    void mousePressEvent(QMouseEvent* e) override { Mouse(TMouseAction::maDown, *e); }
    void mouseReleaseEvent(QMouseEvent* e) override { Mouse(TMouseAction::maUp, *e); }
    void mouseMoveEvent(QMouseEvent* e) override { Mouse(TMouseAction::maMove, *e); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { Mouse(TMouseAction::maDoubleClick, *e); }
    void wheelEvent(QWheelEvent* e) override {
        if (FClient == nullptr) return;
        const QPoint p = e->position().toPoint();
        const TMouseWheelInput input{e->angleDelta().x(), e->angleDelta().y(), ShiftOf(e->modifiers(), e->buttons()),
                                     p.x(), p.y()};
        e->accept();
        Dispatch([&] { FClient->MouseWheel(input); });
    }

private:
    // The files are only read: the drop is taken as a copy (or a link), never
    // as a move, after which the source may delete them. A source that offers
    // nothing else is refused.
    static bool TakeDrop(QDropEvent& e) {
        if (e.possibleActions() & Qt::CopyAction)
            e.setDropAction(Qt::CopyAction);
        else if (e.possibleActions() & Qt::LinkAction)
            e.setDropAction(Qt::LinkAction);
        else
            return false;
        e.accept();
        return true;
    }

    static std::vector<std::string> LocalFiles(const QMimeData* data) {
        std::vector<std::string> out;
        if (data == nullptr || !data->hasUrls()) return out;
        for (const QUrl& url : data->urls())
            if (url.isLocalFile()) out.push_back(url.toLocalFile().toStdString());
        return out;
    }

    void Mouse(TMouseAction action, QMouseEvent& e) {
        if (FClient == nullptr) return;
        TMouseButton button = mbLeft;
        if (e.button() == Qt::RightButton)
            button = mbRight;
        else if (e.button() == Qt::MiddleButton)
            button = mbMiddle;
        else if (action != TMouseAction::maMove && e.button() != Qt::LeftButton)
            return;
        const QPoint p = e.position().toPoint();
        const TMouseInput input{action, button, ShiftOf(e.modifiers(), e.buttons()), p.x(), p.y()};
        Dispatch([&] { FClient->MouseEvent(input); });
    }

    IWindowClient* FClient;
};

// Keys reach the form before the focused control.
class TKeyFilter final : public QObject {
public:
    TKeyFilter() = default;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::KeyPress) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr) return false;
        auto* window = dynamic_cast<TQtWindow*>(widget->window());
        if (window == nullptr || window->Client() == nullptr) return false;
        // A key goes to the focused widget first and then, when ignored, to
        // its parents: only the first delivery counts.
        QWidget* first = window->focusWidget() != nullptr ? window->focusWidget() : window;
        if (widget != first) return false;
        auto* key = static_cast<QKeyEvent*>(e);
        const TKeyCode code = KeyCodeOf(*key);
        if (code == 0) return false;
        bool kept = false;
        Dispatch([&] { kept = window->Client()->KeyPressed(code, ShiftOf(key->modifiers())); });
        return kept;
    }
};

// ---- native controls

// Return presses a focused button as Space does (Qt leaves Return to a
// dialog's default button, and these buttons are no dialog's).
class TQtPushButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        const bool plain = !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && plain && !e->isAutoRepeat()) {
            click();
            return;
        }
        QPushButton::keyPressEvent(e);
    }
};

// Two arrow buttons that repeat while held; each click or repeat is one step.
class TQtUpDown final : public QWidget {
public:
    TQtUpDown(QWidget* parent, std::function<void(TUDBtnType)> onArrow)
        : QWidget(parent), FOnArrow(std::move(onArrow)) {
        setFocusPolicy(Qt::TabFocus);
        for (QToolButton*& b : FButtons) {
            b = new QToolButton(this);
            b->setAutoRepeat(true);
            b->setFocusPolicy(Qt::NoFocus);
        }
        FButtons[0]->setObjectName(QStringLiteral("next"));
        FButtons[1]->setObjectName(QStringLiteral("prev"));
        QObject::connect(FButtons[0], &QToolButton::clicked, this, [this] { Step(btNext); });
        QObject::connect(FButtons[1], &QToolButton::clicked, this, [this] { Step(btPrev); });
        SetOrientation(udVertical);
    }

    void SetOrientation(TUDOrientation value) {
        FOrientation = value;
        FButtons[0]->setArrowType(value == udHorizontal ? Qt::RightArrow : Qt::UpArrow);
        FButtons[1]->setArrowType(value == udHorizontal ? Qt::LeftArrow : Qt::DownArrow);
        Place();
    }

protected:
    void resizeEvent(QResizeEvent*) override { Place(); }
    void keyPressEvent(QKeyEvent* e) override {
        const bool h = FOrientation == udHorizontal;
        if (e->key() == (h ? Qt::Key_Right : Qt::Key_Up))
            Step(btNext);
        else if (e->key() == (h ? Qt::Key_Left : Qt::Key_Down))
            Step(btPrev);
        else
            QWidget::keyPressEvent(e);
    }

private:
    void Step(TUDBtnType button) { FOnArrow(button); }
    // Horizontal: prev (left) then next (right); vertical: next (up) over prev (down).
    void Place() {
        const int w = width(), h = height();
        if (FOrientation == udHorizontal) {
            FButtons[1]->setGeometry(0, 0, w / 2, h);
            FButtons[0]->setGeometry(w / 2, 0, w - w / 2, h);
        } else {
            FButtons[0]->setGeometry(0, 0, w, h / 2);
            FButtons[1]->setGeometry(0, h / 2, w, h - h / 2);
        }
    }

    std::function<void(TUDBtnType)> FOnArrow;
    QToolButton* FButtons[2] = {nullptr, nullptr};
    TUDOrientation FOrientation = udVertical;
};

// ---- TQtWindowSystem

TQtWindowSystem::TQtWindowSystem(int& argc, char** argv) : FArgc(argc), FUIThread(std::this_thread::get_id()) {
    // Pixels are pixels: no scaling to the screen's resolution.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qputenv("QT_SCALE_FACTOR", "1");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Round);
    FApp = std::make_unique<QApplication>(FArgc, argv);
    FKeyFilter = std::make_unique<TKeyFilter>();
    FApp->installEventFilter(FKeyFilter.get());
}

TQtWindowSystem::~TQtWindowSystem() {
    for (auto& [h, w] : FWindows) delete w.data();
    FWindows.clear();
    FControls.clear();
    FApp->removeEventFilter(FKeyFilter.get());
    FKeyFilter.reset();
    FApp.reset();
}

TQtWindow& TQtWindowSystem::Get(TWindowHandle window) const {
    auto it = FWindows.find(window);
    if (it == FWindows.end() || it->second.isNull())
        throw EInvalidOperation(Format(strings::SInvalidWindow, unsigned(window)));
    return *it->second;
}

QWidget* TQtWindowSystem::WindowWidget(TWindowHandle window) const {
    auto it = FWindows.find(window);
    return it == FWindows.end() ? nullptr : it->second.data();
}

QWidget* TQtWindowSystem::ControlWidget(TControlHandle control) const {
    auto it = FControls.find(control);
    return it == FControls.end() ? nullptr : it->second.Widget.data();
}

TControlHandle TQtWindowSystem::ControlOf(const QWidget* widget) const {
    for (const auto& [h, c] : FControls)
        if (c.Widget.data() == widget) return h;
    return 0;
}

TWindowHandle TQtWindowSystem::CreateWindow(IWindowClient& client, int clientWidth, int clientHeight) {
    auto* w = new TQtWindow(client);
    w->resize(std::max(1, clientWidth), std::max(1, clientHeight));
    const TWindowHandle h = FNextWindow++;
    FWindows[h] = w;
    return h;
}

void TQtWindowSystem::DestroyWindow(TWindowHandle window) {
    auto it = FWindows.find(window);
    if (it == FWindows.end()) return;
    if (TQtWindow* w = it->second.data()) {
        w->Detach();
        w->hide();
        // It may be inside one of its own event handlers.
        w->deleteLater();
    }
    FWindows.erase(it);
    std::erase_if(FControls, [window](const auto& entry) { return entry.second.Window == window; });
}

void TQtWindowSystem::SetCaption(TWindowHandle window, const std::string& caption) {
    Get(window).setWindowTitle(Q(caption));
}

void TQtWindowSystem::SetClientSize(TWindowHandle window, int clientWidth, int clientHeight) {
    TQtWindow& w = Get(window);
    w.resize(std::max(1, clientWidth), std::max(1, clientHeight));
    // A window that grew past the screen's edge is moved back onto it.
    if (!w.isVisible() || w.isFullScreen() || w.isMaximized()) return;
    QScreen* screen = w.screen() != nullptr ? w.screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    const QMargins frame = FrameMargins(w);
    const QSize outer = w.size().grownBy(frame);
    const QPoint at = w.pos();
    const int x = std::max(area.left(), std::min(at.x(), area.left() + area.width() - outer.width()));
    const int y = std::max(area.top(), std::min(at.y(), area.top() + area.height() - outer.height()));
    if (x != at.x() || y != at.y()) w.move(x, y);
}

// ---- the window against its screen

QMargins TQtWindowSystem::FrameMargins(const QWidget& w) {
    // Known once a window manager has framed the window; until then, a
    // usual frame, so that a window sized before it shows still fits.
    const QRect frame = w.frameGeometry(), client = w.geometry();
    if (frame != client)
        return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                frame.bottom() - client.bottom()};
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) return {};
    return UsualFrame;
}

TSize TQtWindowSystem::AvailableClientSize(TWindowHandle window) {
    TQtWindow& w = Get(window);
    QScreen* screen = w.screen() != nullptr ? w.screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return {w.width(), w.height()};
    if (w.isFullScreen()) return {screen->geometry().width(), screen->geometry().height()};
    const QSize inner = screen->availableGeometry().size().shrunkBy(FrameMargins(w));
    return {std::max(1, inner.width()), std::max(1, inner.height())};
}

void TQtWindowSystem::SetMinimumClientSize(TWindowHandle window, int clientWidth, int clientHeight) {
    Get(window).setMinimumSize(std::max(0, clientWidth), std::max(0, clientHeight));
}

void TQtWindowSystem::SetFullScreen(TWindowHandle window, bool fullScreen) {
    TQtWindow& w = Get(window);
    if (w.isFullScreen() == fullScreen) return;
    if (fullScreen)
        w.showFullScreen();
    else
        w.showNormal();
}

bool TQtWindowSystem::FullScreen(TWindowHandle window) const { return Get(window).isFullScreen(); }

bool TQtWindowSystem::Maximized(TWindowHandle window) const { return Get(window).isMaximized(); }

void TQtWindowSystem::ShowWindow(TWindowHandle window, bool visible) {
    TQtWindow& w = Get(window);
    if (!visible) {
        w.hide();
        return;
    }
    if (!w.Placed) {
        w.Placed = true;
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            w.move(area.center() - QPoint(w.width() / 2, w.height() / 2));
        }
    }
    w.show();
    // The offscreen platform has no stacking order (and says so).
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) w.raise();
    w.activateWindow();
}

void TQtWindowSystem::AcceptFiles(TWindowHandle window, bool accept) {
    TQtWindow& w = Get(window);
    w.AcceptFiles = accept;
    w.setAcceptDrops(accept);
}

void TQtWindowSystem::InvalidateRect(TWindowHandle window, const TRect& rect) {
    TQtWindow& w = Get(window);
    const QRect r = ToQRect(rect).intersected(w.rect());
    if (r.isEmpty()) return;
    w.Dirty += r;
    w.update(r);
}

void TQtWindowSystem::RepaintRect(TWindowHandle window, const TRect& rect) {
    TQtWindow& w = Get(window);
    const QRect r = ToQRect(rect).intersected(w.rect());
    if (!r.isEmpty() && w.isVisible()) w.repaint(r);
}

void TQtWindowSystem::UpdateWindow(TWindowHandle window) {
    TQtWindow& w = Get(window);
    if (!w.Dirty.isEmpty() && w.isVisible()) w.repaint(w.Dirty);
}

void TQtWindowSystem::Post(std::function<void()> task) {
    // Queued: the caller (the timer's thread) never waits for the UI thread here.
    QMetaObject::invokeMethod(
        FApp.get(), [task = std::move(task)] { Dispatch(task); }, Qt::QueuedConnection);
}

void TQtWindowSystem::Run() {
    if (!FQuit) FApp->exec();
    FQuit = false;
}

void TQtWindowSystem::Quit() {
    FQuit = true;
    FApp->quit();
}

void TQtWindowSystem::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TQtWindowSystem::MessageBox(const std::string& text, const std::string& title, TMessageBoxIcon icon) {
    QMessageBox::Icon qIcon = QMessageBox::NoIcon;
    switch (icon) {
        case TMessageBoxIcon::mbIconError:
            qIcon = QMessageBox::Critical;
            break;
        case TMessageBoxIcon::mbIconWarning:
            qIcon = QMessageBox::Warning;
            break;
        case TMessageBoxIcon::mbIconInformation:
            qIcon = QMessageBox::Information;
            break;
        case TMessageBoxIcon::mbNone:
            break;
    }
    QMessageBox box(qIcon, Q(title), Q(text), QMessageBox::Ok, QApplication::activeWindow());
    // Its own loop runs queued posts (the timer's ticks) while it is open.
    box.exec();
}

namespace {

// The default extension is added, in lower case, only when the name as typed
// does not exist: "wide" opens "wide" when there is one and "wide.gif"
// otherwise (Qt's own default suffix would always look for "wide.GIF").
class TQtOpenDialog final : public QFileDialog {
public:
    TQtOpenDialog(QWidget* parent, const QString& caption, const QString& directory, const QString& defaultExt)
        : QFileDialog(parent, caption, directory), FSuffix(defaultExt.toLower()) {}

    void accept() override {
        const QStringList chosen = selectedFiles();
        if (!FSuffix.isEmpty() && chosen.size() == 1 && !QFileInfo::exists(chosen.front())) {
            const QString withSuffix = chosen.front() + QLatin1Char('.') + FSuffix;
            if (QFileInfo::exists(withSuffix)) {
                // The name box decides what is opened (selectFile leaves a focused box alone).
                if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                    edit->setText(withSuffix);
                else
                    selectFile(withSuffix);
            }
        }
        QFileDialog::accept();
    }

private:
    QString FSuffix;
};

} // namespace

bool TQtWindowSystem::OpenDialog(const TOpenDialogOptions& options, std::string& fileName) {
    TQtOpenDialog dialog(QApplication::activeWindow(), Q(options.Title), Q(options.InitialDir), Q(options.DefaultExt));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);

    // "Description|*.a;*.b|..." becomes "Description (*.a *.b)".
    QStringList filters;
    const QStringList parts = Q(options.Filter).split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
        const QString suffix = QStringLiteral(" (") + patterns + QLatin1Char(')');
        filters << (parts[i].endsWith(suffix) ? parts[i] : parts[i] + suffix);
    }
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        const int index = std::clamp(options.FilterIndex, 1, int(filters.size())) - 1;
        dialog.selectNameFilter(filters[index]);
    }
    if (!fileName.empty()) dialog.selectFile(Q(fileName));

    if (options.PicturePreview && options.Preview) {
        auto* pane = new QLabel(&dialog);
        pane->setObjectName(QStringLiteral("preview"));
        pane->setAlignment(Qt::AlignCenter);
        pane->setWordWrap(true);
        pane->setMinimumSize(180, 180);
        pane->setFrameShape(QFrame::StyledPanel);
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(pane, 0, grid->columnCount(), grid->rowCount(), 1);
        const auto preview = options.Preview;
        QObject::connect(&dialog, &QFileDialog::currentChanged, pane, [pane, preview](const QString& path) {
            pane->clear();
            if (path.isEmpty() || QFileInfo(path).isDir()) return;
            try {
                std::unique_ptr<TBitmap> picture = preview(path.toStdString());
                if (!picture || picture->Width() <= 0 || picture->Height() <= 0) return;
                QPixmap pixmap = QPixmap::fromImage(ToQImage(*picture));
                if (pixmap.width() > 170 || pixmap.height() > 170)
                    pixmap = pixmap.scaled(170, 170, Qt::KeepAspectRatio, Qt::FastTransformation);
                pane->setPixmap(pixmap);
            } catch (const std::exception& e) {
                pane->setText(QString::fromStdString(e.what()));
            } catch (...) {
                pane->setText(QString::fromUtf8(strings::SUnknownError));
            }
        });
    }

    if (dialog.exec() != QDialog::Accepted) return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return false;
    fileName = chosen.front().toStdString();
    return true;
}

// ---- the viewer's save dialog and information dialog

namespace {

// "Description|*.a;*.b|..." becomes "Description (*.a *.b)", as for the open dialog.
QStringList NameFilters(const std::string& filter) {
    QStringList filters;
    const QStringList parts = Q(filter).split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
        const QString suffix = QStringLiteral(" (") + patterns + QLatin1Char(')');
        filters << (parts[i].endsWith(suffix) ? parts[i] : parts[i] + suffix);
    }
    return filters;
}

} // namespace

bool TQtWindowSystem::SaveDialog(const TSaveDialogOptions& options, std::string& fileName) {
    QFileDialog dialog(QApplication::activeWindow(), Q(options.Title));
    dialog.setObjectName(QStringLiteral("saveDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!options.DefaultExt.empty()) dialog.setDefaultSuffix(Q(options.DefaultExt));
    if (const QStringList filters = NameFilters(options.Filter); !filters.isEmpty()) dialog.setNameFilters(filters);
    if (!fileName.empty()) dialog.selectFile(Q(fileName));
    if (dialog.exec() != QDialog::Accepted) return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return false;
    fileName = chosen.front().toStdString();
    return true;
}

int TQtWindowSystem::PopupMenu(TWindowHandle window, int x, int y, const std::vector<TPopupMenuItem>& items) {
    TQtWindow& w = Get(window);
    QMenu menu(&w);
    menu.setObjectName(QStringLiteral("popupMenu"));
    std::vector<QAction*> actions;
    for (const TPopupMenuItem& item : items) {
        // The keys after a tab: QMenu shows them in their own column.
        QAction* a = menu.addAction(Q(item.Keys.empty() ? item.Text : item.Text + "\t" + item.Keys));
        a->setEnabled(item.Enabled);
        a->setCheckable(item.Checkable);
        a->setChecked(item.Checked);
        actions.push_back(a);
    }
    QAction* chosen = menu.exec(w.mapToGlobal(QPoint(x, y)));
    const auto at = std::find(actions.begin(), actions.end(), chosen);
    return chosen == nullptr || at == actions.end() ? -1 : int(at - actions.begin());
}

void TQtWindowSystem::TableDialog(const TTableDialogOptions& options) {
    QDialog dialog(QApplication::activeWindow());
    dialog.setObjectName(QStringLiteral("tableDialog"));
    dialog.setWindowTitle(Q(options.Title));
    auto* layout = new QVBoxLayout(&dialog);
    auto* facts = new QFormLayout;
    for (const auto& [label, value] : options.Facts) {
        auto* text = new QLabel(Q(value), &dialog);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setWordWrap(true);
        facts->addRow(Q(label) + QLatin1Char(':'), text);
    }
    layout->addLayout(facts);

    auto* table = new QTableWidget(int(options.Rows.size()), int(options.Columns.size()), &dialog);
    table->setObjectName(QStringLiteral("rows"));
    QStringList headers;
    for (const std::string& c : options.Columns) headers << Q(c);
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    for (std::size_t r = 0; r < options.Rows.size(); ++r)
        for (std::size_t c = 0; c < options.Rows[r].size() && c < options.Columns.size(); ++c)
            table->setItem(int(r), int(c), new QTableWidgetItem(Q(options.Rows[r][c])));
    table->resizeColumnsToContents();
    if (options.SelectedRow >= 0 && std::size_t(options.SelectedRow) < options.Rows.size()) {
        table->selectRow(options.SelectedRow);
        table->scrollToItem(table->item(options.SelectedRow, 0));
    }
    // Connected after the first selection: opening chooses nothing.
    const auto chosen = options.OnRowChosen;
    if (chosen)
        QObject::connect(table, &QTableWidget::currentCellChanged, table, [chosen](int row, int, int previous, int) {
            if (row >= 0 && row != previous) Dispatch([&] { chosen(row); });
        });
    layout->addWidget(table, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    // Wide enough for the columns, within the screen.
    int width = table->verticalScrollBar()->sizeHint().width() + 2 * table->frameWidth();
    for (int c = 0; c < table->columnCount(); ++c) width += table->columnWidth(c);
    QRect area(0, 0, 1024, 768);
    if (QScreen* screen = QGuiApplication::primaryScreen()) area = screen->availableGeometry();
    dialog.resize(std::min(width + 2 * layout->contentsMargins().left(), area.width() * 9 / 10),
                  std::min(dialog.sizeHint().height() + 12 * table->verticalHeader()->defaultSectionSize(),
                           area.height() * 8 / 10));
    table->setFocus();
    // Its own loop runs queued posts (the timer's ticks) while it is open.
    dialog.exec();
}

TControlHandle TQtWindowSystem::CreateControl(TWindowHandle window, TControlHandle parent, TNativeControlKind kind,
                                              IControlClient& client) {
    QWidget* parentWidget = parent == 0 ? static_cast<QWidget*>(&Get(window)) : ControlWidget(parent);
    if (parentWidget == nullptr) throw EInvalidOperation(Format(strings::SInvalidControl, unsigned(parent)));
    const TControlHandle h = FNextControl++;
    // Signals find their component through the handle: once the control is
    // destroyed (its widget may linger until deleteLater), they reach nobody.
    auto clicked = [this, h](bool checked) {
        if (auto it = FControls.find(h); it != FControls.end() && it->second.Client != nullptr)
            Dispatch([&] { it->second.Client->ControlClicked(checked); });
    };
    auto arrow = [this, h](TUDBtnType button) {
        if (auto it = FControls.find(h); it != FControls.end() && it->second.Client != nullptr)
            Dispatch([&] { it->second.Client->ArrowClicked(button); });
    };
    QWidget* widget = nullptr;
    switch (kind) {
        case TNativeControlKind::nkPushButton: {
            auto* b = new TQtPushButton(parentWidget);
            b->setAutoDefault(false);
            QObject::connect(b, &QPushButton::clicked, b, [clicked] { clicked(false); });
            widget = b;
            break;
        }
        case TNativeControlKind::nkCheckBox: {
            auto* c = new QCheckBox(parentWidget);
            // clicked, not toggled: only the user's clicks, after the flip.
            QObject::connect(c, &QCheckBox::clicked, c, clicked);
            widget = c;
            break;
        }
        case TNativeControlKind::nkUpDown:
            widget = new TQtUpDown(parentWidget, arrow);
            break;
        case TNativeControlKind::nkPanel:
            widget = new QWidget(parentWidget);
            break;
    }
    widget->show();
    FControls[h] = {window, widget, &client, widget->focusPolicy()};
    return h;
}

void TQtWindowSystem::DestroyControl(TControlHandle control) {
    auto it = FControls.find(control);
    if (it == FControls.end()) return;
    // Gone already when its parent went. Later, not now: the control may be
    // destroyed from inside one of its own signals.
    if (QWidget* w = it->second.Widget.data()) {
        w->hide();
        w->deleteLater();
    }
    FControls.erase(it);
}

void TQtWindowSystem::SetControlBounds(TControlHandle control, const TRect& bounds) {
    if (QWidget* w = ControlWidget(control))
        w->setGeometry(bounds.Left, bounds.Top, std::max(0, bounds.Right - bounds.Left),
                       std::max(0, bounds.Bottom - bounds.Top));
}

void TQtWindowSystem::SetControlCaption(TControlHandle control, const std::string& caption) {
    if (auto* b = qobject_cast<QAbstractButton*>(ControlWidget(control))) b->setText(Q(caption));
}

void TQtWindowSystem::SetControlChecked(TControlHandle control, bool checked) {
    if (auto* c = qobject_cast<QCheckBox*>(ControlWidget(control))) c->setChecked(checked);
}

void TQtWindowSystem::SetControlEnabled(TControlHandle control, bool enabled) {
    if (QWidget* w = ControlWidget(control)) w->setEnabled(enabled);
}

void TQtWindowSystem::SetControlVisible(TControlHandle control, bool visible) {
    if (QWidget* w = ControlWidget(control)) w->setVisible(visible);
}

void TQtWindowSystem::SetControlFont(TControlHandle control, const TFont& font) {
    if (QWidget* w = ControlWidget(control)) w->setFont(QtFont(font));
}

void TQtWindowSystem::SetControlOrientation(TControlHandle control, TUDOrientation orientation) {
    if (auto* u = dynamic_cast<TQtUpDown*>(ControlWidget(control))) u->SetOrientation(orientation);
}

void TQtWindowSystem::SetFocusOrder(TWindowHandle window, const std::vector<TControlHandle>& order) {
    Get(window);
    // Controls left out are passed by Tab; a click may still focus them.
    for (auto& [h, c] : FControls) {
        if (c.Window != window || c.Widget.isNull()) continue;
        const bool listed = std::find(order.begin(), order.end(), h) != order.end();
        c.Widget->setFocusPolicy(listed ? c.Focus : Qt::FocusPolicy(c.Focus & ~Qt::TabFocus));
    }
    QWidget* previous = nullptr;
    for (TControlHandle h : order) {
        QWidget* w = ControlWidget(h);
        if (w == nullptr) continue;
        if (previous != nullptr) QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

TControlHandle TQtWindowSystem::FocusedControl(TWindowHandle window) {
    const QWidget& w = Get(window);
    // A widget inside one of ours (an up-down's arrow) counts as that control.
    for (const QWidget* f = w.focusWidget(); f != nullptr && f != &w; f = f->parentWidget())
        if (const TControlHandle h = ControlOf(f); h != 0) return h;
    return 0;
}

void TQtWindowSystem::SetCursor(TWindowHandle window, TCursor cursor) {
    Get(window).setCursor(QCursor(CursorShapeOf(cursor)));
}

void TQtWindowSystem::DrawText(TBitmap& target, const TRect& clip, int x, int y, const std::string& text,
                               const TFont& font, TTextAngle angle) {
    if (target.GetPixelFormat() != TPixelFormat::pf32bit || target.Width() <= 0 || target.Height() <= 0) return;
    const QRect qClip = ToQRect(clip).intersected(QRect(0, 0, target.Width(), target.Height()));
    if (qClip.isEmpty()) return;
    // Draws on the target's own rows.
    QImage image(target.Bits(), target.Width(), target.Height(), target.RowStride(),
                 QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setClipRect(qClip);
    const QFont qFont = QtFont(font);
    painter.setFont(qFont);
    painter.setPen(ToQColor(font.Color()));
    const QFontMetrics metrics(qFont);
    const QString qText = Q(text);
    if (angle == TTextAngle::ta0) {
        painter.drawText(x, y + metrics.ascent(), qText);
    } else {
        // The text's box turned about its bottom-left corner, reading upwards.
        painter.translate(x, y + metrics.horizontalAdvance(qText));
        painter.rotate(-90);
        painter.drawText(0, metrics.ascent(), qText);
    }
}

TSize TQtWindowSystem::TextExtent(const std::string& text, const TFont& font) {
    const QFontMetrics metrics(QtFont(font));
    return {metrics.horizontalAdvance(Q(text)), metrics.height()};
}

std::unique_ptr<TBitmap> TQtWindowSystem::GrabWindow(TWindowHandle window) {
    TQtWindow& w = Get(window);
    const QImage image = w.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    auto out = std::make_unique<TBitmap>(image.width(), image.height(), TPixelFormat::pf32bit);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(out->ScanLine(y), image.constScanLine(y), std::size_t(image.width()) * 4);
    return out;
}

namespace {

// Connects and closes at once; a refused or unreachable address is false.
bool Reachable(int family, const sockaddr* address, socklen_t length) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    bool ok = ::connect(fd, address, length) == 0;
    if (!ok && errno == EINPROGRESS) {
        // A remote host that never answers would hold the start for minutes.
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        ok = ::poll(&p, 1, 10000) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    ::close(fd);
    return ok;
}

bool UnixSocketReachable(const std::string& path, bool abstract) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::size_t at = abstract ? 1 : 0;
    if (path.size() + at >= sizeof a.sun_path) return false;
    std::memcpy(a.sun_path + at, path.data(), path.size());
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + at + path.size() + (abstract ? 0 : 1));
    return Reachable(AF_UNIX, reinterpret_cast<const sockaddr*>(&a), length);
}

bool TcpReachable(const std::string& host, unsigned port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
    bool ok = false;
    for (const addrinfo* i = found; i != nullptr && !ok; i = i->ai_next)
        ok = Reachable(i->ai_family, i->ai_addr, i->ai_addrlen);
    ::freeaddrinfo(found);
    return ok;
}

// False only when the X display named is surely not there; a form this
// cannot read is left to Qt.
bool XDisplayMayBeReachable(const std::string& display) {
    const auto colon = display.rfind(':');
    if (colon == std::string::npos) return true;
    std::string host = display.substr(0, colon);
    const std::string rest = display.substr(colon + 1);
    std::size_t digits = 0;
    while (digits < rest.size() && digits < 6 && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    if (digits == 0 || (digits < rest.size() && rest[digits] != '.')) return true;
    const unsigned number = unsigned(std::stoul(rest.substr(0, digits)));
    if (!host.empty() && host.back() == ':') return true; // DECnet
    std::string protocol;
    if (const auto slash = host.find('/'); slash != std::string::npos) {
        protocol = host.substr(0, slash);
        host = host.substr(slash + 1);
    }
    if (protocol == "unix" || (protocol.empty() && (host.empty() || host == "unix"))) {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        if (UnixSocketReachable(path, true) || UnixSocketReachable(path, false)) return true;
        // A bare ":n" may still be served over TCP on this machine.
        return protocol.empty() && host.empty() && TcpReachable("localhost", 6000 + number);
    }
    if (!protocol.empty() && protocol != "tcp" && protocol != "inet" && protocol != "inet6") return true;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return TcpReachable(host, 6000 + number);
}

// The platform Qt is going to load, when it is sure to be xcb.
bool PlatformIsXcb() {
    const std::string platform = qEnvironmentVariable("QT_QPA_PLATFORM").toStdString();
    if (platform.empty()) return qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    return platform == "xcb" || platform.starts_with("xcb:");
}

} // namespace

std::unique_ptr<IWindowSystem> CreateQtWindowSystem(int& argc, char** argv) {
    // Qt would abort the process; a clear error lets the caller say so.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        throw EInvalidOperation(strings::SNoDisplay);
    if (PlatformIsXcb()) {
        const std::string display = qEnvironmentVariable("DISPLAY").toStdString();
        if (display.empty()) throw EInvalidOperation(strings::SNoDisplay);
        if (!XDisplayMayBeReachable(display))
            throw EInvalidOperation(Format(strings::SCannotOpenDisplay, display.c_str()));
    }
    return std::make_unique<TQtWindowSystem>(argc, argv);
}

} // namespace kelmora
