// The timer and its four process-wide slots: slot accounting on a hand-fired backend, and the
// thread backend's firing and stopping.
#include "framework/host/Timer.h"
#include "platform/os/TimerSlots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

void count(void* p) {
    static_cast<std::atomic<int>*>(p)->fetch_add(1);
}

class TimerSlotsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(os::timersInUse(), 0) << "a timer of another test is still running";
        os::setTimerBackendForTest(&backend);
    }
    void TearDown() override { os::setTimerBackendForTest(nullptr); }
    os::ManualTimerBackend backend;
};

// Timers of one period share a slot, so many plug-in objects each get their idle timer; four
// periods take the four slots, and a fifth period finds none.
TEST_F(TimerSlotsTest, TimersOfOnePeriodShareASlotAndAFifthPeriodFails) {
    constexpr int kShared = 6;
    std::atomic<int> fired[kShared + 4] = {};
    Timer_c shared[kShared];
    for (int k = 0; k < kShared; ++k)
        EXPECT_TRUE(shared[k].start(&count, 25, &fired[k])) << k;
    EXPECT_EQ(os::timersInUse(), 1);
    Timer_c others[4];
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(others[k].start(&count, 30 + k, &fired[kShared + k])) << k;
    EXPECT_EQ(os::timersInUse(), 4);
    EXPECT_FALSE(others[3].start(&count, 40, &fired[kShared + 3])) << "every slot is taken";
    EXPECT_FALSE(others[3].isRunning());

    backend.fireAll();
    for (int k = 0; k < kShared + 3; ++k)
        EXPECT_EQ(fired[k], 1) << k;
    EXPECT_EQ(fired[kShared + 3], 0);

    shared[1].stop();
    EXPECT_FALSE(shared[1].isRunning());
    backend.fireAll();
    EXPECT_EQ(fired[1], 1) << "a stopped timer never fires";
    EXPECT_EQ(fired[0], 2) << "the others of its slot still do";
    EXPECT_EQ(os::timersInUse(), 4) << "the slot serves the rest";
    EXPECT_FALSE(others[3].start(&count, 40, &fired[kShared + 3]));

    others[0].stop(); // its slot's last timer
    EXPECT_EQ(os::timersInUse(), 3);
    EXPECT_TRUE(others[3].start(&count, 40, &fired[kShared + 3])) << "the freed slot";
    backend.fireAll();
    EXPECT_EQ(fired[kShared + 3], 1);
    for (Timer_c& t : shared)
        t.stop();
    EXPECT_EQ(os::timersInUse(), 3) << "the shared slot's last stop freed it";
    for (Timer_c& t : others)
        t.stop();
    EXPECT_EQ(os::timersInUse(), 0);
}

// A full slot sends the next timer of its period to a slot of its own; once every slot is full
// a start fails.
TEST_F(TimerSlotsTest, AFullSlotOverflowsIntoTheNextAndAllFullFails) {
    constexpr int kAll = os::kTimerSlots * os::kTimersPerSlot;
    std::atomic<int> fired{0};
    std::vector<Timer_c> timers(kAll + 1);
    for (int k = 0; k < kAll; ++k) {
        ASSERT_TRUE(timers[k].start(&count, 25, &fired)) << k;
        EXPECT_EQ(os::timersInUse(), 1 + k / os::kTimersPerSlot) << k;
    }
    EXPECT_FALSE(timers[kAll].start(&count, 25, &fired));
    backend.fireAll();
    EXPECT_EQ(fired, kAll);
    timers[7].stop();
    EXPECT_TRUE(timers[kAll].start(&count, 25, &fired)) << "the stopped timer's place";
    timers.clear();
    EXPECT_EQ(os::timersInUse(), 0);
}

// A callback that stops its own timer, one that stops another timer of its slot, and the slot's
// last timer stopping itself.
TEST_F(TimerSlotsTest, CallbacksStopTheirOwnAndOtherTimersOfTheirSlot) {
    struct Probe {
        Timer_c* stops = nullptr;
        std::atomic<int> fires{0};
    };
    Probe probes[3];
    Timer_c timers[3];
    auto stopper = [](void* p) {
        Probe& probe = *static_cast<Probe*>(p);
        probe.fires.fetch_add(1);
        if (probe.stops)
            probe.stops->stop();
    };
    probes[0].stops = &timers[0]; // itself
    probes[1].stops = &timers[2]; // the one after it, which then is not called
    for (int k = 0; k < 3; ++k)
        ASSERT_TRUE(timers[k].start(stopper, 25, &probes[k]));
    backend.fireAll();
    EXPECT_EQ(probes[0].fires, 1);
    EXPECT_EQ(probes[1].fires, 1);
    EXPECT_EQ(probes[2].fires, 0);
    EXPECT_FALSE(timers[0].isRunning());
    EXPECT_FALSE(timers[2].isRunning());
    EXPECT_TRUE(timers[1].isRunning());
    probes[1].stops = &timers[1];
    backend.fireAll();
    EXPECT_EQ(probes[0].fires, 1);
    EXPECT_EQ(probes[1].fires, 2);
    EXPECT_EQ(os::timersInUse(), 0) << "the last timer stopped itself and freed the slot";
    EXPECT_FALSE(backend.isRunning(0));
}

