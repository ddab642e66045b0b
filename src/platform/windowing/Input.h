#pragma once
// Mouse and keyboard vocabulary shared by the component model and the window
// systems: buttons, shift state, key codes, cursors.
#include <cstdint>

#include "platform/windowing/Component.h"

namespace kelmora {

enum TMouseButton { mbLeft, mbRight, mbMiddle };

enum TShiftStateItem { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = TSet<TShiftStateItem>;

// Virtual key codes. Letters and digits are their upper-case ASCII codes
// ('O', '0').
using TKeyCode = std::uint16_t;
inline constexpr TKeyCode VK_BACK = 0x08;
inline constexpr TKeyCode VK_TAB = 0x09;
inline constexpr TKeyCode VK_RETURN = 0x0D;
inline constexpr TKeyCode VK_SHIFT = 0x10;
inline constexpr TKeyCode VK_CONTROL = 0x11;
inline constexpr TKeyCode VK_MENU = 0x12;
inline constexpr TKeyCode VK_ESCAPE = 0x1B;
inline constexpr TKeyCode VK_SPACE = 0x20;
inline constexpr TKeyCode VK_PRIOR = 0x21;
inline constexpr TKeyCode VK_NEXT = 0x22;
inline constexpr TKeyCode VK_END = 0x23;
inline constexpr TKeyCode VK_HOME = 0x24;
inline constexpr TKeyCode VK_LEFT = 0x25;
inline constexpr TKeyCode VK_UP = 0x26;
inline constexpr TKeyCode VK_RIGHT = 0x27;
inline constexpr TKeyCode VK_DOWN = 0x28;
inline constexpr TKeyCode VK_INSERT = 0x2D;
inline constexpr TKeyCode VK_DELETE = 0x2E;
// Keypad plus and minus.
inline constexpr TKeyCode VK_ADD = 0x6B;
inline constexpr TKeyCode VK_SUBTRACT = 0x6D;
inline constexpr TKeyCode VK_F1 = 0x70;
inline constexpr TKeyCode VK_F11 = 0x7A;
// The main keyboard's "=/+" and "-" keys.
inline constexpr TKeyCode VK_OEM_PLUS = 0xBB;
inline constexpr TKeyCode VK_OEM_MINUS = 0xBD;
// The viewer's frame and speed keys: ",", ".", "[" and "]".
inline constexpr TKeyCode VK_OEM_COMMA = 0xBC;
inline constexpr TKeyCode VK_OEM_PERIOD = 0xBE;
inline constexpr TKeyCode VK_OEM_4 = 0xDB;
inline constexpr TKeyCode VK_OEM_6 = 0xDD;

// Mouse cursors; crDefault lets the parent's cursor show.
using TCursor = int;
inline constexpr TCursor crDefault = 0;
inline constexpr TCursor crArrow = -2;
inline constexpr TCursor crCross = -3;
inline constexpr TCursor crIBeam = -4;
inline constexpr TCursor crSizeAll = -22;
inline constexpr TCursor crDrag = -12;
inline constexpr TCursor crNoDrop = -13;
inline constexpr TCursor crHourGlass = -11;
inline constexpr TCursor crHandPoint = -21;

// The arrows of an up-down control: btNext is the right or the up arrow.
enum TUDBtnType { btNext, btPrev };
enum TUDOrientation { udHorizontal, udVertical };

} // namespace kelmora
