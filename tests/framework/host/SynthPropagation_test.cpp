// Parameter change propagation through the plug-in class and a small product: the reactions to
// the framework's settings, the edited part and the thread that may select it, "Glo Tune",
// "SynthEdited", the refresh after a load, parameter links and the parameter readout.
#include "platform/os/Clock.h"
#include "platform/os/Dialogs.h"
#include "tests/platform/os/TestFolder.h"
#include "tests/support/SpySynth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using spy::Record;

// The faked time moves only when a test adds to it, and no test sets it back, so only differences
// count here.
std::atomic<uint32_t> fakeNow{os::kClockStartMs};
uint32_t fakeClock() {
    return fakeNow.load();
}

// The fixture builds no product itself: each test calls make, with the number of parts it needs,
// and the table test calls it once per case.
class PropagationTest : public ::testing::Test {
protected:
    void SetUp() override {
        spy::hostLog = &host;
        os::setClockForTest(&fakeClock);
        os::setDialogsForTest(&boxes);
    }
    void TearDown() override {
        // The product must go before the dialogs, the clock and the host log it may still call,
        // and before the members those pointers refer to.
        synth.reset();
        os::setDialogsForTest(nullptr);
        os::setClockForTest(nullptr);
        spy::hostLog = nullptr;
    }
    // Builds a product and clears the traces of its opening, so a test sees only what it causes
    // itself. The reference is good until the next call of make or the end of the test, since
    // either destroys the product.
    spy::Product& make(int32_t parts = 1) {
        synth = std::make_unique<spy::Product>(parts);
        synth->open();
        synth->setSampleRate(48000.0f);
        synth->setPresetListsLoaded(true);
        // False drains the queue that idle works off, true the one for the audio thread. The
        // commands are taken out and returned, not carried out.
        synth->drain(false);
        synth->drain(true);
        synth->editor.fontColours.clear(); // what open applied from the store
        return *synth;
    }
    // A setting changed and its reactions run, as a setter does, inside a host call.
    void change(Part_c& module, int32_t column, int32_t value, int32_t part = 0) {
        // Counting a host call makes the product see a GUI call in progress. Some reactions, such
        // as selecting a part, run at once only then and otherwise wait for idle.
        CountScope call(synth->hostCalls());
        module.setParameterValue(part, column, value);
        // Setting a value only stores it, and this call runs the reactions. Tests that want a
        // stored value without its effects therefore use the setter alone.
        synth->moduleParameterChanged(part, &module, column);
    }
    void changeText(Part_c& module, int32_t column, const char* text, int32_t part = 0) {
        CountScope call(synth->hostCalls());
        module.setParameterString(part, column, text);
        synth->moduleParameterChanged(part, &module, column);
    }
    // The same from the audio thread, while the test's own thread stays where it is.
    void changeOnAudioThread(Part_c& module, int32_t column, std::function<void()> set) {
        std::thread audio([&] {
            // The scope marks this thread as the audio side while the value is set and the
            // reactions run. It is opened inside the thread because it is this thread that must be
            // recognized.
            SysGlo_c::AudioScope audioSide(synth->system());
            set();
            synth->moduleParameterChanged(0, &module, column);
        });
        // Joining before returning means the caller can read the queues and logs without racing
        // the thread.
        audio.join();
    }
    // Renders one block of 64 stereo frames without input. The samples are thrown away, since only
    // the side effects of a render step matter here.
    void render() {
        std::vector<float> l(64), r(64);
        float* outs[2] = {l.data(), r.data()};
        synth->processReplacing(nullptr, outs, 64);
    }

    testing_os::TestFolder config;
    testing_os::ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().c_str()};
    spy::HostLog host;
    os::RecordingDialogs boxes;
    std::unique_ptr<spy::Product> synth;
};

