// Bank and program chunks through the host's chunk opcodes, on a small product of spy modules:
// the bank's layout byte for byte, a bank built by hand, the round trip, malformed banks, the
// preset chunk, the size limit and the audio thread kept out while a bank loads.
#include "platform/os/Clock.h"
#include "platform/os/Dialogs.h"
#include "tests/platform/os/TestFolder.h"
#include "tests/support/BankRig.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using bankrig::SpyModule;

// The test's reach into the product.
class BankProduct : public bankrig::BankProduct {
public:
    using bankrig::BankProduct::BankProduct;
    int32_t level(int32_t part) const { return global.getParameterValue(part, SpyModule::kLevel); }
    bool mute(int32_t part) const { return synGloIns.isParameterOn(part, SynGloIns_c::kMute); }
    bool tuningOn() const { return tuningTable.isParameterOn(0, NoteFreqTable_c::kOnOff); }
    int32_t slotKey() {
        CCAss_c slot;
        hvx2.getSlot(0, slot);
        return slot.CCIdx;
    }
    // Reads the slot first and changes the key alone, so the slot's other fields are written back
    // as they were.
    void setSlotKey(int32_t key) {
        CCAss_c slot;
        hvx2.getSlot(0, slot);
        slot.CCIdx = key;
        hvx2.setSlot(0, slot);
    }
};

using Bytes = std::vector<uint8_t>;

// Little-endian words and the record entries, for banks and records written by hand.
struct Builder {
    Bytes bytes;
    // Writes the lowest byte first whatever the machine's own order, so 200 becomes C8 00 00 00.
    // Each method returns the builder, so calls can be chained.
    Builder& word(uint32_t w) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(w >> (8 * i)));
        return *this;
    }
    Builder& text(const char* t) {
        // The length counts the terminator and is rounded up to a multiple of 4: "Sin" takes 4
        // bytes, "Lead" 8, and an empty text still 4 zero bytes. The length word in front holds
        // the padded size.
        const size_t padded = (std::strlen(t) + 1 + 3) & ~size_t(3);
        word(uint32_t(padded));
        for (size_t i = 0; i < padded; ++i)
            bytes.push_back(i < std::strlen(t) ? uint8_t(t[i]) : 0);
        return *this;
    }
    Builder& floats(std::initializer_list<float> list) {
        // The number of floats comes first, then the bits of each one.
        word(uint32_t(list.size()));
        for (float f : list)
            word(std::bit_cast<uint32_t>(f));
        return *this;
    }
    Builder& append(const Bytes& b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    // A block: tag, size including the header, order, payload.
    Builder& block(uint32_t tag, int32_t order, const Bytes& payload) {
        // The size word covers the 12 header bytes as well, so a payload of 8 bytes gives 20.
        word(tag).word(uint32_t(payload.size() + 12)).word(uint32_t(order));
        return append(payload);
    }
};

using bankrig::blockOffsets;
using bankrig::setWord;
using bankrig::wordAt;

// A set's record for a row with the order word the bank gives it.
Bytes recordOf(const Part_c& module, int32_t row, int32_t order) {
    const ParaSet_c* set = module.getParameterSet();
    Bytes out(size_t(set->getChunkSize(row)));
    EXPECT_EQ(set->writeChunk(out.data(), int32_t(out.size()), row), int32_t(out.size()));
    // The order is the third word of the header. The set's own value there is replaced, so that
    // the record can be compared byte for byte with a block of the bank.
    setWord(out, 8, uint32_t(order));
    return out;
}

Bytes slice(const Bytes& b, size_t from, size_t length) {
    // The range must lie within b.
    return Bytes(b.begin() + long(from), b.begin() + long(from + length));
}

class ChunkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before the product is made, so that an error box it raises is recorded and can
        // be read back.
        os::setDialogsForTest(&dialogs);
        make(1);
    }
    void TearDown() override {
        // The product goes first, while the dialogs it may call are still installed.
        synth.reset();
        os::setDialogsForTest(nullptr);
    }
    void make(int32_t parts, int32_t globalFloats = 2) {
        // Destroys the old product before the new one is built; the assignment alone would have
        // both alive for a moment. References into the old product end here, so callers must fetch
        // them again.
        synth.reset();
        synth = std::make_unique<BankProduct>(parts, globalFloats);
        synth->open();
        ASSERT_TRUE(synth->isInitialised());
        synth->setSampleRate(48000.0f);
    }
    // The host's opcodes; a zero size gives no bytes.
    Bytes getChunk(bool preset, void** where = nullptr) {
        // With where given, the opcode starts from the caller's pointer and the caller gets back
        // what it left there, so a test can see whether it was touched. The result is a copy and
        // stays as it is when the synth reuses its buffer.
        void* data = where ? *where : nullptr;
        const auto n = synth->dispatcher(vst::effGetChunk, preset ? 1 : 0, 0, &data, 0.0f);
        if (where)
            *where = data;
        if (n <= 0 || !data)
            return {};
        const auto* p = static_cast<const uint8_t*>(data);
        return Bytes(p, p + n);
    }
    // Takes the bytes by value because the opcode wants a pointer to writable memory.
    intptr_t setChunk(Bytes bytes, bool preset = false) {
        return synth->dispatcher(vst::effSetChunk, preset ? 1 : 0, intptr_t(bytes.size()),
                                 bytes.data(), 0.0f);
    }
    // Texts come back in the order the boxes were raised, so the last one is the newest. The
    // recorder belongs to the fixture and not to the product, so boxes from before a make() are
    // still in the list.
    std::vector<std::string> errorTexts(const char* caption) const {
        std::vector<std::string> out;
        for (const auto& c : dialogs.calls())
            if (c.kind == os::RecordingDialogs::Kind::Error && c.caption == caption)
                out.push_back(c.text);
        return out;
    }

    testing_os::TestFolder config;
    testing_os::ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().c_str()};
    os::RecordingDialogs dialogs;
    std::unique_ptr<BankProduct> synth;
};

// The two spy records of a program by hand: the global module (order 7) and the voices' shared
// set (order 8).
Bytes handProgram(int32_t level, const char* shape, const char* name, float a, float b) {
    // Each record is a 12 byte header and a body of version, level, two texts and a float array.
    // With "Sin", an empty name and two floats the body is 4 + 4 + 8 + 8 + 12 = 36 bytes, so the
    // record is 48. The voices' record is always written with the defaults, level 50 and "Sin", so
    // callers must leave the voices untouched when they compare a written program with this.
    Builder global;
    Builder body;
    body.word(200).word(uint32_t(level)).text(shape).text(name).floats({a, b});
    global.word(typeCode("SPY0")).word(uint32_t(body.bytes.size() + 12)).word(7).append(body.bytes);
    Builder voice;
    Builder defaults;
    defaults.word(200).word(50).text("Sin").text("").floats({0.0f, 0.0f});
    voice.word(typeCode("SPY0"))
        .word(uint32_t(defaults.bytes.size() + 12))
        .word(8)
        .append(defaults.bytes);
    return Builder().append(global.bytes).append(voice.bytes).bytes;
}

