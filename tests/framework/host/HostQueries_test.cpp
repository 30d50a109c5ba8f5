// Host identification and the plug-in's answers about itself, through the dispatcher.
#include "framework/host/Synth.h"
#include "tests/platform/os/TestFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Each test builds a synth whose host callback answers from one shared record of strings, then
// queries it through its dispatcher or its own methods. The record is a global because the
// callback is a plain function that carries no state of its own, so the host-kind test fills it
// before constructing a synth and the fixture clears it afterwards. A null string stands for a
// host that gives no answer: the callback returns 0 and leaves the buffer as it was.
struct HostStrings {
    const char* product = nullptr;
    const char* vendor = nullptr;
};
HostStrings hostStrings;

intptr_t stringsHost(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void* ptr, float) {
    switch (opcode) {
    case vst::audioMasterVersion:
        return 2400;
    case vst::audioMasterGetProductString:
        if (!hostStrings.product)
            return 0;
        std::strcpy(static_cast<char*>(ptr), hostStrings.product);
        return 1;
    case vst::audioMasterGetVendorString:
        if (!hostStrings.vendor)
            return 0;
        std::strcpy(static_cast<char*>(ptr), hostStrings.vendor);
        return 1;
    default:
        return 0;
    }
}

// Only the version and effect name vary between tests; the setters reach inherited members so that
// a test can put the synth straight into the state it needs.
class QuerySynth : public Synth {
public:
    explicit QuerySynth(const char* version = "3.0.1", const char* name = "Kovra Free")
        : Synth(SynthSettings{.host = &stringsHost,
                              .programMemoryCount = 1,
                              .hostProgramCount = 128,
                              .tableRows = 106,
                              .hostParamsPerPart = 68,
                              .paramStride = 256,
                              .partCount = 1,
                              .voiceCount = 8,
                              .outputMaximum = 2,
                              .effectName = name,
                              .acceptedPluginIds = "TwKF",
                              .versionText = version,
                              .productName = "Kovra"}) {}
    // Writes the counts directly, so the pin test depends on no connection check.
    void setOutputs(int32_t stereo, int32_t mono) {
        stereoOutputs = stereo;
        monoOutputs = mono;
    }
    void setEditorForTest(AEffEditor* e) { editor = e; }
};

// Returns true for each wheel message, which the dispatcher's caller sees as 1, and keeps the
// distance so a test can tell whether a later message got through.
class WheelEditor : public AEffEditor {
public:
    using AEffEditor::AEffEditor;
    bool onWheel(float distance) override {
        last = distance;
        return true;
    }
    float last = 0.0f;
};

class HostQueryTest : public ::testing::Test {
protected:
    // The strings outlive the fixture, so without this a later test would inherit the previous
    // host.
    void TearDown() override { hostStrings = HostStrings{}; }
    testing_os::TestFolder config;
    // Declared after config because its initializer reads the folder's path; it is also destroyed
    // before the folder.
    testing_os::ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().c_str()};
};

TEST_F(HostQueryTest, HostKindFromTheHostsStrings) {
    const struct {
        const char* product;
        const char* vendor;
        int32_t kind;
    } cases[] = {
        {"Cubase VST 11", "Steinberg", 0}, // only the beginning counts
        {"Cubasis", nullptr, 0},           // matches two tests, both 0
        {"Logic Pro", "Apple", 2},
        {"Live", "Muse Research", 15}, // the vendor test comes later and wins
        {"FX Teleport Server", nullptr, 17},
        {"cubase", nullptr, 18}, // the comparison is exact
        {"Ardour", "Linux Audio Systems", 18},
        {nullptr, nullptr, 18},
    };
    for (const auto& c : cases) {
        // Set before the synth exists, so the strings are in place whenever the callback is asked.
        // 18 is expected both when nothing matches and when the host names nothing.
        hostStrings = HostStrings{c.product, c.vendor};
        QuerySynth s;
        EXPECT_EQ(s.getHostKind(), c.kind) << (c.product ? c.product : "(none)");
    }
}

TEST_F(HostQueryTest, CanDoMatchesWholeTextsOnly) {
    QuerySynth s;
    const struct {
        const char* text;
        intptr_t answer;
    } cases[] = {{"receiveVstEvents", 1},   {"receiveVstMidiEvent", 1},
                 {"sendVstEvents", 1},      {"sendVstMidiEvent", 1},
                 {"midiProgramNames", 1},   {"receiveVstEvent", -1},
                 {"receiveVstEventsX", -1}, {"", -1}};
    for (const auto& c : cases) {
        // The dispatcher takes a non-const pointer, so the literal is copied into a writable
        // buffer.
        char text[64];
        std::strcpy(text, c.text);
        EXPECT_EQ(s.dispatcher(vst::effCanDo, 0, 0, text, 0.0f), c.answer) << c.text;
    }
}

