// Module base: note start factors, rate and tempo gates, sync rates, change propagation through a
// fake owner, the shared set's lifetime and parameter access without a set.
#include "framework/params/Part.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// A small concrete module with three columns. Its counters show from outside when the base class
// calls back: how often it prepares, and which columns it is told to apply.
class TestModule : public Part_c {
public:
    static constexpr int32_t kColumns = 3;

    uint32_t getTypeId() const override { return typeCode("TST0"); }
    // The first module on a cell fills row 0 and copies it to the other rows. A later module on
    // the same cell gets false from acquireParameterSet() but still holds the set, so the shared
    // values are not defined again.
    void defineParameters(ParaSetCell& cell, int32_t rows) override {
        if (!acquireParameterSet(cell, rows, kColumns))
            return;
        ++definitions;
        Parameter_c* row = parameterSet->getRow(0);
        row[0].defineNumber("Version", "", 0.0f, 200, 9900, 2, 200, 0);
        // Several checks rest on this column: a reset brings back 50, and the top value 100 reads
        // as 1.0 when normalized.
        row[1].defineNumber("Level", "%", 0.0f, 0, 100, 0, 50, 0);
        row[2].defineOnOff("Switch", 0);
        parameterSet->replicateFirstRow();
    }
    void applyParameter(int32_t column) override { applied.push_back(column); }
    // A refused rate or tempo must not lead here, so an unchanged count shows that nothing was
    // recalculated.
    void prepare() override {
        ++prepares;
        Part_c::prepare();
    }
    // Sets the factor directly, because a note start reaches 4 only approximately and the scaling
    // cases need exact input.
    void forceVelocityFactor(float f) { velocityFactor = f; }

    int definitions = 0;
    int prepares = 0;
    // Columns in order of arrival; -1 stands for all columns of the row.
    std::vector<int32_t> applied;
};

// Stands in for the plug-in's module registry: one group, walked on every change.
class FakeOwner : public PartOwner_c {
public:
    // The sender gets no special treatment: it applies the change only if it plays that row
    // itself, like any other member of the group.
    void applyParameterToRow(Part_c* module, int32_t row, int32_t column) override {
        ++calls;
        lastModule = module;
        for (Part_c* m : group) {
            if (m->getCurrentPart() == row)
                m->applyParameter(column);
        }
    }
    // Plain pointers that own nothing. The modules must outlive any change sent through this
    // owner.
    std::vector<Part_c*> group;
    Part_c* lastModule = nullptr;
    int calls = 0;
};

class RecordingListener : public ParameterListener_c {
public:
    void parameterValueChanged(int32_t row, int32_t tag, float normalized) override {
        ++calls;
        lastRow = row;
        lastTag = tag;
        lastValue = normalized;
    }
    int calls = 0;
    int32_t lastRow = -1, lastTag = -1;
    // -1 lies outside the normalized range, so a value that was never delivered cannot pass for a
    // real one.
    float lastValue = -1.0f;
};

TEST(Part, VelocityFactorFollowsTwoToThePowerOfX) {
    ParaSetCell cell;
    TestModule m;
    m.defineParameters(cell, 1);
    const struct {
        int32_t velocity;
        // Velocity 64 gives 2^(4 * 64 / 127 - 2) = 2^0.016, about 1.01. At 127 the exact power is
        // 4, but the polynomial ends near 4.02.
        float about;
    } ends[] = {{0, 0.25f}, {64, 1.01f}, {127, 4.02f}};
    for (const auto& c : ends) {
        m.startNote(0, Note_c(60, c.velocity), false);
        EXPECT_NEAR(m.getVelocityFactor(), c.about, 0.005f) << "velocity " << c.velocity;
    }
    // The polynomial approximates 2^(4v/127 - 2) across the whole range.
    for (int32_t v = 0; v <= 127; ++v) {
        m.startNote(0, Note_c(60, v), false);
        const float exact = std::exp2(float(v) * 4.0f / 127.0f - 2.0f);
        // The error is measured as a ratio because the factor grows sixteenfold over the range. A
        // fixed tolerance would be loose near 0.25 and tight near 4.
        EXPECT_NEAR(m.getVelocityFactor() / exact, 1.0f, 0.01f) << "velocity " << v;
    }
}

