// Forms and the application: top-level windows, their windowless children and the message loop.
#include "platform/windowing/Forms.h"

#include <algorithm>
#include <cstdio>

#include "platform/graphics/Strings.h"
#include "platform/windowing/ThreadTimer.h"
#include "platform/windowing/WindowProc.h"

namespace kelmora {

// ---- TForm

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner), FSelf(std::make_shared<TForm*>(this)) {
    SetParentColor(false);
    SetColor(clBtnFace);
    TControl::SetVisible(false);
    TWinControl::SetBounds(0, 0, 320 + FormFrameLeft + FormFrameRight, 240 + FormFrameTop + FormFrameBottom);
    SizeSurface();
    FFont.OnChange = [this] { ParentFontChanged(); };
}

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

int TForm::ClientWidth() const { return std::max(0, Width() - FormFrameLeft - FormFrameRight); }
int TForm::ClientHeight() const { return std::max(0, Height() - FormFrameTop - FormFrameBottom); }

void TForm::SetClientWidth(int Value) { SetClientSize(Value, ClientHeight()); }
void TForm::SetClientHeight(int Value) { SetClientSize(ClientWidth(), Value); }

void TForm::SetClientSize(int AClientWidth, int AClientHeight) {
    SetBounds(Left(), Top(), AClientWidth + FormFrameLeft + FormFrameRight,
              AClientHeight + FormFrameTop + FormFrameBottom);
}

void TForm::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    const bool resized = AWidth != Width() || AHeight != Height();
    TWinControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    if (!resized) return;
    SizeSurface();
    if (FHandle != 0) {
        GetWindowSystem().SetClientSize(FHandle, ClientWidth(), ClientHeight());
        Invalidate();
    }
}

void TForm::SizeSurface() {
    if (FSurface.Width() != ClientWidth() || FSurface.Height() != ClientHeight())
        FSurface.SetSize(ClientWidth(), ClientHeight());
}

TWindowHandle TForm::Handle() {
    HandleNeeded();
    return FHandle;
}

void TForm::HandleNeeded() {
    if (FHandle != 0) return;
    IWindowSystem& ws = GetWindowSystem();
    FHandle = ws.CreateWindow(*this, ClientWidth(), ClientHeight());
    RegisterWindow(FHandle, this, MakeObjectInstance([this](TMessage& Message) { WndProc(Message); }));
    ws.SetCaption(FHandle, Caption());
    if (FAcceptFiles) ws.AcceptFiles(FHandle, true);
    CreateNativeHandle(FHandle);
    TabOrderChanged();
}

void TForm::DestroyHandle() {
    if (FHandle == 0) return;
    if (FDragSource != nullptr) EndDrag(false);
    FCapture = nullptr;
    if (HasWindowSystem()) DestroyNativeHandle();
    const TWindowHandle h = FHandle;
    FHandle = 0;
    FActive = false;
    UnregisterWindow(h);
    if (HasWindowSystem()) GetWindowSystem().DestroyWindow(h);
}

void TForm::SetVisible(bool Value) {
    if (Value == Visible()) return;
    if (Value) HandleNeeded();
    TControl::SetVisible(Value);
    if (FHandle != 0) GetWindowSystem().ShowWindow(FHandle, Value);
    if (Value) {
        if (OnShow) OnShow(this);
    } else {
        if (OnHide) OnHide(this);
    }
}

void TForm::Close() {
    Hide();
    if (Application != nullptr && Application->MainForm() == this) Application->Terminate();
}

void TForm::DoCreate() {
    if (OnCreate) OnCreate(this);
}

bool TForm::CanPaint() const { return FHandle != 0 && !ComponentState().Contains(csDestroying); }

void TForm::Invalidate() {
    if (CanPaint()) GetWindowSystem().InvalidateRect(FHandle, ClientRect());
}

void TForm::Repaint() { RepaintArea(ClientRect()); }

