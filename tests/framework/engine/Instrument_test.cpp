// The instrument's event queue and MIDI parsing, driven through a fake owner whose note dispatch
// writes a real voice table and logs what the instrument asks of it.
#include "framework/engine/Commands.h"
#include "framework/engine/Instrument.h"
#include "framework/engine/PolyNoteTable.h"
#include "platform/os/Clock.h"
#include "tests/support/FakeEngineOwner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <string>
#include <thread>
#include <vector>

namespace {

// Milliseconds that the instrument reads as its clock. It moves only when a test moves it, so two
// note-ons without a step between them carry the same time, and `fakeNow += 5` makes the later one
// newer by a known amount.
std::atomic<uint32_t> fakeNow{1000};
uint32_t fakeClock() {
    return fakeNow.load();
}

// One log line for a note: what, key, velocity, channel. `on(60)` becomes "on 60 100 0", and the
// tests compare such lines literally, so the order of the fields is part of the expectations.
std::string noteText(const char* what, const NoteC_c& n) {
    return std::string(what) + " " + std::to_string(n.key) + " " + std::to_string(n.velocity) +
           " " + std::to_string(n.channel);
}

// Records what reaches a voice and the stretches that the block hands on.
class TestInstrument : public Instrument_c {
public:
    using Instrument_c::Instrument_c;
    // Sets the flag directly, without queuing or locking, so it is called between messages on the
    // test's own thread.
    void setMonoLegato(bool on) { monoLegatoEnabled = on; }
    std::vector<std::pair<int32_t, float>> channelPressures, polyPressures;
    std::vector<int32_t> segments;

protected:
    // Both pressure overrides store the voice and the value instead of passing them on, so a test
    // can tell "no voice was found" (nothing added) from "a voice got zero".
    void sendPressureToVoice(int32_t voice, float value) override {
        channelPressures.emplace_back(voice, value);
    }
    void sendPolyPressureToVoice(int32_t voice, float value) override {
        polyPressures.emplace_back(voice, value);
    }
    // Stands in for the rendering: the length is noted and no sample is written. The list grows
    // over successive blocks, so a test that compares it runs a single block.
    void renderSegment(float**, int32_t n) override { segments.push_back(n); }
};

// Owner of one part with a real voice table. The note calls change the table first and log
// afterwards, so a test can check both the order of the calls and the voices they leave behind.
class FakeOwner : public FakeEngineOwner {
public:
    FakeOwner() {
        parts[0] = &instrument;
        // Part 0 with eight voices. The last argument picks forward mode; with false, note-ons
        // arrive at `noteOn` below and not at `noteOnWithPartMode`.
        instrument.init(this, 0, 8, false);
    }

    TestInstrument instrument;
    std::vector<std::string> calls;
    std::vector<int32_t> positions; // the instrument's block position at every note call
    bool zoneAnswer = true;

    int32_t noteOn(int32_t part, NoteC_c note, NoteC_c received) override {
        bool tookOver = false;
        // The allocation comes before the log line because it decides the " over" suffix:
        // `tookOver` is set when the note was given a voice that another note was using. " from 2"
        // is added when the played key differs from the received one, as transposition makes it.
        const int32_t v =
            table.allocate(part, &instrument, instrument.getPolyphony(), note, &tookOver, false);
        calls.push_back(noteText("on", note) + (tookOver ? " over" : "") +
                        (received.key != note.key ? " from " + std::to_string(received.key) : ""));
        positions.push_back(instrument.getRenderPosition());
        return v;
    }
    // Logs without touching the table. The 3 is a recognisable answer: the forward-mode test shows
    // that `noteOnToSynth` returns -1 and does not hand it on.
    int32_t noteOnWithPartMode(int32_t, NoteC_c note, NoteC_c) override {
        calls.push_back(noteText("fwd", note));
        return 3;
    }
    void noteOff(int32_t part, NoteC_c note) override {
        table.releaseNote(part, note);
        calls.push_back("off " + std::to_string(note.key) + " " + std::to_string(note.channel));
        positions.push_back(instrument.getRenderPosition());
    }
    bool isNoteInPartZone(int32_t, NoteC_c) const override { return zoneAnswer; }
    // Frees the part's entries whatever their state, held or already released, where
    // `killPartVoices` below only releases the held ones.
    void clearPartKeyDisplay(int32_t part) override {
        for (int32_t v = 0; v < table.size(); ++v)
            if (table.entry(v).part == part)
                table.free(v);
        calls.push_back("clear");
    }
    void handleSystemMessage(uint8_t status, uint8_t, uint8_t) override {
        calls.push_back("sys " + std::to_string(status));
        // A reset calls back into the instrument while it may still be walking its event queue,
        // which is the re-entry that the system reset test needs.
        if (status == 0xFF)
            instrument.allNotesOffAndReset();
    }
    void handleController(uint8_t, uint8_t controller, uint8_t value) override {
        calls.push_back("cc " + std::to_string(controller) + " " + std::to_string(value));
    }
    // Releases the part's held voices and takes their keys off the instrument's key stack. A mono
    // key whose voice was taken over by a later note has no table entry any more, so it is not
    // reached here; the instrument has to clear that one itself.
    void killPartVoices(int32_t part) override {
        calls.push_back("kill");
        for (int32_t v = 0; v < table.size(); ++v) {
            int32_t p = -1, key = -1;
            NoteC_c note;
            if (table.getHeld(v, &p, &key) && p == part && table.getVoiceNote(v, &note)) {
                table.release(v, 0);
                instrument.clearHeldKey(note);
            }
        }
    }

