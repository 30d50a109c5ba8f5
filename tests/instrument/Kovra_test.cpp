// The product plug-in in-process: its host parameter table against the product's table, the
// aliases, the read-only rows, the module rows as a program carries them, the work buffers and
// routes, the factory controller map, the settings reactions, and the default sound as a
// listener hears it: at its pitch, finite, and silent after the release.
#include "instrument/Kovra.h"

#include "framework/core/Denormal.h"
#include "framework/engine/Commands.h"
#include "platform/os/Random.h"
#include "tests/support/FloatHash.h"
#include "tests/support/KovraRig.h"
#include "tests/support/LockHolder.h"
#include "tests/support/MidiEvents.h"
#include "tests/support/Spectrum.h"
#include "tests/support/Tones.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using G = KovraGlo_c;

constexpr float kRate = 44100.0f;
constexpr int32_t kBlock = 512;

// The product with its members in a test's reach.
class TestKovra : public KovraRig {
public:
    using Kovra_c::controlRows;
    using Kovra_c::effBuf0;
    using Kovra_c::filBuf0;
    using Kovra_c::filBufx;
    using Kovra_c::global;
    using Kovra_c::instrument;
    using Kovra_c::moduleParameterChanged;
    using Kovra_c::openProduct;
    using Kovra_c::outBuf;
    using Kovra_c::rngBuf0;
    using Kovra_c::rngBuf1;
    using Kovra_c::tones;
    using Kovra_c::waveSet1;
    using Kovra_c::waveSet2;
    SynGlo_c& synthSettings() { return synGlo; }
    SynGloIns_c& partSettings() { return synGloIns; }
    const HostParamRow* tableRow(int32_t row) const { return hostParameters.getRow(row); }
    int32_t signalBufferCount() const { return modules.getSignalBufferCount(); }
    InBuffer2_c* const* signalBuffers() const { return modules.getSignalBuffers(); }

    void start(float rate = kRate, int32_t block = kBlock) { KovraRig::start(rate, block); }
    void send(std::initializer_list<MidiEvents::Message> messages) {
        MidiEvents e(messages);
        processEvents(e.get());
    }
    // n frames; the left channel is kept, both are checked to be the same.
    std::vector<float> block(int32_t n) {
        left.assign(size_t(n), 5.0f);
        right.assign(size_t(n), 5.0f);
        float* outs[2] = {left.data(), right.data()};
        processReplacing(nullptr, outs, n);
        return left;
    }
    std::vector<float> play(int32_t frames, int32_t n = kBlock) {
        std::vector<float> sound;
        while (int32_t(sound.size()) < frames) {
            const std::vector<float> b = block(std::min(n, frames - int32_t(sound.size())));
            sound.insert(sound.end(), b.begin(), b.end());
        }
        return sound;
    }
    // A controller on MIDI channel 1, taken at the next block.
    void controller(int32_t cc, int32_t value) {
        send({{0, {0xB0, uint8_t(cc), uint8_t(value)}}});
        block(64);
    }

    std::vector<float> left, right;
};

double rms(const std::vector<float>& x, size_t from = 0) {
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += double(x[i]) * x[i];
    return x.size() > from ? std::sqrt(sum / double(x.size() - from)) : 0.0;
}

class KovraTest : public ::testing::Test {
protected:
    std::unique_ptr<TestKovra> made = std::make_unique<TestKovra>();
    TestKovra& k = *made;
    void SetUp() override { k.start(); }
};

// The product makes its editor on the panel artwork: the host sees one, of the main panel's
// size, and the host's knob mode reaches "Cir/Lin Knob Movement".
TEST_F(KovraTest, TheEditorShowsThePanelsAndTakesTheHostsKnobMode) {
    EXPECT_NE(k.getEditor(), nullptr);
    EXPECT_NE(k.getAeffect()->flags & vst::effFlagsHasEditor, 0);
    vst::ERect* r = nullptr;
    ASSERT_EQ(k.dispatcher(vst::effEditGetRect, 0, 0, &r, 0.f), 1);
    EXPECT_EQ(r->right - r->left, 724);
    EXPECT_EQ(r->bottom - r->top, 282);
    constexpr int32_t kKnobModeRow = 98;
    for (auto [mode, linear] : {std::pair{2, 1}, {0, 0}, {2, 1}, {1, 0}}) {
        EXPECT_EQ(k.dispatcher(vst::effSetEditKnobMode, 0, mode, nullptr, 0.f), 1);
        EXPECT_EQ(k.getParameterInt(kKnobModeRow), linear) << mode;
    }
}