TEST(Part, KeyFollowAroundTheCentre) {
    ParaSetCell cell;
    TestModule m;
    m.defineParameters(cell, 1);
    m.startNote(0, Note_c(72, 100), false);
    // Key 72 is an octave above the initial centre. Full amount therefore doubles 100 to 200, half
    // amount multiplies by 2^0.5, and amount 0 leaves the value alone.
    EXPECT_NEAR(m.getKeyFollow(), 0.125f, 1e-6f);
    EXPECT_NEAR(m.applyKeyFollow(100.0f, 1.0f), 200.0f, 1e-3f);
    EXPECT_NEAR(m.applyKeyFollow(100.0f, 0.5f), 100.0f * std::sqrt(2.0f), 1e-3f);
    EXPECT_FLOAT_EQ(m.applyKeyFollow(100.0f, 0.0f), 100.0f);

    // The centre is limited to 24..96, so 100 becomes 96 and 10 becomes 24.
    m.setKeyCentre(100);
    EXPECT_EQ(m.getKeyCentre(), 96);
    m.setKeyCentre(10);
    EXPECT_EQ(m.getKeyCentre(), 24);
    m.setKeyCentre(84);
    // The same key is started again so that its follow value is worked out against the new centre.
    // It now lies an octave below 84, which halves 100 to 50.
    m.startNote(0, Note_c(72, 100), false);
    EXPECT_NEAR(m.applyKeyFollow(100.0f, 1.0f), 50.0f, 1e-3f);
}

TEST(Part, VelocityScaling) {
    TestModule m;
    const struct {
        // A positive amount multiplies by 1 + amount * (factor - 1): 10 * (1 + 0.5 * 3) = 25. A
        // negative amount divides by the same term built from its size: 10 / (1 + 0.5 * 3) = 4. A
        // multiplier below zero gives 0 instead of flipping the sign.
        float factor, amount, value, want;
    } cases[] = {
        {4.0f, 1.0f, 10.0f, 40.0f}, {4.0f, 0.5f, 10.0f, 25.0f},
        {4.0f, -1.0f, 10.0f, 2.5f}, {4.0f, -0.5f, 10.0f, 4.0f},
        {4.0f, 0.0f, 10.0f, 10.0f}, {0.25f, 2.0f, 10.0f, 0.0f}, // 1 + 2 (0.25 - 1) < 0
        {4.0f, 1.0f, 1e9f, 1e9f},                               // limited to 1e9
    };
    for (const auto& c : cases) {
        m.forceVelocityFactor(c.factor);
        EXPECT_FLOAT_EQ(m.applyVelocity(c.value, c.amount), c.want)
            << "factor " << c.factor << " amount " << c.amount;
    }
}

TEST(Part, TempoChangesBelowTheThresholdsAreIgnored) {
    TestModule m;
    EXPECT_FLOAT_EQ(m.getTempo(), 120.0f);
    // 10.0 sits on the lower limit and is refused, while 120.005 is too close to the current 120
    // to count as a change. 1e39 is finite as a double but exceeds the float range, so the limit
    // has to be tested before the value is narrowed.
    const double ignored[] = {10.0, 120.005, 5.0, -140.0, std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN(),
                              // Beyond any host's range, and beyond what a float holds.
                              Part_c::kMaxTempo + 1.0, 1e39, std::numeric_limits<double>::max()};
    for (double bpm : ignored) {
        m.setTempo(bpm);
        EXPECT_EQ(m.prepares, 0) << bpm;
        EXPECT_FLOAT_EQ(m.getTempo(), 120.0f) << bpm;
    }
    m.setTempo(140.0);
    EXPECT_EQ(m.prepares, 1);
    EXPECT_FLOAT_EQ(m.getTempo(), 140.0f);
    EXPECT_FLOAT_EQ(m.getTempoReciprocal(), 1.0f / 140.0f);
    // 10.5 is just above the lower limit and is taken. Together with kMaxTempo below, which is
    // accepted although one more is not, this fixes both ends of the range.
    m.setTempo(10.5);
    EXPECT_EQ(m.prepares, 2);
    EXPECT_FLOAT_EQ(m.getTempo(), 10.5f);
    m.setTempo(Part_c::kMaxTempo);
    EXPECT_EQ(m.prepares, 3);
    EXPECT_FLOAT_EQ(m.getTempo(), float(Part_c::kMaxTempo));
}

