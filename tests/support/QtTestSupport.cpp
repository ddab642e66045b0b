// Test access to the Qt window system's widgets, through real Qt events.
#include "QtTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/core/Strings.h"
#include "platform/graphics/Bitmap.h"
#include "platform/qt/QtWindowSystemImpl.h"

namespace kelmora::qttest {

namespace {

// Lets tests look at and drive the Qt window system by handle. Window and Widget turn a handle
// into its QWidget and throw when there is none; the queries and the event senders build on them.
// Events go through QApplication::sendEvent, so their handlers have run when a helper returns.
// Menus and dialogs are reached differently: the answerers poll with timers, and the dialog
// helpers work on whatever modal widget is active at the call. A system that is not a
// TQtWindowSystem fails the cast with std::bad_cast.
TQtWindowSystem& Qt(IWindowSystem& system) { return dynamic_cast<TQtWindowSystem&>(system); }

QWidget& Window(IWindowSystem& system, TWindowHandle handle) {
    QWidget* w = Qt(system).WindowWidget(handle);
    if (w == nullptr) throw EInvalidOperation(Format(strings::SInvalidWindow, unsigned(handle)));
    return *w;
}

QWidget& Widget(IWindowSystem& system, TControlHandle handle) {
    QWidget* w = Qt(system).ControlWidget(handle);
    if (w == nullptr) throw EInvalidOperation(Format(strings::SInvalidControl, unsigned(handle)));
    return *w;
}

// The far edges come from width and height because QRect::right() and bottom() name the last pixel
// inside. A QRect at (10, 20) sized 30 x 40 gives Rect(10, 20, 40, 60), where right() and bottom()
// would give 39 and 59.
TRect FromQRect(const QRect& r) { return Rect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height()); }

void Click(QWidget& target, QPoint at) {
    const QPointF local(at);
    const QPointF global(target.mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &press);
    // The buttons argument is the state after the event, so the release names the left button as
    // its cause but holds none down.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &release);
}

} // namespace

TRect WindowGeometry(IWindowSystem& system, TWindowHandle handle) {
    return FromQRect(Window(system, handle).geometry());
}

bool WindowVisible(IWindowSystem& system, TWindowHandle handle) { return Window(system, handle).isVisible(); }

std::string WindowTitle(IWindowSystem& system, TWindowHandle handle) {
    return Window(system, handle).windowTitle().toStdString();
}

TRect ControlGeometry(IWindowSystem& system, TControlHandle handle) {
    QWidget& w = Widget(system, handle);
    // Relative to the top-level window, however deeply the control is nested; geometry() would be
    // relative to the direct parent.
    const QPoint at = w.mapTo(w.window(), QPoint(0, 0));
    return Rect(at.x(), at.y(), at.x() + w.width(), at.y() + w.height());
}

std::string ControlText(IWindowSystem& system, TControlHandle handle) {
    // Only buttons, check boxes included, have their text read here; another kind of control gives
    // an empty string, though a bad handle still throws.
    auto* b = qobject_cast<QAbstractButton*>(&Widget(system, handle));
    return b != nullptr ? b->text().toStdString() : std::string();
}

bool ControlChecked(IWindowSystem& system, TControlHandle handle) {
    auto* c = qobject_cast<QCheckBox*>(&Widget(system, handle));
    return c != nullptr && c->isChecked();
}

bool ControlVisible(IWindowSystem& system, TControlHandle handle) { return Widget(system, handle).isVisible(); }

std::string ControlFontFamily(IWindowSystem& system, TControlHandle handle) {
    return Widget(system, handle).font().family().toStdString();
}

int ControlFontPixels(IWindowSystem& system, TControlHandle handle) {
    // Qt gives -1 here for a font whose size was set in points.
    return Widget(system, handle).font().pixelSize();
}

