// Idle work and the command queues driven through the plug-in: the readout time-out, the idle
// timer and its slots, commands forwarded from the audio queue, the command entry, and message
// boxes that only a GUI-side idle shows.
#include "instrument/Kovra.h"
#include "platform/os/Clock.h"
#include "platform/os/Dialogs.h"
#include "platform/os/TimerSlots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Commands enter through the audio queue, the idle queue or the command entry and end in
// overridden hooks that log themselves for comparison. Rendering a block drains the audio queue
// and passes on what belongs to idle, which runs from a direct call, the host or a timer. A manual
// timer, a settable clock and recording dialogs replace the real ones except where a test swaps
// them. They must be installed before a synth is made and outlive it, as must the current host,
// which the callback reads through a global.
struct Host {
    bool supplyIdle = false;
    std::vector<int32_t> unconnected;
};
Host* currentHost = nullptr;

intptr_t hostCallback(vst::AEffect*, int32_t opcode, int32_t index, intptr_t, void* ptr, float) {
    switch (opcode) {
    case vst::audioMasterVersion:
        return 2400;
    // Says yes to "supplyIdle" alone, and only when the test has switched it on.
    case vst::audioMasterCanDo:
        return currentHost->supplyIdle &&
               std::strcmp(static_cast<const char*>(ptr), "supplyIdle") == 0;
    // The sense is inverted: 1 means not connected and 0 means connected, so a pin that no test
    // lists counts as connected.
    case vst::audioMasterPinConnected:
        for (int32_t pin : currentHost->unconnected)
            if (pin == index)
                return 1;
        return 0;
    default:
        return 0;
    }
}

// Starts well above the largest age a test subtracts, 60000, so the unsigned difference cannot
// wrap.
std::atomic<uint32_t> fakeNow{100000};
uint32_t fakeClock() {
    return fakeNow.load();
}

// Records every hook the commands reach, with the host-call count seen inside it.
class IdleSynth : public Kovra_c {
public:
    // The link is set in the body because commandEditor is constructed only after the Kovra_c
    // base. Its back pointer comes first, so no command can arrive through the link without a
    // synth to log to.
    explicit IdleSynth(vst::HostCallback host) : Kovra_c(host) {
        commandEditor.synth = this;
        setEditorLink(&commandEditor);
    }
    // One logged hook: a and b hold its arguments, or 0 where it has fewer than two.
    struct Call {
        std::string what;
        int32_t a, b;
        int32_t hostCalls;
        // Leaves hostCalls out, so expected lists can write 0 there; tests that care about the
        // count check it separately.
        bool operator==(const Call& o) const { return what == o.what && a == o.a && b == o.b; }
        // GoogleTest finds this by argument lookup, so a failed comparison prints entries such as
        // program(9, 0).
        friend void PrintTo(const Call& c, std::ostream* os) {
            *os << c.what << "(" << c.a << ", " << c.b << ")";
        }
    };
    std::vector<Call> calls;
    // Counted apart from calls, so that note resets do not disturb the expected lists.
    int resets = 0;