TEST_F(PropagationTest, EachFrameworkSettingReachesItsReaction) {
    using Check = std::function<void(spy::Product&)>;
    using Pick = std::function<Part_c&(spy::Product&)>;
    // Each case runs on a product of its own, so the table cannot hold references to modules and
    // holds functions that pick the module from the product of the moment.
    const Pick system = [](spy::Product& s) -> Part_c& { return s.system(); };
    const Pick synthWide = [](spy::Product& s) -> Part_c& { return s.synthWide(); };
    const Pick perPart = [](spy::Product& s) -> Part_c& { return s.perPart(); };
    struct Case {
        const char* what;
        Pick module;
        int32_t column;
        int32_t before, after;
        // The exact commands expected in the idle queue and in the audio queue. An empty list is a
        // claim too: the change must post nothing there.
        std::vector<Record> idle, audio;
        Check check;
        const char* text = nullptr; // a text setting takes this as its new value
    };
    // The keyboard value packs a note and a velocity as note * 1000 + velocity, so 60100 is note
    // 60 at velocity 100, and 200000 would be note 200, above MIDI's 127, and posts nothing. Text
    // cases leave both numbers at 0, since only their text is used.
    const Case cases[] = {
        {"Font Color",
         system,
         SysGlo_c::kFontColor,
         0,
         2,
         {},
         {},
         [](spy::Product& s) { EXPECT_EQ(s.editor.fontColours.back(), 2); }},
        {"Glo Tune",
         synthWide,
         SynGlo_c::kGloTune,
         4400,
         4662,
         {},
         {},
         [](spy::Product& s) {
             // The setting is in tenths of a hertz, so 4662 is 466.2 Hz. The offset is the
             // distance from 440 Hz in octaves divided by 4, here about 0.0834 / 4 = 0.0209.
             EXPECT_NEAR(s.getTuneOffset(), std::log2(466.2 / 440.0) / 4.0, 1e-6);
         }},
        {"MIDI CC Mode to receive+send",
         synthWide,
         SynGlo_c::kMidiCcMode,
         0,
         1,
         {},
         {{kCmdControllerFeedback, -1, -1}},
         nullptr},
        {"MIDI CC Mode to receive only", synthWide, SynGlo_c::kMidiCcMode, 1, 0, {}, {}, nullptr},
        {"keyboard",
         synthWide,
         SynGlo_c::kKeyboard,
         0,
         60 * 1000 + 100,
         {},
         {{kCmdNoteOn, 0, 0, 60, 100}},
         nullptr},
        {"keyboard beyond the notes", synthWide, SynGlo_c::kKeyboard, 0, 200000, {}, {}, nullptr},
        {"Solo",
         perPart,
         SynGloIns_c::kSolo,
         0,
         1,
         {},
         {},
         [](spy::Product& s) {
             EXPECT_EQ(s.perPart().getParameterValue(0, SynGloIns_c::kMute), 0);
         }},
        {"Mute",
         perPart,
         SynGloIns_c::kMute,
         0,
         1,
         {},
         {},
         [](spy::Product& s) {
             EXPECT_EQ(s.perPart().getParameterValue(0, SynGloIns_c::kSolo), 0);
         }},
        {"part Bank", perPart, SynGloIns_c::kBank, 0, 3, {{kCmdSelectPartBank, 0, 3}}, {}, nullptr},
        {"part Program",
         perPart,
         SynGloIns_c::kProgram,
         0,
         7,
         {{kCmdSelectPartPreset, 0, 7}},
         {},
         [](spy::Product& s) { EXPECT_EQ(s.getProgram(), 7); }},
        {"multi Bank",
         synthWide,
         SynGlo_c::kBank,
         0,
         4,
         {{kCmdSelectMultiBank, 0, 4}},
         {},
         nullptr},
        {"multi Program",
         synthWide,
         SynGlo_c::kProgram,
         0,
         9,
         {{kCmdSelectMulti, 0, 9}},
         {},
         [](spy::Product& s) { EXPECT_EQ(s.getProgram(), 9); }},
        {"Preset Save Path",
         perPart,
         SynGloIns_c::kPresetSavePath,
         0,
         0,
         {},
         {},
         [](spy::Product& s) {
             EXPECT_EQ(s.fxpWrites,
                       (std::vector<std::pair<int32_t, std::string>>{{0, "/p/Save.fxp"}}));
         },
         "/p/Save.fxp"},
        {"Preset Load Path",
         perPart,
         SynGloIns_c::kPresetLoadPath,
         0,
         0,
         {},
         {},
         [](spy::Product& s) {
             EXPECT_EQ(s.fxpReads,
                       (std::vector<std::pair<int32_t, std::string>>{{0, "/p/Load.fxp"}}));
         },
         "/p/Load.fxp"},
        {"empty Preset Load Path",
         perPart,
         SynGloIns_c::kPresetLoadPath,
         0,
         0,
         {},
         {},
         [](spy::Product& s) { EXPECT_TRUE(s.fxpReads.empty()); },
         ""},
        {"Receive Mod Wheel",
         perPart,
         SynGloIns_c::kReceiveModWheel,
         1,
         0,
         {},
         {},
         [](spy::Product& s) { EXPECT_FALSE(s.instruments[0].receivesModWheel()); }},
        {"Receive Aftertouch",
         perPart,
         SynGloIns_c::kReceiveAftertouch,
         1,
         0,
         {},
         {},
         [](spy::Product& s) { EXPECT_FALSE(s.instruments[0].receivesAftertouch()); }},
        {"Receive SustainPed",
         perPart,
         SynGloIns_c::kReceiveSustain,
         1,
         0,
         {},
         {},
         [](spy::Product& s) { EXPECT_FALSE(s.instruments[0].receivesSustain()); }},
        {"Receive Pitchwheel has no reaction",
         perPart,
         SynGloIns_c::kReceivePitchwheel,
         1,
         0,
         {},
         {},
         [](spy::Product& s) { EXPECT_TRUE(s.instruments[0].receivesPitchBend()); }},
        {"Note Fade",
         perPart,
         SynGloIns_c::kNoteFade,
         0,
         -12,
         {},
         {{kCmdKillVoices, 0, 0}},
         [](spy::Product& s) { EXPECT_EQ(s.instruments[0].getTranspose(), -12); }},
    };
    for (const Case& c : cases) {
        // A new product for each case keeps the settings of one row from changing the outcome of
        // the next.
        spy::Product& s = make();
        // The velocity of a queued note as given, not that of a pad.
        s.system().setParameterValue(0, SysGlo_c::kPadVelocity, 1);
        Part_c& module = c.module(s);
        // The old value goes in first, with its reactions, and everything it caused is cleared
        // below. What is compared afterwards belongs to the step from the old value to the new
        // one.
        if (c.text) {
            changeText(module, c.column, "");
        } else {
            change(module, c.column, c.before);
        }
        s.drain(false);
        s.drain(true);
        s.fxpReads.clear();
        s.fxpWrites.clear();
        if (c.text)
            changeText(module, c.column, c.text);
        else
            change(module, c.column, c.after);
        EXPECT_EQ(s.drain(false), c.idle) << c.what;
        EXPECT_EQ(s.drain(true), c.audio) << c.what;
        if (c.check) {
            // The checks sit in the table far above, so the trace adds the case's name to any
            // failure inside them.
            SCOPED_TRACE(c.what);
            c.check(s);
        }
    }
}