// Follows Qt's focus chain from first, which is listed whatever its own focus policy. The walk
// stops after count controls or on coming back to first, so a count larger than the ring does not
// repeat entries.
std::vector<TControlHandle> TabChain(IWindowSystem& system, TControlHandle first, std::size_t count) {
    TQtWindowSystem& qt = Qt(system);
    std::vector<TControlHandle> out;
    QWidget* w = &Widget(system, first);
    for (std::size_t n = 0; n < count && w != nullptr; ++n) {
        out.push_back(qt.ControlOf(w));
        // Steps at least once, then passes over widgets that do not take focus by Tab. Only the
        // policy is looked at, so a hidden or disabled widget with a Tab policy is still listed.
        do {
            w = w->nextInFocusChain();
        } while (w != nullptr && w != &Widget(system, first) && !(w->focusPolicy() & Qt::TabFocus));
        if (w == &Widget(system, first)) break;
    }
    return out;
}

void ClickControl(IWindowSystem& system, TControlHandle handle, TUDBtnType arrow) {
    QWidget& w = Widget(system, handle);
    QWidget* target = &w;
    // A control with child tool buttons named "next" and "prev" is clicked on the chosen one, and
    // any arrow but btNext means "prev". A control without them is clicked at its own centre, and
    // arrow has no effect.
    if (auto* button = w.findChild<QToolButton*>(arrow == btNext ? QStringLiteral("next") : QStringLiteral("prev")))
        target = button;
    Click(*target, target->rect().center());
}

void ClickWindow(IWindowSystem& system, TWindowHandle handle, int x, int y) { Click(Window(system, handle), {x, y}); }

void RightClickWindow(IWindowSystem& system, TWindowHandle handle, int x, int y) {
    QWidget& target = Window(system, handle);
    const QPointF local(QPoint(x, y)), global(target.mapToGlobal(QPoint(x, y)));
    // Only the mouse press and release are sent, without a QContextMenuEvent, so a menu appears
    // only if the window opens it from these.
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &release);
}

struct TPopupMenuAnswerer::Impl {
    QTimer Timer;
};

TPopupMenuAnswerer::TPopupMenuAnswerer(std::function<int(const std::vector<std::string>& entries)> choose)
    : FImpl(std::make_unique<Impl>()) {
    // A timer can still fire while the menu runs its own event loop and the test's code is
    // blocked. The timer is also the connection's context, and choose is captured by value, so
    // nothing here refers to the constructor's argument later.
    QObject::connect(&FImpl->Timer, &QTimer::timeout, &FImpl->Timer, [choose] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr || !menu->isVisible()) return;
        const QList<QAction*> actions = menu->actions();
        std::vector<std::string> entries;
        // One entry per action, separators included, so the index choose returns counts them too.
        // A disabled, ticked action "Loop" reads "(disabled) (ticked) Loop".
        for (const QAction* a : actions)
            entries.push_back((a->isEnabled() ? "" : "(disabled) ") + std::string(a->isChecked() ? "(ticked) " : "") +
                              a->text().toStdString());
        const int index = choose(entries);
        // An index outside the list, such as -1, dismisses the menu without choosing anything.
        if (index < 0 || index >= int(actions.size())) {
            menu->close();
            return;
        }
        // As the user does it: the entry made active, then Return.
        menu->setActiveAction(actions[index]);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(menu, &enter);
    });
    // The timer repeats, so every popup menu found open on a tick is answered until this object is
    // destroyed.
    FImpl->Timer.start(20);
}

// Defined here because unique_ptr needs the complete Impl to delete it.
TPopupMenuAnswerer::~TPopupMenuAnswerer() = default;

void SendKey(IWindowSystem& system, TWindowHandle handle, const std::string& key) {
    QWidget& window = Window(system, handle);
    const QKeySequence sequence(QString::fromStdString(key));
    // A key text that gives an empty sequence sends nothing and reports nothing.
    if (sequence.isEmpty()) return;
    // Only the first combination is sent: "Ctrl+K, Ctrl+C" gives just Ctrl+K. The events carry key
    // and modifiers but no text, so they do not type characters into an edit box.
    const QKeyCombination combination = sequence[0];
    // focusWidget() is the child that last had focus in this window, even when the window is not
    // active; without one the window itself gets the key.
    QWidget* target = window.focusWidget() != nullptr ? window.focusWidget() : &window;
    QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, combination.key(), combination.keyboardModifiers());
    QApplication::sendEvent(target, &release);
}

