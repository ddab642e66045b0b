// The Qt 6 Widgets window system: top-level windows that blit the form's
// surface, native child controls, focus, cursors, text, and the factory that
// checks for a display first. The widgets, key and cursor maps, dialogs and
// the display check have files of their own beside this one.
#include "platform/qt/QtWindowSystemImpl.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QScreen>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

#include "platform/core/Strings.h"
#include "platform/graphics/Bitmap.h"
#include "platform/qt/QtHelpers.h"
#include "platform/qt/QtKeysAndCursors.h"
#include "platform/qt/QtWidgets.h"
#include "platform/qt/XDisplay.h"

namespace kelmora {

namespace {

// A window manager's frame (borders and title bar) before the real one is known.
const QMargins UsualFrame(4, 23, 4, 4);

// The platform Qt is going to load, when it is sure to be xcb.
bool PlatformIsXcb() {
    const std::string platform = qEnvironmentVariable("QT_QPA_PLATFORM").toStdString();
    // With no platform named, Qt on an X desktop picks xcb, but a Wayland session may lead it
    // elsewhere, so that case counts as not sure. A named platform matches as "xcb" alone or
    // followed by a colon and options.
    if (platform.empty()) return qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    return platform == "xcb" || platform.starts_with("xcb:");
}

} // namespace

// ---- TQtWindowSystem

TQtWindowSystem::TQtWindowSystem(int& argc, char** argv) : FArgc(argc), FUIThread(std::this_thread::get_id()) {
    // Pixels are pixels: no scaling to the screen's resolution.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qputenv("QT_SCALE_FACTOR", "1");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Round);
    // Qt's font database starts from fontconfig's current configuration:
    // loading it (about 5 ms of files and caches) goes on beside the
    // platform's start. fontconfig sets it up once, whoever comes first.
    std::thread fonts([] { FcInit(); });
    FApp = std::make_unique<QApplication>(FArgc, argv);
    fonts.join();
    FKeyFilter = std::make_unique<TKeyFilter>();
    FApp->installEventFilter(FKeyFilter.get());
}

// The order matters: widgets must be gone before QApplication, and deleting a window deletes the
// controls inside it, which is why the control map just needs clearing. The filter is taken off
// before it is freed so that no event reaches a dead object.
TQtWindowSystem::~TQtWindowSystem() {
    for (auto& [h, w] : FWindows) delete w.data();
    FWindows.clear();
    FControls.clear();
    FApp->removeEventFilter(FKeyFilter.get());
    FKeyFilter.reset();
    FApp.reset();
}

// Throws both for an unknown handle and for a widget Qt has already deleted. WindowWidget and
// ControlWidget answer null instead, which is why the control setters silently ignore a stale
// handle while window calls fail loudly.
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

// Compares the widget itself and does not climb to its parents, so an arrow button inside an
// up-down is not found. The answer 0 is also what CreateControl takes as "no parent".
TControlHandle TQtWindowSystem::ControlOf(const QWidget* widget) const {
    for (const auto& [h, c] : FControls)
        if (c.Widget.data() == widget) return h;
    return 0;
}

// The window starts hidden and without a parent. Sizes below 1 are raised to 1, so 0 by 0 becomes
// 1 by 1. Handles count upwards and one is not given out again after its window is destroyed.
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
        // Detached before hiding, because hiding can itself send events, such as a loss of
        // activation, that would otherwise reach a client on its way out.
        w->Detach();
        w->hide();
        // It may be inside one of its own event handlers.
        w->deleteLater();
    }
    FWindows.erase(it);
    // The child widgets go with the window later, but their entries go now, so a late signal from
    // one finds no client.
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
            // The available area leaves out panels and docks. In an area of 1000 by 800 at the
            // origin the centre is (499, 399), so a window of 400 by 300 is moved to (299, 249).
            const QRect area = screen->availableGeometry();
            w.move(area.center() - QPoint(w.width() / 2, w.height() / 2));
        }
    }
    w.show();
    // The offscreen platform has no stacking order (and says so).
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) w.raise();
    w.activateWindow();
}