TEST_F(HostQueryTest, NamesAndVersion) {
    QuerySynth s;
    char text[80];
    // The filler is not zero, so a missing terminator would make the comparison fail.
    std::memset(text, 'x', sizeof(text));
    EXPECT_EQ(s.dispatcher(vst::effGetVendorString, 0, 0, text, 0.0f), 1);
    EXPECT_STREQ(text, "Tervane");
    EXPECT_EQ(s.dispatcher(vst::effGetEffectName, 0, 0, text, 0.0f), 1);
    EXPECT_STREQ(text, "Kovra Free");
    EXPECT_EQ(s.dispatcher(vst::effGetPlugCategory, 0, 0, nullptr, 0.0f), vst::kPlugCategSynth);
    EXPECT_EQ(s.dispatcher(vst::effGetNumMidiInputChannels, 0, 0, nullptr, 0.0f), 16);
    EXPECT_EQ(s.dispatcher(vst::effKeysRequired, 0, 0, nullptr, 0.0f), 1);

    // With a limit of 32, the 100 letters are cut to 31 plus the terminator at index 31. Index 32
    // must still hold the filler, which shows that nothing was written past the field.
    const std::string longName(100, 'N');
    QuerySynth named("1", longName.c_str());
    std::memset(text, 'x', sizeof(text));
    named.dispatcher(vst::effGetEffectName, 0, 0, text, 0.0f);
    EXPECT_EQ(std::strlen(text), vst::kMaxEffectName - 1) << "bounded by the interface's 32";
    EXPECT_EQ(text[vst::kMaxEffectName], 'x');

    // The results fit reading the digits as one number and multiplying by ten up to four digits:
    // "3.0.1" gives 301, then 3010. Leading zeros add nothing, so "0.0.7" gives 7, then 7000,
    // while an empty text stays 0.
    const struct {
        const char* version;
        int32_t value;
    } versions[] = {{"3.0.1", 3010}, {"1", 1000}, {"12.5", 1250},  {"2.10.3b", 2103},
                    {"v4", 4000},    {"", 0},     {"99999", 9999}, {"0.0.7", 7000}};
    for (const auto& v : versions)
        EXPECT_EQ(QuerySynth(v.version).getVendorVersion(), v.value) << v.version;
}

TEST_F(HostQueryTest, OutputPinLabels) {
    QuerySynth s;
    vst::VstPinProperties pin{};
    // One stereo output takes pins 0 and 1, so pin 2 is the first one refused.
    s.setOutputs(1, 0);
    ASSERT_TRUE(s.getOutputProperties(0, &pin));
    EXPECT_STREQ(pin.label, "Kovra ");
    EXPECT_EQ(pin.flags, 3);
    EXPECT_FALSE(s.getOutputProperties(2, &pin)) << "beyond the outputs";
    EXPECT_FALSE(s.getOutputProperties(0, nullptr));

    // Two stereo outputs take pins 0 to 3 and two mono ones pins 4 and 5, six in all. Both sides
    // of a pair share a label; stereo numbers start at 00 and mono numbers at 01.
    s.setOutputs(2, 2);
    const char* labels[] = {"Ko S00", "Ko S00", "Ko S01", "Ko S01", "Ko M01", "Ko M02"};
    const int32_t flags[] = {3, 3, 3, 3, 1, 1};
    for (int32_t i = 0; i < 6; ++i) {
        ASSERT_TRUE(s.getOutputProperties(i, &pin)) << i;
        EXPECT_STREQ(pin.label, labels[i]) << i;
        EXPECT_EQ(pin.flags, flags[i]) << i;
    }
    EXPECT_FALSE(s.getOutputProperties(6, &pin));
}

TEST_F(HostQueryTest, WheelMessageReachesOnlyAnEditor) {
    QuerySynth s;
    const int32_t index = vst::fourCC('s', 't', 'C', 'A');
    const intptr_t value = vst::fourCC('W', 'h', 'e', 'e');
    EXPECT_EQ(s.dispatcher(vst::effVendorSpecific, index, value, nullptr, 2.5f), 0);
    // Must come from new, since the synth takes ownership; e stays readable as long as s lives.
    auto* e = new WheelEditor(&s);
    s.setEditorForTest(e); // the plug-in deletes it
    EXPECT_EQ(s.dispatcher(vst::effVendorSpecific, index, value, nullptr, 2.5f), 1);
    EXPECT_EQ(e->last, 2.5f);
    // The index still fits but the value does not, so both must match. Had this distance of 1.0
    // got through, the later check for 2.5 would fail.
    EXPECT_EQ(s.dispatcher(vst::effVendorSpecific, index, value + 1, nullptr, 1.0f), 0);
    // A host's DPI-scaling message is not ours to take: the panel draws 1:1 in device pixels.
    const int32_t scaleIndex = vst::fourCC('P', 'r', 'e', 'S');
    const intptr_t scaleValue = vst::fourCC('A', 'e', 'C', 's');
    EXPECT_EQ(s.dispatcher(vst::effVendorSpecific, scaleIndex, scaleValue, nullptr, 2.0f), 0);
    EXPECT_EQ(e->last, 2.5f);
    // A call that raised the count without lowering it, refused ones included, would show here.
    EXPECT_EQ(s.getHostCallCount(), 0);
}

} // namespace