bool DropUris(IWindowSystem& system, TWindowHandle handle, const std::vector<std::string>& uris) {
    return DropUrisOffering(system, handle, uris, {TDropAction::daCopy}, TDropAction::daCopy) != TDropAction::daNone;
}

namespace {

Qt::DropAction QtDropAction(TDropAction action) {
    switch (action) {
        case TDropAction::daCopy:
            return Qt::CopyAction;
        case TDropAction::daMove:
            return Qt::MoveAction;
        case TDropAction::daLink:
            return Qt::LinkAction;
        case TDropAction::daNone:
            break;
    }
    return Qt::IgnoreAction;
}

TDropAction DropActionOf(Qt::DropAction action) {
    switch (action) {
        case Qt::CopyAction:
            return TDropAction::daCopy;
        case Qt::MoveAction:
            return TDropAction::daMove;
        case Qt::LinkAction:
            return TDropAction::daLink;
        default:
            return TDropAction::daNone;
    }
}

} // namespace

TDropAction DropUrisOffering(IWindowSystem& system, TWindowHandle handle, const std::vector<std::string>& uris,
                             const std::vector<TDropAction>& offered, TDropAction proposed) {
    QWidget& window = Window(system, handle);
    QMimeData data;
    QByteArray list;
    // The text/uri-list form ends each URI with CR LF, the last one too.
    for (const std::string& uri : uris) list += QByteArray::fromStdString(uri) + "\r\n";
    data.setData(QStringLiteral("text/uri-list"), list);
    Qt::DropActions actions;
    for (TDropAction a : offered) actions |= QtDropAction(a);
    // The proposal comes from the modifiers held, as in a user's drag.
    const Qt::KeyboardModifiers modifiers = proposed == TDropAction::daMove   ? Qt::ShiftModifier
                                            : proposed == TDropAction::daLink ? Qt::AltModifier
                                                                              : Qt::ControlModifier;
    const QPointF at(window.width() / 2.0, window.height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), actions, &data, Qt::LeftButton, modifiers);
    // Qt works out the proposal from the modifiers and the offered actions. With only daCopy
    // offered and daMove proposed, Shift asks for a move that is not on offer, Qt falls back to
    // copy, and this throws instead of testing a different drop.
    if (enter.proposedAction() != QtDropAction(proposed)) throw EInvalidOperation("The drop cannot propose that");
    QApplication::sendEvent(&window, &enter);
    // The drop is delivered only if the window accepted the enter event with an action that was
    // offered. The same test after the drop turns an answer outside the offer into daNone.
    if (!enter.isAccepted() || !(actions & enter.dropAction())) return TDropAction::daNone;
    QDropEvent drop(at, actions, &data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(&window, &drop);
    if (!drop.isAccepted() || !(actions & drop.dropAction())) return TDropAction::daNone;
    return DropActionOf(drop.dropAction());
}

void FocusControl(IWindowSystem& system, TWindowHandle window, TControlHandle control) {
    // Control handle 0 means the window itself, and the window handle is looked up only then.
    QWidget& target = control != 0 ? Widget(system, control) : Window(system, window);
    target.setFocus(Qt::TabFocusReason);
}

void CloseWindow(IWindowSystem& system, TWindowHandle handle) {
    QCloseEvent close;
    // Only the window's close handler runs. Unlike QWidget::close(), sending the event does not
    // hide the window afterwards, and whether the handler accepted it is not reported.
    QApplication::sendEvent(&Window(system, handle), &close);
}

