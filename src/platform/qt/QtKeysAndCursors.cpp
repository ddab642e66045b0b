// The key map (letters, digits, function keys and the keys the viewer binds)
// and the cursor map.
#include "platform/qt/QtKeysAndCursors.h"

namespace kelmora {

// Translates Qt's modifiers, mouse buttons and keys into the program's shift states and key codes,
// and the program's cursors into Qt's shapes. These are lookups without state: a key with no match
// gives 0 and a cursor with no match gives the arrow. A key code does not tell which modifiers
// were held, so a caller that needs them asks ShiftOf as well.
TShiftState ShiftOf(Qt::KeyboardModifiers m, Qt::MouseButtons b) {
    TShiftState s;
    if (m & Qt::ShiftModifier) s.Include(ssShift);
    if (m & Qt::ControlModifier) s.Include(ssCtrl);
    if (m & Qt::AltModifier) s.Include(ssAlt);
    if (b & Qt::LeftButton) s.Include(ssLeft);
    if (b & Qt::RightButton) s.Include(ssRight);
    if (b & Qt::MiddleButton) s.Include(ssMiddle);
    return s;
}

TKeyCode KeyCodeOf(const QKeyEvent& e) {
    const int k = e.key();
    // Consulted for plus and minus only; digits typed on the keypad give the same codes as the top
    // row.
    const bool keypad = e.modifiers() & Qt::KeypadModifier;
    // Qt numbers these keys by their ASCII codes, as the virtual key codes do, so a cast is
    // enough: Key_A is 0x41 with or without Shift.
    if ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9) || k == Qt::Key_Space)
        return TKeyCode(k);
    // Both ranges run without gaps, so the offset carries over: F5 becomes VK_F1 + 4. Keys above
    // F12 fall through to the switch and give 0.
    if (k >= Qt::Key_F1 && k <= Qt::Key_F12) return TKeyCode(VK_F1 + (k - Qt::Key_F1));
    switch (k) {
        // Qt reports the character and not the physical key, so where plus is typed as Shift with
        // the equals key, the two arrive as different keys. Both give VK_OEM_PLUS.
        case Qt::Key_Plus:
            return keypad ? VK_ADD : VK_OEM_PLUS;
        case Qt::Key_Equal:
            return VK_OEM_PLUS;
        case Qt::Key_Minus:
            return keypad ? VK_SUBTRACT : VK_OEM_MINUS;
        // The shifted minus on many layouts, so it shares the code of the minus key.
        case Qt::Key_Underscore:
            return VK_OEM_MINUS;
        case Qt::Key_Backspace:
            return VK_BACK;
        case Qt::Key_Tab:
            return VK_TAB;
        // Qt tells the main Return key from the keypad's Enter; here they are one key.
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
        // Also takes in the cursor values not listed above, so a widget gets a valid shape for
        // whatever is passed.
        default:
            return Qt::ArrowCursor;
    }
}

} // namespace kelmora