// The 106 rows as the product defines them: name, module (by its module row and type code, or
// by type code alone for the framework sets outside the rows), column, part and read-only.
TEST_F(KovraTest, TheHostParameterTableHoldsTheProductsRows) {
    struct Expected {
        const char* name;
        int32_t moduleRow; // -1: not a module row; -2: no module
        const char* type;
        int32_t column;
        int32_t part;
        bool readOnly;
    };
    constexpr int32_t kNone = -2, kOutside = -1, kCur = -1;
    // clang-format off
    const Expected rows[Kovra_c::kTableRows] = {
        {"Osc 1 Wave 1", 3, "TM01", 1, kCur, false}, {"Osc 2 Wave 1", 4, "TM01", 1, kCur, false},
        {"Osc 1 Wave 2", 3, "TM01", 3, kCur, false}, {"Osc 2 Wave 2", 4, "TM01", 3, kCur, false},
        {"Osc 1 Range 1", 3, "TM01", 2, kCur, false}, {"Osc 2 Range 1", 4, "TM01", 2, kCur, false},
        {"Osc 1 Range 2", 3, "TM01", 4, kCur, false}, {"Osc 2 Range 2", 4, "TM01", 4, kCur, false},
        {"Osc 1 Mix", 3, "TM01", 5, kCur, false}, {"Osc 2 Mix", 4, "TM01", 5, kCur, false},
        {"Filter Type", 2, "SYG2", 89, kCur, false}, {"Filter Cutoff", 19, "VFS0", 3, kCur, false},
        {"Filter Resonance", 19, "VFS0", 4, kCur, false},
        {"Filter Env-Depth", 2, "SYG2", 81, kCur, false},
        {"Filter FM-Depth", 2, "SYG2", 102, kCur, true},
        {"Filter FM Source", 2, "SYG2", 101, kCur, true},
        {"Amp-Env Attack", 13, "ME03", 1, kCur, false}, {"Fil-Env Attack", 14, "ME03", 1, kCur, false},
        {"Amp-Env Decay", 13, "ME03", 2, kCur, false}, {"Fil-Env Decay", 14, "ME03", 2, kCur, false},
        {"Amp-Env Sustain", 13, "ME03", 3, kCur, false},
        {"Fil-Env Sustain", 14, "ME03", 3, kCur, false},
        {"Amp-Env Fade", 13, "ME03", 4, kCur, false}, {"Fil-Env Fade", 14, "ME03", 4, kCur, false},
        {"Amp-Env Release", 13, "ME03", 5, kCur, false},
        {"Fil-Env Release", 14, "ME03", 5, kCur, false},
        {"LFO 1 Attack", 10, "ML01", 7, kCur, false}, {"LFO 2 Attack", 11, "ML01", 7, kCur, false},
        {"LFO 3 Attack", 12, "ML01", 7, kCur, false}, {"LFO 1 Wave", 10, "ML01", 2, kCur, false},
        {"LFO 2 Wave", 11, "ML01", 2, kCur, false}, {"LFO 3 Wave", 12, "ML01", 2, kCur, false},
        {"LFO 1 Frequency", 10, "ML01", 3, kCur, false},
        {"LFO 2 Frequency", 11, "ML01", 3, kCur, false},
        {"LFO 3 Frequency", 12, "ML01", 3, kCur, false},
        {"LFO 1 Mono", 2, "SYG2", 92, kCur, true}, {"LFO 2 Mono", 2, "SYG2", 93, kCur, true},
        {"LFO 3 Mono", 2, "SYG2", 94, kCur, true}, {"LFO 1 Sync", 10, "ML01", 5, kCur, false},
        {"LFO 2 Sync", 11, "ML01", 5, kCur, false}, {"LFO 3 Sync", 12, "ML01", 5, kCur, false},
        {"Mod Amount 1", 2, "SYG2", 28, kCur, false}, {"Mod Amount 2", 2, "SYG2", 29, kCur, false},
        {"Mod Amount 3", 2, "SYG2", 30, kCur, false}, {"Mod Amount 4", 2, "SYG2", 31, kCur, false},
        {"Mod Amount 5", 2, "SYG2", 32, kCur, false}, {"Mod Amount 6", 2, "SYG2", 33, kCur, false},
        {"Mod Amount 7", 2, "SYG2", 34, kCur, false}, {"Main Volume", 2, "SYG2", 2, kCur, false},
        {"Velocity", 2, "SYG2", 100, kCur, false}, {"Glide Time", 15, "MRG0", 3, kCur, false},
        {"Glide Mode", 15, "MRG0", 1, kCur, false}, {"Glide Bend", 15, "MRG0", 2, kCur, false},
        {"Glide Time/Rate", 15, "MRG0", 4, kCur, true}, {"Noise Level", 2, "SYG2", 99, kCur, true},
        {"Precision", 2, "SYG2", 88, kCur, true}, {"Drive", 18, "VD01", 2, kCur, true},
        {"Osc 1 Freerun", 16, "GOD2", 6, kCur, true}, {"Osc 2 Freerun", 17, "GOD2", 6, kCur, true},
        {"Spread", 2, "SYG2", 91, kCur, true}, {"Osc2 Ringmod", 2, "SYG2", 97, kCur, true},
        {"Detune", 2, "SYG2", 86, kCur, false}, {"Osc Balance", 2, "SYG2", 87, kCur, false},
        {"Voices", 2, "SYG2", 95, kCur, false}, {"Chorus Wet", 5, "VCH0", 6, kCur, false},
        {"Chorus Time", 5, "VCH0", 2, kCur, false}, {"Chorus Rate", 5, "VCH0", 4, kCur, false},
        {"unused", 0, "SYG0", 5, 0, false},
        {"-", kNone, "", -1, kCur, false}, {"-", kNone, "", -1, kCur, false},
        {"-", kOutside, "HVX2", 2, 0, false}, {"-", 0, "SYG0", 3, 0, false},
        {"-", 1, "SYG1", 18, kCur, false}, {"-", 1, "SYG1", 1, kCur, false},
        {"-", kOutside, "TUN0", 3, 0, true}, {"-", kOutside, "TUN0", 4, 0, false},
        {"-", 2, "SYG2", 103, kCur, false},
        {"-", 2, "SYG2", 4, kCur, false}, {"-", 2, "SYG2", 5, kCur, false},
        {"-", 2, "SYG2", 6, kCur, false}, {"-", 2, "SYG2", 7, kCur, false},
        {"-", 2, "SYG2", 8, kCur, false}, {"-", 2, "SYG2", 9, kCur, false},
        {"-", 2, "SYG2", 10, kCur, false},
        {"-", 2, "SYG2", 52, kCur, false}, {"-", 2, "SYG2", 53, kCur, false},
        {"-", 2, "SYG2", 54, kCur, false}, {"-", 2, "SYG2", 55, kCur, false},
        {"-", 2, "SYG2", 56, kCur, false}, {"-", 2, "SYG2", 57, kCur, false},
        {"-", 2, "SYG2", 58, kCur, false},
        {"-", 1, "SYG1", 14, kCur, false}, {"-", 1, "SYG1", 15, kCur, false},
        {"-", kNone, "", -1, kCur, false}, {"-", kNone, "", -1, kCur, false},
        {"-", kNone, "", -1, kCur, false}, {"-", kNone, "", -1, kCur, false},
        {"-", kNone, "", -1, kCur, false},
        {"-", kOutside, "SYPS", 2, 0, false}, {"-", kNone, "", -1, kCur, false},
        {"-", 0, "SYG0", 16, 0, false}, {"-", kNone, "", -1, kCur, false},
        {"-", 1, "SYG1", 12, kCur, false}, {"-", 1, "SYG1", 25, kCur, false},
        {"-", 2, "SYG2", 91, kCur, true}, {"-", 5, "VCH0", 6, kCur, true},
    };
    // clang-format on
    for (int32_t i = 0; i < Kovra_c::kTableRows; ++i) {
        SCOPED_TRACE(testing::Message() << "row " << i);
        const Expected& e = rows[i];
        const HostParamRow* r = k.tableRow(i);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->index, i);
        EXPECT_STREQ(r->name, e.name);
        EXPECT_EQ(r->part, e.part);
        EXPECT_EQ(r->readOnly != 0, e.readOnly);
        EXPECT_EQ(r->showReadout, 0);
        EXPECT_EQ(r->selector, 0);
        const ResolvedParameter p = k.resolveParameter(i);
        if (e.moduleRow == kNone) {
            EXPECT_FALSE(p.mapped());
            EXPECT_EQ(p.module, nullptr);
        } else {
            ASSERT_NE(p.module, nullptr);
            EXPECT_EQ(Part_c::typeIdToText(p.module->getTypeId()), e.type);
            EXPECT_EQ(p.column, e.column);
            EXPECT_EQ(k.findRowOfModule(p.module), e.moduleRow);
        }
        // The host sees the names of its rows; the editor's rows are hidden from it.
        char name[64] = {};
        k.getParameterName(i, name);
        EXPECT_STREQ(name, i < Kovra_c::kHostParams ? e.name : "hidden");
        EXPECT_EQ(k.canParameterBeAutomated(i), i < Kovra_c::kHostParams);
    }
    EXPECT_EQ(k.getAeffect()->numParams, Kovra_c::kHostParams);
}

// Each pair of rows of one module column are aliases of each other; the tuning load command
// also refreshes the path row; no other row has one.
TEST_F(KovraTest, AliasesPairTheSharedColumnsAndTheTuningRows) {
    const std::vector<std::pair<int32_t, std::vector<int32_t>>> expected = {
        {59, {104}}, {104, {59}}, {64, {105}}, {105, {64}}, {75, {74}}};
    for (int32_t row = 0; row < Kovra_c::kTableRows; ++row) {
        std::vector<int32_t> want;
        for (const auto& [r, list] : expected)
            if (r == row)
                want = list;
        const int32_t* a = k.getParameterAliases(row);
        ASSERT_NE(a, nullptr);
        std::vector<int32_t> got;
        for (int32_t i = 0; i < HostParameterTable_c::kAliasCount && a[i] != -1; ++i)
            got.push_back(a[i]);
        EXPECT_EQ(got, want) << "row " << row;
    }
}