TEST(Part, SampleRateDerivedValuesAndRefusedRates) {
    TestModule m;
    const struct {
        // The factor is 44100 / rate, capped at 1: 22050 would give 2 and is held at 1, while
        // 96000 gives 0.459375.
        float rate, factor;
    } accepted[] = {{22050.0f, 1.0f}, {44100.0f, 1.0f}, {96000.0f, 0.459375f}};
    int updates = 0;
    for (const auto& c : accepted) {
        m.setSampleRate(c.rate);
        EXPECT_EQ(m.prepares, ++updates);
        EXPECT_FLOAT_EQ(m.getSampleRate(), c.rate);
        EXPECT_FLOAT_EQ(m.getSamplePeriod(), 1.0f / c.rate);
        EXPECT_FLOAT_EQ(m.getTwoOverSampleRate(), 2.0f / c.rate);
        EXPECT_FLOAT_EQ(m.getRateFactor(), c.factor);
    }
    EXPECT_EQ(m.isReady(), 1.0f);
    // Infinity and 2e7 are both positive, so a test for a positive rate alone would accept them;
    // an upper limit is needed as well. After each refusal the values derived from 96000 must
    // still agree with one another.
    const float refused[] = {0.0f, -44100.0f, std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(), 2e7f};
    for (float rate : refused) {
        m.setSampleRate(rate);
        EXPECT_EQ(m.prepares, updates) << rate;
        EXPECT_FLOAT_EQ(m.getSampleRate(), 96000.0f) << rate;
        EXPECT_FLOAT_EQ(m.getSamplePeriod(), 1.0f / 96000.0f) << rate;
        EXPECT_FLOAT_EQ(m.getRateFactor(), 0.459375f) << rate;
    }
}

TEST(Part, SyncRatesAt120Bpm) {
    TestModule m;
    const struct {
        // The rate is bpm / (quarters * 60). Code 13 is a quarter of a quarter note, so 120 /
        // (0.25 * 60) = 8 Hz. Codes outside the table fall back to one quarter, which is 2 Hz.
        int32_t code;
        float hz;
    } cases[] = {
        {13, 8.0f},                         // 1/16
        {7, 2.0f},                          // 1/4
        {-13, 2.0f},                        // Off counts as a quarter
        {-12, 120.0f / (96.0f * 60.0f)},    // first real division
        {-10, 120.0f / (42.6666f * 60.0f)}, // the truncated triplet, not 128/3
        {26, 120.0f / (3.75f * 60.0f)},     // last
        {27, 2.0f},                         // beyond either end
        {-14, 2.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(m.getSyncRate(c.code), c.hz) << "code " << c.code;
    // At 120 bpm a quarter lasts 0.5 s. Four sixteenths make one quarter, and two beats last 1 s.
    EXPECT_FLOAT_EQ(m.sixteenthsToSeconds(4.0f), 0.5f);
    EXPECT_FLOAT_EQ(m.beatsToSeconds(2.0f), 1.0f);
}

TEST(Part, DivisionTextsAreDistinctFiveCharacterEntries) {
    // A set drops duplicates, so two divisions sharing one text would leave it smaller than
    // kDivisionCount.
    std::set<std::string> seen;
    for (const char* text : kDivisionTexts) {
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::strlen(text), 5u) << '"' << text << '"';
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), size_t(kDivisionCount));
    // Codes start below zero, so the first code is subtracted to get an array index: 13 - (-13) =
    // 26.
    EXPECT_STREQ(kDivisionTexts[13 - kDivisionFirst], "1/16 ");
}

