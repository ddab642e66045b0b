// The window system without a display, for tests: queued messages, scripted dialogs, a readable surface.
#include "platform/headless/HeadlessWindowSystem.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/core/Strings.h"
#include "platform/graphics/RectAlgebra.h"
#include "platform/windowing/Controls.h"

namespace kelmora {

namespace {

// A file dialog's next scripted answer into fileName; false (a cancel) when
// none is left or the answer is one.
bool TakeDialogAnswer(std::deque<std::optional<std::string>>& answers, std::string& fileName) {
    // The answer leaves the queue before it is looked at, so a scripted cancel is used up like a
    // file name. On either false return fileName keeps the caller's value.
    if (answers.empty()) return false;
    std::optional<std::string> answer = std::move(answers.front());
    answers.pop_front();
    if (!answer) return false;
    fileName = *answer;
    return true;
}

} // namespace

THeadlessWindowSystem::THeadlessWindowSystem() : FUIThread(std::this_thread::get_id()) {}

THeadlessWindowSystem::~THeadlessWindowSystem() {
    std::deque<std::function<void()>> rest;
    {
        // A dying task can release objects whose destructors call Post. std::mutex is not
        // recursive, so that would deadlock under this lock; swapping into a local declared
        // outside the block delays the destruction until the lock is gone.
        std::lock_guard lock(FQueueMutex);
        rest.swap(FQueue);
    }
    // Queued tasks die here, outside the lock (they may hold shared state).
}

// Every lookup by window handle that must succeed comes through here. Handles count up from 1, so
// 0 and the handle of a destroyed window both throw.
THeadlessWindowSystem::Window& THeadlessWindowSystem::Get(TWindowHandle handle) {
    auto it = FWindows.find(handle);
    if (it == FWindows.end()) throw EInvalidOperation(Format(strings::SInvalidWindow, unsigned(handle)));
    return it->second;
}

const THeadlessWindowSystem::Window& THeadlessWindowSystem::Get(TWindowHandle handle) const {
    return const_cast<THeadlessWindowSystem*>(this)->Get(handle);
}

TWindowHandle THeadlessWindowSystem::CreateWindow(IWindowClient& client, int clientWidth, int clientHeight) {
    const TWindowHandle h = FNextHandle++;
    // A std::map keeps its elements in place when others are added or removed, so a Window& held
    // across a client call stays valid until that same window is destroyed.
    Window& w = FWindows[h];
    w.Client = &client;
    w.Width = std::max(0, clientWidth);
    w.Height = std::max(0, clientHeight);
    w.Screen.SetSize(w.Width, w.Height);
    return h;
}

void THeadlessWindowSystem::DestroyWindow(TWindowHandle handle) {
    // Its controls go with it.
    std::erase_if(FControls, [handle](const auto& entry) { return entry.second.State.Window == handle; });
    FWindows.erase(handle);
    // The client gets no ActiveChanged(false) from this. Clearing the handle also keeps a later
    // Activate from looking for the old window.
    if (FActive == handle) FActive = 0;
}

void THeadlessWindowSystem::SetCaption(TWindowHandle handle, const std::string& caption) {
    Get(handle).Caption = caption;
}

void THeadlessWindowSystem::SetClientSize(TWindowHandle handle, int clientWidth, int clientHeight) {
    Window& w = Get(handle);
    w.Width = std::max(0, clientWidth);
    w.Height = std::max(0, clientHeight);
    w.Screen.SetSize(w.Width, w.Height);
    // The whole new area must be painted again. The client is not told of the new size here;
    // UserResize and SetFullScreen do that themselves after this call.
    InvalidateRect(handle, Rect(0, 0, w.Width, w.Height));
}

void THeadlessWindowSystem::Activate(TWindowHandle handle) {
    if (FActive == handle) return;
    const TWindowHandle old = FActive;
    // Set before either client is notified, so a handler that asks for ActiveWindow sees the new
    // one, and one that activates the same window again returns at once.
    FActive = handle;
    if (old != 0)
        if (auto it = FWindows.find(old); it != FWindows.end()) it->second.Client->ActiveChanged(false);
    if (handle != 0) Get(handle).Client->ActiveChanged(true);
}

void THeadlessWindowSystem::ShowWindow(TWindowHandle handle, bool visible) {
    Window& w = Get(handle);
    // Showing a window that is already shown neither repaints nor activates it.
    if (w.Visible == visible) return;
    w.Visible = visible;
    if (visible) {
        InvalidateRect(handle, Rect(0, 0, w.Width, w.Height));
        Activate(handle);
    } else if (FActive == handle) {
        Activate(0);
    }
}

void THeadlessWindowSystem::AcceptFiles(TWindowHandle handle, bool accept) { Get(handle).AcceptFiles = accept; }

void THeadlessWindowSystem::InvalidateRect(TWindowHandle handle, const TRect& r) {
    Window& w = Get(handle);
    // The log keeps the rectangle as passed, while only the part inside the client area becomes
    // pending. In a 100 x 100 window, (-10, -10, 20, 20) is logged unchanged but leaves (0, 0, 20,
    // 20) dirty. A further (80, 80, 120, 120) then widens the pending area to the full (0, 0, 100,
    // 100), since a single rectangle holds the union.
    w.Invalidated.push_back(r);
    const TRect visible = IntersectRect(r, Rect(0, 0, w.Width, w.Height));
    if (IsRectEmpty(visible)) return;
    w.Dirty = w.Dirty ? UnionRect(*w.Dirty, visible) : visible;
}

// Lets the client draw into its own surface, then copies the affected part to Screen, which stands
// for the display. Exceptions from the client pass through: RepaintRect and UpdateWindow hand them
// to their caller, PaintPending catches them.
void THeadlessWindowSystem::Paint(TWindowHandle handle, const TRect& r) {
    Window& w = Get(handle);
    // Clipped again although InvalidateRect already did so, because the window may have shrunk
    // since, and RepaintRect passes its rectangle unclipped.
    const TRect visible = IntersectRect(r, Rect(0, 0, w.Width, w.Height));
    if (IsRectEmpty(visible)) return;
    // Counted and recorded before the client runs, so a paint that throws still shows in
    // PaintCount and LastPaintedRect.
    ++w.Paints;
    w.LastPainted = visible;
    w.Client->PaintWindow(visible);
    // The client may have destroyed its window while painting.
    auto it = FWindows.find(handle);
    if (it == FWindows.end()) return;
    Window& shown = it->second;
    const TBitmap& surface = shown.Client->Surface();
    // The copy below takes four bytes per pixel, which does not fit a paletted surface; Screen
    // then keeps its earlier pixels.
    if (surface.IsPaletted()) return;
    // The surface may be smaller than the window, and the client may have resized the window while
    // painting, so the copy is limited to what both bitmaps hold now.
    const TRect copy = IntersectRect(
        visible, Rect(0, 0, std::min(surface.Width(), shown.Width), std::min(surface.Height(), shown.Height)));
    if (IsRectEmpty(copy)) return;
    // Bytes in one row of the copy: columns 10 to 90 are 80 pixels, or 320 bytes, starting 40
    // bytes into each scan line.
    const std::size_t bytes = std::size_t(copy.Right - copy.Left) * sizeof(std::uint32_t);
    for (int y = copy.Top; y < copy.Bottom; ++y)
        std::memcpy(shown.Screen.ScanLine(y) + std::size_t(copy.Left) * sizeof(std::uint32_t),
                    surface.ScanLine(y) + std::size_t(copy.Left) * sizeof(std::uint32_t), bytes);
}

void THeadlessWindowSystem::RepaintRect(TWindowHandle handle, const TRect& r) {
    Window& w = Get(handle);
    if (!w.Visible) return;
    // What the repaint covers is no longer pending.
    if (w.Dirty) {
        const TRect d = *w.Dirty;
        // Pending painting is dropped only when r covers all of it. With (10, 10, 50, 50) dirty,
        // repainting (0, 0, 60, 60) clears it, but (0, 0, 30, 60) leaves the whole rectangle
        // pending. It is cleared before Paint so that what the client invalidates while painting
        // stays pending.
        if (r.Left <= d.Left && r.Top <= d.Top && r.Right >= d.Right && r.Bottom >= d.Bottom) w.Dirty.reset();
    }
    Paint(handle, r);
}

void THeadlessWindowSystem::UpdateWindow(TWindowHandle handle) {
    Window& w = Get(handle);
    if (!w.Visible || !w.Dirty) return;
    const TRect r = *w.Dirty;
    // Reset before painting: an invalidation made by the client during Paint then starts a new
    // pending area instead of being wiped out afterwards.
    w.Dirty.reset();
    Paint(handle, r);
}

bool THeadlessWindowSystem::PaintPending() {
    bool painted = false;
    // The handles are gathered first because a client may create or destroy windows while
    // painting, which would upset a loop over the map itself.
    std::vector<TWindowHandle> handles;
    for (const auto& [h, w] : FWindows)
        if (w.Visible && w.Dirty) handles.push_back(h);
    for (TWindowHandle h : handles) {
        auto it = FWindows.find(h);
        // An earlier window's paint may have destroyed this one or already brought it up to date.
        if (it == FWindows.end() || !it->second.Dirty) continue;
        // Taken before painting, so a paint that fails is not retried
        // until something invalidates again.
        const TRect r = *it->second.Dirty;
        it->second.Dirty.reset();
        // A paint that throws counts as work done too, so Step returns true for it.
        painted = true;
        try {
            Paint(h, r);
        } catch (...) {
            HandleDispatchException();
        }
    }
    return painted;
}

void THeadlessWindowSystem::Post(std::function<void()> task) {
    {
        // The lock covers only the queue, so other threads can post while the UI thread
        // dispatches.
        std::lock_guard lock(FQueueMutex);
        FQueue.push_back(std::move(task));
    }
    FQueueCV.notify_all();
}

// Does one piece of work and returns true, or returns false when there was none. Without a
// deadline it does not wait; with one it sleeps until a task arrives, the deadline passes or, if
// wakeOnQuit is set, Quit is called.
bool THeadlessWindowSystem::Step(std::optional<std::chrono::steady_clock::time_point> deadline, bool wakeOnQuit) {
    std::function<void()> task;
    {
        std::unique_lock lock(FQueueMutex);
        if (FQueue.empty()) {
            // Painting runs client code that may call Post, which takes this same mutex.
            lock.unlock();
            // Painting comes when no task waits, as in a real loop.
            if (PaintPending()) return true;
            if (!deadline) return false;
            lock.lock();
            // The condition is tested before sleeping, so a task posted while the lock was
            // released for painting is found at once.
            if (!FQueueCV.wait_until(lock, *deadline, [&] { return !FQueue.empty() || (wakeOnQuit && FQuit.load()); }))
                return false;
            // Only a Quit wakes the wait with nothing queued; Run then sees the flag in its loop
            // condition.
            if (FQueue.empty()) return false;
        }
        task = std::move(FQueue.front());
        FQueue.pop_front();
    }
    try {
        // Runs with the lock released and the task already off the queue, so it may post, or
        // dispatch further messages through ProcessMessages or RunUntil, without deadlock or
        // running itself twice.
        task();
    } catch (...) {
        HandleDispatchException();
    }
    return true;
}

// Dispatches until Quit is called, waiting at most 100 ms at a time when idle. Tasks still queued
// at that point stay in the queue.
void THeadlessWindowSystem::Run() {
    using Clock = std::chrono::steady_clock;
    while (!FQuit.load()) Step(Clock::now() + std::chrono::milliseconds(100), true);
    // Cleared on the way out so that Run can be used again. A Quit that came before Run makes that
    // one Run return without dispatching anything.
    FQuit = false;
}

void THeadlessWindowSystem::Quit() {
    {
        // Under the lock so that a waiting Step cannot miss the wake-up.
        std::lock_guard lock(FQueueMutex);
        FQuit = true;
    }
    FQueueCV.notify_all();
}

void THeadlessWindowSystem::ProcessMessages() {
    // Only what is queued now: a task that posts again cannot keep us here.
    std::size_t n = PendingTasks();
    // If three tasks are queued and each posts another, three run and the three new ones wait for
    // the next call.
    while (n-- > 0 && Step(std::nullopt, false)) {}
    // Step paints only when the queue is empty, so tasks posted meanwhile would otherwise hold
    // painting back.
    PaintPending();
}

bool THeadlessWindowSystem::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        // The condition is asked once more at the deadline, as the last Step may just have
        // fulfilled it.
        if (std::chrono::steady_clock::now() >= deadline) return done();
        // Quit does not cut this wait short; its flag stays set for the next Run.
        Step(deadline, false);
    }
    return true;
}