// Read-only rows ignore the host and the panel's setter; controllers (through the factory map)
// and the module's own setter still move them, and writable rows follow the host.
TEST_F(KovraTest, ReadOnlyRowsIgnoreHostSetsButMoveWithControllers) {
    const int32_t readOnly[] = {14, 15, 35, 36, 37, 53, 54, 55, 56, 57, 58, 59, 60, 74, 104, 105};
    for (int32_t row = 0; row < Kovra_c::kTableRows; ++row) {
        const bool ro =
            std::find(std::begin(readOnly), std::end(readOnly), row) != std::end(readOnly);
        if (row == Kovra_c::kRowNotification || !k.resolveParameter(row).mapped())
            continue;
        ParameterDefinition d;
        k.getParameterDefinition(row, d);
        if (d.kind == kParamText)
            continue; // a text takes no normalised value
        const float before = k.getParameterNormalized(row);
        const float target = before < 0.5f ? 1.0f : 0.0f;
        k.setParameterAutomated(row, target);
        k.setParameter(row, target);
        EXPECT_EQ(k.getParameterNormalized(row) == before, ro) << "row " << row;
    }
    // Controller 82 is "Drive" in the factory map, 31 "Filter FM Source".
    k.controller(82, 127);
    EXPECT_EQ(k.tones[0].distortion.getParameterValue(0, DistSimp1_c::kIntense), 100);
    k.controller(31, 127);
    EXPECT_EQ(k.global.getParameterValue(0, G::kFilterFmSource), G::kFmNoise);
    // A program load writes the module directly, as here.
    k.tones[0].distortion.setParameterValue(0, DistSimp1_c::kIntense, 40);
    EXPECT_EQ(k.getParameterInt(56), 40);
}

// A host's text sets a list row when it names one of the entries; a number row takes no text,
// and read-only rows take none either. The answer says whether the text was taken.
TEST_F(KovraTest, AHostTextIsTakenOnlyWhereItNamesAValueTheRowMayBeSetTo) {
    k.setParameter(10, 1.0f); // "Filter Type" HP12: away from its default
    const int32_t cutoff = k.getParameterInt(11);
    const struct {
        int32_t row;
        const char* text;
        intptr_t answer;
        int32_t filterType, fmSource; // after the text
    } cases[] = {
        {10, "BP12", 1, 2, G::kFmOsc1},
        {10, "abc", 0, 2, G::kFmOsc1},     // no entry: the default is no answer either
        {10, "", 0, 2, G::kFmOsc1},        //
        {10, "LP24", 1, 1, G::kFmOsc1},    //
        {11, "5000 Hz", 0, 1, G::kFmOsc1}, // "Filter Cutoff" is a number
        {11, "abc", 0, 1, G::kFmOsc1},     //
        {15, "Noise", 0, 1, G::kFmOsc1},   // "Filter FM Source": read-only
        {Kovra_c::kRowNotification, "On", 0, 1, G::kFmOsc1},
        {Kovra_c::kRowNotification + 1, "On", 0, 1, G::kFmOsc1}, // hidden
    };
    for (const auto& c : cases) {
        char text[32];
        std::strcpy(text, c.text);
        EXPECT_EQ(k.dispatcher(vst::effString2Parameter, c.row, 0, text, 0.0f), c.answer)
            << c.row << " " << c.text;
        EXPECT_EQ(k.global.getParameterValue(0, G::kFilType), c.filterType)
            << c.row << " " << c.text;
        EXPECT_EQ(k.global.getParameterValue(0, G::kFilterFmSource), c.fmSource)
            << c.row << " " << c.text;
        EXPECT_EQ(k.getParameterInt(11), cutoff) << c.row << " " << c.text;
    }
    EXPECT_EQ(k.getParameterInt(Kovra_c::kRowNotification), 0);
}

TEST_F(KovraTest, TheFactoryControllerMapFillsTheFirst55Slots) {
    // clang-format off
    const int32_t map[][2] = {
        {12, 48}, {13, 63}, {14, 59}, {15, 55}, {20, 0}, {21, 4}, {22, 2}, {23, 6}, {24, 8},
        {26, 1}, {27, 5}, {28, 3}, {29, 7}, {30, 9}, {31, 15}, {69, 61}, {70, 60}, {71, 62},
        {72, 54}, {73, 14}, {74, 13}, {75, 17}, {76, 19}, {77, 21}, {78, 23}, {79, 25},
        {80, 11}, {81, 12}, {82, 56}, {83, 10}, {84, 50}, {85, 51}, {86, 52}, {88, 16},
        {89, 18}, {90, 20}, {102, 22}, {103, 24}, {104, 49}, {105, 26}, {106, 29}, {107, 32},
        {108, 38}, {110, 27}, {111, 30}, {112, 33}, {113, 39}, {115, 31}, {116, 40}, {117, 64},
        {118, 65}, {119, 66}, {25, 41}, {87, 42}, {109, 43}};
    // clang-format on
    HVX2_c& hvx = k.getControllerAssignments();
    for (int32_t slot = 0; slot < 55; ++slot) {
        int32_t channel = -1, key = -1, part = -1, parameter = -1;
        ASSERT_TRUE(hvx.getSlotInfo(slot, channel, key, part, parameter)) << slot;
        EXPECT_EQ(channel, 0) << slot;
        EXPECT_EQ(key, map[slot][0]) << slot;
        EXPECT_EQ(part, 0) << slot;
        EXPECT_EQ(parameter, map[slot][1]) << slot;
        CCAss_c s;
        ASSERT_TRUE(hvx.getSlot(slot, s));
        EXPECT_EQ(s.Mode, 1) << "Normal, slot " << slot;
    }
    int32_t channel, key, part, parameter;
    EXPECT_FALSE(hvx.getSlotInfo(55, channel, key, part, parameter));
}

// Rows 2 to 21 in their order: a program carries their records in this order, each with its
// type code (first letter in the high byte, so little-endian on disk) and order word.
TEST_F(KovraTest, AProgramCarriesTheTwentyModuleRowsInOrder) {
    struct Row {
        const char* type;
        int32_t order;
        int32_t count;
    };
    const Row rows[] = {{"SYG2", 0, 1}, {"TM01", 0, 1}, {"TM01", 1, 1}, {"VCH0", 0, 1},
                        {"ML02", 3, 1}, {"ML02", 4, 1}, {"ML02", 5, 1}, {"ML02", 6, 1},
                        {"ML01", 0, 8}, {"ML01", 1, 8}, {"ML01", 2, 8}, {"ME03", 0, 8},
                        {"ME03", 1, 8}, {"MRG0", 0, 8}, {"GOD2", 0, 8}, {"GOD2", 1, 8},
                        {"VD01", 0, 8}, {"VFS0", 0, 8}, {"GCN1", 1, 8}, {"VRM1", 1, 8}};
    ASSERT_EQ(k.getModuleRowCount(), 22);
    // The records as a program packs them: each row's record with its order word.
    std::vector<uint8_t> program;
    for (int32_t row = 2; row < k.getModuleRowCount(); ++row) {
        const ModuleRow* r = k.getModuleRow(row);
        ASSERT_TRUE(r->sharedSet) << row;
        std::vector<uint8_t> record(size_t(r->sharedSet->getChunkSize(0)));
        ASSERT_EQ(r->sharedSet->writeChunk(record.data(), int32_t(record.size()), 0),
                  int32_t(record.size()));
        std::memcpy(record.data() + 8, &r->order, 4);
        program.insert(program.end(), record.begin(), record.end());
    }
    size_t at = 0;
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(testing::Message() << "row " << i + 2);
        ASSERT_LE(at + 12, program.size());
        const std::string tag(program.begin() + long(at), program.begin() + long(at) + 4);
        EXPECT_EQ(std::string(tag.rbegin(), tag.rend()), rows[i].type);
        int32_t size = 0, order = -1;
        std::memcpy(&size, &program[at + 4], 4);
        std::memcpy(&order, &program[at + 8], 4);
        EXPECT_EQ(order, rows[i].order);
        EXPECT_EQ(k.getModuleRow(int32_t(i) + 2)->count, rows[i].count);
        at += size_t(size);
    }
    EXPECT_EQ(at, program.size());
    // Voice v's module sits in slot v of its row.
    const ModuleRow* filters = k.getModuleRow(19);
    for (int32_t v = 0; v < Kovra_c::kVoices; ++v)
        EXPECT_EQ(filters->instances[v], &k.tones[v].filter) << v;
}

