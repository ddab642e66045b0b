// Test access to the Qt window system's widgets, through real Qt events.
#include "platform/qt/QtTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include <cstring>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Strings.h"
#include "platform/qt/QtWindowSystemImpl.h"

namespace kelmora::qttest {

namespace {

// Lets tests read and drive the Qt window system through its handles. Queries look up the widget
// and read its state; actions build Qt events and send them directly, so the handlers have run
// when the call returns. A modal dialog blocks its caller inside exec, so it has to be answered
// from within its own event loop: TModalAnswerer polls for it with a timer, and the functions for
// the active dialog act on the file dialog that is modal at that moment. A window system of
// another kind makes the cast throw.
TQtWindowSystem& Qt(IWindowSystem& System) { return dynamic_cast<TQtWindowSystem&>(System); }

// Turns an unknown handle into an exception, so callers can use the reference without a check.
QWidget& Window(IWindowSystem& System, TWindowHandle Handle) {
    QWidget* w = Qt(System).WindowWidget(Handle);
    if (w == nullptr) throw EInvalidOperation(Format(strings::SInvalidWindow, unsigned(Handle)));
    return *w;
}

QWidget& Widget(IWindowSystem& System, TControlHandle Handle) {
    QWidget* w = Qt(System).ControlWidget(Handle);
    if (w == nullptr) throw EInvalidOperation(Format(strings::SInvalidControl, unsigned(Handle)));
    return *w;
}

// Adds the width to the left edge because QRect::right() is one less: a QRect at 10, 20 of size
// 100 by 50 gives 10, 20, 110, 70.
TRect FromQRect(const QRect& r) { return Rect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height()); }

// The point is in the target's own coordinates; the event needs the screen position as well.
void Click(QWidget& Target, QPoint At) {
    const QPointF local(At);
    const QPointF global(Target.mapToGlobal(At));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Target, &press);
    // The buttons argument is the state after the event, so it is empty here while the press names
    // the left button.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&Target, &release);
}

} // namespace

TRect WindowGeometry(IWindowSystem& System, TWindowHandle Handle) {
    return FromQRect(Window(System, Handle).geometry());
}

bool WindowVisible(IWindowSystem& System, TWindowHandle Handle) { return Window(System, Handle).isVisible(); }

std::string WindowTitle(IWindowSystem& System, TWindowHandle Handle) {
    return Window(System, Handle).windowTitle().toStdString();
}

TRect ControlGeometry(IWindowSystem& System, TControlHandle Handle) {
    QWidget& w = Widget(System, Handle);
    // Measured from the top-level window, so a control nested in another one still gets window
    // coordinates.
    const QPoint at = w.mapTo(w.window(), QPoint(0, 0));
    return Rect(at.x(), at.y(), at.x() + w.width(), at.y() + w.height());
}

std::string ControlText(IWindowSystem& System, TControlHandle Handle) {
    auto* b = qobject_cast<QAbstractButton*>(&Widget(System, Handle));
    // A control that is not a button gives an empty string; only an unknown handle throws.
    return b != nullptr ? b->text().toStdString() : std::string();
}

bool ControlChecked(IWindowSystem& System, TControlHandle Handle) {
    auto* c = qobject_cast<QCheckBox*>(&Widget(System, Handle));
    return c != nullptr && c->isChecked();
}

// Also false for a control that is not hidden itself but sits in a hidden parent or window.
bool ControlVisible(IWindowSystem& System, TControlHandle Handle) { return Widget(System, Handle).isVisible(); }

std::string ControlFontFamily(IWindowSystem& System, TControlHandle Handle) {
    return Widget(System, Handle).font().family().toStdString();
}

int ControlFontPixels(IWindowSystem& System, TControlHandle Handle) {
    // Qt gives -1 here for a font whose size was set in points.
    return Widget(System, Handle).font().pixelSize();
}

// Follows Qt's focus chain from First and returns at most Count controls, ending early once the
// chain is back at First. With A, a label and B in the ring, starting at A with Count 5 gives A
// and B.
std::vector<TControlHandle> TabChain(IWindowSystem& System, TControlHandle First, std::size_t Count) {
    TQtWindowSystem& qt = Qt(System);
    std::vector<TControlHandle> out;
    QWidget* w = &Widget(System, First);
    for (std::size_t n = 0; n < Count && w != nullptr; ++n) {
        out.push_back(qt.ControlOf(w));
        // The chain also holds widgets that Tab skips, so these are passed over. The test for
        // First ends the search even when no other widget takes Tab; without it the ring would be
        // walked forever.
        do {
            w = w->nextInFocusChain();
        } while (w != nullptr && w != &Widget(System, First) && !(w->focusPolicy() & Qt::TabFocus));
        if (w == &Widget(System, First)) break;
    }
    return out;
}

void ClickControl(IWindowSystem& System, TControlHandle Handle, TUDBtnType Arrow) {
    QWidget& w = Widget(System, Handle);
    QWidget* target = &w;
    // The two arrows are child buttons found by object name. A control without them is clicked in
    // its centre, and Arrow then has no effect.
    if (auto* arrow = w.findChild<QToolButton*>(Arrow == btNext ? QStringLiteral("next") : QStringLiteral("prev")))
        target = arrow;
    Click(*target, target->rect().center());
}

void ClickWindow(IWindowSystem& System, TWindowHandle Handle, int X, int Y) { Click(Window(System, Handle), {X, Y}); }

