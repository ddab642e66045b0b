// JSON texts of the tool: escaped strings and colours.
#include <cstdio>

#include "gifcli/GifCli.h"

namespace kelmora::gifcli {

namespace {

// Length of the valid UTF-8 sequence at bytes[i], 0 when there is none.
// Overlong forms, surrogates and code points above U+10FFFF are not valid.
std::size_t Utf8SequenceLength(std::string_view bytes, std::size_t i) {
    // Bytes are compared as unsigned, since a plain char may be negative from 0x80 up.
    const auto at = [&](std::size_t k) { return std::uint8_t(bytes[k]); };
    const std::uint8_t lead = at(i);
    std::size_t length;
    // Only the second byte's range depends on the lead. E0 needs A0 or more, or the form is
    // overlong; ED stops at 9F, as ED A0 80 would be the surrogate U+D800; F0 needs 90 or more; F4
    // stops at 8F, as F4 90 80 80 would be U+110000.
    std::uint8_t low = 0x80, high = 0xBF; // allowed range of the second byte
    // C0 and C1 could only start overlong forms of ASCII, and 80 to BF are continuation bytes, so
    // none of them can lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read. The
    // caller keeps i below the size, so the subtraction cannot wrap.
    if (bytes.size() - i < length) return 0;
    if (at(i + 1) < low || at(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if ((at(i + k) & 0xC0) != 0x80) return 0;
    return length;
}

void AppendEscapedByte(std::string& out, std::uint8_t byte) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04x", byte);
    out += buffer;
}

} // namespace

std::string JsonString(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < bytes.size();) {
        const std::uint8_t c = std::uint8_t(bytes[i]);
        if (c >= 0x80) {
            const std::size_t n = Utf8SequenceLength(bytes, i);
            if (n == 0) {
                AppendEscapedByte(out, c);
                ++i;
            } else {
                out.append(bytes.substr(i, n));
                i += n;
            }
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F)
                    AppendEscapedByte(out, c);
                else
                    out += char(c);
        }
        ++i;
    }
    out += '"';
    return out;
}

std::string JsonColor(TColor color) {
    // Tested first because clNone stands for no colour and must not be split into components.
    if (color == clNone) return "null";
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "\"#%02X%02X%02X\"", GetRValue(color), GetGValue(color), GetBValue(color));
    return buffer;
}

} // namespace kelmora::gifcli