// The product's own program and bank, cut or replaced: each is refused whole and the sound that
// plays stays, with the ring modulator on as it was set.
TEST_F(KovraTest, MalformedProgramDataLeavesTheSoundAsItWas) {
    using Bytes = std::vector<uint8_t>;
    const auto wordAt = [](const Bytes& b, size_t at) {
        uint32_t w = 0;
        std::memcpy(&w, &b[at], 4);
        return w;
    };
    const auto program = [&] {
        const uint8_t* bytes = nullptr;
        const int32_t size = k.getProgramMemory(0, &bytes);
        return bytes ? Bytes(bytes, bytes + size) : Bytes{};
    };
    const Bytes sound = program();
    void* data = nullptr;
    const int32_t bankSize = k.getChunk(&data, false);
    ASSERT_GT(bankSize, 0);
    const Bytes bank(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + bankSize);
    size_t prog = 0;
    while (wordAt(bank, prog) != typeCode("PROG"))
        prog += wordAt(bank, prog + 4);
    // Where the eleventh of the twenty records starts.
    size_t eleventh = 0;
    for (int i = 0; i < 10; ++i)
        eleventh += wordAt(sound, eleventh + 4);
    ASSERT_LT(eleventh + 20, sound.size());

    const Bytes cutProgram(sound.begin(), sound.begin() + long(eleventh + 20));
    Bytes cutBank(bank.begin(), bank.begin() + long(prog + 12 + eleventh + 20));
    const uint32_t cutBlock = uint32_t(12 + eleventh + 20);
    std::memcpy(&cutBank[prog + 4], &cutBlock, 4);
    const Bytes bankCutAfterTen(bank.begin(), bank.begin() + long(prog + 12 + eleventh));
    struct Case {
        const char* what;
        Bytes bytes;
        bool preset;
    };
    const Case cases[] = {
        {"program cut inside its eleventh record", cutProgram, true},
        {"program of 16 bytes of garbage",
         {0x47, 0x41, 0x52, 0x42, 0x00, 0x10, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
          0x08},
         true},
        {"bank whose program is cut inside its eleventh record", cutBank, false},
        {"bank cut after ten records of its program", bankCutAfterTen, false},
    };
    for (const Case& c : cases) {
        k.global.setParameterValue(0, G::kRingModOn, 1);
        const Bytes before = program();
        ASSERT_NE(before, sound);
        Bytes bytes = c.bytes;
        EXPECT_EQ(k.setChunk(bytes.data(), int32_t(bytes.size()), c.preset), 0) << c.what;
        EXPECT_EQ(program(), before) << c.what;
        EXPECT_EQ(k.global.getParameterValue(0, G::kRingModOn), 1) << c.what;
    }
}

// The six inputs in their order, listed once per open, and the routes the two selectors choose.
TEST_F(KovraTest, WorkBuffersInputsAndRoutesFollowTheSelectors) {
    auto inputs = [&] {
        std::vector<InBuffer2_c*> v(k.signalBuffers(), k.signalBuffers() + k.signalBufferCount());
        return v;
    };
    const std::vector<InBuffer2_c*> six = {&k.rngBuf0, &k.rngBuf1, &k.filBuf0,
                                           &k.filBuf0, &k.filBufx, &k.effBuf0};
    EXPECT_EQ(inputs(), six);
    EXPECT_EQ(k.getOutputRouteCount(), 11);
    for (const KovraTone_c& t : k.tones) {
        EXPECT_EQ(t.ringMod.getInputBuffer(), &k.rngBuf0);
        EXPECT_EQ(t.ringMod.getSecondInputBuffer(), &k.rngBuf1);
        EXPECT_EQ(t.distortion.getInputBuffer(), &k.filBuf0);
        EXPECT_EQ(t.filter.getInputBuffer(), &k.filBuf0);
        EXPECT_EQ(t.filter.getSecondInputBuffer(), &k.filBufx);
        EXPECT_EQ(t.ringMod.getOutputBuffer(0), &k.filBuf0);
        EXPECT_EQ(t.distortion.getOutputBuffer(0), &k.filBuf0);
        EXPECT_EQ(t.filter.getOutputBuffer(0), &k.effBuf0);
    }
    EXPECT_EQ(k.instrument.getChorus().getInputBuffer(), &k.effBuf0);
    EXPECT_EQ(k.instrument.getChorus().getOutputBuffer(0), &k.outBuf);
    EXPECT_TRUE(k.rngBuf0.isPerVoice() && k.filBufx.isPerVoice() && k.effBuf0.isPerChunk());
    EXPECT_TRUE(k.outBuf.isExternal());

    struct Case {
        int32_t ring, source;
        InBuffer2_c *osc1, *osc2, *noise;
    };
    const Case cases[] = {{0, G::kFmOsc1, &k.filBuf0, &k.filBuf0, &k.filBuf0},
                          {1, G::kFmOsc2, &k.rngBuf0, &k.rngBuf1, &k.filBuf0},
                          {1, G::kFmNoise, &k.rngBuf0, &k.rngBuf1, &k.filBufx},
                          {0, G::kFmNoise, &k.filBuf0, &k.filBuf0, &k.filBufx},
                          {0, G::kFmOsc1, &k.filBuf0, &k.filBuf0, &k.filBuf0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ring " << c.ring << ", source " << c.source);
        // As a load or a controller sets them: the reaction asks for the routes, and the next
        // chunk applies them before any voice renders.
        k.global.setParameterValue(0, G::kRingModOn, c.ring);
        k.moduleParameterChanged(0, &k.global, G::kRingModOn);
        k.global.setParameterValue(0, G::kFilterFmSource, c.source);
        k.moduleParameterChanged(0, &k.global, G::kFilterFmSource);
        k.block(64);
        for (const KovraTone_c& t : k.tones) {
            EXPECT_EQ(t.osc1.getOutputBuffer(0), c.osc1);
            EXPECT_EQ(t.osc2.getOutputBuffer(0), c.osc2);
            EXPECT_EQ(t.noise.getOutputBuffer(0), c.noise);
        }
    }

    // Closing gives the list back; opening again lists the six once more.
    k.suspend();
    k.close();
    k.start();
    EXPECT_EQ(inputs(), six);
    EXPECT_EQ(k.getOutputRouteCount(), 11);
}

// Under ThreadSanitizer: a program loaded by the host while the audio thread renders moves the
// routes only through the audio thread, which applies them before its next chunk's voices.
TEST_F(KovraTest, AProgramLoadedWhileRenderingLeavesTheRoutesToTheAudioThread) {
    const uint8_t* bytes = nullptr;
    k.global.setParameterValue(0, G::kRingModOn, 1);
    const int32_t size = k.getProgramMemory(0, &bytes);
    ASSERT_GT(size, 0);
    const std::vector<uint8_t> ringOn(bytes, bytes + size);
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> l(64), r(64);
        float* outs[2] = {l.data(), r.data()};
        while (!done.load())
            k.processReplacing(nullptr, outs, 64);
    });
    for (int i = 0; i < 20; ++i) {
        std::vector<uint8_t> chunk = ringOn;
        k.setChunk(chunk.data(), int32_t(chunk.size()), true);
    }
    done = true;
    audio.join();
    k.block(64);
    for (const KovraTone_c& t : k.tones)
        EXPECT_EQ(t.osc1.getOutputBuffer(0), &k.rngBuf0);
}