    // Reads the host-call count while the hook is still running, which is the only moment it can
    // show whether the command was carried out inside a host call.
    void note(const char* what, int32_t a = 0, int32_t b = 0) {
        calls.push_back({what, a, b, getHostCallCount()});
    }
    // Puts the readout into the state of having been shown at the given time, without going
    // through the hook that would log it.
    void showReadout(int32_t param, uint32_t at) {
        readoutShownParam = param;
        readoutShownTime = at;
    }
    void setDefaultReadout(int32_t param) { defaultReadoutParam = param; }
    void setLastTouched(int32_t param) { lastTouchedParam = param; }
    // Changes the requested number only; the count in use follows from the connection check.
    void askForMonoOutputs(int32_t n) { synGlo.setParameterValue(0, SynGlo_c::kMonoOuts, n); }
    // Gives tests the raw queue, for records with MIDI bytes or message texts that
    // postAudioCommand has no arguments for.
    CmdBuffer_c& audioQueue() { return toAudioQueue; }
    CmdBuffer_c& idleQueue() { return toIdleQueue; }

protected:
    // Logs the key byte alone; status and velocity do not take part in the comparison.
    void handleQueuedNote(int32_t part, const uint8_t (&midi)[4], bool on) override {
        note(on ? "noteOn" : "noteOff", part, midi[1]);
    }
    void resetAllNotes() override { ++resets; }
    void killAllVoices() override { note("killAll"); }
    void killPartVoices(int32_t part) override { note("killPart", part); }
    void sendAllControllerFeedback() override { note("feedbackAll"); }
    void sendControllerFeedback(int32_t part, int32_t param) override {
        note("feedback", part, param);
    }
    void removeControllerAssignment(int32_t part, int32_t param) override {
        note("unassign", part, param);
    }
    void selectMulti(int32_t n) override { note("multi", n); }
    void selectMultiBank(int32_t n) override { note("multiBank", n); }
    void selectProgram(int32_t n) override { note("program", n); }
    void selectPartPreset(int32_t part, int32_t n) override { note("preset", part, n); }
    void selectPartBank(int32_t part, int32_t n) override { note("bank", part, n); }
    void stepPartPreset(int32_t part, bool up) override { note("step", part, up); }
    // Only asks whether a module pointer arrived and never follows it, so a test may pass the
    // address of anything.
    void moduleParameterChanged(int32_t part, Part_c* module, int32_t column) override {
        note(module ? "changedModule" : "changed", part, column);
    }
    void selectPart(int32_t part) override { note("selectPart", part); }
    void updateParameterReadout(int32_t param) override { note("readout", param); }
    // The text is checked here because an entry has no room for it: a wrong or null text is logged
    // under the name with the question mark.
    void setParameterString(int32_t index, const char* text) override {
        note(text && std::strcmp(text, "/p/Lead.fxp") == 0 ? "setString" : "setString?", index);
    }
    // The editor's commands are heard as the plug-in's own.
    struct CommandEditor : NullEditorLink_c {
        IdleSynth* synth = nullptr;
        void togglePanel() override { synth->note("toggle"); }
        void setCommandFlag(bool flag) override { synth->note("flag", flag); }
    } commandEditor;
    void triggerNote(int32_t part, Note_c n) override { note("trigger", part, n.key); }
};

using Call = IdleSynth::Call;

class IdleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Timer slots belong to the process, so one left over would upset the slot and count
        // checks below.
        ASSERT_EQ(os::timersInUse(), 0) << "a timer of another test is still running";
        currentHost = &host;
        fakeNow = 100000;
        os::setClockForTest(&fakeClock);
        os::setTimerBackendForTest(&timers);
        os::setDialogsForTest(&boxes);
    }
    void TearDown() override {
        // First of all, while the backend, clock and host are still in place: a synth that was not
        // closed stops its timer as it is destroyed.
        synths.clear();
        os::setDialogsForTest(nullptr);
        os::setTimerBackendForTest(nullptr);
        os::setClockForTest(nullptr);
        currentHost = nullptr;
    }
    IdleSynth& make() {
        synths.push_back(std::make_unique<IdleSynth>(&hostCallback));
        return *synths.back();
    }
    // Brings a synth to the running state in the order a host would, then empties the log so that
    // a test sees only its own commands.
    IdleSynth& started() {
        IdleSynth& s = make();
        s.open();
        s.setSampleRate(44100.0f);
        s.setBlockSize(64);
        s.resume();
        // The refresh at open asks for every controller's feedback: sent by the first block.
        render(s);
        s.calls.clear();
        return s;
    }
    // One block of 64 frames, the size set in started, with no inputs. This is what makes the
    // synth work through its audio queue.
    void render(IdleSynth& s) {
        std::vector<float> l(64), r(64);
        float* outs[2] = {l.data(), r.data()};
        s.processReplacing(nullptr, outs, 64);
    }

    Host host;
    os::ManualTimerBackend timers;
    os::RecordingDialogs boxes;
    // Held by pointer so that references handed out by make stay valid when the vector grows.
    std::vector<std::unique_ptr<IdleSynth>> synths;
};

