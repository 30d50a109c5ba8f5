// Programs through the plug-in class and a small product: a part packed and loaded back, rows of
// one type swapped by their order words, malformed memories, the sizes the host may hand over,
// the host's program change shortly after a chunk, and program names.
#include "platform/os/Clock.h"
#include "tests/platform/os/TestFolder.h"
#include "tests/support/SpySynth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The time stands still until a test adds to this. Nothing sets it back between tests, so in one
// process the value carries over from test to test, and a test may rely only on the difference
// between two moments, never on a fixed value.
std::atomic<uint32_t> fakeNow{os::kClockStartMs};
uint32_t fakeClock() {
    return fakeNow.load();
}

// Reads a little-endian word: the bytes 0x10 0x27 0 0 give 0x2710, which is 10000. Each byte is
// widened to unsigned before its shift, because a byte of 0x80 or more shifted by 24 would not fit
// a signed int. The range is not checked, so at + 3 must lie inside the vector.
uint32_t wordAt(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}
// The inverse of wordAt: it overwrites four bytes in place, lowest byte first, and never grows the
// vector, so the word must already be there.
void putWord(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Each test gets a freshly opened product at 48 kHz, with a faked clock and a host that only keeps
// a log. The helpers turn the product's sound into bytes and back, so a test can damage single
// words between packing and loading.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The log and the clock are in place before the product is built, so that whatever it does
        // while being constructed and opened already meets them.
        spy::hostLog = &host;
        os::setClockForTest(&fakeClock);
        synth = std::make_unique<spy::Product>();
        synth->open();
        synth->setSampleRate(48000.0f);
        // Every voice's module plays part 0, so the voices share one set of values. levels()
        // depends on this when it reads the second voice after setSound has written through the
        // first.
        for (spy::Module& v : synth->voiceModules)
            v.playPart(0);
    }
    void TearDown() override {
        // The product goes first, while the clock and the host log it may still use are installed.
        // The log pointer is cleared last because it points at a member that dies with the
        // fixture.
        synth.reset();
        os::setClockForTest(nullptr);
        spy::hostLog = nullptr;
    }
    // Every product module moved off its default.
    void setSound(int32_t global, int32_t a, int32_t b, int32_t voice) {
        synth->global.setParameterValue(0, spy::Module::kLevel, global);
        synth->global.setParameterString(0, spy::Module::kName, "Warm Pad");
        synth->waveA.setParameterValue(0, spy::Module::kLevel, a);
        synth->waveB.setParameterValue(0, spy::Module::kLevel, b);
        synth->voiceModules[0].setParameterValue(0, spy::Module::kLevel, voice);
    }
    // The order is that of setSound's arguments: global, first wave, second wave, voice. The last
    // value is read through voice 1 although setSound writes voice 0, so each comparison also
    // covers the shared set.
    std::vector<int32_t> levels() const {
        return {synth->global.level(), synth->waveA.level(), synth->waveB.level(),
                synth->voiceModules[1].level()};
    }
    // Copies the bytes out, so the result stays valid whatever the product packs later. If the
    // call leaves the pointer null, the answer is an empty vector and the size is not looked at.
    std::vector<uint8_t> program() {
        const uint8_t* bytes = nullptr;
        const int32_t size = synth->getProgramMemory(0, &bytes);
        return bytes ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>{};
    }
    // The offsets of the records in a program, by their size words.
    static std::vector<size_t> recordStarts(const std::vector<uint8_t>& b) {
        // A record opens with a 12-byte header of tag, size and order words, and its size counts
        // the header too, so adding it leads to the next record. Use this only on programs the
        // product packed: a size word of 0 would keep the walk in place forever. Fewer than 12
        // bytes at the end are not counted as a record.
        std::vector<size_t> starts;
        for (size_t at = 0; at + 12 <= b.size(); at += wordAt(b, at + 4))
            starts.push_back(at);
        return starts;
    }
    // Answers what the loader answers: the number of bytes given when the program is taken, even
    // if one of its records matched no row, and 0 when it is refused.
    int32_t load(const std::vector<uint8_t>& b) {
        return synth->setProgramMemory(0, b.data(), int32_t(b.size()));
    }

    // The folder must be declared before the variable below, whose initializer reads its path. It
    // keeps the configuration these tests touch apart from the user's own.
    testing_os::TestFolder config;
    testing_os::ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().c_str()};
    spy::HostLog host;
    std::unique_ptr<spy::Product> synth;
};