// A program chunk set while notes sound stops them, but the voice table is the audio
// thread's: the notes still hold their voices when the set returns, and the next block frees them.
TEST_F(KovraTest, AProgramChunkLeavesTheVoiceTableToTheAudioThread) {
    const uint8_t* bytes = nullptr;
    const int32_t size = k.getProgramMemory(0, &bytes);
    ASSERT_GT(size, 0);
    std::vector<uint8_t> chunk(bytes, bytes + size);
    k.send({{0, {0x90, 60, 100}}, {0, {0x90, 64, 100}}});
    k.block(kBlock);
    const PolyNoteTable_c& table = *k.getVoiceTable();
    ASSERT_EQ(table.soundingTotal(), 2);
    EXPECT_EQ(k.setChunk(chunk.data(), size, true), size);
    EXPECT_EQ(table.soundingTotal(), 2) << "the host's thread changed the voice table";
    k.block(kBlock);
    EXPECT_EQ(table.soundingTotal(), 0);
    EXPECT_EQ(k.instrument.getSoundingCount(), 0);
}

// A value the audio thread held back for a busy part before a program chunk came is older than
// the program: the next block leaves the program's value standing.
TEST_F(KovraTest, AValueHeldBackBeforeAProgramChunkDoesNotOverwriteIt) {
    constexpr int32_t kCutoff = 11; // "Filter Cutoff"
    const uint8_t* bytes = nullptr;
    const int32_t size = k.getProgramMemory(0, &bytes);
    ASSERT_GT(size, 0);
    std::vector<uint8_t> chunk(bytes, bytes + size);
    const float stored = k.getParameter(kCutoff);
    k.block(kBlock); // this thread renders: the host's process thread
    {
        LockHolder busy(k.instrument.parameterLock);
        k.setParameter(kCutoff, stored > 0.5f ? 0.1f : 0.9f);
    }
    std::thread([&] { EXPECT_EQ(k.setChunk(chunk.data(), size, true), size); }).join();
    EXPECT_FLOAT_EQ(k.getParameter(kCutoff), stored);
    k.block(kBlock);
    EXPECT_FLOAT_EQ(k.getParameter(kCutoff), stored)
        << "the held-back value came after the program";
}

// With "RingMod OOL" the oscillators reach the filter only through the ring modulator (and the
// mix of oscillator 1 beside it): two sines an octave apart give their sum and difference.
TEST_F(KovraTest, TheRingModulatorRouteMultipliesTheOscillators) {
    const auto listen = [](bool ring) {
        TestKovra p;
        p.start();
        for (WaveROM3C_c* w : {&p.waveSet1, &p.waveSet2}) {
            w->setParameterValue(0, WaveROM3C_c::kWave1, 0); // sine
            w->setParameterValue(0, WaveROM3C_c::kWave2, 0);
        }
        p.tones[0].osc2.setParameterValue(
            0, OscDigital3_c::kOctave,
            p.tones[0].osc2.getParameterValue(0, OscDigital3_c::kOctave) + 1);
        p.global.setParameterValue(0, G::kRingModOn, ring ? 1 : 0);
        p.global.setParameterValue(0, G::kRingModMix, 100);
        p.instrument.getChorus().setParameterValue(0, Chorus1_c::kWet, 0);
        p.refreshAfterLoad(0);
        p.tones[0].filter.setParameterValue(0, FilterSV3_c::kCutoff, 1000);
        p.send({{0, {0x90, 57, 127}}}); // 220 Hz and 440 Hz
        p.play(8820);
        return p.play(4410);
    };
    const std::vector<float> plain = listen(false);
    const std::vector<float> ring = listen(true);
    ASSERT_TRUE(allFinite(plain) && allFinite(ring));
    EXPECT_GT(amplitudeAt(plain, 220.0), 0.02);
    EXPECT_LT(amplitudeAt(plain, 660.0), 0.2 * amplitudeAt(plain, 220.0));
    // 440 - 220 and 440 + 220.
    EXPECT_GT(amplitudeAt(ring, 660.0), 0.02);
    EXPECT_GT(amplitudeAt(ring, 660.0), 3.0 * amplitudeAt(plain, 660.0));
}

// "Filter FM Source" "Osc 1" and "Osc 2" with the ring modulator off: a depth moves the filtered
// sound (before, the FM input read a buffer no module wrote). At depth 0, the default, the source
// does not matter: the sound is the very same.
TEST_F(KovraTest, FilterFmFromAnOscillatorWithTheRingModulatorOff) {
    const auto listen = [](int32_t source, int32_t depth) {
        TestKovra p;
        p.start();
        p.global.setParameterValue(0, G::kFilterFmSource, source);
        p.global.setParameterValue(0, G::kFilterFmDepth, depth);
        p.instrument.getChorus().setParameterValue(0, Chorus1_c::kWet, 0);
        p.refreshAfterLoad(0);
        p.tones[0].filter.setParameterValue(0, FilterSV3_c::kCutoff, 1000);
        p.send({{0, {0x90, 57, 127}}});
        p.play(8820);
        return p.play(8192);
    };
    const std::vector<float> still = listen(G::kFmOsc1, 0);
    ASSERT_TRUE(allFinite(still));
    EXPECT_GT(rms(still), 0.02);
    EXPECT_EQ(listen(G::kFmOsc2, 0), still);
    for (int32_t source : {G::kFmOsc1, G::kFmOsc2}) {
        const std::vector<float> moved = listen(source, 50);
        ASSERT_TRUE(allFinite(moved));
        EXPECT_GT(spectralDistance(windowedSpectrum(still), windowedSpectrum(moved)), 0.1)
            << "source " << source;
    }
}

// The oscillator that FM takes with the ring modulator off still reaches the filter input at its
// own level: away from the middle "Osc Bal", the filter input is the one depth 0 gives.
TEST_F(KovraTest, AnOscillatorTakenForFmKeepsItsLevelInTheFilterInput) {
    const auto filterInput = [](int32_t source, int32_t depth) {
        TestKovra p;
        p.start();
        p.global.setParameterValue(0, G::kOscBal, 20);
        p.global.setParameterValue(0, G::kFilterFmSource, source);
        p.global.setParameterValue(0, G::kFilterFmDepth, depth);
        p.refreshAfterLoad(0);
        p.send({{0, {0x90, 57, 127}}});
        p.play(4410);
        const float* in = p.filBuf0.slot(0);
        return std::vector<float>(in, in + p.filBuf0.getBlockLength());
    };
    for (int32_t source : {G::kFmOsc1, G::kFmOsc2}) {
        const std::vector<float> still = filterInput(source, 0);
        const std::vector<float> fm = filterInput(source, 50);
        ASSERT_EQ(fm.size(), still.size());
        ASSERT_FALSE(still.empty());
        double level = 0.0;
        for (size_t i = 0; i < still.size(); ++i) {
            level = std::max(level, double(std::fabs(still[i])));
            ASSERT_NEAR(fm[i], still[i], 1e-6f) << "source " << source << " sample " << i;
        }
        EXPECT_GT(level, 0.05);
    }
}