TEST_F(IdleTest, ReadoutFallsBackToItsDefaultAfterFourSeconds) {
    struct Case {
        int32_t shown, fallback;
        uint32_t age;
        bool resets;
    };
    // The limit is exclusive: 4000 ms keeps the readout and 4001 ms replaces it. A default of -1
    // is still a default and is passed on as such.
    const Case cases[] = {
        {5, 2, 4000, false},
        {5, 2, 4001, true},
        {5, -1, 4001, true},
        {2, 2, 60000, false}, // the default is already shown
    };
    IdleSynth& s = started();
    for (const Case& c : cases) {
        s.calls.clear();
        s.setDefaultReadout(c.fallback);
        // The clock stands still here, so the age is exact: for 4001 the readout dates from 95999.
        s.showReadout(c.shown, fakeNow - c.age);
        s.idle();
        const std::vector<Call> want =
            c.resets ? std::vector<Call>{{"readout", c.fallback, 0, 0}} : std::vector<Call>{};
        EXPECT_EQ(s.calls, want) << "shown " << c.shown << " for " << c.age << " ms";
    }
}

TEST_F(IdleTest, TheTimerDrivesIdleWhenTheHostDoesNot) {
    IdleSynth& s = started();
    ASSERT_TRUE(s.isIdleDriven());
    ASSERT_TRUE(timers.isRunning(0));
    EXPECT_EQ(timers.periodOf(0), 25u);
    s.postIdleCommand(kCmdSelectProgram, 0, 9);
    // Taken after the start-up work, so the checks count only runs from here on.
    const uint32_t runs = s.getIdleRunCount();
    timers.fireAll();
    EXPECT_EQ(s.getIdleRunCount(), runs + 1);
    ASSERT_EQ(s.calls.size(), 1u);
    EXPECT_EQ(s.calls[0], (Call{"program", 9, 0, 0}));
    EXPECT_GT(s.calls[0].hostCalls, 0) << "the timer's idle counts as a host call";
    EXPECT_EQ(s.getHostCallCount(), 0);

    s.close();
    EXPECT_FALSE(timers.isRunning(0)) << "close stops the timer before the tables go";
    EXPECT_EQ(os::timersInUse(), 0);
    EXPECT_FALSE(s.isIdleDriven());
    // The slot is fired once more after close; an unchanged run count shows that the closed synth
    // is no longer reached.
    timers.fireAll();
    EXPECT_EQ(s.getIdleRunCount(), runs + 1);
}

// A host may answer "supplyIdle" and never call idle: the timer runs until the host's idle
// really arrives, stands aside while it keeps coming, and takes over again once it stops.
TEST_F(IdleTest, TheTimerStandsAsideOnlyWhileTheHostsIdleArrives) {
    // Set before the synth starts, so the promise is already there whenever the host is asked.
    host.supplyIdle = true;
    IdleSynth& s = started();
    EXPECT_TRUE(s.isIdleDriven());
    ASSERT_TRUE(timers.isRunning(0)) << "started although the host promises idle";
    struct Step {
        bool hostIdle;    // the host calls idle first
        uint32_t advance; // ms before the tick
        bool timerRuns;
    };
    // The grace is 250 ms inclusive. After the host's idle the ticks fall at 25, 225 and 275 ms,
    // and only the last one runs; in the second round 250 ms still stands aside and 251 ms runs.
    const Step steps[] = {
        {false, 25, true},   // no host idle yet
        {true, 25, false},   // the host's idle just came
        {false, 200, false}, // 225 ms without it
        {false, 50, true},   // 275 ms without it
        {false, 25, true},   // and on
        {true, 250, false},  // back, at the edge of the grace
        {false, 1, true},    // past it
    };
    int32_t program = 0;
    for (const Step& step : steps) {
        // The host's idle comes before the log is cleared and the command posted, so only the
        // timer's tick can produce this step's entry.
        if (step.hostIdle)
            s.fxIdle();
        s.calls.clear();
        // A new number for each step, so a record left from an earlier one could not pass for this
        // one.
        s.postIdleCommand(kCmdSelectProgram, 0, ++program);
        fakeNow += step.advance;
        timers.fireAll();
        const std::vector<Call> ran{{"program", program, 0, 0}};
        EXPECT_EQ(s.calls, step.timerRuns ? ran : std::vector<Call>{}) << "step " << program;
        // Empties the queue for the next step. Using fxIdle here would renew the grace and spoil
        // the times in the table.
        if (!step.timerRuns)
            s.idle(); // not the host's: its time stays
    }
}

