#pragma once
// Qt's keys, modifiers, mouse buttons and cursor shapes as ours, and back.
// Internal to platform/qt.
#include <QKeyEvent>

#include "platform/windowing/Input.h"

namespace kelmora {

TShiftState ShiftOf(Qt::KeyboardModifiers m, Qt::MouseButtons b = Qt::NoButton);

// 0 for keys without a code of ours.
TKeyCode KeyCodeOf(const QKeyEvent& e);

Qt::CursorShape CursorShapeOf(TCursor c);

} // namespace kelmora