TRect ScreenGeometry() {
    QScreen* screen = QGuiApplication::primaryScreen();
    // The available area leaves out space reserved by panels and the like; without a screen the
    // result is a default TRect.
    return screen != nullptr ? FromQRect(screen->availableGeometry()) : TRect{};
}

// ---- the window against its screen, and the wheel

TSize WindowMinimumSize(IWindowSystem& system, TWindowHandle handle) {
    const QSize least = Window(system, handle).minimumSize();
    return {least.width(), least.height()};
}

void ResizeWindow(IWindowSystem& system, TWindowHandle handle, int clientWidth, int clientHeight) {
    QWidget& w = Window(system, handle);
    // Each dimension is raised to the minimum separately: 150 x 300 asked of a window with minimum
    // 200 x 100 becomes 200 x 300.
    w.resize(QSize(clientWidth, clientHeight).expandedTo(w.minimumSize()));
}

void WheelWindow(IWindowSystem& system, TWindowHandle handle, int x, int y, int deltaY, bool shift, bool ctrl) {
    QWidget& w = Window(system, handle);
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    if (shift) modifiers |= Qt::ShiftModifier;
    if (ctrl) modifiers |= Qt::ControlModifier;
    const QPointF local(x, y);
    // deltaY is the angle delta, in eighths of a degree, so 120 is one notch of an ordinary wheel;
    // the pixel delta stays empty. The event goes to the window itself, not to a child under the
    // point.
    QWheelEvent wheel(local, w.mapToGlobal(local), QPoint(), QPoint(0, deltaY), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&w, &wheel);
}

struct TModalAnswerer::Impl {
    QTimer Timer;
};

TModalAnswerer::TModalAnswerer(std::function<bool(const std::string&, const std::string&)> answer)
    : FImpl(std::make_unique<Impl>()) {
    // Runs from the dialog's own event loop. An empty answer rejects each dialog found; otherwise
    // true rejects it and false leaves it open, to be asked about again on a later tick. The text
    // passed is empty unless the dialog is a message box.
    QObject::connect(&FImpl->Timer, &QTimer::timeout, &FImpl->Timer, [answer] {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (modal == nullptr || !modal->isVisible()) return;
        std::string text;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) text = box->text().toStdString();
        if (!answer || answer(modal->windowTitle().toStdString(), text)) modal->reject();
    });
    FImpl->Timer.start(20);
}

TModalAnswerer::~TModalAnswerer() = default;

namespace {

// Works only while a file dialog is the active modal widget, so callers have to run from inside
// its event loop, for instance from a timer.
QFileDialog& ActiveFileDialog() {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) throw EInvalidOperation("No open dialog is shown");
    return *dialog;
}

} // namespace

std::string ActiveDialogFilter() { return ActiveFileDialog().selectedNameFilter().toStdString(); }

std::string ActiveDialogPreview(const std::string& path) {
    QFileDialog& dialog = ActiveFileDialog();
    // What the dialog sends when the user selects a file.
    emit dialog.currentChanged(QString::fromStdString(path));
    auto* pane = dialog.findChild<QLabel*>(QStringLiteral("preview"));
    if (pane == nullptr) return "no preview pane";
    const QPixmap picture = pane->pixmap();
    // A picture wins over text: a 64 x 48 pixmap gives "picture 64 x 48", and only without one is
    // the label's text returned.
    if (!picture.isNull())
        return "picture " + std::to_string(picture.width()) + " x " + std::to_string(picture.height());
    return pane->text().toStdString();
}

