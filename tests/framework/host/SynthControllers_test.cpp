// The plug-in's controller path, through a small product with one module and a row for the
// controller settings: controllers driving parameters absolutely and in relative steps against a
// fake clock, the rows no controller may reach, a busy part, feedback bytes to the host, learning
// from the editor, the mode commands at idle with scripted questions and file choices, the store
// at resume, idle and close, two instances sharing the store, and the NRPN program and bank steps.
#include "framework/host/Synth.h"

#include "platform/os/Clock.h"
#include "platform/os/Dialogs.h"
#include "tests/platform/os/TestFolder.h"
#include "tests/support/LockHolder.h"
#include "tests/support/NoIdleTimer.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct MidiOut {
    uint8_t bytes[3];
    int32_t byteSize;
    int32_t events; // in the list it came in
    bool operator==(const MidiOut& o) const {
        return std::memcmp(bytes, o.bytes, 3) == 0 && byteSize == o.byteSize && events == o.events;
    }
    friend void PrintTo(const MidiOut& m, std::ostream* os) {
        *os << std::hex << int(m.bytes[0]) << " " << int(m.bytes[1]) << " " << int(m.bytes[2]);
    }
};
std::vector<MidiOut>* sentToHost = nullptr;
// What the host does once it has taken the plug-in's events.
std::function<void()> afterSentToHost;

intptr_t hostCallback(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void* ptr, float) {
    switch (opcode) {
    case vst::audioMasterVersion:
        return 2400;
    case vst::audioMasterCanDo:
        return std::strcmp(static_cast<const char*>(ptr), "supplyIdle") == 0;
    case vst::audioMasterProcessEvents: {
        const auto* list = static_cast<const vst::VstEvents*>(ptr);
        for (int32_t i = 0; sentToHost && i < list->numEvents; ++i) {
            const auto* e = reinterpret_cast<const vst::VstMidiEvent*>(list->events[i]);
            sentToHost->push_back(
                {{uint8_t(e->midiData[0]), uint8_t(e->midiData[1]), uint8_t(e->midiData[2])},
                 e->byteSize,
                 list->numEvents});
        }
        if (afterSentToHost)
            afterSentToHost();
        return 1;
    }
    default:
        return 0;
    }
}

std::atomic<uint32_t> fakeNow{os::kClockStartMs};
uint32_t fakeClock() {
    return fakeNow.load();
}

class ControlModule : public Part_c {
public:
    static constexpr int32_t kLevel = 1, kShape = 2, kPath = 3, kFine = 4;
    uint32_t getTypeId() const override { return typeCode("CTL0"); }
    void defineParameters(ParaSetCell& cell, int32_t rows) override {
        if (!acquireParameterSet(cell, rows, 5))
            return;
        Parameter_c* row = parameterSet->getRow(0);
        row[0].defineNumber("Version", "", 0.0f, 200, 9900, 2, 200, 0);
        row[kLevel].defineNumber("Level", "", 0.0f, 0, 100, 0, 50, 0);
        row[kShape].defineList("Shape", "", 0, 2, 4, 0, "Sin Tri Saw ", nullptr);
        row[kPath].defineString("Path", true, true, "");
        row[kFine].defineNumber("Fine", "", 0.0f, 0, 1000, 0, 500, 0);
        parameterSet->replicateFirstRow();
    }
    // A path's change is where a real module would read or write a file.
    void parameterChanged(int32_t row, int32_t column) override {
        if (column == kPath)
            ++pathChanges;
        Part_c::parameterChanged(row, column);
    }
    int pathChanges = 0;
};

class ControllerSynth : private NoIdleTimer, public Synth {
public:
    static constexpr int32_t kRows = 100, kVisible = 68;
    static constexpr int32_t kLevelRow = 0, kShapeRow = 1, kPathRow = 2, kLockedRow = 3,
                             kFineRow = 4, kUnmappedRow = 5, kModeRow = 70;
    ControllerSynth()
        : Synth(SynthSettings{.host = &hostCallback,
                              .programMemoryCount = 1,
                              .hostProgramCount = 128,
                              .tableRows = kRows,
                              .hostParamsPerPart = kVisible,
                              .paramStride = 256,
                              .partCount = 1,
                              .voiceCount = 8,
                              .outputMaximum = 1,
                              .effectName = "Kovra Test",
                              .acceptedPluginIds = "KTST",
                              .versionText = "1.0",
                              .productName = "Kovra"}) {
        rowsEditor.rows = &editorRows;
        setEditorLink(&rowsEditor);
    }

    ControlModule module;
    Instrument_c instrument;
    HostParamRow rows[kRows];
    int32_t moduleRow = -1;
    int installs = 0;
    bool loadingAtInstall = false;
    std::vector<std::pair<int32_t, int32_t>> presets, banks;
    std::vector<int32_t> editorRows;