std::size_t THeadlessWindowSystem::PendingTasks() const {
    std::lock_guard lock(FQueueMutex);
    return FQueue.size();
}

void THeadlessWindowSystem::MessageBox(const std::string& text, const std::string& title, TMessageBoxIcon icon) {
    FMessageBoxes.push_back({text, title, icon});
    if (OnMessageBox) {
        // A copy, because the handler may open another message box or clear the list, and either
        // can invalidate a reference into the vector.
        const TMessageBoxRecord record = FMessageBoxes.back();
        OnMessageBox(record);
    }
}

void THeadlessWindowSystem::PushOpenDialogAnswer(std::optional<std::string> path) {
    FOpenDialogAnswers.push_back(std::move(path));
}

int THeadlessWindowSystem::PopupMenu(TWindowHandle, int x, int y, const std::vector<TPopupMenuItem>& items) {
    FPopupMenuCalls.push_back({{x, y}, items});
    if (FPopupMenuAnswers.empty()) return -1;
    const int index = FPopupMenuAnswers.front();
    // The answer is used up even when the check below refuses it. With three items, an answer of 5
    // gives -1 and the next call takes the next answer.
    FPopupMenuAnswers.pop_front();
    // Like a real menu: a disabled or missing entry cannot be chosen.
    if (index < 0 || index >= int(items.size()) || !items[std::size_t(index)].Enabled) return -1;
    return index;
}