    // Hands out the posted commands oldest first, so the tests also check their order. On an empty
    // list it returns false and leaves `r` as it was.
    bool popIdle(Posted& r) {
        if (idleCommands.empty())
            return false;
        r = idleCommands.front();
        idleCommands.erase(idleCommands.begin());
        return true;
    }
    int32_t partSetting(int32_t column) const { return synGloIns.getParameterValue(0, column); }
    void setPartSetting(int32_t column, int32_t v) { synGloIns.setParameterValue(0, column, v); }
};

class InstrumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakeNow = 1000;
        // The fake clock goes in before the owner and its instrument exist, and `TearDown` takes
        // it out after they are gone. Some tests also call `SetUp` again inside a loop to start
        // each case with a fresh instrument and the time back at 1000.
        os::setClockForTest(&fakeClock);
        owner = std::make_unique<FakeOwner>();
    }
    void TearDown() override {
        owner.reset();
        os::setClockForTest(nullptr);
    }

    TestInstrument& inst() { return owner->instrument; }
    // Goes straight to the parser, past the queue and its offsets. With `gate` false the part's
    // zone is not asked, so a test of the zone has to use `queueEvent` and `block` instead.
    void midi(uint8_t s, uint8_t a, uint8_t b = 0, bool gate = false) {
        inst().handleMidi(s, a, b, gate);
    }
    void on(int32_t key, int32_t vel = 100, int32_t ch = 0) {
        midi(static_cast<uint8_t>(0x90 + ch), static_cast<uint8_t>(key), static_cast<uint8_t>(vel));
    }
    void off(int32_t key, int32_t ch = 0) {
        midi(static_cast<uint8_t>(0x80 + ch), static_cast<uint8_t>(key), 0);
    }
    void cc(int32_t c, int32_t v, int32_t ch = 0) {
        midi(static_cast<uint8_t>(0xB0 + ch), static_cast<uint8_t>(c), static_cast<uint8_t>(v));
    }
    // Runs a block on the test's thread, which thereby plays the audio thread. `block(0)` renders
    // nothing but still carries out the work that the setters have left for that thread.
    void block(int32_t n = 64) { inst().process(owner->context(), n); }
    std::vector<std::string>& calls() { return owner->calls; }

    std::unique_ptr<FakeOwner> owner;
};

// The queue sorts by offset and puts an equal offset behind those already there: 10, 5, 10 becomes
// 5, 10, 10 with key 1 still before key 3. The stretches are 0 to 5, 5 to 10 and 10 to 64; no
// empty stretch is rendered between the two events at 10.
TEST_F(InstrumentTest, EqualOffsetsKeepTheirArrivalOrder) {
    inst().queueEvent(10, 0x90, 1, 100);
    inst().queueEvent(5, 0x90, 2, 100);
    inst().queueEvent(10, 0x90, 3, 100);
    EXPECT_EQ(inst().getEventCount(), 3);
    block(64);
    EXPECT_EQ(calls(), (std::vector<std::string>{"on 2 100 0", "on 1 100 0", "on 3 100 0"}));
    EXPECT_EQ(owner->positions, (std::vector<int32_t>{5, 10, 10}));
    EXPECT_EQ(inst().segments, (std::vector<int32_t>{5, 5, 54}));
    EXPECT_EQ(inst().getEventCount(), 0);
}

TEST_F(InstrumentTest, AFullQueueDropsFurtherEvents) {
    // The offsets cycle through the 64 samples of the block, so 384 events put six at each offset
    // and all of them fall inside it.
    for (int32_t i = 0; i < Instrument_c::kMaxEvents; ++i)
        inst().queueEvent(i % 64, 0xB0, 2, 1); // breath
    inst().queueEvent(0, 0xB0, 2, 127);        // the 385th, at the front if it were kept
    EXPECT_EQ(inst().getEventCount(), Instrument_c::kMaxEvents);
    block(64);
    EXPECT_FLOAT_EQ(inst().getControllers().breathTarget, 1.0f / 127.0f);
    inst().queueEvent(0, 0xB0, 2, 127);
    EXPECT_EQ(inst().getEventCount(), 1) << "the block emptied the queue";
}

// An offset is brought into the range from 0 to the block length when it is dispatched: -7 plays
// at 0 and 5000 at 64. That leaves stretches of 20 and 44 samples, and none of zero length at
// either end.
TEST_F(InstrumentTest, OutOfRangeOffsetsAreDispatchedInsideTheBlock) {
    inst().queueEvent(-7, 0x90, 60, 100);
    inst().queueEvent(20, 0x90, 61, 100);
    inst().queueEvent(5000, 0x90, 62, 100); // beyond the block, or left from a skipped one
    block(64);
    EXPECT_EQ(owner->positions, (std::vector<int32_t>{0, 20, 64}));
    int32_t total = 0;
    for (int32_t n : inst().segments) {
        EXPECT_GT(n, 0);
        total += n;
    }
    EXPECT_EQ(total, 64) << "no stretch reaches past the block";
    EXPECT_EQ(inst().getRenderPosition(), 64);
}

