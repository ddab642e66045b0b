#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <thread>

#include "platform/headless/HeadlessWindowSystem.h"
#include "platform/windowing/Forms.h"
#include "platform/windowing/ThreadTimer.h"

namespace kelmora {
namespace {

using namespace std::chrono_literals;

// Deadlines below only guard against a hang; no assertion is about time.
constexpr auto Guard = 60s;

class ThreadTimerTest : public ::testing::Test {
protected:
    ThreadTimerTest() {
        reference.SetInterval(1);
        reference.SetOnTimer([this](TObject*) { ++referenceTicks; });
    }

    // Lets the reference timer tick n more times: every timer armed with
    // 1 ms has had many chances to tick meanwhile.
    void Settle(int n = 20) {
        const int target = referenceTicks + n;
        ASSERT_TRUE(ws.RunUntil([&] { return referenceTicks >= target; }, Guard));
    }
    bool RunUntil(const std::function<bool()>& done) { return ws.RunUntil(done, Guard); }

    THeadlessWindowSystem ws;
    TApplication app{ws};
    int referenceTicks = 0;
    TThreadTimer reference{nullptr};
};

TEST_F(ThreadTimerTest, StartsWithDefaults) {
    TThreadTimer t(nullptr);
    EXPECT_EQ(t.Interval(), 1000u);
    EXPECT_TRUE(t.Enabled());
    EXPECT_FALSE(t.OnTimer());
}

TEST_F(ThreadTimerTest, TicksRunOnTheUIThreadOneAtATime) {
    TThreadTimer t(nullptr);
    int ticks = 0, offThread = 0, overlaps = 0, wrongSender = 0;
    bool inTick = false;
    t.SetInterval(1);
    t.SetOnTimer([&](TObject* Sender) {
        if (!ws.IsUIThread()) ++offThread;
        if (Sender != &t) ++wrongSender;
        if (inTick) ++overlaps;
        inTick = true;
        ++ticks;
        // A nested loop, as under a modal dialog: the timer still waits for
        // this tick to return before it hands over the next.
        ws.ProcessMessages();
        std::this_thread::sleep_for(1ms);
        ws.ProcessMessages();
        inTick = false;
    });
    ASSERT_TRUE(RunUntil([&] { return ticks >= 30; }));
    EXPECT_EQ(offThread, 0);
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(wrongSender, 0);
}

TEST_F(ThreadTimerTest, NoTicksWithoutIntervalEnabledOrCallback) {
    struct Case {
        const char* Name;
        std::uint32_t Interval;
        bool Enabled;
        bool Callback;
    };
    for (const Case& c :
         {Case{"interval 0", 0, true, true}, Case{"disabled", 1, false, true}, Case{"no callback", 1, true, false}}) {
        int ticks = 0;
        TThreadTimer t(nullptr);
        t.SetInterval(c.Interval);
        t.SetEnabled(c.Enabled);
        t.SetOnTimer(c.Callback ? TNotifyEvent([&](TObject*) { ++ticks; }) : TNotifyEvent());
        Settle();
        EXPECT_EQ(ticks, 0) << c.Name;
    }
}

TEST_F(ThreadTimerTest, ChangesInATickApplyFromTheNextWait) {
    TThreadTimer t(nullptr);
    int ticks = 0;
    t.SetInterval(1);
    t.SetOnTimer([&](TObject*) {
        ++ticks;
        t.SetInterval(3'600'000);
    });
    ASSERT_TRUE(RunUntil([&] { return ticks >= 1; }));
    Settle();
    EXPECT_EQ(ticks, 1);
    // The hour-long wait is under way now; a shorter interval alone does not
    // cut it short.
    t.SetInterval(1);
    Settle();
    EXPECT_EQ(ticks, 1);
}

// Disarming drops the wait under way, however soon the timer is armed again:
// a restart waits one interval from the restart, never the old one's rest.
TEST_F(ThreadTimerTest, ARestartStartsAFreshWait) {
    struct Case {
        const char* Name;
        std::function<void(TThreadTimer&, const TNotifyEvent&)> Restart;
    };
    const Case cases[] = {
        {"disabled and enabled",
         [](TThreadTimer& t, const TNotifyEvent&) {
             t.SetEnabled(false);
             t.SetInterval(1);
             t.SetEnabled(true);
         }},
        {"callback removed and set",
         [](TThreadTimer& t, const TNotifyEvent& tick) {
             t.SetOnTimer(nullptr);
             t.SetInterval(1);
             t.SetOnTimer(tick);
         }},
        {"interval 0 and back",
         [](TThreadTimer& t, const TNotifyEvent&) {
             t.SetInterval(0);
             t.SetInterval(1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TThreadTimer t(nullptr);
        int ticks = 0;
        const TNotifyEvent tick = [&](TObject*) { ++ticks; };
        t.SetInterval(3'600'000);
        t.SetOnTimer(tick);
        Settle(); // the hour-long wait is under way
        c.Restart(t, tick);
        EXPECT_TRUE(RunUntil([&] { return ticks >= 1; }));
    }
}

TEST_F(ThreadTimerTest, RearmsWhenEnabledOrCallbackComeBack) {
    TThreadTimer t(nullptr);
    int ticks = 0;
    const TNotifyEvent count = [&](TObject*) {
        ++ticks;
        if (ticks == 3) t.SetEnabled(false);
        if (ticks == 6) t.SetOnTimer(nullptr);
    };
    t.SetInterval(1);
    t.SetOnTimer(count);
    ASSERT_TRUE(RunUntil([&] { return ticks >= 3; }));
    Settle();
    EXPECT_EQ(ticks, 3);
    t.SetEnabled(true);
    ASSERT_TRUE(RunUntil([&] { return ticks >= 6; }));
    Settle();
    EXPECT_EQ(ticks, 6);
    EXPECT_FALSE(t.OnTimer());
    t.SetOnTimer(count);
    ASSERT_TRUE(RunUntil([&] { return ticks >= 8; }));
}

TEST_F(ThreadTimerTest, ErrorInATickIsReportedAndTicksGoOnBehindTheMessageBox) {
    TThreadTimer t(nullptr);
    int ticks = 0;
    bool ranBehindBox = false;
    // The box is modal: its loop keeps dispatching while it is open.
    ws.OnMessageBox = [&](const THeadlessWindowSystem::TMessageBoxRecord&) {
        ranBehindBox = ws.RunUntil([&] { return ticks >= 3; }, Guard);
    };
    t.SetInterval(1);
    t.SetOnTimer([&](TObject*) {
        if (++ticks == 1) throw EInvalidGraphicOperation("GIF encoded data is corrupt");
    });
    ASSERT_TRUE(RunUntil([&] { return ticks >= 3; }));
    ASSERT_EQ(ws.MessageBoxes().size(), 1u);
    EXPECT_EQ(ws.MessageBoxes()[0].Text, "GIF encoded data is corrupt.");
    EXPECT_TRUE(ranBehindBox);
}

TEST_F(ThreadTimerTest, TimerMayDestroyItselfInItsTick) {
    auto* t = new TThreadTimer(nullptr);
    int ticks = 0;
    t->SetInterval(1);
    t->SetOnTimer([&](TObject* Sender) {
        ++ticks;
        delete static_cast<TThreadTimer*>(Sender);
    });
    ASSERT_TRUE(RunUntil([&] { return ticks >= 1; }));
    Settle();
    EXPECT_EQ(ticks, 1);
}

TEST_F(ThreadTimerTest, DestroyingATickingTimerAtRandomMomentsNeverHangs) {
    std::mt19937 random(20261222);
    int late = 0;
    for (int i = 0; i < 1000; ++i) {
        auto alive = std::make_shared<bool>(true);
        auto owner = std::make_unique<TComponent>(nullptr);
        auto* t = new TThreadTimer(owner.get());
        t->SetInterval(1 + random() % 2);
        t->SetOnTimer([alive, &late](TObject*) {
            if (!*alive) ++late;
        });
        switch (random() % 4) {
            case 0:
                break; // before the first wait ends
            case 1:
                std::this_thread::sleep_for(2ms);
                break; // a hand-over is likely queued
            case 2:
                ws.ProcessMessages();
                break;
            case 3:
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 1500));
                ws.ProcessMessages();
                break;
        }
        // Destroyed through its owner, on the UI thread.
        owner.reset();
        *alive = false;
        // A hand-over still queued must do nothing now.
        ws.ProcessMessages();
    }
    EXPECT_EQ(late, 0);
    EXPECT_EQ(ws.PendingTasks(), 0u);
}

TEST_F(ThreadTimerTest, TerminatingTheApplicationStopsTheTicks) {
    TThreadTimer t(nullptr);
    int ticks = 0;
    t.SetInterval(1);
    t.SetOnTimer([&](TObject*) { ++ticks; });
    ASSERT_TRUE(RunUntil([&] { return ticks >= 2; }));
    app.Terminate();
    ws.ProcessMessages();
    const int atEnd = ticks;
    // Nothing left to wait for: the reference timer has stopped too.
    ws.RunUntil([] { return false; }, 50ms);
    EXPECT_EQ(ticks, atEnd);
    EXPECT_EQ(ws.PendingTasks(), 0u);
}

} // namespace
} // namespace kelmora