// Controller 31 is "Filter FM Source" in the factory map. Switched to "Noise" (with FM depth 0,
// so the noise is heard nowhere), the next note sounds exactly like the default sound; before,
// the routes stayed as the last load left them and the note played full-scale noise. Switched
// back while the note sounds, the noise leaves the mix at once.
TEST_F(KovraTest, Controller31SwitchesTheNoiseRouteBeforeTheNextNote) {
    TestKovra plain;
    plain.start();
    plain.block(64);
    k.controller(31, 127);
    ASSERT_EQ(k.global.getParameterValue(0, G::kFilterFmSource), G::kFmNoise);
    for (TestKovra* p : {&plain, &k})
        p->send({{0, {0x90, 69, 100}}});
    const std::vector<float> expected = plain.play(8192);
    const std::vector<float> got = k.play(8192);
    ASSERT_TRUE(allFinite(got));
    EXPECT_EQ(got, expected);

    k.controller(31, 0);
    plain.block(64);
    EXPECT_EQ(k.play(4096), plain.play(4096));
}

TEST_F(KovraTest, VoicesLeavesThePartAtEightVoices) {
    for (float v : {0.0f, 0.3f, 1.0f}) {
        k.instrument.setPolyphony(3); // whatever the part had: the setting brings back 8
        k.setParameter(Kovra_c::kRowVoices, v);
        EXPECT_EQ(k.instrument.getPolyphony(), 8) << v;
        EXPECT_FALSE(k.instrument.isMonoMode()) << v;
    }
    // Controller 13 is "Voices"; "mono" is its lowest entry.
    k.instrument.setPolyphony(1);
    k.controller(13, 0);
    EXPECT_EQ(k.getParameterInt(Kovra_c::kRowVoices), 1);
    EXPECT_EQ(k.instrument.getPolyphony(), 8);
    // Eight keys still sound together.
    for (uint8_t key = 60; key < 68; ++key)
        k.send({{0, {0x90, key, 100}}});
    k.block(kBlock);
    EXPECT_EQ(k.instrument.getSoundingCount(), 8);
}

TEST_F(KovraTest, FilterTypeSelectsTheFiltersOwnModes) {
    const int32_t modes[] = {FilterSV3_c::kLP12, FilterSV3_c::kLP24, FilterSV3_c::kBP12,
                             FilterSV3_c::kHP12};
    ASSERT_EQ(modes[2], 5);
    ASSERT_EQ(modes[3], 3);
    for (int32_t type = 3; type >= 0; --type) {
        k.setParameter(10, float(type) / 3.0f);
        ASSERT_EQ(k.global.getParameterValue(0, G::kFilType), type);
        for (const KovraTone_c& t : k.tones)
            EXPECT_EQ(t.filter.getParameterValue(0, FilterSV3_c::kType), modes[type]) << type;
    }
    // HP12 lets a low note's fundamental through far less than LP12.
    const auto fundamental = [](int32_t type) {
        TestKovra p;
        p.start();
        p.setParameter(10, float(type) / 3.0f);
        p.send({{0, {0x90, 45, 127}}}); // 110 Hz
        p.play(4410);
        return amplitudeAt(p.play(4410), 110.0);
    };
    EXPECT_GT(fundamental(0), 10.0 * fundamental(3));
}

// The two conversions of older programs, as the refresh after a load applies them.
TEST_F(KovraTest, OlderProgramsAreConvertedByTheRefresh) {
    k.global.setParameterValue(0, G::kEnvDepth, 40);
    k.global.setParameterValue(0, G::kFilInv, 1);
    k.global.setParameterValue(0, G::kDmVel, 0);
    k.global.setParameterValue(0, G::kVelToVol, 80);
    k.refreshAfterLoad(0);
    EXPECT_FLOAT_EQ(k.global.getParameterReal(0, G::kEnvDepth), -0.40f);
    EXPECT_FALSE(k.global.isParameterOn(0, G::kFilInv));
    EXPECT_EQ(k.global.getParameterValue(0, G::kVelToVol), 0);
    EXPECT_TRUE(k.global.isParameterOn(0, G::kDmVel));
    // A current program is left alone.
    k.global.setParameterValue(0, G::kVelToVol, 80);
    k.refreshAfterLoad(0);
    EXPECT_FLOAT_EQ(k.global.getParameterReal(0, G::kEnvDepth), -0.40f);
    EXPECT_EQ(k.global.getParameterValue(0, G::kVelToVol), 80);
}

TEST_F(KovraTest, PartInitialisationFixesItsSettings) {
    SynGloIns_c& ins = k.partSettings();
    ins.setParameterValue(0, SynGloIns_c::kInsChIdx, 3);
    ins.setParameterValue(0, SynGloIns_c::kMute, 1);
    k.global.setParameterValue(0, G::kLfo2Mono, 1);
    Chorus1_c& chorus = k.instrument.getChorus();
    chorus.setParameterValue(0, Chorus1_c::kMode, 0);
    chorus.setParameterValue(0, Chorus1_c::kTimeSpread, 5);
    k.tones[0].distortion.setParameterValue(0, DistSimp1_c::kType, DistSimp1_c::kSoft);
    k.initAllParts();
    EXPECT_EQ(ins.getParameterValue(0, SynGloIns_c::kInsChIdx), 16);
    EXPECT_EQ(ins.getParameterValue(0, SynGloIns_c::kOutput), 0);
    EXPECT_EQ(ins.getParameterValue(0, SynGloIns_c::kMute), 0);
    EXPECT_EQ(ins.getParameterValue(0, SynGloIns_c::kSolo), 0);
    EXPECT_FALSE(k.global.isParameterOn(0, G::kLfo2Mono));
    EXPECT_EQ(chorus.getParameterValue(0, Chorus1_c::kOffOn), 1);
    EXPECT_EQ(chorus.getParameterValue(0, Chorus1_c::kTimeSpread), 30);
    EXPECT_EQ(chorus.getParameterValue(0, Chorus1_c::kSpeedSpread), 30);
    EXPECT_EQ(chorus.getParameterValue(0, Chorus1_c::kMode), 1);
    EXPECT_EQ(chorus.getParameterValue(0, Chorus1_c::kInvert), 0);
    EXPECT_EQ(k.tones[5].distortion.getParameterValue(0, DistSimp1_c::kType), DistSimp1_c::kHard);
    // "Edit Ins" cannot leave part 0.
    k.synthSettings().setParameterValue(0, SynGlo_c::kEditIns, 3);
    EXPECT_EQ(k.synthSettings().getParameterValue(0, SynGlo_c::kEditIns), 0);
    // A part the product lacks changes nothing.
    k.initPart(7);
}

TEST_F(KovraTest, PulseWidthOffsetSetsBothOscillators) {
    EXPECT_TRUE(k.global.isParameterOn(0, G::kOscPwOffset)) << "the default";
    EXPECT_EQ(k.tones[0].osc1.getParameterValue(0, OscDigital3_c::kPulseWidth), 49);
    for (int32_t on : {0, 1, 0}) {
        k.global.setParameterValue(0, G::kOscPwOffset, on);
        k.moduleParameterChanged(0, &k.global, G::kOscPwOffset);
        EXPECT_EQ(k.tones[3].osc1.getParameterValue(0, OscDigital3_c::kPulseWidth), on ? 49 : 50);
        EXPECT_EQ(k.tones[3].osc2.getParameterValue(0, OscDigital3_c::kPulseWidth), on ? 49 : 50);
    }
}

