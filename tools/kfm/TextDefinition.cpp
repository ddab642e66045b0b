/*
 * Parses the text form of a nested part definition into a tree of nodes and collects the paths of
 * the files embedded in it. The parser holds one current token and a position just past it; Next
 * advances both, and the grammar methods decide by looking at that token. Part calls itself for
 * nested objects and Value for each property, and both return with the current token just after
 * what they read. Binary values are the exception: Binary reads characters straight from the
 * shared position and returns to tokens at the closing brace. Syntax errors leave through Fail as
 * an EReadError with the file name and line.
 */
#include "kfm/TextDefinition.h"

#include <cctype>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

namespace kelmora::kfm {

namespace {

// Largest file a binary value may take in.
constexpr std::uintmax_t MaxEmbeddedFile = std::uintmax_t(64) << 20;

enum class TToken { Name, Integer, String, Symbol, End };

// An instance parses one text once: the position only moves forward, and Parse moves the file list
// out.
class TParser {
public:
    // Reads the first token at once, as the grammar methods expect a current token on entry.
    TParser(const std::string& text, const std::filesystem::path& fileName) : FText(text), FFile(fileName) { Next(); }

    TParseResult Parse() {
        TParseResult result;
        result.Root = Part(0);
        // A text holds exactly one root part; only space and comments may follow its end.
        if (FKind != TToken::End) Fail("text after the last end");
        result.Files = std::move(FFiles);
        return result;
    }

private:
    // Reports the line where the current token starts, not where scanning has reached.
    [[noreturn]] void Fail(const std::string& what) const {
        throw EReadError(FFile.filename().string() + ":" + std::to_string(FTokenLine) + ": " + what);
    }

    // ---- tokens
    void SkipSpace() {
        while (FAt < FText.size()) {
            const char c = FText[FAt];
            // Tested before isspace, which also accepts a newline and would leave the line
            // uncounted.
            if (c == '\n') {
                ++FLine;
                ++FAt;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++FAt;
            } else if (c == '/' && FAt + 1 < FText.size() && FText[FAt + 1] == '/') {
                while (FAt < FText.size() && FText[FAt] != '\n') ++FAt;
            } else {
                break;
            }
        }
    }

    void Next() {
        SkipSpace();
        // Taken after the skip, so that blank lines and comments before a token do not shift its
        // reported line.
        FTokenLine = FLine;
        FValue.clear();
        if (FAt >= FText.size()) {
            FKind = TToken::End;
            return;
        }
        const char c = FText[FAt];
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            while (FAt < FText.size() && (std::isalnum(static_cast<unsigned char>(FText[FAt])) || FText[FAt] == '_'))
                FValue += FText[FAt++];
            FKind = TToken::Name;
        } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-') {
            // Takes the first digit or the minus sign; the loop then adds digits only, so 12ab
            // becomes the integer 12 and the name ab.
            FValue += FText[FAt++];
            while (FAt < FText.size() && std::isdigit(static_cast<unsigned char>(FText[FAt]))) FValue += FText[FAt++];
            if (FValue == "-") Fail("a digit must follow '-'");
            FKind = TToken::Integer;
        } else if (c == '\'') {
            ++FAt;
            for (;;) {
                if (FAt >= FText.size() || FText[FAt] == '\n') Fail("string not closed on its line");
                // A doubled quote stands for one quote and a single one ends the string: 'it''s'
                // gives it's.
                if (FText[FAt] == '\'') {
                    if (FAt + 1 < FText.size() && FText[FAt + 1] == '\'') {
                        FValue += '\'';
                        FAt += 2;
                        continue;
                    }
                    ++FAt;
                    break;
                }
                FValue += FText[FAt++];
            }
            FKind = TToken::String;
        } else {
            // Any other character becomes a one-character symbol; the grammar refuses those it has
            // no use for.
            FValue = std::string(1, c);
            ++FAt;
            FKind = TToken::Symbol;
        }
    }