// Takes a key in Qt's text form, such as "Ctrl+O", and sends a press and a release. Only the first
// combination of a sequence is used.
void SendKey(IWindowSystem& System, TWindowHandle Handle, const std::string& Key) {
    QWidget& window = Window(System, Handle);
    const QKeySequence sequence(QString::fromStdString(Key));
    if (sequence.isEmpty()) return;
    const QKeyCombination combination = sequence[0];
    // The window remembers its focus widget even while it is not active, so the test does not
    // depend on which window the desktop has in front.
    QWidget* target = window.focusWidget() != nullptr ? window.focusWidget() : &window;
    // The event carries no text, so a widget sees the key and its modifiers but no typed
    // character.
    QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, combination.key(), combination.keyboardModifiers());
    QApplication::sendEvent(target, &release);
}

bool DropUris(IWindowSystem& System, TWindowHandle Handle, const std::vector<std::string>& Uris) {
    QWidget& window = Window(System, Handle);
    // The events keep only a pointer to this object, so it has to outlive both of them.
    QMimeData data;
    QByteArray list;
    // The text/uri-list format ends each entry with CR LF.
    for (const std::string& uri : Uris) list += QByteArray::fromStdString(uri) + "\r\n";
    data.setData(QStringLiteral("text/uri-list"), list);
    const QPointF at(window.width() / 2.0, window.height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    // A window that refuses the drag would not be sent a drop, so none is sent here and the result
    // is false.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    return drop.isAccepted();
}

// Delivers the close event alone: unlike QWidget::close, this does not hide the window afterwards,
// so what happens to it is up to the handler.
void CloseWindow(IWindowSystem& System, TWindowHandle Handle) {
    QCloseEvent close;
    QApplication::sendEvent(&Window(System, Handle), &close);
}

TRect ScreenGeometry() {
    QScreen* screen = QGuiApplication::primaryScreen();
    // The available area leaves out space reserved by the desktop, such as a task bar. Without a
    // screen the rectangle is empty.
    return screen != nullptr ? FromQRect(screen->availableGeometry()) : TRect{};
}

struct TModalAnswerer::Impl {
    QTimer Timer;
};

TModalAnswerer::TModalAnswerer(std::function<bool(const std::string&, const std::string&)> Answer)
    : FImpl(std::make_unique<Impl>()) {
    // The lambda holds its own copy of Answer, and the timer is its context, so the connection
    // ends with the timer.
    QObject::connect(&FImpl->Timer, &QTimer::timeout, &FImpl->Timer, [Answer] {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (modal == nullptr || !modal->isVisible()) return;
        std::string text;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) text = box->text().toStdString();
        // Answer gets the title and, for a message box, its text; other dialogs pass an empty
        // text. True, or no function at all, rejects the dialog. False leaves it open, and the
        // question comes again at the next tick.
        if (!Answer || Answer(modal->windowTitle().toStdString(), text)) modal->reject();
    });
    // Repeats every 20 ms, but ticks only while an event loop runs, which includes the loop inside
    // a dialog's exec.
    FImpl->Timer.start(20);
}

// Defined where Impl is complete, as unique_ptr needs to delete it. Deleting the timer ends the
// polling.
TModalAnswerer::~TModalAnswerer() = default;

namespace {

// Finds a dialog only while its exec is running, so the calls below belong in code run by that
// loop, such as the function given to TModalAnswerer.
QFileDialog& ActiveFileDialog() {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) throw EInvalidOperation("No open dialog is shown");
    return *dialog;
}

} // namespace

std::string ActiveDialogFilter() { return ActiveFileDialog().selectedNameFilter().toStdString(); }

std::string ActiveDialogPreview(const std::string& Path) {
    QFileDialog& dialog = ActiveFileDialog();
    // What the dialog sends when the user selects a file.
    emit dialog.currentChanged(QString::fromStdString(Path));
    // The pane's handler ran during the emit, so its content is already that of the new path.
    auto* pane = dialog.findChild<QLabel*>(QStringLiteral("preview"));
    if (pane == nullptr) return "no preview pane";
    const QPixmap picture = pane->pixmap();
    // The size is that of the preview after shrinking to fit 170 by 170: a picture of 340 by 170
    // gives "picture 170 x 85".
    if (!picture.isNull())
        return "picture " + std::to_string(picture.width()) + " x " + std::to_string(picture.height());
    return pane->text().toStdString();
}

// The final call goes through QDialog because accept is public there and protected in QFileDialog;
// being virtual, it still runs the dialog's own override.
void AcceptActiveDialog(const std::string& Path) {
    QFileDialog& dialog = ActiveFileDialog();
    // Typed into the name box as a user would: selectFile leaves a focused box alone.
    const QFileInfo file(QString::fromStdString(Path));
    // Set before the name, since the name box gets only the bare file name, which is resolved
    // against this directory.
    dialog.setDirectory(file.absolutePath());
    if (auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        edit->setText(file.fileName());
    else
        dialog.selectFile(file.absoluteFilePath());
    // Through QDialog: the file dialog checks the choice as its Open button does.
    static_cast<QDialog&>(dialog).accept();
}

bool SavePng(const TBitmap& Picture, const std::string& Path) {
    // The picture is const and cannot be converted here, so other pixel formats are refused. False
    // is also the answer when the file cannot be written.
    if (Picture.GetPixelFormat() != TPixelFormat::pf32bit) return false;
    QImage image(Picture.Width(), Picture.Height(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < Picture.Height(); ++y)
        std::memcpy(image.scanLine(y), Picture.ScanLine(y), std::size_t(Picture.Width()) * 4);
    return image.save(QString::fromStdString(Path), "PNG");
}

} // namespace kelmora::qttest