TEST_F(ChunkTest, OnePartBankHoldsFourBlocksInOrder) {
    synth->global.setParameterValue(0, SpyModule::kLevel, 63);
    synth->global.setParameterString(0, SpyModule::kShape, "Tri");
    synth->global.setParameterString(0, SpyModule::kName, "Lead");
    synth->global.getParameterRow(0)[SpyModule::kTable].setFloat(0, 0.5f);
    synth->global.getParameterRow(0)[SpyModule::kTable].setFloat(1, -1.0f);
    const Bytes bank = getChunk(false);
    ASSERT_FALSE(bank.empty());

    const std::vector<size_t> at = blockOffsets(bank);
    ASSERT_EQ(at.size(), 4u);
    // Tags are stored as little-endian words, so their letters appear backwards in the bytes: PROG
    // reads GORP.
    const char* tags[4] = {"0GYS", "1GYS", "0NUT", "GORP"};
    size_t sum = 0;
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(std::memcmp(bank.data() + at[i], tags[i], 4), 0) << i;
        EXPECT_EQ(wordAt(bank, at[i] + 8), 0u) << "order word of block " << i;
        sum += wordAt(bank, at[i] + 4);
    }
    // The block sizes add up to the whole bank and the first block starts at 0, so there is no
    // bank header and no gap between blocks.
    EXPECT_EQ(sum, bank.size());
    EXPECT_EQ(at[0], 0u);

    // The first block starts at 0, so the second one's offset is also its length.
    EXPECT_EQ(slice(bank, at[0], at[1]), recordOf(synth->getSynthSettings(), 0, 0));
    EXPECT_EQ(slice(bank, at[1], at[2] - at[1]), recordOf(synth->getPartSettings(), 0, 0));
    EXPECT_EQ(slice(bank, at[2], at[3] - at[2]), recordOf(synth->tuning(), 0, 0));
    const Bytes program = handProgram(63, "Tri", "Lead", 0.5f, -1.0f);
    EXPECT_EQ(slice(bank, at[3], bank.size() - at[3]),
              Builder().block(typeCode("PROG"), 0, program).bytes);
}

TEST_F(ChunkTest, BankBuiltByHandIsRead) {
    // The part and tuning records stop after their first few values, without a note zone or a
    // frequency table, so this also checks that a record shorter than the module's set is
    // accepted.
    const Bytes bank =
        Builder()
            .block(typeCode("SYG0"), 0, Builder().word(200).word(0).bytes)
            // Version, Program 5, Unused, Output, Mute on.
            .block(typeCode("SYG1"), 0, Builder().word(200).word(5).word(0).word(0).word(1).bytes)
            .block(typeCode("TUN0"), 0, Builder().word(200).word(1).bytes)
            .block(typeCode("PROG"), 0, handProgram(77, "Saw", "Pad", 0.25f, 2.0f))
            .bytes;
    // A level other than the record's 50, so that the check below shows the voices' record was
    // really read.
    synth->voices[0].setParameterValue(0, SpyModule::kLevel, 11);
    // Success is reported as the number of bytes handed in, a refusal as 0.
    EXPECT_EQ(setChunk(bank), intptr_t(bank.size()));
    EXPECT_TRUE(synth->mute(0));
    EXPECT_EQ(synth->getProgram(), 5);
    EXPECT_TRUE(synth->tuningOn());
    EXPECT_EQ(synth->level(0), 77);
    char text[kTextSize];
    synth->global.getParameterString(0, SpyModule::kName, text);
    EXPECT_STREQ(text, "Pad");
    EXPECT_EQ(synth->global.getParameterRow(0)[SpyModule::kTable].getFloat(1), 2.0f);
    EXPECT_EQ(synth->voices[0].getParameterValue(0, SpyModule::kLevel), 50);
    EXPECT_TRUE(errorTexts("Bank Load Error").empty());
}

