// The window system without a display, for tests: queued messages, scripted dialogs, a readable surface.
#include "platform/headless/HeadlessWindowSystem.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/graphics/Strings.h"
#include "platform/windowing/Controls.h"

namespace kelmora {

namespace {

TRect UnionRect(const TRect& a, const TRect& b) {
    return Rect(std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
                std::max(a.Bottom, b.Bottom));
}

} // namespace

THeadlessWindowSystem::THeadlessWindowSystem() : FUIThread(std::this_thread::get_id()) {}

THeadlessWindowSystem::~THeadlessWindowSystem() {
    std::deque<std::function<void()>> rest;
    {
        std::lock_guard lock(FQueueMutex);
        rest.swap(FQueue);
    }
    // Queued tasks die here, outside the lock (they may hold shared state).
}

THeadlessWindowSystem::Window& THeadlessWindowSystem::Get(TWindowHandle Handle) {
    auto it = FWindows.find(Handle);
    if (it == FWindows.end()) throw EInvalidOperation(Format(strings::SInvalidWindow, unsigned(Handle)));
    return it->second;
}

const THeadlessWindowSystem::Window& THeadlessWindowSystem::Get(TWindowHandle Handle) const {
    return const_cast<THeadlessWindowSystem*>(this)->Get(Handle);
}

TWindowHandle THeadlessWindowSystem::CreateWindow(IWindowClient& Client, int ClientWidth, int ClientHeight) {
    const TWindowHandle h = FNextHandle++;
    Window& w = FWindows[h];
    w.Client = &Client;
    w.Width = std::max(0, ClientWidth);
    w.Height = std::max(0, ClientHeight);
    w.Screen.SetSize(w.Width, w.Height);
    return h;
}

void THeadlessWindowSystem::DestroyWindow(TWindowHandle Handle) {
    // Its controls go with it.
    std::erase_if(FControls, [Handle](const auto& entry) { return entry.second.State.Window == Handle; });
    FWindows.erase(Handle);
    if (FActive == Handle) FActive = 0;
}

void THeadlessWindowSystem::SetCaption(TWindowHandle Handle, const std::string& Caption) {
    Get(Handle).Caption = Caption;
}

void THeadlessWindowSystem::SetClientSize(TWindowHandle Handle, int ClientWidth, int ClientHeight) {
    Window& w = Get(Handle);
    w.Width = std::max(0, ClientWidth);
    w.Height = std::max(0, ClientHeight);
    w.Screen.SetSize(w.Width, w.Height);
    InvalidateRect(Handle, Rect(0, 0, w.Width, w.Height));
}

void THeadlessWindowSystem::Activate(TWindowHandle Handle) {
    if (FActive == Handle) return;
    const TWindowHandle old = FActive;
    FActive = Handle;
    if (old != 0)
        if (auto it = FWindows.find(old); it != FWindows.end()) it->second.Client->ActiveChanged(false);
    if (Handle != 0) Get(Handle).Client->ActiveChanged(true);
}

void THeadlessWindowSystem::ShowWindow(TWindowHandle Handle, bool Visible) {
    Window& w = Get(Handle);
    if (w.Visible == Visible) return;
    w.Visible = Visible;
    if (Visible) {
        InvalidateRect(Handle, Rect(0, 0, w.Width, w.Height));
        Activate(Handle);
    } else if (FActive == Handle) {
        Activate(0);
    }
}

void THeadlessWindowSystem::AcceptFiles(TWindowHandle Handle, bool Accept) { Get(Handle).AcceptFiles = Accept; }

void THeadlessWindowSystem::InvalidateRect(TWindowHandle Handle, const TRect& R) {
    Window& w = Get(Handle);
    w.Invalidated.push_back(R);
    const TRect r = IntersectRect(R, Rect(0, 0, w.Width, w.Height));
    if (IsRectEmpty(r)) return;
    w.Dirty = w.Dirty ? UnionRect(*w.Dirty, r) : r;
}

void THeadlessWindowSystem::Paint(TWindowHandle Handle, const TRect& R) {
    Window& w = Get(Handle);
    const TRect r = IntersectRect(R, Rect(0, 0, w.Width, w.Height));
    if (IsRectEmpty(r)) return;
    ++w.Paints;
    w.LastPainted = r;
    w.Client->PaintWindow(r);
    // The client may have destroyed its window while painting.
    auto it = FWindows.find(Handle);
    if (it == FWindows.end()) return;
    Window& shown = it->second;
    const TBitmap& surface = shown.Client->Surface();
    if (surface.IsPaletted()) return;
    const TRect copy =
        IntersectRect(r, Rect(0, 0, std::min(surface.Width(), shown.Width), std::min(surface.Height(), shown.Height)));
    if (IsRectEmpty(copy)) return;
    const std::size_t bytes = std::size_t(copy.Right - copy.Left) * sizeof(std::uint32_t);
    for (int y = copy.Top; y < copy.Bottom; ++y)
        std::memcpy(shown.Screen.ScanLine(y) + std::size_t(copy.Left) * sizeof(std::uint32_t),
                    surface.ScanLine(y) + std::size_t(copy.Left) * sizeof(std::uint32_t), bytes);
}

void THeadlessWindowSystem::RepaintRect(TWindowHandle Handle, const TRect& R) {
    Window& w = Get(Handle);
    if (!w.Visible) return;
    // What the repaint covers is no longer pending.
    if (w.Dirty) {
        const TRect d = *w.Dirty;
        if (R.Left <= d.Left && R.Top <= d.Top && R.Right >= d.Right && R.Bottom >= d.Bottom) w.Dirty.reset();
    }
    Paint(Handle, R);
}

void THeadlessWindowSystem::UpdateWindow(TWindowHandle Handle) {
    Window& w = Get(Handle);
    if (!w.Visible || !w.Dirty) return;
    const TRect r = *w.Dirty;
    w.Dirty.reset();
    Paint(Handle, r);
}

bool THeadlessWindowSystem::PaintPending() {
    bool painted = false;
    std::vector<TWindowHandle> handles;
    for (const auto& [h, w] : FWindows)
        if (w.Visible && w.Dirty) handles.push_back(h);
    for (TWindowHandle h : handles) {
        auto it = FWindows.find(h);
        if (it == FWindows.end() || !it->second.Dirty) continue;
        // Taken before painting, so a paint that fails is not retried
        // until something invalidates again.
        const TRect r = *it->second.Dirty;
        it->second.Dirty.reset();
        painted = true;
        try {
            Paint(h, r);
        } catch (...) {
            HandleDispatchException();
        }
    }
    return painted;
}

void THeadlessWindowSystem::Post(std::function<void()> Task) {
    {
        std::lock_guard lock(FQueueMutex);
        FQueue.push_back(std::move(Task));
    }
    FQueueCV.notify_all();
}

bool THeadlessWindowSystem::Step(std::optional<std::chrono::steady_clock::time_point> Deadline, bool WakeOnQuit) {
    std::function<void()> task;
    {
        std::unique_lock lock(FQueueMutex);
        if (FQueue.empty()) {
            lock.unlock();
            // Painting comes when no task waits, as in a real loop.
            if (PaintPending()) return true;
            if (!Deadline) return false;
            lock.lock();
            if (!FQueueCV.wait_until(lock, *Deadline, [&] { return !FQueue.empty() || (WakeOnQuit && FQuit.load()); }))
                return false;
            if (FQueue.empty()) return false;
        }
        task = std::move(FQueue.front());
        FQueue.pop_front();
    }
    try {
        task();
    } catch (...) {
        HandleDispatchException();
    }
    return true;
}

void THeadlessWindowSystem::Run() {
    using Clock = std::chrono::steady_clock;
    while (!FQuit.load()) Step(Clock::now() + std::chrono::milliseconds(100), true);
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
    while (n-- > 0 && Step(std::nullopt, false)) {}
    PaintPending();
}

bool THeadlessWindowSystem::RunUntil(const std::function<bool()>& Done, std::chrono::milliseconds Timeout) {
    const auto deadline = std::chrono::steady_clock::now() + Timeout;
    while (!Done()) {
        if (std::chrono::steady_clock::now() >= deadline) return Done();
        Step(deadline, false);
    }
    return true;
}

std::size_t THeadlessWindowSystem::PendingTasks() const {
    std::lock_guard lock(FQueueMutex);
    return FQueue.size();
}

void THeadlessWindowSystem::MessageBox(const std::string& Text, const std::string& Title, TMessageBoxIcon Icon) {
    FMessageBoxes.push_back({Text, Title, Icon});
    if (OnMessageBox) {
        const TMessageBoxRecord record = FMessageBoxes.back();
        OnMessageBox(record);
    }
}

void THeadlessWindowSystem::PushOpenDialogAnswer(std::optional<std::string> Path) {
    FOpenDialogAnswers.push_back(std::move(Path));
}

bool THeadlessWindowSystem::OpenDialog(const TOpenDialogOptions& Options, std::string& FileName) {
    FOpenDialogCalls.push_back(Options);
    if (FOpenDialogAnswers.empty()) return false;
    std::optional<std::string> answer = std::move(FOpenDialogAnswers.front());
    FOpenDialogAnswers.pop_front();
    if (!answer) return false;
    FileName = *answer;
    return true;
}

const std::string& THeadlessWindowSystem::Caption(TWindowHandle Handle) const { return Get(Handle).Caption; }
int THeadlessWindowSystem::ClientWidth(TWindowHandle Handle) const { return Get(Handle).Width; }
int THeadlessWindowSystem::ClientHeight(TWindowHandle Handle) const { return Get(Handle).Height; }
bool THeadlessWindowSystem::IsVisible(TWindowHandle Handle) const { return Get(Handle).Visible; }
bool THeadlessWindowSystem::AcceptsFiles(TWindowHandle Handle) const { return Get(Handle).AcceptFiles; }

const std::vector<TRect>& THeadlessWindowSystem::InvalidatedRects(TWindowHandle Handle) const {
    return Get(Handle).Invalidated;
}

void THeadlessWindowSystem::ClearInvalidatedRects(TWindowHandle Handle) { Get(Handle).Invalidated.clear(); }

TRect THeadlessWindowSystem::LastPaintedRect(TWindowHandle Handle) const { return Get(Handle).LastPainted; }

std::optional<TRect> THeadlessWindowSystem::PendingPaint(TWindowHandle Handle) const { return Get(Handle).Dirty; }

const TBitmap& THeadlessWindowSystem::Screen(TWindowHandle Handle) const { return Get(Handle).Screen; }

TColor THeadlessWindowSystem::ScreenPixel(TWindowHandle Handle, int X, int Y) const {
    return Get(Handle).Screen.GetPixelColor(X, Y);
}

int THeadlessWindowSystem::PaintCount(TWindowHandle Handle) const { return Get(Handle).Paints; }

void THeadlessWindowSystem::UserClose(TWindowHandle Handle) {
    try {
        Get(Handle).Client->CloseRequested();
    } catch (...) {
        HandleDispatchException();
    }
}

void THeadlessWindowSystem::UserResize(TWindowHandle Handle, int ClientWidth, int ClientHeight) {
    SetClientSize(Handle, ClientWidth, ClientHeight);
    Window& w = Get(Handle);
    try {
        w.Client->ClientResized(w.Width, w.Height);
    } catch (...) {
        HandleDispatchException();
    }
}

void THeadlessWindowSystem::UserDropFiles(TWindowHandle Handle, const std::vector<std::string>& Paths) {
    Window& w = Get(Handle);
    if (!w.AcceptFiles) return;
    try {
        w.Client->FilesDropped(Paths);
    } catch (...) {
        HandleDispatchException();
    }
}

// ---- native controls

THeadlessWindowSystem::NativeControl& THeadlessWindowSystem::GetControl(TControlHandle Handle) {
    auto it = FControls.find(Handle);
    if (it == FControls.end()) throw EInvalidOperation(Format(strings::SInvalidControl, unsigned(Handle)));
    return it->second;
}

const THeadlessWindowSystem::TControlState& THeadlessWindowSystem::Control(TControlHandle Handle) const {
    return const_cast<THeadlessWindowSystem*>(this)->GetControl(Handle).State;
}

TControlHandle THeadlessWindowSystem::CreateControl(TWindowHandle Window, TControlHandle Parent,
                                                    TNativeControlKind Kind, IControlClient& Client) {
    Get(Window);
    if (Parent != 0 && GetControl(Parent).State.Window != Window)
        throw EInvalidOperation(Format(strings::SInvalidControl, unsigned(Parent)));
    const TControlHandle h = FNextControl++;
    NativeControl& c = FControls[h];
    c.State.Window = Window;
    c.State.Parent = Parent;
    c.State.Kind = Kind;
    c.Client = &Client;
    return h;
}

void THeadlessWindowSystem::DestroyControl(TControlHandle Handle) {
    if (FControls.count(Handle) == 0) return;
    // Children first, as a real window system does.
    std::vector<TControlHandle> children;
    for (const auto& [h, c] : FControls)
        if (c.State.Parent == Handle) children.push_back(h);
    for (TControlHandle child : children) DestroyControl(child);
    FControls.erase(Handle);
}

void THeadlessWindowSystem::SetControlBounds(TControlHandle Handle, const TRect& Bounds) {
    GetControl(Handle).State.Bounds = Bounds;
}

void THeadlessWindowSystem::SetControlCaption(TControlHandle Handle, const std::string& Caption) {
    GetControl(Handle).State.Caption = Caption;
}

void THeadlessWindowSystem::SetControlChecked(TControlHandle Handle, bool Checked) {
    GetControl(Handle).State.Checked = Checked;
}

void THeadlessWindowSystem::SetControlEnabled(TControlHandle Handle, bool Enabled) {
    GetControl(Handle).State.Enabled = Enabled;
}

void THeadlessWindowSystem::SetControlVisible(TControlHandle Handle, bool Visible) {
    GetControl(Handle).State.Visible = Visible;
}

void THeadlessWindowSystem::SetControlFont(TControlHandle Handle, const TFont& Font) {
    GetControl(Handle).State.Font = Font;
}

void THeadlessWindowSystem::SetControlOrientation(TControlHandle Handle, TUDOrientation Orientation) {
    GetControl(Handle).State.Orientation = Orientation;
}

void THeadlessWindowSystem::SetFocusOrder(TWindowHandle Window, const std::vector<TControlHandle>& Order) {
    Get(Window).FocusOrder = Order;
}

void THeadlessWindowSystem::SetCursor(TWindowHandle Window, TCursor Cursor) { Get(Window).Cursor = Cursor; }

std::vector<TControlHandle> THeadlessWindowSystem::Controls(TWindowHandle Window) const {
    std::vector<TControlHandle> out;
    for (const auto& [h, c] : FControls)
        if (c.State.Window == Window) out.push_back(h);
    return out;
}

const std::vector<TControlHandle>& THeadlessWindowSystem::FocusOrder(TWindowHandle Window) const {
    return Get(Window).FocusOrder;
}

TCursor THeadlessWindowSystem::Cursor(TWindowHandle Window) const { return Get(Window).Cursor; }

bool THeadlessWindowSystem::Reachable(TControlHandle Handle) const {
    for (TControlHandle h = Handle; h != 0;) {
        const TControlState& s = Control(h);
        if (!s.Visible || !s.Enabled) return false;
        h = s.Parent;
    }
    return true;
}

void THeadlessWindowSystem::UserClick(TControlHandle Handle, TUDBtnType Arrow) {
    NativeControl& c = GetControl(Handle);
    if (!Reachable(Handle) || !Get(c.State.Window).Visible) return;
    try {
        switch (c.State.Kind) {
            case TNativeControlKind::nkPushButton:
                c.Client->ControlClicked(false);
                break;
            case TNativeControlKind::nkCheckBox:
                c.State.Checked = !c.State.Checked;
                c.Client->ControlClicked(c.State.Checked);
                break;
            case TNativeControlKind::nkUpDown:
                c.Client->ArrowClicked(Arrow);
                break;
            case TNativeControlKind::nkPanel:
                break;
        }
    } catch (...) {
        HandleDispatchException();
    }
}

void THeadlessWindowSystem::UserMouse(TWindowHandle Handle, TMouseAction Action, int X, int Y, TMouseButton Button,
                                      TShiftState Shift) {
    Window& w = Get(Handle);
    try {
        w.Client->MouseEvent({Action, Button, Shift, X, Y});
    } catch (...) {
        HandleDispatchException();
    }
}

void THeadlessWindowSystem::UserClickAt(TWindowHandle Handle, int X, int Y) {
    UserMouse(Handle, TMouseAction::maDown, X, Y, mbLeft, {ssLeft});
    if (WindowExists(Handle)) UserMouse(Handle, TMouseAction::maUp, X, Y, mbLeft, {});
}

bool THeadlessWindowSystem::UserKey(TWindowHandle Handle, TKeyCode Key, TShiftState Shift) {
    Window& w = Get(Handle);
    try {
        return w.Client->KeyPressed(Key, Shift);
    } catch (...) {
        HandleDispatchException();
        return true;
    }
}

// ---- text and grab

int THeadlessWindowSystem::GlyphWidth(const TFont& Font) { return std::max(2, std::abs(Font.Height()) / 2); }

TSize THeadlessWindowSystem::TextExtent(const std::string& Text, const TFont& Font) {
    return {int(Text.size()) * GlyphWidth(Font), std::abs(Font.Height())};
}

void THeadlessWindowSystem::DrawText(TBitmap& Target, const TRect& Clip, int X, int Y, const std::string& Text,
                                     const TFont& Font, TTextAngle Angle) {
    TCanvas canvas(Target);
    canvas.SetClipRect(Clip);
    canvas.Brush.Color = ColorToRGB(Font.Color());
    const int cell = GlyphWidth(Font), h = std::abs(Font.Height());
    const int length = int(Text.size()) * cell;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] == ' ') continue;
        const int at = int(i) * cell;
        if (Angle == TTextAngle::ta0)
            canvas.FillRect(Rect(X + at, Y, X + at + cell - 1, Y + h));
        else // Reading upwards: the first character at the bottom.
            canvas.FillRect(Rect(X, Y + length - at - cell + 1, X + h, Y + length - at));
    }
}

std::unique_ptr<TBitmap> THeadlessWindowSystem::GrabWindow(TWindowHandle Handle) {
    const Window& w = Get(Handle);
    auto out = std::make_unique<TBitmap>();
    out->Assign(const_cast<TBitmap*>(&w.Screen));
    TCanvas canvas(*out);
    for (const auto& [h, c] : FControls) {
        if (c.State.Window != Handle || !Reachable(h)) continue;
        TRect r = c.State.Bounds;
        for (TControlHandle p = c.State.Parent; p != 0; p = Control(p).Parent)
            r = OffsetRect(r, Control(p).Bounds.Left, Control(p).Bounds.Top);
        if (c.State.Kind == TNativeControlKind::nkPanel) continue;
        canvas.Brush.Color = clBtnFace;
        canvas.FillRect(r);
        canvas.FrameRect(r, clBlack);
    }
    return out;
}

} // namespace kelmora