// Both switches are needed: setAcceptDrops makes Qt deliver drag events at all, and the flag is
// what the handlers test.
void TQtWindowSystem::AcceptFiles(TWindowHandle window, bool accept) {
    TQtWindow& w = Get(window);
    w.AcceptFiles = accept;
    w.setAcceptDrops(accept);
}

// Schedules a paint and returns; Qt may merge several requests into one paint event. The part
// outside the window is cut off first, as it would never be painted and would stay in Dirty for
// good.
void TQtWindowSystem::InvalidateRect(TWindowHandle window, const TRect& rect) {
    TQtWindow& w = Get(window);
    const QRect r = ToQRect(rect).intersected(w.rect());
    if (r.isEmpty()) return;
    w.Dirty += r;
    w.update(r);
}

// Paints before returning, without waiting for the event loop. A hidden window is skipped and
// nothing is recorded for it in Dirty.
void TQtWindowSystem::RepaintRect(TWindowHandle window, const TRect& rect) {
    TQtWindow& w = Get(window);
    const QRect r = ToQRect(rect).intersected(w.rect());
    if (!r.isEmpty() && w.isVisible()) w.repaint(r);
}

// Flushes what InvalidateRect has gathered. With nothing pending it does nothing, and for a hidden
// window the region is kept.
void TQtWindowSystem::UpdateWindow(TWindowHandle window) {
    TQtWindow& w = Get(window);
    if (!w.Dirty.isEmpty() && w.isVisible()) w.repaint(w.Dirty);
}

// The task runs on the thread FApp lives in, in the order posted, and not inside this call even
// when that thread posts it. paintEvent depends on this to report after the paint.
void TQtWindowSystem::Post(std::function<void()> task) {
    // Queued: the caller (the timer's thread) never waits for the UI thread here.
    QMetaObject::invokeMethod(
        FApp.get(), [task = std::move(task)] { Dispatch(task); }, Qt::QueuedConnection);
}

void TQtWindowSystem::Run() {
    // QApplication::quit has no effect before exec has started, so a Quit during start-up is
    // remembered in FQuit and ends Run at once. It is cleared afterwards so that Run can be called
    // again.
    if (!FQuit) FApp->exec();
    FQuit = false;
}

void TQtWindowSystem::Quit() {
    FQuit = true;
    FApp->quit();
}

// Handles what is pending and returns without waiting. Client callbacks and posted tasks can run
// inside this call, so the caller's windows and controls may have changed by the time it returns.
void TQtWindowSystem::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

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

// An unknown handle is ignored. Controls nested inside this one keep their entries; their widget
// pointers turn null when the parent is deleted.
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

// The position is relative to the parent widget. A right edge left of the left edge, such as 50 to
// 40, gives width 0 and not -10.
void TQtWindowSystem::SetControlBounds(TControlHandle control, const TRect& bounds) {
    if (QWidget* w = ControlWidget(control))
        w->setGeometry(bounds.Left, bounds.Top, std::max(0, bounds.Right - bounds.Left),
                       std::max(0, bounds.Bottom - bounds.Top));
}

// Applies to push buttons and check boxes; for panels and up-downs the cast gives null and the
// call does nothing.
void TQtWindowSystem::SetControlCaption(TControlHandle control, const std::string& caption) {
    if (auto* b = qobject_cast<QAbstractButton*>(ControlWidget(control))) b->setText(Q(caption));
}