// The event at 10 makes the owner reset the instrument, which empties the queue in the middle of
// the walk. The walk must notice this and not go on to the note at 20.
TEST_F(InstrumentTest, ASystemResetInsideABlockDropsTheRestOfTheQueue) {
    inst().queueEvent(10, 0xFF, 0, 0);
    inst().queueEvent(20, 0x90, 60, 100);
    block(64);
    EXPECT_EQ(calls().front(), "sys 255");
    // `rfind("on ", 0)` gives 0 just when the line starts with "on ", so this rejects note-ons
    // while letting the calls of the reset itself through.
    for (const std::string& c : calls())
        EXPECT_NE(c.rfind("on ", 0), 0u) << c;
    EXPECT_EQ(inst().getEventCount(), 0);
}

// Data entry acts once both halves of the number have arrived, in either order. Another controller
// in between keeps the half already received; a pitch bend or a note discards it. The starting
// values 2 and 5 differ from the resulting 7 and -1, so an unwanted change shows in both settings.
TEST_F(InstrumentTest, RpnZeroSetsTheFirstPartsBendRangeFromEitherOrder) {
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> messages;
        bool applies;
    };
    const Case cases[] = {
        {"msb then lsb", {{0xB0, 101, 0}, {0xB0, 100, 0}, {0xB0, 6, 7}}, true},
        {"lsb then msb", {{0xB3, 100, 0}, {0xB3, 101, 0}, {0xB3, 6, 7}}, true},
        {"another controller between",
         {{0xB0, 101, 0}, {0xB0, 7, 99}, {0xB0, 100, 0}, {0xB0, 6, 7}},
         true},
        {"pitch bend between",
         {{0xB0, 101, 0}, {0xE0, 0, 64}, {0xB0, 100, 0}, {0xB0, 6, 7}},
         false},
        {"note between", {{0xB0, 101, 0}, {0x90, 60, 100}, {0xB0, 100, 0}, {0xB0, 6, 7}}, false},
        {"RPN 1", {{0xB0, 101, 0}, {0xB0, 100, 1}, {0xB0, 6, 7}}, false},
        {"half a pair", {{0xB0, 101, 0}, {0xB0, 6, 7}}, false},
    };
    for (const Case& c : cases) {
        // A new owner for each case, so that a half-received number or a changed bend range does
        // not carry over into the next one.
        owner.reset();
        SetUp();
        owner->setPartSetting(SynGloIns_c::kPitchBendUp, 2);
        owner->setPartSetting(SynGloIns_c::kPitchBendDown, 5);
        for (const auto& m : c.messages)
            midi(m[0], m[1], m[2]);
        EXPECT_EQ(owner->partSetting(SynGloIns_c::kPitchBendUp), c.applies ? 7 : 2) << c.name;
        EXPECT_EQ(owner->partSetting(SynGloIns_c::kPitchBendDown), c.applies ? -1 : 5) << c.name;
    }
}

// Also a message the instrument does not take, here a note while its MIDI input is off (the
// editor's notes still reach it), ends a half-received RPN number.
TEST_F(InstrumentTest, AnIgnoredMessageEndsTheRpnNumberToo) {
    // Were the first 101 still remembered after the ignored note, the 100 would complete RPN 0 and
    // the data entry after it would already set 7. The expected 2 shows that the number began
    // anew, with 100 as its first half.
    owner->setPartSetting(SynGloIns_c::kPitchBendUp, 2);
    cc(101, 0);
    inst().setMidiEnabled(false);
    on(60);
    inst().setMidiEnabled(true);
    cc(100, 0); // starts a new number
    cc(6, 7);
    EXPECT_EQ(owner->partSetting(SynGloIns_c::kPitchBendUp), 2);
    cc(101, 0); // completes it: RPN 0
    cc(6, 7);
    EXPECT_EQ(owner->partSetting(SynGloIns_c::kPitchBendUp), 7);
}

// The ends and the centre must come out exactly, hence `EXPECT_EQ` and not a tolerance. Pan has 64
// steps below its centre and 63 above, yet 0 gives -1, 64 gives 0 and 127 gives 1, so the two
// sides are scaled differently.
TEST_F(InstrumentTest, ControllerValues) {
    struct Case {
        int32_t controller, value;
        float Instrument_c::Controllers::*field;
        float want;
    };
    using C = Instrument_c::Controllers;
    const Case cases[] = {
        {10, 64, &C::pan, 0.0f},
        {10, 0, &C::pan, -1.0f},
        {10, 127, &C::pan, 1.0f},
        {7, 127, &C::volume, 0.0f},
        {7, 0, &C::volume, -1.0f},
        {11, 127, &C::expressionTarget, 1.0f},
        {1, 127, &C::modWheelTarget, 1.0f},
        {2, 127, &C::breathTarget, 1.0f},
        {4, 0, &C::footTarget, 0.0f},
    };
    for (const Case& c : cases) {
        cc(c.controller, c.value);
        EXPECT_EQ(inst().getControllers().*c.field, c.want) << c.controller << "=" << c.value;
    }
    // Controllers 16 to 19 alternate between 0 and 127, which read as -1 and 1: these controllers
    // span both signs, unlike the wheel or the breath controller.
    for (int32_t k = 0; k < 4; ++k)
        cc(16 + k, 127 * (k & 1));
    const float* gp = inst().getControllers().generalPurpose;
    EXPECT_EQ(gp[0], -1.0f);
    EXPECT_EQ(gp[1], 1.0f);
    EXPECT_EQ(gp[3], 1.0f);
    EXPECT_EQ(calls().front(), "cc 10 64") << "the controller path sees them first";
}