TEST_F(ProgramTest, PackThenLoadRestoresEveryModuleRow) {
    setSound(75, 10, 90, 33);
    const std::vector<uint8_t> bytes = program();
    // The product's rows in registration order, each record with its row's order number.
    const std::vector<size_t> starts = recordStarts(bytes);
    ASSERT_EQ(starts.size(), 4u);
    // The two wave rows carry the same tag, and only the order words 0 and 1 tell them apart.
    const uint32_t types[] = {typeCode("GLB0"), typeCode("WAV0"), typeCode("WAV0"),
                              typeCode("ENV0")};
    const uint32_t orders[] = {spy::Product::kGlobalOrder, 0, 1, spy::Product::kVoiceOrder};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(wordAt(bytes, starts[i]), types[i]) << i;
        EXPECT_EQ(wordAt(bytes, starts[i] + 8), orders[i]) << i;
    }
    EXPECT_EQ(starts.back() + wordAt(bytes, starts.back() + 4), bytes.size())
        << "the records follow each other without gaps";

    // Different values go in before the load, so that a load which did nothing could not pass for
    // one that restored the sound.
    setSound(1, 2, 3, 4);
    synth->global.setParameterString(0, spy::Module::kName, "");
    ASSERT_EQ(load(bytes), int32_t(bytes.size()));
    EXPECT_EQ(levels(), (std::vector<int32_t>{75, 10, 90, 33}))
        << "the second voice shares the first one's set";
    char name[kTextSize];
    synth->global.getParameterString(0, spy::Module::kName, name);
    EXPECT_STREQ(name, "Warm Pad");
    EXPECT_EQ(synth->synthWide().getParameterValue(0, SynGlo_c::kSynthEdited), 1);
    EXPECT_TRUE(synth->instruments[0].isMidiEnabled()) << "MIDI comes back after the load";
    EXPECT_TRUE(synth->drainMessages().empty());
}

TEST_F(ProgramTest, SwappingTheOrderWordsOfTwoRowsOfOneTypeSwapsTheirSounds) {
    setSound(75, 10, 90, 33);
    std::vector<uint8_t> bytes = program();
    const std::vector<size_t> starts = recordStarts(bytes);
    // The first wave's record holds 10 and the second's 90. With the order words exchanged, the
    // record with 10 goes to row 1 and the one with 90 to row 0, which shows that the loader
    // matches by tag and order and not by position.
    putWord(bytes, starts[1] + 8, 1);
    putWord(bytes, starts[2] + 8, 0);
    ASSERT_GT(load(bytes), 0);
    EXPECT_EQ(synth->waveA.level(), 90);
    EXPECT_EQ(synth->waveB.level(), 10);
}

TEST_F(ProgramTest, ARecordNoRowTakesLoadsWhatComesBeforeItAndOneMessageAtMost) {
    setSound(75, 10, 90, 33);
    const std::vector<uint8_t> good = program();
    const std::vector<size_t> starts = recordStarts(good);
    std::vector<uint8_t> unknown = good;
    // Only the tag changes. The size word stays right, so the walk over the records still succeeds
    // and the load gets as far as looking for a row.
    putWord(unknown, starts[1], typeCode("XYZ9"));
    struct Case {
        const char* what;
        std::vector<int32_t> levels; // 50 is the default
        std::vector<std::string> messages;
        uint32_t ignoredTag = 0;
    };
    // With no ignored tag the load stops at the second record: the global level is 75 and all that
    // follows stays at the default 50. With the tag ignored only that record is passed over, so
    // the first wave stays at 50 while the others get 90 and 33.
    const std::vector<Case> cases = {
        {"unknown second tag",
         {75, 50, 50, 50},
         {"Instrument Load Error: format mismatch XYZ9 Order 0 (0, 0)"}},
        {"unknown tag the product skips", {75, 50, 90, 33}, {}, typeCode("XYZ9")},
    };
    for (const Case& c : cases) {
        synth->ignoredTag = c.ignoredTag;
        // None of these values is 50, so a 50 afterwards can only come from the load resetting the
        // rows before it applies the records.
        setSound(1, 2, 3, 4);
        synth->drain(false);
        // The answer is the full size in both cases, so the return value alone does not tell
        // whether every record found its row.
        ASSERT_EQ(load(unknown), int32_t(unknown.size())) << c.what;
        EXPECT_EQ(levels(), c.levels) << c.what;
        EXPECT_EQ(synth->drainMessages(), c.messages) << c.what;
    }
}