// Every plug-in object gets its idle timer, however many a host process holds: their 25 ms
// timers share one slot, whose every tick runs each one's idle.
TEST_F(IdleTest, EveryPluginGetsATimerAndOpenCloseCyclesDoNotUseThemUp) {
    constexpr int kPlugins = 6;
    for (int i = 0; i < kPlugins; ++i)
        EXPECT_TRUE(started().isIdleDriven()) << i;
    // Six synths with the same period occupy a single slot.
    EXPECT_EQ(os::timersInUse(), 1);
    for (int i = 0; i < kPlugins; ++i)
        synths[i]->postIdleCommand(kCmdSelectProgram, 0, i);
    timers.fireAll();
    for (int i = 0; i < kPlugins; ++i)
        EXPECT_EQ(synths[i]->calls, (std::vector<Call>{{"program", i, 0, 0}})) << i;

    // Closing one leaves the others' timers running, and the same object reopens again and
    // again.
    synths[0]->close();
    // Closes and resumes without calling open in between: resume alone must bring the timer back.
    for (int round = 0; round < 8; ++round) {
        IdleSynth& s = *synths[1];
        s.close();
        s.resume();
        EXPECT_TRUE(s.isIdleDriven()) << round;
    }
    for (auto& s : synths)
        s->calls.clear();
    synths[5]->postIdleCommand(kCmdSelectProgram, 0, 7);
    // Posting to a closed synth is still possible, but no tick reaches it, so its log must stay
    // empty.
    synths[0]->postIdleCommand(kCmdSelectProgram, 0, 8);
    timers.fireAll();
    EXPECT_EQ(synths[5]->calls, (std::vector<Call>{{"program", 7, 0, 0}}));
    EXPECT_EQ(synths[0]->calls, std::vector<Call>{}) << "closed: its records wait for a reopen";
    EXPECT_EQ(os::timersInUse(), 1);
    // Five of the six are still open here, so their destructors have to release the slot.
    synths.clear();
    EXPECT_EQ(os::timersInUse(), 0) << "a plug-in deleted without close stops its timer";
}

