// MIDI routing to parts and the note dispatch, through a product of three parts: channels,
// multi lists, zones and their crossfade, choke modes, mute and solo, queued notes.
#include "framework/host/Synth.h"
#include "tests/platform/os/TestFolder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Only the version question gets a real answer, 2400. Every other opcode returns 0, so the synth
// runs against a host that offers nothing more.
intptr_t quietHost(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// The constructor argument may be 1 to kParts: openProduct walks partCount entries of the fixed
// instruments array, so a larger count would run past its end.
class ThreePartSynth : public Synth {
public:
    static constexpr int32_t kParts = 3;
    explicit ThreePartSynth(int32_t parts = kParts)
        : Synth(SynthSettings{.host = &quietHost,
                              .programMemoryCount = 1,
                              .hostProgramCount = 128,
                              .tableRows = 8,
                              .hostParamsPerPart = 4,
                              .paramStride = 256,
                              .partCount = parts,
                              .voiceCount = 8,
                              .outputMaximum = 1,
                              .effectName = "Three",
                              .acceptedPluginIds = "THRE",
                              .versionText = "1.0",
                              .productName = "Three"}) {}

    Instrument_c instruments[kParts];
    // The two overrides below return these flags, so a test can switch the routing without loading
    // a list.
    bool multiList = false;
    bool multiBankList = false;

    SynGloIns_c& perPart() { return synGloIns; }
    PolyNoteTable_c& table() { return notes.getVoiceTable(); }
    CmdBuffer_c& audioQueue() { return toAudioQueue; }
    SysGlo_c& system() { return sysGlo; }
    using Synth::resetAllNotes;

protected:
    void openProduct() override {
        // Each instrument gets its part number and the common voice count and is entered in parts
        // before initialised is set, so that flag is only ever true with the parts in place.
        for (int32_t i = 0; i < partCount; ++i) {
            instruments[i].init(this, i, voiceCount, false);
            parts[i] = &instruments[i];
        }
        initialised.store(isAllocated());
    }
    bool isMultiListLoaded() const override { return multiList; }
    bool isMultiBankListLoaded() const override { return multiBankList; }
};

class NoteDispatchTest : public ::testing::Test {
protected:
    // Tests also call this by hand inside their loops to get a new synth for each case. Whatever
    // was set on the old one is gone, so settings must be made again afterwards.
    void SetUp() override {
        s = std::make_unique<ThreePartSynth>();
        s->open();
        s->setSampleRate(44100.0f);
        s->setBlockSize(256);
    }
    void setPart(int32_t part, int32_t column, int32_t value) {
        s->perPart().setParameterValue(part, column, value);
    }
    // The events each part has queued for its next block.
    std::vector<int32_t> queued() {
        std::vector<int32_t> n;
        for (const Instrument_c& i : s->instruments)
            n.push_back(i.getEventCount());
        return n;
    }
    void send(std::initializer_list<vst::VstMidiEvent> list) {
        std::vector<vst::VstMidiEvent> events(list);
        // The event list ends in an array of pointers, so the buffer has room for one pointer per
        // event on top of the header, however long the list is.
        std::vector<char> storage(sizeof(vst::VstEvents) + events.size() * sizeof(void*));
        auto* e = reinterpret_cast<vst::VstEvents*>(storage.data());
        e->numEvents = static_cast<int32_t>(events.size());
        // These pointers aim into the local vector and are good only until the dispatcher call
        // returns.
        for (size_t i = 0; i < events.size(); ++i)
            e->events[i] = reinterpret_cast<vst::VstEvent*>(&events[i]);
        s->dispatcher(vst::effProcessEvents, 0, 0, e, 0.0f);
    }
    // The low four bits of the status are the channel, counted from 0: 0x92 is a note-on for
    // channel 2. The type can be changed to send an event that is not MIDI.
    static vst::VstMidiEvent midi(uint8_t status, uint8_t a, uint8_t b, int32_t type = 1) {
        vst::VstMidiEvent m{};
        m.type = type;
        m.byteSize = 24;
        m.midiData[0] = static_cast<char>(status);
        m.midiData[1] = static_cast<char>(a);
        m.midiData[2] = static_cast<char>(b);
        return m;
    }

    // The order matters: xdg reads the path of config when it is built, and s, declared last, is
    // destroyed first, while the folder and the environment setting still exist.
    testing_os::TestFolder config;
    testing_os::ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().c_str()};
    std::unique_ptr<ThreePartSynth> s;
};