// Bytes that are not whole records are refused whole, before anything is reset: the host's
// program chunk answers 0 and names the record where the walk broke; the sound that plays, the
// memory and "SynthEdited" stay, and MIDI stays on.
TEST_F(ProgramTest, AProgramCutShortOrRunningPastItsBytesIsRefusedWhole) {
    setSound(75, 10, 90, 33);
    const std::vector<uint8_t> good = program();
    const std::vector<size_t> starts = recordStarts(good);
    const size_t second = starts[1];
    // A copy of the good program with one word replaced, so each case breaks in one place only.
    auto with = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> b = good;
        putWord(b, at, v);
        return b;
    };
    auto first = [&](size_t n) {
        return std::vector<uint8_t>(good.begin(), good.begin() + long(n));
    };
    std::vector<uint8_t> tail = good;
    tail.resize(good.size() + 2, 0);
    const std::string wave = "Instrument Load Error: format mismatch WAV0 Order 0 (0, 0)";
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string message;
    };
    // A size word must be at least 12 and must not reach past the end. The third case claims 4
    // bytes more than are left, and 0xFFFFFFF0 would be -16 if compared as signed. The message
    // shows what could still be read: the cut last record has its tag and order, a header cut
    // after 8 bytes shows order 0, and two stray bytes do not even make a tag. The garbage has tag
    // bytes k n u j, printed as "junk" because the lowest byte comes last, and a size of 10000 in
    // 16 bytes.
    const std::vector<Case> cases = {
        {"size below 4", with(second + 4, 3), wave},
        {"size below the header", with(second + 4, 11), wave},
        {"size past the end", with(second + 4, uint32_t(good.size() - second + 4)), wave},
        {"size past the end, negative when signed", with(second + 4, 0xFFFFFFF0u), wave},
        {"cut inside the last record", first(good.size() - 5),
         "Instrument Load Error: format mismatch ENV0 Order " +
             std::to_string(spy::Product::kVoiceOrder) + " (0, 0)"},
        {"cut inside a header", first(second + 8), wave},
        {"shorter than one header", first(8),
         "Instrument Load Error: format mismatch GLB0 Order 0 (0, 0)"},
        {"two bytes after the last record", tail,
         "Instrument Load Error: format mismatch ???? Order 0 (0, 0)"},
        {"16 bytes of garbage",
         {'k', 'n', 'u', 'j', 0x10, 0x27, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
         "Instrument Load Error: format mismatch junk Order 1 (0, 0)"},
    };
    for (const Case& c : cases) {
        setSound(1, 2, 3, 4);
        const std::vector<uint8_t> memory = program();
        // An accepted load sets "SynthEdited" to 1, so it is cleared here to make a load that went
        // through visible.
        synth->synthWide().setParameterValue(0, SynGlo_c::kSynthEdited, 0);
        synth->drain(false);
        std::vector<uint8_t> bytes = c.bytes;
        // In VST 2 an index of 1 asks for the single program and not for the whole bank.
        EXPECT_EQ(
            synth->dispatcher(vst::effSetChunk, 1, intptr_t(bytes.size()), bytes.data(), 0.0f), 0)
            << c.what;
        EXPECT_EQ(levels(), (std::vector<int32_t>{1, 2, 3, 4})) << c.what;
        EXPECT_EQ(synth->drainMessages(), std::vector<std::string>{c.message}) << c.what;
        EXPECT_EQ(synth->synthWide().getParameterValue(0, SynGlo_c::kSynthEdited), 0) << c.what;
        EXPECT_TRUE(synth->instruments[0].isMidiEnabled()) << c.what;
        EXPECT_EQ(program(), memory) << c.what;

        // The loader itself refuses them as quietly: its callers tell the user.
        EXPECT_EQ(load(c.bytes), 0) << c.what;
        EXPECT_EQ(levels(), (std::vector<int32_t>{1, 2, 3, 4})) << c.what;
        EXPECT_TRUE(synth->drainMessages().empty()) << c.what;
    }
}

