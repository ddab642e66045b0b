/*
 * Builds one table of the viewer's commands and serves key presses, the context menu and both key
 * lists from it, so they cannot drift apart. A key press goes through RunCommandKey and
 * FindCommandForKey to an entry's Run; the menu goes there by the index chosen, which is the
 * entry's place in the table. Run acts on the form it is given, either through the form's own
 * handlers or through the functions at the end, which save, step through files and show
 * information. Whatever changes speed or delays must finish with TimingChanged, which brings the
 * animator and the status line up to date.
 */
#include "viewer/Commands.h"

#include <algorithm>

#include "viewer/Frames.h"
#include "viewer/InfoDialog.h"
#include "viewer/Main.h"
#include "viewer/Save.h"

namespace kelmora {

namespace {

// The state may also hold mouse buttons; only Shift, Ctrl and Alt are kept, so a held button
// cannot spoil the equality test in Matches.
TShiftState Modifiers(TShiftState shift) {
    TShiftState out;
    for (TShiftStateItem m : {ssShift, ssCtrl, ssAlt})
        if (shift.Contains(m)) out.Include(m);
    return out;
}

// With exact set, the held modifiers must equal k.Shift. Otherwise those in k.Free are dropped
// from the held ones first: Ctrl+Shift+O becomes Ctrl and matches "Load file", while Ctrl+Alt+O
// still fails because Alt is not free there.
bool Matches(const TCommandKey& k, TKeyCode key, TShiftState shift, bool exact) {
    if (k.Key != key) return false;
    TShiftState held = Modifiers(shift);
    if (!exact)
        for (TShiftStateItem m : {ssShift, ssCtrl, ssAlt})
            if (k.Free.Contains(m)) held.Exclude(m);
    return held == k.Shift;
}

const TShiftState None{};
const TShiftState Ctrl{ssCtrl};
// Its meaning depends on its place in a key entry: in second place Shift must be held (the scroll
// commands), in third place Shift is merely tolerated.
const TShiftState AnyShift{ssShift};

// The order counts twice: the menu lists the entries as they stand here, and of two entries that
// match a key in the same pass the earlier one wins. The lambdas capture no form, so the one table
// serves whichever form is passed in.
std::vector<TViewerCommand> MakeCommands() {
    std::vector<TViewerCommand> t;
    // The designed window's commands: each calls the handler its control calls.
    t.push_back({"Start / Stop",
                 {{VK_SPACE, None, AnyShift, "Space"}},
                 [](Tfrm_Main& f) { f.btn_StartStopClick(f.btn_StartStop); },
                 {}});
    t.push_back(
        {"Load file", {{'O', Ctrl, AnyShift, "Ctrl+O"}}, [](Tfrm_Main& f) { f.btn_LoadClick(f.btn_Load); }, {}});
    t.push_back({"Reset size",
                 {{'0', Ctrl, AnyShift, "Ctrl+0"}},
                 [](Tfrm_Main& f) { f.btn_ResetSizeClick(f.btn_ResetSize); },
                 {}});
    // The up-down's own arrows: its position moves (not past its range) and
    // its handler runs, so the labels follow.
    t.push_back({"Grow",
                 {{VK_OEM_PLUS, None, AnyShift, "+"}, {VK_ADD, None, AnyShift, "+"}},
                 [](Tfrm_Main& f) { f.scr_Horizontal->ArrowClick(btNext); },
                 {}});
    t.push_back({"Shrink",
                 {{VK_OEM_MINUS, None, AnyShift, "-"}, {VK_SUBTRACT, None, AnyShift, "-"}},
                 [](Tfrm_Main& f) { f.scr_Horizontal->ArrowClick(btPrev); },
                 {}});
    // As a click on the check box: its tick and the animator stay together.
    t.push_back({"Transparent",
                 {{'T', None, {}, "T"}},
                 [](Tfrm_Main& f) {
                     // The box flips before the handler runs, the same order as a user's click,
                     // which is reported with the state already changed.
                     f.chk_Transparent->SetChecked(!f.chk_Transparent->Checked());
                     f.chk_TransparentClick(f.chk_Transparent);
                 },
                 {},
                 [](const Tfrm_Main& f) { return f.chk_Transparent->Checked(); }});
    t.push_back({"Copy", {{'C', Ctrl, {}, "Ctrl+C"}}, [](Tfrm_Main& f) { f.CopyImage(); }, {}});
    t.push_back({"Paste", {{'V', Ctrl, {}, "Ctrl+V"}}, [](Tfrm_Main& f) { f.PasteImage(); }, {}});
    // Around the designed window
    t.push_back({"Status line",
                 {{'B', None, {}, "B"}},
                 [](Tfrm_Main& f) { SetStatusLineVisible(f, StatusLineHeight(f) == 0); },
                 {},
                 [](const Tfrm_Main& f) { return StatusLineHeight(f) > 0; }});
    // The window around the picture: zoom in quarters of the image's size,
    // fit, full screen, and scrolling a picture larger than the window.
    t.push_back(
        {"Fit to window", {{'F', None, {}, "F"}}, [](Tfrm_Main& f) { f.PictureView().FitPictureToWindow(); }, {}});
    // Ctrl is not free in "Grow", so Ctrl with plus arrives here and not there. The main and the
    // numeric plus key share one text, which the key lists show once.
    t.push_back({"Zoom in",
                 {{VK_OEM_PLUS, Ctrl, AnyShift, "Ctrl++"}, {VK_ADD, Ctrl, AnyShift, "Ctrl++"}},
                 [](Tfrm_Main& f) { f.PictureView().ZoomIn(); },
                 {}});
    t.push_back({"Zoom out",
                 {{VK_OEM_MINUS, Ctrl, AnyShift, "Ctrl+-"}, {VK_SUBTRACT, Ctrl, AnyShift, "Ctrl+-"}},
                 [](Tfrm_Main& f) { f.PictureView().ZoomOut(); },
                 {}});
    t.push_back(
        {"Full screen", {{VK_F11, None, {}, "F11"}}, [](Tfrm_Main& f) { f.PictureView().ToggleFullScreen(); }, {}});
    t.push_back({"Leave full screen",
                 {{VK_ESCAPE, None, {}, "Esc"}},
                 [](Tfrm_Main& f) { f.PictureView().LeaveFullScreen(); },
                 [](const Tfrm_Main& f) { return f.FullScreen(); }});
    // The arrow keys serve two sets of commands, told apart by Shift alone: Shift+Left scrolls,
    // Left steps a frame. Neither entry has a free modifier; freeing Shift on the frame steps
    // would blur that line.
    t.push_back({"Scroll left",
                 {{VK_LEFT, AnyShift, {}, "Shift+Left"}},
                 [](Tfrm_Main& f) { f.PictureView().ScrollBy(-TPictureView::ScrollStep, 0); },
                 {}});
    t.push_back({"Scroll right",
                 {{VK_RIGHT, AnyShift, {}, "Shift+Right"}},
                 [](Tfrm_Main& f) { f.PictureView().ScrollBy(TPictureView::ScrollStep, 0); },
                 {}});
    t.push_back({"Scroll up",
                 {{VK_UP, AnyShift, {}, "Shift+Up"}},
                 [](Tfrm_Main& f) { f.PictureView().ScrollBy(0, -TPictureView::ScrollStep); },
                 {}});
    t.push_back({"Scroll down",
                 {{VK_DOWN, AnyShift, {}, "Shift+Down"}},
                 [](Tfrm_Main& f) { f.PictureView().ScrollBy(0, TPictureView::ScrollStep); },
                 {}});
    // Frames, by hand: a step stops playback first.
    const auto frames = [](const Tfrm_Main& f) { return CanStepFrames(*f.gif_Animator); };
    t.push_back({"Next frame",
                 {{VK_RIGHT, None, {}, "Right"}, {VK_OEM_PERIOD, None, {}, "."}},
                 [](Tfrm_Main& f) { StepFrames(*f.gif_Animator, 1); },
                 frames});
    t.push_back({"Previous frame",
                 {{VK_LEFT, None, {}, "Left"}, {VK_OEM_COMMA, None, {}, ","}},
                 [](Tfrm_Main& f) { StepFrames(*f.gif_Animator, -1); },
                 frames});
    t.push_back(
        {"First frame", {{VK_HOME, None, {}, "Home"}}, [](Tfrm_Main& f) { ShowFirstFrame(*f.gif_Animator); }, frames});
    t.push_back(
        {"Last frame", {{VK_END, None, {}, "End"}}, [](Tfrm_Main& f) { ShowLastFrame(*f.gif_Animator); }, frames});
    // Speed and timing
    t.push_back({"Slower",
                 {{VK_OEM_4, None, {}, "["}},
                 [](Tfrm_Main& f) {
                     // The step changes first, then TimingChanged passes it on. The strict
                     // comparison in the condition below stops the command at MinSpeedStep itself,
                     // so no step goes under it.
                     f.Timing.SlowDown();
                     TimingChanged(f);
                 },
                 [](const Tfrm_Main& f) { return f.Timing.SpeedStep() > TPlaybackTiming::MinSpeedStep; }});
    t.push_back({"Faster",
                 {{VK_OEM_6, None, {}, "]"}},
                 [](Tfrm_Main& f) {
                     f.Timing.SpeedUp();
                     TimingChanged(f);
                 },
                 [](const Tfrm_Main& f) { return f.Timing.SpeedStep() < TPlaybackTiming::MaxSpeedStep; }});
    t.push_back({"Normal speed",
                 {{VK_BACK, None, {}, "Backspace"}},
                 [](Tfrm_Main& f) {
                     f.Timing.SetSpeedStep(0);
                     TimingChanged(f);
                 },
                 {}});
    // Without keys a command can be reached through the menu or by name, and both key lists leave
    // it out.
    t.push_back({"Browser delays",
                 {},
                 [](Tfrm_Main& f) {
                     f.Timing.SetBrowserDelays(!f.Timing.BrowserDelays());
                     TimingChanged(f);
                 },
                 {},
                 [](const Tfrm_Main& f) { return f.Timing.BrowserDelays(); }});
    t.push_back({"Honour loop count",
                 {},
                 [](Tfrm_Main& f) { f.Timing.SetHonourLoopCount(!f.Timing.HonourLoopCount()); },
                 {},
                 [](const Tfrm_Main& f) { return f.Timing.HonourLoopCount(); }});
    // Files
    t.push_back({"Next file",
                 {{VK_NEXT, None, {}, "Page Down"}, {'N', None, {}, "N"}},
                 [](Tfrm_Main& f) { StepFile(f, 1); },
                 {}});
    t.push_back({"Previous file",
                 {{VK_PRIOR, None, {}, "Page Up"}, {'P', None, {}, "P"}},
                 [](Tfrm_Main& f) { StepFile(f, -1); },
                 {}});
    t.push_back({"Information", {{'I', Ctrl, {}, "Ctrl+I"}}, [](Tfrm_Main& f) { ShowInformation(f); }, {}});
    t.push_back({"Save picture as PNG", {{'S', Ctrl, {}, "Ctrl+S"}}, [](Tfrm_Main& f) { SavePicture(f); }, {}});
    // "Save picture as PNG" has no free modifier, so Ctrl+Shift+S cannot fall through to it.
    t.push_back({"Save as GIF",
                 {{'S', TShiftState{ssCtrl, ssShift}, {}, "Ctrl+Shift+S"}},
                 [](Tfrm_Main& f) { SaveGIF(f); },
                 {}});
    t.push_back({"Close",
                 {{'Q', Ctrl, AnyShift, "Ctrl+Q"}, {'W', Ctrl, AnyShift, "Ctrl+W"}},
                 [](Tfrm_Main& f) { f.Close(); },
                 {}});
    return t;
}

} // namespace

std::string TViewerCommand::KeysText() const {
    std::vector<std::string> seen;
    std::string out;
    for (const TCommandKey& k : Keys) {
        // Keys with the same text count as one: "Grow" has two key codes but gives "+", while
        // "Next frame" gives "Right, .".
        if (std::find(seen.begin(), seen.end(), k.Text) != seen.end()) continue;
        seen.push_back(k.Text);
        if (!out.empty()) out += ", ";
        out += k.Text;
    }
    return out;
}

const std::vector<TViewerCommand>& ViewerCommands() {
    // Built on the first call and not changed afterwards, so the pointers that FindCommandForKey
    // and FindCommand return stay valid until the program ends.
    static const std::vector<TViewerCommand> Table = MakeCommands();
    return Table;
}

const TViewerCommand* FindCommandForKey(TKeyCode key, TShiftState shift) {
    // The whole table is searched for an exact match before free modifiers are considered, so an
    // entry that asks for Shift beats an earlier one that only tolerates it. Ctrl+Shift+0 finds
    // nothing in the first pass and "Reset size" in the second.
    for (bool exact : {true, false})
        for (const TViewerCommand& c : ViewerCommands())
            for (const TCommandKey& k : c.Keys)
                if (Matches(k, key, shift, exact)) return &c;
    return nullptr;
}

// The name must match in full, case included, so renaming an entry also breaks callers that look
// it up by the old name.
const TViewerCommand* FindCommand(const std::string& name) {
    for (const TViewerCommand& c : ViewerCommands())
        if (c.Name == name) return &c;
    return nullptr;
}

void RunCommandKey(Tfrm_Main& form, TKeyCode& key, TShiftState shift) {
    const TViewerCommand* c = FindCommandForKey(key, shift);
    if (c == nullptr || !c->IsEnabled(form)) return;
    // Zero marks the key as used, and it is set before Run so that it holds even if the command
    // raises. A key with no command, or with a disabled one, is left as it came.
    key = 0;
    c->Run(form);
}

void ShowCommandMenu(Tfrm_Main& form, int x, int y) {
    const auto& table = ViewerCommands();
    std::vector<TPopupMenuItem> items;
    // Disabled commands get an item too; leaving one out would shift the indexes and run the wrong
    // entry. Checked is tested before it is called, because calling an empty std::function throws.
    for (const TViewerCommand& c : table)
        items.push_back({c.Name, c.KeysText(), c.IsEnabled(form), bool(c.Checked), c.Checked && c.Checked(form)});
    const int chosen = GetWindowSystem().PopupMenu(form.Handle(), x, y, items);
    // Asked again: the menu was modal, and the state may have moved on.
    if (chosen < 0 || chosen >= int(table.size()) || !table[std::size_t(chosen)].IsEnabled(form)) return;
    table[std::size_t(chosen)].Run(form);
}

std::string CommandKeysHelp() {
    std::string out;
    for (const TViewerCommand& c : ViewerCommands()) {
        const std::string keys = c.KeysText();
        if (keys.empty()) continue;
        std::string line = "  " + keys;
        // Names line up at column 24: "  Ctrl+O" is 8 characters long and gets 16 spaces. Keys
        // that reach the column or pass it still get one space.
        line.append(line.size() < 24 ? 24 - line.size() : 1, ' ');
        out += line + c.Name + '\n';
    }
    return out;
}

std::string CommandKeysMarkdown() {
    std::string out;
    for (const TViewerCommand& c : ViewerCommands()) {
        std::string keys;
        for (const TCommandKey& k : c.Keys) {
            // The backticks make the substring search compare whole keys: "`+`" is not found
            // inside "`Ctrl++`", though a bare "+" would be.
            const std::string quoted = "`" + k.Text + "`";
            if (keys.find(quoted) != std::string::npos) continue;
            keys += (keys.empty() ? "" : ", ") + quoted;
        }
        if (keys.empty()) continue;
        out += "- " + keys + ": " + c.Name + '\n';
    }
    return out;
}

// ---- what the newer commands do to the window

int StatusLineHeight(const Tfrm_Main& form) { return form.StatusLine->Visible() ? form.StatusLine->Height() : 0; }

void SetStatusLineVisible(Tfrm_Main& form, bool visible) {
    TStatusLine& line = *form.StatusLine;
    // Without this return, a repeated call would grow or shrink the window again although the line
    // had not changed.
    if (visible == line.Visible()) return;
    const int height = line.Height();
    line.SetVisible(visible);
    // The picture's area keeps its size; full screen keeps the screen's.
    if (!form.FullScreen()) form.SetClientHeight(form.ClientHeight() + (visible ? height : -height));
}

// Takes a fresh snapshot of the form's state; the animator must have an image, even if that holds
// no frames.
void UpdateStatusLine(Tfrm_Main& form) {
    const TGIFAnimator& animator = *form.gif_Animator;
    TStatusInfo info;
    info.FileName = form.State.FileName;
    info.Pasted = form.State.Pasted;
    const TGIFImage& image = *animator.Image();
    info.FrameCount = image.FrameCount();
    info.Frame = animator.FrameIndex();
    // With no frame shown, or an index past the image's frames, FrameAt is not called and DelayMs
    // keeps its initial value.
    if (info.Frame >= 0 && info.Frame < info.FrameCount) info.DelayMs = image.FrameAt(info.Frame)->DelayTime();
    info.ImageWidth = image.ScreenWidth();
    info.ImageHeight = image.ScreenHeight();
    info.ShownWidth = animator.Width();
    info.ShownHeight = animator.Height();
    info.Playing = animator.Animate();
    info.Speed = form.Timing.SpeedText();
    form.StatusLine->SetInfo(info);
}

void TimingChanged(Tfrm_Main& form) {
    form.gif_Animator->TimingChanged();
    UpdateStatusLine(form);
}

void OpenFile(Tfrm_Main& form, const std::string& fileName) {
    form.LoadFile(fileName);
    // Reached only if LoadFile did not raise, so a file that fails to load does not get its name
    // into the caption.
    form.SetCaption(fileName);
}

void OpenFiles(Tfrm_Main& form, const std::vector<std::string>& fileNames) {
    if (fileNames.empty()) return;
    // The list is set before its first file is opened, matching the browser's start at index 0. A
    // single name sets no list, which leaves the browser free to follow that file's folder.
    if (fileNames.size() > 1) form.Browser().SetFileList(fileNames);
    OpenFile(form, fileNames.front());
}

void StepFile(Tfrm_Main& form, int direction) {
    // The order is worked out once, before any file is opened, so loading cannot disturb the walk.
    // The first file that opens ends the step: with b.gif broken, a step forwards from a.gif
    // reports b.gif and goes on to c.gif.
    for (const std::string& fileName : form.Browser().StepOrder(direction)) {
        try {
            OpenFile(form, fileName);
            return;
        } catch (...) {
            // With no application there is nobody to report to, so the error goes to the caller
            // and the remaining files are not tried.
            if (Application == nullptr) throw;
            Application->HandleException(&form);
            // An error report that ends the run (screenshot mode) ends the step.
            if (Application->Terminated()) return;
        }
    }
}

void SavePicture(Tfrm_Main& form) {
    TGIFAnimator& animator = *form.gif_Animator;
    // The frame shown when asked, also while playing goes on behind the dialog.
    const std::unique_ptr<TBitmap> picture = PictureToSave(animator);
    // The index counts from 0 and the name from 1, so the first frame proposes "-frame1.png". It
    // is read before the dialog opens, as playback may move on behind it.
    std::string fileName =
        ProposedSaveName(form.State.FileName, "-frame" + std::to_string(animator.FrameIndex() + 1) + ".png");
    if (!GetWindowSystem().SaveDialog({"Save picture as PNG", "PNG image (*.png)|*.png", "png"}, fileName)) return;
    SavePicturePNG(*picture, fileName);
}

void SaveGIF(Tfrm_Main& form) {
    std::string fileName = ProposedSaveName(form.State.FileName, "-copy.gif");
    if (!GetWindowSystem().SaveDialog({"Save as GIF", "CompuServe GIF Image (*.gif)|*.gif", "gif"}, fileName)) return;
    // The image is fetched only after the dialog has been accepted; unlike SavePicture, no frame
    // has to be held for it.
    SaveImageGIF(ImageAsRead(*form.gif_Animator, form.img_Temp->Picture()->Graphic()), fileName);
}

void ShowInformation(Tfrm_Main& form) {
    TGIFAnimator& animator = *form.gif_Animator;
    const TGIFImage& image = ImageAsRead(animator, form.img_Temp->Picture()->Graphic());
    TTableDialogOptions dialog = InformationDialog(image, form.State.FileName, animator.FrameIndex());
    // Rows stand for frame indexes, as the selected row passed in above does. Playback stops
    // first, or the next tick would move off the chosen frame. The reference to the animator has
    // to last only while the modal dialog is open.
    dialog.OnRowChosen = [&animator](int row) {
        animator.SetAnimate(false);
        animator.SetFrameIndex(row);
    };
    GetWindowSystem().TableDialog(dialog);
}

} // namespace kelmora
