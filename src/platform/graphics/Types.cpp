// Colours: system colours resolved to the RGB a light desktop theme shows.
#include "platform/graphics/Types.h"

namespace kelmora {

TColor ColorToRGB(TColor c) {
    if ((c & 0xFF000000u) == clSystemColor) {
        // A light desktop theme; the values the window system would report.
        switch (c & 0xFF) {
            case 5:
                return clWhite; // window background
            case 8:
                return clBlack; // window text
            case 15:
                return RGB(0xF0, 0xF0, 0xF0); // button face
            case 16:
                return RGB(0xA0, 0xA0, 0xA0); // button shadow
            case 20:
                return clWhite; // button highlight
            case 18:
                return clBlack; // button text
            case 13:
                return RGB(0x00, 0x78, 0xD7); // highlight
            case 14:
                return clWhite; // highlight text
            default:
                return RGB(0xC0, 0xC0, 0xC0);
        }
    }
    return c & 0x00FFFFFF;
}

} // namespace kelmora
