// TThreadTimer: a background thread that waits the interval and hands each tick to the UI thread.
#include "platform/windowing/ThreadTimer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/windowing/WindowSystem.h"

namespace kelmora {

// Shared between the timer, its thread and any tick still queued on the UI
// thread, so that a queued tick may outlive the timer and find it stopped.
struct TThreadTimer::State {
    std::mutex M;
    std::condition_variable CV;
    bool Stopped = false;
    bool Pending = false;
    std::uint32_t Interval = 1000;
    bool Enabled = true;
    bool HasCallback = false;
    // Counts the times the timer went from armed to disarmed: a wait under
    // way ends there, so a restart never waits out an old interval.
    std::uint64_t Disarms = 0;
    // Valid while !Stopped; dereferenced on the UI thread only.
    TThreadTimer* Owner = nullptr;
    IWindowSystem* System = nullptr;

    bool Armed() const { return Enabled && Interval != 0 && HasCallback; }

    // Applies one setter's change under the lock.
    template <class F>
    void Change(F&& apply) {
        const bool was = Armed();
        apply();
        if (was && !Armed()) ++Disarms;
    }
};

namespace {

std::mutex gTimersMutex;
std::vector<std::weak_ptr<TThreadTimer::State>> gTimers;

void Register(const std::shared_ptr<TThreadTimer::State>& s) {
    std::lock_guard lock(gTimersMutex);
    std::erase_if(gTimers, [](const auto& w) { return w.expired(); });
    gTimers.push_back(s);
}

void Stop(TThreadTimer::State& s) {
    {
        std::lock_guard lock(s.M);
        s.Stopped = true;
    }
    s.CV.notify_all();
}

// UI thread: run the tick unless the timer has stopped, then release the
// waiting thread, also when the callback raised.
void RunTick(const std::shared_ptr<TThreadTimer::State>& s) {
    TThreadTimer* owner = nullptr;
    bool armed = false;
    {
        std::lock_guard lock(s->M);
        if (s->Stopped) return;
        owner = s->Owner;
        armed = s->Armed();
    }
    struct Release {
        TThreadTimer::State& S;
        ~Release() {
            {
                std::lock_guard lock(S.M);
                S.Pending = false;
            }
            S.CV.notify_all();
        }
    } release{*s};
    // Disabled or cleared after the hand-over was queued: no tick. The
    // callback may destroy the timer or replace itself, so it runs from a
    // copy and only the shared state is touched after it.
    if (armed && owner != nullptr) {
        const TNotifyEvent event = owner->OnTimer();
        if (event) event(owner);
    }
}

void ThreadMain(std::shared_ptr<TThreadTimer::State> s) {
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(s->M);
    for (;;) {
        s->CV.wait(lock, [&] { return s->Stopped || s->Armed(); });
        if (s->Stopped) return;
        // A new interval alone does not shorten or lengthen the wait; being
        // disarmed ends it, and arming again starts a fresh one.
        const auto deadline = Clock::now() + std::chrono::milliseconds(s->Interval);
        const std::uint64_t disarms = s->Disarms;
        if (s->CV.wait_until(lock, deadline, [&] { return s->Stopped || s->Disarms != disarms; }) && s->Stopped) return;
        if (s->Disarms != disarms || !s->Armed()) continue;
        s->Pending = true;
        lock.unlock();
        try {
            s->System->Post([s] { RunTick(s); });
        } catch (...) {
            lock.lock();
            s->Pending = false;
            continue;
        }
        lock.lock();
        s->CV.wait(lock, [&] { return !s->Pending || s->Stopped; });
        if (s->Stopped) return;
    }
}

} // namespace

TThreadTimer::TThreadTimer(TComponent* aOwner) : TThreadTimer(aOwner, GetWindowSystem()) {}

TThreadTimer::TThreadTimer(TComponent* aOwner, IWindowSystem& system)
    : TComponent(aOwner), FState(std::make_shared<State>()) {
    FState->Owner = this;
    FState->System = &system;
    Register(FState);
    FThread = std::thread(ThreadMain, FState);
}

TThreadTimer::~TThreadTimer() {
    {
        std::lock_guard lock(FState->M);
        FState->Stopped = true;
        FState->Owner = nullptr;
    }
    FState->CV.notify_all();
    FThread.join();
}

std::uint32_t TThreadTimer::Interval() const {
    std::lock_guard lock(FState->M);
    return FState->Interval;
}

bool TThreadTimer::Enabled() const {
    std::lock_guard lock(FState->M);
    return FState->Enabled;
}

void TThreadTimer::SetInterval(std::uint32_t value) {
    {
        std::lock_guard lock(FState->M);
        if (FState->Interval == value) return;
        FState->Change([&] { FState->Interval = value; });
    }
    Rearm();
}

void TThreadTimer::SetEnabled(bool value) {
    {
        std::lock_guard lock(FState->M);
        if (FState->Enabled == value) return;
        FState->Change([&] { FState->Enabled = value; });
    }
    Rearm();
}

void TThreadTimer::SetOnTimer(TNotifyEvent value) {
    FOnTimer = std::move(value);
    {
        std::lock_guard lock(FState->M);
        FState->Change([&] { FState->HasCallback = bool(FOnTimer); });
    }
    Rearm();
}

void TThreadTimer::Rearm() { FState->CV.notify_all(); }

void TThreadTimer::StopAll() {
    std::vector<std::shared_ptr<State>> live;
    {
        std::lock_guard lock(gTimersMutex);
        for (const auto& w : gTimers)
            if (auto s = w.lock()) live.push_back(std::move(s));
    }
    for (const auto& s : live) Stop(*s);
}

} // namespace kelmora