// The two data bytes form a 14-bit value, low byte first, and 0 to 16383 is spread over -1 to 1.
// The middle message is 64 x 128 = 8192, so it gives 2 x 8192 / 16383 - 1 = 1/16383 and not quite
// zero.
TEST_F(InstrumentTest, PitchBendScaleAndGate) {
    midi(0xE0, 0, 0);
    EXPECT_EQ(inst().getControllers().pitchBendTarget, -1.0f);
    midi(0xE0, 0x7F, 0x7F);
    EXPECT_FLOAT_EQ(inst().getControllers().pitchBendTarget, 1.0f);
    midi(0xE0, 0, 64);
    EXPECT_NEAR(inst().getControllers().pitchBendTarget, 1.0 / 16383.0, 1e-7);
    // Closing this gate freezes the target at its last value, unlike the wheel's gate, which
    // brings its target back to zero.
    inst().setPitchBendEnabled(false);
    midi(0xE0, 0, 0);
    EXPECT_NEAR(inst().getControllers().pitchBendTarget, 1.0 / 16383.0, 1e-7);
}

TEST_F(InstrumentTest, ModWheelGate) {
    cc(1, 127);
    inst().setModWheelEnabled(false);
    // The setter only notes the change; the block zeroes the target on the audio thread. While the
    // gate is closed, later wheel messages are dropped, and opening it does not bring them back.
    block(0);
    EXPECT_EQ(inst().getControllers().modWheelTarget, 0.0f);
    cc(1, 100);
    EXPECT_EQ(inst().getControllers().modWheelTarget, 0.0f);
    inst().setModWheelEnabled(true);
    cc(1, 127);
    EXPECT_EQ(inst().getControllers().modWheelTarget, 1.0f);
}

TEST_F(InstrumentTest, VelocityZeroIsANoteOffAndTheZoneGateDropsNoteOns) {
    on(60);
    on(60, 0);
    EXPECT_EQ(calls(), (std::vector<std::string>{"on 60 100 0", "off 60 0"}));
    calls().clear();
    // The zone refuses every note now, and the queued events are subject to it. The note-off still
    // passes, so a key that went down before the zone changed can end.
    owner->zoneAnswer = false;
    inst().queueEvent(0, 0x90, 61, 100);
    inst().queueEvent(1, 0x80, 61, 0);
    block();
    EXPECT_EQ(calls(), (std::vector<std::string>{"off 61 0"})) << "only note-ons are zoned";
    on(62); // handled without the zone gate
    EXPECT_EQ(calls().back(), "on 62 100 0");
}

// A key the transposition leaves among the 128 MIDI keys plays itself; one pushed past either
// end comes back by whole octaves, to the nearest octave that is inside.
TEST_F(InstrumentTest, TransposedKeysFoldIntoTheMidiKeysByOctaves) {
    // Worked cases: 2 - 5 = -3, up one octave to 9; 127 + 24 = 151, down two octaves to 127; 5 -
    // 24 = -19, up two octaves to 5. 126 + 13 = 139 lands on 127 itself, the highest key that is
    // left alone.
    struct Case {
        int32_t key, transpose, want;
    };
    const Case cases[] = {{125, 0, 125},  {2, -5, 9},    {120, 0, 120}, {121, 0, 121},
                          {127, 0, 127},  {132, 0, 120}, {0, -1, 11},   {0, -12, 0},
                          {127, 24, 127}, {5, -24, 5},   {60, 24, 84},  {127, -24, 103},
                          {119, 3, 122},  {120, 8, 116}, {127, 1, 116}, {126, 13, 127}};
    for (const Case& c : cases) {
        inst().setTranspose(c.transpose);
        EXPECT_EQ(inst().transposeKey(c.key), c.want) << c.key << " " << c.transpose;
    }
    // 60 + `INT_MAX` does not fit in 32 bits, so the check adds in 64 bits. The folded key must
    // lie among the 128 keys and still differ from the true sum by whole octaves.
    for (int32_t t : {INT_MAX, INT_MIN}) {
        inst().setTranspose(t);
        const int32_t k = inst().transposeKey(60);
        EXPECT_GE(k, 0);
        EXPECT_LE(k, 127);
        EXPECT_EQ(((static_cast<int64_t>(60) + t) - k) % 12, 0) << t;
    }
    inst().setTranspose(-5);
    on(2);
    off(2);
    EXPECT_EQ(calls(), (std::vector<std::string>{"on 9 100 0 from 2", "off 9 0"}));
}

// A note-off, straight or through the pedal, releases the key its note-on played, whatever the
// transposition has become since.
TEST_F(InstrumentTest, ATransposeChangeBeforeTheNoteOffLeavesNoNoteStuck) {
    // The note plays 65. Transposing again at the note-off would give 57 and leave the voice for
    // 65 held, so the instrument has to remember what the key played.
    inst().setTranspose(5);
    on(60);
    inst().setTranspose(-3);
    off(60);
    EXPECT_EQ(calls(), (std::vector<std::string>{"on 65 100 0 from 60", "off 65 0"}));
    EXPECT_EQ(owner->table.heldCount(&inst()), 0);

    // The same received key now has two played keys: 59 waiting for the pedal and 62 newly held.
    // The deferred entry must keep its 59; released as 62 it would end the new note and leave the
    // old one sounding.
    calls().clear();
    on(62); // plays 59
    cc(64, 127);
    inst().setTranspose(7);
    off(62); // deferred
    inst().setTranspose(0);
    on(62); // the same key again, now played as 62
    cc(64, 0);
    EXPECT_EQ(calls().back(), "off 59 0") << "the pedal releases the first note's voice";
    EXPECT_EQ(owner->table.heldCount(&inst()), 1);
    off(62);
    EXPECT_EQ(calls().back(), "off 62 0");
    EXPECT_EQ(owner->table.heldCount(&inst()), 0);

    // Poly pressure also reaches the voice the key's note-on started.
    inst().setTranspose(12);
    // Key 50 plays 62 here. The pressure that follows arrives with the transposition back at 0 and
    // still has to find that voice.
    on(50);
    inst().setTranspose(0);
    midi(0xA0, 50, 127);
    EXPECT_EQ(inst().polyPressures.size(), 1u);
    off(50);

    // In mono mode the key stack is by played key: the note-off must find its entry there.
    inst().setPolyphony(1);
    on(40); // plays 40
    inst().setTranspose(12);
    fakeNow += 5;
    on(41); // plays 53
    inst().setTranspose(2);
    calls().clear();
    off(41);
    EXPECT_EQ(calls(), (std::vector<std::string>{"on 40 100 0 over", "off 53 0"}));
    off(40);
    EXPECT_EQ(inst().getHeldKeyTime(40), Instrument_c::kNotHeld);
    EXPECT_EQ(owner->table.heldCount(&inst()), 0);
}

