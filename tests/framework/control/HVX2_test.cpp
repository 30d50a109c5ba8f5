// The controller assignments on their own, with a fake plug-in: the two mappings, the
// classification of controller messages, acceleration against a fake clock, the slots and their
// cells, learning, replacing, removing and packing, the mode commands with a fake store, scripted
// questions and file choices, and the stored record.
#include "framework/control/HVX2.h"

#include "platform/os/Clock.h"
#include "platform/os/Dialogs.h"
#include "platform/os/Hex.h"
#include "platform/os/SettingsStore.h"
#include "tests/platform/os/TestFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// A plain global, since fakeClock takes no arguments and is installed as a bare function pointer.
// Tests move time by adding to it, and SetUp puts it back so that no test starts at the time
// another one reached.
uint32_t fakeNow = os::kClockStartMs;
uint32_t fakeClock() {
    return fakeNow;
}

// Stands in for the plug-in: it notes what HVX2_c asks of it and carries nothing out, so a test
// sees a request apart from its effect. Files are noted by operation number, 0 for a load and 1
// for a save.
class FakePlugin : public HVX2Owner_c {
public:
    // Parameters that no controller may be assigned to, whatever their part. While the set is
    // empty every parameter is allowed.
    std::set<int32_t> refused;
    std::vector<std::pair<int32_t, int32_t>> posted;
    std::vector<int32_t> fileOperations;
    int settingsChanged = 0;

    bool controllerMayReach(int32_t, int32_t parameter) const override {
        return refused.count(parameter) == 0;
    }
    bool postControllerModeChange(int32_t column, int32_t value) override {
        posted.emplace_back(column, value);
        return true;
    }
    bool runModuleFile(Part_c*, int32_t, int32_t operation, const char*) override {
        fileOperations.push_back(operation);
        return true;
    }
    void controllerSettingsChanged() override { ++settingsChanged; }
};

// Sets just the two ranges the mappings work with; the other fields keep the defaults of CCAss_c.
// A minCC above maxCC makes a slot that runs the other way.
CCAss_c slotOf(int32_t minCC, int32_t maxCC, float minPar = 0.0f, float maxPar = 1.0f) {
    CCAss_c s;
    s.MinCC = minCC;
    s.MaxCC = maxCC;
    s.MinPar = minPar;
    s.MaxPar = maxPar;
    return s;
}

class HVX2Test : public ::testing::Test {
protected:
    void SetUp() override {
        fakeNow = os::kClockStartMs;
        os::setClockForTest(&fakeClock);
        os::setDialogsForTest(&dialogs);
        hvx.defineGlobalParameters(setCell);
    }
    // The dialogs object dies with the fixture, so the pointer to it must not stay installed;
    // nullptr takes both test hooks out again.
    void TearDown() override {
        os::setDialogsForTest(nullptr);
        os::setClockForTest(nullptr);
    }
    // The slots in use, in order, as (key, parameter).
    std::vector<std::pair<int32_t, int32_t>> used() const { return usedIn(hvx); }
    static std::vector<std::pair<int32_t, int32_t>> usedIn(const HVX2_c& set) {
        std::vector<std::pair<int32_t, int32_t>> out;
        CCAss_c s;
        // Slots not in use are skipped, so the result shows the order of the slots but no gaps. A
        // test of packing also has to look at a slot by its index.
        for (int32_t k = 0; k < HVX2_c::kSlots && set.getSlot(k, s); ++k)
            if (s.inUse())
                out.emplace_back(s.CCIdx, s.EditIdx);
        return out;
    }
    void learn(int32_t part, int32_t parameter, int32_t controller, int32_t channel = 0) {
        // The target comes first, as a controller that moves without one assigns nothing. Learning
        // has to be on already: while it is off setLearnTarget sets no target.
        hvx.setLearnTarget(part, parameter);
        hvx.learnFromController(channel, controller, 64);
    }
    // As the plug-in does it: the cell changes, and idle carries the posted command out.
    void command(int32_t mode) {
        hvx.setParameterValue(0, HVX2_c::kMode, mode);
        hvx.runModeChange(HVX2_c::kMode, mode);
    }
    void armLearning() { command(HVX2_c::kModeLearn); }
    int32_t cell(int32_t column) const { return hvx.getParameterValue(0, column); }

    // The order of these members matters: xdg needs the path of config, and hvx is given the
    // address of plugin, so each is declared before its user and outlives it. XDG_CONFIG_HOME
    // leads the settings store into the test folder and away from the user's own settings.
    testing_os::TestFolder config;
    testing_os::ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().c_str()};
    os::RecordingDialogs dialogs;
    FakePlugin plugin;
    HVX2_c hvx{&plugin, "Kovra"};
    ParaSetCell setCell;
};