TEST_F(ChunkTest, RoundTripRestoresEverySettingAndTheOutputCounts) {
    make(2);
    BankProduct& s = *synth;
    SynGlo_c& glo = s.getSynthSettings();
    SynGloIns_c& ins = s.getPartSettings();
    s.global.setParameterValue(0, SpyModule::kLevel, 10);
    s.global.setParameterValue(1, SpyModule::kLevel, 90);
    // Written through voice 0 and read back through voice 3 after the load, since all voices share
    // one parameter set.
    s.voices[0].setParameterString(1, SpyModule::kShape, "Saw");
    s.global.setParameterString(1, SpyModule::kName, "Bass");
    glo.setParameterValue(0, SynGlo_c::kGloTune, 4300);
    glo.setParameterValue(0, SynGlo_c::kEditIns, 1);
    ins.setParameterValue(1, SynGloIns_c::kNoteLow, 36);
    s.tuning().setParameterValue(0, NoteFreqTable_c::kOnOff, 1);
    s.setPresetLoadPath(1, "/presets/a/b.fxp");
    Parameter_c& frequencies = s.tuning().getParameterRow(0)[NoteFreqTable_c::kFrequencies];
    frequencies.setFloat(69, 880.0f);
    frequencies.setFloat(70, std::numeric_limits<float>::quiet_NaN()); // no frequency
    const Bytes bank = getChunk(false);
    ASSERT_FALSE(bank.empty());
    EXPECT_EQ(blockOffsets(bank).size(), 6u); // SYG0, two SYG1, TUN0, two PROG

    // Every setting is moved away from what the bank holds, so that a value left unrestored is
    // noticed.
    s.global.setParameterValue(0, SpyModule::kLevel, 33);
    s.global.setParameterValue(1, SpyModule::kLevel, 33);
    s.voices[0].setParameterString(1, SpyModule::kShape, "Tri");
    glo.setParameterValue(0, SynGlo_c::kGloTune, 4400);
    glo.setParameterValue(0, SynGlo_c::kEditIns, 0);
    // Changed after the bank was written and still expected at 2 after the load: the output counts
    // belong to the playing product and are not taken from the bank.
    glo.setParameterValue(0, SynGlo_c::kStereoOuts, 2);
    glo.setParameterValue(0, SynGlo_c::kMonoOuts, 2);
    ins.setParameterValue(1, SynGloIns_c::kNoteLow, 0);
    frequencies.setFloat(69, NoteFreqTable_c::equalTempered(69));
    frequencies.setFloat(70, NoteFreqTable_c::equalTempered(70));
    s.tuning().setParameterValue(0, NoteFreqTable_c::kOnOff, 0); // publishes the equal table
    // Makes sure the voices no longer read 880, so the same value after the load can only come
    // from the bank.
    ASSERT_EQ(s.tuning().noteToFrequency(69.0f), NoteFreqTable_c::equalTempered(69));
    s.setPresetLoadPath(1, "");
    // Index 1 counts the calls that mark the sound edited, index 0 those that clear the mark. The
    // edits above are taken out of the count.
    s.editedCalls[0] = s.editedCalls[1] = 0;

    EXPECT_EQ(setChunk(bank), intptr_t(bank.size()));
    EXPECT_EQ(s.level(0), 10);
    EXPECT_EQ(s.level(1), 90);
    EXPECT_EQ(s.voices[3].getParameterValue(1, SpyModule::kShape), 2); // "Saw"
    char text[kTextSize];
    s.global.getParameterString(1, SpyModule::kName, text);
    EXPECT_STREQ(text, "Bass");
    EXPECT_EQ(glo.getParameterValue(0, SynGlo_c::kGloTune), 4300);
    EXPECT_EQ(ins.getParameterValue(1, SynGloIns_c::kNoteLow), 36);
    EXPECT_TRUE(s.tuningOn());
    // What the voices read is the bank's table, repaired.
    EXPECT_EQ(s.tuning().noteToFrequency(69.0f), 880.0f);
    EXPECT_EQ(s.tuning().noteToFrequency(70.0f), NoteFreqTable_c::equalTempered(70));
    // Loaded programs mark the sound edited; the bank as a whole clears it, last.
    EXPECT_EQ(s.editedCalls[1], 2);
    EXPECT_EQ(s.editedCalls[0], 1);
    EXPECT_EQ(glo.getParameterValue(0, SynGlo_c::kSynthEdited), 0);
    EXPECT_EQ(glo.getParameterValue(0, SynGlo_c::kStereoOuts), 2);
    EXPECT_EQ(glo.getParameterValue(0, SynGlo_c::kMonoOuts), 2);
    // The edited part comes from the bank as well: it was 1 when the bank was written and was set
    // to 0 before the load.
    EXPECT_EQ(s.editedPart(), 1);
    EXPECT_STREQ(s.getPresetLoadPath(1), "/presets/a/b.fxp");
    EXPECT_EQ(s.located[0], "");
    EXPECT_EQ(s.located[1], "/presets/a/b.fxp");

    // Written again, the parts' blocks are what they were (the synth-wide block holds the output
    // counts, the tuning block the repaired table).
    const Bytes again = getChunk(false);
    const std::vector<size_t> was = blockOffsets(bank), is = blockOffsets(again);
    // With equal offsets, each block of the new bank can be compared with the one at the same
    // place in the old.
    ASSERT_EQ(is, was);
    // Blocks 1 and 2 are the two SYG1 and blocks 4 and 5 the two PROG. Block 5 has no successor,
    // so it ends at the end of the bank.
    for (size_t b : {1, 2, 4, 5}) {
        const size_t end = b + 1 < was.size() ? was[b + 1] : bank.size();
        EXPECT_EQ(slice(again, is[b], end - is[b]), slice(bank, was[b], end - was[b])) << b;
    }
}