TEST_F(IdleTest, AudioCommandsCarriedOutOrForwardedUnchanged) {
    struct Case {
        uint8_t code;
        int32_t part, value;
        std::vector<Call> want;
    };
    // A part of -1 makes the kill command hit all voices, and a value of -1 makes the feedback
    // command send everything. Next preset turns -1 into the real part, 0, before its hook runs,
    // while the other hooks get -1 itself.
    const Case cases[] = {
        {kCmdKillVoices, -1, 0, {{"killAll", 0, 0, 0}}},
        {kCmdKillVoices, 2, 0, {{"killPart", 2, 0, 0}}},
        {kCmdControllerFeedback, 0, -1, {{"feedbackAll", 0, 0, 0}}},
        {kCmdControllerFeedback, 0, 7, {{"feedback", 0, 7, 0}}},
        // Not the audio thread's: on to idle as they were.
        {kCmdProgramChange, 0, 5, {{"preset", 0, 5, 0}}},
        {kCmdBankChange, 0, 2, {{"bank", 0, 2, 0}}},
        {kCmdSelectPartPreset, 0, 3, {{"preset", 0, 3, 0}}},
        {kCmdSelectMulti, 0, 4, {{"multi", 4, 0, 0}}},
        {kCmdSelectPart, 0, 0, {{"selectPart", 0, 0, 0}}},
        // The current part travels as 255 and arrives as -1 again.
        {kCmdProgramChange, -1, 6, {{"preset", -1, 6, 0}}},
        {kCmdSelectPart, -1, 0, {{"selectPart", -1, 0, 0}}},
        {kCmdControllerFeedback, -1, 7, {{"feedback", -1, 7, 0}}},
        // Reaches the command entry, where 255 means the current part again.
        {kCmdNextPreset, -1, 0, {{"step", 0, 1, 0}}},
        {kCmdEditorFlagOn, 0, 0, {{"flag", 1, 0, 0}}},
    };
    host.supplyIdle = true; // only the test's calls run idle
    IdleSynth& s = started();
    for (const Case& c : cases) {
        s.calls.clear();
        // Render carries out the audio thread's own commands and forwards the rest, which idle
        // then finishes. Both run before the comparison, so a row need not say which of them did
        // the work.
        ASSERT_TRUE(s.postAudioCommand(c.code, c.part, c.value));
        render(s);
        s.idle();
        EXPECT_EQ(s.calls, c.want) << int(c.code) << " part " << c.part;
    }
    // Starting up may already have reset notes, so only the difference counts.
    const int resets = s.resets;
    s.postAudioCommand(kCmdResetNotes, 0, 0);
    render(s);
    EXPECT_EQ(s.resets, resets + 1);
}

TEST_F(IdleTest, QueuedNotesAndCancelledNoteOns) {
    host.supplyIdle = true;
    IdleSynth& s = started();
    HoldData_c on;
    on.code = kCmdNoteOn;
    on.midi[0] = 0x90;
    on.midi[1] = 60;
    on.midi[2] = 100;
    // The copy keeps the note-on status byte 0x90, so the test also shows that the record's code,
    // not its MIDI status, selects the hook.
    HoldData_c off = on;
    off.code = kCmdNoteOff;
    off.midi[1] = 61;
    ASSERT_TRUE(s.audioQueue().push(&on));
    ASSERT_TRUE(s.audioQueue().push(&off));
    render(s);
    EXPECT_EQ(s.calls, (std::vector<Call>{{"noteOn", 0, 60, 0}, {"noteOff", 0, 61, 0}}));

    s.calls.clear();
    ASSERT_TRUE(s.audioQueue().push(&on));
    ASSERT_TRUE(s.audioQueue().push(&off));
    // Only the waiting note-on is dropped. The note-off behind it must survive, or a note that is
    // already sounding could lose its end.
    s.audioQueue().cancelNoteOns();
    render(s);
    // Shows that the cancelled record was not forwarded to the idle queue either.
    s.idle();
    EXPECT_EQ(s.calls, (std::vector<Call>{{"noteOff", 0, 61, 0}}))
        << "a cancelled record is nothing";
}