TEST(HVX2Mapping, ControllerToValueTable) {
    struct Case {
        const char* name;
        CCAss_c slot;
        int32_t controller;
        float want;
    };
    // The range is split at a centre, lo + (hi - lo + 1) / 2 in whole numbers, which gives the
    // exact middle of the parameter range. For 0..127 it is 64, so 32 gives 0.5 * 32 / 64 = 0.25,
    // while 96 is measured over the 63 steps above it. For 10..21 it is 10 + 12 / 2 = 16. In 0..1
    // the value 1 is both centre and top, and the top wins. A single controller value has no ends
    // to tell apart and gives the middle.
    const Case cases[] = {
        {"default range, bottom", slotOf(0, 127), 0, 0.0f},
        {"default range, 32", slotOf(0, 127), 32, 0.25f},
        {"default range, the centre", slotOf(0, 127), 64, 0.5f},
        {"default range, 96", slotOf(0, 127), 96, 0.5f + 0.5f * 32.0f / 63.0f},
        {"default range, top", slotOf(0, 127), 127, 1.0f},
        {"10..21, bottom", slotOf(10, 21), 10, 0.0f},
        {"10..21, below counts as the bottom", slotOf(10, 21), 3, 0.0f},
        {"10..21, the centre 16", slotOf(10, 21), 16, 0.5f},
        {"10..21, top", slotOf(10, 21), 21, 1.0f},
        {"10..21, above counts as the top", slotOf(10, 21), 90, 1.0f},
        {"127..0 runs the other way, 0", slotOf(127, 0), 0, 1.0f},
        {"127..0 runs the other way, 127", slotOf(127, 0), 127, 0.0f},
        {"parameter range 0.2..0.4, the centre", slotOf(0, 127, 0.2f, 0.4f), 64, 0.3f},
        {"parameter range 0.2..0.4, top", slotOf(0, 127, 0.2f, 0.4f), 127, 0.4f},
        {"one controller value: the middle", slotOf(50, 50), 0, 0.5f},
        {"one controller value, any value", slotOf(50, 50, 0.2f, 0.4f), 127, 0.3f},
        {"two controller values, bottom", slotOf(0, 1), 0, 0.0f},
        {"two controller values, top", slotOf(0, 1), 1, 1.0f},
        {"two controller values, descending", slotOf(101, 100), 100, 1.0f},
        {"odd count 0..126, the centre", slotOf(0, 126), 63, 0.5f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(HVX2_c::controllerToValue(c.slot, c.controller), c.want, 1e-6f) << c.name;
}

TEST(HVX2Mapping, ValueToControllerTable) {
    struct Case {
        const char* name;
        CCAss_c slot;
        float value;
        int32_t want;
    };
    // The same two halves read backwards. 0.75 on 0..127 is half way up the upper half, 64 + 0.5 *
    // 63 = 95.5, and is cut to 95. Values outside the parameter range stop at its ends, 0.1 at
    // controller 0 and 0.9 at 127. With MinPar equal to MaxPar there is no span to divide by, and
    // the top is sent.
    const Case cases[] = {
        {"default range, 0", slotOf(0, 127), 0.0f, 0},
        {"default range, 0.5", slotOf(0, 127), 0.5f, 64},
        {"default range, 0.75", slotOf(0, 127), 0.75f, 95},
        {"default range, 1", slotOf(0, 127), 1.0f, 127},
        {"127..0, 0", slotOf(127, 0), 0.0f, 127},
        {"127..0, 1", slotOf(127, 0), 1.0f, 0},
        {"parameter range 0.2..0.4, 0.3", slotOf(0, 127, 0.2f, 0.4f), 0.3f, 64},
        {"parameter range 0.2..0.4, below it", slotOf(0, 127, 0.2f, 0.4f), 0.1f, 0},
        {"parameter range 0.2..0.4, above it", slotOf(0, 127, 0.2f, 0.4f), 0.9f, 127},
        {"an empty parameter range sends the top", slotOf(0, 127, 0.3f, 0.3f), 0.3f, 127},
        {"10..21, 0.5", slotOf(10, 21), 0.5f, 16},
        {"odd count 0..126, 1", slotOf(0, 126), 1.0f, 126},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HVX2_c::valueToController(c.slot, c.value), c.want) << c.name;
}

// What a controller sets comes back from the feedback: exactly at the worked points and on the
// lower half of a rising range (its formula rounds), within one step everywhere else (the upper
// half truncates, and a falling range counts hi - lo + 1 values).
TEST(HVX2Mapping, ValueToControllerUndoesControllerToValue) {
    // 0.3 has no exact float, so the way back can land a hair below the middle; without rounding,
    // 64 could return as 63.
    EXPECT_EQ(HVX2_c::valueToController(slotOf(0, 127, 0.2f, 0.4f),
                                        HVX2_c::controllerToValue(slotOf(0, 127, 0.2f, 0.4f), 64)),
              64);
    for (const CCAss_c& slot : {slotOf(0, 127), slotOf(10, 21), slotOf(127, 0), slotOf(0, 1),
                                slotOf(0, 126), slotOf(0, 127, 0.2f, 0.4f)}) {
        const int32_t lo = std::min(slot.MinCC, slot.MaxCC);
        const int32_t hi = std::max(slot.MinCC, slot.MaxCC);
        const bool rising = slot.MinCC < slot.MaxCC;
        for (int32_t v = lo; v <= hi; ++v) {
            const int32_t back =
                HVX2_c::valueToController(slot, HVX2_c::controllerToValue(slot, v));
            // Both ends are exact in either direction, and on a rising range so is each value up
            // to the centre: 0 to 64 for 0..127, 10 to 16 for 10..21. The others may be one step
            // off.
            if (v == lo || v == hi || (rising && v <= lo + (hi - lo + 1) / 2))
                EXPECT_EQ(back, v) << slot.MinCC << ".." << slot.MaxCC;
            else
                EXPECT_LE(std::abs(back - v), 1) << slot.MinCC << ".." << slot.MaxCC;
        }
    }
}

TEST_F(HVX2Test, ClassificationTable) {
    struct Message {
        int32_t controller, value;
        // What classifyController reports: kind 0 chooses a number, 1 is a plain controller value,
        // 2 an increment and 3 a decrement. The key is what an assignment is stored under.
        int32_t kind, key;
    };
    // Controllers 99 and 98 carry the upper and lower seven bits of an NRPN number, and 96 and 97
    // step it up and down. The key is 128 * upper + lower: 99 with 2 gives 256, then 98 with 5
    // gives 261. In the second sequence controller 7 comes between, and the step after it belongs
    // to key 7. In the third the lower half arrives first: 5, then 3 * 128 + 5 = 389.
    const std::vector<std::vector<Message>> sequences = {
        {{99, 2, 0, 256}, {98, 5, 0, 261}, {96, 0, 2, 261}, {97, 9, 3, 261}},
        {{99, 2, 0, 256}, {98, 5, 0, 261}, {7, 100, 1, 7}, {96, 1, 2, 7}},
        {{98, 5, 0, 5}, {99, 3, 0, 389}, {96, 1, 2, 389}},
        {{96, 3, 2, 3}, {97, 4, 3, 4}}, // no NRPN selected: keyed by the value
        {{1, 127, 1, 1}, {120, 0, 1, 120}},
    };
    for (size_t i = 0; i < sequences.size(); ++i) {
        // The chosen number has to be forgotten between sequences: the fourth steps without
        // choosing one and would otherwise be keyed by the 389 left from the third.
        hvx.resetAll();
        for (const Message& m : sequences[i]) {
            int32_t kind = -1;
            EXPECT_EQ(hvx.classifyController(0, m.controller, m.value, kind), m.key)
                << "sequence " << i << ", controller " << m.controller;
            EXPECT_EQ(kind, m.kind) << "sequence " << i << ", controller " << m.controller;
        }
    }
}

TEST_F(HVX2Test, AccelerationGrowsAsStepsOfOneParameterComeCloser) {
    struct Step {
        uint32_t afterMs;
        int32_t parameter, kind;
        float want;
    };
    // The factor comes from the time since the last step: 25 ms or less gives 1, and at 500 ms 25
    // / 500 = 0.05 brings it down to 0, where it stays for longer gaps. A decrement goes on from
    // the increments before it, so direction does not matter, but another parameter or an absolute
    // value gets 0 even after 20 ms.
    const Step steps[] = {
        {1000, 5, HVX2_c::kKindIncrement, 0.0f}, // no step before
        {20, 5, HVX2_c::kKindIncrement, 1.0f},       {25, 5, HVX2_c::kKindDecrement, 1.0f},
        {50, 5, HVX2_c::kKindIncrement, 0.2243767f}, // ((25 / 50 - 0.05) / 0.95)^2
        {500, 5, HVX2_c::kKindIncrement, 0.0f},      {600, 5, HVX2_c::kKindIncrement, 0.0f},
        {20, 6, HVX2_c::kKindIncrement, 0.0f}, // another parameter starts slow
        {20, 6, HVX2_c::kKindAbsolute, 0.0f},
    };
    for (const Step& s : steps) {
        fakeNow += s.afterMs;
        EXPECT_NEAR(hvx.accelerationFor(0, s.parameter, s.kind), s.want, 1e-5f)
            << s.afterMs << " ms, parameter " << s.parameter;
    }
}

TEST_F(HVX2Test, SlotsTravelThroughTheirCells) {
    CCAss_c s;
    s.CCIdx = 261;
    s.EditIdx = 42;
    s.MinPar = 0.2004f; // the cells hold thousandths
    s.MaxPar = 0.75f;
    s.MinCC = 10;
    s.MaxCC = 100;
    s.InsIdx = -1; // kept as 0
    s.MIDICh = 20; // beyond the column
    s.Curve = -3;
    s.Mode = 3;
    hvx.setSlot(5, s);
    CCAss_c back;
    ASSERT_TRUE(hvx.getSlot(5, back));
    EXPECT_EQ(back.CCIdx, 261);
    EXPECT_EQ(back.EditIdx, 42);
    EXPECT_FLOAT_EQ(back.MinPar, 0.2f);
    EXPECT_FLOAT_EQ(back.MaxPar, 0.75f);
    EXPECT_EQ(back.MinCC, 10);
    EXPECT_EQ(back.MaxCC, 100);
    EXPECT_EQ(back.InsIdx, 0);
    EXPECT_EQ(back.MIDICh, 15);
    EXPECT_EQ(back.Curve, -3);
    EXPECT_EQ(back.Mode, 3);
    // The slots lie one after the other behind the set's first columns. MaxCC is kept as 127 - 100
    // = 27, so a cell of 0 reads back as 127, and MinPar 0.2004 comes to 200 thousandths.
    const int32_t first = HVX2_c::kFirstSlotColumn + 5 * HVX2_c::kSlotColumns;
    EXPECT_EQ(cell(first + HVX2_c::kMaxCC), 27) << "the cell holds 127 - MaxCC";
    EXPECT_EQ(cell(first + HVX2_c::kMinPar), 200);

    // Slot numbers run from 0 to kSlots - 1. Outside that a read reports false and a write changes
    // nothing.
    EXPECT_FALSE(hvx.getSlot(HVX2_c::kSlots, back));
    EXPECT_FALSE(hvx.getSlot(-1, back));
    hvx.setSlot(-1, s);
    hvx.setSlot(HVX2_c::kSlots, s);
    // isEmpty goes by slot 0: slot 5 has been in use since the first setSlot, yet the set counts
    // as empty. This relies on the slots in use being packed from 0, which removal keeps up but a
    // setSlot into a later slot does not.
    EXPECT_TRUE(hvx.isEmpty()) << "slot 0 is not in use";
    hvx.setSlot(0, s);
    EXPECT_FALSE(hvx.isEmpty());
    EXPECT_EQ(hvx.getParameterSet()->getColumns(), 1415);
}

TEST_F(HVX2Test, LearnReplaceRemoveAndPack) {
    armLearning();
    ASSERT_TRUE(hvx.isLearnOn());
    learn(0, 10, 20);
    EXPECT_EQ(hvx.getLearnParameter(), -1) << "one movement ends the learning";
    // The target is gone by now, so controller 25 must leave no trace in the list checked below.
    hvx.learnFromController(0, 25, 64);
    learn(0, 11, 21);
    learn(0, 12, 23, 3);
    EXPECT_EQ(used(), (std::vector<std::pair<int32_t, int32_t>>{{20, 10}, {21, 11}, {23, 12}}));
    CCAss_c s;
    hvx.getSlot(2, s);
    EXPECT_EQ(s.MIDICh, 3);
    EXPECT_EQ(s.Mode, 1);
    EXPECT_TRUE(hvx.isDirty()) << "learnt assignments are to be saved";

    learn(0, 10, 22); // the parameter's slot takes the new controller
    EXPECT_EQ(used(), (std::vector<std::pair<int32_t, int32_t>>{{22, 10}, {21, 11}, {23, 12}}));

    plugin.refused = {70};
    learn(0, 70, 30);
    EXPECT_EQ(used().size(), 3u) << "a refused parameter is never assigned";
    EXPECT_EQ(hvx.getLearnParameter(), -1);

    hvx.removeAssignment(0, 11);
    EXPECT_EQ(used(), (std::vector<std::pair<int32_t, int32_t>>{{22, 10}, {23, 12}}));
    // Removing parameter 11 frees slot 1, and slot 2 moves down into it with its channel 3. The
    // list of keys and parameters alone would not show a channel left behind.
    hvx.getSlot(1, s);
    EXPECT_EQ(s.MIDICh, 3) << "the later slots moved down whole";
    hvx.getSlot(HVX2_c::kSlots - 1, s);
    EXPECT_FALSE(s.inUse());

    command(HVX2_c::kModeOff);
    hvx.removeAssignment(0, 10);
    EXPECT_EQ(used().size(), 2u) << "removal only while on";
    hvx.setLearnTarget(0, 10);
    EXPECT_EQ(hvx.getLearnParameter(), -1) << "no target while learning is off";
}

TEST_F(HVX2Test, WithEverySlotInUseNothingIsStored) {
    // Controller k goes to parameter 100 + k, and assign returns the slot it used, so slot k is in
    // use after round k and none is free at the end.
    for (int32_t k = 0; k < HVX2_c::kSlots; ++k)
        ASSERT_EQ(hvx.assign(0, k, 0, 100 + k, false), k);
    armLearning();
    learn(0, 5, 90);
    EXPECT_EQ(hvx.assign(0, 1, 0, 5, false), HVX2_c::kNoSlot);
    EXPECT_EQ(hvx.getLearnParameter(), -1) << "the target is dropped";
    CCAss_c s;
    hvx.getSlot(HVX2_c::kSlots - 1, s);
    EXPECT_EQ(s.EditIdx, 100 + HVX2_c::kSlots - 1);
    learn(0, 100, 77); // an assigned parameter still takes a new controller
    hvx.getSlot(0, s);
    EXPECT_EQ(s.CCIdx, 77);
}

TEST_F(HVX2Test, TheFactoryMapNeverReplacesItselfAndComesBack) {
    hvx.resetAll();
    // The arguments are channel, controller key, part, parameter, and whether an assignment the
    // parameter already has is kept. The result is the number of the slot used.
    EXPECT_EQ(hvx.assign(0, 12, 0, 48, false), 0);
    EXPECT_EQ(hvx.assign(0, 13, 0, 63, false), 1);
    EXPECT_EQ(hvx.assign(0, 14, 0, 59, false), 2);
    hvx.storeFactorySet();
    // Parameter 63 sits in slot 1. With true it gets a second assignment in the next free slot, 3;
    // with false controller 41 takes over slot 1.
    EXPECT_EQ(hvx.assign(0, 40, 0, 63, true), 3) << "keeping the existing one takes a new slot";
    EXPECT_EQ(hvx.assign(0, 41, 0, 63, false), 1) << "replacing takes the parameter's slot";
    // The factory copy was taken before controllers 40 and 41 came in, and resetAll does not touch
    // it, so exactly the first three assignments return.
    hvx.resetAll();
    EXPECT_TRUE(hvx.isEmpty());
    hvx.restoreFactorySet();
    EXPECT_EQ(used(), (std::vector<std::pair<int32_t, int32_t>>{{12, 48}, {13, 63}, {14, 59}}));
}

TEST_F(HVX2Test, ClearModeRemovesWhatIsTouched) {
    hvx.assign(0, 20, 0, 10, false);
    hvx.assign(0, 21, 0, 11, false);
    hvx.assign(0, 22, 0, 12, false);
    command(HVX2_c::kModeClear);
    EXPECT_TRUE(hvx.isLearnOn());
    EXPECT_TRUE(hvx.isClearMode());
    EXPECT_EQ(cell(HVX2_c::kMode), HVX2_c::kModeClear);
    hvx.setLearnTarget(0, 11);
    EXPECT_EQ(used(), (std::vector<std::pair<int32_t, int32_t>>{{20, 10}, {22, 12}}));
    // An assign in clear mode removes too: parameter 12 moved down to slot 1 after the removal
    // above, and that number is returned. For parameter 50, which has no assignment, the 1 is not
    // a slot that was filled, as the list below shows.
    EXPECT_EQ(hvx.assign(0, 30, 0, 12, false), 1);
    EXPECT_EQ(hvx.assign(0, 31, 0, 50, false), 1) << "nothing is stored in clear mode";
    EXPECT_EQ(used(), (std::vector<std::pair<int32_t, int32_t>>{{20, 10}}));
}

TEST_F(HVX2Test, OnOffAndModeAreCommandsForIdle) {
    // Both changes reach the plug-in as (column, value) pairs in the order they were made. The set
    // stays off until runModeChange is called, so no dialog opens while a parameter is being set.
    hvx.setParameterValue(0, HVX2_c::kMode, HVX2_c::kModeLearn);
    hvx.setParameterValue(0, HVX2_c::kOnOff, 1);
    EXPECT_EQ(plugin.posted, (std::vector<std::pair<int32_t, int32_t>>{
                                 {HVX2_c::kMode, HVX2_c::kModeLearn}, {HVX2_c::kOnOff, 1}}));
    EXPECT_FALSE(hvx.isLearnOn()) << "nothing happens where the change was made";
    EXPECT_TRUE(dialogs.calls().empty());
    hvx.setParameterValue(0, HVX2_c::kVersion, 300);
    EXPECT_EQ(plugin.posted.size(), 2u) << "other columns are no commands";
}

TEST_F(HVX2Test, ModeCommands) {
    // The factory copy is taken between the two assignments and holds only controller 20; that is
    // what tells a restore from no change at all.
    hvx.assign(0, 20, 0, 10, false);
    hvx.storeFactorySet();
    hvx.assign(0, 21, 0, 11, false);
    struct Case {
        int32_t mode;
        // Queued before the command runs. As many questions must be asked as there are answers, so
        // an empty list also states that the command asks nothing.
        std::vector<bool> answers;
        std::vector<std::pair<int32_t, int32_t>> wantUsed;
        std::vector<int32_t> wantFiles;
        int32_t wantMode, wantOnOff;
    };
    const std::vector<std::pair<int32_t, int32_t>> both{{20, 10}, {21, 11}}, factory{{20, 10}};
    // The cases run in order on the same set, so the two that answer yes stand last: restore
    // leaves one assignment and clear-all none. Learn and Clear stay as the mode and switch On/Off
    // to 1; the others do their work once and end at Off.
    const Case cases[] = {
        {HVX2_c::kModeClearAll, {false}, both, {}, HVX2_c::kModeOff, 0},
        {HVX2_c::kModeRestoreFactory, {false}, both, {}, HVX2_c::kModeOff, 0},
        {HVX2_c::kModeLoad, {}, both, {0}, HVX2_c::kModeOff, 0},
        {HVX2_c::kModeSave, {}, both, {1}, HVX2_c::kModeOff, 0},
        {HVX2_c::kModeLearn, {}, both, {}, HVX2_c::kModeLearn, 1},
        {HVX2_c::kModeClear, {}, both, {}, HVX2_c::kModeClear, 1},
        {HVX2_c::kModeOff, {}, both, {}, HVX2_c::kModeOff, 0},
        {HVX2_c::kModeRestoreFactory, {true}, factory, {}, HVX2_c::kModeOff, 0},
        {HVX2_c::kModeClearAll, {true}, {}, {}, HVX2_c::kModeOff, 0},
    };
    for (const Case& c : cases) {
        plugin.fileOperations.clear();
        for (bool yes : c.answers)
            dialogs.queueAnswer(yes);
        const size_t asked = dialogs.calls().size();
        command(c.mode);
        EXPECT_EQ(dialogs.calls().size() - asked, c.answers.size()) << "mode " << c.mode;
        EXPECT_EQ(used(), c.wantUsed) << "mode " << c.mode;
        EXPECT_EQ(plugin.fileOperations, c.wantFiles) << "mode " << c.mode;
        EXPECT_EQ(cell(HVX2_c::kMode), c.wantMode) << "mode " << c.mode;
        EXPECT_EQ(cell(HVX2_c::kOnOff), c.wantOnOff) << "mode " << c.mode;
        EXPECT_EQ(hvx.isLearnOn(), c.wantOnOff == 1) << "mode " << c.mode;
    }
    const auto calls = dialogs.calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].caption, "Clear HVX");
    EXPECT_EQ(calls[0].text, "Do you want to clear all Controller Assigments of this instrument?");
    EXPECT_EQ(calls[1].caption, "Restore Factory HVX");
    EXPECT_EQ(calls[1].text, "Do you want to restore the HVX factory settings?");
    // One notice per command, nine in all, also where the question was answered no. There are nine
    // posts as well: the setter in command() makes one each time, and the return to Off adds none.
    EXPECT_EQ(plugin.settingsChanged, 9);
    EXPECT_EQ(plugin.posted.size(), 9u) << "the setter only posts; no command posts another";
}

