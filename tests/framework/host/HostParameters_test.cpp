// The module registry and the host parameter table, through a small product of fixture modules:
// registration rules, routes, walks, host names, the setter's routing, automation and steps.
#include "framework/host/Synth.h"
#include "tests/platform/os/TestFolder.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Builds a small product from counting modules and drives it through the calls a host makes, then
// compares what the module, the editor and the host each heard. A set value goes from a host row
// to the module column that the row names; the module counts it, the product records part and
// column, and the editor link records the row. The host callback is a plain function without a
// context, so it finds its recorder through a global pointer, which the fixture sets before it
// creates the product and clears after destroying it.
struct SpyHost {
    std::vector<std::pair<int32_t, float>> automated;
    int beginEdits = 0;
};
SpyHost* spyHost = nullptr;

// Plays the host: it reports version 2400, records automation and begin-edit calls, and answers 0
// to everything else. The recorder may be null, in which case the calls are still answered but not
// recorded.
intptr_t spyCallback(vst::AEffect*, int32_t opcode, int32_t index, intptr_t, void*, float opt) {
    switch (opcode) {
    case vst::audioMasterVersion:
        return 2400;
    case vst::audioMasterAutomate:
        if (spyHost)
            spyHost->automated.emplace_back(index, opt);
        return 1;
    case vst::audioMasterBeginEdit:
        if (spyHost)
            ++spyHost->beginEdits;
        return 1;
    default:
        return 0;
    }
}

// A module with a curved number, a list and an on/off column; it counts what reaches it.
class SpyModule : public Part_c {
public:
    // Column 0 is taken by the version number, so the columns the tests use start at 1.
    static constexpr int32_t kLevel = 1, kShape = 2, kSwitch = 3;
    uint32_t getTypeId() const override { return typeCode("SPY0"); }
    // Counts every call, even one that ends early because no set was acquired; the tests read the
    // counter to see when a row was initialised. Only the first row is described, and
    // replicateFirstRow carries the description to the others.
    void defineParameters(ParaSetCell& cell, int32_t rows) override {
        ++defines;
        if (!acquireParameterSet(cell, rows, 4))
            return;
        Parameter_c* row = parameterSet->getRow(0);
        row[0].defineNumber("Version", "", 0.0f, 200, 9900, 2, 200, 0);
        // The default of 50 is what several tests expect from an untouched Level. The 4.0f is the
        // curve, which makes equal steps in value unequal in the normalised range.
        row[kLevel].defineNumber("Level", "%", 4.0f, 0, 100, 0, 50, 0);
        // The names are packed in fours, each padded with a blank, so "Tri " is entry 1 and "Saw "
        // entry 2, the last.
        row[kShape].defineList("Shape", "", 0, 2, 4, 0, "Sin Tri Saw ", nullptr);
        row[kSwitch].defineOnOff("Switch", 0);
        parameterSet->replicateFirstRow();
    }
    // Counts each application, then runs one of two optional probes, both bound to the Level
    // column and off by default.
    void applyParameter(int32_t column) override {
        applied.fetch_add(1);
        if (watchLevel && column == kLevel) {
            // Another setter of the part must wait until this change has been applied.
            const int32_t seen = getParameterValue(0, kLevel);
            std::this_thread::sleep_for(std::chrono::microseconds(20));
            if (getParameterValue(0, kLevel) != seen)
                torn.fetch_add(1);
        }
        // The flag is cleared before the inner call, so the probe fires once. The inner change is
        // applied to this module too and comes back here with the Switch column.
        if (nested && column == kLevel) {
            // A change inside a change: its own walk must leave the outer walk whole.
            nested = false;
            setParameterValue(0, kSwitch, 1);
        }
    }
    void setSampleRate(float rate) override {
        ++rates;
        Part_c::setSampleRate(rate);
    }
    // Keeps the double as it arrived, before the base class handles it, so that a narrowing on the
    // way here can be noticed.
    void setTempo(double bpm) override {
        tempoSeen = bpm;
        Part_c::setTempo(bpm);
    }
    // A parameter change is applied only to modules that play the part, so a test has to start a
    // note before it can count applications.
    void playPart(int32_t part) { startNote(part, Note_c(60, 100), false); }