bool THeadlessWindowSystem::OpenDialog(const TOpenDialogOptions& options, std::string& fileName) {
    FOpenDialogCalls.push_back(options);
    return TakeDialogAnswer(FOpenDialogAnswers, fileName);
}

void THeadlessWindowSystem::PushSaveDialogAnswer(std::optional<std::string> path) {
    FSaveDialogAnswers.push_back(std::move(path));
}

bool THeadlessWindowSystem::SaveDialog(const TSaveDialogOptions& options, std::string& fileName) {
    // Recorded before an answer can overwrite fileName, so the record holds the name the caller
    // proposed.
    FSaveDialogCalls.push_back({options, fileName});
    return TakeDialogAnswer(FSaveDialogAnswers, fileName);
}

void THeadlessWindowSystem::TableDialog(const TTableDialogOptions& options) {
    FTableDialogCalls.push_back(options);
    // The pointer refers to the caller's options and holds only during this call. The previous one
    // is kept so that a table opened from within OnTableDialog gives way to the outer table when
    // it closes, also when the handler throws.
    const TTableDialogOptions* outer = FOpenTable;
    FOpenTable = &options;
    try {
        if (OnTableDialog) OnTableDialog(options);
    } catch (...) {
        FOpenTable = outer;
        throw;
    }
    FOpenTable = outer;
}