    HVX2_c& hvx() { return hvx2; }
    SynGlo_c& synthWide() { return synGlo; }
    SynGloIns_c& perPart() { return synGloIns; }
    CmdBuffer_c& idleQueue() { return toIdleQueue; }
    void setControllerRow(int32_t row) { hostParameters.setLearnExemptRows(row, -1); }
    int32_t level() const { return module.getParameterValue(0, ControlModule::kLevel); }
    int32_t fine() const { return module.getParameterValue(0, ControlModule::kFine); }
    // The instrument hands a controller message to the plug-in as the audio thread does.
    void cc(int32_t channel, int32_t controller, int32_t value) {
        instrument.handleMidi(uint8_t(0xB0 + channel), uint8_t(controller), uint8_t(value), false);
    }
    void render() {
        std::vector<float> l(64), r(64);
        float* outs[2] = {l.data(), r.data()};
        processReplacing(nullptr, outs, 64);
    }
    void setMode(int32_t mode) { setParameterAutomated(kModeRow, float(mode) / 6.0f); }

protected:
    void openProduct() override {
        registerModuleRow(moduleRow, &module, 7, 1);
        for (int32_t i = 0; i < kRows; ++i)
            rows[i] = HostParamRow{i, "-", 0, -1, 0, nullptr, -1, 0};
        rows[kLevelRow] = HostParamRow{0, "Level", 1, -1, 0, &module, ControlModule::kLevel, 0};
        rows[kShapeRow] = HostParamRow{1, "Shape", 1, -1, 0, &module, ControlModule::kShape, 0};
        rows[kPathRow] = HostParamRow{2, "Path", 0, -1, 0, &module, ControlModule::kPath, 0};
        rows[kLockedRow] = HostParamRow{3, "Locked", 0, -1, 0, &module, ControlModule::kLevel, 1};
        rows[kFineRow] = HostParamRow{4, "Fine", 1, -1, 0, &module, ControlModule::kFine, 0};
        rows[kModeRow] = HostParamRow{70, "-", 0, 0, 0, &hvx2, HVX2_c::kMode, 0};
        loadParameterTable(rows);
        hostParameters.setLearnExemptRows(kModeRow, -1);
        instrument.init(this, 0, voiceCount, false);
        parts[0] = &instrument;
        initialised.store(isAllocated());
    }
    void initDefaultControllerMap() override {
        ++installs;
        loadingAtInstall = loading.load();
        hvx2.resetAll();
        hvx2.assign(0, 7, 0, kLevelRow, false);
        hvx2.assign(0, 8, 0, kFineRow, false);
        hvx2.storeFactorySet();
    }
    void selectPartPreset(int32_t part, int32_t n) override { presets.emplace_back(part, n); }
    void selectPartBank(int32_t part, int32_t n) override { banks.emplace_back(part, n); }
    struct RowsEditor : NullEditorLink_c {
        std::vector<int32_t>* rows = nullptr;
        void updateParameter(int32_t row, bool) override { rows->push_back(row); }
    } rowsEditor;
};

// Asks another thread whether the part's parameter lock is free while a question is open.
class LockProbeDialogs final : public os::Dialogs {
public:
    Instrument_c* instrument = nullptr;
    std::vector<bool> answers;
    std::vector<std::string> asked;
    std::vector<bool> lockWasFree;
    std::vector<std::string> files;

    void showError(std::string_view, std::string_view) override {}
    bool askYesNo(std::string_view caption, std::string_view) override {
        asked.emplace_back(caption);
        bool free = false;
        std::thread([&] {
            free = instrument->parameterLock.tryLock();
            if (free)
                instrument->parameterLock.unlock();
        }).join();
        lockWasFree.push_back(free);
        if (answers.empty())
            return false;
        const bool yes = answers.front();
        answers.erase(answers.begin());
        return yes;
    }
    std::string chooseFile(os::FileChoice, std::string_view caption, std::string_view,
                           std::string_view) override {
        asked.emplace_back(caption);
        if (files.empty())
            return {};
        std::string path = files.front();
        files.erase(files.begin());
        return path;
    }
};

class SynthControllersTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakeNow = os::kClockStartMs;
        os::setClockForTest(&fakeClock);
        os::setDialogsForTest(&dialogs);
        sentToHost = &sent;
        s = started();
    }
    void TearDown() override {
        afterSentToHost = nullptr;
        s.reset();
        sentToHost = nullptr;
        os::setDialogsForTest(nullptr);
        os::setClockForTest(nullptr);
    }
    std::unique_ptr<ControllerSynth> started() {
        auto synth = std::make_unique<ControllerSynth>();
        synth->open();
        synth->setSampleRate(44100.0f);
        synth->setBlockSize(64);
        synth->resume();
        dialogs.instrument = &synth->instrument;
        return synth;
    }
    std::vector<std::pair<int32_t, int32_t>> used() const {
        std::vector<std::pair<int32_t, int32_t>> out;
        CCAss_c slot;
        for (int32_t k = 0; k < HVX2_c::kSlots && s->hvx().getSlot(k, slot); ++k)
            if (slot.inUse())
                out.emplace_back(slot.CCIdx, slot.EditIdx);
        return out;
    }

    testing_os::TestFolder config;
    testing_os::ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().c_str()};
    LockProbeDialogs dialogs;
    std::vector<MidiOut> sent;
    std::unique_ptr<ControllerSynth> s;
};

TEST_F(SynthControllersTest, ControllersDriveTheirParameters) {
    struct Case {
        int32_t channel, controller, value, wantLevel;
    };
    const Case cases[] = {
        {0, 7, 127, 100}, {0, 7, 0, 0}, {0, 7, 64, 50}, {1, 7, 127, 50}, // another channel
        {0, 9, 127, 50},                                                 // no slot
    };
    for (const Case& c : cases) {
        s->cc(c.channel, c.controller, c.value);
        EXPECT_EQ(s->level(), c.wantLevel) << c.channel << "/" << c.controller << "=" << c.value;
    }
    EXPECT_EQ(s->editorRows, (std::vector<int32_t>{0, 3, 0, 3, 0, 3}))
        << "the editor hears of the row and its alias";

    // A read-only row takes no host value, but a controller writes the module directly.
    s->hvx().assign(0, 10, 0, ControllerSynth::kLockedRow, false);
    s->setParameterAutomated(ControllerSynth::kLockedRow, 1.0f);
    EXPECT_EQ(s->level(), 50);
    s->cc(0, 10, 127);
    EXPECT_EQ(s->level(), 100);

    // Without a row for their settings a product has no controller assignments.
    s->setControllerRow(-1);
    s->cc(0, 7, 0);
    EXPECT_EQ(s->level(), 100);
}

TEST_F(SynthControllersTest, RelativeStepsAccelerate) {
    HVX2_c& hvx = s->hvx();
    hvx.assign(0, 1, 0, ControllerSynth::kLevelRow, false); // NRPN 0/1
    hvx.assign(0, 2, 0, ControllerSynth::kFineRow, false);  // NRPN 0/2
    s->cc(0, 99, 0);
    s->cc(0, 98, 1);
    struct Step {
        uint32_t afterMs;
        int32_t controller, wantLevel;
    };
    const Step steps[] = {
        {1000, 96, 51},               // one integer step
        {600, 96, 52},  {20, 96, 57}, // accelerated: at least 0.05
        {20, 97, 52},   {600, 97, 51},
    };
    for (const Step& step : steps) {
        fakeNow += step.afterMs;
        s->cc(0, step.controller, 1);
        EXPECT_EQ(s->level(), step.wantLevel)
            << step.afterMs << " ms, controller " << step.controller;
    }
    // A range beyond 512 values is stepped as if it had 512.
    s->cc(0, 98, 2);
    fakeNow += 1000;
    s->cc(0, 96, 1);
    EXPECT_EQ(s->fine(), 502);
    EXPECT_EQ(s->level(), 51);
}

TEST_F(SynthControllersTest, SlotsFromElsewhereAreServedOrPassedOver) {
    HVX2_c& hvx = s->hvx();
    hvx.resetAll();
    hvx.assign(0, 9, 0, ControllerSynth::kUnmappedRow, false);
    hvx.assign(0, 9, 0, 150, false); // beyond the table: a file from another product
    hvx.assign(0, 9, 0, ControllerSynth::kLevelRow, false);
    s->cc(0, 9, 127);
    EXPECT_EQ(s->level(), 100);

    // A part beyond the plug-in's (a file from a larger setup) is its last part.
    hvx.resetAll();
    hvx.assign(0, 9, 1000, ControllerSynth::kLevelRow, false);
    s->cc(0, 9, 0);
    EXPECT_EQ(s->level(), 0);
}

