// Module groups: member slots, the sample rate, and which calls the part gate holds back.
#include "framework/params/Part.h"
#include "framework/params/PartGroup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Records every call that the group passes on.
class SpyPart : public Part_c {
public:
    // Counts the call and still runs the base version, so getSampleRate() on the spy reports the
    // rate it was handed. The other overrides log without calling the base.
    void setSampleRate(float rate) override {
        ++rates;
        Part_c::setSampleRate(rate);
    }
    void suspend() override { log += "s"; }
    void resume() override { log += "r"; }
    void resetParameters() override { log += "p"; }
    void parameterChanged(int32_t row, int32_t column) override {
        log += "c";
        changedRow = row;
        changedColumn = column;
    }
    void noteOn(int32_t part, Note_c note, bool legato, bool monoLegato) override {
        log += "N";
        onPart = part;
        onKey = note.key;
        onVelocity = note.velocity;
        onFlag = note.flag;
        onLegato = legato;
        onMonoLegato = monoLegato;
    }
    void noteOff() override { log += "F"; }
    void kill() override { log += "K"; }

    // One letter per call in order of arrival, so one string comparison shows which calls came,
    // how often and in what order. Rate changes are counted in rates instead.
    std::string log;
    int rates = 0;
    // -9 marks a field as untouched. -1 would not do, because parameterChanged() receives it as a
    // real column value.
    int32_t changedRow = -9, changedColumn = -9;
    int32_t onPart = -9, onKey = -9, onVelocity = -9;
    int onFlag = -9;
    bool onLegato = false, onMonoLegato = false;
};

TEST(PartGroup, SlotIndicesAreClampedAndTheCountFollowsTheHighest) {
    PartGroup_c g;
    SpyPart a, b;
    EXPECT_EQ(g.getMemberCount(), 0);
    // Index 70 is limited to 63, the last slot. The count is the highest filled index plus one,
    // hence 64 with a single member.
    g.setPart(70, &a);
    EXPECT_EQ(g.getMember(63), &a);
    EXPECT_EQ(g.getMemberCount(), 64);
    g.setPart(-3, &b);
    EXPECT_EQ(g.getMember(0), &b);
    EXPECT_EQ(g.getMember(-1), &b);
    EXPECT_EQ(g.getMember(99), &a);
    EXPECT_EQ(g.getMemberCount(), 64) << "a lower index never shrinks the count";
    g.removeMember(63);
    EXPECT_EQ(g.getMember(63), nullptr);
    g.resume(); // the emptied slot is skipped
    EXPECT_EQ(b.log, "r");
}

TEST(PartGroup, BroadcastsSkipEmptySlots) {
    PartGroup_c g;
    SpyPart first, sixth;
    g.setPart(0, &first);
    g.setPart(5, &sixth);
    EXPECT_EQ(g.getMemberCount(), 6);
    // Notes and kills pass the part gate, so part 0 is opened on both members before the
    // broadcasts.
    for (SpyPart* p : {&first, &sixth})
        p->enablePart(0);
    g.suspend();
    g.resume();
    g.resetParameters();
    g.noteOn(0, Note_c(60, 90), false, false);
    g.noteOff(0, Note_c(60, 0));
    g.kill(0);
    for (SpyPart* p : {&first, &sixth})
        EXPECT_EQ(p->log, "srpNFK");
}

TEST(PartGroup, ARateOfZeroOrLessChangesNothing) {
    PartGroup_c g;
    SpyPart m;
    g.setPart(0, &m);
    // NaN fails every ordered comparison, so a test for rate <= 0 would let it through. The check
    // has to ask whether the rate is positive.
    for (float bad : {0.0f, -44100.0f, std::numeric_limits<float>::quiet_NaN()}) {
        g.setSampleRate(bad);
        EXPECT_EQ(g.getSampleRate(), -1.0f) << bad;
        EXPECT_EQ(g.getSampleRateReciprocal(), -1.0f) << bad;
        EXPECT_EQ(m.rates, 0) << bad;
    }
    g.setSampleRate(48000.0f);
    EXPECT_EQ(g.getSampleRate(), 48000.0f);
    EXPECT_FLOAT_EQ(g.getSampleRateReciprocal(), 1.0f / 48000.0f);
    EXPECT_EQ(m.rates, 1);
    EXPECT_EQ(m.getSampleRate(), 48000.0f);
    g.setSampleRate(0.0f);
    EXPECT_EQ(g.getSampleRate(), 48000.0f) << "a bad rate keeps the last good one";
}

TEST(PartGroup, NoteOnPassesTheNoteAndBothFlagsUnchanged) {
    PartGroup_c g;
    SpyPart m;
    g.setPart(0, &m);
    m.enablePart(3);
    NoteC_c note(64, 101, 9);
    note.flag = 1;
    g.noteOn(3, note, true, false);
    EXPECT_EQ(m.onPart, 3);
    EXPECT_EQ(m.onKey, 64);
    EXPECT_EQ(m.onVelocity, 101);
    EXPECT_EQ(m.onFlag, 1);
    EXPECT_TRUE(m.onLegato);
    EXPECT_FALSE(m.onMonoLegato);
    // The two flags swap values between the calls, so passing them on in the wrong order would
    // show.
    g.noteOn(3, note, false, true);
    EXPECT_FALSE(m.onLegato);
    EXPECT_TRUE(m.onMonoLegato);
}

TEST(PartGroup, ThePartGateHoldsBackNotesAndKillsOnly) {
    PartGroup_c g;
    SpyPart gated, open;
    g.setPart(0, &gated);
    g.setPart(1, &open);
    gated.disablePart(2);
    open.enablePart(2);

    g.noteOn(2, Note_c(60, 100), false, false);
    g.noteOff(2, Note_c(60, 0));
    g.kill(2);
    EXPECT_EQ(gated.log, "");
    EXPECT_EQ(open.log, "NFK");

    // None of these calls asks the gate: the 2 given to allParametersChanged() is a row, and the
    // member with part 2 disabled hears it too.
    g.setSampleRate(44100.0f);
    g.suspend();
    g.resume();
    g.resetParameters();
    g.allParametersChanged(2);
    for (SpyPart* p : {&gated, &open}) {
        EXPECT_EQ(p->rates, 1);
        EXPECT_EQ(p->changedRow, 2);
        EXPECT_EQ(p->changedColumn, -1) << "every column";
    }
    EXPECT_EQ(gated.log, "srpc");
    EXPECT_EQ(open.log, "NFKsrpc");
}

TEST(PartGroup, APartBeyondTheEnableFlagsReachesNoMember) {
    PartGroup_c g;
    SpyPart m;
    g.setPart(0, &m);
    // With all flags set, silence below can come only from the range check on the part number, not
    // from a cleared flag.
    for (int32_t p = 0; p < kMaxParts; ++p)
        m.enablePart(p);
    for (int32_t part : {-1, kMaxParts, 40, std::numeric_limits<int32_t>::min()}) {
        g.noteOn(part, Note_c(60, 100), false, false);
        g.noteOff(part, Note_c(60, 0));
        g.kill(part);
        EXPECT_EQ(m.log, "") << part;
    }
    // The last valid part still gets through, which fixes the upper bound exactly at kMaxParts.
    g.kill(kMaxParts - 1);
    EXPECT_EQ(m.log, "K");
}

} // namespace