// Key 60 plays 72, and it is 72 on channel 2 that the table knows as voice 0. A key without a
// voice or another channel reaches nobody, and the aftertouch switch silences poly pressure as
// well.
TEST_F(InstrumentTest, PolyPressureFindsTheVoiceByItsPlayedKey) {
    inst().setTranspose(12);
    on(60, 100, 2);
    ASSERT_EQ(owner->table.findSounding(0, 72, 2), 0);
    midi(0xA2, 60, 127);
    ASSERT_EQ(inst().polyPressures.size(), 1u);
    EXPECT_EQ(inst().polyPressures[0], (std::pair<int32_t, float>{0, 1.0f}));
    midi(0xA2, 61, 127); // no voice
    midi(0xA3, 60, 127); // other channel
    EXPECT_EQ(inst().polyPressures.size(), 1u);
    inst().setAftertouchEnabled(false);
    midi(0xA2, 60, 64);
    EXPECT_EQ(inst().polyPressures.size(), 1u);
}

TEST_F(InstrumentTest, AftertouchOffAndOnRestoresTheLastPressure) {
    on(60);
    on(64);
    midi(0xD0, 64);
    const float first = 64.0f / 127.0f;
    EXPECT_EQ(inst().getControllers().pressure, first);
    EXPECT_EQ(inst().channelPressures,
              (std::vector<std::pair<int32_t, float>>{{0, first}, {1, first}}));

    // While aftertouch is off the applied pressure is zero, but `lastPressure` goes on following
    // the messages. Switching it back on therefore restores the 100 received meanwhile and not the
    // 64 from before. Both changes take effect in the next block.
    inst().setAftertouchEnabled(false);
    block(0);
    EXPECT_EQ(inst().getControllers().pressure, 0.0f);
    midi(0xD0, 100);
    EXPECT_EQ(inst().getControllers().pressure, 0.0f);
    EXPECT_EQ(inst().getControllers().lastPressure, 100.0f / 127.0f);
    EXPECT_EQ(inst().channelPressures.size(), 2u) << "voices hear nothing while it is off";

    inst().setAftertouchEnabled(true);
    block(0);
    EXPECT_EQ(inst().getControllers().pressure, 100.0f / 127.0f);
    EXPECT_EQ(inst().channelPressures.size(), 2u) << "voices wait for the next message";
}

// Program change and bank select LSB are posted to the idle list in their order of arrival, tagged
// with the part and regardless of the MIDI channel, here 5 and 9. The closed zone and the four
// closed gates do not hold them back.
TEST_F(InstrumentTest, AProgramChangePassesEveryGate) {
    inst().setModWheelEnabled(false);
    inst().setPitchBendEnabled(false);
    inst().setAftertouchEnabled(false);
    inst().setSustainEnabled(false);
    owner->zoneAnswer = false;
    inst().queueEvent(0, 0xC5, 33, 0);
    inst().queueEvent(1, 0xB9, 32, 4); // bank select LSB
    inst().queueEvent(2, 0xB9, 0, 9);  // bank select MSB: ignored
    block();
    FakeOwner::Posted r;
    ASSERT_TRUE(owner->popIdle(r));
    EXPECT_EQ(r.code, kCmdProgramChange);
    EXPECT_EQ(r.part, 0);
    EXPECT_EQ(r.value, 33);
    ASSERT_TRUE(owner->popIdle(r));
    EXPECT_EQ(r.code, kCmdBankChange);
    EXPECT_EQ(r.value, 4);
    EXPECT_FALSE(owner->popIdle(r));
    EXPECT_TRUE(calls().empty()) << "bank selects never reach the controller path";
}

