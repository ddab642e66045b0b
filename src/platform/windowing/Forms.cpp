#include "Forms.h"

#include <algorithm>
#include <cstdio>

#include "ThreadTimer.h"
#include "WindowProc.h"
#include "platform/graphics/Strings.h"

namespace kelmora {

TApplication* Application = nullptr;

// ---- window system registry

namespace {
IWindowSystem* gWindowSystem = nullptr;
}

void SetWindowSystem(IWindowSystem* System) { gWindowSystem = System; }

IWindowSystem& GetWindowSystem() {
    if (gWindowSystem == nullptr) throw EInvalidOperation(strings::SNoWindowSystem);
    return *gWindowSystem;
}

bool HasWindowSystem() { return gWindowSystem != nullptr; }

void HandleDispatchException() noexcept {
    try {
        if (Application != nullptr) {
            Application->HandleException(Application);
            return;
        }
        try {
            throw;
        } catch (const EAbort&) {
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", ErrorReportText(e.what()).c_str());
        } catch (...) {
            std::fprintf(stderr, "%s\n", strings::SUnknownError);
        }
    } catch (...) {
        // The report itself failed (an OnException handler raised): nothing
        // more can be said without risking the loop.
    }
}

// ---- TForm

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner), FSelf(std::make_shared<TForm*>(this)) {
    SetParentColor(false);
    SetColor(clBtnFace);
    TControl::SetVisible(false);
    TWinControl::SetBounds(0, 0, 320 + FormFrameLeft + FormFrameRight, 240 + FormFrameTop + FormFrameBottom);
    SizeSurface();
}

TForm::~TForm() {
    *FSelf = nullptr;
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
}

void TForm::DestroyHandle() {
    if (FHandle == 0) return;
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
            if (auto* w = dynamic_cast<TWinControl*>(parent.Controls(i)); w != nullptr && w->Visible())
                self(self, *w);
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

// ---- error report

std::string ErrorReportText(const std::string& Message) {
    std::string text = Message;
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) text += '.';
    return text;
}

// ---- TApplication

TApplication::TApplication(IWindowSystem& System) : TComponent(nullptr), FSystem(System) {
    SetWindowSystem(&System);
    Application = this;
}

TApplication::~TApplication() {
    DestroyComponents();
    if (Application == this) Application = nullptr;
    if (HasWindowSystem() && &GetWindowSystem() == &FSystem) SetWindowSystem(nullptr);
}

void TApplication::FormDestroyed(TForm* Form) {
    if (FMainForm == Form) FMainForm = nullptr;
}

void TApplication::Run() {
    if (FMainForm != nullptr && !FTerminated) FMainForm->Show();
    if (FTerminated) return;
    FSystem.Run();
}

void TApplication::ProcessMessages() { FSystem.ProcessMessages(); }

void TApplication::Terminate() {
    if (FTerminated) return;
    FTerminated = true;
    TThreadTimer::StopAll();
    FSystem.Quit();
}

void TApplication::HandleException(TObject* Sender) {
    try {
        throw;
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        if (OnException)
            OnException(Sender, e);
        else
            ShowException(e);
    } catch (...) {
        const Exception e(strings::SUnknownError);
        if (OnException)
            OnException(Sender, e);
        else
            ShowException(e);
    }
}

void TApplication::ShowException(const std::exception& E) {
    FSystem.MessageBox(ErrorReportText(E.what()), FTitle, TMessageBoxIcon::mbIconError);
}

} // namespace kelmora