// The bank's solos count as the solos under way: ending the last one unmutes the parts.
TEST_F(ChunkTest, SoloFromTheBankEndsLikeAnyOther) {
    make(2);
    SynGloIns_c& ins = synth->getPartSettings();
    // The flags that a solo of part 1 leaves behind, written directly without updateMuteSolo, so
    // the bank is the only place that tells of this solo.
    ins.setParameterValue(0, SynGloIns_c::kMute, 1);
    ins.setParameterValue(1, SynGloIns_c::kSolo, 1);
    const Bytes bank = getChunk(false);
    // A new product has no solo of its own to remember, so what happens when the solo ends depends
    // on what the load took from the bank.
    make(2);
    SynGloIns_c& fresh = synth->getPartSettings();
    ASSERT_EQ(setChunk(bank), intptr_t(bank.size()));
    ASSERT_TRUE(fresh.isParameterOn(0, SynGloIns_c::kMute));
    fresh.setParameterValue(1, SynGloIns_c::kSolo, 0);
    synth->updateMuteSolo(1, true);
    EXPECT_FALSE(fresh.isParameterOn(0, SynGloIns_c::kMute));
    EXPECT_FALSE(fresh.isParameterOn(1, SynGloIns_c::kMute));
}

TEST_F(ChunkTest, SetChunkTimeIsRemembered) {
    // Static, so the lambda can read it without a capture.
    static std::atomic<uint32_t> now{777000};
    os::setClockForTest([] { return now.load(); });
    const Bytes bank = getChunk(false);
    EXPECT_EQ(setChunk(bank), intptr_t(bank.size()));
    EXPECT_EQ(synth->setChunkTime(), 777000u);
    now = 778000;
    // A preset chunk must record its time just as a bank does.
    setChunk(getChunk(true), true);
    EXPECT_EQ(synth->setChunkTime(), 778000u);
    // Takes the test clock out again, or later tests in the same process would read this fixed
    // time. Only EXPECT checks stand above, so the line is reached even when one of them fails.
    os::setClockForTest(nullptr);
}