TEST_F(IdleTest, IdleCommandsReachTheirTargets) {
    host.supplyIdle = true;
    IdleSynth& s = started();
    // Only its address matters: it stands for a module that the logging hook does not look into.
    int marker = 0;
    struct Case {
        uint8_t code;
        int32_t part, value;
        void* data;
        Call want;
    };
    // Previous preset gives part 0 for both -1 and 0, because the current part is resolved on the
    // way; the last value 0 means a step down. The other commands leave that to their targets and
    // hand over -1.
    const Case cases[] = {
        {kCmdSelectMultiBank, 0, 6, nullptr, {"multiBank", 6, 0, 0}},
        {kCmdSelectProgram, 0, 12, nullptr, {"program", 12, 0, 0}},
        {kCmdSelectPartBank, 0, 1, nullptr, {"bank", 0, 1, 0}},
        {kCmdParameterChanged, 0, 11, &marker, {"changedModule", 0, 11, 0}},
        {kCmdPreviousPreset, -1, 0, nullptr, {"step", 0, 0, 0}},
        {kCmdPreviousPreset, 0, 0, nullptr, {"step", 0, 0, 0}},
        // The part field holds the current part (-1) as 255; the targets get -1 back.
        {kCmdSelectPartPreset, -1, 3, nullptr, {"preset", -1, 3, 0}},
        {kCmdSelectPartBank, -1, 1, nullptr, {"bank", -1, 1, 0}},
        {kCmdParameterChanged, -1, 11, &marker, {"changedModule", -1, 11, 0}},
        {kCmdProgramChange, -1, 5, nullptr, {"preset", -1, 5, 0}},
        {kCmdBankChange, -1, 2, nullptr, {"bank", -1, 2, 0}},
        {kCmdSelectPart, -1, 0, nullptr, {"selectPart", -1, 0, 0}},
    };
    for (const Case& c : cases) {
        s.calls.clear();
        ASSERT_TRUE(s.postIdleCommand(c.code, c.part, c.value, c.data));
        s.idle();
        EXPECT_EQ(s.calls, std::vector<Call>{c.want}) << int(c.code);
    }
}

// Calls the entry directly, with no queue between, so each result and log entry belongs to that
// one call.
TEST_F(IdleTest, CommandEntryTable) {
    IdleSynth& s = started();
    // The path that the apply command must pass on; its part argument, 73, arrives as the string's
    // index.
    s.setPresetLoadPath(0, "/p/Lead.fxp");
    Note_c n(64, 90);
    struct Case {
        int32_t code, part, value;
        void* data;
        int32_t lastTouched;
        bool result;
        std::vector<Call> want;
    };
    // Key 11 steps down even with 0x100 added, which makes the value 267, and key 13 steps up; key
    // 12 and any key-up are left to the caller. A true result means the command is known, not that
    // it did something: a trigger without a note and a removal with nothing touched log no call.
    const Case cases[] = {
        {kCmdKeyDown, -1, 0x100 | 11, nullptr, -1, true, {{"step", 0, 0, 0}}},
        {kCmdKeyDown, -1, 13, nullptr, -1, true, {{"step", 0, 1, 0}}},
        {kCmdKeyDown, -1, 12, nullptr, -1, false, {}},
        {kCmdKeyUp, -1, 11, nullptr, -1, false, {}},
        {kCmdApplyLoadPath, 73, 0, nullptr, -1, true, {{"setString", 73, 0, 0}}},
        {kCmdNextPreset, -1, 0, nullptr, -1, true, {{"step", 0, 1, 0}}},
        {kCmdPreviousPreset, 0, 0, nullptr, -1, true, {{"step", 0, 0, 0}}},
        // GEN refreshes the part it varied, the framework's reactions first.
        {kCmdGenerate, -1, 0, nullptr, -1, true, {{"changed", 0, -1, 0}, {"readout", -1, 0, 0}}},
        {kCmdTogglePanel, -1, 0, nullptr, -1, true, {{"toggle", 0, 0, 0}}},
        {kCmdTriggerNote, 0, 0, &n, -1, true, {{"trigger", 0, 64, 0}}},
        {kCmdTriggerNote, 0, 0, nullptr, -1, true, {}},
        {kCmdRemoveControllerAssignment, -1, 0, nullptr, -1, true, {}},
        {kCmdRemoveControllerAssignment, -1, 0, nullptr, 9, true, {{"unassign", 0, 9, 0}}},
        {kCmdEditorFlagOn, -1, 0, nullptr, -1, true, {{"flag", 1, 0, 0}}},
        {kCmdEditorFlagOff, -1, 0, nullptr, -1, true, {{"flag", 0, 0, 0}}},
        {99, -1, 0, nullptr, -1, false, {}},
    };
    for (const Case& c : cases) {
        s.calls.clear();
        // Set anew for each row, since the removal command takes its target from here and not from
        // its arguments.
        s.setLastTouched(c.lastTouched);
        EXPECT_EQ(s.handleCommand(c.code, c.part, c.value, c.data), c.result) << c.code;
        EXPECT_EQ(s.calls, c.want) << c.code;
        for (const Call& call : s.calls)
            EXPECT_GT(call.hostCalls, 0) << c.code << ": carried out inside a host call";
        // Checked for refused commands as well, because an early return that skipped the decrement
        // would leave the count raised for good.
        EXPECT_EQ(s.getHostCallCount(), 0) << c.code << ": lowered on every way out";
    }
    EXPECT_FALSE(s.handleKeyDown(12));
    EXPECT_TRUE(s.handleKeyDown(11));
}