TEST_F(SynthControllersTest, RowsThatDoFileWorkAreNeverReached) {
    HVX2_c& hvx = s->hvx();
    EXPECT_EQ(hvx.assign(0, 11, 0, ControllerSynth::kPathRow, false), HVX2_c::kNoSlot);
    EXPECT_EQ(hvx.assign(0, 12, 0, ControllerSynth::kModeRow, false), HVX2_c::kNoSlot);
    // A file or an older store may still hold such slots.
    CCAss_c slot;
    slot.Mode = 1;
    slot.CCIdx = 11;
    slot.EditIdx = ControllerSynth::kPathRow;
    hvx.setSlot(2, slot);
    slot.CCIdx = 12;
    slot.EditIdx = ControllerSynth::kModeRow;
    hvx.setSlot(3, slot);
    s->module.setParameterString(0, ControlModule::kPath, "/p/a.TUN");
    s->module.pathChanges = 0;
    s->cc(0, 11, 127);
    s->cc(0, 12, 127);
    char path[kParamTextSize];
    s->module.getParameterString(0, ControlModule::kPath, path);
    EXPECT_STREQ(path, "/p/a.TUN");
    EXPECT_EQ(s->module.pathChanges, 0);
    EXPECT_EQ(hvx.getParameterValue(0, HVX2_c::kMode), HVX2_c::kModeOff);
    EXPECT_EQ(s->idleQueue().pending(), 0) << "no command for idle";
    s->idle();
    EXPECT_TRUE(dialogs.asked.empty());

    // Nor through an alias of a row they may reach.
    s->addParameterAlias(ControllerSynth::kLevelRow, ControllerSynth::kPathRow);
    s->cc(0, 7, 127);
    EXPECT_EQ(s->level(), 100);
    EXPECT_EQ(s->module.pathChanges, 0);
}

TEST_F(SynthControllersTest, ABusyPartGetsTheValueAtTheNextBlock) {
    std::mutex m;
    std::condition_variable cv;
    bool locked = false, release = false;
    std::thread holder([&] {
        s->instrument.parameterLock.lock();
        std::unique_lock<std::mutex> guard(m);
        locked = true;
        cv.notify_all();
        // A controller path that waited for the lock would get it only after this gives up.
        cv.wait_for(guard, std::chrono::seconds(10), [&] { return release; });
        s->instrument.parameterLock.unlock();
    });
    {
        std::unique_lock<std::mutex> guard(m);
        cv.wait(guard, [&] { return locked; });
    }
    s->cc(0, 7, 127);
    s->cc(0, 7, 10); // the newest value wins
    const int32_t whileBusy = s->level();
    s->render();
    const int32_t afterBusyBlock = s->level();
    {
        std::lock_guard<std::mutex> guard(m);
        release = true;
    }
    cv.notify_all();
    holder.join();
    EXPECT_EQ(whileBusy, 50) << "the audio thread must not wait for the lock";
    EXPECT_EQ(afterBusyBlock, 50);
    s->render();
    EXPECT_EQ(s->level(), 7);
    s->render();
    EXPECT_EQ(s->level(), 7);
}

TEST_F(SynthControllersTest, FeedbackToTheHost) {
    HVX2_c& hvx = s->hvx();
    s->setParameterAutomated(ControllerSynth::kLevelRow, 0.75f);
    s->render();
    EXPECT_EQ(sent, (std::vector<MidiOut>{{{0xB0, 7, 95}, 24, 1}}));

    hvx.assign(2, 20, 0, ControllerSynth::kLevelRow, true);
    hvx.assign(0, 261, 0, ControllerSynth::kLevelRow, true); // keyed by an NRPN: nothing to send
    sent.clear();
    s->setParameterAutomated(ControllerSynth::kLevelRow, 0.25f);
    s->render();
    EXPECT_EQ(sent, (std::vector<MidiOut>{{{0xB0, 7, 32}, 24, 1}, {{0xB2, 20, 32}, 24, 1}}));

    sent.clear();
    s->cc(0, 7, 100);
    s->render();
    EXPECT_TRUE(sent.empty()) << "a controller's own change is not echoed";

    s->postAudioCommand(kCmdControllerFeedback, -1, -1);
    s->render();
    EXPECT_EQ(sent, (std::vector<MidiOut>{{{0xB0, 7, 99}, 24, 1}, // level 78
                                          {{0xB0, 8, 64}, 24, 1}, // fine 500
                                          {{0xB2, 20, 99}, 24, 1}}));

    sent.clear();
    s->synthWide().setParameterValue(0, SynGlo_c::kMidiCcMode, 0); // "receive only"
    s->setParameterAutomated(ControllerSynth::kLevelRow, 0.5f);
    s->postAudioCommand(kCmdControllerFeedback, -1, -1);
    s->render();
    EXPECT_TRUE(sent.empty());
}