    int defines = 0;
    int rates = 0;
    double tempoSeen = 0.0;
    // Atomic because two setter threads can end up in applyParameter, and the test thread reads
    // the count as well.
    std::atomic<int> applied{0};
    bool nested = false;
    bool watchLevel = false;
    std::atomic<int> torn{0};
};

// A product of one global spy module and a row of eight voice spies, with its own host rows.
class SpyProduct : public Synth {
public:
    // A host index is part * 256 + row, so 261 is row 5 of part 1. Of the 256 rows in a part, 0 to
    // 67 are visible, 68 to 99 exist but are hidden, and 100 to 255 are reserved.
    static constexpr int32_t kRows = 100, kVisible = 68;
    explicit SpyProduct(vst::HostCallback host, int32_t parts = 1)
        : Synth(SynthSettings{.host = host,
                              .programMemoryCount = 1,
                              .hostProgramCount = 128,
                              .tableRows = kRows,
                              .hostParamsPerPart = kVisible,
                              .paramStride = 256,
                              .partCount = parts,
                              .voiceCount = 8,
                              .outputMaximum = 1,
                              .effectName = "Spy",
                              .acceptedPluginIds = "SPYX",
                              .versionText = "1.0",
                              .productName = "Spy"}) {
        // The back pointer is set before the link is handed over, because updateParameter locks
        // the product's mutex through it.
        rowsEditor.product = this;
        setEditorLink(&rowsEditor);
    }

    SpyModule global;
    SpyModule voices[8];
    int32_t globalRow = -1, voiceRow = -1;
    std::vector<int32_t> editorRows;
    std::vector<std::pair<int32_t, int32_t>> changes; // (part, column)
    Instrument_c instrument;

    HostParamRow rows[kRows];
    // The four functions below open up members of Synth that a test cannot reach from outside.
    void setGlobalSetForTest(Part_c* set) { modules.setGlobalSet(set); }
    void setHostKindForTest(HostKind kind) { hostKind = kind; }
    void setInitialisedForTest(bool on) { initialised.store(on); }
    CmdBuffer_c& audioQueueForTest() { return toAudioQueue; }

protected:
    // Runs at each opening, so it must rebuild everything: modules are registered first, then the
    // host rows that point at them, and the product is marked initialised last, because setters
    // are refused until then.
    void openProduct() override {
        registerModuleRow(globalRow, &global, 7, 1);
        // The stride is the size of the concrete class, since the registry finds voice i at i
        // strides from the first one.
        registerModuleArray(voiceRow, &voices[0], sizeof(SpyModule), 8, 8);
        // Every row starts as a placeholder without a module, named "-", so the rows not filled in
        // below resolve to nothing.
        for (int32_t i = 0; i < kRows; ++i)
            rows[i] = HostParamRow{i, "-", 0, -1, 0, nullptr, -1, 0};
        rows[0] = HostParamRow{0, "Level", 1, -1, 0, &global, SpyModule::kLevel, 0};
        rows[1] = HostParamRow{1, "Shape", 1, -1, 0, &global, SpyModule::kShape, 0};
        rows[2] = HostParamRow{2, "Voice Level", 1, -1, 0, &voices[0], SpyModule::kLevel, 0};
        // The closing 1 makes the row read-only for the host.
        rows[3] = HostParamRow{3, "Locked", 1, -1, 0, &global, SpyModule::kSwitch, 1};
        rows[4] = HostParamRow{4, "Mute", 0, -1, 0, &synGloIns, 4, 0};
        rows[67] = HostParamRow{67, "unused", 0, -1, 0, &global, SpyModule::kSwitch, 0};
        // Names the same module and column as row 0, which makes the two rows aliases. It lies
        // beyond the visible 68, so the host sees it as "hidden".
        rows[80] = HostParamRow{80, "Level alias", 0, -1, 0, &global, SpyModule::kLevel, 0};
        loadParameterTable(rows);
        // The last visible row becomes the notification row, which refuses values from the host
        // although its column could take them.
        hostParameters.setNotificationRow(67);
        if (partCount > 0)
            parts[0] = &instrument;
        initialised.store(isAllocated());
    }
    // The editor hears of changes from every thread that sets a parameter.
    struct RowsEditor : NullEditorLink_c {
        SpyProduct* product = nullptr;
        void updateParameter(int32_t row, bool) override {
            std::lock_guard<std::mutex> lock(product->editorMutex);
            product->editorRows.push_back(row);
        }
    } rowsEditor;
    std::mutex editorMutex;
    // Guarded too, so that a setter left unserialised shows in the test, not in this record.
    void moduleParameterChanged(int32_t part, Part_c* module, int32_t column) override {
        {
            std::lock_guard<std::mutex> lock(editorMutex);
            changes.emplace_back(part, column);
        }
        // Called after the lock is released: std::mutex is not recursive, and a base call that
        // tells the editor on this thread would lock it a second time.
        Synth::moduleParameterChanged(part, module, column);
    }
};

