// The voice base: its note sources, pressure and bend ranges, and the modulation matrix's route
// lists, compiled from a global set and applied tick by tick.
#include "framework/engine/Instrument.h"
#include "framework/engine/Tone.h"
#include "tests/support/Tunings.h"
#include "tests/support/FakeEngineOwner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The matrix settings as the product lays them out: 7 sources from column 4, 7 destinations
// from column 52; every column a number from -1 up.
class MatrixSet : public Part_c {
public:
    static constexpr int32_t kColumns = 60;
    static constexpr int32_t kSource = 4;
    static constexpr int32_t kDestination = 52;
    // Columns are defined only if acquireParameterSet returns true. Row 0 is filled first and then
    // replicated, so the order of these two steps matters.
    void defineParameters(ParaSetCell& cell, int32_t rows) override {
        if (!acquireParameterSet(cell, rows, kColumns))
            return;
        Parameter_c* row = parameterSet->getRow(0);
        // The range from -1 to 127 lets tests store an unset route (-1) as well as slots beyond
        // the tables, such as 48 and 64.
        for (int32_t c = 0; c < kColumns; ++c)
            row[c].defineNumber("Setting", "", 0.0f, -1, 127, 0, -1, 0);
        parameterSet->replicateFirstRow();
    }
    // Writes route i as a pair of columns: route(3, 0, 11) sets column 7 to 0 and column 55 to 11.
    void route(int32_t i, int32_t source, int32_t destination) {
        setParameterValue(0, kSource + i, source);
        setParameterValue(0, kDestination + i, destination);
    }
};

class TestTone : public Tone_c {
public:
    using Tone_c::applyStaticRoutes;
    // SetUp hands live and saved to init with the size of live alone, so the two arrays must stay
    // equally large.
    float live[2] = {};
    float saved[2] = {};
    float values[4] = {0.5f, 0.25f, 0.5f, 0.125f}; // slots 0, 1 static; 2, 3 not
    float destinations[3] = {};

    void registerSlots() {
        for (int32_t s = 0; s < 4; ++s)
            setModSource(s, &values[s], s < 2, false);
        // The third argument selects adding (true) or multiplying (false), and the last marks a
        // per-sample destination. Slot 2 points outside live, so list() names it "other".
        setModDestination(0, &live[0], true, false, false);
        setModDestination(1, &live[1], false, false, false);
        setModDestination(2, &destinations[2], false, false, true);
        // Route r's own amount becomes destination 10 + r, which is how one route can modulate
        // another.
        for (int32_t r = 0; r < 3; ++r)
            setModDestination(10 + r, getRouteAmountPtr(r), true, false, false);
    }
    // 4 and 52 match kSource and kDestination, and 10 is the slot where registerSlots put route
    // 0's amount. These must change together.
    int32_t compile() { return compileRoutes(4, 28, 52, 10, 7, 3, -1); }
    // The destinations of a list, by name: "live0", "live1", "amount<r>", "sample2".
    std::vector<std::string> list(int32_t kind) const {
        std::vector<std::string> out;
        const RouteList& l = getRouteList(kind);
        // A null source ends the list, so no length is needed.
        for (int32_t i = 0; l.source[i]; ++i) {
            const float* d = l.destination[i];
            if (d == &live[0] || d == &live[1])
                out.push_back("live" + std::to_string(d - live));
            else if (d >= routeAmounts && d < routeAmounts + kRoutes)
                out.push_back("amount" + std::to_string(d - routeAmounts));
            else
                out.push_back("other");
        }
        return out;
    }
    float& amount(int32_t r) { return routeAmounts[r]; }
    float keyLogValue() const { return keyLog; }
    float keyLinearValue() const { return keyLinear; }
    float curved() const { return velocityCurved; }
    float linear() const { return velocityLinear; }
    float bendUp() const { return bendUpRange; }
    float bendDown() const { return bendDownRange; }
    float smoothed() const { return smoothedPressure; }
    float sum() const { return pressureSum; }
};

// The voice's plug-in: one part and the settings sets.
class ToneOwner : public FakeEngineOwner {
public:
    ToneOwner() {
        // The owner keeps a pointer to its own member, so a copied object would still point at the
        // instrument of the first.
        parts[0] = &instrument;
        instrument.init(this, 0, 8, false);
        instrument.setSampleRate(44100.0f);
    }
    Instrument_c instrument;
    NoteFreqTable_c& tuning() { return tuningTable; }
    void setVelCurve(int32_t v) { synGlo.setParameterValue(0, SynGlo_c::kVelCurve, v); }
    void setBend(int32_t up, int32_t down) {
        synGloIns.setParameterValue(0, SynGloIns_c::kPitchBendUp, up);
        synGloIns.setParameterValue(0, SynGloIns_c::kPitchBendDown, down);
    }
};

class ToneTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The parameter set must be defined before a test writes routes into it.
        global.defineParameters(cell, 1);
        tone.init(&owner, &global, 3, tone.saved, tone.live, sizeof(tone.live), 3 * sizeof(float));
        tone.setSampleRate(44100.0f);
        tone.registerSlots();
    }
    void start(int32_t key = 60, int32_t velocity = 100) {
        tone.startNote(0, NoteC_c(key, velocity, 0), false, false);
    }

    // The voice is declared last and therefore destroyed first, while the owner and the settings
    // it was given still exist.
    ToneOwner owner;
    ParaSetCell cell;
    MatrixSet global;
    TestTone tone;
};

TEST_F(ToneTest, KeySources) {
    const struct {
        // Linear is 2 x key / 127 - 1, so key 32 gives -0.496. The log value differs from it by
        // only 0.004 there, which the tolerance of 0.001 still tells apart.
        int32_t key;
        float linear, log;
    } cases[] = {{0, -1.0f, -1.0f}, {32, -0.496f, -0.492f}, {127, 1.0f, 1.0f}};
    for (const auto& c : cases) {
        start(c.key);
        EXPECT_NEAR(tone.keyLinearValue(), c.linear, 1e-3f) << "key " << c.key;
        EXPECT_NEAR(tone.keyLogValue(), c.log, 1e-3f) << "key " << c.key;
    }
}

TEST_F(ToneTest, VelocitySources) {
    owner.setVelCurve(0);
    start(60, 64);
    EXPECT_FLOAT_EQ(tone.curved(), tone.linear()) << "no curve";
    EXPECT_NEAR(tone.linear(), 2.0f * 64 / 127 - 1, 1e-6f);
    // Curve 5 of 9 at velocity 64: 2 x (4/9 x 64/127 + 5/9 x e^-3.15) - 1.
    owner.setVelCurve(5);
    start(60, 64);
    EXPECT_NEAR(tone.curved(), -0.5045f, 1e-3f);
    // The weights 4/9 and 5/9 add up to 1, and full velocity must reach exactly 1 whatever the
    // curve.
    for (int32_t curve : {0, 5, 9}) {
        owner.setVelCurve(curve);
        start(60, 127);
        EXPECT_FLOAT_EQ(tone.curved(), 1.0f) << "curve " << curve;
        EXPECT_FLOAT_EQ(tone.linear(), 1.0f);
    }
}

TEST_F(ToneTest, BendRangesAndPressureAtNoteStart) {
    const struct {
        int32_t up, down;
        float step, upRange, downRange;
    } cases[] = {
        {2, -1, 1.0f, 2.0f / 48, 2.0f / 48}, // "link": the up amount
        {2, 0, 1.0f, 2.0f / 48, 0.0f},
        {12, 5, 1.0f, 0.25f, 5.0f / 48},
        {12, -1, 0.5f, 0.125f, 0.125f}, // a quarter-tone table halves the ranges
    };
    for (const auto& c : cases) {
        // Tuning and bend settings are written before start(), since the ranges are checked as
        // they stand at note start. Range is semitones x step / 48: 12 x 0.5 / 48 = 0.125.
        setEqualSteps(owner.tuning(), c.step);
        owner.setBend(c.up, c.down);
        start();
        EXPECT_NEAR(tone.bendUp(), c.upRange, 1e-6f) << c.up << "/" << c.down;
        EXPECT_NEAR(tone.bendDown(), c.downRange, 1e-6f) << c.up << "/" << c.down;
    }

    owner.instrument.setChannelPressure(0.5f);
    // Set before the note starts, so start() must drop it: the sum is 0.5 and not 0.75.
    tone.setPolyPressure(0.25f);
    start();
    EXPECT_FLOAT_EQ(tone.sum(), 0.5f) << "the instrument's pressure, no poly pressure";
    // The smoothed value begins at the current pressure instead of gliding up from 0.
    EXPECT_FLOAT_EQ(tone.smoothed(), 0.5f);
    EXPECT_EQ(tone.getInstrument(), &owner.instrument);
    EXPECT_EQ(tone.getPartRow(), 0);
}

TEST_F(ToneTest, SlotsAndAmountsOutsideTheTablesAreIgnored) {
    float x = 0.0f;
    tone.setModSource(48, &x, true, false);
    tone.setModSource(-1, &x, true, false);
    tone.setModDestination(64, &x, true, false, false);
    // The null pointer must not replace slot 0's source, because route 0 below still needs it.
    tone.setModSource(0, nullptr, true, false);
    EXPECT_EQ(tone.getRouteAmountPtr(24), nullptr);
    EXPECT_EQ(tone.getRouteAmountPtr(-1), nullptr);
    EXPECT_EQ(tone.getRouteAmountPtr(5), tone.getRouteAmountPtr(0) + 5) << "each route its own";

    // Source 48 and destination 64 lie outside the slots: those routes are left out too.
    start();
    // Only this route has both ends inside the slots. Each of the others breaks one bound, low or
    // high, at one end.
    global.route(0, 0, 0);
    global.route(1, 48, 0);
    global.route(2, 0, 64);
    global.route(3, -1, 0);
    global.route(4, 0, -1);
    tone.compile();
    EXPECT_EQ(tone.list(Tone_c::kStaticAdd), (std::vector<std::string>{"live0"}));
}