TEST_F(NoteDispatchTest, RoutingByChannelAndToPartZero) {
    setPart(0, SynGloIns_c::kInsChIdx, 16); // every channel
    setPart(1, SynGloIns_c::kInsChIdx, 3);  // shown "04"
    setPart(2, SynGloIns_c::kInsChIdx, 5);
    struct Case {
        vst::VstMidiEvent event;
        bool multi, multiBank;
        std::vector<int32_t> want;
    };
    // Each row gives the events expected in parts 0, 1 and 2. For 0x93 the channel is 3: part 0
    // takes every channel, part 1 listens on 3 and part 2 on 5, which gives {1, 1, 0}.
    const Case cases[] = {
        {midi(0x92, 60, 100), false, false, {1, 0, 0}}, // channel 2: only the omni part
        {midi(0x93, 60, 100), false, false, {1, 1, 0}},
        {midi(0xC5, 7, 0), false, false, {1, 0, 1}},
        {midi(0xC5, 7, 0), true, false, {1, 0, 0}}, // a multi list takes programs
        {midi(0xB5, 0, 1), false, true, {1, 0, 0}}, // and bank selects with a bank list
        {midi(0xB5, 32, 1), false, true, {1, 0, 0}},
        {midi(0xB5, 7, 1), false, true, {1, 0, 1}},  // other controllers route by channel
        {midi(0xF8, 0, 0), false, false, {1, 0, 0}}, // system messages to part 0
        {midi(0x93, 60, 100, vst::kVstSysExType), false, false, {0, 0, 0}}, // not MIDI: skipped
    };
    for (const Case& c : cases) {
        // A new synth makes every queue start empty, so the counts come from this case's event
        // alone.
        SetUp();
        setPart(0, SynGloIns_c::kInsChIdx, 16);
        setPart(1, SynGloIns_c::kInsChIdx, 3);
        setPart(2, SynGloIns_c::kInsChIdx, 5);
        s->multiList = c.multi;
        s->multiBankList = c.multiBank;
        send({c.event});
        EXPECT_EQ(queued(), c.want) << std::hex << int(uint8_t(c.event.midiData[0]));
    }
}

// Part 0 reaches up to key 64 and part 1 starts at key 60, so both sound on 60 to 64. There the
// weights must add up to 1, and outside the overlap one part has the full weight. Part 2's zone
// from key 40 would meet part 0's if its mute were ignored.
TEST_F(NoteDispatchTest, ZoneWeightsAddUpAcrossAnOverlap) {
    ThreePartSynth& t = *s;
    setPart(2, SynGloIns_c::kMute, 1); // a muted part is nobody's neighbour
    setPart(2, SynGloIns_c::kNoteLow, 40);
    setPart(0, SynGloIns_c::kNoteHigh, 64);
    setPart(1, SynGloIns_c::kNoteLow, 60);
    for (int32_t key = 0; key < 128; ++key) {
        const NoteC_c n(key, 100, 0);
        const float a = t.getPartZoneWeight(0, n);
        const float b = t.getPartZoneWeight(1, n);
        if (key < 60) {
            EXPECT_EQ(a, 1.0f) << key;
            EXPECT_EQ(b, 0.0f) << key;
        } else if (key > 64) {
            EXPECT_EQ(a, 0.0f) << key;
            EXPECT_EQ(b, 1.0f) << key;
        } else {
            EXPECT_NEAR(a + b, 1.0f, 1e-6f) << key;
        }
    }
    // The ramp never reaches 0 or 1 inside the overlap. Key 61 gives the upper part (61 - 60 + 1)
    // / (64 - 60 + 2) = 2/6 and leaves 4/6 to the lower.
    EXPECT_NEAR(t.getPartZoneWeight(0, NoteC_c(61, 100, 0)), 4.0f / 6.0f, 1e-6f);
    EXPECT_NEAR(t.getPartZoneWeight(1, NoteC_c(61, 100, 0)), 2.0f / 6.0f, 1e-6f);
}