class HostParameterTest : public ::testing::Test {
protected:
    // The recorder is in place before the product exists, so that callbacks made during opening
    // have somewhere to go. Setting the rate here, once, is what the rate counts in the tests rely
    // on.
    void SetUp() override {
        spyHost = &host;
        synth = std::make_unique<SpyProduct>(&spyCallback);
        synth->open();
        synth->setSampleRate(48000.0f);
    }
    void TearDown() override {
        synth.reset();
        spyHost = nullptr;
    }
    // The buffer is filled with 'x' first, so a name written without its terminator would come
    // back with a tail and fail the comparison.
    std::string name(int32_t h) {
        char text[64];
        std::memset(text, 'x', sizeof(text));
        synth->getParameterName(h, text);
        return text;
    }

    testing_os::TestFolder config;
    // Points the configuration folder at a temporary one while the product lives. It is declared
    // before synth, and so outlives it even when TearDown does not run.
    testing_os::ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().c_str()};
    SpyHost host;
    std::unique_ptr<SpyProduct> synth;
};

TEST_F(HostParameterTest, NamesOfVisibleHiddenAndReservedRows) {
    const struct {
        int32_t h;
        const char* want;
    } cases[] = {{0, "Level"},   {67, "unused"},     {80, "hidden"},  {200, "reserved"},
                 {256 + 5, "-"}, {256 + 1, "Shape"}, {-1, "reserved"}};
    for (const auto& c : cases)
        EXPECT_EQ(name(c.h), c.want) << c.h;
}

TEST_F(HostParameterTest, HostTextsAreBoundedAndTerminated) {
    SpyModule& g = synth->global;
    g.setParameterString(0, SpyModule::kShape, "Saw");
    // The extra eight bytes act as a fence: they keep their 'x' unless a text runs past the host's
    // limit.
    char text[vst::kMaxHostText + 8];
    std::memset(text, 'x', sizeof(text));
    synth->dispatcher(vst::effGetParamDisplay, 1, 0, text, 0.0f);
    EXPECT_LT(std::strlen(text), vst::kMaxHostText);
    EXPECT_EQ(text[vst::kMaxHostText + 1], 'x') << "nothing written past 24 bytes";
    std::memset(text, 'x', sizeof(text));
    synth->dispatcher(vst::effGetParamLabel, 0, 0, text, 0.0f);
    // The label request is answered with the row's name, not with the unit "%".
    EXPECT_STREQ(text, "Level");
}

