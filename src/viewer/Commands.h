#pragma once
// The viewer's commands: one table from which the keys, the window's menu,
// `--help`'s key list and the README's key list are all made. A new command
// is one entry of ViewerCommands() (Commands.cpp) and nothing else.
#include <functional>
#include <string>
#include <vector>

#include "platform/windowing/Input.h"

namespace kelmora {

class Tfrm_Main;

// One key of a command. Shift must be held exactly (of Shift, Ctrl and Alt),
// apart from the modifiers in Free, which may be held or not. A key that
// matches exactly wins over one that matches through Free.
struct TCommandKey {
    TKeyCode Key = 0;
    TShiftState Shift;
    TShiftState Free;
    // How the key lists and the menu write it ("Ctrl+O"); keys of a command
    // that write the same (the main and the keypad plus) are listed once.
    std::string Text;
};

struct TViewerCommand {
    // As the menu and the key lists name it.
    std::string Name;
    std::vector<TCommandKey> Keys;
    std::function<void(Tfrm_Main&)> Run;
    // Empty: always enabled. A disabled command's key is left to the window.
    std::function<bool(const Tfrm_Main&)> Enabled;

    // A switch's state, ticked in the menu; empty: not a switch.
    std::function<bool(const Tfrm_Main&)> Checked = {};

    bool IsEnabled(const Tfrm_Main& form) const { return !Enabled || Enabled(form); }
    // Its keys' texts, each once, joined by ", " ("Ctrl+Q, Ctrl+W").
    std::string KeysText() const;
};

// The table, in menu order.
const std::vector<TViewerCommand>& ViewerCommands();

// The command a key runs, or nullptr.
const TViewerCommand* FindCommandForKey(TKeyCode key, TShiftState shift);
// By name, or nullptr.
const TViewerCommand* FindCommand(const std::string& name);

// Runs the key's command when it is enabled. The key is taken (set to 0)
// before the command runs: a command may raise, and the key is ours either way.
void RunCommandKey(Tfrm_Main& form, TKeyCode& key, TShiftState shift);

// The right mouse button's menu at x, y of the client area: every command
// of the table, with its keys, greyed while disabled; the one chosen runs.
void ShowCommandMenu(Tfrm_Main& form, int x, int y);

// "  Space                 Start / Stop\n" for each command with keys, for --help.
std::string CommandKeysHelp();
// "- Space: \"Start / Stop\"\n" for each command with keys, for the README.
std::string CommandKeysMarkdown();

// ---- what the newer commands do to the window; their logic lives in
// StatusLine, Timing, Browse, Save and InfoDialog.

// The status line's height while shown, else 0: the client area is the
// designed one with this below it.
int StatusLineHeight(const Tfrm_Main& form);
void SetStatusLineVisible(Tfrm_Main& form, bool visible);
// Shows the picture's and the playback's state in it.
void UpdateStatusLine(Tfrm_Main& form);
// After a change of form.Timing: the frame shown plays at its new interval.
void TimingChanged(Tfrm_Main& form);

// LoadFile, then the caption names the file.
void OpenFile(Tfrm_Main& form, const std::string& fileName);
// The first file opened, the others browsed with StepFile.
void OpenFiles(Tfrm_Main& form, const std::vector<std::string>& fileNames);
// Page Down (1) and Page Up (-1): the next or previous GIF; one that fails
// shows its box and the step goes on, each file tried once.
void StepFile(Tfrm_Main& form, int direction);
// Ctrl+S: the picture shown as a PNG; Ctrl+Shift+S: the image as a GIF;
// each through a save dialog. A failure raises with the reason.
void SavePicture(Tfrm_Main& form);
void SaveGIF(Tfrm_Main& form);
// Ctrl+I: the information dialog; choosing a frame's row stops playback
// and shows that frame.
void ShowInformation(Tfrm_Main& form);

} // namespace kelmora
