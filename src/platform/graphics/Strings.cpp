// The one string table of fixed error texts, and the format helper that fills them.
#include "platform/graphics/Strings.h"

#include <cstdarg>
#include <cstdio>

#include "platform/graphics/Types.h"

namespace kelmora {

std::string Format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        out.resize(std::size_t(n) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, args);
        out.resize(std::size_t(n));
    }
    va_end(args);
    return out;
}

bool SameText(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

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