// The deferred list has a fixed size of twice the voices, 16 for the eight of this part. A
// note-off that finds it full is carried out at once, since dropping it would leave a note
// hanging. The pedal counts as down from 32 upwards.
TEST_F(InstrumentTest, SustainDefersNoteOffsInOrderUpToTwiceTheVoices) {
    const int32_t capacity = 2 * inst().getMaxVoices();
    cc(64, 31);
    EXPECT_FALSE(inst().isSustainDown(0)) << "31 is up";
    cc(64, 32);
    cc(64, 127, 1);
    ASSERT_TRUE(inst().isSustainDown(0));
    calls().clear();
    for (int32_t i = 0; i < capacity; ++i)
        off(10 + i, i & 1); // alternating channels 0 and 1
    EXPECT_TRUE(calls().empty());
    off(99);
    EXPECT_EQ(calls(), std::vector<std::string>{"off 99 0"})
        << "beyond the list a note-off passes at once";
    EXPECT_EQ(inst().getDeferredCount(), capacity);

    calls().clear();
    // Changing the transposition with the entries already waiting shows that they store the played
    // key: the first one released is still 10 and not 22.
    inst().setTranspose(12);
    cc(64, 0); // channel 0 up: its entries in arrival order, with the keys they came with
    std::vector<std::string> want{"cc 64 0"};
    for (int32_t i = 0; i < capacity; i += 2)
        want.push_back("off " + std::to_string(10 + i) + " 0");
    EXPECT_EQ(calls(), want);
    EXPECT_EQ(inst().getDeferredCount(), capacity / 2) << "channel 1's stay deferred";

    calls().clear();
    inst().setSustainEnabled(false); // releases the pedals still down, on the audio thread
    EXPECT_TRUE(calls().empty());
    // The setter made no calls of its own; this block releases channel 1's eight entries, keys 11,
    // 13 and so on, and lifts its pedal.
    block(0);
    EXPECT_EQ(calls().size(), static_cast<size_t>(capacity / 2));
    EXPECT_EQ(calls().front(), "off 11 1");
    EXPECT_FALSE(inst().isSustainDown(1));
    cc(64, 127);
    EXPECT_FALSE(inst().isSustainDown(0)) << "the gate holds the pedal back";
}

// The message comes on channel 9 while the notes are held on 0 and 5: it ends the whole part and
// not just its own channel. The voices are killed first, then the deferred note-offs are sent and
// the pedal is lifted.
TEST_F(InstrumentTest, AllNotesOffReleasesThePartsNotesOnEveryChannel) {
    on(60, 100, 0);
    on(62, 100, 5);
    cc(64, 127, 9);
    off(70, 9); // deferred
    EXPECT_EQ(owner->table.heldCount(&inst()), 2);
    calls().clear();
    cc(123, 0, 9);
    EXPECT_EQ(owner->table.heldCount(&inst()), 0);
    EXPECT_EQ(calls().front(), "kill");
    EXPECT_EQ(calls().back(), "off 70 9");
    EXPECT_FALSE(inst().isSustainDown(9));
    EXPECT_EQ(inst().getDeferredCount(), 0);

    for (int32_t c : {124, 127}) {
        on(64, 100, 3);
        cc(c, 0, 15);
        EXPECT_EQ(owner->table.heldCount(&inst()), 0) << c;
    }
}

// A panic ends every key of the part, the mono key stack's too: no released key comes back.
TEST_F(InstrumentTest, AllNotesOffClearsTheMonoKeyStack) {
    // With 60 and then 64 held, the one voice belongs to 64 and key 60 exists on the stack alone.
    // If 60 survived the panic, releasing the newer 67 would start it again and log an "on" before
    // the "off".
    for (int32_t controller = 123; controller <= 127; ++controller) {
        owner.reset();
        SetUp();
        inst().setPolyphony(1);
        on(60);
        fakeNow += 5;
        on(64);
        cc(controller, 0, 3); // another channel than the keys'
        EXPECT_EQ(inst().getHeldKeyTime(60), Instrument_c::kNotHeld) << controller;
        fakeNow += 5;
        on(67);
        calls().clear();
        off(67);
        EXPECT_EQ(calls(), (std::vector<std::string>{"off 67 0"})) << controller;
        EXPECT_EQ(owner->table.heldCount(&inst()), 0) << controller;
    }
}

TEST_F(InstrumentTest, MonoModeRestartsTheHeldKeyBeforeTheNoteOff) {
    EXPECT_TRUE(inst().setPolyphony(1));
    EXPECT_EQ(inst().getPolyphony(), 1);
    on(60, 90);
    fakeNow += 5;
    on(64, 110);
    EXPECT_EQ(owner->table.heldCount(&inst()), 1) << "one voice";
    calls().clear();
    off(64);
    // The restarted note comes first, so it takes the voice over from 64 while that is still held.
    // The note-off for 64 then finds no voice of its own and cannot stop the new note. Key 60
    // returns with its own velocity of 90.
    EXPECT_EQ(calls(), (std::vector<std::string>{"on 60 90 0 over", "off 64 0"}));
    EXPECT_EQ(owner->table.entry(0).key, 60) << "the fallback took the released note's voice";
    EXPECT_EQ(owner->table.entry(0).state, PolyNoteTable_c::kHeld);
    EXPECT_EQ(inst().getHeldKeyTime(64), Instrument_c::kNotHeld);

    calls().clear();
    off(60); // nothing else is held
    EXPECT_EQ(calls(), (std::vector<std::string>{"off 60 0"}));
}

TEST_F(InstrumentTest, MonoModeRestartsOnlyWhenTheNewestKeyIsReleased) {
    // Keys 60 and 62 get time 1000, keys 66 and 64 get 1005. A restart needs the released key to
    // be strictly newer than those that remain; among equally old remaining keys the lowest wins.
    inst().setPolyphony(1);
    on(60, 80);
    on(62, 90); // the same millisecond
    fakeNow += 5;
    on(66);
    on(64);
    calls().clear();
    off(66); // older than 64: no restart
    EXPECT_EQ(calls(), (std::vector<std::string>{"off 66 0"}));
    calls().clear();
    off(64); // 60 and 62 tie: the lower key comes back
    EXPECT_EQ(calls(), (std::vector<std::string>{"on 60 80 0 over", "off 64 0"}));
    calls().clear();
    off(62); // as old as 60, not newer: no restart
    EXPECT_EQ(calls(), (std::vector<std::string>{"off 62 0"}));
}

