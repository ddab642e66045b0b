#pragma once
// TThreadTimer: a background thread waits for the interval, hands the tick to
// the UI thread and waits until it has run there; only then does the next
// wait begin, so ticks never overlap each other or other UI work.
#include <cstdint>
#include <memory>
#include <thread>

#include "platform/windowing/Component.h"

namespace kelmora {

class IWindowSystem;

class TThreadTimer : public TComponent {
public:
    // Uses the installed window system (GetWindowSystem()).
    explicit TThreadTimer(TComponent* aOwner);
    TThreadTimer(TComponent* aOwner, IWindowSystem& system);
    // Stops the thread and joins it; a hand-over still queued does nothing.
    ~TThreadTimer() override;
    const char* ClassName() const override { return "TThreadTimer"; }

    // Milliseconds; 0 gives no ticks. A wait already under way keeps the
    // interval it started with, unless the timer is disarmed meanwhile
    // (disabled, callback removed, interval 0): that drops the wait, and the
    // next one starts when the timer is armed again.
    std::uint32_t Interval() const;
    void SetInterval(std::uint32_t value);
    bool Enabled() const;
    void SetEnabled(bool value);
    // Ticks come only while a callback is set; the sender is the timer.
    const TNotifyEvent& OnTimer() const { return FOnTimer; }
    void SetOnTimer(TNotifyEvent value);

    // Every timer stops waiting and handing over ticks (the application is ending).
    static void StopAll();

    struct State;

private:
    void Rearm();

    std::shared_ptr<State> FState;
    TNotifyEvent FOnTimer;
    std::thread FThread;
};

} // namespace kelmora
