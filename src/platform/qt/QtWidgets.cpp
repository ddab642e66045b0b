// The widgets behind our windows and native controls.
#include "platform/qt/QtWidgets.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolButton>
#include <QUrl>
#include <QWheelEvent>

#include <exception>
#include <utility>

#include "platform/graphics/Bitmap.h"
#include "platform/qt/QtHelpers.h"
#include "platform/qt/QtKeysAndCursors.h"

namespace kelmora {

// ---- the top-level window

TQtWindow::TQtWindow(IWindowClient& client) : FClient(&client) {
    // Qt no longer erases the background before a paint, so paintEvent has to supply the pixels
    // itself, even once the client is gone.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt would send moves only while a button is held.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

void TQtWindow::paintEvent(QPaintEvent* e) {
    // Taken off before the client paints, so whatever the client invalidates during PaintWindow
    // stays in Dirty for the next UpdateWindow.
    Dirty -= e->region();
    QPainter painter(this);
    // A detached window lives on until its deferred delete and may still be asked to paint.
    if (FClient == nullptr) {
        painter.fillRect(e->rect(), palette().window());
        return;
    }
    try {
        // Each rectangle of the region on its own: a frame's box and the
        // status line far below it would otherwise repaint all between.
        for (const QRect& r : e->region()) {
            // QRect's right() and bottom() name the last pixel inside, while TRect's edges lie one
            // past it: left 10 and width 20 give right() 29, passed on as 30.
            FClient->PaintWindow(Rect(r.left(), r.top(), r.right() + 1, r.bottom() + 1));
            // Painting runs client code that may destroy this window, and DestroyWindow then
            // clears FClient through Detach.
            if (FClient == nullptr) break;
        }
    } catch (...) {
        // No message box inside a paint: the report comes right after it.
        if (HasWindowSystem()) {
            // The exception is held by pointer because this catch block has ended by the time the
            // queued task rethrows it.
            std::exception_ptr error = std::current_exception();
            GetWindowSystem().Post([error] { std::rethrow_exception(error); });
        } else {
            HandleDispatchException();
        }
    }
    if (FClient == nullptr) return;
    const TBitmap& surface = FClient->Surface();
    // The QImage below reads the rows as 32-bit pixels, so a surface of another format or without
    // pixels is not drawn.
    if (surface.GetPixelFormat() != TPixelFormat::pf32bit || surface.Width() <= 0 || surface.Height() <= 0) return;
    // The surface rows as they are, no copy; every pixel is opaque, so
    // each dirty rectangle is copied, not blended.
    const QImage image(surface.Bits(), surface.Width(), surface.Height(), surface.RowStride(),
                       QImage::Format_ARGB32_Premultiplied);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const QRect whole(0, 0, surface.Width(), surface.Height());
    for (const QRect& r : e->region()) {
        // Clipped to the surface, so a window larger than its surface never asks for pixels
        // outside the image.
        const QRect shown = r.intersected(whole);
        if (!shown.isEmpty()) painter.drawImage(shown.topLeft(), image, shown);
    }
}

void TQtWindow::resizeEvent(QResizeEvent*) {
    if (FClient != nullptr) Dispatch([&] { FClient->ClientResized(width(), height()); });
}

void TQtWindow::closeEvent(QCloseEvent* e) {
    // The form decides: it hides the window (and ends the program) itself.
    e->ignore();
    if (FClient != nullptr) Dispatch([&] { FClient->CloseRequested(); });
}

void TQtWindow::changeEvent(QEvent* e) {
    if (e->type() == QEvent::ActivationChange && FClient != nullptr)
        Dispatch([&] { FClient->ActiveChanged(isActiveWindow()); });
    QWidget::changeEvent(e);
}

void TQtWindow::dragEnterEvent(QDragEnterEvent* e) {
    // Unless the enter event is accepted, Qt sends this window neither the moves nor the drop of
    // that drag.
    if (AcceptFiles && !LocalFiles(e->mimeData()).empty()) TakeDrop(*e);
}

void TQtWindow::dragMoveEvent(QDragMoveEvent* e) {
    if (AcceptFiles) TakeDrop(*e);
}

void TQtWindow::dropEvent(QDropEvent* e) {
    if (!AcceptFiles || FClient == nullptr) return;
    const std::vector<std::string> paths = LocalFiles(e->mimeData());
    // A mixed drop goes through with its local files alone; one without any is left unaccepted,
    // and so is a move-only source.
    if (paths.empty() || !TakeDrop(*e)) return;
    Dispatch([&] { FClient->FilesDropped(paths); });
}

void TQtWindow::wheelEvent(QWheelEvent* e) {
    if (FClient == nullptr) return;
    const QPoint p = e->position().toPoint();
    // angleDelta is in eighths of a degree, so one notch of a usual wheel gives 120; the client
    // gets it unconverted.
    const TMouseWheelInput input{e->angleDelta().x(), e->angleDelta().y(), ShiftOf(e->modifiers(), e->buttons()), p.x(),
                                 p.y()};
    e->accept();
    Dispatch([&] { FClient->MouseWheel(input); });
}

bool TQtWindow::TakeDrop(QDropEvent& e) {
    // Copy wins when both are offered; the action is set before accept() so that the source learns
    // which one was taken.
    if (e.possibleActions() & Qt::CopyAction)
        e.setDropAction(Qt::CopyAction);
    else if (e.possibleActions() & Qt::LinkAction)
        e.setDropAction(Qt::LinkAction);
    else
        return false;
    e.accept();
    return true;
}

std::vector<std::string> TQtWindow::LocalFiles(const QMimeData* data) {
    std::vector<std::string> out;
    if (data == nullptr || !data->hasUrls()) return out;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) out.push_back(url.toLocalFile().toStdString());
    return out;
}

// Qt reports no button for a move, so a move goes out with mbLeft as a filler and the held buttons
// travel in the shift state. Presses and releases of buttons other than left, right and middle are
// dropped.
void TQtWindow::Mouse(TMouseAction action, QMouseEvent& e) {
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

// ---- keys to the form first

bool TKeyFilter::eventFilter(QObject* watched, QEvent* e) {
    // Installed on the application, this sees the events of every object; returning true ends the
    // delivery, false lets Qt go on as usual.
    if (e->type() != QEvent::KeyPress) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr) return false;
    auto* window = dynamic_cast<TQtWindow*>(widget->window());
    if (window == nullptr || window->Client() == nullptr) return false;
    // A key goes to the focused widget first and then, when ignored, to
    // its parents: only the first delivery counts.
    QWidget* first = window->focusWidget() != nullptr ? window->focusWidget() : window;
    // With focus on a check box, its delivery is offered to the client; if the box ignores the
    // key, the repeat delivery to the window stops here and the client isn't asked twice.
    if (widget != first) return false;
    auto* key = static_cast<QKeyEvent*>(e);
    const TKeyCode code = KeyCodeOf(*key);
    if (code == 0) return false;
    bool kept = false;
    // Kept stays false unless the client claims the key, so an unclaimed one still reaches the
    // focused widget.
    Dispatch([&] { kept = window->Client()->KeyPressed(code, ShiftOf(key->modifiers())); });
    return kept;
}

// ---- native controls

void TQtPushButton::keyPressEvent(QKeyEvent* e) {
    // Shift and the keypad flag don't count against a plain Return; with Ctrl or Alt held the key
    // goes to Qt's own handling.
    const bool plain = !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && plain && !e->isAutoRepeat()) {
        // click() emits clicked just as the mouse does, so the client hears of both the same way.
        // Auto-repeat is excluded above, so a held Return clicks once.
        click();
        return;
    }
    QPushButton::keyPressEvent(e);
}