TEST_F(HostParameterTest, SetterRouting) {
    SpyModule& g = synth->global;
    // Without a sounding note the module would not be told of the change and the count below would
    // stay put.
    g.playPart(0);
    int applied = g.applied.load();
    synth->setParameter(0, 1.0f);
    EXPECT_EQ(g.getParameterValue(0, SpyModule::kLevel), 100);
    EXPECT_EQ(g.applied.load(), applied + 2) << "the module's own notice, then the host row's";
    EXPECT_EQ(synth->changes.back(), (std::pair<int32_t, int32_t>{0, SpyModule::kLevel}));
    ASSERT_FALSE(synth->editorRows.empty());

    applied = g.applied.load();
    synth->setParameter(3, 1.0f); // read-only
    EXPECT_EQ(g.getParameterValue(0, SpyModule::kSwitch), 0);
    synth->setParameter(67, 1.0f); // the notification row
    EXPECT_EQ(g.getParameterValue(0, SpyModule::kSwitch), 0);
    EXPECT_EQ(g.applied.load(), applied);

    // Part 1 has no instrument: nothing but the controller feedback may come of it.
    CmdBuffer_c& queue = synth->audioQueueForTest();
    HoldData_c record;
    // Empties the queue of whatever the earlier setters left, so that the records checked below
    // come from the next call alone.
    while (queue.pop(record)) {
    }
    const size_t changes = synth->changes.size();
    const size_t editorRows = synth->editorRows.size();
    // Index 256 is row 0 of part 1. The row names the same global module, so a setter that skipped
    // the instrument check would pull Level from 100 down to 0.
    synth->setParameterNormalized(256 + 0, 0.0f);
    EXPECT_EQ(synth->changes.size(), changes);
    EXPECT_EQ(synth->editorRows.size(), editorRows);
    EXPECT_EQ(g.getParameterValue(0, SpyModule::kLevel), 100);
    EXPECT_EQ(g.applied.load(), applied);
    ASSERT_TRUE(queue.pop(record));
    EXPECT_EQ(record.code, kCmdControllerFeedback);
    EXPECT_EQ(record.part, 1);
    EXPECT_EQ(record.value, 0);
    EXPECT_FALSE(queue.pop(record)) << "one record only";
}

// The read-only row and the notification row on the list column, which would take the text:
// only the rows themselves may refuse it.
class ListRowsProduct : public SpyProduct {
public:
    using SpyProduct::SpyProduct;

protected:
    void openProduct() override {
        SpyProduct::openProduct();
        rows[3].column = SpyModule::kShape;
        rows[67].column = SpyModule::kShape;
        // The base class has already loaded the table with the Switch column in both rows, so it
        // is loaded again after the change.
        loadParameterTable(rows);
    }
};

TEST_F(HostParameterTest, AHostTextReachesOnlyRowsTheHostMaySet) {
    ListRowsProduct s(&spyCallback);
    s.open();
    for (const int32_t row : {3, 67}) {
        char text[] = "Tri ";
        EXPECT_EQ(s.dispatcher(vst::effString2Parameter, row, 0, text, 0.0f), 0) << row;
        EXPECT_EQ(s.global.getParameterValue(0, SpyModule::kShape), 0) << row;
    }
    char text[] = "Tri ";
    // The counterpart to the loop: the same text on an ordinary row is accepted and selects entry
    // 1, so the refusals above were not caused by the text.
    EXPECT_EQ(s.dispatcher(vst::effString2Parameter, 1, 0, text, 0.0f), 1);
    EXPECT_EQ(s.global.getParameterValue(0, SpyModule::kShape), 1);
}

TEST_F(HostParameterTest, AutomationReachesTheHostOnlyForVisibleRows) {
    synth->setParameterAutomated(0, 0.5f);
    ASSERT_EQ(host.automated.size(), 1u);
    EXPECT_EQ(host.automated[0].first, 0);
    // Row 68 is the first one past the visible range and row 80 is hidden, while Mute is below 68
    // and still must not be reported.
    for (int32_t row : {68, 80, 4 /* Mute */}) {
        synth->setParameterAutomated(row, 1.0f);
        EXPECT_EQ(host.automated.size(), 1u) << row;
    }
    // Not telling the host does not mean not setting: row 80 was given 1.0, which lands in the
    // column it shares with row 0.
    EXPECT_EQ(synth->global.getParameterValue(0, SpyModule::kLevel), 100) << "row 80 aliases 0";
    EXPECT_FALSE(synth->beginEdit(-3));
    EXPECT_FALSE(synth->beginEdit(80));
    EXPECT_TRUE(synth->beginEdit(0));
}