void THeadlessWindowSystem::ChooseTableRow(int row) {
    // The test for a negative row comes before the cast, which would turn -1 into a huge unsigned
    // number.
    if (FOpenTable == nullptr || row < 0 || std::size_t(row) >= FOpenTable->Rows.size()) return;
    if (!FOpenTable->OnRowChosen) return;
    try {
        FOpenTable->OnRowChosen(row);
    } catch (...) {
        HandleDispatchException();
    }
}

const std::string& THeadlessWindowSystem::Caption(TWindowHandle handle) const { return Get(handle).Caption; }
int THeadlessWindowSystem::ClientWidth(TWindowHandle handle) const { return Get(handle).Width; }
int THeadlessWindowSystem::ClientHeight(TWindowHandle handle) const { return Get(handle).Height; }
bool THeadlessWindowSystem::IsVisible(TWindowHandle handle) const { return Get(handle).Visible; }
bool THeadlessWindowSystem::AcceptsFiles(TWindowHandle handle) const { return Get(handle).AcceptFiles; }

const std::vector<TRect>& THeadlessWindowSystem::InvalidatedRects(TWindowHandle handle) const {
    return Get(handle).Invalidated;
}

void THeadlessWindowSystem::ClearInvalidatedRects(TWindowHandle handle) { Get(handle).Invalidated.clear(); }