TEST_F(NoteDispatchTest, MutedPartTakesNoVoice) {
    setPart(1, SynGloIns_c::kMute, 1);
    const NoteC_c n(60, 100, 0);
    // A negative result means no voice was taken. The table must stay empty too, and the same note
    // on part 0 must still get a voice.
    EXPECT_LT(s->noteOn(1, n, n), 0);
    EXPECT_EQ(s->table().soundingTotal(), 0);
    EXPECT_GE(s->noteOn(0, n, n), 0);
    EXPECT_EQ(s->perPart().getParameterValue(0, SynGloIns_c::kNotesOn), 1);
}

TEST_F(NoteDispatchTest, ChokeModes) {
    struct Case {
        int32_t mode0, mode1, mode2;
        int32_t playPart; // parts 0..2 each hold a note first, then this part plays
        std::vector<bool> stillHeld;
    };
    // Only the playing part's new note chokes. Mode 1 releases its own part's older note, 2 that
    // of the part before, 3 that of the part after. Modes 4 and up are groups: another part with
    // the same mode is released, while the playing part's own older note stays held.
    const Case cases[] = {
        {0, 0, 0, 1, {true, true, true}},
        {0, 1, 0, 1, {true, false, true}}, // own part: its old note goes, the new one stays
        {0, 2, 0, 1, {false, true, true}},
        {0, 3, 0, 1, {true, true, false}},
        {4, 4, 5, 1, {false, true, true}}, // group 1 holds parts 0 and 1
    };
    for (const Case& c : cases) {
        SetUp();
        setPart(0, SynGloIns_c::kChoke, c.mode0);
        setPart(1, SynGloIns_c::kChoke, c.mode1);
        setPart(2, SynGloIns_c::kChoke, c.mode2);
        // The modes are already in force here, so a first note may choke an earlier part's: with
        // mode 2, part 1's note releases part 0's. Keys 40, 41 and 42 let the check below find
        // each part's note, and 70 keeps the new one apart.
        for (int32_t p = 0; p < 3; ++p)
            s->noteOnWithPartMode(p, NoteC_c(40 + p, 100, 0), NoteC_c(40 + p, 100, 0));
        const NoteC_c n(70, 100, 0);
        const int32_t voice = s->noteOnWithPartMode(c.playPart, n, n);
        ASSERT_GE(voice, 0);
        EXPECT_EQ(s->table().entry(voice).state, PolyNoteTable_c::kHeld) << "the new note";
        for (int32_t p = 0; p < 3; ++p) {
            const int32_t v = s->table().findSounding(p, 40 + p, PolyNoteTable_c::kAnyChannel);
            // A choked note may still be sounding in its release, so finding it is not enough; its
            // state has to be held.
            const bool held = v >= 0 && s->table().entry(v).state == PolyNoteTable_c::kHeld;
            EXPECT_EQ(held, c.stillHeld[p]) << "mode " << c.mode1 << " part " << p;
        }
    }
}

// Each part's voices belong to its own instrument, and each part counts only its own notes.
TEST_F(NoteDispatchTest, EveryPartsVoicesAreItsOwn) {
    const NoteC_c low(50, 100, 0), high(70, 100, 0);
    const int32_t a = s->noteOn(1, low, low);
    const int32_t b = s->noteOn(2, high, high);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // The owner is compared by address, so a voice handed to the wrong part's instrument shows up.
    // Part 0 played nothing, hence its last note of -1 and its count of 0.
    EXPECT_EQ(s->table().entry(a).owner, &s->instruments[1]);
    EXPECT_EQ(s->table().entry(b).owner, &s->instruments[2]);
    EXPECT_EQ(s->instruments[2].getLastNote(0), 70);
    EXPECT_EQ(s->instruments[0].getLastNote(0), -1);
    const std::vector<int32_t> notesOn = {0, 1, 1};
    for (int32_t p = 0; p < 3; ++p)
        EXPECT_EQ(s->perPart().getParameterValue(p, SynGloIns_c::kNotesOn), notesOn[p]) << p;
}

// With one part, a search for the part before or after could arrive at the playing part itself and
// release the note just started.
TEST_F(NoteDispatchTest, OnePartChokingItsNeighboursKeepsTheNewNote) {
    s = std::make_unique<ThreePartSynth>(1);
    s->open();
    for (int32_t mode : {2, 3}) {
        // Clears the note left by the previous mode, so each mode starts from an empty table.
        s->table().resetAll();
        setPart(0, SynGloIns_c::kChoke, mode);
        const NoteC_c n(60, 100, 0);
        const int32_t voice = s->noteOnWithPartMode(0, n, n);
        ASSERT_GE(voice, 0) << mode;
        EXPECT_EQ(s->table().entry(voice).state, PolyNoteTable_c::kHeld) << mode;
    }
}