// A host that answers every controller it is sent with a new value of that parameter (its
// automation following the feedback) keeps the to-audio queue filled while the block drains it.
// A block carries out only what was queued when it began, so each block sends one controller.
TEST_F(SynthControllersTest, ABlockCarriesOutOnlyWhatWasQueuedWhenItBegan) {
    s->render(); // what the start queued
    sent.clear();
    int32_t answers = 0;
    constexpr int32_t kEnough = 1000; // where a drain that would never end is stopped
    afterSentToHost = [&] {
        if (++answers < kEnough)
            s->setParameter(ControllerSynth::kLevelRow, float(answers % 100) / 100.0f);
    };
    s->setParameter(ControllerSynth::kLevelRow, 0.5f);
    for (int32_t block = 1; block <= 3; ++block) {
        s->render();
        EXPECT_EQ(sent.size(), size_t(block)) << "after block " << block;
    }
    afterSentToHost = nullptr;
    s->render();
    EXPECT_EQ(sent.size(), 4u) << "the last answer's feedback";
    s->render();
    EXPECT_EQ(sent.size(), 4u);
}

// Ardour automates on its process thread. There the host's setter waits for no lock: a part
// whose parameter lock another thread holds takes the value at the next block, the newest one.
TEST_F(SynthControllersTest, AHostValueOnTheAudioThreadWaitsForTheNextBlockNotForTheLock) {
    s->render(); // this thread renders: it is the audio thread
    sent.clear();
    auto busy = std::make_unique<LockHolder>(s->instrument.parameterLock);
    const auto before = std::chrono::steady_clock::now();
    s->setParameter(ControllerSynth::kLevelRow, 1.0f);
    s->setParameter(ControllerSynth::kFineRow, 0.2f);
    s->setParameter(ControllerSynth::kLevelRow, 0.3f); // the newest value wins
    const auto waited = std::chrono::steady_clock::now() - before;
    const int32_t whileBusy = s->level();
    s->render();
    const int32_t afterBusyBlock = s->level();
    busy.reset();
    EXPECT_LT(waited, std::chrono::seconds(5)) << "the audio thread waited for the lock";
    EXPECT_EQ(whileBusy, 50);
    EXPECT_EQ(afterBusyBlock, 50);
    EXPECT_TRUE(sent.empty()) << "no feedback for a value not yet set";
    s->render();
    EXPECT_EQ(s->level(), 30);
    EXPECT_EQ(s->fine(), 200);
    s->render();
    EXPECT_EQ(s->level(), 30);
    EXPECT_EQ(sent, (std::vector<MidiOut>{{{0xB0, 7, 38}, 24, 1}, {{0xB0, 8, 25}, 24, 1}}))
        << "the feedback follows the values as they are set";

    // A value set at once after one was held back is the newer one.
    busy = std::make_unique<LockHolder>(s->instrument.parameterLock);
    s->setParameter(ControllerSynth::kLevelRow, 1.0f);
    busy.reset();
    s->setParameter(ControllerSynth::kLevelRow, 0.6f);
    EXPECT_EQ(s->level(), 60);
    s->render();
    EXPECT_EQ(s->level(), 60) << "the held-back value came after the newer one";

    // Also when the newer one is set on another thread (the host's GUI thread, as the user
    // turns the control): the one held back is older, and is not set after it.
    busy = std::make_unique<LockHolder>(s->instrument.parameterLock);
    s->setParameter(ControllerSynth::kLevelRow, 1.0f);
    busy.reset();
    std::thread([&] { s->setParameter(ControllerSynth::kLevelRow, 0.7f); }).join();
    EXPECT_EQ(s->level(), 70);
    s->render();
    EXPECT_EQ(s->level(), 70) << "the held-back value came after one set on another thread";

    // A host may render from several process threads in turn and automate on any of them.
    std::thread([&] { s->render(); }).join();
    busy = std::make_unique<LockHolder>(s->instrument.parameterLock);
    const auto again = std::chrono::steady_clock::now();
    s->setParameter(ControllerSynth::kLevelRow, 0.9f);
    EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::seconds(5));
    busy.reset();
    EXPECT_EQ(s->level(), 70);
    s->render();
    EXPECT_EQ(s->level(), 90);
}