TEST_F(ToneTest, DepthOrderAndListPlacement) {
    start();
    global.route(0, 0, 0);  // static source, add destination
    global.route(1, 1, 10); // the amount of route 0
    global.route(3, 0, 11); // the amount of route 1
    global.route(4, 2, 1);  // a stepped source into a multiply destination
    global.route(5, 0, 1);  // static, multiply
    global.route(6, 1, 2);  // a per-sample destination
    EXPECT_EQ(tone.compile(), 1);
    // An amount has to be final before the route that uses it runs, so the deepest modulator comes
    // first.
    EXPECT_EQ(tone.list(Tone_c::kStaticAdd),
              (std::vector<std::string>{"amount1", "amount0", "live0"}))
        << "route 3 before route 1 before route 0";
    EXPECT_EQ(tone.list(Tone_c::kStaticMultiply), (std::vector<std::string>{"live1"}));
    EXPECT_EQ(tone.list(Tone_c::kSteppedMultiply), (std::vector<std::string>{"live1"}));
    // Route 6 has a static source, yet it lands in the per-sample list: here the destination
    // decides.
    EXPECT_EQ(tone.list(Tone_c::kPerSampleMultiply), (std::vector<std::string>{"other"}));
    EXPECT_TRUE(tone.list(Tone_c::kSteppedAdd).empty());
    EXPECT_TRUE(tone.list(Tone_c::kPerSampleAdd).empty());

    // Route 0 keeps its static source but must follow its amount on every tick, so it moves to the
    // stepped list. Route 3 has nothing stepped above it and stays static.
    global.route(1, 2, 10); // route 0's amount is now moved by a stepped source
    tone.compile();
    EXPECT_EQ(tone.list(Tone_c::kSteppedAdd), (std::vector<std::string>{"amount0", "live0"}));
    EXPECT_EQ(tone.list(Tone_c::kStaticAdd), (std::vector<std::string>{"amount1"}));
}

TEST_F(ToneTest, RoutesModulatingEachOthersAmountsEnd) {
    start();
    // Route 0 feeds route 1's amount and route 1 feeds route 0's, so following the chain has no
    // natural end. Each route must still be listed exactly once.
    global.route(0, 0, 11);
    global.route(1, 1, 10);
    tone.compile();
    EXPECT_EQ(tone.list(Tone_c::kStaticAdd), (std::vector<std::string>{"amount1", "amount0"}));
    global.route(0, 2, 11); // one of the pair is stepped: both are
    tone.compile();
    EXPECT_EQ(tone.list(Tone_c::kSteppedAdd), (std::vector<std::string>{"amount1", "amount0"}));
}

TEST_F(ToneTest, EveryTickStartsFromTheSavedState) {
    start();
    global.route(0, 2, 11); // the stepped 0.5 raises route 1's amount
    global.route(1, 2, 0);  // and route 1 adds into live 0
    tone.compile();
    tone.live[0] = 0.0f;
    tone.amount(0) = 1.0f;
    tone.amount(1) = 1.0f;
    tone.applyStaticRoutes();
    // Each tick: 1 + 0.5 x 1 = 1.5 for the amount, then 0.5 x 1.5 = 0.75 for live 0. If results
    // piled up, the second tick would give 2.0 and 1.75.
    for (int32_t tick = 0; tick < 5; ++tick) {
        tone.applySteppedRoutes();
        EXPECT_FLOAT_EQ(tone.amount(1), 1.5f) << "tick " << tick;
        EXPECT_FLOAT_EQ(tone.live[0], 0.75f) << "tick " << tick;
    }
}

TEST_F(ToneTest, PressureIsSmoothedEvery64Samples) {
    start();
    ASSERT_FLOAT_EQ(tone.smoothed(), 0.0f);
    tone.setChannelPressure(1.0f);
    // Seven ticks leave the value alone and the eighth moves it, which makes 8 samples a tick for
    // the 64 in the test's name.
    for (int32_t tick = 1; tick < 8; ++tick) {
        tone.applySteppedRoutes();
        EXPECT_FLOAT_EQ(tone.smoothed(), 0.0f) << "tick " << tick;
    }
    tone.applySteppedRoutes();
    // One step covers only about 3% of the way from 0 to the new pressure of 1.
    EXPECT_NEAR(tone.smoothed(), 0.0317f, 1e-4f);
}

TEST_F(ToneTest, InitNeedsOwnerSetAndBothAreas) {
    float live = 0.0f;
    TestTone other;
    // Each call lacks one thing: the owner, the settings, or the saved area while a live one is
    // given. None of them may leave an owner behind.
    other.init(nullptr, &global, 0, nullptr, nullptr, 0, 0);
    other.init(&owner, nullptr, 0, nullptr, nullptr, 0, 0);
    other.init(&owner, &global, 0, nullptr, &live, sizeof(live), 0);
    EXPECT_EQ(other.getOwner(), nullptr);
    other.startNote(0, NoteC_c(60, 100, 0), false, false);
    EXPECT_EQ(other.getPartRow(), -1) << "no note starts without an owner";
    // compile() returns 0 without a successful init, against 1 in the depth order test.
    EXPECT_EQ(other.compile(), 0);
}

} // namespace