// The first key keeps its own velocity of 40. Key 65 takes 40 from key 70, and 72 takes it from
// 65, whose stack entry thus holds the 40 it played with and not the 30 it was struck with. So one
// legato phrase stays at the velocity it began with.
TEST_F(InstrumentTest, MonoLegatoTakesTheVelocityOfTheLowestHeldKey) {
    inst().setPolyphony(1);
    inst().setMonoLegato(true);
    on(70, 40);
    on(65, 30);
    on(72, 120);
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"on 70 40 0", "on 65 40 0 over", "on 72 40 0 over"}));
    off(70);
    off(65);
    on(80, 110);
    EXPECT_EQ(calls().back(), "on 80 40 0 over") << "72 is still held";
}

// Both releases wait for the pedal, and lifting it must take both keys off the mono stack. Key 67
// is then newer than any entry left behind, so its release would restart a leftover key and show
// up in the log.
TEST_F(InstrumentTest, SustainedReleasesInMonoModeLeaveNoGhostKeys) {
    inst().setPolyphony(1);
    on(60);
    fakeNow += 5;
    on(64);
    cc(64, 127);
    off(64);
    off(60);
    cc(64, 0);
    EXPECT_EQ(inst().getHeldKeyTime(60), Instrument_c::kNotHeld);
    EXPECT_EQ(inst().getHeldKeyTime(64), Instrument_c::kNotHeld);
    fakeNow += 5;
    on(67);
    calls().clear();
    off(67);
    EXPECT_EQ(calls(), (std::vector<std::string>{"off 67 0"})) << "no released key comes back";
}

TEST_F(InstrumentTest, HeldKeyTimesStayAboveZeroAcrossTheClocksWrap) {
    inst().setPolyphony(1);
    // The stored time is a positive signed number. These three clock values are the awkward ones:
    // zero itself, the sign bit alone and all bits set, which as signed numbers would be zero or
    // negative.
    for (uint32_t t : {0u, 0x80000000u, 0xFFFFFFFFu}) {
        fakeNow = t;
        on(40);
        EXPECT_GT(inst().getHeldKeyTime(40), 0) << t;
    }
    off(40);
    // 0x7FFFFFF0 then 0x80000010 (kept as 0x10 after the wrap): the second is the newer.
    fakeNow = 0x7FFFFFF0u;
    on(50);
    fakeNow = 0x80000010u;
    // Compared as plain numbers, 0x10 is far below 0x7FFFFFF0 and key 52 would look older. The
    // ages must be compared as a distance around the wrap, here 0x20 or 32 ms, so that releasing
    // 52 restarts 50.
    on(52);
    calls().clear();
    off(52);
    EXPECT_EQ(calls().front(), "on 50 100 0 over");
}

// The flags belong to the instrument: they outlive its last sounding note, up to its reset.
TEST_F(InstrumentTest, FirstHeldKeyFlagsStayUntilTheReset) {
    on(60, 100, 0);
    on(61, 100, 1);
    on(62, 100, 1);
    EXPECT_TRUE(inst().isFirstHeldKey(0));
    EXPECT_FALSE(inst().isFirstHeldKey(1)) << "61 was held when 62 began";
    off(60, 0);
    off(61, 1);
    off(62, 1);
    for (int32_t v = 0; v < owner->table.size(); ++v)
        owner->table.free(v);
    ASSERT_EQ(owner->table.soundingCount(&inst()), 0);
    EXPECT_TRUE(inst().isFirstHeldKey(0));
    EXPECT_FALSE(inst().isFirstHeldKey(1));
    inst().reset();
    EXPECT_FALSE(inst().isFirstHeldKey(0));
}

TEST_F(InstrumentTest, ForwardModeGoesThroughThePartMode) {
    inst().init(owner.get(), 0, 8, true);
    EXPECT_EQ(inst().noteOnToSynth(NoteC_c(60, 100, 0), NoteC_c(60, 100, 0)), -1);
    EXPECT_EQ(calls(), (std::vector<std::string>{"fwd 60 100 0"}));
    // The next note-on flips the sign of the alternation value, in forward mode too.
    const float a = inst().getAlternation();
    on(61);
    EXPECT_EQ(inst().getAlternation(), -a);
}

TEST_F(InstrumentTest, SwitchingMidiOffDropsTheQueueAndFreesVoicesOnTheAudioThread) {
    on(60);
    on(62);
    inst().queueEvent(3, 0x90, 64, 100);
    // The setter empties the queue at once and refuses new events while MIDI is off, but leaves
    // the voices to the audio thread, which alone changes the table.
    inst().setMidiEnabled(false);
    EXPECT_FALSE(inst().isMidiEnabled());
    EXPECT_EQ(inst().getEventCount(), 0);
    EXPECT_EQ(owner->table.soundingCount(&inst()), 2) << "the caller's thread leaves the table";
    inst().queueEvent(0, 0x90, 65, 100);
    EXPECT_EQ(inst().getEventCount(), 0);

    inst().setMidiEnabled(true);
    inst().queueEvent(5, 0x90, 67, 100);
    calls().clear();
    block();
    // The postponed clearing survives switching MIDI on again and runs before the queue is read.
    // Done after it, the clearing would free the voice of the new note 67 as well.
    EXPECT_EQ(calls(), (std::vector<std::string>{"clear", "on 67 100 0"}));
    EXPECT_EQ(owner->table.soundingCount(&inst()), 1);

    inst().setMidiEnabled(false);
    on(66); // the audio thread's next message frees the voices first, then is ignored
    EXPECT_EQ(calls().back(), "clear");
    EXPECT_EQ(owner->table.soundingCount(&inst()), 0);
}

