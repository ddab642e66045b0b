/*
 * Turns a JSON text into a tree of values that a test can walk and compare. One cursor moves
 * forward over the text: a value is recognised by its first character, handed to the routine for
 * its kind, and objects and arrays come back to the same entry point for what they contain. Each
 * routine leaves the cursor just past what it consumed, which the next one relies on. The first
 * error throws with the offset reached, so no partial tree is returned. Numbers with a fraction or
 * exponent are refused.
 */
#pragma once
// A strict little JSON reader for the tool's output: enough to parse it, and
// strict enough that malformed output fails the test. \u00XX escapes come
// back as the single byte XX (the tool's way of writing bytes that are not
// UTF-8); other \uXXXX escapes become UTF-8.
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelmora::minijson {

struct Value;
using Array = std::vector<Value>;
using Object = std::map<std::string, Value>;

struct Value {
    // A default-made value is null, because nullptr_t is the first alternative. The accessors
    // below use std::get, so asking for the wrong kind throws std::bad_variant_access instead of
    // converting.
    std::variant<std::nullptr_t, bool, std::int64_t, std::string, Array, Object> Data;

    bool IsNull() const { return std::holds_alternative<std::nullptr_t>(Data); }
    bool Bool() const { return std::get<bool>(Data); }
    std::int64_t Int() const { return std::get<std::int64_t>(Data); }
    const std::string& Str() const { return std::get<std::string>(Data); }
    const Array& Arr() const { return std::get<Array>(Data); }
    const Object& Obj() const { return std::get<Object>(Data); }
    // Object member; throws when absent.
    const Value& operator[](const std::string& key) const {
        const Object& o = Obj();
        auto it = o.find(key);
        if (it == o.end()) throw std::runtime_error("no member " + key);
        return it->second;
    }
    // Throws std::out_of_range past the end, through at().
    const Value& operator[](std::size_t index) const { return Arr().at(index); }
    // Asks whether the key exists, so a member holding null still counts; on a value that is not
    // an object it throws.
    bool Has(const std::string& key) const { return Obj().count(key) != 0; }
    bool operator==(const Value&) const = default;
};

// Holds only a view, so the text must outlive the parser; the values it returns own their strings
// and do not depend on the text.
class Parser {
public:
    explicit Parser(std::string_view text) : FText(text) {}

    Value ParseDocument() {
        Value v = ParseValue();
        SkipSpace();
        // Without this check, "1 2" would pass as 1 and text such as "nullx" as null, since
        // literals are matched only as prefixes.
        if (FPos != FText.size()) Fail("trailing text");
        return v;
    }

private:
    [[noreturn]] void Fail(const std::string& what) const {
        throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(FPos));
    }
    void SkipSpace() {
        while (FPos < FText.size() &&
               (FText[FPos] == ' ' || FText[FPos] == '\n' || FText[FPos] == '\t' || FText[FPos] == '\r'))
            ++FPos;
    }
    // Skips space first, then returns the next character without consuming it. On return FPos is a
    // valid index, which lets callers read FText[FPos] or advance by one unchecked.
    char Peek() {
        SkipSpace();
        if (FPos >= FText.size()) Fail("unexpected end");
        return FText[FPos];
    }
    void Expect(char c) {
        if (Peek() != c) Fail(std::string("expected ") + c);
        ++FPos;
    }
    // Moves the cursor only on a match, so a failed try leaves it in place for the next word. A
    // text shorter than the word yields a shorter substr and simply compares unequal.
    bool Literal(std::string_view word) {
        if (FText.substr(FPos, word.size()) != word) return false;
        FPos += word.size();
        return true;
    }

    Value ParseValue() {
        const char c = Peek();
        if (c == '{') return ParseObject();
        if (c == '[') return ParseArray();
        if (c == '"') return Value{ParseString()};
        if (Literal("null")) return Value{nullptr};
        if (Literal("true")) return Value{true};
        if (Literal("false")) return Value{false};
        if (c == '-' || (c >= '0' && c <= '9')) return ParseInteger();
        Fail("unexpected character");
    }

    Value ParseObject() {
        Expect('{');
        Object o;
        if (Peek() == '}') {
            ++FPos;
            return Value{std::move(o)};
        }
        for (;;) {
            // Also reached after a comma, so the trailing comma in {"a":1,} fails here on the
            // closing brace.
            if (Peek() != '"') Fail("expected key");
            std::string key = ParseString();
            Expect(':');
            // emplace keeps the first entry and reports false for a repeated key, which turns
            // {"a":1,"a":2} into an error rather than a silent choice.
            if (!o.emplace(key, ParseValue()).second) Fail("duplicate key " + key);
            if (Peek() == ',') {
                ++FPos;
                continue;
            }
            Expect('}');
            return Value{std::move(o)};
        }
    }

    Value ParseArray() {
        Expect('[');
        Array a;
        if (Peek() == ']') {
            ++FPos;
            return Value{std::move(a)};
        }
        for (;;) {
            // After a comma a value is required: in [1,] ParseValue meets the bracket and fails.
            a.push_back(ParseValue());
            if (Peek() == ',') {
                ++FPos;
                continue;
            }
            Expect(']');
            return Value{std::move(a)};
        }
    }

    Value ParseInteger() {
        const std::size_t start = FPos;
        if (FText[FPos] == '-') ++FPos;
        const std::size_t digits = FPos;
        while (FPos < FText.size() && FText[FPos] >= '0' && FText[FPos] <= '9') ++FPos;
        // The empty-run test comes first, so for a lone "-" at the end of the text FText[digits]
        // is never read. "0" and "-0" pass with one digit; "007" has three digits starting with 0
        // and fails.
        if (FPos == digits || (FText[digits] == '0' && FPos - digits > 1)) Fail("bad number");
        if (FPos < FText.size() && (FText[FPos] == '.' || FText[FPos] == 'e' || FText[FPos] == 'E'))
            Fail("only integers expected");
        // The range matched includes the minus sign. A number too large for long long makes stoll
        // throw std::out_of_range, not the parser's own error.
        return Value{std::int64_t(std::stoll(std::string(FText.substr(start, FPos - start))))};
    }

    std::string ParseString() {
        // Space is skipped only before the opening quote; from here characters are read directly,
        // so spaces inside the string are kept.
        Expect('"');
        std::string out;
        for (;;) {
            if (FPos >= FText.size()) Fail("unterminated string");
            // Unsigned, so that bytes from 0x80 up are not negative and mistaken for control
            // characters below; they are copied through unchanged and not checked as UTF-8.
            const unsigned char c = static_cast<unsigned char>(FText[FPos++]);
            if (c == '"') return out;
            if (c < 0x20) Fail("raw control character in string");
            if (c != '\\') {
                out += char(c);
                continue;
            }
            if (FPos >= FText.size()) Fail("unterminated escape");
            const char e = FText[FPos++];
            switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u':
                    AppendCodePoint(out, Hex4());
                    break;
                default:
                    Fail("bad escape");
            }
        }
    }

    unsigned Hex4() {
        // FPos never passes the end, so the subtraction cannot wrap.
        if (FText.size() - FPos < 4) Fail("short \\u escape");
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = FText[FPos++];
            // Each digit pushes the earlier ones up four bits: 20AC grows as 0x2, 0x20, 0x20A,
            // 0x20AC.
            v <<= 4;
            if (h >= '0' && h <= '9')
                v |= unsigned(h - '0');
            else if (h >= 'a' && h <= 'f')
                v |= unsigned(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                v |= unsigned(h - 'A' + 10);
            else
                Fail("bad hex digit");
        }
        return v;
    }

    static void AppendCodePoint(std::string& out, unsigned cp) {
        if (cp < 0x100) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else {
            // Three-byte form: 0x20AC splits into 0x2, 0x02 and 0x2C, giving the bytes E2 82 AC.
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }

    std::string_view FText;
    std::size_t FPos = 0;
};

inline Value Parse(std::string_view text) { return Parser(text).ParseDocument(); }

} // namespace kelmora::minijson