TEST_F(IdleTest, ChangedOutputCountsReachIdle) {
    host.supplyIdle = true;
    IdleSynth& s = started();
    // An unchanged block first, to show that the check alone raises no notice.
    render(s);
    s.idle();
    EXPECT_TRUE(s.calls.empty()) << "counts that stay as they were are no change";
    s.askForMonoOutputs(2);
    host.unconnected = {2}; // the first mono output is missing
    render(s);              // the check runs on the audio thread; the notice waits for idle
    EXPECT_TRUE(s.calls.empty());
    // Only pin 2 is missing, yet the mono count falls to 0 although pin 3 still answers as
    // connected.
    s.checkOutputConnections();
    ASSERT_EQ(s.getMonoOutputCount(), 0);
    s.idle();
    // The notice names the stereo column even though the mono count changed, and it arrives once.
    EXPECT_EQ(s.calls, (std::vector<Call>{{"changedModule", 0, SynGlo_c::kStereoOuts, 0}}));
}

// A box whose own message loop calls idle again, as a modal box on a desktop may.
class PumpingBoxes final : public os::Dialogs {
public:
    Synth* synth = nullptr;
    int depth = 0, deepest = 0;
    std::vector<std::string> shown;
    // The depth is raised before idle is called again and lowered after it, so a box opened from
    // inside another would bring deepest to 2.
    void showError(std::string_view caption, std::string_view text) override {
        ++depth;
        deepest = std::max(deepest, depth);
        shown.push_back(std::string(caption) + ": " + std::string(text));
        synth->fxIdle();
        --depth;
    }
    bool askYesNo(std::string_view, std::string_view) override { return false; }
};

TEST_F(IdleTest, MessageBoxesWaitForAGuiIdleAndNeverNest) {
    IdleSynth& fallbackOnly = [&]() -> IdleSynth& {
        // Must be set before the synth starts: with its timer refused, only the host's idle calls
        // and the rendering are left to run idle work.
        timers.refuseStarts = true;
        return started();
    }();
    ASSERT_FALSE(fallbackOnly.isIdleDriven());
    ASSERT_TRUE(fallbackOnly.postMessageBox("Instrument Load Error", "Bass.fxp: unknown block"));
    ASSERT_TRUE(fallbackOnly.postIdleCommand(kCmdSelectProgram, 0, 4));
    // After 300 ms without any idle, the next block does the idle work itself. It carries out the
    // program change but leaves the message waiting, since a box would block the audio thread.
    fakeNow += 300;
    render(fallbackOnly);
    EXPECT_TRUE(boxes.calls().empty()) << "no box on the audio thread";
    EXPECT_EQ(fallbackOnly.calls, (std::vector<Call>{{"program", 4, 0, 0}}))
        << "the records behind the message are not held up";

    PumpingBoxes pumping;
    pumping.synth = &fallbackOnly;
    os::setDialogsForTest(&pumping);
    ASSERT_TRUE(fallbackOnly.postMessageBox("Instrument Load Error", "second"));
    // A single host idle shows both messages in the order they were posted, the one held back
    // during rendering first.
    fallbackOnly.fxIdle();
    EXPECT_EQ(pumping.shown,
              (std::vector<std::string>{"Instrument Load Error: Bass.fxp: unknown block",
                                        "Instrument Load Error: second"}));
    EXPECT_EQ(pumping.deepest, 1) << "idle re-entered from inside a box";
    // pumping is a local and is gone before TearDown runs, so the recording dialogs must be back
    // in place by then.
    os::setDialogsForTest(&boxes);
}