TQtUpDown::TQtUpDown(QWidget* parent, std::function<void(TUDBtnType)> onArrow)
    : QWidget(parent), FOnArrow(std::move(onArrow)) {
    // Reached by Tab, not by a click; SetFocusOrder takes this flag away while the control is left
    // out of the order.
    setFocusPolicy(Qt::TabFocus);
    for (QToolButton*& b : FButtons) {
        b = new QToolButton(this);
        b->setAutoRepeat(true);
        // The arrows never take the focus, so the keys arrive at keyPressEvent of the up-down
        // itself.
        b->setFocusPolicy(Qt::NoFocus);
    }
    FButtons[0]->setObjectName(QStringLiteral("next"));
    FButtons[1]->setObjectName(QStringLiteral("prev"));
    // Button 0 stays next and button 1 prev in both orientations; only their arrows and places
    // change.
    QObject::connect(FButtons[0], &QToolButton::clicked, this, [this] { Step(btNext); });
    QObject::connect(FButtons[1], &QToolButton::clicked, this, [this] { Step(btPrev); });
    SetOrientation(udVertical);
}

void TQtUpDown::SetOrientation(TUDOrientation value) {
    FOrientation = value;
    FButtons[0]->setArrowType(value == udHorizontal ? Qt::RightArrow : Qt::UpArrow);
    FButtons[1]->setArrowType(value == udHorizontal ? Qt::LeftArrow : Qt::DownArrow);
    // A new orientation alone causes no resize event, so the buttons are laid out again here.
    Place();
}

void TQtUpDown::keyPressEvent(QKeyEvent* e) {
    const bool h = FOrientation == udHorizontal;
    // Only the arrow keys along the current orientation step; the others go to QWidget, which
    // ignores them so that they pass on to the parent.
    if (e->key() == (h ? Qt::Key_Right : Qt::Key_Up))
        Step(btNext);
    else if (e->key() == (h ? Qt::Key_Left : Qt::Key_Down))
        Step(btPrev);
    else
        QWidget::keyPressEvent(e);
}

void TQtUpDown::Place() {
    const int w = width(), h = height();
    if (FOrientation == udHorizontal) {
        FButtons[1]->setGeometry(0, 0, w / 2, h);
        // The second button takes the odd pixel, leaving no gap: a width of 17 gives prev 8 and
        // next 9. Vertically, the lower one, prev, gets it.
        FButtons[0]->setGeometry(w / 2, 0, w - w / 2, h);
    } else {
        FButtons[0]->setGeometry(0, 0, w, h / 2);
        FButtons[1]->setGeometry(0, h / 2, w, h - h / 2);
    }
}

} // namespace kelmora
