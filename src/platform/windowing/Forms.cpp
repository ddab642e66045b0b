// Forms and the application: top-level windows, their windowless children and the message loop.
#include "platform/windowing/Forms.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "platform/core/Strings.h"
#include "platform/windowing/ThreadTimer.h"
#include "platform/windowing/WindowProc.h"

namespace kelmora {

// ---- TForm

TForm::TForm(TComponent* aOwner) : TWinControl(aOwner), FSelf(std::make_shared<TForm*>(this)) {
    SetParentColor(false);
    SetColor(clBtnFace);
    // The qualified call changes only the stored flag. TForm::SetVisible, with its window creation
    // and its OnShow and OnHide events, is passed by.
    TControl::SetVisible(false);
    // Bounds are outer sizes, so the frame is added to give a client area of 320 by 240. The base
    // version skips TForm::SetBounds, hence the explicit SizeSurface after it.
    TWinControl::SetBounds(0, 0, 320 + FormFrameLeft + FormFrameRight, 240 + FormFrameTop + FormFrameBottom);
    SizeSurface();
    FFont.OnChange = [this] { ParentFontChanged(); };
}

// The shared self pointer is cleared first, so a message still queued by PostMessage, or a
// MouseEvent whose handler is freeing the form, finds it gone. With the drag source already null,
// DestroyHandle does not run EndDrag on controls that no longer exist.
TForm::~TForm() {
    *FSelf = nullptr;
    // No drag or capture survives into the teardown of the controls.
    FDragSource = nullptr;
    FDragTarget = nullptr;
    FCapture = nullptr;
    DestroyChildren();
    DestroyHandle();
    if (Application != nullptr) Application->FormDestroyed(this);
}

// The stored size includes the frame, so the client size is what the frame leaves over, and 0
// rather than negative when the form is smaller than its frame.
int TForm::ClientWidth() const { return std::max(0, Width() - FormFrameLeft - FormFrameRight); }
int TForm::ClientHeight() const { return std::max(0, Height() - FormFrameTop - FormFrameBottom); }

void TForm::SetClientWidth(int value) { SetClientSize(value, ClientHeight()); }
void TForm::SetClientHeight(int value) { SetClientSize(ClientWidth(), value); }

// The inverse of ClientWidth and ClientHeight: a request for 640 by 480 stores 640 and 480 plus
// the frame, which those two take off again.
void TForm::SetClientSize(int aClientWidth, int aClientHeight) {
    SetBounds(Left(), Top(), aClientWidth + FormFrameLeft + FormFrameRight,
              aClientHeight + FormFrameTop + FormFrameBottom);
}

void TForm::SetBounds(int aLeft, int aTop, int aWidth, int aHeight) {
    const bool resized = aWidth != Width() || aHeight != Height();
    // The base stores the new bounds before the surface and the window are sized, because
    // ClientWidth and ClientHeight are computed from them. A pure move ends after this step and
    // leaves the surface and the window alone.
    TWinControl::SetBounds(aLeft, aTop, aWidth, aHeight);
    if (!resized) return;
    SizeSurface();
    if (FHandle != 0) {
        GetWindowSystem().SetClientSize(FHandle, ClientWidth(), ClientHeight());
        Invalidate();
    }
}

void TForm::SizeSurface() {
    // Painting comes through here each time as well, so the surface is resized only when its size
    // really differs from the client area.
    if (FSurface.Width() != ClientWidth() || FSurface.Height() != ClientHeight())
        FSurface.SetSize(ClientWidth(), ClientHeight());
}

TWindowHandle TForm::Handle() {
    HandleNeeded();
    return FHandle;
}

// The window is made on first need. Caption, file dropping and minimum size may have been set long
// before that; their setters only stored them, so they are handed over here.
void TForm::HandleNeeded() {
    if (FHandle != 0) return;
    IWindowSystem& ws = GetWindowSystem();
    FHandle = ws.CreateWindow(*this, ClientWidth(), ClientHeight());
    // From here on messages for this handle reach WndProc. The callback holds a bare pointer to
    // the form, so DestroyHandle must unregister the window before the form goes.
    RegisterWindow(FHandle, this, MakeObjectInstance([this](TMessage& message) { WndProc(message); }));
    ws.SetCaption(FHandle, Caption());
    if (FAcceptFiles) ws.AcceptFiles(FHandle, true);
    if (FMinimumClientSize.cx > 0 || FMinimumClientSize.cy > 0)
        ws.SetMinimumClientSize(FHandle, FMinimumClientSize.cx, FMinimumClientSize.cy);
    // The children's native controls come before the focus order, since TabOrderChanged leaves out
    // controls whose handle is still 0.
    CreateNativeHandle(FHandle);
    TabOrderChanged();
}

void TForm::DestroyHandle() {
    if (FHandle == 0) return;
    // A running drag is cancelled while the window still exists, so the source gets its
    // end-of-drag call with no target.
    if (FDragSource != nullptr) EndDrag(false);
    FCapture = nullptr;
    // The window system may already have been taken down. The form then only clears its own state
    // and its registration.
    if (HasWindowSystem()) DestroyNativeHandle();
    // The handle is forgotten before the window is destroyed, so calls arriving during the
    // destruction see a form without a window: CanPaint is false and the setters only store.
    // FActive is reset directly, without OnDeactivate.
    const TWindowHandle h = FHandle;
    FHandle = 0;
    FActive = false;
    UnregisterWindow(h);
    if (HasWindowSystem()) GetWindowSystem().DestroyWindow(h);
}

void TForm::SetVisible(bool value) {
    if (value == Visible()) return;
    // Only showing creates the window; hiding a form that has none just changes the flag. The
    // events run last, when flag and window already agree.
    if (value) HandleNeeded();
    TControl::SetVisible(value);
    if (FHandle != 0) GetWindowSystem().ShowWindow(FHandle, value);
    if (value) {
        if (OnShow) OnShow(this);
    } else {
        if (OnHide) OnHide(this);
    }
}

// Closing hides the form and does not free it, so it can be shown again. Closing the main form
// also ends the application.
void TForm::Close() {
    Hide();
    if (Application != nullptr && Application->MainForm() == this) Application->Terminate();
}

void TForm::DoCreate() {
    if (OnCreate) OnCreate(this);
}

// Guards the calls that ask the window system to paint: without a window there is nothing to
// address, and a form being destroyed must not be painted through half-dismantled controls.
bool TForm::CanPaint() const { return FHandle != 0 && !ComponentState().Contains(csDestroying); }

void TForm::Invalidate() {
    if (CanPaint()) GetWindowSystem().InvalidateRect(FHandle, ClientRect());
}

void TForm::Repaint() { RepaintArea(ClientRect()); }

void TForm::Update() {
    if (CanPaint()) GetWindowSystem().UpdateWindow(FHandle);
}

// The area is in form coordinates. It is cut to the client area, and a part lying wholly outside
// causes no call.
void TForm::InvalidateChildArea(const TRect& area) {
    const TRect r = IntersectRect(area, ClientRect());
    if (CanPaint() && !IsRectEmpty(r)) GetWindowSystem().InvalidateRect(FHandle, r);
}

void TForm::RepaintArea(const TRect& area) {
    const TRect r = IntersectRect(area, ClientRect());
    // Unlike the invalidating calls, this one also requires the form to be visible.
    if (CanPaint() && Visible() && !IsRectEmpty(r)) GetWindowSystem().RepaintRect(FHandle, r);
}

void TForm::PaintWindow(const TRect& dirty) {
    try {
        PaintControls(dirty);
    } catch (Exception& e) {
        // PaintFailed gets to see the error, and the rethrow still lets the caller know that the
        // painting did not finish.
        PaintFailed(e);
        throw;
    }
}

void TForm::PaintControls(const TRect& area) {
    // The surface must match the client area before anything is drawn, as the clipping below
    // relies on ClientRect.
    SizeSurface();
    const TRect clipped = IntersectRect(area, ClientRect());
    if (IsRectEmpty(clipped)) return;

    struct Item {
        TGraphicControl* Control;
        TRect Bounds;
    };
    // Windowless controls of the form and of its windowed children, in
    // drawing order; a windowed child's controls lie above the form's own.
    std::vector<Item> items;
    // Two passes per parent: first its windowless controls, then its visible windowed children,
    // each with its own subtree. A single pass would put a nested control beneath a later sibling
    // of its parent. A hidden windowed child drops out with all it contains. FormRect puts
    // controls from every depth into the same coordinates.
    auto collect = [&items, &clipped](auto& self, const TWinControl& parent) -> void {
        for (int i = 0; i < parent.ControlCount(); ++i) {
            TControl* c = parent.Controls(i);
            if (!c->Visible()) continue;
            if (auto* g = dynamic_cast<TGraphicControl*>(c)) {
                if (g->Width() <= 0 || g->Height() <= 0) continue;
                const TRect r = g->FormRect();
                if (!IsRectEmpty(IntersectRect(r, clipped))) items.push_back({g, r});
            }
        }
        for (int i = 0; i < parent.ControlCount(); ++i)
            if (auto* w = dynamic_cast<TWinControl*>(parent.Controls(i)); w != nullptr && w->Visible()) self(self, *w);
    };
    collect(collect, *this);

    // An opaque control covering the whole area hides everything before it,
    // the background included.
    std::size_t first = 0;
    bool erase = true;
    // The search runs from the topmost item down and compares with the clipped area, not the whole
    // form, so a small dirty area inside a large picture is enough. With five items and item 3
    // opaque and covering, first becomes 3, the background is not filled, and only items 3 and 4
    // are painted.
    for (std::size_t i = items.size(); i-- > 0;) {
        const TRect& r = items[i].Bounds;
        if (items[i].Control->ControlStyle().Contains(csOpaque) && r.Left <= clipped.Left && r.Top <= clipped.Top &&
            r.Right >= clipped.Right && r.Bottom >= clipped.Bottom) {
            first = i;
            erase = false;
            break;
        }
    }

    if (erase) {
        TCanvas canvas(FSurface);
        canvas.SetClipRect(clipped);
        canvas.Brush.Color = Color();
        canvas.FillRect(clipped);
    }
    for (std::size_t i = first; i < items.size(); ++i) {
        const TRect& r = items[i].Bounds;
        // The control receives its top-left corner on the form's surface and a clip that keeps it
        // within both its own bounds and the dirty area.
        items[i].Control->PaintControl(FSurface, {r.Left, r.Top}, IntersectRect(r, clipped));
    }
}

void TForm::PostMessage(std::uint32_t Msg, std::intptr_t wParam, std::intptr_t lParam) {
    // The queued call may run after the form is freed, so it holds a weak reference instead of the
    // form. The message is dropped if the reference has expired or the destructor has cleared the
    // pointer.
    std::weak_ptr<TForm*> self = FSelf;
    GetWindowSystem().Post([self, Msg, wParam, lParam] {
        auto p = self.lock();
        if (!p || *p == nullptr) return;
        // Through the window procedure, as the window system would deliver it.
        if ((*p)->FHandle != 0)
            SendMessage((*p)->FHandle, Msg, wParam, lParam);
        else
            (*p)->Perform(Msg, wParam, lParam);
    });
}

bool TForm::RealizeControlPalettes() {
    bool any = false;
    TCanvas canvas(FSurface);
    // Visits controls at every depth, hidden ones included. The result says whether at least one
    // has a palette, which WndProc returns as the answer to WM_QUERYNEWPALETTE.
    auto visit = [&](auto& self, TWinControl& parent) -> void {
        for (int i = 0; i < parent.ControlCount(); ++i) {
            TControl* c = parent.Controls(i);
            if (HPALETTE pal = c->GetPalette(); pal != 0) {
                // Palettes are colour tables here: selecting and realising
                // change nothing on the display.
                const HPALETTE old = canvas.SelectPalette(pal, false);
                canvas.RealizePalette();
                canvas.SelectPalette(old, false);
                any = true;
            }
            if (auto* w = dynamic_cast<TWinControl*>(c)) self(self, *w);
        }
    };
    visit(visit, *this);
    return any;
}

void TForm::WndProc(TMessage& message) {
    if (message.Msg == WM_QUERYNEWPALETTE) {
        message.Result = RealizeControlPalettes() ? 1 : 0;
        return;
    }
    if (message.Msg == WM_DROPFILES) {
        // Nobody hooked the window: the drop goes to OnFilesDropped.
        const auto drop = HDROP(message.WParam);
        std::vector<std::string> paths;
        const std::uint32_t count = DragQueryFile(drop, DragQueryFileCount, nullptr, 0);
        for (std::uint32_t i = 0; i < count; ++i) {
            // Each path is asked for twice, first for its length, then for its text. For a path of
            // 12 characters the string gets 12 and the second call is told 13, the extra one being
            // the terminator that std::string already keeps room for.
            std::string path(DragQueryFile(drop, i, nullptr, 0), '\0');
            DragQueryFile(drop, i, path.data(), std::uint32_t(path.size() + 1));
            paths.push_back(std::move(path));
        }
        // The paths are copied by now, so the drop is released before the handler runs and does
        // not depend on how the handler ends.
        DragFinish(drop);
        message.Result = 0;
        if (OnFilesDropped) OnFilesDropped(paths);
        return;
    }
    TWinControl::WndProc(message);
}

void TForm::TextChanged() {
    // Without a window nothing is sent; HandleNeeded passes the caption on when it creates one.
    if (FHandle != 0) GetWindowSystem().SetCaption(FHandle, Caption());
}

void TForm::ActiveChanged(bool active) {
    // A repeated report of the same state is ignored, so OnActivate and OnDeactivate alternate.
    // FActive is updated before the handler, which therefore sees the new state.
    if (active == FActive) return;
    FActive = active;
    if (active) {
        if (OnActivate) OnActivate(this);
    } else {
        if (OnDeactivate) OnDeactivate(this);
    }
}

void TForm::ClientResized(int aClientWidth, int aClientHeight) {
    if (aClientWidth == ClientWidth() && aClientHeight == ClientHeight()) return;
    // This size comes from the window, so the base SetBounds stores it. TForm::SetBounds would
    // send the same size back to the window system.
    TWinControl::SetBounds(Left(), Top(), aClientWidth + FormFrameLeft + FormFrameRight,
                           aClientHeight + FormFrameTop + FormFrameBottom);
    SizeSurface();
}

void TForm::FilesDropped(const std::vector<std::string>& paths) {
    if (!FAcceptFiles || FHandle == 0) return;
    // The drop becomes the dropped-files message through the window
    // procedure, so a hook sees it first; whoever handles it finishes it,
    // and a drop nobody finished is released here.
    const HDROP drop = NewDrop(paths);
    // A destructor does the release so that it also happens when a handler throws.
    struct Finish {
        HDROP Drop;
        ~Finish() { DragFinish(Drop); }
    } finish{drop};
    SendMessage(FHandle, WM_DROPFILES, std::intptr_t(drop), 0);
}

void TForm::SetAcceptFiles(bool value) {
    FAcceptFiles = value;
    if (FHandle != 0) GetWindowSystem().AcceptFiles(FHandle, value);
}

// ---- focus order

void TForm::TabOrderChanged() {
    // Changes made before the window exists need no record: HandleNeeded calls this once the
    // controls have their handles.
    if (FHandle == 0 || ComponentState().Contains(csDestroying)) return;
    std::vector<TControlHandle> order;
    // Goes depth first, a control before its children. A container that is no tab stop is left out
    // itself but still searched, so a panel holding two edits contributes just the two edits.
    auto walk = [&order](auto& self, const TWinControl& parent) -> void {
        for (TWinControl* w : parent.TabList()) {
            if (w->TabStop() && w->ControlHandle() != 0) order.push_back(w->ControlHandle());
            self(self, *w);
        }
    };
    walk(walk, *this);
    GetWindowSystem().SetFocusOrder(FHandle, order);
}

// ---- keyboard

bool TForm::KeyPressed(TKeyCode key, TShiftState shift) {
    // Whatever the form makes of a key, a focused button keeps its own.
    if (TWinControl* focused = ActiveControl(); focused != nullptr && focused->HandlesKey(key, shift)) return false;
    // The handler gets the key by reference and marks it as used by setting it to 0, which becomes
    // the true result.
    KeyDown(key, shift);
    return key == 0;
}

// The window system knows the focus only as a native handle; this finds the control that owns it.
// The result is null without a window, without a focus, or when the handle belongs to none of the
// form's controls.
TWinControl* TForm::ActiveControl() {
    if (FHandle == 0) return nullptr;
    const TControlHandle focused = GetWindowSystem().FocusedControl(FHandle);
    if (focused == 0) return nullptr;
    TWinControl* found = nullptr;
    auto walk = [&found, focused](auto& self, TWinControl& parent) -> void {
        for (int i = 0; i < parent.ControlCount() && found == nullptr; ++i)
            if (auto* w = dynamic_cast<TWinControl*>(parent.Controls(i))) {
                if (w->ControlHandle() == focused)
                    found = w;
                else
                    self(self, *w);
            }
    };
    walk(walk, *this);
    return found;
}

void TForm::KeyDown(TKeyCode& key, TShiftState shift) {
    if (OnKeyDown) OnKeyDown(this, key, shift);
}

// ---- mouse

TControl* TForm::ControlAtPos(TPoint p) const {
    TControl* found = nullptr;
    // The same walk as painting: the last hit is the topmost.
    auto walk = [&found, p](auto& self, const TWinControl& parent) -> void {
        for (int i = 0; i < parent.ControlCount(); ++i) {
            TControl* c = parent.Controls(i);
            if (!c->Visible() || !c->Enabled() || dynamic_cast<TGraphicControl*>(c) == nullptr) continue;
            const TRect r = c->FormRect();
            // Right and bottom edges are exclusive: a control at Left 10 with Width 20 is hit from
            // 10 to 29, so adjoining controls never both claim a pixel.
            if (p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom) found = c;
        }
        for (int i = 0; i < parent.ControlCount(); ++i)
            if (auto* w = dynamic_cast<TWinControl*>(parent.Controls(i)); w != nullptr && w->Visible() && w->Enabled())
                self(self, *w);
    };
    walk(walk, *this);
    return found;
}

TPoint TForm::ToControl(const TControl& control, TPoint p) {
    const TRect r = control.FormRect();
    return {p.X - r.Left, p.Y - r.Top};
}

TControl& TForm::MouseTarget(TPoint p) {
    // A captured control keeps receiving the mouse even when the pointer has left it, as when a
    // button is held and dragged outside.
    if (FCapture != nullptr) return *FCapture;
    if (TControl* c = ControlAtPos(p)) return *c;
    return *this;
}

void TForm::MouseEvent(const TMouseInput& input) {
    const TPoint p{input.X, input.Y};
    // Stored before anything is dispatched, because BeginDrag, EndDrag and UpdateCursor work from
    // this position and may be reached from a handler.
    FMouse = p;
    if (FDragSource != nullptr) {
        if (input.Action == TMouseAction::maMove) {
            DragMove(p);
        } else if (input.Action == TMouseAction::maUp && input.Button == mbLeft) {
            // The target is brought up to date at the release point before the drop is decided.
            // During a drag other mouse input is swallowed, and only the left button's release
            // ends it.
            DragMove(p);
            EndDrag(true);
        }
        return;
    }
    TControl& target = MouseTarget(p);
    const bool press = input.Action == TMouseAction::maDown || input.Action == TMouseAction::maDoubleClick;
    if (press && &target != this && target.ControlStyle().Contains(csCaptureMouse)) FCapture = &target;
    // Controls get coordinates relative to their own corner: for a control at 100, 50 on the form,
    // the point 130, 60 arrives as 30, 10.
    const TPoint local = &target == this ? p : ToControl(target, p);
    TMouseInput routed = input;
    routed.X = local.X;
    routed.Y = local.Y;
    // The capture ends with the last button; the control may be destroyed by its own handler.
    const bool lastUp = input.Action == TMouseAction::maUp && !input.Shift.Contains(ssLeft) &&
                        !input.Shift.Contains(ssRight) && !input.Shift.Contains(ssMiddle);
    if (lastUp) FCapture = nullptr;
    // The handler may free the form itself.
    const std::weak_ptr<TForm*> self = FSelf;
    target.MouseInput(routed);
    if (auto p = self.lock(); !p || *p == nullptr) return;
    if (input.Action == TMouseAction::maMove) UpdateCursor();
}

void TForm::BeginDrag(TControl& source) {
    if (FDragSource != nullptr) return;
    FCapture = nullptr;
    FDragSource = &source;
    FDragObject = nullptr;
    FDragTarget = nullptr;
    FDragAccepted = false;
    // The source may supply an object to carry here; if it does not, the source control itself is
    // what targets are offered.
    source.DoStartDrag(FDragObject);
    // Sets target and cursor at once instead of waiting for the next movement. The check covers a
    // start handler that already ended the drag or removed its source.
    if (FDragSource == &source) DragMove(FMouse);
}

void TForm::DragMove(TPoint p) {
    if (FDragSource == nullptr) return;
    TObject* source = FDragObject != nullptr ? static_cast<TObject*>(FDragObject) : FDragSource;
    TControl* over = ControlAtPos(p);
    // Empty spots of the client area count as the form itself, so a form can accept drops. Outside
    // it there is no target at all.
    if (over == nullptr && p.X >= 0 && p.Y >= 0 && p.X < ClientWidth() && p.Y < ClientHeight()) over = this;
    if (over != FDragTarget) {
        if (FDragTarget != nullptr) {
            const TPoint l = ToControl(*FDragTarget, p);
            FDragTarget->DragOver(source, l.X, l.Y, dsDragLeave);
        }
        FDragTarget = over;
        // Acceptance belongs to one target and is cleared on each change, so a yes from the old
        // target cannot carry over to the new one or to none.
        FDragAccepted = false;
        if (over != nullptr) {
            const TPoint l = over == this ? p : ToControl(*over, p);
            FDragAccepted = over->DragOver(source, l.X, l.Y, dsDragEnter);
        }
    } else if (over != nullptr) {
        const TPoint l = over == this ? p : ToControl(*over, p);
        FDragAccepted = over->DragOver(source, l.X, l.Y, dsDragMove);
    }
    // The handlers above may have ended the drag, so the source is checked again before its cursor
    // is used.
    if (FDragSource != nullptr) SetWindowCursor(FDragAccepted ? FDragSource->DragCursor() : crNoDrop);
}

void TForm::EndDrag(bool drop) {
    TControl* source = FDragSource;
    if (source == nullptr) return;
    TObject* carried = FDragObject != nullptr ? static_cast<TObject*>(FDragObject) : source;
    // The target stays null for a cancelled drag or a refused drop, and the source is then told of
    // no target, at 0, 0.
    TControl* target = drop && FDragAccepted ? FDragTarget : nullptr;
    // All drag state is cleared before any handler runs, so a handler that starts a new drag or
    // destroys a control meets a finished one. The calls below use the local copies.
    FDragSource = nullptr;
    FDragObject = nullptr;
    FDragTarget = nullptr;
    FDragAccepted = false;
    TPoint at{0, 0};
    if (target != nullptr) {
        at = target == this ? FMouse : ToControl(*target, FMouse);
        target->DragDrop(carried, at.X, at.Y);
    }
    source->DoEndDrag(target, at.X, at.Y);
    UpdateCursor();
}

void TForm::UpdateCursor() {
    // While dragging, DragMove decides the cursor.
    if (FDragSource != nullptr) return;
    TCursor cursor = crDefault;
    // The first cursor other than crDefault wins, going from the control under the pointer up
    // through its parents, so a label without one shows its container's. The form's own cursor is
    // the last resort.
    for (const TControl* c = ControlAtPos(FMouse); c != nullptr && cursor == crDefault; c = c->Parent())
        cursor = c->Cursor();
    if (cursor == crDefault) cursor = Cursor();
    SetWindowCursor(cursor);
}

void TForm::SetWindowCursor(TCursor cursor) {
    // This is reached on each mouse move, so the window system is called only for a real change.
    // Without a window the cursor is not recorded either, so that a later call still sets it.
    if (cursor == FShownCursor || FHandle == 0) return;
    FShownCursor = cursor;
    GetWindowSystem().SetCursor(FHandle, cursor);
}

// The form holds bare pointers to controls for capture and dragging; they must be dropped here, or
// the next mouse event would use a destroyed control.
void TForm::ControlGone(TControl& control) {
    if (FCapture == &control) FCapture = nullptr;
    if (FDragTarget == &control) {
        FDragTarget = nullptr;
        FDragAccepted = false;
    }
    // A drag whose source goes ends without a drop and without OnEndDrag.
    if (FDragSource == &control) {
        FDragSource = nullptr;
        FDragObject = nullptr;
        FDragTarget = nullptr;
        FDragAccepted = false;
    }
}

// ---- the mouse wheel, and the window against its screen

void TForm::MouseWheel(const TMouseWheelInput& input) {
    if (OnMouseWheel) OnMouseWheel(this, input);
}

TSize TForm::AvailableClientSize() {
    // Without a window no screen is known, so the size is reported as unlimited and a caller's
    // size comparison passes.
    if (FHandle == 0) return {std::numeric_limits<int>::max(), std::numeric_limits<int>::max()};
    return GetWindowSystem().AvailableClientSize(FHandle);
}

void TForm::SetMinimumClientSize(int aClientWidth, int aClientHeight) {
    FMinimumClientSize = {aClientWidth, aClientHeight};
    // Sent at once when there is a window; otherwise HandleNeeded applies the stored size,
    // provided one of its dimensions is above 0.
    if (FHandle != 0) GetWindowSystem().SetMinimumClientSize(FHandle, aClientWidth, aClientHeight);
}

bool TForm::FullScreen() const { return FHandle != 0 && GetWindowSystem().FullScreen(FHandle); }

bool TForm::Maximized() const { return FHandle != 0 && GetWindowSystem().Maximized(FHandle); }

void TForm::SetFullScreen(bool value) {
    if (value == FullScreen()) return;
    // Handle creates the window if needed. That happens only when turning full screen on, since a
    // form without a window already counts as not full screen and returns above.
    GetWindowSystem().SetFullScreen(Handle(), value);
}

std::unique_ptr<TBitmap> TForm::GrabClientArea() { return GetWindowSystem().GrabWindow(Handle()); }

} // namespace kelmora