TEST_F(PropagationTest, APresetThatCannotBeLoadedSaysSo) {
    spy::Product& s = make();
    // A result of 0 stands for a file that could not be read.
    s.fxpReadResult = 0;
    changeText(s.perPart(), SynGloIns_c::kPresetLoadPath, "/p/Broken.fxp");
    // Stops the test here if there is no box, because the next lines index the first one.
    ASSERT_EQ(boxes.calls().size(), 1u);
    EXPECT_EQ(boxes.calls()[0].caption, "Load Error");
    EXPECT_EQ(boxes.calls()[0].text, "This preset could not be loaded!");
    s.fxpReadResult = 1;
    changeText(s.perPart(), SynGloIns_c::kPresetLoadPath, "/p/Fine.fxp");
    // The recorded boxes add up, so a count still at 1 means that the load that worked showed
    // none.
    EXPECT_EQ(boxes.calls().size(), 1u);
}

TEST_F(PropagationTest, APresetThatCannotBeSavedSaysSoWithItsPath) {
    spy::Product& s = make();
    // Unlike the load error, the save error names the file, on a second line of its text.
    s.fxpWriteResult = false;
    changeText(s.perPart(), SynGloIns_c::kPresetSavePath, "/p/Locked.fxp");
    ASSERT_EQ(boxes.calls().size(), 1u);
    EXPECT_EQ(boxes.calls()[0].caption, "Save Error");
    EXPECT_EQ(boxes.calls()[0].text, "This preset could not be saved!\n/p/Locked.fxp");
    changeText(s.perPart(), SynGloIns_c::kPresetSavePath, ""); // a cleared path asks for no save
    EXPECT_EQ(boxes.calls().size(), 1u);
    s.fxpWriteResult = true;
    changeText(s.perPart(), SynGloIns_c::kPresetSavePath, "/p/Fine.fxp");
    EXPECT_EQ(boxes.calls().size(), 1u);
}