// A host's pool of process threads, one per processor (Ardour's default), renders an instance on
// whichever thread is free: every one of them, back on duty, still does not wait for a busy part.
TEST_F(SynthControllersTest, EveryThreadOfALargeProcessPoolIsKnownAsAnAudioThread) {
    constexpr int32_t kPool = 48;
    std::mutex m;
    std::condition_variable cv;
    int32_t turn = 0;
    bool busyPart = false;
    std::vector<std::chrono::steady_clock::duration> waited(kPool);
    std::unique_ptr<LockHolder> busy;
    std::vector<std::thread> pool;
    // Each thread renders in its turn; then, with the part busy, each in turn sets a value.
    for (int32_t i = 0; i < kPool; ++i) {
        pool.emplace_back([&, i] {
            std::unique_lock<std::mutex> guard(m);
            cv.wait(guard, [&] { return turn == i; });
            s->render();
            ++turn;
            cv.notify_all();
            cv.wait(guard, [&] { return busyPart && turn == kPool + i; });
            guard.unlock();
            const auto before = std::chrono::steady_clock::now();
            s->setParameter(ControllerSynth::kLevelRow, float(i) / 100.0f);
            waited[size_t(i)] = std::chrono::steady_clock::now() - before;
            guard.lock();
            ++turn;
            cv.notify_all();
        });
    }
    {
        std::unique_lock<std::mutex> guard(m);
        cv.wait(guard, [&] { return turn == kPool; });
        busy = std::make_unique<LockHolder>(s->instrument.parameterLock);
        busyPart = true;
        cv.notify_all();
        // A thread that waits for the part is let go after a second.
        cv.wait_for(guard, std::chrono::seconds(1), [&] { return turn == 2 * kPool; });
    }
    busy.reset();
    for (std::thread& t : pool)
        t.join();
    for (int32_t i = 0; i < kPool; ++i)
        EXPECT_LT(waited[size_t(i)], std::chrono::milliseconds(500)) << "pool thread " << i;
    s->render();
    EXPECT_EQ(s->level(), kPool - 1) << "the newest value";
}

// Calls of one instance's process entries never overlap, so a thread that has rendered before
// but calls the setter while another thread renders is not the audio thread then: it waits for
// a busy part as any other caller does, and leaves the values held back for the next block to
// the thread that renders (a host's pool thread, or a GUI thread given an id a render thread had).
TEST_F(SynthControllersTest, AThreadThatCallsWhileAnotherRendersWaitsForTheLock) {
    s->render();
    sent.clear();
    std::mutex m;
    std::condition_variable cv;
    bool rendered = false, go = false, done = false;
    std::thread second([&] {
        s->render();
        std::unique_lock<std::mutex> guard(m);
        rendered = true;
        cv.notify_all();
        cv.wait(guard, [&] { return go; });
        guard.unlock();
        s->setParameter(ControllerSynth::kLevelRow, 0.3f);
        guard.lock();
        done = true;
        cv.notify_all();
    });
    {
        std::unique_lock<std::mutex> guard(m);
        cv.wait(guard, [&] { return rendered; });
    }
    int32_t levelInsideTheBlock = -1;
    bool setReturned = false;
    // Inside the next block (its first feedback), with the part's lock held elsewhere.
    bool first = true;
    afterSentToHost = [&] {
        if (!std::exchange(first, false))
            return;
        auto busy = std::make_unique<LockHolder>(s->instrument.parameterLock);
        std::unique_lock<std::mutex> guard(m);
        go = true;
        cv.notify_all();
        guard.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        busy.reset();
        guard.lock();
        setReturned = cv.wait_for(guard, std::chrono::seconds(5), [&] { return done; });
        levelInsideTheBlock = s->level();
    };
    s->setParameter(ControllerSynth::kFineRow, 0.2f);
    s->render();
    second.join();
    EXPECT_TRUE(setReturned);
    EXPECT_EQ(levelInsideTheBlock, 30) << "the value was held back by a thread that was not "
                                          "rendering, in the store of the one that was";
    s->render();
    EXPECT_EQ(s->level(), 30);
}

TEST_F(SynthControllersTest, LearningFromTheEditorAndAController) {
    s->setMode(HVX2_c::kModeLearn);
    EXPECT_FALSE(s->hvx().isLearnOn()) << "armed by idle";
    s->idle();
    ASSERT_TRUE(s->hvx().isLearnOn());
    s->setParameterAutomated(ControllerSynth::kShapeRow, 0.0f);
    s->cc(0, 30, 127);
    EXPECT_EQ(s->module.getParameterValue(0, ControlModule::kShape), 2)
        << "the learnt controller drives at once";
    EXPECT_EQ(s->checkControllerLearn(ControllerSynth::kFineRow), 0);
    s->cc(0, 31, 0);
    EXPECT_EQ(s->checkControllerLearn(ControllerSynth::kModeRow), ControllerSynth::kModeRow);
    EXPECT_EQ(s->checkControllerLearn(500), 500);
    s->cc(0, 32, 0);
    EXPECT_EQ(used(), (std::vector<std::pair<int32_t, int32_t>>{{7, 0}, {31, 4}, {30, 1}}))
        << "the Fine row's slot took the second controller; the third found no target";

    s->idle();
    EXPECT_FALSE(s->hvx().isDirty()) << "idle writes what was learnt";
    std::vector<uint8_t> stored;
    EXPECT_TRUE(OsLib_c().readRegHex("KovraHVX2", stored));

    s->close();
    s = started();
    EXPECT_EQ(used(), (std::vector<std::pair<int32_t, int32_t>>{{7, 0}, {31, 4}, {30, 1}}));
    EXPECT_FALSE(s->hvx().isLearnOn()) << "a load leaves learning off";
}