// A block whose context lacks the per-part settings is a wiring fault of the plug-in.
TEST_F(InstrumentTest, ABlockWithoutThePartSettingsIsAWiringFault) {
    // A copy, so the owner's own context stays whole. Where asserts abort, the process must die
    // with this message; otherwise the block returns early and the queued event stays for a later
    // one.
    RenderContext context = owner->context();
    context.partSettings = nullptr;
#if defined(KOVRA_ASSERTS_ABORT)
    EXPECT_DEATH(inst().process(context, 64), "wiring fault: context.partSettings");
#else
    inst().queueEvent(0, 0x90, 60, 100);
    inst().process(context, 64);
    EXPECT_EQ(inst().getEventCount(), 1);
#endif
}

// The number of outputs is kept between 1 and `kMaxOutputs`. Without an owner, a message or a
// switch changes nothing, and `init` with a null owner leaves the part index at -1.
TEST(InstrumentAlone, WithoutAnOwnerNothingIsParsed) {
    Instrument_c inst;
    EXPECT_EQ(inst.getOutputCount(), 2);
    EXPECT_EQ(Instrument_c(9).getOutputCount(), Instrument_c::kMaxOutputs);
    EXPECT_EQ(Instrument_c(0).getOutputCount(), 1);
    inst.handleMidi(0xB0, 1, 127, false);
    EXPECT_EQ(inst.getControllers().modWheelTarget, 0.0f);
    inst.init(nullptr, 0, 8, false);
    EXPECT_EQ(inst.getPartIndex(), -1);
    inst.setMidiEnabled(false);
    EXPECT_TRUE(inst.isMidiEnabled()) << "the switch waits for an owner";
}

// The queue lock is the block's: another thread's event waits for the block's end.
TEST_F(InstrumentTest, QueueingFromAnotherThreadWaitsForTheBlock) {
    class Blocking : public TestInstrument {
    public:
        std::thread queuer;
        std::atomic<bool> queued{false};
        bool sawQueuedInside = false;

    protected:
        void renderSegment(float**, int32_t) override {
            // One thread is enough: a further stretch returns here, since assigning over a thread
            // that is still joinable would end the program.
            if (queuer.joinable())
                return;
            queuer = std::thread([this] {
                queueEvent(0, 0x90, 70, 100);
                queued = true;
            });
            // Gives the other thread time to reach the queue lock. Joining it here would deadlock,
            // because it waits for the lock that this block holds until its end.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            sawQueuedInside = queued.load();
        }
    };
    Blocking b;
    b.init(owner.get(), 0, 8, false);
    b.process(owner->context(), 64);
    b.queuer.join();
    EXPECT_FALSE(b.sawQueuedInside);
    EXPECT_EQ(b.getEventCount(), 1) << "queued for the next block";
}

// Settings from a GUI thread while the audio thread parses: the gates' work stays on the audio
// thread (ThreadSanitizer checks the rest).
TEST_F(InstrumentTest, SettingsFromAnotherThreadWhileBlocksRun) {
    std::atomic<bool> stop{false};
    std::thread gui([&] {
        // The bits of `i` switch each setting at its own rate, so the combinations keep changing.
        // Transposition runs from -12 to 11 and polyphony jumps between 1 and 8, so notes start in
        // one mode and end in another.
        for (int32_t i = 0; !stop.load(); ++i) {
            inst().setAftertouchEnabled(i & 1);
            inst().setSustainEnabled(i & 2);
            inst().setModWheelEnabled(i & 4);
            inst().setPitchBendEnabled(i & 8);
            inst().setTranspose(i % 24 - 12);
            inst().setPolyphony(1 + (i & 1) * 7);
            inst().queueEvent(i % 64, 0x90, static_cast<uint8_t>(i & 0x7F), 100);
            inst().queueEvent(i % 64, 0x80, static_cast<uint8_t>(i & 0x7F), 0);
        }
    });
    for (int32_t n = 0; n < 300; ++n) {
        inst().queueEvent(n % 64, 0xB0, 64, static_cast<uint8_t>((n & 1) * 127));
        inst().queueEvent(n % 64, 0xD0, static_cast<uint8_t>(n & 0x7F), 0);
        inst().queueEvent(n % 64, 0xE0, 0, static_cast<uint8_t>(n & 0x7F));
        block();
    }
    stop = true;
    gui.join();
    // With the other thread gone, one more block carries out the events and setting changes it
    // left behind, so that the table is at rest when it is counted.
    block();
    // The counts the table keeps must match its entries: bookkeeping torn by another thread shows
    // here, where a bound on the (clamped) count could not.
    int32_t sounding = 0, held = 0;
    for (int32_t v = 0; v < owner->table.size(); ++v) {
        const PolyNoteTable_c::Entry& e = owner->table.entry(v);
        sounding += e.owner == &inst() && e.state != PolyNoteTable_c::kFree;
        held += e.owner == &inst() && e.state == PolyNoteTable_c::kHeld;
    }
    EXPECT_EQ(owner->table.soundingCount(&inst()), sounding);
    EXPECT_EQ(owner->table.heldCount(&inst()), held);
}

} // namespace