TEST_F(PropagationTest, GloTuneAt440HzIsExactlyNoOffset) {
    spy::Product& s = make();
    // Moves the tuning away first, so that the 0 below comes from the change back to 440 Hz and
    // not from the starting state.
    change(s.synthWide(), SynGlo_c::kGloTune, 4662);
    ASSERT_NE(s.getTuneOffset(), 0.0f);
    change(s.synthWide(), SynGlo_c::kGloTune, 4400);
    // Compared exactly and not within a tolerance: at 440 Hz the offset must be 0 itself.
    EXPECT_EQ(s.getTuneOffset(), 0.0f);
    change(s.synthWide(), SynGlo_c::kGloTune, 4153);
    // Below 440 Hz the logarithm turns negative, here about -0.0208, so the offset has a sign.
    EXPECT_NEAR(s.getTuneOffset(), std::log2(415.3 / 440.0) / 4.0, 1e-6);
}

TEST_F(PropagationTest, EditInsSelectsAtOnceOnlyInAGuiCallAndNeverOnTheAudioThread) {
    spy::Product& s = make(2);
    SynGlo_c& g = s.synthWide();
    change(g, SynGlo_c::kEditIns, 1);
    EXPECT_EQ(s.getCurrentPart(), 1) << "inside a host call: at once";
    EXPECT_TRUE(s.drain(false).empty());

    // From the audio thread while the GUI thread is inside a host call.
    {
        // An open host call on the GUI thread must not let the audio thread select a part
        // directly. If the count of calls alone decided, the change would take effect here.
        CountScope guiCall(s.hostCalls());
        changeOnAudioThread(g, SynGlo_c::kEditIns,
                            [&] { g.setParameterValue(0, SynGlo_c::kEditIns, 0); });
    }
    EXPECT_EQ(s.getCurrentPart(), 1);
    // Draining takes the command out without running it, so part 1 is still selected when the next
    // step begins.
    EXPECT_EQ(s.drain(false), (std::vector<Record>{{kCmdSelectPart, 0, 0}}));

    // Outside any call, on the GUI thread: through idle too.
    g.setParameterValue(0, SynGlo_c::kEditIns, 0);
    s.moduleParameterChanged(0, &g, SynGlo_c::kEditIns);
    EXPECT_EQ(s.getCurrentPart(), 1);
    s.fxIdle();
    EXPECT_EQ(s.getCurrentPart(), 0);
}

TEST_F(PropagationTest, SelectingAPart) {
    spy::Product& s = make(2);
    // Stored without its reactions, so the program number 6 can reach getProgram only through the
    // selection of part 1.
    s.perPart().setParameterValue(1, SynGloIns_c::kProgram, 6);
    // Opening the product may already have refreshed the editor and the host, so the checks
    // compare with the counts taken here.
    const int refreshes = s.editor.fullRefreshes;
    const int updates = host.displayUpdates;
    s.selectPart(1);
    EXPECT_EQ(s.getCurrentPart(), 1);
    EXPECT_EQ(s.synthWide().getParameterValue(0, SynGlo_c::kEditIns), 1);
    EXPECT_EQ(s.perPart().getParameterValue(0, SynGloIns_c::kEdited), 0);
    EXPECT_EQ(s.perPart().getParameterValue(1, SynGloIns_c::kEdited), 1);
    EXPECT_EQ(s.getProgram(), 6);
    EXPECT_EQ(s.editor.fullRefreshes, refreshes + 1);
    EXPECT_EQ(host.displayUpdates, updates + 1);
    EXPECT_TRUE(s.drain(false).empty()) << "the setting's own change does not come back";

    // With two parts the highest index is 1, so 9 becomes 1, and selecting the part that is
    // already selected causes no further refresh.
    s.selectPart(9);
    EXPECT_EQ(s.getCurrentPart(), 1) << "clamped to the last part, which is selected already";
    EXPECT_EQ(s.editor.fullRefreshes, refreshes + 1);
    s.setStartupForTest(1);
    s.selectPart(0);
    s.setStartupForTest(0);
    EXPECT_EQ(s.getCurrentPart(), 0);
    EXPECT_EQ(host.displayUpdates, updates + 1) << "no host display during start-up";
}