// Under LeakSanitizer: a refused message and messages left behind free their texts.
TEST_F(IdleTest, MessagesThatAreNeverShownAreFreed) {
    host.supplyIdle = true;
    IdleSynth& s = started();
    int posted = 0;
    // Fills the idle queue until it refuses a record; nothing drains it meanwhile because the
    // manual timer is not fired.
    while (s.postIdleCommand(kCmdSelectProgram, 0, 1))
        ++posted;
    EXPECT_EQ(posted, 639);
    EXPECT_FALSE(s.postMessageBox("Instrument Load Error", "lost"));
    s.idle();
    // Nobody runs idle after this, so the text is still queued when the synth is destroyed, and
    // the destructor has to free it.
    ASSERT_TRUE(s.postMessageBox("Instrument Load Error", "left behind"));
    HoldData_c message;
    message.code = kCmdMessageBox;
    // The record carries an allocated text, and whoever takes the record out has to free it, even
    // when it cannot be passed on.
    message.data = newMessageText("through the audio queue");
    ASSERT_TRUE(s.audioQueue().push(&message));
    while (s.postIdleCommand(kCmdSelectProgram, 0, 1)) {
    }
    render(s); // the forward to the full to-idle queue fails
    // The record leaves the audio queue although its forward failed; it is dropped, not kept for
    // another try.
    EXPECT_EQ(s.audioQueue().pending(), 0);
}

TEST_F(IdleTest, RealTimerThreadRunsIdleBesideTheAudioThread) {
    // Back to the real timer and clock, before the synth starts, so that idle now runs on a thread
    // of its own.
    os::setTimerBackendForTest(nullptr);
    os::setClockForTest(nullptr);
    IdleSynth& s = started();
    ASSERT_TRUE(s.isIdleDriven());
    std::atomic<bool> stop{false};
    // Posts from one thread while the timer drains on another. The log is a plain vector that the
    // timer's thread appends to, so the test watches the run counter and does not read calls.
    std::thread audio([&] {
        std::vector<float> l(64), r(64);
        float* outs[2] = {l.data(), r.data()};
        while (!stop) {
            s.processReplacing(nullptr, outs, 64);
            s.postAudioCommand(kCmdSelectPart, 0, 0);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    const uint32_t runs = s.getIdleRunCount();
    // Waits for three runs, about 75 ms at the 25 ms period, but gives up after 2000 sleeps of 2
    // ms so that a dead timer fails the test instead of hanging it.
    for (int i = 0; i < 2000 && s.getIdleRunCount() < runs + 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // From the thread's start to its join the checks are EXPECT, not ASSERT: returning early would
    // destroy a joinable thread, which terminates the process.
    EXPECT_GE(s.getIdleRunCount(), runs + 3);
    s.suspend();
    s.close();
    const uint32_t atClose = s.getIdleRunCount();
    // Longer than two timer periods, so a timer still running would show in the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(s.getIdleRunCount(), atClose) << "no idle on a closed plug-in";
    // The thread uses stop and s by reference, so it has to be joined before either goes away.
    stop = true;
    audio.join();
    s.resume();
    EXPECT_TRUE(s.isIdleDriven());
    s.close();
}

} // namespace