TEST_F(HostParameterTest, AutomationTellsTheHostOnlyOfWhatWasSet) {
    SpyProduct& s = *synth;
    s.setParameterAutomated(3, 1.0f);  // read-only
    s.setParameterAutomated(67, 1.0f); // the notification row
    s.setHostKindForTest(kHostOrion);  // a host whose values before the first block are stale
    s.setParameterAutomated(0, 0.9f);
    s.setHostKindForTest(kHostUnknown);
    // A product that is not initialised takes no values, so there is nothing to report to the host
    // either.
    s.setInitialisedForTest(false);
    s.setParameterAutomated(0, 0.8f);
    s.setInitialisedForTest(true);
    EXPECT_TRUE(host.automated.empty());
    EXPECT_EQ(s.global.getParameterValue(0, SpyModule::kSwitch), 0);
    EXPECT_EQ(s.global.getParameterValue(0, SpyModule::kLevel), 50);

    // With the obstacles gone the same call gets through. Comparing the whole list shows that none
    // of the refused changes was held back and sent later.
    s.setParameterAutomated(0, 1.0f);
    const std::vector<std::pair<int32_t, float>> want{{0, 1.0f}};
    EXPECT_EQ(host.automated, want);
    EXPECT_EQ(s.global.getParameterValue(0, SpyModule::kLevel), 100);
}

TEST_F(HostParameterTest, AliasesReachTheEditor) {
    synth->editorRows.clear();
    synth->setParameterNormalized(0, 0.25f);
    // One change is reported for the row that was set and then for its alias, so an editor control
    // bound to either row is refreshed.
    const std::vector<int32_t> want{0, 80};
    EXPECT_EQ(synth->editorRows, want);
    const int32_t* aliases = synth->getParameterAliases(80);
    ASSERT_NE(aliases, nullptr);
    EXPECT_EQ(aliases[0], 0);
}

TEST_F(HostParameterTest, StepsAndTheStepQueryChangesNothing) {
    SpyModule& g = synth->global;
    g.setParameterValue(0, SpyModule::kShape, 2); // the list's last entry
    const int applied = g.applied.load();
    const size_t changes = synth->changes.size();
    const float x = synth->getParameterNormalized(1);
    // The list is at its last entry, so a step up has nowhere to go and the answer is a distance
    // of 0, not a wrap to the first entry.
    EXPECT_EQ(synth->getParameterStep(1, x, 1), 0.0f);
    EXPECT_EQ(g.applied.load(), applied) << "the query must not touch the live parameter";
    EXPECT_EQ(synth->changes.size(), changes);
    synth->stepParameter(1, 1);
    EXPECT_EQ(g.getParameterValue(0, SpyModule::kShape), 2);
    synth->stepParameter(1, -1);
    EXPECT_EQ(g.getParameterValue(0, SpyModule::kShape), 1);

    g.setParameterValue(0, SpyModule::kLevel, 50); // curve 4: steps are not uniform
    // A step counts in parameter values, not in normalised distance: 50 + 1 gives 51, and 51 - 3
    // gives 48, whatever the curve does in between.
    synth->stepParameter(0, 1);
    EXPECT_EQ(g.getParameterValue(0, SpyModule::kLevel), 51);
    synth->stepParameter(0, -3);
    EXPECT_EQ(g.getParameterValue(0, SpyModule::kLevel), 48);
}

TEST_F(HostParameterTest, RowsAreInitialisedWhenComplete) {
    // Rows 0 and 1 are the framework's settings; the spies follow.
    EXPECT_EQ(synth->getModuleRowCount(), 4);
    EXPECT_EQ(synth->findRowOfModule(&synth->global), synth->globalRow);
    EXPECT_EQ(synth->voices[3].defines, 1);
    // All instances of a row share one parameter set, so a value set through one voice is seen by
    // the others.
    EXPECT_EQ(synth->voices[3].getParameterSet(), synth->voices[0].getParameterSet());
    EXPECT_EQ(synth->voices[3].rates, 1) << "the known rate reaches every instance";

    SpyModule late[8];
    int32_t row = -1;
    // Room is reserved for eight instances but only the first is given. Filling the last slot
    // completes the row, even with gaps between.
    ASSERT_TRUE(synth->registerModuleRow(row, &late[0], 9, 8));
    EXPECT_EQ(late[0].defines, 0) << "not before the last slot";
    EXPECT_TRUE(synth->setModuleRowEntry(row, 7, &late[7]));
    EXPECT_EQ(late[0].defines, 1);
    EXPECT_EQ(late[7].defines, 1);
    EXPECT_EQ(late[3].defines, 0) << "empty slots are skipped";
    // Slots run from 0 to 7, so 8 is out of range, and a null module is refused as well.
    EXPECT_FALSE(synth->setModuleRowEntry(row, 8, &late[1]));
    EXPECT_FALSE(synth->setModuleRowEntry(row, 1, nullptr));
}