TEST_F(PropagationTest, SynthEditedTellsTheEditorOnlyOfAChange) {
    spy::Product& s = make();
    using Updates = std::vector<std::pair<int32_t, bool>>;
    s.editor.takeUpdates();
    {
        CountScope call(s.hostCalls());
        // The second call changes nothing, so one update is expected for the two. Its flag is true
        // because a host call is open and the control may be refreshed at once.
        s.setSynthEdited(1);
        s.setSynthEdited(1);
    }
    EXPECT_EQ(s.editor.takeUpdates(), (Updates{{spy::Product::kEditedRow, true}}));
    s.setSynthEdited(0);
    EXPECT_EQ(s.editor.takeUpdates(), (Updates{{spy::Product::kEditedRow, false}}))
        << "outside a host call the refresh is only queued";
    {
        // The same mix as for the edited part: a GUI call is open, yet the change comes from the
        // audio thread, so its refresh has to be queued.
        CountScope guiCall(s.hostCalls());
        std::thread audio([&] {
            SysGlo_c::AudioScope audioSide(s.system());
            s.setSynthEdited(1);
        });
        audio.join();
    }
    EXPECT_EQ(s.editor.takeUpdates(), (Updates{{spy::Product::kEditedRow, false}}))
        << "the audio thread never refreshes a control itself";
}

TEST_F(PropagationTest, TheRefreshAfterALoadReappliesEverySetting) {
    spy::Product& s = make();
    SynGloIns_c& p = s.perPart();
    // These values are only stored, as a load would leave them, and none of them has had its
    // effect yet. refreshAfterLoad has to bring about all of them.
    s.system().setParameterValue(0, SysGlo_c::kFontColor, 1);
    p.setParameterValue(0, SynGloIns_c::kReceiveModWheel, 0);
    p.setParameterValue(0, SynGloIns_c::kReceiveAftertouch, 0);
    p.setParameterValue(0, SynGloIns_c::kReceiveSustain, 0);
    p.setParameterValue(0, SynGloIns_c::kNoteFade, 5);
    s.synthWide().setParameterValue(0, SynGlo_c::kMidiCcMode, 1);
    for (spy::Module& v : s.voiceModules)
        v.playPart(0);
    // Voice 1 is watched because a refresh that reached only the first voice's module would
    // otherwise go unnoticed.
    const int voiceRefreshes = s.voiceModules[1].refreshes;
    const int editorRefreshes = s.editor.fullRefreshes;

    s.refreshAfterLoad(0);
    // make emptied this list, so its single entry shows that the colour was applied exactly once.
    EXPECT_EQ(s.editor.fontColours, (std::vector<int32_t>{1}));
    const Instrument_c& i = s.instruments[0];
    EXPECT_FALSE(i.receivesModWheel());
    EXPECT_FALSE(i.receivesAftertouch());
    EXPECT_FALSE(i.receivesSustain());
    EXPECT_EQ(i.getTranspose(), 5);
    // "MIDI CC Mode" came to receive+send, and the refresh sends every value once more.
    EXPECT_EQ(s.drain(true), (std::vector<Record>{{kCmdControllerFeedback, -1, -1},
                                                  {kCmdKillVoices, 0, 0},
                                                  {kCmdControllerFeedback, -1, -1}}));
    // The refresh posts nothing for idle, so it asks for no second selection of a program, bank or
    // part.
    EXPECT_TRUE(s.drain(false).empty());
    EXPECT_GT(s.voiceModules[1].refreshes, voiceRefreshes) << "the second voice's module too";
    EXPECT_EQ(s.editor.fullRefreshes, editorRefreshes + 1);
}

TEST_F(PropagationTest, FileAndEditorReactionsLeaveTheAudioThreadForAGuiIdle) {
    spy::Product& s = make();
    SynGloIns_c& p = s.perPart();
    // One reaction reads a file and the other touches the editor, and the audio thread may do
    // neither, so both only leave a command behind.
    changeOnAudioThread(p, SynGloIns_c::kPresetLoadPath,
                        [&] { p.setParameterString(0, SynGloIns_c::kPresetLoadPath, "/p/A.fxp"); });
    changeOnAudioThread(s.system(), SysGlo_c::kFontColor,
                        [&] { s.system().setParameterValue(0, SysGlo_c::kFontColor, 2); });
    EXPECT_TRUE(s.fxpReads.empty());
    EXPECT_TRUE(s.editor.fontColours.empty());

    // The render step's own idle, with the host's idle missing, holds them back.
    fakeNow += 5000;
    // Five seconds without the host's idle have passed by now, so the render step works off idle
    // commands itself, but it has to leave these two in place.
    render();
    EXPECT_TRUE(s.fxpReads.empty());
    EXPECT_TRUE(s.editor.fontColours.empty());

    s.fxIdle();
    // One entry in each list: the waiting reactions run once, at the first idle from the host.
    EXPECT_EQ(s.fxpReads, (std::vector<std::pair<int32_t, std::string>>{{0, "/p/A.fxp"}}));
    EXPECT_EQ(s.editor.fontColours, (std::vector<int32_t>{2}));
}

