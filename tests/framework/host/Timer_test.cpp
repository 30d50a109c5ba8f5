// The timer and its four process-wide slots: slot accounting on a hand-fired backend, and the
// thread backend's firing and stopping.
#include "framework/host/Timer.h"
#include "platform/os/TimerSlots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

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

TEST_F(TimerSlotsTest, FourStartTheFifthFailsAndStopGivesTheSlotBack) {
    std::atomic<int> fired[5] = {};
    Timer_c timers[5];
    for (int k = 0; k < 4; ++k) {
        EXPECT_TRUE(timers[k].start(&count, 25, &fired[k])) << k;
        EXPECT_TRUE(timers[k].isRunning());
    }
    EXPECT_FALSE(timers[4].start(&count, 25, &fired[4])) << "every slot is taken";
    EXPECT_FALSE(timers[4].isRunning());

    backend.fireAll();
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(fired[k], 1) << k;
    EXPECT_EQ(fired[4], 0);

    timers[1].stop();
    EXPECT_FALSE(timers[1].isRunning());
    backend.fireAll();
    EXPECT_EQ(fired[1], 1) << "a stopped timer never fires";
    EXPECT_TRUE(timers[4].start(&count, 25, &fired[4])) << "the stopped timer's slot is free";
    backend.fireAll();
    EXPECT_EQ(fired[4], 1);
    EXPECT_EQ(os::timersInUse(), 4);
    for (Timer_c& t : timers)
        t.stop();
    EXPECT_EQ(os::timersInUse(), 0);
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

} // namespace