TRect THeadlessWindowSystem::LastPaintedRect(TWindowHandle handle) const { return Get(handle).LastPainted; }

std::optional<TRect> THeadlessWindowSystem::PendingPaint(TWindowHandle handle) const { return Get(handle).Dirty; }

const TBitmap& THeadlessWindowSystem::Screen(TWindowHandle handle) const { return Get(handle).Screen; }

TColor THeadlessWindowSystem::ScreenPixel(TWindowHandle handle, int x, int y) const {
    return Get(handle).Screen.GetPixelColor(x, y);
}

int THeadlessWindowSystem::PaintCount(TWindowHandle handle) const { return Get(handle).Paints; }

void THeadlessWindowSystem::UserClose(TWindowHandle handle) {
    try {
        // This only asks: the window stays until its client destroys it.
        Get(handle).Client->CloseRequested();
    } catch (...) {
        HandleDispatchException();
    }
}

void THeadlessWindowSystem::UserResize(TWindowHandle handle, int clientWidth, int clientHeight) {
    const TSize least = Get(handle).MinimumSize;
    // The minimum binds the user's resizing, not direct calls to SetClientSize. With a minimum of
    // 200 x 100, a request for 150 x 300 gives 200 x 300.
    SetClientSize(handle, std::max(clientWidth, least.cx), std::max(clientHeight, least.cy));
    Window& w = Get(handle);
    try {
        w.Client->ClientResized(w.Width, w.Height);
    } catch (...) {
        HandleDispatchException();
    }
}

void THeadlessWindowSystem::UserDropFiles(TWindowHandle handle, const std::vector<std::string>& paths) {
    Window& w = Get(handle);
    if (!w.AcceptFiles) return;
    try {
        w.Client->FilesDropped(paths);
    } catch (...) {
        HandleDispatchException();
    }
}

// ---- native controls

THeadlessWindowSystem::NativeControl& THeadlessWindowSystem::GetControl(TControlHandle handle) {
    auto it = FControls.find(handle);
    if (it == FControls.end()) throw EInvalidOperation(Format(strings::SInvalidControl, unsigned(handle)));
    return it->second;
}

const THeadlessWindowSystem::TControlState& THeadlessWindowSystem::Control(TControlHandle handle) const {
    return const_cast<THeadlessWindowSystem*>(this)->GetControl(handle).State;
}

TControlHandle THeadlessWindowSystem::CreateControl(TWindowHandle window, TControlHandle parent,
                                                    TNativeControlKind kind, IControlClient& client) {
    // Called for its exception: a control needs an existing window.
    Get(window);
    // Keeps each tree of controls inside one window. As the parent must already exist, the chain
    // of parents cannot form a loop and ends at 0.
    if (parent != 0 && GetControl(parent).State.Window != window)
        throw EInvalidOperation(Format(strings::SInvalidControl, unsigned(parent)));
    const TControlHandle h = FNextControl++;
    NativeControl& c = FControls[h];
    c.State.Window = window;
    c.State.Parent = parent;
    c.State.Kind = kind;
    c.Client = &client;
    return h;
}