TEST_F(SynthControllersTest, TheMapGoesInOncePerOpenAndInsideTheHandshake) {
    EXPECT_EQ(s->installs, 1);
    EXPECT_TRUE(s->loadingAtInstall) << "the audio thread is kept out while the slots change";
    EXPECT_EQ(s->idleQueue().pending(), 0) << "the load posts no command";
    s->hvx().assign(0, 40, 0, ControllerSynth::kShapeRow, false);
    s->suspend();
    s->resume();
    EXPECT_EQ(s->installs, 1);
    EXPECT_EQ(used().size(), 3u) << "a later resume keeps what was learnt";
    s->close(); // writes it
    s->resume();
    EXPECT_EQ(s->installs, 2);
    EXPECT_EQ(used(), (std::vector<std::pair<int32_t, int32_t>>{{7, 0}, {8, 4}, {40, 1}}));
}

TEST_F(SynthControllersTest, ModeCommandsRunAtIdleWithoutTheParameterLock) {
    dialogs.answers = {false, true};
    s->setMode(HVX2_c::kModeClearAll);
    EXPECT_TRUE(dialogs.asked.empty()) << "not inside the setter";
    s->idle();
    s->setMode(HVX2_c::kModeClearAll);
    s->editorRows.clear();
    s->idle();
    EXPECT_EQ(dialogs.asked, (std::vector<std::string>{"Clear HVX", "Clear HVX"}));
    EXPECT_EQ(dialogs.lockWasFree, (std::vector<bool>{true, true}));
    EXPECT_TRUE(used().empty()) << "cleared on Yes";
    EXPECT_EQ(s->hvx().getParameterValue(0, HVX2_c::kMode), HVX2_c::kModeOff);
    EXPECT_EQ(s->editorRows, (std::vector<int32_t>{ControllerSynth::kModeRow}));

    // The render step's own idle carries no command out: it is the audio thread.
    dialogs.answers = {true};
    s->setMode(HVX2_c::kModeRestoreFactory);
    fakeNow += 2000; // the host's idle counts as missing
    s->render();
    EXPECT_EQ(dialogs.asked.size(), 2u);
    EXPECT_TRUE(used().empty());
    s->idle();
    EXPECT_EQ(dialogs.asked.size(), 3u);
    EXPECT_EQ(used(), (std::vector<std::pair<int32_t, int32_t>>{{7, 0}, {8, 4}}));
}

TEST_F(SynthControllersTest, SaveAndLoadThroughAModuleFile) {
    testing_os::TestFolder folder;
    const std::string path = folder / "My HVX.MOD";
    s->hvx().assign(3, 20, 0, ControllerSynth::kShapeRow, false);
    dialogs.files = {path};
    s->setMode(HVX2_c::kModeSave);
    s->idle();
    EXPECT_EQ(testing_os::readFile(path).substr(0, 4), "2XVH") << "'HVX2', little-endian";
    EXPECT_EQ(s->hvx().getParameterValue(0, HVX2_c::kMode), HVX2_c::kModeOff);
    EXPECT_EQ(s->hvx().getParameterValue(0, HVX2_c::kOnOff), 0);

    dialogs.answers = {true};
    s->setMode(HVX2_c::kModeClearAll);
    s->idle();
    ASSERT_TRUE(used().empty());
    dialogs.files = {path};
    s->setMode(HVX2_c::kModeLoad);
    s->idle();
    EXPECT_EQ(used(), (std::vector<std::pair<int32_t, int32_t>>{{7, 0}, {8, 4}, {20, 1}}));
    EXPECT_EQ(s->hvx().getParameterValue(0, HVX2_c::kMode), HVX2_c::kModeOff);
    EXPECT_EQ(s->hvx().getParameterValue(0, HVX2_c::kOnOff), 0);
    EXPECT_FALSE(s->hvx().isLearnOn());
    EXPECT_FALSE(s->hvx().isDirty()) << "the loaded set is also stored";
    EXPECT_EQ(dialogs.asked, (std::vector<std::string>{"HVX Module Parameters", "Clear HVX",
                                                       "HVX Module Parameters"}));
}