    // An empty value matches any token of the kind.
    bool Is(TToken kind, const std::string& value = {}) const {
        return FKind == kind && (value.empty() || FValue == value);
    }
    std::string Expect(TToken kind, const std::string& what, const std::string& value = {}) {
        if (!Is(kind, value)) Fail("expected " + what);
        // Copied before Next, which clears FValue.
        std::string v = FValue;
        Next();
        return v;
    }

    // ---- structure
    TDefinitionNode Part(int depth) {
        // The root has depth 0. Checking before going deeper bounds the recursion on deeply nested
        // input.
        if (depth > MaxDefinitionDepth) Fail("parts nested too deep");
        Expect(TToken::Name, "'object'", "object");
        TDefinitionNode node;
        node.Name = Expect(TToken::Name, "the part's name");
        Expect(TToken::Symbol, "':' after the part's name", ":");
        node.ClassName = Expect(TToken::Name, "the part's class");
        // The words end and object are special only at the start of an entry; as a part's name,
        // its class or a name after a dot they are ordinary names.
        while (!Is(TToken::Name, "end")) {
            if (Is(TToken::Name, "object")) {
                // Children and properties may be mixed in the text; each list keeps its own order.
                node.Children.push_back(Part(depth + 1));
                continue;
            }
            if (Is(TToken::End)) Fail("missing 'end' of " + node.Name);
            if (!Is(TToken::Name)) Fail("expected a property, 'object' or 'end'");
            std::string path = Expect(TToken::Name, "a property name");
            while (Is(TToken::Symbol, ".")) {
                Next();
                path += "." + Expect(TToken::Name, "a property name after '.'");
            }
            Expect(TToken::Symbol, "'=' after " + path, "=");
            // Appended without looking for an earlier entry of the same path, so a repeated
            // property is kept twice.
            node.Properties.emplace_back(path, Value());
        }
        Next();
        return node;
    }

    TValue Value() {
        TValue v;
        if (Is(TToken::Integer)) {
            std::int64_t n = 0;
            try {
                // Read as 64 bits and then held to the 32-bit range: 2147483648 converts here but
                // is refused below. The catch covers digits too long even for 64 bits.
                n = std::stoll(FValue);
            } catch (...) {
                Fail("integer out of range: " + FValue);
            }
            if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
                Fail("integer out of range: " + FValue);
            v.Type = TValueType::vaInt32;
            v.Integer = n;
            Next();
        } else if (Is(TToken::String)) {
            v.Type = TValueType::vaString;
            v.Text = FValue;
            Next();
            // Joined pieces let a long string span lines, since one literal must close on its own
            // line: 'ab' + 'cd' gives abcd.
            while (Is(TToken::Symbol, "+")) {
                Next();
                v.Text += Expect(TToken::String, "a string after '+'");
            }
        } else if (Is(TToken::Name)) {
            // The comparison is case-sensitive, so true in lower case is an ordinary identifier.
            v.Type = FValue == "True"    ? TValueType::vaTrue
                     : FValue == "False" ? TValueType::vaFalse
                                         : TValueType::vaIdent;
            if (v.Type == TValueType::vaIdent) v.Text = FValue;
            Next();
        } else if (Is(TToken::Symbol, "[")) {
            v.Type = TValueType::vaSet;
            Next();
            while (!Is(TToken::Symbol, "]")) {
                // A comma is required before each element but the first. [] is an empty set, while
                // [a,] fails because a name must follow the comma.
                if (!v.Elements.empty()) Expect(TToken::Symbol, "',' or ']'", ",");
                v.Elements.push_back(Expect(TToken::Name, "a set element"));
            }
            Next();
        } else if (Is(TToken::Symbol, "{")) {
            v.Type = TValueType::vaBinary;
            // Called with the brace still as the current token, so the position is on the first
            // raw character; a Next before it would swallow hex digits as a name or number.
            v.Bytes = Binary();
        } else {
            Fail("expected a value");
        }
        return v;
    }