// The whole division list: every code's text and length in quarter notes, the truncated triplet
// decimals exactly as stored.
TEST(Part, DivisionTableTextsAndLengths) {
    // In these texts a star lengthens the note by half, 0.25 to 0.375 for 1/16, and T cuts it to
    // two thirds, 0.25 to 0.1666. From code 18 on the list leaves that pattern of three and holds
    // single lengths such as 5/16.
    const struct {
        int32_t code;
        const char* text;
        float quarters;
    } table[] = {
        {-13, " Off ", 1.0f},     {-12, "16/1*", 96.0f},  {-11, "16/1 ", 64.0f},
        {-10, "16/1T", 42.6666f}, {-9, " 8/1*", 48.0f},   {-8, " 8/1 ", 32.0f},
        {-7, " 8/1T", 21.3333f},  {-6, " 4/1*", 24.0f},   {-5, " 4/1 ", 16.0f},
        {-4, " 4/1T", 10.6666f},  {-3, " 2/1*", 12.0f},   {-2, " 2/1 ", 8.0f},
        {-1, " 2/1T", 5.3333f},   {0, " 1/1*", 6.0f},     {1, " 1/1 ", 4.0f},
        {2, " 1/1T", 2.6666f},    {3, " 1/2*", 3.0f},     {4, " 1/2 ", 2.0f},
        {5, " 1/2T", 1.3333f},    {6, " 1/4*", 1.5f},     {7, " 1/4 ", 1.0f},
        {8, " 1/4T", 0.6666f},    {9, " 1/8*", 0.75f},    {10, " 1/8 ", 0.5f},
        {11, " 1/8T", 0.3333f},   {12, "1/16*", 0.375f},  {13, "1/16 ", 0.25f},
        {14, "1/16T", 0.1666f},   {15, "1/32*", 0.1875f}, {16, "1/32 ", 0.125f},
        {17, "1/32T", 0.0833f},   {18, " 1/64", 0.0625f}, {19, " 5/16", 1.25f},
        {20, " 7/16", 1.75f},     {21, " 9/16", 2.25f},   {22, " 5/8 ", 2.5f},
        {23, "11/16", 2.75f},     {24, "13/16", 3.25f},   {25, " 7/8 ", 3.5f},
        {26, "15/16", 3.75f},
    };
    // Ties this copy to the real table: a division added there without a row here fails at once.
    // Codes -13 to 26 make 40 entries.
    ASSERT_EQ(std::size(table), size_t(kDivisionCount));
    for (const auto& d : table) {
        EXPECT_STREQ(kDivisionTexts[d.code - kDivisionFirst], d.text) << "code " << d.code;
        // Compared for exact equality, so a triplet stored as a true third instead of the cut
        // decimal would fail.
        EXPECT_EQ(noteValueToQuarters(d.code), d.quarters) << "code " << d.code;
    }
    // The two extremes guard the order of steps: INT32_MAX minus a negative first code overflows,
    // so the range has to be checked before the index is worked out.
    for (int32_t outside : {kDivisionFirst - 1, kDivisionLast + 1, INT32_MIN, INT32_MAX})
        EXPECT_EQ(noteValueToQuarters(outside), 1.0f) << "code " << outside;
}

// Three ready modules on one shared set of three rows, all in the owner's group. A change made
// through one of them travels to the owner, which hands it to the members playing that row.
class PartGroupTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto& m : members) {
            m = std::make_unique<TestModule>();
            m->defineParameters(cell, 3);
            // Attached and given a rate, the module counts as ready, and only then does it pass
            // changes to the owner.
            m->attach(&owner, nullptr);
            m->setSampleRate(44100.0f);
            // Drops anything the set-up calls may have applied, so each test starts from an empty
            // list.
            m->applied.clear();
            owner.group.push_back(m.get());
        }
    }
    ParaSetCell cell;
    FakeOwner owner;
    // Declared last and so destroyed first, while the owner and the cell that the modules were
    // given still exist.
    std::unique_ptr<TestModule> members[3];
};

TEST_F(PartGroupTest, ChangeReachesOnlyMembersPlayingThatRow) {
    // Member 0 plays row 0, and members 1 and 2 share row 1. The change below is sent by member 0
    // for row 1, so the sender is the one that must not apply it.
    members[0]->startNote(0, Note_c(60, 100), false);
    members[1]->startNote(1, Note_c(60, 100), false);
    members[2]->startNote(1, Note_c(64, 100), false);

    members[0]->setParameterValue(1, 1, 80);
    EXPECT_EQ(owner.calls, 1);
    EXPECT_EQ(owner.lastModule, members[0].get());
    EXPECT_TRUE(members[0]->applied.empty());
    EXPECT_EQ(members[1]->applied, std::vector<int32_t>{1});
    EXPECT_EQ(members[2]->applied, std::vector<int32_t>{1});
    // The set is shared: every member reads the new value.
    EXPECT_EQ(members[2]->getParameterValue(1, 1), 80);

    members[1]->resetParameters(); // every row, all columns
    // The reset reports each row with column -1. A member plays one row, so it applies this once
    // even though three rows are reported.
    EXPECT_EQ(members[0]->applied, std::vector<int32_t>{-1});
    EXPECT_EQ(members[1]->applied, (std::vector<int32_t>{1, -1}));
    EXPECT_EQ(members[0]->getParameterValue(1, 1), 50);
}