// A mono LFO drives tempo phase k - 1 at an eighth of its cycles per control step; a division
// other than " Off " enables the phase; the audio thread takes both at its next chunk.
TEST_F(KovraTest, MonoLfosDriveTheirTempoPhases) {
    LFO_c& lfo2 = k.tones[0].lfo2;
    k.controller(110, 0); // settle the first block
    k.global.setParameterValue(0, G::kLfo2Mono, 1);
    k.moduleParameterChanged(0, &k.global, G::kLfo2Mono);
    k.block(64);
    const double expected = lfo2.getCyclesPerStep(0) * 0.125;
    EXPECT_GT(expected, 0.0);
    EXPECT_DOUBLE_EQ(k.instrument.getPhaseIncrement(1), expected);
    EXPECT_EQ(k.instrument.getPhaseIncrement(0), 0.0) << "LFO 1 is not mono";
    EXPECT_NEAR(k.instrument.getPhase(1), 64 * expected, 1e-12) << "from 0";
    // Switched on again later, the phase starts again from 0.
    k.play(kBlock * 4);
    EXPECT_GT(k.instrument.getPhase(1), 100 * expected);
    k.moduleParameterChanged(0, &k.global, G::kLfo2Mono);
    k.block(64);
    EXPECT_NEAR(k.instrument.getPhase(1), 64 * expected, 1e-12) << "restarted at 0";

    // Unsynced, the rate is "LFO 2 Frequency"; the phase is off with the division.
    k.setParameter(39, 0.0f); // "LFO 2 Sync": " Off "
    k.block(64);
    EXPECT_FALSE(k.instrument.isPhaseEnabled(1));
    const double unsynced = k.instrument.getPhaseIncrement(1);
    k.setParameter(33, 1.0f); // "LFO 2 Frequency" at its top
    k.block(64);
    EXPECT_DOUBLE_EQ(k.instrument.getPhaseIncrement(1), lfo2.getCyclesPerStep(0) * 0.125);
    EXPECT_GT(k.instrument.getPhaseIncrement(1), unsynced);
    k.setParameter(39, 0.5f); // a division again
    k.block(64);
    EXPECT_TRUE(k.instrument.isPhaseEnabled(1));
    k.global.setParameterValue(0, G::kLfo2Mono, 0);
    k.moduleParameterChanged(0, &k.global, G::kLfo2Mono);
    k.block(64);
    EXPECT_EQ(k.instrument.getPhaseIncrement(1), 0.0);
}

TEST_F(KovraTest, MatrixDepthRangeFollowsDepthChains) {
    const auto dest = [&](int32_t slot, const char* text) {
        k.global.setParameterValue(0, G::kModDest1 + slot,
                                   k.global.findParameterListValue(0, G::kModDest1 + slot, text));
    };
    constexpr int32_t r = Kovra_c::kRowFirstMatrixDestination;
    EXPECT_EQ(k.getMatrixDepthRange(r, 0), 0) << "no destination";
    dest(0, "Osc 2 Pitch     ");
    EXPECT_EQ(k.getMatrixDepthRange(r, 0), 48);
    dest(0, "Filter Cutoff   ");
    EXPECT_EQ(k.getMatrixDepthRange(r, 0), 0);
    dest(1, "Osc 1 Pitch     ");
    dest(3, "Matrix Depth 2  ");
    EXPECT_EQ(k.getMatrixDepthRange(r, 3), 48) << "through slot 2";
    dest(4, "Matrix Depth 1  ");
    dest(0, "Matrix Depth 3  ");
    dest(2, "Main Pitch      ");
    EXPECT_EQ(k.getMatrixDepthRange(r, 4), 48) << "4 -> 0 -> 2";
    EXPECT_EQ(k.followMatrixDepthRange(r, 4, 3), 0) << "too deep by then";
    dest(0, "Matrix Depth 1  ");
    EXPECT_EQ(k.getMatrixDepthRange(r, 0), 0) << "a loop ends after five steps";
}

TEST_F(KovraTest, GenerationMayChangeOnlyTheListedRows) {
    const int32_t* list = Kovra_c::getGenerateParameters();
    std::vector<int32_t> rows;
    for (; *list != -1; ++list)
        rows.push_back(*list);
    EXPECT_EQ(rows.size(), 42u);
    for (int32_t row : rows) {
        EXPECT_TRUE(row >= 0 && row < Kovra_c::kHostParams) << row;
        EXPECT_FALSE(row == 14 || row == 15 || (row >= 35 && row <= 37) ||
                     (row >= 45 && row <= 60) || row >= 63)
            << row;
    }
    EXPECT_EQ(rows[14], 16);
    EXPECT_EQ(rows.back(), 62);
}

uint32_t steppedDraw() {
    static uint32_t state = 12345;
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7FFF;
}

// GEN through the product: the listed rows move, every other host row stays, and the sound that
// comes out is still finite.
TEST_F(KovraTest, GenerationVariesTheListedRowsOfTheProduct) {
    std::array<float, Kovra_c::kHostParams> before{};
    for (int32_t i = 0; i < Kovra_c::kHostParams; ++i)
        before[size_t(i)] = k.getParameter(i);
    k.synthSettings().setParameterValue(0, SynGlo_c::kGenerationRange, 100);
    os::setRandomForTest(&steppedDraw);
    const bool handled = k.handleCommand(kCmdGenerate, -1, 0, nullptr);
    os::setRandomForTest(nullptr);
    EXPECT_TRUE(handled);
    std::vector<bool> listed(Kovra_c::kHostParams, false);
    for (const int32_t* p = Kovra_c::getGenerateParameters(); *p != -1; ++p)
        listed[size_t(*p)] = true;
    int32_t moved = 0;
    for (int32_t i = 0; i < Kovra_c::kHostParams; ++i) {
        if (listed[size_t(i)])
            moved += k.getParameter(i) != before[size_t(i)];
        else
            EXPECT_EQ(k.getParameter(i), before[size_t(i)]) << "row " << i;
    }
    EXPECT_GT(moved, 20);
    k.send({{0, {0x90, 60, 100}}});
    const std::vector<float> s = k.play(8192);
    EXPECT_TRUE(allFinite(s));
}

// "Filter FM Source" Noise: the noise in FilBufx is scaled in place by "Filter FM Depth".
TEST_F(KovraTest, TheNoiseFmSourceScalesItsBufferInPlace) {
    k.global.setParameterValue(0, G::kFilterFmSource, G::kFmNoise);
    k.filBufx.beginBlock(64);
    float* out = nullptr;
    ASSERT_TRUE(k.filBufx.openMonoWrite(&out, false));
    for (int32_t i = 0; i < 64; ++i)
        out[i] = float(i % 7) - 3.0f;
    k.filBufx.closeMonoWrite();
    std::vector<float> before(k.filBufx.slot(0), k.filBufx.slot(0) + 64);
    std::fill(std::begin(k.controlRows[KovraTone_c::kRowFmDepth]),
              std::end(k.controlRows[KovraTone_c::kRowFmDepth]), 0.5f);
    k.selectFilterFmSource(64);
    for (int32_t i = 0; i < 64; ++i)
        EXPECT_FLOAT_EQ(k.filBufx.slot(0)[i], 0.5f * before[size_t(i)]) << i;
}

// The defaults are a playable sound: a note at its pitch on both channels, finite and bounded,
// and the fill again some time after its release.
TEST_F(KovraTest, TheDefaultSoundPlaysANoteAndEndsInSilence) {
    k.send({{100, {0x90, 69, 100}}});
    std::vector<float> first = k.block(kBlock);
    for (int32_t i = 0; i < 100; ++i)
        EXPECT_EQ(first[size_t(i)], denormalTable()[i]) << "nothing before the note's offset";
    k.play(kBlock * 8);
    const std::vector<float> held = k.play(4410);
    ASSERT_TRUE(allFinite(held) && allFinite(k.right));
    EXPECT_GT(rms(k.right), 0.02) << "the chorus plays both channels";
    EXPECT_GT(rms(held), 0.02);
    EXPECT_LT(peak(held), 1.0f);
    // At 440 Hz, not a semitone either way.
    const double at = amplitudeAt(held, 440.0);
    EXPECT_GT(at, 3.0 * amplitudeAt(held, 415.3));
    EXPECT_GT(at, 3.0 * amplitudeAt(held, 466.2));

    k.send({{0, {0x80, 69, 0}}});
    k.play(int32_t(kRate) * 3);
    const std::vector<float> after = k.block(kBlock);
    EXPECT_LT(peak(after), 1e-4f);
    EXPECT_EQ(k.instrument.getSoundingCount(), 0);
}