TEST_F(HostParameterTest, The161stRegistrationIsRefused) {
    std::vector<std::unique_ptr<SpyModule>> extra;
    int32_t row = -1;
    // The product has four rows already, so this loop fills only what remains up to the limit.
    while (synth->getModuleRowCount() < ModuleRegistry_c::kMaxRows) {
        extra.push_back(std::make_unique<SpyModule>());
        ASSERT_TRUE(synth->registerModuleRow(row, extra.back().get(), 0, 1));
    }
    SpyModule one;
    // A value no registration would hand out, to show that a refused call leaves the caller's row
    // number alone.
    row = -42;
    EXPECT_FALSE(synth->registerModuleRow(row, &one, 0, 1));
    EXPECT_FALSE(synth->registerModuleArray(row, &one, sizeof(SpyModule), 0, 1));
    EXPECT_EQ(row, -42);
    EXPECT_EQ(synth->getModuleRowCount(), ModuleRegistry_c::kMaxRows);
}

TEST_F(HostParameterTest, OutputRoutes) {
    SpyProduct& s = *synth;
    // The two addresses are markers to tell the buffers apart; the test compares them and never
    // reads through them.
    InBuffer2_c* a = reinterpret_cast<InBuffer2_c*>(0x1000);
    InBuffer2_c* b = reinterpret_cast<InBuffer2_c*>(0x2000);
    s.applyOutputRoutes(0); // no global set: nothing
    EXPECT_EQ(s.voices[0].getOutputBuffer(0), nullptr);

    s.addOutputRoute("first", s.voiceRow, a, 1, -1, 0);
    // Row, buffer and selector match the first route. The different name and the 5 do not make it
    // a new one.
    s.addOutputRoute("same again", s.voiceRow, a, 5, -1, 0); // duplicate: ignored
    // This route applies only while the global module's Shape is 2; the -1 in the routes above
    // means no selector, so they always apply.
    s.addOutputRoute("shape 2", s.voiceRow, b, 2, SpyModule::kShape, 2);
    s.setGlobalSetForTest(&s.global);
    // Shape is still 0 here, so the second route stays out and the unconditional one sets the
    // buffer.
    s.applyOutputRoutes(0);
    EXPECT_EQ(s.voices[5].getOutputBuffer(0), a) << "selector does not match";
    s.global.setParameterValue(0, SpyModule::kShape, 2);
    s.applyOutputRoutes(0);
    EXPECT_EQ(s.voices[5].getOutputBuffer(0), b) << "the later applying route wins";
    EXPECT_EQ(s.getOutputRouteCount(), 2);
}

TEST_F(HostParameterTest, WalksKeepTheirOwnCursor) {
    SpyProduct& s = *synth;
    for (SpyModule& v : s.voices)
        v.playPart(0);
    s.voices[0].nested = true;
    // Starting the notes may already have applied parameters, so the counters go back to zero
    // before the walk under test.
    for (SpyModule& v : s.voices)
        v.applied = 0;
    // The first voice's reaction starts a walk of its own over the same row.
    s.applyParameterToRow(&s.voices[0], 0, SpyModule::kLevel);
    // Each voice counts two: Level from the outer walk and Switch from the inner one. If the walks
    // shared a cursor, the inner one would leave it at the end and the outer would stop early.
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(s.voices[i].applied.load(), 2) << "voice " << i << " missed the outer walk";

    RowWalk walk;
    Part_c* p = nullptr;
    int yielded = 0;
    // The cursor lives in the caller's RowWalk, and restart is true for the first call only;
    // passing true again would begin at the first instance each time.
    for (bool restart = true; s.findModuleInstance(walk, restart, 1, &s.voices[0], p);
         restart = false)
        ++yielded;
    EXPECT_EQ(yielded, 0) << "no voice plays part 1";
}