TEST_F(PropagationTest, LinksCopyValuesWithoutCascading) {
    spy::Product& s = make();
    using P = spy::Product;
    // The two links form a chain from the global level through the wave level to the voice level,
    // which is what lets the test see a cascade.
    ASSERT_TRUE(s.addParameterLink(P::kLevelRow, P::kWaveLevelRow, true));
    ASSERT_TRUE(s.addParameterLink(P::kWaveLevelRow, P::kVoiceLevelRow, false));
    s.setParameterNormalized(P::kLevelRow, 1.0f);
    EXPECT_EQ(s.global.level(), 100);
    EXPECT_EQ(s.waveA.level(), 100);
    EXPECT_EQ(s.voiceModules[0].level(), 50) << "a copy starts no copy of its own";

    // The setter starts no links, so the wave level now differs from its source.
    s.waveA.setParameterValue(0, spy::Module::kLevel, 20);
    // The order of the table matters: the first link brings the wave level from 20 back to 100,
    // and the later one then copies that 100 to the voice. Run the other way round, the voice
    // would get 20.
    s.applyParameterLinks(-1, 0.0f); // every link in table order, each from its source
    EXPECT_EQ(s.waveA.level(), 100);
    EXPECT_EQ(s.global.level(), 100);
    EXPECT_EQ(s.voiceModules[0].level(), 100);

    // The count starts at 3 after the two calls above and must end at 256, so 253 further links
    // are taken before one is refused. They all join the same two rows, so duplicates are accepted
    // and use up room.
    int added = 3;
    while (s.addParameterLink(P::kLevelRow, P::kNameRow, false))
        ++added;
    EXPECT_EQ(added, 256);
}

TEST_F(PropagationTest, ReadoutShowsTheLastParameterInItsDisplay) {
    spy::Product& s = make(2);
    using P = spy::Product;
    auto display = [&](int32_t part) {
        char text[kTextSize];
        s.perPart().getParameterString(part, SynGloIns_c::kGlobalDisplay, text);
        return std::string(text);
    };
    s.updateParameterReadout(P::kWaveLevelRow);
    EXPECT_EQ(display(0), "") << "no readout row: nothing";
    EXPECT_EQ(s.redirect(P::kDisplayRow), P::kDisplayRow);

    // The readout falls back to the level row. Mode 3 shows name, value and unit, as in "Wave
    // Level 75 %", while mode 2 further down leaves out the name.
    s.showReadoutIn(P::kDisplayRow, 0, P::kLevelRow, 0, 3);
    s.editor.takeUpdates();
    s.waveA.setParameterValue(0, spy::Module::kLevel, 75);
    s.updateParameterReadout(P::kWaveLevelRow);
    EXPECT_EQ(display(0), "Wave Level 75 %");
    EXPECT_EQ(s.shownReadout(), P::kWaveLevelRow);
    // The flag is false because no host call is open, so the display's refresh is only queued.
    EXPECT_EQ(s.editor.takeUpdates(),
              (std::vector<std::pair<int32_t, bool>>{{P::kDisplayRow, false}}));
    s.updateParameterReadout(P::kLevelRow);
    EXPECT_EQ(display(0), "50") << "the default row shows its value alone";
    s.updateParameterReadout(P::kVoiceLevelRow);
    EXPECT_EQ(display(0), "50") << "a row that is not shown leaves the display";
    // While the readout is on, the display row stands for the parameter it shows, and redirect
    // answers that parameter's row.
    EXPECT_EQ(s.redirect(P::kDisplayRow), P::kLevelRow);

    // The two values of 256 are the step from one part's rows to the next, so the second part's
    // display is row 256 + kDisplayRow and its default row is 256 + kLevelRow.
    s.showReadoutIn(P::kDisplayRow, 256, P::kLevelRow, 256, 2);
    // A value other than the default 50 in the second part's level row: if that row were shown in
    // its display, it would read 20 and not 50.
    s.global.setParameterValue(1, spy::Module::kLevel, 20);
    s.updateParameterReadout(P::kWaveLevelRow);
    EXPECT_EQ(display(0), "75 %");
    EXPECT_EQ(display(1), "50 %");
    EXPECT_EQ(s.redirect(256 + P::kDisplayRow), 256 + P::kLevelRow);
}

} // namespace