void TQtWindowSystem::SetControlChecked(TControlHandle control, bool checked) {
    // setChecked emits toggled but not clicked, so a change made by the program does not come back
    // to the client as ControlClicked.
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
    // Called for its exception alone: an unknown window must fail before a focus policy is
    // touched.
    Get(window);
    // Controls left out are passed by Tab; a click may still focus them.
    for (auto& [h, c] : FControls) {
        if (c.Window != window || c.Widget.isNull()) continue;
        const bool listed = std::find(order.begin(), order.end(), h) != order.end();
        // Starts from the saved policy, so a control listed again gets its Tab stop back. Removing
        // the Tab bit leaves a button open to clicks, while an up-down, which had just that bit,
        // ends with no focus at all.
        c.Widget->setFocusPolicy(listed ? c.Focus : Qt::FocusPolicy(c.Focus & ~Qt::TabFocus));
    }
    QWidget* previous = nullptr;
    for (TControlHandle h : order) {
        QWidget* w = ControlWidget(h);
        if (w == nullptr) continue;
        // Links neighbours from front to back: a, b, c becomes a to b, then b to c. A handle
        // without a widget is skipped and its neighbours are joined.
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

// x and y give the top-left corner of the text's box, also for turned text. Pixels outside clip
// stay as they are, and a bitmap that is not pf32bit is left unchanged.
void TQtWindowSystem::DrawText(TBitmap& target, const TRect& clip, int x, int y, const std::string& text,
                               const TFont& font, TTextAngle angle) {
    if (target.GetPixelFormat() != TPixelFormat::pf32bit || target.Width() <= 0 || target.Height() <= 0) return;
    const QRect qClip = ToQRect(clip).intersected(QRect(0, 0, target.Width(), target.Height()));
    if (qClip.isEmpty()) return;
    // Draws on the target's own rows.
    QImage image(target.Bits(), target.Width(), target.Height(), target.RowStride(),
                 QImage::Format_ARGB32_Premultiplied);
    // Declared after the image so that it is destroyed first; a painter must finish before the
    // image it draws on goes.
    QPainter painter(&image);
    painter.setClipRect(qClip);
    const QFont qFont = QtFont(font);
    painter.setFont(qFont);
    painter.setPen(ToQColor(font.Color()));
    const QFontMetrics metrics(qFont);
    const QString qText = Q(text);
    if (angle == TTextAngle::ta0) {
        // Qt places text by its baseline, so the ascent is added to the top: y 10 with an ascent
        // of 12 puts the baseline at 22.
        painter.drawText(x, y + metrics.ascent(), qText);
    } else {
        // The text's box turned about its bottom-left corner, reading upwards.
        painter.translate(x, y + metrics.horizontalAdvance(qText));
        // After the turn the text runs up the screen and its ascent points left. With y 10 and an
        // advance of 40 the origin sits at y 50, the text ends at y 10 and the baseline is at x
        // plus the ascent.
        painter.rotate(-90);
        painter.drawText(0, metrics.ascent(), qText);
    }
}

// Uses the same QtFont mapping as DrawText, so layout and drawing agree. The height is that of the
// font's line, the same for "a" and "Ag", not of the inked pixels.
TSize TQtWindowSystem::TextExtent(const std::string& text, const TFont& font) {
    const QFontMetrics metrics(QtFont(font));
    return {metrics.horizontalAdvance(Q(text)), metrics.height()};
}

std::unique_ptr<TBitmap> TQtWindowSystem::GrabWindow(TWindowHandle window) {
    TQtWindow& w = Get(window);
    // grab paints the window and its child controls into a pixmap, which calls the client's
    // PaintWindow again. The conversion guarantees the 4 bytes a pixel that the row copy below
    // counts on.
    const QImage image = w.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    auto out = std::make_unique<TBitmap>(image.width(), image.height(), TPixelFormat::pf32bit);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(out->ScanLine(y), image.constScanLine(y), std::size_t(image.width()) * 4);
    return out;
}

std::unique_ptr<IWindowSystem> CreateQtWindowSystem(int& argc, char** argv) {
    // Qt would abort the process; a clear error lets the caller say so.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        throw EInvalidOperation(strings::SNoDisplay);
    if (PlatformIsXcb()) {
        const std::string display = qEnvironmentVariable("DISPLAY").toStdString();
        // Reached when xcb is named explicitly, which passes the test above even without a
        // DISPLAY. With a platform such as offscreen none of these checks applies and no display
        // is needed.
        if (display.empty()) throw EInvalidOperation(strings::SNoDisplay);
        if (!XDisplayMayBeReachable(display))
            throw EInvalidOperation(Format(strings::SCannotOpenDisplay, display.c_str()));
    }
    return std::make_unique<TQtWindowSystem>(argc, argv);
}

} // namespace kelmora