// Each case starts from a sound bank of one part (level 63, "Mute" on, tuning on, slot key 21)
// while the plug-in plays another sound (level 21, "Mute" off, tuning off, slot key 5).
TEST_F(ChunkTest, MalformedBanks) {
    synth->global.setParameterValue(0, SpyModule::kLevel, 63);
    synth->getPartSettings().setParameterValue(0, SynGloIns_c::kMute, 1);
    synth->tuning().setParameterValue(0, NoteFreqTable_c::kOnOff, 1);
    synth->setSlotKey(21);
    const Bytes good = getChunk(false);
    // The bank has no block for the controller assignments, so the playing slot key of 5 survives
    // an ordinary load. This record, taken while the key is 21, goes into two of the cases.
    const Bytes assignments = recordOf(synth->getControllerAssignments(), 0, 0);
    const std::vector<size_t> at = blockOffsets(good);
    ASSERT_EQ(at.size(), 4u);
    const size_t syg1 = at[1], tun0 = at[2], prog = at[3];

    enum Outcome { kRefused, kRead };
    struct Case {
        const char* name;
        std::function<void(Bytes&)> edit;
        Outcome outcome;
        const char* box; // the "Bank Load Error" text, or null for none
        int32_t level = 0;
        bool mute = false, tuning = false;
        int32_t slotKey = 0;
    };
    // The returned edit holds its own copy of the block, so it outlives the builder it came from.
    auto insertAt = [](size_t where, Bytes block) {
        return [where, block](Bytes& b) {
            b.insert(b.begin() + long(where), block.begin(), block.end());
        };
    };
    auto withWord = [](size_t offset, uint32_t w) {
        return [offset, w](Bytes& b) { setWord(b, offset, w); };
    };
    // The program block holds two records, the global module's and the voices'.
    const size_t firstRecord = wordAt(good, prog + 12 + 4);
    const uint32_t progSize = wordAt(good, prog + 4);
    // Shortens the bank and corrects the block's size to match, so the walk over the blocks finds
    // nothing wrong and only the records inside are cut. A payload of 108 - 12 - 8 = 88 gives a
    // block of 100, the size named in cutBox.
    auto cutProgram = [prog](size_t payload) {
        return [prog, payload](Bytes& b) {
            b.resize(prog + 12 + payload);
            setWord(b, prog + 4, uint32_t(12 + payload));
        };
    };
    // These 16 bytes and the 12 byte header make the size of 28 expected in the message.
    const Bytes garbage = {'k', 'n', 'u', 'j', 0x10, 0x27, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0, 0};
    const std::string cutBox = "format mismatch PROG Order 0 Size " + std::to_string(progSize - 8);
    Bytes hvx0 = assignments, hvx3 = assignments;
    // The record gets the tag HVX1. With order 0 it is read and sets the key to 21; with order 3
    // it is passed over and the key stays 5.
    setWord(hvx0, 0, typeCode("HVX1"));
    setWord(hvx3, 0, typeCode("HVX1"));
    setWord(hvx3, 8, 3);
    // A size that does not fit refuses the whole bank. An unknown tag ends the reading there: SYG1
    // before it counts, so mute is on, while tuning and program after it do not. A block whose
    // order matches no part is skipped and the rest is read. Without a program the level is the
    // default 50, not the 21 that was playing.
    const Case cases[] = {
        {"sound", [](Bytes&) {}, kRead, nullptr, 63, true, true, 5},
        {"unknown tag after SYG1",
         insertAt(tun0, Builder().word(typeCode("ABCD")).word(12).word(0).bytes), kRead,
         "format mismatch ABCD Order 0 Size 12", 50, true, false, 5},
        {"size 0", withWord(syg1 + 4, 0), kRefused, "format mismatch SYG1 Order 0 Size 0"},
        {"size below the header", withWord(tun0 + 4, 11), kRefused,
         "format mismatch TUN0 Order 0 Size 11"},
        {"size past the end", withWord(prog + 4, uint32_t(good.size() - prog + 4)), kRefused,
         nullptr},
        {"cut inside a block", [](Bytes& b) { b.resize(b.size() - 8); }, kRefused, nullptr},
        {"cut inside a header", [](Bytes& b) { b.resize(b.size() + 8, 0); }, kRefused,
         "format mismatch ???? Order 0 Size 0"},
        {"PROG cut inside its last record", cutProgram(progSize - 12 - 8), kRefused,
         cutBox.c_str()},
        {"PROG cut inside its first record", cutProgram(firstRecord - 4), kRefused, nullptr},
        {"PROG of 16 bytes of garbage",
         [&](Bytes& b) {
             // Swaps the real program block for one with a correct size but unusable contents, so
             // the refusal has to come from looking at the records.
             b.resize(prog);
             b = Builder().append(b).block(typeCode("PROG"), 0, garbage).bytes;
         },
         kRefused, "format mismatch PROG Order 0 Size 28"},
        {"MID1 cut inside its last record",
         [&](Bytes& b) {
             // The cut leaves the block's header in place, so the tag can be changed afterwards.
             cutProgram(progSize - 12 - 8)(b);
             setWord(b, prog, typeCode("MID1"));
         },
         kRefused, nullptr},
        // Whole records: a program without the voices' record, which come back at defaults.
        {"PROG ending after its first record", cutProgram(firstRecord), kRead, nullptr, 63, true,
         true, 5},
        {"no PROG block", [prog](Bytes& b) { b.resize(prog); }, kRead, nullptr, 50, true, true, 5},
        {"PROG order 3", withWord(prog + 8, 3), kRead, nullptr, 50, true, true, 5},
        {"SYG1 order 5", withWord(syg1 + 8, 5), kRead, nullptr, 63, false, true, 5},
        {"TUN0 order -1", withWord(tun0 + 8, uint32_t(-1)), kRead, nullptr, 63, true, false, 5},
        {"MID1 read as PROG", withWord(prog, typeCode("MID1")), kRead, nullptr, 63, true, true, 5},
        {"HVX1 order 0", insertAt(prog, hvx0), kRead, nullptr, 63, true, true, 21},
        {"HVX1 order 3", insertAt(prog, hvx3), kRead, nullptr, 63, true, true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new product has mute and tuning off, so with the level and key set below it differs
        // from the bank in every value checked.
        make(1);
        synth->global.setParameterValue(0, SpyModule::kLevel, 21);
        synth->setSlotKey(5);
        Bytes bank = good;
        c.edit(bank);
        // The list keeps the boxes of earlier cases, so only its growth tells what this case
        // raised.
        const size_t before = errorTexts("Bank Load Error").size();
        const intptr_t result = setChunk(bank);
        const std::vector<std::string> boxes = errorTexts("Bank Load Error");
        if (c.outcome == kRefused) {
            EXPECT_EQ(result, 0);
            // Every refusal raises exactly one box, also where the case leaves its text open.
            EXPECT_EQ(boxes.size(), before + 1);
            if (c.box && boxes.size() > before) {
                EXPECT_EQ(boxes.back(), c.box);
            }
            // Nothing of the playing sound was touched.
            EXPECT_EQ(synth->level(0), 21);
            EXPECT_FALSE(synth->mute(0));
            EXPECT_FALSE(synth->tuningOn());
            EXPECT_EQ(synth->slotKey(), 5);
            continue;
        }
        // The full length is returned even when blocks were skipped or the reading ended early at
        // an unknown tag.
        EXPECT_EQ(result, intptr_t(bank.size()));
        if (c.box) {
            ASSERT_EQ(boxes.size(), before + 1);
            EXPECT_EQ(boxes.back(), c.box);
        } else {
            EXPECT_EQ(boxes.size(), before);
        }
        EXPECT_EQ(synth->level(0), c.level);
        EXPECT_EQ(synth->mute(0), c.mute);
        EXPECT_EQ(synth->tuningOn(), c.tuning);
        EXPECT_EQ(synth->slotKey(), c.slotKey);
    }
}

TEST_F(ChunkTest, PresetChunkIsTheCurrentPartsProgram) {
    synth->global.setParameterValue(0, SpyModule::kLevel, 44);
    const Bytes preset = getChunk(true);
    const Bytes bank = getChunk(false);
    const size_t prog = blockOffsets(bank)[3];
    // The preset is the contents of the program block, without its 12 byte header.
    EXPECT_EQ(preset, slice(bank, prog + 12, bank.size() - prog - 12));
    EXPECT_EQ(preset, handProgram(44, "Sin", "", 0.0f, 0.0f));

    synth->global.setParameterValue(0, SpyModule::kLevel, 12);
    // A count left over from the old sound, to check that loading a program sets it back to 0.
    synth->getPartSettings().setParameterValue(0, SynGloIns_c::kNotesOn, 3);
    EXPECT_EQ(setChunk(preset, true), intptr_t(preset.size()));
    EXPECT_EQ(synth->level(0), 44);
    EXPECT_EQ(synth->getPartSettings().getParameterValue(0, SynGloIns_c::kNotesOn), 0);
}

TEST_F(ChunkTest, BankOfTheLimitOrMoreIsNotWritten) {
    // The global module's float array alone sets the bank's size: 4 bytes a float.
    const size_t base = getChunk(false).size();
    // The base bank already holds two floats, hence the + 2. Filling the rest of the limit with
    // floats gives a bank of exactly the limit, which must be refused.
    const int32_t floats = int32_t((Synth::kChunkBufferBytes - base) / 4) + 2;
    make(1, floats);
    // The pointer holds its own address, a value the synth could not put there, so any write to it
    // shows.
    void* where = &where;
    EXPECT_TRUE(getChunk(false, &where).empty());
    EXPECT_EQ(where, &where) << "the host's pointer stays as it was";
    make(1, floats - 1);
    const Bytes largest = getChunk(false);
    // One float less is 4 bytes below the limit, the largest bank of this layout that is written,
    // and it must load again as well.
    EXPECT_EQ(largest.size(), size_t(Synth::kChunkBufferBytes) - 4);
    EXPECT_EQ(setChunk(largest), intptr_t(largest.size()));
}

TEST_F(ChunkTest, RenderReturnsAtOnceWhileABankLoads) {
    float left[64], right[64];
    float* outs[2] = {left, right};
    synth->processReplacing(nullptr, outs, 64); // the output check
    synth->processReplacing(nullptr, outs, 64);
    ASSERT_TRUE(synth->isReadyToRender());
    const uint32_t rendered = synth->getSamplesProcessed();
    ASSERT_GT(rendered, 0u);
    std::vector<uint32_t> seen;
    auto renderElsewhere = [&] {
        // Runs in the middle of setChunk, on another thread as a host's audio thread would. The
        // loading thread waits in join, so a render that waited for the load to end would hang the
        // test; one that rendered would raise the sample count.
        std::thread audio([&] { synth->processReplacing(nullptr, outs, 64); });
        audio.join();
        seen.push_back(synth->getSamplesProcessed());
    };
    synth->onReset = renderElsewhere;    // the bank branch's first change
    synth->onInitPart = renderElsewhere; // its last
    const Bytes bank = getChunk(false);
    EXPECT_EQ(setChunk(bank), intptr_t(bank.size()));
    ASSERT_GE(seen.size(), 2u);
    // At least one render from each hook, and the sample count never moved.
    EXPECT_EQ(seen, std::vector<uint32_t>(seen.size(), rendered));
    // The hooks refer to local variables, and the product lives on until TearDown, so they are
    // removed before the test body ends. The renders that follow show that output resumes after
    // the load.
    synth->onReset = nullptr;
    synth->onInitPart = nullptr;
    synth->processReplacing(nullptr, outs, 64);
    synth->processReplacing(nullptr, outs, 64);
    EXPECT_GT(synth->getSamplesProcessed(), rendered);
}

TEST_F(ChunkTest, ModuleFileSaveLeavesTheHostsBankAlone) {
    void* where = nullptr;
    const Bytes bank = getChunk(false, &where);
    ASSERT_NE(where, nullptr);
    // Gives the saved file contents of its own. The host may still be reading the bank through the
    // pointer it was given, so the save must not write to that memory.
    synth->setSlotKey(99);
    ASSERT_TRUE(synth->moduleFiles().saveModuleFile(&synth->getControllerAssignments(),
                                                    (config / "a.MOD").c_str(), 0));
    // Compares the synth's own memory, read again after the save, with the copy taken before it.
    EXPECT_EQ(std::memcmp(where, bank.data(), bank.size()), 0);
}

TEST_F(ChunkTest, NothingBeforeTheProductIsOpen) {
    BankProduct closed;
    void* data = nullptr;
    EXPECT_EQ(closed.dispatcher(vst::effGetChunk, 0, 0, &data, 0.0f), 0);
    // The bank comes from the open product and would load there, so the 0 below is due only to the
    // closed one not being open.
    Bytes bank = getChunk(false);
    EXPECT_EQ(closed.dispatcher(vst::effSetChunk, 0, intptr_t(bank.size()), bank.data(), 0.0f), 0);
}

} // namespace