void THeadlessWindowSystem::DestroyControl(TControlHandle handle) {
    // Unlike the setters, an unknown handle is accepted quietly, so destroying a control twice
    // does no harm.
    if (FControls.count(handle) == 0) return;
    // Children first, as a real window system does.
    std::vector<TControlHandle> children;
    // Collected first, since each recursive call erases from the map this loop walks.
    for (const auto& [h, c] : FControls)
        if (c.State.Parent == handle) children.push_back(h);
    for (TControlHandle child : children) DestroyControl(child);
    // The window's Focus may still hold this handle; FocusedControl checks that the control exists
    // before returning it.
    FControls.erase(handle);
}

void THeadlessWindowSystem::SetControlBounds(TControlHandle handle, const TRect& bounds) {
    GetControl(handle).State.Bounds = bounds;
}

void THeadlessWindowSystem::SetControlCaption(TControlHandle handle, const std::string& caption) {
    GetControl(handle).State.Caption = caption;
}

// Changes the state without calling the client. Only UserClick reports a check box's change.
void THeadlessWindowSystem::SetControlChecked(TControlHandle handle, bool checked) {
    GetControl(handle).State.Checked = checked;
}

void THeadlessWindowSystem::SetControlEnabled(TControlHandle handle, bool enabled) {
    GetControl(handle).State.Enabled = enabled;
}

void THeadlessWindowSystem::SetControlVisible(TControlHandle handle, bool visible) {
    GetControl(handle).State.Visible = visible;
}

void THeadlessWindowSystem::SetControlFont(TControlHandle handle, const TFont& font) {
    GetControl(handle).State.Font = font;
}

void THeadlessWindowSystem::SetControlOrientation(TControlHandle handle, TUDOrientation orientation) {
    GetControl(handle).State.Orientation = orientation;
}

void THeadlessWindowSystem::SetFocusOrder(TWindowHandle window, const std::vector<TControlHandle>& order) {
    Get(window).FocusOrder = order;
}

void THeadlessWindowSystem::SetCursor(TWindowHandle window, TCursor cursor) { Get(window).Cursor = cursor; }

std::vector<TControlHandle> THeadlessWindowSystem::Controls(TWindowHandle window) const {
    std::vector<TControlHandle> out;
    // The map is ordered by handle and handles only count up, which gives creation order.
    for (const auto& [h, c] : FControls)
        if (c.State.Window == window) out.push_back(h);
    return out;
}

const std::vector<TControlHandle>& THeadlessWindowSystem::FocusOrder(TWindowHandle window) const {
    return Get(window).FocusOrder;
}

TCursor THeadlessWindowSystem::Cursor(TWindowHandle window) const { return Get(window).Cursor; }

// Walks from the control up to parent 0, so an enabled button on a hidden panel is not reachable.
// The window's own visibility is not part of this; UserClick tests it separately.
bool THeadlessWindowSystem::Reachable(TControlHandle handle) const {
    for (TControlHandle h = handle; h != 0;) {
        const TControlState& s = Control(h);
        if (!s.Visible || !s.Enabled) return false;
        h = s.Parent;
    }
    return true;
}

void THeadlessWindowSystem::UserClick(TControlHandle handle, TUDBtnType arrow) {
    NativeControl& c = GetControl(handle);
    if (!Reachable(handle) || !Get(c.State.Window).Visible) return;
    try {
        switch (c.State.Kind) {
            case TNativeControlKind::nkPushButton:
                c.Client->ControlClicked(false);
                break;
            case TNativeControlKind::nkCheckBox:
                // Flipped before the call, so the handler finds the new value both in its argument
                // and through Control. Nothing touches c after a client call, as the handler may
                // destroy the control.
                c.State.Checked = !c.State.Checked;
                c.Client->ControlClicked(c.State.Checked);
                break;
            case TNativeControlKind::nkUpDown:
                c.Client->ArrowClicked(arrow);
                break;
            case TNativeControlKind::nkPanel:
                break;
        }
    } catch (...) {
        HandleDispatchException();
    }
}