TEST_F(PartGroupTest, ModuleThatIsNotReadyDoesNotPropagate) {
    // Set up like the fixture's members except that it never gets a sample rate, so it is not
    // ready.
    TestModule idle;
    idle.defineParameters(cell, 3);
    idle.attach(&owner, nullptr);
    idle.setParameterValue(0, 1, 70);
    EXPECT_EQ(owner.calls, 0);
    // The value is stored even though nobody is told: a ready member reads 70 from the shared set.
    EXPECT_EQ(members[0]->getParameterValue(0, 1), 70);
}

TEST(Part, SharedSetOutlivesItsCreator) {
    ParaSetCell cell;
    auto first = std::make_unique<TestModule>();
    auto second = std::make_unique<TestModule>();
    first->defineParameters(cell, 2);
    second->defineParameters(cell, 2);
    EXPECT_EQ(first->definitions, 1);
    EXPECT_EQ(second->definitions, 0); // takes the defined set as it is
    ASSERT_NE(second->getParameterSet(), nullptr);
    EXPECT_EQ(first->getParameterSet(), second->getParameterSet());

    // A weak pointer watches the set without keeping it alive. Once the cell and the first module
    // are gone, the second module is its last holder.
    const std::weak_ptr<ParaSet_c> watch = cell;
    cell.reset();
    first.reset();
    ASSERT_FALSE(watch.expired());
    second->setParameterValue(1, 1, 33);
    EXPECT_EQ(second->getParameterValue(1, 1), 33);
    EXPECT_STREQ(second->getParameterNamePtr(1, 1), "Level");
    second.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(Part, NoteStartClampsThePartToTheSetsRows) {
    const struct {
        // The part is limited to 0..rows - 1 and also to the part limit: with 40 rows, part 40
        // becomes 31, not 39. Part -3 becomes 0.
        int32_t rows, part, wantPart;
    } cases[] = {{1, 5, 0}, {3, -3, 0}, {3, 2, 2}, {3, 31, 2}, {40, 40, 31}};
    for (const auto& c : cases) {
        ParaSetCell cell;
        TestModule m;
        m.defineParameters(cell, c.rows);
        m.startNote(c.part, Note_c(60, 100), false);
        EXPECT_EQ(m.getCurrentPart(), c.wantPart) << c.rows << " rows, part " << c.part;
        EXPECT_EQ(m.getCurrentRow(), m.getParameterRow(c.wantPart));
        EXPECT_NE(m.getCurrentRow(), nullptr);
    }
}

TEST(Part, NoteStartTakesTheNoteByValue) {
    ParaSetCell cell;
    TestModule m;
    m.defineParameters(cell, 2);
    *m.noteStateWord(15) = 7;
    // Word 15 is the last one; an index past it gives null rather than a pointer outside the note
    // state.
    EXPECT_EQ(m.noteStateWord(16), nullptr);
    int dummy[2];
    auto* buffer = reinterpret_cast<InBuffer2_c*>(&dummy[1]); // opaque, never read
    // The buffer and its word are stored per part. The note on part 1 below picks this pair up as
    // the current output.
    m.setOutputBuffer(1, buffer, 9);

    NoteC_c played(64, 90, 5);
    played.flag = 1;
    m.noteOn(1, played, false, true);
    EXPECT_EQ(m.getCurrentNote().key, 64);
    EXPECT_EQ(m.getCurrentNote().velocity, 90);
    EXPECT_EQ(m.getCurrentNote().flag, 1);
    EXPECT_EQ(m.getCurrentOutput().buffer, buffer);
    EXPECT_EQ(m.getCurrentOutput().word, 9);
    // A note start clears the state words, so the 7 written before it is gone and nothing carries
    // over from an earlier note.
    EXPECT_EQ(*m.noteStateWord(15), 0);
    EXPECT_TRUE(m.isPlaying());
    m.noteOff();
    EXPECT_FALSE(m.isPlaying());

    // A note whose fields were pushed out of range after construction is clamped on the copy.
    Note_c wild(60, 60);
    // The fields can be written directly, so limits applied when a note is built do not protect
    // the module. It has to limit its own copy again.
    wild.key = 200;
    wild.velocity = -4;
    m.startNote(0, wild, false);
    EXPECT_EQ(m.getCurrentNote().key, 127);
    EXPECT_EQ(m.getCurrentNote().velocity, 0);
    m.setOutputBuffer(0, buffer, 3); // the current part's pair follows at once
    EXPECT_EQ(m.getCurrentOutput().word, 3);
}

TEST(Part, WithoutASetEverythingIsNeutral) {
    FakeOwner owner;
    TestModule m;
    // Owner and rate are in place, so the missing set is the one thing that can keep the owner
    // from being called.
    m.attach(&owner, nullptr);
    m.setSampleRate(44100.0f);
    m.setParameterValue(0, 1, 5);
    m.setParameterNormalized(0, 1, 0.5f);
    m.setParameterString(0, 1, "x");
    EXPECT_EQ(owner.calls, 0);
    EXPECT_EQ(m.getParameterValue(0, 1), 0);
    EXPECT_EQ(m.getParameterNormalized(0, 1), 0.0f);
    EXPECT_FALSE(m.isParameterOn(0, 2));
    EXPECT_EQ(m.getParameterRow(0), nullptr);
    // Filled beforehand so that a call that leaves the buffer untouched is told apart from one
    // that writes an empty string.
    char text[kTextSize] = "stale";
    m.getParameterString(0, 1, text);
    EXPECT_STREQ(text, "");
    std::strcpy(text, "stale");
    m.getParameterName(0, 1, text);
    EXPECT_STREQ(text, "");
    EXPECT_STREQ(m.getParameterNamePtr(0, 1), "");

    // Without rows there is nothing to limit part 3 to, so the start is dropped: the part stays -1
    // and no note counts as playing.
    m.startNote(3, Note_c(60, 100), false);
    EXPECT_EQ(m.getCurrentPart(), -1);
    EXPECT_EQ(m.getCurrentRow(), nullptr);
    EXPECT_FALSE(m.isPlaying());
}

TEST(Part, ListenerHearsMatchingColumns) {
    ParaSetCell cell;
    TestModule m;
    m.defineParameters(cell, 1);
    m.setParameterValue(0, 1, 100);
    const struct {
        int32_t changed, column;
        // Heard when the two columns are equal or when either is -1. Changed column 2 therefore
        // misses a listener on column 1 but reaches one that asks for all.
        bool heard;
    } cases[] = {{-1, 1, true}, {1, 1, true}, {2, -1, true}, {2, 1, false}};
    for (const auto& c : cases) {
        RecordingListener listener;
        m.sendParameterToListener(0, c.changed, c.column, &listener, 42);
        EXPECT_EQ(listener.calls, c.heard ? 1 : 0) << c.changed << "," << c.column;
        if (c.heard && c.column == 1) {
            EXPECT_EQ(listener.lastTag, 42);
            EXPECT_FLOAT_EQ(listener.lastValue, 1.0f);
        }
    }
    // A null listener must be accepted quietly; returning at all is the whole check.
    m.sendParameterToListener(0, -1, 1, nullptr, 0);
}

TEST(Part, TypeText) {
    EXPECT_EQ(Part_c::typeIdToText(typeCode("SYG0")), "SYG0");
    TestModule m;
    EXPECT_EQ(m.getTypeText(), "");
    // The text stays empty until attach(), which fills it even without an owner. A call to
    // getTypeId() from the base constructor could not reach the override in TestModule.
    m.attach(nullptr, nullptr);
    EXPECT_EQ(m.getTypeText(), "TST0");
}

TEST(Part, PartEnableFlags) {
    TestModule m;
    EXPECT_TRUE(m.isPartEnabled(0));
    m.disablePart(3);
    // Part 32 has no flag. Disabling it must leave the other flags alone, and asking for it
    // answers false.
    m.disablePart(32); // ignored
    EXPECT_FALSE(m.isPartEnabled(3));
    EXPECT_FALSE(m.isPartEnabled(32));
    m.enablePart(3);
    EXPECT_TRUE(m.isPartEnabled(3));
}

} // namespace