// Under LeakSanitizer: the message's text goes with a push that the full queue refuses.
TEST_F(ProgramTest, ALoadErrorThatFindsTheIdleQueueFullLeavesNothingBehind) {
    std::vector<uint8_t> bytes = program();
    // The first record already has no row, so the load wants to post its message at once.
    putWord(bytes, 0, typeCode("XYZ9"));
    // The loop ends when a push is refused, which means the queue has no room left for the
    // message.
    while (synth->postIdleCommand(kCmdSelectProgram, 0, 1)) {
    }
    EXPECT_GT(load(bytes), 0);
    EXPECT_TRUE(synth->drainMessages().empty());
}

TEST_F(ProgramTest, MemoriesTheHostHandsOverAreCheckedFirst) {
    setSound(75, 10, 90, 33);
    const std::vector<uint8_t> bytes = program();
    setSound(1, 2, 3, 4);
    // One byte over the limit, and really that large, so the size that is one too many still
    // describes memory that exists.
    const std::vector<uint8_t> big(ProgramMemory_c::kMaxBytes + 1, 0);
    for (int32_t size : {0, -1, ProgramMemory_c::kMaxBytes + 1}) {
        EXPECT_EQ(synth->setProgramMemory(0, big.data(), size), 0) << size;
        EXPECT_EQ(levels(), (std::vector<int32_t>{1, 2, 3, 4})) << size << ": nothing loaded";
    }
    EXPECT_EQ(synth->setProgramMemory(0, nullptr, 16), 0);
    EXPECT_EQ(synth->setProgramMemory(1, bytes.data(), int32_t(bytes.size())), 0);
    // The largest program there may be: the sound, its last record taking in zeros that lie
    // past its set's last column.
    std::vector<uint8_t> largest = bytes;
    const size_t last = recordStarts(bytes).back();
    // The last record's new size is the limit minus its own offset, so offset plus size comes out
    // at exactly kMaxBytes and the walk ends on the last byte.
    putWord(largest, last + 4, uint32_t(ProgramMemory_c::kMaxBytes - int32_t(last)));
    largest.resize(size_t(ProgramMemory_c::kMaxBytes), 0);
    EXPECT_EQ(synth->setProgramMemory(0, largest.data(), ProgramMemory_c::kMaxBytes),
              ProgramMemory_c::kMaxBytes);
    EXPECT_EQ(levels(), (std::vector<int32_t>{75, 10, 90, 33}));

    const uint8_t* out = nullptr;
    // The two errors have their own negative answers, -1 for an index without a program and -2 for
    // a missing output pointer, so neither can be taken for a size.
    EXPECT_EQ(synth->getProgramMemory(1, &out), -1);
    EXPECT_EQ(synth->getProgramMemory(0, nullptr), -2);
}

TEST_F(ProgramTest, TheHostsChunkPointerOutlivesTheNextPack) {
    setSound(75, 10, 90, 33);
    void* data = nullptr;
    const intptr_t size = synth->dispatcher(vst::effGetChunk, 1, 0, &data, 0.0f);
    ASSERT_GT(size, 0);
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The copy records what the host saw, while the raw pointer stays in use below as a host would
    // keep it.
    const std::vector<uint8_t> copy(bytes, bytes + size);
    // A longer name gives the next pack different contents. If that pack wrote to the memory
    // handed to the host, the comparison through the old pointer would show it.
    synth->global.setParameterString(0, spy::Module::kName, "A much longer name than before");
    synth->packProgram(0, 0);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + size), copy);

    setSound(1, 2, 3, 4);
    EXPECT_EQ(synth->dispatcher(vst::effSetChunk, 1, intptr_t(copy.size()),
                                const_cast<uint8_t*>(copy.data()), 0.0f),
              intptr_t(copy.size()));
    EXPECT_EQ(levels(), (std::vector<int32_t>{75, 10, 90, 33}));
}