void THeadlessWindowSystem::UserMouse(TWindowHandle handle, TMouseAction action, int x, int y, TMouseButton button,
                                      TShiftState shift) {
    Window& w = Get(handle);
    try {
        w.Client->MouseEvent({action, button, shift, x, y});
    } catch (...) {
        HandleDispatchException();
    }
}

void THeadlessWindowSystem::UserWheel(TWindowHandle handle, int x, int y, int deltaY, int deltaX, TShiftState shift) {
    Window& w = Get(handle);
    try {
        w.Client->MouseWheel({deltaX, deltaY, shift, x, y});
    } catch (...) {
        HandleDispatchException();
    }
}

// ---- the window against its screen

void THeadlessWindowSystem::SetScreen(TSize available, TSize whole) {
    FAvailable = available;
    FWholeScreen = whole;
}

TSize THeadlessWindowSystem::AvailableClientSize(TWindowHandle handle) {
    return Get(handle).FullScreen ? FWholeScreen : FAvailable;
}

void THeadlessWindowSystem::SetMinimumClientSize(TWindowHandle handle, int clientWidth, int clientHeight) {
    // A window already smaller keeps its size; the limit is applied at the next UserResize.
    Get(handle).MinimumSize = {std::max(0, clientWidth), std::max(0, clientHeight)};
}

TSize THeadlessWindowSystem::MinimumClientSize(TWindowHandle handle) const { return Get(handle).MinimumSize; }

bool THeadlessWindowSystem::FullScreen(TWindowHandle handle) const { return Get(handle).FullScreen; }

bool THeadlessWindowSystem::Maximized(TWindowHandle handle) const { return Get(handle).Maximized; }

void THeadlessWindowSystem::UserMaximize(TWindowHandle handle, bool maximized) {
    Window& w = Get(handle);
    // Also protects Normal: maximizing twice would otherwise save the maximized size as the one to
    // restore.
    if (w.Maximized == maximized) return;
    w.Maximized = maximized;
    if (maximized) w.Normal = {w.Width, w.Height};
    // Goes through UserResize, so the minimum size applies and the client is told. With the
    // default screen a 640 x 480 window becomes 1024 x 740, and 640 x 480 again when restored.
    UserResize(handle, maximized ? FAvailable.cx : w.Normal.cx, maximized ? FAvailable.cy : w.Normal.cy);
}

void THeadlessWindowSystem::SetFullScreen(TWindowHandle handle, bool fullScreen) {
    Window& w = Get(handle);
    if (w.FullScreen == fullScreen) return;
    w.FullScreen = fullScreen;
    if (fullScreen) w.Normal = {w.Width, w.Height};
    const TSize size = fullScreen ? FWholeScreen : w.Normal;
    // Unlike UserMaximize this bypasses the minimum size, so the window takes exactly the screen's
    // size or its saved one.
    SetClientSize(handle, size.cx, size.cy);
    try {
        w.Client->ClientResized(w.Width, w.Height);
    } catch (...) {
        HandleDispatchException();
    }
}

void THeadlessWindowSystem::UserClickAt(TWindowHandle handle, int x, int y) {
    UserMouse(handle, TMouseAction::maDown, x, y, mbLeft, {ssLeft});
    // The press may have made the client destroy the window, and UserMouse would then throw. The
    // release carries no ssLeft because the button is no longer held.
    if (WindowExists(handle)) UserMouse(handle, TMouseAction::maUp, x, y, mbLeft, {});
}