TEST_F(HVX2Test, TheStoreKeepsTheAssignments) {
    EXPECT_STREQ(hvx.getValueName(), "KovraHVX2");
    hvx.assign(3, 20, 0, 10, false);
    // Key 261 lies past 127, so the record has to hold NRPN keys as well as plain controllers.
    hvx.assign(0, 261, 0, 11, false);
    CCAss_c s;
    hvx.getSlot(1, s);
    s.MinCC = 10;
    s.MaxCC = 21;
    s.MinPar = 0.25f;
    hvx.setSlot(1, s);
    ASSERT_TRUE(hvx.isDirty());
    ASSERT_TRUE(hvx.saveIfDirty());
    EXPECT_FALSE(hvx.isDirty());
    // False also stands for a write that failed; isDirty tells the two apart.
    EXPECT_FALSE(hvx.saveIfDirty()) << "nothing to write";

    FakePlugin otherPlugin;
    // The same name gives the same record, KovraHVX2, so this set reads what hvx wrote.
    HVX2_c other(&otherPlugin, "Kovra");
    ParaSetCell otherCell;
    other.defineGlobalParameters(otherCell);
    other.setParameterValue(0, HVX2_c::kOnOff, 0); // a notice before the load posts as usual
    otherPlugin.posted.clear();
    ASSERT_TRUE(other.loadFromRegistry());
    EXPECT_TRUE(other.isLoaded());
    EXPECT_TRUE(otherPlugin.posted.empty()) << "the load writes On/Off and Mode in place";
    CCAss_c a, b;
    for (int32_t k = 0; k < HVX2_c::kSlots; ++k) {
        hvx.getSlot(k, a);
        other.getSlot(k, b);
        EXPECT_EQ(a.CCIdx, b.CCIdx) << k;
        EXPECT_EQ(a.MIDICh, b.MIDICh) << k;
        EXPECT_EQ(a.MinCC, b.MinCC) << k;
        EXPECT_EQ(a.MaxCC, b.MaxCC) << k;
        EXPECT_FLOAT_EQ(a.MinPar, b.MinPar) << k;
        EXPECT_EQ(a.Mode, b.Mode) << k;
    }
    HVX2_c unowned(nullptr, "Kovra");
    EXPECT_FALSE(unowned.loadFromRegistry()) << "without a plug-in no store";
}