void TForm::Update() {
    if (CanPaint()) GetWindowSystem().UpdateWindow(FHandle);
}

void TForm::InvalidateChildArea(const TRect& Area) {
    const TRect r = IntersectRect(Area, ClientRect());
    if (CanPaint() && !IsRectEmpty(r)) GetWindowSystem().InvalidateRect(FHandle, r);
}

void TForm::RepaintArea(const TRect& Area) {
    const TRect r = IntersectRect(Area, ClientRect());
    if (CanPaint() && Visible() && !IsRectEmpty(r)) GetWindowSystem().RepaintRect(FHandle, r);
}

void TForm::PaintWindow(const TRect& Dirty) { PaintControls(Dirty); }

void TForm::PaintControls(const TRect& Area) {
    SizeSurface();
    const TRect area = IntersectRect(Area, ClientRect());
    if (IsRectEmpty(area)) return;

    struct Item {
        TGraphicControl* Control;
        TRect Bounds;
    };
    // Windowless controls of the form and of its windowed children, in
    // drawing order; a windowed child's controls lie above the form's own.
    std::vector<Item> items;
    auto collect = [&items, &area](auto& self, const TWinControl& parent) -> void {
        for (int i = 0; i < parent.ControlCount(); ++i) {
            TControl* c = parent.Controls(i);
            if (!c->Visible()) continue;
            if (auto* g = dynamic_cast<TGraphicControl*>(c)) {
                if (g->Width() <= 0 || g->Height() <= 0) continue;
                const TRect r = g->FormRect();
                if (!IsRectEmpty(IntersectRect(r, area))) items.push_back({g, r});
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
    for (std::size_t i = items.size(); i-- > 0;) {
        const TRect& r = items[i].Bounds;
        if (items[i].Control->ControlStyle().Contains(csOpaque) && r.Left <= area.Left && r.Top <= area.Top &&
            r.Right >= area.Right && r.Bottom >= area.Bottom) {
            first = i;
            erase = false;
            break;
        }
    }

    if (erase) {
        TCanvas canvas(FSurface);
        canvas.SetClipRect(area);
        canvas.Brush.Color = Color();
        canvas.FillRect(area);
    }
    for (std::size_t i = first; i < items.size(); ++i) {
        const TRect& r = items[i].Bounds;
        items[i].Control->PaintControl(FSurface, {r.Left, r.Top}, IntersectRect(r, area));
    }
}

void TForm::PostMessage(std::uint32_t Msg, std::intptr_t WParam, std::intptr_t LParam) {
    std::weak_ptr<TForm*> self = FSelf;
    GetWindowSystem().Post([self, Msg, WParam, LParam] {
        auto p = self.lock();
        if (!p || *p == nullptr) return;
        // Through the window procedure, as the window system would deliver it.
        if ((*p)->FHandle != 0)
            SendMessage((*p)->FHandle, Msg, WParam, LParam);
        else
            (*p)->Perform(Msg, WParam, LParam);
    });
}

bool TForm::RealizeControlPalettes() {
    bool any = false;
    TCanvas canvas(FSurface);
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

void TForm::WndProc(TMessage& Message) {
    if (Message.Msg == WM_QUERYNEWPALETTE) {
        Message.Result = RealizeControlPalettes() ? 1 : 0;
        return;
    }
    if (Message.Msg == WM_DROPFILES) {
        // Nobody hooked the window: the drop goes to OnFilesDropped.
        const auto drop = HDROP(Message.WParam);
        std::vector<std::string> paths;
        const std::uint32_t count = DragQueryFile(drop, DragQueryFileCount, nullptr, 0);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::string path(DragQueryFile(drop, i, nullptr, 0), '\0');
            DragQueryFile(drop, i, path.data(), std::uint32_t(path.size() + 1));
            paths.push_back(std::move(path));
        }
        DragFinish(drop);
        Message.Result = 0;
        if (OnFilesDropped) OnFilesDropped(paths);
        return;
    }
    TWinControl::WndProc(Message);
}

void TForm::TextChanged() {
    if (FHandle != 0) GetWindowSystem().SetCaption(FHandle, Caption());
}

void TForm::ActiveChanged(bool Active) {
    if (Active == FActive) return;
    FActive = Active;
    if (Active) {
        if (OnActivate) OnActivate(this);
    } else {
        if (OnDeactivate) OnDeactivate(this);
    }
}

void TForm::ClientResized(int AClientWidth, int AClientHeight) {
    if (AClientWidth == ClientWidth() && AClientHeight == ClientHeight()) return;
    TWinControl::SetBounds(Left(), Top(), AClientWidth + FormFrameLeft + FormFrameRight,
                           AClientHeight + FormFrameTop + FormFrameBottom);
    SizeSurface();
}

void TForm::FilesDropped(const std::vector<std::string>& Paths) {
    if (!FAcceptFiles || FHandle == 0) return;
    // The drop becomes the dropped-files message through the window
    // procedure, so a hook sees it first; whoever handles it finishes it,
    // and a drop nobody finished is released here.
    const HDROP drop = NewDrop(Paths);
    struct Finish {
        HDROP Drop;
        ~Finish() { DragFinish(Drop); }
    } finish{drop};
    SendMessage(FHandle, WM_DROPFILES, std::intptr_t(drop), 0);
}

void TForm::SetAcceptFiles(bool Value) {
    FAcceptFiles = Value;
    if (FHandle != 0) GetWindowSystem().AcceptFiles(FHandle, Value);
}

// ---- focus order

void TForm::TabOrderChanged() {
    if (FHandle == 0 || ComponentState().Contains(csDestroying)) return;
    std::vector<TControlHandle> order;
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

bool TForm::KeyPressed(TKeyCode Key, TShiftState Shift) {
    KeyDown(Key, Shift);
    return Key == 0;
}

void TForm::KeyDown(TKeyCode& Key, TShiftState Shift) {
    if (OnKeyDown) OnKeyDown(this, Key, Shift);
}

// ---- mouse

TControl* TForm::ControlAtPos(TPoint P) const {
    TControl* found = nullptr;
    // The same walk as painting: the last hit is the topmost.
    auto walk = [&found, P](auto& self, const TWinControl& parent) -> void {
        for (int i = 0; i < parent.ControlCount(); ++i) {
            TControl* c = parent.Controls(i);
            if (!c->Visible() || !c->Enabled() || dynamic_cast<TGraphicControl*>(c) == nullptr) continue;
            const TRect r = c->FormRect();
            if (P.X >= r.Left && P.X < r.Right && P.Y >= r.Top && P.Y < r.Bottom) found = c;
        }
        for (int i = 0; i < parent.ControlCount(); ++i)
            if (auto* w = dynamic_cast<TWinControl*>(parent.Controls(i)); w != nullptr && w->Visible() && w->Enabled())
                self(self, *w);
    };
    walk(walk, *this);
    return found;
}

TPoint TForm::ToControl(const TControl& Control, TPoint P) {
    const TRect r = Control.FormRect();
    return {P.X - r.Left, P.Y - r.Top};
}

TControl& TForm::MouseTarget(TPoint P) {
    if (FCapture != nullptr) return *FCapture;
    if (TControl* c = ControlAtPos(P)) return *c;
    return *this;
}

void TForm::MouseEvent(const TMouseInput& Input) {
    const TPoint p{Input.X, Input.Y};
    FMouse = p;
    if (FDragSource != nullptr) {
        if (Input.Action == TMouseAction::maMove) {
            DragMove(p);
        } else if (Input.Action == TMouseAction::maUp && Input.Button == mbLeft) {
            DragMove(p);
            EndDrag(true);
        }
        return;
    }
    TControl& target = MouseTarget(p);
    const bool press = Input.Action == TMouseAction::maDown || Input.Action == TMouseAction::maDoubleClick;
    if (press && &target != this && target.ControlStyle().Contains(csCaptureMouse)) FCapture = &target;
    const TPoint local = &target == this ? p : ToControl(target, p);
    TMouseInput routed = Input;
    routed.X = local.X;
    routed.Y = local.Y;
    // The capture ends with the last button; the control may be destroyed by its own handler.
    const bool lastUp = Input.Action == TMouseAction::maUp && !Input.Shift.Contains(ssLeft) &&
                        !Input.Shift.Contains(ssRight) && !Input.Shift.Contains(ssMiddle);
    if (lastUp) FCapture = nullptr;
    // The handler may free the form itself.
    const std::weak_ptr<TForm*> self = FSelf;
    target.MouseInput(routed);
    if (auto p = self.lock(); !p || *p == nullptr) return;
    if (Input.Action == TMouseAction::maMove) UpdateCursor();
}

void TForm::BeginDrag(TControl& Source) {
    if (FDragSource != nullptr) return;
    FCapture = nullptr;
    FDragSource = &Source;
    FDragObject = nullptr;
    FDragTarget = nullptr;
    FDragAccepted = false;
    Source.DoStartDrag(FDragObject);
    if (FDragSource == &Source) DragMove(FMouse);
}

void TForm::DragMove(TPoint P) {
    if (FDragSource == nullptr) return;
    TObject* source = FDragObject != nullptr ? static_cast<TObject*>(FDragObject) : FDragSource;
    TControl* over = ControlAtPos(P);
    if (over == nullptr && P.X >= 0 && P.Y >= 0 && P.X < ClientWidth() && P.Y < ClientHeight()) over = this;
    if (over != FDragTarget) {
        if (FDragTarget != nullptr) {
            const TPoint l = ToControl(*FDragTarget, P);
            FDragTarget->DragOver(source, l.X, l.Y, dsDragLeave);
        }
        FDragTarget = over;
        FDragAccepted = false;
        if (over != nullptr) {
            const TPoint l = over == this ? P : ToControl(*over, P);
            FDragAccepted = over->DragOver(source, l.X, l.Y, dsDragEnter);
        }
    } else if (over != nullptr) {
        const TPoint l = over == this ? P : ToControl(*over, P);
        FDragAccepted = over->DragOver(source, l.X, l.Y, dsDragMove);
    }
    if (FDragSource != nullptr) SetWindowCursor(FDragAccepted ? FDragSource->DragCursor() : crNoDrop);
}

void TForm::EndDrag(bool Drop) {
    TControl* source = FDragSource;
    if (source == nullptr) return;
    TObject* carried = FDragObject != nullptr ? static_cast<TObject*>(FDragObject) : source;
    TControl* target = Drop && FDragAccepted ? FDragTarget : nullptr;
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
    if (FDragSource != nullptr) return;
    TCursor cursor = crDefault;
    for (const TControl* c = ControlAtPos(FMouse); c != nullptr && cursor == crDefault; c = c->Parent())
        cursor = c->Cursor();
    if (cursor == crDefault) cursor = Cursor();
    SetWindowCursor(cursor);
}

void TForm::SetWindowCursor(TCursor Cursor) {
    if (Cursor == FShownCursor || FHandle == 0) return;
    FShownCursor = Cursor;
    GetWindowSystem().SetCursor(FHandle, Cursor);
}

void TForm::ControlGone(TControl& Control) {
    if (FCapture == &Control) FCapture = nullptr;
    if (FDragTarget == &Control) {
        FDragTarget = nullptr;
        FDragAccepted = false;
    }
    // A drag whose source goes ends without a drop and without OnEndDrag.
    if (FDragSource == &Control) {
        FDragSource = nullptr;
        FDragObject = nullptr;
        FDragTarget = nullptr;
        FDragAccepted = false;
    }
}

std::unique_ptr<TBitmap> TForm::GrabClientArea() { return GetWindowSystem().GrabWindow(Handle()); }

} // namespace kelmora