bool THeadlessWindowSystem::UserKey(TWindowHandle handle, TKeyCode key, TShiftState shift) {
    Window& w = Get(handle);
    try {
        if (w.Client->KeyPressed(key, shift)) return true;
    } catch (...) {
        HandleDispatchException();
        // A handler that failed counts as having taken the key, so the focused control does not
        // act on it as well.
        return true;
    }
    // The focused control's own keys, as its native control acts on them.
    const TControlHandle focused = WindowExists(handle) ? FocusedControl(handle) : 0;
    if (focused == 0 || shift.Contains(ssCtrl) || shift.Contains(ssAlt)) return false;
    const TNativeControlKind kind = Control(focused).Kind;
    if ((kind == TNativeControlKind::nkPushButton && (key == VK_SPACE || key == VK_RETURN)) ||
        (kind == TNativeControlKind::nkCheckBox && key == VK_SPACE))
        UserClick(focused);
    // False even if the control was clicked: the result tells only whether the form kept the key.
    return false;
}

void THeadlessWindowSystem::UserFocus(TWindowHandle window, TControlHandle control) {
    if (control != 0 && GetControl(control).State.Window != window)
        throw EInvalidOperation(Format(strings::SInvalidControl, unsigned(control)));
    Get(window).Focus = control;
}

TControlHandle THeadlessWindowSystem::FocusedControl(TWindowHandle window) {
    const TControlHandle focused = Get(window).Focus;
    // The stored focus is not cleared when a control is hidden or disabled, so it counts again
    // once the control is reachable. Handles are not reused, so an old one cannot name a newer
    // control.
    return focused != 0 && ControlExists(focused) && Reachable(focused) ? focused : 0;
}

// ---- text and grab

int THeadlessWindowSystem::GlyphWidth(const TFont& font) { return std::max(2, std::abs(font.Height()) / 2); }

TSize THeadlessWindowSystem::TextExtent(const std::string& text, const TFont& font) {
    // Built on the same cell width as DrawText, so measured and drawn text agree: "abc" at height
    // 12 is 18 x 12. The size is that of unturned text.
    return {int(text.size()) * GlyphWidth(font), std::abs(font.Height())};
}

void THeadlessWindowSystem::DrawText(TBitmap& target, const TRect& clip, int x, int y, const std::string& text,
                                     const TFont& font, TTextAngle angle) {
    TCanvas canvas(target);
    canvas.SetClipRect(clip);
    canvas.Brush.Color = ColorToRGB(font.Color());
    const int cell = GlyphWidth(font), h = std::abs(font.Height());
    const int length = int(text.size()) * cell;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A space paints nothing but still takes up its cell, as positions come from the index.
        if (text[i] == ' ') continue;
        const int at = int(i) * cell;
        // For "abc" at height 12, cells are 6 and the length is 18. Level, "b" fills x + 6 to x +
        // 11. Turned, "a" fills y + 13 to y + 18 and "c" y + 1 to y + 6.
        if (angle == TTextAngle::ta0)
            canvas.FillRect(Rect(x + at, y, x + at + cell - 1, y + h));
        else // Reading upwards: the first character at the bottom.
            canvas.FillRect(Rect(x, y + length - at - cell + 1, x + h, y + length - at));
    }
}

std::unique_ptr<TBitmap> THeadlessWindowSystem::GrabWindow(TWindowHandle handle) {
    const Window& w = Get(handle);
    auto out = std::make_unique<TBitmap>();
    // Starts from what was last shown; pending invalidations are not painted for the grab. The
    // cast is there because Assign takes a pointer to non-const.
    out->Assign(const_cast<TBitmap*>(&w.Screen));
    TCanvas canvas(*out);
    for (const auto& [h, c] : FControls) {
        if (c.State.Window != handle || !Reachable(h)) continue;
        // Bounds are relative to the parent, so the offsets of all ancestors are added: a button
        // at (5, 5) on a panel at (20, 30) is drawn at (25, 35).
        TRect r = c.State.Bounds;
        for (TControlHandle p = c.State.Parent; p != 0; p = Control(p).Parent)
            r = OffsetRect(r, Control(p).Bounds.Left, Control(p).Bounds.Top);
        // Panels are not drawn themselves; they only shift the controls on them.
        if (c.State.Kind == TNativeControlKind::nkPanel) continue;
        canvas.Brush.Color = clBtnFace;
        canvas.FillRect(r);
        canvas.FrameRect(r, clBlack);
    }
    return out;
}

} // namespace kelmora