// A store that cannot be written keeps what was learnt marked changed, so the next idle merges it
// in once the store takes writes again: before anything was stored (the store's folder taken by a
// file) and after (the store reads, but its lock cannot be taken).
TEST_F(HVX2Test, AMergeWhoseWriteFailsIsTriedAgain) {
    using Used = std::vector<std::pair<int32_t, int32_t>>;
    const std::string folder = config / "Tervane";
    const std::string lock = folder + "/" + os::SettingsStore::kLockName;
    struct Case {
        const char* name;
        bool storedFirst;
        // Each returns whether it worked, so a case that cannot set up its obstacle fails there
        // and does not pass by accident. The first puts a file where the store's folder belongs;
        // the second puts a folder in the place of the lock file.
        std::function<bool()> block, unblock;
        Used stored;
    };
    const Case cases[] = {
        {"nothing stored yet", false, [&] { return std::ofstream(folder).good(); },
         [&] { return std::remove(folder.c_str()) == 0; }, Used{{21, 11}}},
        {"a record stored", true,
         [&] { return std::remove(lock.c_str()) == 0 && mkdir(lock.c_str(), 0700) == 0; },
         [&] { return rmdir(lock.c_str()) == 0; }, Used{{20, 10}, {21, 11}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One set and one store serve both cases, so both are emptied. The result of remove is
        // ignored, since there is no record yet in the first case.
        hvx.resetAll();
        std::remove((folder + "/" + os::SettingsStore::kFileName).c_str());
        if (c.storedFirst) {
            hvx.assign(0, 20, 0, 10, false);
            ASSERT_TRUE(hvx.saveIfDirty());
        }
        ASSERT_TRUE(c.block());
        hvx.assign(0, 21, 0, 11, false);
        // The failed write must leave the mark of a change, or the next saveIfDirty would find
        // nothing to do and controller 21 would never reach the store.
        EXPECT_FALSE(hvx.saveIfDirty());
        EXPECT_TRUE(hvx.isDirty());
        ASSERT_TRUE(c.unblock());
        EXPECT_TRUE(hvx.saveIfDirty());
        EXPECT_FALSE(hvx.isDirty());

        FakePlugin otherPlugin;
        // A fresh set shows what was really written; hvx would show its own slots either way.
        HVX2_c other(&otherPlugin, "Kovra");
        ParaSetCell otherCell;
        other.defineGlobalParameters(otherCell);
        ASSERT_TRUE(other.loadFromRegistry());
        EXPECT_EQ(usedIn(other), c.stored) << "what the store holds";
    }
}

// Two sets share the store. The first has stored CC 50 for parameter 20; what the second changes
// is laid over it by the assignment's part and parameter and by which of that pair's assignments
// it is, so the first one's stays: a parameter new to both takes a free slot, and of a pair
// assigned twice exactly the ones removed go.
TEST_F(HVX2Test, AMergeLaysOnlyItsOwnChangesOverTheStore) {
    using Used = std::vector<std::pair<int32_t, int32_t>>;
    FakePlugin otherPlugin;
    HVX2_c b(&otherPlugin, "Kovra");
    ParaSetCell otherCell;
    b.defineGlobalParameters(otherCell);
    // In clear mode each touch of parameter 30 takes away one assignment, the first one first, so
    // `times` says how many of the pair go.
    auto clear = [&b](int32_t times) {
        b.setParameterValue(0, HVX2_c::kMode, HVX2_c::kModeClear);
        b.runModeChange(HVX2_c::kMode, HVX2_c::kModeClear);
        for (int32_t i = 0; i < times; ++i)
            b.setLearnTarget(0, 30);
    };
    struct Case {
        const char* name;
        Used twice; // stored by the second set before its change
        std::function<void()> change;
        Used stored;
    };
    const Case cases[] = {
        {"a parameter new to both",
         {},
         [&] { b.assign(0, 61, 0, 31, false); },
         Used{{50, 20}, {61, 31}}},
        {"the first of a pair removed",
         {{60, 30}, {61, 30}},
         [&] { clear(1); },
         Used{{50, 20}, {61, 30}}},
        {"both of a pair removed", {{60, 30}, {61, 30}}, [&] { clear(2); }, Used{{50, 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OsLib_c().writeRegString("KovraHVX2", "");
        hvx.resetAll();
        b.resetAll();
        // Both sets read the store before hvx writes controller 50 to it. In the first case b
        // therefore saves without having loaded that assignment, and writing b's slots just as
        // they stand would drop it.
        hvx.loadFromRegistry();
        b.loadFromRegistry();
        hvx.assign(0, 50, 0, 20, false);
        ASSERT_TRUE(hvx.saveIfDirty());
        // The true keeps the assignment already there, so both controllers of parameter 30 get a
        // slot. With false 61 would replace 60.
        for (const auto& [key, parameter] : c.twice)
            b.assign(0, key, 0, parameter, true);
        b.saveIfDirty();
        c.change();
        b.saveIfDirty();
        ASSERT_TRUE(hvx.loadFromRegistry());
        EXPECT_EQ(used(), c.stored) << "what the store holds";
    }
}

// A parameter's assignments are looked up in an index of the slots. After every kind of change
// to the slots, each looked up first so that an index stands, the lookup answers what a plain
// walk over the 128 slots finds: the same slots, in slot order, and none beyond them.
TEST_F(HVX2Test, TheLookupOfAParametersAssignmentsFollowsEveryChange) {
    const int32_t parts[] = {0, 1, 3};
    const int32_t parameters[] = {0, 10, 11, 12, 40, 41, 63, 100};
    // The expected answer, taken from getSlot alone and so independent of the index. The channel
    // plays no part in the search.
    auto plainWalk = [&](int32_t part, int32_t parameter) {
        std::vector<CCAss_c> out;
        CCAss_c s;
        for (int32_t k = 0; k < HVX2_c::kSlots && hvx.getSlot(k, s); ++k)
            if (s.inUse() && s.InsIdx == part && s.EditIdx == parameter)
                out.push_back(s);
        return out;
    };
    auto lookupMatchesTheSlots = [&](const char* after) {
        for (int32_t part : parts) {
            for (int32_t parameter : parameters) {
                const std::vector<CCAss_c> want = plainWalk(part, parameter);
                // n goes one past the last match: with two assignments 0 and 1 must be found and 2
                // must not. A pair without assignments is asked once and must give false.
                for (int32_t n = 0; n <= int32_t(want.size()); ++n) {
                    int32_t channel = -1, key = -1;
                    CCAss_c got;
                    const bool found = hvx.findAssignmentOf(part, parameter, n, channel, key, got);
                    // In a lambda ASSERT leaves only the lambda, so the changes after a failed one
                    // are still run.
                    ASSERT_EQ(found, n < int32_t(want.size()))
                        << after << ": part " << part << ", parameter " << parameter << ", " << n;
                    if (!found)
                        continue;
                    const CCAss_c& w = want[size_t(n)];
                    EXPECT_EQ(key, w.CCIdx) << after << ": " << parameter << ", " << n;
                    EXPECT_EQ(channel, w.MIDICh) << after << ": " << parameter << ", " << n;
                    EXPECT_EQ(got.CCIdx, w.CCIdx) << after;
                    EXPECT_EQ(got.MinCC, w.MinCC) << after;
                    EXPECT_EQ(got.MaxCC, w.MaxCC) << after;
                    EXPECT_FLOAT_EQ(got.MinPar, w.MinPar) << after;
                    EXPECT_FLOAT_EQ(got.MaxPar, w.MaxPar) << after;
                }
            }
        }
    };
    // The cells of slot 3 are set one by one further down: its parameter to 41, then its mode to 0
    // and on to 2. These writes do not pass through assign or setSlot, and an index kept from
    // before would still list the slot under parameter 10.
    const int32_t slot3 = HVX2_c::kFirstSlotColumn + 3 * HVX2_c::kSlotColumns;
    std::vector<uint8_t> stored, otherRecord;
    OsLib_c store;
    struct Change {
        const char* name;
        std::function<void()> make;
    };
    // The changes build on each other, on one set throughout, so taking one out or moving it
    // alters what the later ones start from.
    const Change changes[] = {
        {"the factory map",
         [&] {
             hvx.resetAll();
             hvx.assign(0, 12, 0, 10, false);
             hvx.assign(0, 13, 0, 11, false);
             hvx.assign(0, 14, 0, 63, false);
             hvx.assign(2, 15, 0, 10, true); // a second controller of one parameter
             hvx.assign(0, 16, 1, 10, false);
             hvx.storeFactorySet();
         }},
        {"learning a new parameter",
         [&] {
             armLearning();
             learn(0, 40, 30);
         }},
        {"learning an assigned parameter", [&] { learn(0, 11, 31, 5); }},
        {"a slot written whole",
         [&] {
             CCAss_c s;
             hvx.getSlot(0, s);
             // This moves the first assignment of parameter 10 from part 0 to part 3, so part 0
             // must now answer with its second one, in slot 3.
             s.InsIdx = 3;
             s.MinCC = 10;
             hvx.setSlot(0, s);
         }},
        {"a slot's cell set as a setting",
         [&] { hvx.setParameterValue(0, slot3 + HVX2_c::kEditIdx, 41); }},
        {"a slot switched off by its mode cell",
         [&] { hvx.setParameterValue(0, slot3 + HVX2_c::kSlotMode, 0); }},
        {"a slot switched on again",
         [&] { hvx.setParameterValue(0, slot3 + HVX2_c::kSlotMode, 2); }},
        {"clearing a touched parameter",
         [&] {
             command(HVX2_c::kModeClear);
             hvx.setLearnTarget(0, 40);
             command(HVX2_c::kModeOff);
         }},
        {"removing an assignment",
         [&] {
             // The change before left the mode at Off, where removal is ignored.
             command(HVX2_c::kModeLearn);
             hvx.removeAssignment(0, 63);
         }},
        {"saved, then changed",
         [&] {
             ASSERT_TRUE(hvx.saveToRegistry());
             // Both assignments come after the save, so the set and the store differ when the next
             // change loads the record.
             hvx.assign(0, 50, 0, 100, false);
             hvx.assign(0, 51, 1, 12, false);
         }},
        {"the stored record loaded", [&] { ASSERT_TRUE(hvx.loadFromRegistry()); }},
        {"changed, then switched on (which loads the store)",
         [&] {
             hvx.assign(0, 52, 3, 0, false);
             hvx.setParameterValue(0, HVX2_c::kOnOff, 0);
             hvx.runModeChange(HVX2_c::kOnOff, 0);
             hvx.assign(0, 53, 0, 12, false);
             hvx.runModeChange(HVX2_c::kOnOff, 1);
         }},
        {"a record read into the set, as a module file is",
         [&] {
             FakePlugin p;
             HVX2_c other(&p, "Other");
             ParaSetCell otherCell;
             other.defineGlobalParameters(otherCell);
             other.assign(0, 60, 1, 100, false);
             other.assign(0, 61, 0, 12, false);
             otherRecord.resize(size_t(other.getParameterSet()->getChunkSize(0)));
             other.getParameterSet()->writeChunk(otherRecord.data(), int32_t(otherRecord.size()),
                                                 0);
             // The bytes go straight into the parameter set, past the methods of HVX2_c, so the
             // index cannot depend on those methods to learn that the slots changed.
             hvx.getParameterSet()->readChunk(otherRecord.data(), int32_t(otherRecord.size()), 0);
         }},
        {"every slot cleared", [&] { hvx.resetAll(); }},
        {"the factory map restored", [&] { hvx.restoreFactorySet(); }},
        {"every slot in use",
         [&] {
             // Each k divisible by 3 goes to parameter 10, on part 0 for 0, 6, 12 and on part 1
             // for 3, 9, 15, which makes long runs of matches. The restored factory map still
             // holds some slots, so the last calls find none free.
             for (int32_t k = 0; k < HVX2_c::kSlots; ++k)
                 hvx.assign(0, k, k % 2, k % 3 == 0 ? 10 : 100 + k, true);
         }},
    };
    lookupMatchesTheSlots("the start");
    for (const Change& c : changes) {
        c.make();
        lookupMatchesTheSlots(c.name);
    }
}

// Stored values that are not a sound record of the set, a record cut short among them: the
// slots stay as if nothing were stored, and On/Off and Mode go to 0.
TEST_F(HVX2Test, UnsoundStoredValuesTable) {
    std::vector<uint8_t> record(size_t(hvx.getParameterSet()->getChunkSize(0)));
    hvx.assign(0, 20, 0, 10, false);
    hvx.getParameterSet()->writeChunk(record.data(), int32_t(record.size()), 0);
    auto hex = [](const std::vector<uint8_t>& bytes) {
        std::string text;
        for (uint8_t b : bytes) {
            text += os::kHexDigits[b >> 4];
            text += os::kHexDigits[b & 15];
        }
        return text;
    };
    // Takes the first `keep` bytes of the record, puts `word` over the four at `offset`, lowest
    // byte first, and returns the result as hex. Offset 0 is the module's type and offset 4 the
    // size word. `keep` must be at least offset + 4, or the write would run past the copy.
    auto withWord = [&](size_t offset, uint32_t word, size_t keep) {
        std::vector<uint8_t> r(record.begin(), record.begin() + keep);
        for (int i = 0; i < 4; ++i)
            r[offset + i] = uint8_t(word >> (8 * i));
        return hex(r);
    };
    struct Case {
        const char* name;
        std::string stored;
        bool loads;
    };
    // The size word may claim less than is stored but not more: 100 with the whole record loads
    // and still brings slot 0, while the full size with 100 bytes, or with one byte missing, is
    // refused. 0xFFFFFFF0 is -16 as a signed 32-bit number, so a signed comparison with the length
    // would let it pass.
    const Case cases[] = {
        {"another module's record", withWord(0, typeCode("SYPS"), record.size()), false},
        {"a size word below the header", withWord(4, 8, record.size()), false},
        {"the whole record", withWord(4, uint32_t(record.size()), record.size()), true},
        {"cut short after slot 0", withWord(4, uint32_t(record.size()), 100), false},
        {"cut short by one byte", withWord(4, uint32_t(record.size()), record.size() - 1), false},
        {"a size word far beyond the bytes", withWord(4, 0xFFFFFFF0u, record.size()), false},
        {"a size word of the first slot only", withWord(4, 100, record.size()), true},
        {"shorter than a header", hex(std::vector<uint8_t>(record.begin(), record.begin() + 8)),
         false},
        {"not hex at all", "zz", false},
    };
    OsLib_c store;
    for (const Case& c : cases) {
        FakePlugin p;
        HVX2_c target(&p, "Kovra");
        ParaSetCell targetCell;
        target.defineGlobalParameters(targetCell);
        // Controller 99 in slot 0 marks the old contents: after the load it is either still there
        // or replaced by the record's 20.
        target.assign(0, 99, 0, 55, false);
        ParaSet_c& set = *target.getParameterSet();
        // Both cells are switched on beforehand, so the zeros checked below show that the load put
        // them back, whether it took the record or refused it.
        set.setValue(0, HVX2_c::kOnOff, 1);
        set.setValue(0, HVX2_c::kMode, HVX2_c::kModeLearn);
        ASSERT_TRUE(store.writeRegString("KovraHVX2", c.stored.c_str()));
        EXPECT_EQ(target.loadFromRegistry(), c.loads) << c.name;
        CCAss_c s;
        target.getSlot(0, s);
        EXPECT_EQ(s.CCIdx, c.loads ? 20 : 99) << c.name;
        EXPECT_EQ(set.getValue(0, HVX2_c::kOnOff), 0) << c.name;
        EXPECT_EQ(set.getValue(0, HVX2_c::kMode), HVX2_c::kModeOff) << c.name;
    }
}

} // namespace