// The top keys of the default sound, chorus dry, each at its own pitch: none an octave below
// itself. At 12.5 kHz and under, every one of them lies below half of either rate.
TEST(KovraKeys, TheTopKeysSoundAtTheirOwnPitch) {
    for (const float rate : {48000.0f, 44100.0f}) {
        for (int32_t key = 118; key <= 127; ++key) {
            TestKovra p;
            p.start(rate);
            p.instrument.getChorus().setParameterValue(0, Chorus1_c::kWet, 0);
            p.send({{0, {0x90, uint8_t(key), 100}}});
            p.play(4096);
            const std::vector<float> held = p.play(8192);
            ASSERT_TRUE(allFinite(held));
            EXPECT_GT(rms(held), 0.02) << "key " << key << " at " << rate;
            const double want = 440.0 * std::exp2(double(key - 69) / 12.0);
            EXPECT_NEAR(cents(measuredHz(held, rate), want), 0.0, 20.0)
                << "key " << key << " at " << rate << " Hz";
        }
    }
}

// Key 99 of the default sound with both oscillators at 2' plays 9956 Hz: its wave sets read the
// tables of note 123, above note 113, and nothing folds back within 45 dB of its harmonics.
TEST(KovraKeys, TwoFeetAboveTheLowBandsFoldNothingBack) {
    for (const float rate : {48000.0f, 44100.0f}) {
        TestKovra p;
        p.start(rate);
        p.instrument.getChorus().setParameterValue(0, Chorus1_c::kWet, 0);
        for (WaveROM3C_c* w : {&p.waveSet1, &p.waveSet2}) {
            w->setParameterValue(0, WaveROM3C_c::kRange1, 2);
            w->setParameterValue(0, WaveROM3C_c::kRange2, 2);
        }
        p.send({{0, {0x90, 99, 100}}});
        p.play(4096);
        const std::vector<float> held = p.play(8192);
        ASSERT_TRUE(allFinite(held));
        EXPECT_GT(rms(held), 0.02) << rate;
        const Partials partials = partialsOf(held, 4.0 * 440.0 * std::exp2(30.0 / 12.0), rate);
        EXPECT_LT(partials.otherDb(), -45.0)
            << "at " << rate << " Hz, folded at " << partials.otherHz << " Hz";
    }
}

// The default sound, held chords over the keyboard and the top keys, unbent and with "Cent" at
// 0, as it came out before the oscillators' table choice counted the pitch input's fraction of
// a step and "Cent": stored sounds must keep every bit.
TEST(KovraKeys, TheDefaultSoundKeepsEveryBit) {
    const std::vector<std::vector<uint8_t>> chords = {
        {36, 43, 48}, {60, 64, 67, 72}, {62, 74}, {84, 91, 96, 104}, {113, 120, 127}};
    const struct {
        float rate;
        uint64_t hash;
    } expected[] = {{44100.0f, 0x88704ed43b7dd079ull}, {48000.0f, 0xfca56b4f3357eb7eull}};
    for (const auto& e : expected) {
        TestKovra p;
        p.start(e.rate);
        uint64_t h = hashFloats(nullptr, 0);
        for (const std::vector<uint8_t>& chord : chords) {
            for (const uint8_t key : chord)
                p.send({{0, {0x90, key, 100}}});
            const std::vector<float> held = p.play(4096);
            for (const uint8_t key : chord)
                p.send({{0, {0x80, key, 0}}});
            const std::vector<float> released = p.play(4096);
            h = hashFloats(held.data(), int32_t(held.size()), h);
            h = hashFloats(released.data(), int32_t(released.size()), h);
        }
        EXPECT_EQ(h, e.hash) << "at " << e.rate << " Hz: 0x" << std::hex << h;
    }
}

// The default sound bent up by its wheel's whole 2 semitones: the oscillators play tables for
// the pitch they sound at, and nothing folds back within 45 dB of the note's harmonics.
TEST(KovraKeys, ABendUpFoldsNothingBack) {
    for (const float rate : {48000.0f, 44100.0f}) {
        for (const uint8_t key : {62, 74, 104}) {
            TestKovra p;
            p.start(rate);
            p.instrument.getChorus().setParameterValue(0, Chorus1_c::kWet, 0);
            p.partSettings().setParameterValue(0, SynGloIns_c::kPitchBendUp, 2);
            p.send({{0, {0xE0, 0x7F, 0x7F}}});
            p.play(4096);
            p.send({{0, {0x90, key, 100}}});
            p.play(4096);
            const std::vector<float> held = p.play(8192);
            ASSERT_TRUE(allFinite(held));
            EXPECT_GT(rms(held), 0.02) << rate;
            const double semitones = double(key) - 69.0 + 2.0 * 8191.0 / 8192.0;
            const Partials partials = partialsOf(held, 440.0 * std::exp2(semitones / 12.0), rate);
            EXPECT_LT(partials.otherDb(), -45.0) << "key " << int(key) << " at " << rate
                                                 << " Hz, folded at " << partials.otherHz << " Hz";
        }
    }
}

// A product open that finds the framework's tables missing builds nothing.
TEST(KovraOpen, WithoutTheFrameworksTablesNothingIsBuilt) {
    TestKovra k;
    k.openProduct(); // the framework's open has not run: no tables
    EXPECT_FALSE(k.isInitialised());
    EXPECT_EQ(k.getModuleRowCount(), 0);
    EXPECT_EQ(k.getOutputRouteCount(), 0);
    k.start();
    EXPECT_TRUE(k.isInitialised());
    EXPECT_EQ(k.getModuleRowCount(), 22);
}

// The wave tables are made once, for the rate the host gives before it resumes, or for 44.1 kHz
// when it resumes without one or gives one too low for tables of their own (where the filter
// keeps silent); they play at once.
TEST(KovraOpen, TheWaveTablesAreBuiltOnceAtTheRateThePluginPlaysAt) {
    const struct {
        float rate; // 0: the host resumes without a rate
        float tableRate;
    } cases[] = {{96000.0f, 96000.0f}, {0.0f, 44100.0f}, {6000.0f, 44100.0f}};
    for (const auto& c : cases) {
        const int64_t before = WaveROM3_c::tableSetsBuilt();
        TestKovra k;
        k.open();
        if (c.rate > 0.0f)
            k.setSampleRate(c.rate);
        k.setBlockSize(kBlock);
        k.resume();
        EXPECT_EQ(WaveROM3_c::tableSetsBuilt() - before, 1) << c.rate;
        EXPECT_EQ(k.waveSet1.getTableSampleRate(), c.tableRate) << c.rate;
        EXPECT_EQ(k.waveSet2.getTableSampleRate(), c.tableRate) << c.rate;
        if (c.rate == 0.0f || c.rate > FilterSV3_c::kLowestRate) {
            k.send({{0, {0x90, 69, 100}}});
            EXPECT_GT(rms(k.play(4096)), 0.01) << c.rate;
        }
    }
}

} // namespace