void AcceptActiveDialog(const std::string& path) {
    QFileDialog& dialog = ActiveFileDialog();
    // Typed into the name box as a user would: selectFile leaves a focused box alone.
    const QFileInfo file(QString::fromStdString(path));
    // The directory is set first because the name box receives the file name alone.
    dialog.setDirectory(file.absolutePath());
    if (auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        edit->setText(file.fileName());
    else
        dialog.selectFile(file.absoluteFilePath());
    // Through QDialog: the file dialog checks the choice as its Open button
    // does. Queued, so a box the check opens is answered like any other.
    QPointer<QDialog> target(&dialog);
    QMetaObject::invokeMethod(
        &dialog,
        [target] {
            // The dialog may be destroyed before the queued call runs; the QPointer is then null
            // and nothing happens.
            if (target) target->accept();
        },
        Qt::QueuedConnection);
}

namespace {

QTableWidget& ActiveTable() {
    QWidget* modal = QApplication::activeModalWidget();
    // The table is recognised by its object name "rows", so renaming it in the dialog makes these
    // helpers throw.
    auto* table = modal != nullptr ? modal->findChild<QTableWidget*>(QStringLiteral("rows")) : nullptr;
    if (table == nullptr) throw EInvalidOperation("No table dialog is shown");
    return *table;
}

} // namespace

TActiveTable ActiveTableDialog() {
    QTableWidget& table = ActiveTable();
    TActiveTable out;
    if (auto* form = table.window()->findChild<QFormLayout*>())
        for (int r = 0; r < form->rowCount(); ++r) {
            // Only rows made of two labels become facts, joined by a space: "Frames:" and "12"
            // give "Frames: 12".
            auto* label = qobject_cast<QLabel*>(form->itemAt(r, QFormLayout::LabelRole)->widget());
            auto* value = qobject_cast<QLabel*>(form->itemAt(r, QFormLayout::FieldRole)->widget());
            if (label != nullptr && value != nullptr)
                out.Facts.push_back((label->text() + QLatin1Char(' ') + value->text()).toStdString());
        }
    for (int r = 0; r < table.rowCount(); ++r) {
        std::vector<std::string> row;
        // A cell without an item gives an empty string, so each row keeps one entry per column.
        for (int c = 0; c < table.columnCount(); ++c)
            row.push_back(table.item(r, c) != nullptr ? table.item(r, c)->text().toStdString() : "");
        out.Rows.push_back(std::move(row));
    }
    const QList<QTableWidgetItem*> selected = table.selectedItems();
    // -1 means no selection; if several rows are selected, only the row of the first item Qt lists
    // is given.
    out.Selected = selected.isEmpty() ? -1 : selected.front()->row();
    return out;
}

void ChooseActiveTableRow(int row) {
    QTableWidget& table = ActiveTable();
    // The item in column 0 stands for the row, so a row number out of range, or a row with no item
    // there, throws.
    QTableWidgetItem* item = table.item(row, 0);
    if (item == nullptr) throw EInvalidOperation("No such row");
    // Scrolled into view before its rectangle is taken, since visualItemRect is in viewport
    // coordinates and changes with scrolling. The clicks go to the viewport for the same reason:
    // it is the widget that receives an item view's mouse events.
    table.scrollToItem(item);
    const QPoint at = table.visualItemRect(item).center();
    QWidget* viewport = table.viewport();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, QPointF(at), viewport->mapToGlobal(QPointF(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &e);
    }
}

bool SavePng(const TBitmap& picture, const std::string& path) {
    // Other pixel formats are refused, because the copy below takes four bytes for each pixel.
    if (picture.GetPixelFormat() != TPixelFormat::pf32bit) return false;
    QImage image(picture.Width(), picture.Height(), QImage::Format_ARGB32_Premultiplied);
    // Copied row by row through both ScanLine calls, so neither the row order nor the padding of
    // the two images has to match. The bytes are taken as premultiplied ARGB without conversion.
    for (int y = 0; y < picture.Height(); ++y)
        std::memcpy(image.scanLine(y), picture.ScanLine(y), std::size_t(picture.Width()) * 4);
    return image.save(QString::fromStdString(path), "PNG");
}

bool WaitFor(IWindowSystem& system, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The condition is tested before the deadline, so one that already holds returns true without
    // processing messages, and one met by the last round still counts. After about five seconds
    // the result is false; a slow done or message handler can stretch that.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        system.ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace kelmora::qttest
