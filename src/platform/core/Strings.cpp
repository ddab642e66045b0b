// The one string table of fixed error texts, and the format helper that fills them.
#include "platform/core/Strings.h"

#include <cstdarg>
#include <cstdio>

namespace kelmora {

// Formats in two passes: vsnprintf with no buffer gives the length, then the text goes into a
// string of that size. One pass uses up a va_list, hence the copy for the first. A formatting
// error and an empty result both return an empty string.
std::string Format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        // One more than the length, because vsnprintf also writes a terminating zero, which the
        // second resize drops: 28 characters take 29 bytes here.
        out.resize(std::size_t(n) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, args);
        out.resize(std::size_t(n));
    }
    va_end(args);
    return out;
}

std::string PrintableText(std::string_view text) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    auto escape = [&out](unsigned byte) {
        out += "\\x";
        out += Hex[byte >> 4];
        out += Hex[byte & 15];
    };
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned c = p[i];
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F)
                escape(c);
            else
                out += char(c);
            ++i;
            continue;
        }
        // The length of a well-formed sequence starting here, 0 if none.
        std::size_t len = 0;
        unsigned code = 0;
        if (c >= 0xC2 && c <= 0xDF)
            len = 2, code = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF)
            len = 3, code = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4)
            len = 4, code = c & 0x07;
        // Tested before the continuation bytes are read, so a sequence cut short by the end of
        // text is not read past it.
        bool valid = len != 0 && i + len <= n;
        for (std::size_t k = 1; valid && k < len; ++k) {
            valid = (p[i + k] & 0xC0) == 0x80;
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        // No overlong forms, surrogates or code points past U+10FFFF.
        if (valid)
            valid = !(len == 3 && code < 0x800) && !(len == 4 && code < 0x10000) && code <= 0x10FFFF &&
                    !(code >= 0xD800 && code <= 0xDFFF);
        if (!valid) {
            // Only the lead byte is consumed. The bytes after it are examined afresh and may begin
            // a valid sequence.
            escape(c);
            ++i;
        } else if (code >= 0x80 && code <= 0x9F) {
            // C1 controls (CSI among them) as their code point.
            escape(code);
            // U+009B is stored as C2 9B: code is (2 << 6) | 0x1B = 0x9B, so the two bytes become
            // the single escape \x9B.
            i += len;
        } else {
            out.append(text.substr(i, len));
            i += len;
        }
    }
    return out;
}

bool SameText(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

} // namespace kelmora