    // Hex digits and file items up to the closing brace, read as raw text.
    std::vector<std::uint8_t> Binary() {
        std::vector<std::uint8_t> out;
        std::string hex;
        for (;;) {
            SkipSpace();
            // Set by hand because hex digits are read without Next, and Fail reports this line.
            FTokenLine = FLine;
            if (FAt >= FText.size()) Fail("binary value not closed");
            const char c = FText[FAt];
            if (c == '}') {
                ++FAt;
                break;
            }
            // The f of file is itself a hex digit, so the word is tested for first. No hex data is
            // lost by this, as i is not a hex digit.
            if (std::isxdigit(static_cast<unsigned char>(c)) && !StartsWord("file")) {
                hex += c;
                ++FAt;
                // Digits pair up across spaces, line ends and comments: 4 1 gives the byte 41.
                if (hex.size() == 2) {
                    out.push_back(std::uint8_t(std::stoi(hex, nullptr, 16)));
                    hex.clear();
                }
                continue;
            }
            // A file item may only start on a whole byte.
            if (!hex.empty()) Fail("odd number of hex digits");
            Next();
            bool sized = false;
            if (Is(TToken::Name, "sized")) {
                sized = true;
                Next();
            }
            if (!Is(TToken::Name, "file")) Fail("expected hex bytes, 'file' or 'sized file' in a binary value");
            Next();
            if (!Is(TToken::String)) Fail("expected a quoted file name after 'file'");
            // The file name stays the current token here, as a Next would read the hex digits
            // after it as a token.
            Embed(out, FValue, sized);
        }
        if (!hex.empty()) Fail("odd number of hex digits");
        // Only now is the token after the brace read, so Value returns in the same state as for
        // its other kinds.
        Next();
        return out;
    }

    bool StartsWord(const char* word) const { return FText.compare(FAt, std::strlen(word), word) == 0; }

    void Embed(std::vector<std::uint8_t>& out, const std::string& name, bool sized) {
        // Names are relative to the definition file's directory, not the working directory; an
        // absolute name replaces it.
        const std::filesystem::path path = FFile.parent_path() / name;
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        if (ec) Fail("cannot read file " + name);
        // Checked before the buffer is allocated. The limit also keeps the size within the four
        // bytes of the prefix.
        if (size > MaxEmbeddedFile) Fail("file too large to embed: " + name);
        std::ifstream in(path, std::ios::binary);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size())))
            Fail("cannot read file " + name);
        // The size goes before the content, lowest byte first: 300 bytes give 2C 01 00 00.
        if (sized)
            for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(std::uint32_t(size) >> (8 * i)));
        out.insert(out.end(), bytes.begin(), bytes.end());
        // Recorded only once the content is in; a file embedded twice is listed twice.
        FFiles.push_back(path);
    }

    // A reference, so the text must outlive the parser.
    const std::string& FText;
    std::filesystem::path FFile;
    std::size_t FAt = 0;
    int FLine = 1;
    int FTokenLine = 1;
    TToken FKind = TToken::End;
    std::string FValue;
    std::vector<std::filesystem::path> FFiles;
};

} // namespace

// Here fileName is not opened: it names the source in errors and gives the directory for embedded
// files.
TParseResult ParseTextDefinition(const std::string& text, const std::filesystem::path& fileName) {
    return TParser(text, fileName).Parse();
}

TParseResult ParseTextDefinitionFile(const std::filesystem::path& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) throw EFOpenError(Format(strings::SFOpenError, fileName.string().c_str()));
    std::ostringstream text;
    // An empty file leaves the text empty, and the parser then fails with a message that it
    // expected 'object'.
    text << in.rdbuf();
    return ParseTextDefinition(text.str(), fileName);
}

} // namespace kelmora::kfm