TEST_F(NoteDispatchTest, SoloMutesTheOthersAndUnsoloRestores) {
    setPart(2, SynGloIns_c::kMute, 1);
    setPart(1, SynGloIns_c::kSolo, 1);
    // The mutes follow from the solo flags in this call, so it comes after each change of a flag.
    // Ending the solo must bring back each part's earlier mute: off for part 0, on for part 2.
    s->updateMuteSolo(1, true);
    EXPECT_TRUE(s->perPart().isParameterOn(0, SynGloIns_c::kMute));
    EXPECT_FALSE(s->perPart().isParameterOn(1, SynGloIns_c::kMute));
    setPart(1, SynGloIns_c::kSolo, 0);
    s->updateMuteSolo(1, true);
    EXPECT_FALSE(s->perPart().isParameterOn(0, SynGloIns_c::kMute));
    EXPECT_TRUE(s->perPart().isParameterOn(2, SynGloIns_c::kMute)) << "its own earlier mute";
}

TEST_F(NoteDispatchTest, QueuedNotesAndTheirReset) {
    s->system().setParameterValue(0, SysGlo_c::kPadVelocity, 0);
    EXPECT_TRUE(s->queueNote(0, NoteC_c(60, 1, 2), true));
    EXPECT_TRUE(s->queueNote(0, NoteC_c(60, 0, 2), false));
    HoldData_c r;
    // Peeking leaves the record in the queue, so the first pop below returns the same one, by then
    // cancelled.
    ASSERT_TRUE(s->audioQueue().peek(r));
    EXPECT_EQ(r.code, kCmdNoteOn);
    EXPECT_EQ(r.midi[0], 0x92);
    EXPECT_EQ(r.midi[2], 127) << "pad velocity off: any velocity plays at 127";
    // A cancelled record keeps its place with its code set to 0, so two pops are still needed to
    // get to the note-off.
    s->resetAllNotes(); // cancels the note-ons only
    ASSERT_TRUE(s->audioQueue().pop(r));
    EXPECT_EQ(r.code, 0);
    ASSERT_TRUE(s->audioQueue().pop(r));
    EXPECT_EQ(r.code, kCmdNoteOff);
    EXPECT_EQ(r.midi[0], 0x82);
}

TEST_F(NoteDispatchTest, ANoteQueuedForTheCurrentPartReachesIt) {
    s->resume();
    ASSERT_TRUE(s->queueNote(-1, NoteC_c(60, 100, 0), true));
    // A part number the record cannot carry travels as the current part, never wrapped.
    ASSERT_TRUE(s->queueNote(400, NoteC_c(62, 100, 0), true));
    std::vector<float> l(256), r(256);
    float* outs[2] = {l.data(), r.data()};
    // Queued notes are played only when a block is rendered. Part 0 is the current part of a new
    // synth, so both notes count there.
    s->processReplacing(nullptr, outs, 256);
    EXPECT_EQ(s->perPart().getParameterValue(0, SynGloIns_c::kNotesOn), 2);
    EXPECT_EQ(s->perPart().getParameterValue(1, SynGloIns_c::kNotesOn), 0);
}

TEST_F(NoteDispatchTest, NotesFromTheHostReachTheVoiceTable) {
    s->resume();
    setPart(1, SynGloIns_c::kInsChIdx, 5); // only part 0 listens on channel 1
    setPart(2, SynGloIns_c::kInsChIdx, 5);
    // Status 0x90 has channel bits 0, the channel shown as 1. The events wait in the part until
    // the next block, which is why the held notes are counted after rendering.
    send({midi(0x90, 60, 100), midi(0x90, 64, 90)});
    std::vector<float> l(256), r(256);
    float* outs[2] = {l.data(), r.data()};
    s->processReplacing(nullptr, outs, 256);
    EXPECT_EQ(s->table().heldTotal(), 2);
    send({midi(0x80, 60, 0)});
    s->processReplacing(nullptr, outs, 256);
    EXPECT_EQ(s->table().heldTotal(), 1);
}

} // namespace