TEST_F(ProgramTest, AProgramChangeWithinASecondOfAChunkOnlyRefreshesTheHost) {
    synth->setPresetListsLoaded(true);
    const std::vector<uint8_t> bytes = program();
    struct Case {
        uint32_t after;
        bool loads;
    };
    // The limit lies between 999 and 1000 ms: at 999 the change still counts as the echo of the
    // chunk, and at 1000 it loads the preset.
    for (const Case c : {Case{0, false}, Case{999, false}, Case{1000, true}, Case{60000, true}}) {
        synth->presets.clear();
        // A new chunk in each round starts the second anew, so the times of earlier rounds do not
        // add up.
        synth->dispatcher(vst::effSetChunk, 1, intptr_t(bytes.size()),
                          const_cast<uint8_t*>(bytes.data()), 0.0f);
        fakeNow += c.after;
        const int updates = host.displayUpdates;
        synth->dispatcher(vst::effSetProgram, 0, 5, nullptr, 0.0f);
        EXPECT_TRUE(synth->presets.empty()) << "the change waits for idle";
        synth->fxIdle();
        if (c.loads) {
            EXPECT_EQ(synth->presets, (std::vector<std::pair<int32_t, int32_t>>{{0, 5}}))
                << c.after;
        } else {
            EXPECT_TRUE(synth->presets.empty()) << c.after;
            EXPECT_EQ(host.displayUpdates, updates + 1) << c.after;
        }
    }
    synth->presets.clear();
    // Five seconds after the last chunk the echo window is long over, so only the program number
    // already being 5 can keep the preset from loading.
    fakeNow += 5000;
    synth->perPart().setParameterValue(0, SynGloIns_c::kProgram, 5);
    synth->dispatcher(vst::effSetProgram, 0, 5, nullptr, 0.0f);
    synth->fxIdle();
    EXPECT_TRUE(synth->presets.empty()) << "the program already selected is not loaded again";
}

// The echo's guard belongs to its instance: while the host re-reads one instance's display, a
// second instance's echo still refreshes the second, and the first's own nested echo does not.
TEST_F(ProgramTest, AnEchoRefreshOfOneInstanceLeavesAnotherInstanceItsOwn) {
    auto other = std::make_unique<spy::Product>();
    other->open();
    other->setSampleRate(48000.0f);
    std::vector<uint8_t> bytes = program();
    // Both instances take their chunk at the same faked time, and the clock does not move in this
    // test, so both stay inside their echo window throughout.
    for (spy::Product* p : {synth.get(), other.get()}) {
        p->setPresetListsLoaded(true);
        p->dispatcher(vst::effSetChunk, 1, intptr_t(bytes.size()), bytes.data(), 0.0f);
    }
    std::vector<vst::AEffect*> refreshed;
    host.duringDisplayUpdate = [&](vst::AEffect* effect) {
        refreshed.push_back(effect);
        // The second instance's refresh lands in this callback too. Without the early return it
        // would send program changes again from inside the nested call.
        if (refreshed.size() > 1)
            return;
        // The host answers the first instance's refresh with a program change to both.
        synth->selectProgram(5);
        other->dispatcher(vst::effSetProgram, 0, 5, nullptr, 0.0f);
        other->fxIdle();
    };
    synth->dispatcher(vst::effSetProgram, 0, 5, nullptr, 0.0f);
    synth->fxIdle();
    // The callback refers to locals of this test, so it is removed before they go out of scope.
    host.duringDisplayUpdate = nullptr;
    // Two refreshes in this order are the whole list. A third entry would mean that the first
    // instance's nested change had refreshed the host again.
    EXPECT_EQ(refreshed, (std::vector<vst::AEffect*>{synth->getAeffect(), other->getAeffect()}));
    EXPECT_TRUE(synth->presets.empty());
    EXPECT_TRUE(other->presets.empty());
}

