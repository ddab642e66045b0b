// The viewer's table of commands: which key runs which command, and the key
// lists made from it (--help's and the README's).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "viewer/Commands.h"
#include "viewer/Program.h"

namespace kelmora {
namespace {

// Looks the key up in the viewer's table and returns the command's name. A null result becomes an
// empty string, which is how the cases below write "no command".
std::string CommandFor(TKeyCode key, TShiftState shift) {
    const TViewerCommand* c = FindCommandForKey(key, shift);
    return c == nullptr ? "" : c->Name;
}

TEST(ViewerCommands, KeysRunTheirCommandsWithTheModifiersTheyAllow) {
    struct Case {
        TKeyCode Key;
        TShiftState Shift;
        std::string Command;
    };
    // Whether an extra Shift is tolerated depends on the entry: Ctrl+Shift+O still loads a file,
    // while Ctrl+Shift+C finds nothing.
    const Case cases[] = {
        {VK_SPACE, {}, "Start / Stop"},
        {VK_SPACE, {ssShift}, "Start / Stop"},
        {VK_SPACE, {ssCtrl}, ""},
        {VK_SPACE, {ssAlt}, ""},
        {'O', {ssCtrl}, "Load file"},
        {'O', {ssCtrl, ssShift}, "Load file"},
        {'O', {}, ""},
        {'0', {ssCtrl}, "Reset size"},
        {'0', {}, ""},
        {VK_OEM_PLUS, {}, "Grow"},
        {VK_OEM_PLUS, {ssShift}, "Grow"}, // "+" is Shift+"=" on many layouts
        // Ctrl with plus and minus zooms.
        {VK_ADD, {ssCtrl}, "Zoom in"},
        {VK_OEM_PLUS, {ssCtrl, ssShift}, "Zoom in"},
        {VK_OEM_MINUS, {ssCtrl}, "Zoom out"},
        {'F', {}, "Fit to window"},
        {VK_F11, {}, "Full screen"},
        {VK_ESCAPE, {}, "Leave full screen"},
        {VK_LEFT, {ssShift}, "Scroll left"},
        {VK_DOWN, {ssShift}, "Scroll down"},
        {VK_OEM_MINUS, {}, "Shrink"},
        {VK_SUBTRACT, {}, "Shrink"},
        {VK_OEM_MINUS, {ssAlt}, ""},
        {'T', {}, "Transparent"},
        {'T', {ssCtrl}, ""},
        {'C', {ssCtrl}, "Copy"},
        {'C', {ssCtrl, ssShift}, ""},
        {'C', {ssCtrl, ssAlt}, ""},
        {'V', {ssCtrl}, "Paste"},
        {'Q', {ssCtrl}, "Close"},
        {'W', {ssCtrl, ssShift}, "Close"},
        {'Q', {}, ""},
        // Mouse buttons held do not count as modifiers.
        {VK_SPACE, {ssLeft}, "Start / Stop"},
    };
    // EXPECT lets the loop go on after a mismatch, so one run reports each wrong row, with its key
    // code.
    for (const Case& c : cases) EXPECT_EQ(CommandFor(c.Key, c.Shift), c.Command) << "key " << c.Key;
}

TEST(ViewerCommands, EveryEntryIsCompleteAndReachedByItsOwnKeys) {
    const auto& table = ViewerCommands();
    // Taken by reference on purpose: the checks below compare addresses with the table's own
    // entries, and a copy would never match.
    for (const TViewerCommand& c : table) {
        EXPECT_FALSE(c.Name.empty());
        EXPECT_TRUE(bool(c.Run)) << c.Name;
        // A lookup by name yields a single entry, so of two entries sharing a name at least one
        // fails here.
        EXPECT_EQ(FindCommand(c.Name), &c) << c.Name << " named twice";
        for (const TCommandKey& k : c.Keys) {
            EXPECT_FALSE(k.Text.empty()) << c.Name;
            // Each key, held as written, reaches its own command.
            EXPECT_EQ(FindCommandForKey(k.Key, k.Shift), &c) << c.Name << " " << k.Text;
        }
    }
}

// Returns the file's bytes unchanged, line ends included. A file that cannot be opened gives an
// empty string, which the caller then notices by the absent marker.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ViewerCommands, TheReadmeAndHelpListTheTablesKeys) {
    const std::string readme = ReadFile(KELMORA_README);
    // Both markers include their line end, so the text between them starts on a fresh line and can
    // be compared whole.
    const std::string begin = "<!-- keys: made from the command table -->\n", end = "<!-- end of keys -->\n";
    const auto from = readme.find(begin), to = readme.find(end);
    ASSERT_NE(from, std::string::npos) << "README.md has no key list";
    ASSERT_NE(to, std::string::npos);
    // With the first marker found at 100 and 43 characters long, and the second at 500, the list
    // starts at 143 and is 357 characters long.
    EXPECT_EQ(readme.substr(from + begin.size(), to - from - begin.size()), CommandKeysMarkdown())
        << "README.md's key list differs from the command table; this is the list it should have";
    // Searching for the joined text proves that the list stands directly between the two
    // neighbouring parts of the help.
    EXPECT_NE(ViewerUsage().find("menu):\n" + CommandKeysHelp() + "Exit status"), std::string::npos);
    EXPECT_NE(CommandKeysHelp().find("  Ctrl+Q, Ctrl+W        Close\n"), std::string::npos);
}

} // namespace
} // namespace kelmora