TEST_F(HostParameterTest, TwoThreadsSettingOnePart) {
    SpyModule& g = synth->global;
    g.playPart(0);
    std::atomic<bool> go{false};
    auto writer = [&](float value) {
        while (!go)
            std::this_thread::yield();
        for (int i = 0; i < 200; ++i)
            synth->setParameterNormalized(0, value);
    };
    // Both values are set once on a single thread to learn what they map to, because the curve
    // makes the result hard to state by hand.
    synth->setParameterNormalized(0, 0.2f);
    const int32_t low = synth->global.getParameterValue(0, SpyModule::kLevel);
    synth->setParameterNormalized(0, 0.8f);
    const int32_t high = synth->global.getParameterValue(0, SpyModule::kLevel);
    g.watchLevel = true;
    const int applied = g.applied.load();
    std::thread a(writer, 0.2f), b(writer, 0.8f);
    // Both writers spin until this point, so that they overlap instead of one finishing while the
    // other is still being created.
    go = true;
    a.join();
    b.join();
    g.watchLevel = false;
    // Each set is applied twice, once by the module's own notice and once for the host row, so two
    // writers of 200 sets give 800.
    EXPECT_EQ(g.applied.load() - applied, 2 * 2 * 200);
    EXPECT_EQ(g.torn.load(), 0) << "a setter changed the part while another applied its change";
    const int32_t v = g.getParameterValue(0, SpyModule::kLevel);
    EXPECT_TRUE(v == low || v == high) << v;
    // The idle timer's tick raises the count while it runs: the setters must have left it as
    // they found it once that tick is over.
    EXPECT_TRUE(waitFor([&] { return synth->getHostCallCount() == 0; }));
}

} // namespace

namespace {

TEST_F(HostParameterTest, ReopenGivesEveryInstanceItsRowsNewSet) {
    SpyProduct& s = *synth;
    // Leaves a value that differs from the default of 50, so a set that survived the reopening
    // would be noticed.
    s.voices[2].setParameterValue(0, SpyModule::kLevel, 99);
    s.close();
    s.resume(); // opens again and registers the rows anew
    EXPECT_EQ(s.getModuleRowCount(), 4);
    EXPECT_EQ(s.voices[7].getParameterSet(), s.voices[0].getParameterSet());
    EXPECT_EQ(s.voices[2].getParameterValue(0, SpyModule::kLevel), 50);
    // Row 2 names the first voice, and the result is read through the last one: it arrives there
    // only if both hold the same new set.
    s.setParameterNormalized(2, 1.0f);
    EXPECT_EQ(s.voices[7].getParameterValue(0, SpyModule::kLevel), 100);
}

} // namespace

namespace {

TEST_F(HostParameterTest, TempoReachesEveryInstanceAsTheHostGaveIt) {
    SpyProduct& s = *synth;
    // Neighbouring floats near 120 are about 0.0000076 apart, so this tempo would become exactly
    // 120 if it passed through a float.
    const double tempo = 120.000001; // no float is this close
    s.setTempo(tempo);
    EXPECT_EQ(s.global.tempoSeen, tempo);
    for (const SpyModule& v : s.voices)
        EXPECT_EQ(v.tempoSeen, tempo);
    // 1e39 is finite as a double but beyond the largest float, about 3.4e38, so a check for
    // infinity made before narrowing would let it through. NaN fails every ordered comparison and
    // needs a test that allows for that.
    for (double absurd : {1e39, std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN()}) {
        s.setTempo(absurd);
        EXPECT_FLOAT_EQ(s.voices[3].getTempo(), 120.0f) << absurd;
    }
}

} // namespace
