#pragma once
// The widgets behind our windows and native controls: the top-level window
// that shows the form's surface and passes on mouse, wheel, drops and
// activation; the filter that gives keys to the form first; a push button
// that Return presses; the up-down's two repeating arrows. Internal to
// platform/qt.
#include <QKeyEvent>
#include <QPushButton>
#include <QRegion>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "platform/windowing/WindowSystem.h"

class QDropEvent;
class QMimeData;
class QToolButton;

namespace kelmora {

class TQtWindow final : public QWidget {
public:
    explicit TQtWindow(IWindowClient& client);

    // No more callbacks: the form has let the window go.
    void Detach() { FClient = nullptr; }
    IWindowClient* Client() const { return FClient; }

    bool AcceptFiles = false;
    bool Placed = false;
    QRegion Dirty;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent*) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override { Mouse(TMouseAction::maDown, *e); }
    void mouseReleaseEvent(QMouseEvent* e) override { Mouse(TMouseAction::maUp, *e); }
    void mouseMoveEvent(QMouseEvent* e) override { Mouse(TMouseAction::maMove, *e); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { Mouse(TMouseAction::maDoubleClick, *e); }
    void wheelEvent(QWheelEvent* e) override;

private:
    // The files are only read: the drop is taken as a copy (or a link), never
    // as a move, after which the source may delete them. A source that offers
    // nothing else is refused.
    static bool TakeDrop(QDropEvent& e);
    static std::vector<std::string> LocalFiles(const QMimeData* data);
    void Mouse(TMouseAction action, QMouseEvent& e);

    IWindowClient* FClient;
};

// Keys reach the form before the focused control.
class TKeyFilter final : public QObject {
public:
    TKeyFilter() = default;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
};

// Return presses a focused button as Space does (Qt leaves Return to a
// dialog's default button, and these buttons are no dialog's).
class TQtPushButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

// Two arrow buttons that repeat while held; each click or repeat is one step.
class TQtUpDown final : public QWidget {
public:
    TQtUpDown(QWidget* parent, std::function<void(TUDBtnType)> onArrow);

    void SetOrientation(TUDOrientation value);

protected:
    void resizeEvent(QResizeEvent*) override { Place(); }
    void keyPressEvent(QKeyEvent* e) override;

private:
    void Step(TUDBtnType button) { FOnArrow(button); }
    // Horizontal: prev (left) then next (right); vertical: next (up) over prev (down).
    void Place();

    std::function<void(TUDBtnType)> FOnArrow;
    QToolButton* FButtons[2] = {nullptr, nullptr};
    TUDOrientation FOrientation = udVertical;
};

} // namespace kelmora