TEST_F(TimerSlotsTest, RestartAfterStopAndStartsThatDoNotExhaust) {
    std::atomic<int> fired{0};
    Timer_c timer;
    timer.stop(); // never started: nothing happens
    EXPECT_EQ(timer.getPeriod(), 50u);
    for (int round = 0; round < 10; ++round) {
        ASSERT_TRUE(timer.start(&count, 25, &fired)) << round;
        backend.fireAll();
        timer.stop();
    }
    EXPECT_EQ(fired, 10);
    EXPECT_EQ(os::timersInUse(), 0);

    // A start on a running timer replaces it rather than taking a second slot.
    ASSERT_TRUE(timer.start(&count, 25, &fired));
    ASSERT_TRUE(timer.start(&count, 40, &fired));
    EXPECT_EQ(os::timersInUse(), 1);
    EXPECT_EQ(backend.periodOf(0), 40u);
    backend.fireAll();
    EXPECT_EQ(fired, 11);
    timer.stop();
}

TEST_F(TimerSlotsTest, DestroyedTimerGivesItsSlotBack) {
    std::atomic<int> fired{0};
    for (int round = 0; round < 6; ++round) {
        auto timer = std::make_unique<Timer_c>();
        ASSERT_TRUE(timer->start(&count, 25, &fired)) << round;
    }
    EXPECT_EQ(os::timersInUse(), 0);
    backend.fireAll();
    EXPECT_EQ(fired, 0);
}

TEST_F(TimerSlotsTest, ARefusedStartHoldsNoSlot) {
    std::atomic<int> fired{0};
    backend.refuseStarts = true;
    Timer_c timer;
    EXPECT_FALSE(timer.start(&count, 25, &fired));
    EXPECT_FALSE(timer.isRunning());
    EXPECT_EQ(os::timersInUse(), 0);
    backend.refuseStarts = false;
    EXPECT_TRUE(timer.start(&count, 25, &fired));
    timer.stop();
}

template <class Pred> bool waitFor(Pred pred) {
    for (int i = 0; i < 2000 && !pred(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return pred();
}

TEST(TimerThreadTest, FiresOnItsOwnThreadUntilStopped) {
    struct Probe {
        std::atomic<int> fires{0};
        std::atomic<bool> otherThread{true};
        std::thread::id starter;
    } probe;
    probe.starter = std::this_thread::get_id();
    Timer_c timer;
    ASSERT_TRUE(timer.start(
        [](void* p) {
            Probe& pr = *static_cast<Probe*>(p);
            if (std::this_thread::get_id() == pr.starter)
                pr.otherThread = false;
            pr.fires.fetch_add(1);
        },
        2, &probe));
    EXPECT_TRUE(waitFor([&] { return probe.fires.load() >= 3; }));
    timer.stop();
    const int atStop = probe.fires.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(probe.fires.load(), atStop) << "no fire after stop has returned";
    EXPECT_TRUE(probe.otherThread.load());
    EXPECT_EQ(os::timersInUse(), 0);
}

TEST(TimerThreadTest, StopFromItsOwnCallbackDoesNotWaitForItself) {
    struct Self {
        std::atomic<int> slot{-1};
        std::atomic<int> fires{0};
    } self;
    self.slot = os::startTimer(
        1,
        [](void* p) {
            Self& s = *static_cast<Self*>(p);
            const int slot = s.slot.load();
            if (slot < 0)
                return; // fired before the starter stored the slot
            s.fires.fetch_add(1);
            os::stopTimer(slot);
        },
        &self);
    ASSERT_GE(self.slot.load(), 0);
    EXPECT_TRUE(waitFor([&] { return os::timersInUse() == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(self.fires.load(), 1);
}

// A plug-in closing on the GUI thread stops its timer while the slot's thread runs another
// plug-in's idle: the stop waits for its own callback only, never for the other's.
TEST(TimerThreadTest, StopWaitsForItsOwnCallAloneNotForAnotherOfItsSlot) {
    struct Probe {
        std::atomic<bool> inside{false};
        std::atomic<bool> release{false};
        std::atomic<int> calls{0};
        std::atomic<bool> blocks{false}; // else the call takes 20 ms
    };
    auto call = [](void* p) {
        Probe& probe = *static_cast<Probe*>(p);
        probe.inside = true;
        if (probe.blocks)
            waitFor([&] { return probe.release.load(); });
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        probe.calls.fetch_add(1);
        probe.inside = false;
    };
    Probe a, b;
    b.blocks = true;
    Timer_c timerA, timerB;
    ASSERT_TRUE(timerA.start(call, 1, &a));
    ASSERT_TRUE(timerB.start(call, 1, &b));
    ASSERT_EQ(os::timersInUse(), 1);

    ASSERT_TRUE(waitFor([&] { return b.inside.load(); }));
    std::atomic<bool> stopped{false};
    std::thread gui([&] {
        timerA.stop();
        stopped = true;
    });
    const bool beforeRelease = waitFor([&] { return stopped.load(); });
    b.release = true;
    gui.join();
    EXPECT_TRUE(beforeRelease) << "the stop waited for another timer's callback";
    const int callsAtStop = a.calls.load();
    EXPECT_FALSE(a.inside.load());

    // Stopped while its own call runs: the stop returns after it.
    b.blocks = false;
    Probe c;
    Timer_c timerC;
    ASSERT_TRUE(timerC.start(call, 1, &c));
    ASSERT_TRUE(waitFor([&] { return c.inside.load(); }));
    timerC.stop();
    EXPECT_FALSE(c.inside.load()) << "stop returned while its callback ran";
    const int cAtStop = c.calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(a.calls.load(), callsAtStop) << "no call after stop has returned";
    EXPECT_EQ(c.calls.load(), cAtStop);
    EXPECT_GT(b.calls.load(), 1) << "the other timer runs on";
    timerB.stop();
    EXPECT_EQ(os::timersInUse(), 0);
}

} // namespace