// Two instances of one process share the store. Once A has learnt CC 50 for Shape and stored it,
// each command of B's must store only B's own change; A's assignment stays in the store. A load of
// a file is the one command whose own change is every assignment.
TEST_F(SynthControllersTest, AnotherInstancesCommandsKeepWhatThisOneLearnt) {
    using Used = std::vector<std::pair<int32_t, int32_t>>;
    using Step = std::function<void(ControllerSynth&)>;
    testing_os::TestFolder folder;
    const std::string saved = folder / "B saved.MOD", loaded = folder / "B loaded.MOD";
    auto command = [](int32_t mode) {
        return [mode](ControllerSynth& b) {
            b.setMode(mode);
            b.idle();
        };
    };
    auto onOff = [](int32_t value) {
        return [value](ControllerSynth& b) {
            b.hvx().setParameterValue(0, HVX2_c::kOnOff, value);
            b.idle();
        };
    };
    const Step nothing = [](ControllerSynth&) {};
    struct Case {
        const char* name;
        Step beforeA; // B's part before A learns
        Step afterA;
        Used stored;
    };
    const Used withA{{7, 0}, {8, 4}, {50, 1}};
    const Case cases[] = {
        {"Save", nothing,
         [&](ControllerSynth& b) {
             dialogs.files = {saved};
             command(HVX2_c::kModeSave)(b);
         },
         withA},
        {"Load, cancelled", nothing, command(HVX2_c::kModeLoad), withA},
        {"On", nothing, onOff(1), withA},
        {"Off", nothing, onOff(0), withA},
        {"On, then Off", onOff(1), [&](ControllerSynth& b) { onOff(0)(b); }, withA},
        {"Off as a mode", command(HVX2_c::kModeLearn), command(HVX2_c::kModeOff), withA},
        {"Clear, touching Fine",
         nothing,
         [&](ControllerSynth& b) {
             command(HVX2_c::kModeClear)(b);
             b.checkControllerLearn(ControllerSynth::kFineRow);
             command(HVX2_c::kModeOff)(b);
         },
         {{7, 0}, {50, 1}}},
        {"Clear, touching Shape",
         nothing,
         [&](ControllerSynth& b) {
             command(HVX2_c::kModeClear)(b);
             b.checkControllerLearn(ControllerSynth::kShapeRow);
             b.idle();
         },
         {{7, 0}, {8, 4}}},
        {"learning armed before A learnt",
         command(HVX2_c::kModeLearn),
         [](ControllerSynth& b) {
             b.setParameterAutomated(ControllerSynth::kLevelRow, 0.5f);
             b.cc(0, 60, 64);
             b.idle();
         },
         {{60, 0}, {8, 4}, {50, 1}}},
        {"Load of a file saved before A learnt",
         [&](ControllerSynth& b) {
             dialogs.files = {loaded};
             command(HVX2_c::kModeSave)(b);
         },
         [&](ControllerSynth& b) {
             dialogs.files = {loaded};
             command(HVX2_c::kModeLoad)(b);
         },
         {{7, 0}, {8, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OsLib_c().writeRegString("KovraHVX2", "");
        s = started();
        std::unique_ptr<ControllerSynth> b = started();
        s->idle();
        b->idle();
        c.beforeA(*b);

        s->setMode(HVX2_c::kModeLearn);
        s->idle();
        s->setParameterAutomated(ControllerSynth::kShapeRow, 0.0f);
        s->cc(0, 50, 64);
        s->idle();
        ASSERT_EQ(used(), withA);

        c.afterA(*b);
        b.reset();
        s->close();
        s = started();
        EXPECT_EQ(used(), c.stored) << "what the store holds";
    }
}

TEST_F(SynthControllersTest, NrpnStepsProgramsAndBanks) {
    s->perPart().setParameterValue(0, SynGloIns_c::kProgram, 5);
    struct Step {
        int32_t lsb, data;
    };
    const Step steps[] = {{0, 70}, {1, 64}, {0, 63}, {2, 100}, {3, 127}, {5, 127}};
    for (const Step& step : steps) {
        s->cc(0, 99, 8);
        s->cc(0, 98, step.lsb);
        s->cc(0, 6, step.data);
    }
    s->perPart().setParameterValue(0, SynGloIns_c::kProgram, 0);
    s->cc(0, 6, 64); // the last number stays selected: 1029, nothing
    s->cc(0, 98, 0);
    s->cc(0, 6, 64);
    s->idle();
    EXPECT_EQ(s->presets, (std::vector<std::pair<int32_t, int32_t>>{{0, 4}, {0, 6}, {0, 0}}))
        << "a step below the first program stays on it";
    EXPECT_EQ(s->banks, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {0, 1}}));

    // A completed NRPN never reaches the assignments; a plain data entry does.
    s->hvx().assign(0, 6, 0, ControllerSynth::kLevelRow, false);
    s->cc(0, 6, 127);
    EXPECT_EQ(s->level(), 50);
    s->cc(3, 6, 127);
    EXPECT_EQ(s->level(), 50) << "assigned on channel 0 only";
    s->hvx().assign(3, 6, 0, ControllerSynth::kLevelRow, true);
    s->cc(3, 6, 127);
    EXPECT_EQ(s->level(), 100);
}

} // namespace