TEST_F(ProgramTest, ProgramNamesForTheHost) {
    char text[64];
    auto nameOf = [&](int32_t index, intptr_t& answer) {
        // The buffer is filled with a visible letter first, so that the checks below can see how
        // far the answer wrote.
        std::memset(text, 'x', sizeof text);
        answer = synth->dispatcher(vst::effGetProgramNameIndexed, index, -1, text, 0.0f);
        return std::string(text);
    };
    intptr_t answer = 0;
    // Open makes them ready; a product whose lists are not ready yet makes them so here.
    ASSERT_EQ(synth->listLoads.size(), 1u);
    synth->setPresetListsLoaded(false);
    synth->listLoads.clear();
    EXPECT_EQ(nameOf(100, answer), "empty");
    EXPECT_EQ(answer, 1);
    ASSERT_EQ(synth->listLoads.size(), 1u) << "the first request makes the lists ready";
    // Lists made ready by a name request must not refresh the host, which is in the middle of
    // asking. The count above 0 shows that the work ran inside a host call.
    EXPECT_FALSE(synth->listLoads[0].refreshAllowed);
    EXPECT_GT(synth->listLoads[0].hostCalls, 0);
    nameOf(3, answer);
    EXPECT_EQ(synth->listLoads.size(), 1u);

    // These lie just outside the valid indices 0 to 127.
    for (int32_t outside : {-1, 128}) {
        nameOf(outside, answer);
        EXPECT_EQ(answer, 0) << outside;
    }
    synth->programName = nullptr;
    EXPECT_EQ(nameOf(7, answer), "unknown");
    synth->programName = "A preset name far longer than any host's buffer";
    EXPECT_EQ(nameOf(7, answer), "A preset name far longe");
    EXPECT_EQ(text[24], 'x') << "23 characters and the terminator, nothing past them";
    std::memset(text, 'x', sizeof text);
    // Called directly and not through the dispatcher, so the method has to keep to 23 characters
    // on its own.
    ASSERT_TRUE(synth->getProgramNameIndexed(0, 7, text)) << "a host's buffer without the layer";
    EXPECT_EQ(std::strlen(text), 23u);
    EXPECT_EQ(text[24], 'x');

    // The request carries no program number, so the name asked for must be that of the part's
    // selected program, here 9.
    synth->perPart().setParameterValue(0, SynGloIns_c::kProgram, 9);
    synth->programNamesAsked.clear();
    std::memset(text, 'x', sizeof text);
    synth->dispatcher(vst::effGetProgramName, 0, 0, text, 0.0f);
    EXPECT_EQ(synth->programNamesAsked, (std::vector<int32_t>{9}));
    EXPECT_STREQ(text, "A preset name far longe");
}

TEST_F(ProgramTest, AProgramNameSetByTheHostTravelsInTheProgram) {
    char name[] = "Glass Bells";
    // Drops the updates noted so far, so that the list below holds only what the name change
    // caused.
    synth->editor.takeUpdates();
    synth->dispatcher(vst::effSetProgramName, 0, 0, name, 0.0f);
    char stored[kTextSize];
    synth->global.getParameterString(0, spy::Module::kName, stored);
    EXPECT_STREQ(stored, "Glass Bells");
    EXPECT_EQ(synth->editor.takeUpdates(),
              (std::vector<std::pair<int32_t, bool>>{{spy::Product::kNameRow, true}}));
    const std::vector<uint8_t> bytes = program();
    // The name is cleared so that only the loaded program can bring it back.
    synth->global.setParameterString(0, spy::Module::kName, "");
    load(bytes);
    synth->global.getParameterString(0, spy::Module::kName, stored);
    EXPECT_STREQ(stored, "Glass Bells");
}

} // namespace
