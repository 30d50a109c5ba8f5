// The NRPN parser against a fake clock: one table of controller sequences, each step with the
// time since the last one and what the parser must make of it.
#include "framework/control/NRPN.h"

#include "platform/os/Clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Feeds controller messages to an NRPN parser while time is simulated, and checks the return value
// and the rewritten arguments after each one. The fixture installs a clock function that reads
// this variable, and the test moves the variable forward before each message. Steps in a sequence
// build on one another, since the parser keeps its selection between calls.
uint32_t fakeNow = 0;
uint32_t fakeClock() {
    return fakeNow;
}

struct Step {
    // Unsigned, so time only moves forward; 0 puts a step in the same millisecond as the one
    // before.
    uint32_t afterMs; // since the previous step
    int32_t channel, controller, value;
    // Expected return of filter. In rows with false, the wanted pair equals the input pair: the
    // message passes through unchanged.
    bool completes;
    // On completion the controller becomes the parameter number, controller 99's value times 128
    // plus 98's: 8 and 2 give 1026. The value is the data entry alone until controller 38 adds the
    // fine part: 1, then 5, gives 1 * 128 + 5 = 133.
    int32_t wantController, wantValue; // what filter leaves in its in/out arguments
};

struct Sequence {
    const char* name;
    uint32_t startMs;
    std::vector<Step> steps;
};

class NrpnTest : public ::testing::Test {
protected:
    void SetUp() override { os::setClockForTest(&fakeClock); }
    // Runs after failed expectations too, so fakeClock does not stay installed beyond the test.
    void TearDown() override { os::setClockForTest(nullptr); }
};

TEST_F(NrpnTest, SequencesTable) {
    // The first and third sequences belong together: once a data entry has completed, a later one
    // still completes after 60000 ms, but sending 98 again starts a new window, which 1000 ms then
    // exceeds. In the wrap sequence the second window opens at 0xFFFFFF00 and its entry arrives at
    // 0x80.
    const Sequence sequences[] = {
        {"previous program within a second, again a minute later",
         os::kClockStartMs,
         {{0, 0, 99, 8, false, 99, 8},
          {10, 0, 98, 0, false, 98, 0},
          {500, 0, 6, 70, true, 1024, 70},
          {60000, 0, 6, 70, true, 1024, 70}}},
        {"a data entry two seconds after the selection is a plain controller",
         os::kClockStartMs,
         {{0, 0, 99, 8, false, 99, 8},
          {0, 0, 98, 1, false, 98, 1},
          {2000, 0, 6, 100, false, 6, 100}}},
        {"the window: 999 ms completes, 1000 ms does not",
         os::kClockStartMs,
         {{0, 0, 99, 1, false, 99, 1},
          {0, 0, 98, 2, false, 98, 2},
          {999, 0, 6, 3, true, 130, 3},
          {0, 0, 98, 2, false, 98, 2},
          {1000, 0, 6, 3, false, 6, 3}}},
        {"no selection yet on the channel",
         os::kClockStartMs,
         {{0, 3, 6, 64, false, 6, 64}, {0, 3, 38, 1, false, 38, 1}}},
        {"data entry, then its fine part",
         os::kClockStartMs,
         {{0, 0, 99, 8, false, 99, 8},
          {0, 0, 98, 2, false, 98, 2},
          {0, 0, 6, 1, true, 1026, 1},
          {0, 0, 38, 5, true, 1026, 133}}},
        {"number 38 selected: its data entry is a 7-bit value",
         os::kClockStartMs,
         {{0, 0, 99, 0, false, 99, 0}, {0, 0, 98, 38, false, 98, 38}, {0, 0, 6, 10, true, 38, 10}}},
        {"the channels are apart",
         os::kClockStartMs,
         {{0, 1, 99, 8, false, 99, 8},
          {0, 1, 98, 1, false, 98, 1},
          {0, 2, 6, 90, false, 6, 90},
          {0, 1, 6, 90, true, 1025, 90}}},
        {"an RPN selection ends the NRPN, so its data entry is not swallowed",
         os::kClockStartMs,
         {{0, 0, 99, 8, false, 99, 8},
          {0, 0, 98, 0, false, 98, 0},
          {0, 0, 6, 70, true, 1024, 70},
          {0, 0, 101, 0, false, 101, 0},
          {0, 0, 100, 0, false, 100, 0},
          {0, 0, 6, 12, false, 6, 12},
          {0, 0, 38, 0, false, 38, 0}}},
        {"a window whose end lies past the clock's wrap",
         0xFFFFFE00u,
         {{0, 0, 99, 8, false, 99, 8},
          {0, 0, 98, 1, false, 98, 1},
          {0x100, 0, 6, 64, true, 1025, 64},
          {0, 0, 98, 1, false, 98, 1},
          {0x180, 0, 6, 64, true, 1025, 64}}},
        {"a window across the sign of the count",
         0x7FFFFE00u,
         {{0, 0, 99, 8, false, 99, 8},
          {0, 0, 98, 1, false, 98, 1},
          {0x100, 0, 6, 64, true, 1025, 64}}},
        {"a channel outside MIDI's",
         os::kClockStartMs,
         {{0, 16, 99, 8, false, 99, 8},
          {0, 16, 98, 1, false, 98, 1},
          {0, 16, 6, 64, false, 6, 64},
          {0, -1, 6, 64, false, 6, 64}}},
    };
    for (const Sequence& sequence : sequences) {
        // A new parser for each sequence, so no selection leaks into the next.
        NRPN_c parser;
        fakeNow = sequence.startMs;
        int index = 0;
        for (const Step& step : sequence.steps) {
            // Wraps modulo 2^32, which the sequence starting at 0xFFFFFE00 relies on.
            fakeNow += step.afterMs;
            // Copies, because filter writes to its arguments and the step is const.
            int32_t controller = step.controller;
            int32_t value = step.value;
            EXPECT_EQ(parser.filter(step.channel, controller, value), step.completes)
                << sequence.name << ", step " << index;
            EXPECT_EQ(controller, step.wantController) << sequence.name << ", step " << index;
            EXPECT_EQ(value, step.wantValue) << sequence.name << ", step " << index;
            ++index;
        }
    }
}

} // namespace
