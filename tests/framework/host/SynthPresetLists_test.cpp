// Preset, bank and multi selection through the product over real preset folders: what each
// selection loads and records, the refused selections, stepping at the ends of a list, locating
// a file, the factory folder beside the plug-in, and a sound restored by the host that the lists
// opening afterwards must leave alone.
#include "framework/core/TextCopy.h"
#include "framework/engine/Commands.h"
#include "platform/os/Clock.h"
#include "platform/os/Dialogs.h"
#include "tests/platform/os/TestFolder.h"
#include "tests/support/KovraRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using testing_os::TestFolder;

constexpr int32_t kCutoff = 11; // "Filter Cutoff": part of the program, so it tells presets apart

const char* const kPresetExtensions[] = {"FXP", nullptr};

// The product with its lists and settings in a test's reach, its own file as if it lay in
// `pluginFolder`.
class PresetKovra : public KovraRig {
public:
    explicit PresetKovra(const std::string& folder) {
        copyString(pluginFolder, folder.c_str(), kTextSize);
        pluginFolderKnown = true;
    }
    using Kovra_c::getBankList;
    using Kovra_c::getMultiLoadPath;
    using Kovra_c::getPresetList;
    using Kovra_c::isMultiListLoaded;
    using Kovra_c::loadMulti;
    using Kovra_c::locateMulti;
    using Kovra_c::locatePartPreset;
    using Kovra_c::openKitFolder;
    using Kovra_c::openMultiFolder;
    using Kovra_c::openPresetFolder;
    using Kovra_c::selectMulti;
    using Kovra_c::selectMultiBank;
    using Kovra_c::selectPartBank;
    using Kovra_c::selectPartPreset;
    using Kovra_c::setMultiLoadPath;
    using Kovra_c::stepFileParameter;
    using Kovra_c::stepMulti;
    using Kovra_c::stepPartPreset;

    // The multi lists a product with whole-instrument setups would make.
    void makeMultiLists() {
        multiBankList = std::make_unique<FileList_c>();
        multiList = std::make_unique<FileList_c>();
        multiBankList->setup(kTextSize, "empty", nullptr, false);
        multiList->setup(kTextSize, "empty", kPresetExtensions, false);
    }
    FileList_c* multis() const { return multiList.get(); }
    FileList_c* multiBanks() const { return multiBankList.get(); }

    int32_t partSetting(int32_t column) const { return synGloIns.getParameterValue(0, column); }
    int32_t synthSetting(int32_t column) const { return synGlo.getParameterValue(0, column); }
    void setSynthSetting(int32_t column, int32_t v) { synGlo.setParameterValue(0, column, v); }
    std::string loadPathSetting() const {
        char path[kTextSize];
        synGloIns.getParameterString(0, SynGloIns_c::kPresetLoadPath, path);
        return path;
    }
    std::string multiLoadPath() const {
        char path[kTextSize];
        getMultiLoadPath(path);
        return path;
    }
    Part_c* partSettings() { return &synGloIns; }
    int32_t bankSelected() const { return currentBank; }
    bool listsLoaded() const { return presetListsLoaded.load(); }

    std::vector<std::string> kits;
    void loadKitFile(const char* path) override { kits.emplace_back(path); }

    // A host's program-name query from another thread, made only when it gets the plug-in lock
    // at once.
    void askForANameIfFree() {
        std::thread([this] {
            if (!pluginLock.tryLock())
                return;
            char text[64];
            getProgramNameIndexed(0, 0, text);
            pluginLock.unlock();
        }).join();
    }
};

// While set, every reading of the clock lets that plug-in be asked for a name from another
// thread; the query reads the clock too, and is not asked again from there.
PresetKovra* askedOnClock = nullptr;
std::atomic<bool> asking{false};
std::atomic<uint32_t> clockMs{100000};
uint32_t clockThatAsksForAName() {
    if (askedOnClock && !asking.exchange(true)) {
        askedOnClock->askForANameIfFree();
        asking = false;
    }
    return clockMs += 1;
}

void makeFolder(const std::string& path) {
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
}

int mkdir_p(const std::string& path) {
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0700);
    return mkdir(path.c_str(), 0700);
}

// A program file as the plug-in writes it: the big-endian header, then the memory.
std::string fxpFile(const std::vector<uint8_t>& memory) {
    std::string bytes(60, '\0');
    auto word = [&](size_t at, uint32_t v) {
        for (size_t i = 0; i < 4; ++i)
            bytes[at + i] = char(uint8_t(v >> (24 - 8 * i)));
    };
    std::memcpy(&bytes[0], "CcnK", 4);
    std::memcpy(&bytes[8], "FPCh", 4);
    word(12, 1);
    std::memcpy(&bytes[16], "TwKF", 4);
    word(20, 1);
    word(24, 1);
    word(56, uint32_t(memory.size()));
    return bytes + std::string(memory.begin(), memory.end());
}

std::vector<std::string> namesOf(const FileList_c* list) {
    std::vector<std::string> names;
    for (int32_t i = 0; list && i < list->getCount(); ++i)
        names.push_back(list->getName(i));
    return names;
}

class PresetListTest : public ::testing::Test {
protected:
    void SetUp() override {
        os::setDialogsForTest(&dialogs);
        synth = std::make_unique<PresetKovra>(plugin.path());
        synth->start(44100.0f, 512);
        // Sorted: Bank A, Bank B, Empty; the folder of no presets is not a bank.
        for (const char* name : {"Bank B", "Bank A", "Empty", "z patterns arp"})
            makeFolder(root / name);
        writePreset(bankA + "/c.fxp", 0.7f);
        writePreset(bankA + "/a.fxp", 0.1f);
        writePreset(bankA + "/b.FXP", 0.4f);
        writePreset(root / "Bank B/d.fxp", 0.9f);
        writePreset(root / "z patterns arp/z.fxp", 0.2f);
        testing_os::writeFile(root / "Empty/notes.txt", "no presets");
        synth->openPresetFolder(bankA.c_str());
    }
    void TearDown() override {
        synth.reset();
        os::setDialogsForTest(nullptr);
    }

    std::vector<uint8_t> soundWithCutoff(float value) {
        synth->setParameter(kCutoff, value);
        const uint8_t* bytes = nullptr;
        const int32_t size = synth->getProgramMemory(0, &bytes);
        EXPECT_GT(size, 0);
        return std::vector<uint8_t>(bytes, bytes + std::max(0, size));
    }
    // The file's sound is remembered under its path.
    void writePreset(const std::string& path, float cutoff) {
        testing_os::writeFile(path, fxpFile(soundWithCutoff(cutoff)));
        sounds[path] = synth->getParameter(kCutoff);
    }
    float sound() { return synth->getParameter(kCutoff); }
    float soundOf(const std::string& path) const { return sounds.at(path); }
    // Any sound of none of the files, to see a reload.
    void changeSound() { synth->setParameter(kCutoff, 0.55f); }
    int32_t program() const { return synth->partSetting(SynGloIns_c::kProgram); }
    int32_t bank() const { return synth->partSetting(SynGloIns_c::kBank); }
    std::vector<std::string> presetNames() const { return namesOf(synth->getPresetList(0)); }
    std::vector<std::string> bankNames() const { return namesOf(synth->getBankList(0)); }
    std::string programName(int32_t index) {
        char text[64] = {};
        synth->dispatcher(vst::effGetProgramNameIndexed, index, -1, text, 0.0f);
        return text;
    }

    os::RecordingDialogs dialogs;
    TestFolder plugin;
    TestFolder root;
    const std::string bankA = root / "Bank A";
    std::map<std::string, float> sounds;
    std::unique_ptr<PresetKovra> synth;
};

const std::vector<std::string> kBanks{"Bank A", "Bank B", "Empty"};
const std::vector<std::string> kInBankA{"a", "b", "c"};

TEST_F(PresetListTest, OpeningAFolderListsItAndItsBanksAndLoadsTheFirstPreset) {
    EXPECT_EQ(presetNames(), kInBankA);
    EXPECT_EQ(bankNames(), kBanks);
    EXPECT_EQ(sound(), soundOf(bankA + "/a.fxp"));
    EXPECT_STREQ(synth->getPresetLoadPath(0), (bankA + "/a.fxp").c_str());
    EXPECT_EQ(programName(1), "b");
    EXPECT_EQ(programName(3), "empty");
    EXPECT_TRUE(dialogs.calls().empty());
}

TEST_F(PresetListTest, SelectingAPresetLoadsItAndRecordsWhereItLies) {
    synth->selectPartPreset(0, 1);
    EXPECT_EQ(sound(), soundOf(bankA + "/b.FXP")) << "the file as it is named on disk";
    EXPECT_EQ(program(), 1);
    EXPECT_EQ(synth->getProgram(), 1);
    EXPECT_EQ(synth->loadPathSetting(), bankA + "/b.FXP");

    struct Refused {
        int32_t part;
        int32_t n;
    };
    for (const Refused r : {Refused{0, -1}, Refused{0, 3}, Refused{0, 128}, Refused{1, 0}}) {
        changeSound();
        const float before = sound();
        synth->selectPartPreset(r.part, r.n);
        EXPECT_EQ(sound(), before) << r.part << ", " << r.n;
        EXPECT_EQ(program(), 1) << r.part << ", " << r.n;
        EXPECT_EQ(synth->loadPathSetting(), bankA + "/b.FXP") << r.part << ", " << r.n;
    }
    EXPECT_TRUE(dialogs.calls().empty());

    // The host's program change goes the same way, through idle.
    synth->dispatcher(vst::effSetProgram, 0, 2, nullptr, 0.0f);
    synth->fxIdle();
    EXPECT_EQ(sound(), soundOf(bankA + "/c.fxp"));
    EXPECT_EQ(program(), 2);
}

// The list the host chose from is older than the folder: a file added since sorts before the
// chosen one. The program number follows the loaded file to where the fresh list holds it, so
// the host's number and name go on naming the sound that plays.
TEST_F(PresetListTest, AFileAddedBeforeTheChosenOneLeavesTheNumberOnTheLoadedSound) {
    writePreset(bankA + "/ab.fxp", 0.3f);
    changeSound();
    synth->dispatcher(vst::effSetProgram, 0, 1, nullptr, 0.0f); // "b" in the list as it was
    synth->fxIdle();
    EXPECT_EQ(sound(), soundOf(bankA + "/b.FXP"));
    EXPECT_EQ(presetNames(), (std::vector<std::string>{"a", "ab", "b", "c"}));
    EXPECT_EQ(program(), 2);
    EXPECT_EQ(synth->getProgram(), 2);
    EXPECT_EQ(programName(synth->getProgram()), "b");

    // A file that does not load moves nothing: the number stays the one chosen.
    testing_os::writeFile(bankA + "/c.fxp", "no preset");
    changeSound();
    const float changed = sound();
    synth->selectPartPreset(0, 3);
    EXPECT_EQ(sound(), changed);
    EXPECT_EQ(program(), 3);
    EXPECT_EQ(synth->getProgram(), 3);
    EXPECT_EQ(dialogs.calls().size(), 1u) << "the load error";
}

// Under ThreadSanitizer: the host reads the program number on its own thread while idle's
// selections set it.
TEST_F(PresetListTest, TheHostReadsTheProgramNumberWhileASelectionSetsIt) {
    std::atomic<bool> done{false};
    std::thread host([&] {
        while (!done.load())
            EXPECT_LT(uint32_t(synth->getProgram()), 3u);
    });
    for (int32_t i = 0; i < 30; ++i)
        synth->selectPartPreset(0, i % 3);
    done = true;
    host.join();
    EXPECT_EQ(synth->getProgram(), 29 % 3);
}

TEST_F(PresetListTest, SelectingABankLoadsItsFirstPresetAndAnEmptyBankNothing) {
    synth->selectPartBank(0, 1);
    EXPECT_EQ(bank(), 1);
    EXPECT_EQ(program(), 0);
    EXPECT_EQ(synth->bankSelected(), 1);
    EXPECT_EQ(presetNames(), (std::vector<std::string>{"d"}));
    EXPECT_EQ(sound(), soundOf(root / "Bank B/d.fxp"));
    EXPECT_EQ(synth->loadPathSetting(), root / "Bank B/d.fxp");
    EXPECT_EQ(bankNames(), kBanks);

    synth->selectPartPreset(0, 0);
    changeSound();
    const float changed = sound();
    synth->selectPartBank(0, 2);
    EXPECT_EQ(bank(), 2);
    EXPECT_EQ(program(), 0);
    EXPECT_TRUE(presetNames().empty());
    EXPECT_EQ(sound(), changed) << "nothing to load";
    EXPECT_EQ(synth->loadPathSetting(), root / "Bank B/d.fxp");

    for (int32_t n : {-1, 3}) {
        synth->selectPartBank(0, n);
        EXPECT_EQ(bank(), 2) << n;
    }
    synth->selectPartBank(1, 0);
    EXPECT_EQ(bank(), 2) << "not the current part";
    EXPECT_EQ(sound(), changed);
    EXPECT_TRUE(dialogs.calls().empty());
}

TEST_F(PresetListTest, TheLastOf128BanksCannotBeSelected) {
    TestFolder many;
    for (int i = 0; i < 128; ++i)
        makeFolder(many / ("b" + std::to_string(1000 + i)));
    writePreset(many / "b1126/p.fxp", 0.3f);
    writePreset(many / "b1127/q.fxp", 0.8f);
    synth->openPresetFolder((many / "b1000").c_str());
    ASSERT_EQ(synth->getBankList(0)->getCount(), 128);
    changeSound();
    const float changed = sound();

    synth->selectPartBank(0, 127);
    EXPECT_EQ(bank(), 0);
    EXPECT_EQ(sound(), changed);
    synth->selectPartBank(0, 126);
    EXPECT_EQ(bank(), 126);
    EXPECT_EQ(sound(), soundOf(many / "b1126/p.fxp"));
    synth->selectPartBank(0, 127);
    EXPECT_EQ(bank(), 126);
    EXPECT_EQ(sound(), soundOf(many / "b1126/p.fxp"));
}

// A bank or preset whose full path would not fit has none: its "fault" must not be used as a
// folder or file (relative, it would name one in the current folder).
TEST_F(PresetListTest, AnEntryWhosePathDoesNotFitIsNotSelected) {
    TestFolder deep;
    std::string banks = deep.path();
    while (banks.size() < 280)
        banks += "/" + std::string(20, 'd');
    ASSERT_EQ(mkdir_p(banks), 0);
    const std::string fits = banks + "/a";
    const std::string tooLong = banks + "/" + std::string(40, 'z');
    makeFolder(fits);
    makeFolder(tooLong);
    writePreset(fits + "/" + std::string(50, 'p') + ".fxp", 0.3f);
    writePreset(fits + "/q.fxp", 0.6f);
    synth->openPresetFolder(fits.c_str());
    ASSERT_EQ(bankNames(), (std::vector<std::string>{"a", std::string(40, 'z')}));
    ASSERT_EQ(presetNames(), (std::vector<std::string>{std::string(50, 'p'), "q"}));
    synth->selectPartPreset(0, 1);
    ASSERT_EQ(sound(), soundOf(fits + "/q.fxp"));

    changeSound();
    const float changed = sound();
    synth->selectPartPreset(0, 0);
    EXPECT_EQ(program(), 1);
    EXPECT_EQ(sound(), changed);
    EXPECT_EQ(synth->loadPathSetting(), fits + "/q.fxp");
    synth->selectPartBank(0, 1);
    EXPECT_EQ(bank(), 0);
    EXPECT_EQ(presetNames(), (std::vector<std::string>{std::string(50, 'p'), "q"}));
    EXPECT_TRUE(dialogs.calls().empty()) << "no load was tried";
}

TEST_F(PresetListTest, SteppingStopsAtBothEndsAndReloadsThere) {
    synth->selectPartPreset(0, 0);
    changeSound();
    synth->stepPartPreset(0, false);
    EXPECT_EQ(program(), 0);
    EXPECT_EQ(sound(), soundOf(bankA + "/a.fxp")) << "reloaded";

    synth->stepPartPreset(0, true);
    synth->stepPartPreset(0, true);
    EXPECT_EQ(program(), 2);
    EXPECT_EQ(sound(), soundOf(bankA + "/c.fxp"));
    changeSound();
    synth->stepPartPreset(0, true);
    EXPECT_EQ(program(), 2);
    EXPECT_EQ(sound(), soundOf(bankA + "/c.fxp")) << "reloaded";
    synth->stepPartPreset(0, false);
    EXPECT_EQ(sound(), soundOf(bankA + "/b.FXP"));

    synth->selectPartBank(0, 2);
    changeSound();
    const float changed = sound();
    for (bool up : {true, false}) {
        synth->stepPartPreset(0, up);
        EXPECT_EQ(program(), 0) << up;
        EXPECT_EQ(sound(), changed) << up;
    }
    EXPECT_TRUE(dialogs.calls().empty());
}

// The editor's arrow keys and preset buttons step on the GUI thread while idle, on a thread of
// its own, selects the banks in turn, each selection rescanning the preset folder
// (ThreadSanitizer: build/tsan).
TEST_F(PresetListTest, TheEditorsPresetStepsWaitForIdleThatRescansTheList) {
    std::atomic<bool> done{false};
    std::thread idle([&] {
        for (int32_t i = 0; i < 40; ++i) {
            synth->postIdleCommand(kCmdSelectPartBank, 0, i % 2);
            synth->fxIdle();
        }
        done = true;
    });
    constexpr int32_t kRightArrow = 13;
    int32_t steps = 0;
    while (!done.load() || steps == 0) {
        if (steps % 2 == 0)
            synth->handleCommand(kCmdKeyDown, 0, kRightArrow, nullptr);
        else
            synth->handleCommand(kCmdPreviousPreset, -1, 0, nullptr);
        EXPECT_LT(uint32_t(program()), 3u);
        ++steps;
    }
    idle.join();
    EXPECT_TRUE(dialogs.calls().empty());
}

// Without an idle of the host's or a timer, idle falls to the render step. A bank change scans
// folders, which the audio thread never does: it waits there for an idle off the audio thread,
// and the program change behind it waits too, so that the two still apply in the order they came.
TEST_F(PresetListTest, TheRenderStepLeavesABankChangeAndWhatFollowsToAnIdleOffTheAudioThread) {
    ASSERT_FALSE(synth->isIdleDriven());
    synth->selectPartBank(0, 1);
    ASSERT_EQ(presetNames(), (std::vector<std::string>{"d"}));
    changeSound();
    const float changed = sound();
    ASSERT_TRUE(synth->postIdleCommand(kCmdBankChange, 0, 0));    // Bank A
    ASSERT_TRUE(synth->postIdleCommand(kCmdProgramChange, 0, 2)); // its "c"

    float left[256], right[256];
    float* outs[2] = {left, right};
    synth->processReplacing(nullptr, outs, 256);
    EXPECT_EQ(bank(), 1);
    EXPECT_EQ(presetNames(), (std::vector<std::string>{"d"})) << "no folder read while rendering";
    EXPECT_EQ(sound(), changed);

    synth->fxIdle();
    EXPECT_EQ(bank(), 0);
    EXPECT_EQ(program(), 2);
    EXPECT_EQ(presetNames(), kInBankA);
    EXPECT_EQ(sound(), soundOf(bankA + "/c.fxp"));
    EXPECT_TRUE(dialogs.calls().empty());
}

TEST_F(PresetListTest, LocatingAPresetMovesTheListsToItsFolderWithoutLoadingIt) {
    changeSound();
    const float changed = sound();
    synth->locatePartPreset(0, (root / "Bank B/d.fxp").c_str());
    EXPECT_EQ(bank(), 1);
    EXPECT_EQ(program(), 0);
    EXPECT_EQ(presetNames(), (std::vector<std::string>{"d"}));
    EXPECT_EQ(bankNames(), kBanks);

    synth->locatePartPreset(0, (bankA + "/c.fxp").c_str());
    EXPECT_EQ(bank(), 0);
    EXPECT_EQ(program(), 2);
    EXPECT_EQ(synth->getProgram(), 2);
    EXPECT_EQ(presetNames(), kInBankA);
    synth->locatePartPreset(0, "");
    EXPECT_EQ(program(), 2) << "an empty path locates nothing";
    synth->locatePartPreset(0, (root / "Bank B/gone.fxp").c_str());
    EXPECT_EQ(bank(), 1);
    EXPECT_EQ(program(), 0) << "a file not in the list";
    EXPECT_EQ(sound(), changed);
}

TEST_F(PresetListTest, AFileSettingStepsToTheNextFileBesideIt) {
    synth->selectPartPreset(0, 0);
    auto step = [&](bool forward) {
        synth->stepFileParameter(synth->partSettings(), 0, SynGloIns_c::kPresetLoadPath, forward,
                                 kPresetExtensions);
    };
    step(true);
    EXPECT_EQ(synth->loadPathSetting(), bankA + "/b.FXP");
    EXPECT_EQ(sound(), soundOf(bankA + "/b.FXP"));
    step(true);
    step(true);
    EXPECT_EQ(synth->loadPathSetting(), bankA + "/c.fxp") << "no step past the last file";
    EXPECT_EQ(sound(), soundOf(bankA + "/c.fxp"));
    step(false);
    EXPECT_EQ(sound(), soundOf(bankA + "/b.FXP"));
}

TEST_F(PresetListTest, TheKitFolderHandsOverItsFirstKitFile) {
    synth->openKitFolder();
    EXPECT_TRUE(synth->kits.empty());
    for (const char* name : {"b.kt2", "C.KT3", "A.kit", "0.fxp"})
        testing_os::writeFile(plugin / name, "");
    synth->openKitFolder();
    EXPECT_EQ(synth->kits, (std::vector<std::string>{plugin / "A.kit"}));
}

TEST_F(PresetListTest, WithoutMultiListsTheMultiOperationsDoNothing) {
    changeSound();
    const float changed = sound();
    const std::string d = root / "Bank B/d.fxp";
    synth->selectMulti(0);
    synth->selectMultiBank(1);
    synth->stepMulti(true);
    synth->openMultiFolder((root / "Bank B").c_str());
    synth->locateMulti(d.c_str());
    synth->loadMulti(d.c_str());
    synth->setMultiLoadPath(d.c_str());
    EXPECT_FALSE(synth->isMultiListLoaded());
    EXPECT_EQ(sound(), changed);
    EXPECT_EQ(presetNames(), kInBankA) << "the part's lists stay";
    EXPECT_EQ(synth->synthSetting(SynGlo_c::kProgram), 0);
    EXPECT_EQ(synth->synthSetting(SynGlo_c::kBank), 0);
    EXPECT_EQ(synth->multiLoadPath(), "");
}

TEST_F(PresetListTest, WithMultiListsAMultiIsSelectedSteppedAndLocated) {
    synth->makeMultiLists();
    synth->openMultiFolder(bankA.c_str());
    EXPECT_EQ(namesOf(synth->multis()), kInBankA);
    EXPECT_EQ(namesOf(synth->multiBanks()), kBanks);
    EXPECT_EQ(sound(), soundOf(bankA + "/a.fxp"));
    EXPECT_EQ(synth->multiLoadPath(), bankA + "/a.fxp");
    EXPECT_TRUE(presetNames().empty()) << "a multi is no part's preset";
    EXPECT_EQ(programName(1), "b");

    synth->selectMulti(2);
    EXPECT_EQ(sound(), soundOf(bankA + "/c.fxp"));
    EXPECT_EQ(synth->synthSetting(SynGlo_c::kProgram), 2);
    EXPECT_EQ(synth->getProgram(), 2);
    changeSound();
    synth->stepMulti(true);
    EXPECT_EQ(synth->synthSetting(SynGlo_c::kProgram), 2);
    EXPECT_EQ(sound(), soundOf(bankA + "/c.fxp")) << "reloaded";
    synth->stepMulti(false);
    EXPECT_EQ(sound(), soundOf(bankA + "/b.FXP"));
    synth->selectMulti(3);
    EXPECT_EQ(synth->synthSetting(SynGlo_c::kProgram), 1);

    synth->selectMultiBank(1);
    EXPECT_EQ(synth->synthSetting(SynGlo_c::kBank), 1);
    EXPECT_EQ(synth->synthSetting(SynGlo_c::kProgram), 0);
    EXPECT_EQ(sound(), soundOf(root / "Bank B/d.fxp"));
    synth->selectMultiBank(3);
    EXPECT_EQ(synth->synthSetting(SynGlo_c::kBank), 1);

    // Loading keeps the synth-wide position; locating sets it.
    synth->setSynthSetting(SynGlo_c::kProgram, 5);
    synth->loadMulti((bankA + "/c.fxp").c_str());
    EXPECT_EQ(sound(), soundOf(bankA + "/c.fxp"));
    EXPECT_EQ(synth->synthSetting(SynGlo_c::kProgram), 5);
    EXPECT_EQ(synth->synthSetting(SynGlo_c::kBank), 1);
    EXPECT_EQ(synth->multiLoadPath(), bankA + "/c.fxp");
    synth->locateMulti((bankA + "/b.FXP").c_str());
    EXPECT_EQ(synth->synthSetting(SynGlo_c::kProgram), 1);
    EXPECT_EQ(synth->synthSetting(SynGlo_c::kBank), 0);
    EXPECT_TRUE(dialogs.calls().empty());
}

// The product's factory folder below its own, opened at the first program-name query or at
// resume; a sound the host restored before that stays.
TEST_F(PresetListTest, TheFactoryFolderOpensOnceAndLeavesARestoredSoundAlone) {
    TestFolder factory;
    const std::string banks = factory / "Kovra 3 Banks";
    makeFolder(banks);
    makeFolder(banks + "/KovraFREE");
    makeFolder(banks + "/Other");
    writePreset(banks + "/KovraFREE/Second.fxp", 0.6f);
    writePreset(banks + "/KovraFREE/first.fxp", 0.2f);
    const std::vector<uint8_t> restored = soundWithCutoff(0.8f);
    const float restoredSound = sound();
    synth.reset(); // one plug-in at a time owns the test's timers and settings folder

    struct Case {
        bool byResume;
        bool chunk;
    };
    for (const Case c :
         {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
        SCOPED_TRACE(std::string(c.byResume ? "resume" : "name query") +
                     (c.chunk ? " after a chunk" : ""));
        synth = std::make_unique<PresetKovra>(factory.path());
        synth->open();
        synth->setSampleRate(44100.0f);
        std::vector<uint8_t> chunk = restored;
        if (c.chunk) {
            ASSERT_GT(synth->setChunk(chunk.data(), int32_t(chunk.size()), true), 0);
        }
        if (c.byResume)
            synth->resume();
        EXPECT_EQ(programName(0), "first");
        EXPECT_EQ(programName(1), "Second");
        EXPECT_TRUE(synth->listsLoaded());
        EXPECT_EQ(bankNames(), (std::vector<std::string>{"KovraFREE", "Other"}));
        if (c.chunk) {
            EXPECT_EQ(sound(), restoredSound);
            const uint8_t* bytes = nullptr;
            const int32_t size = synth->getProgramMemory(0, &bytes);
            EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + std::max(0, size)), restored);
        } else {
            EXPECT_EQ(sound(), soundOf(banks + "/KovraFREE/first.fxp"));
            EXPECT_STREQ(synth->getPresetLoadPath(0), (banks + "/KovraFREE/first.fxp").c_str());
        }
        synth.reset();
    }
    EXPECT_TRUE(dialogs.calls().empty());
}

// A host may ask for program names on one thread while it restores a chunk on another: the query
// that takes the plug-in lock as soon as the chunk lets go of it finds the chunk applied.
TEST_F(PresetListTest, ANameQueryRightAfterARestoredChunkLeavesItsSoundAlone) {
    TestFolder factory;
    makeFolder(factory / "Kovra 3 Banks");
    makeFolder(factory / "Kovra 3 Banks/KovraFREE");
    writePreset(factory / "Kovra 3 Banks/KovraFREE/first.fxp", 0.2f);
    std::vector<uint8_t> chunk = soundWithCutoff(0.8f);
    const float restoredSound = sound();
    synth.reset();
    synth = std::make_unique<PresetKovra>(factory.path());
    synth->open();
    synth->setSampleRate(44100.0f);

    askedOnClock = synth.get();
    os::setClockForTest(&clockThatAsksForAName);
    const int32_t result = synth->setChunk(chunk.data(), int32_t(chunk.size()), true);
    os::setClockForTest(nullptr);
    askedOnClock = nullptr;

    ASSERT_GT(result, 0);
    EXPECT_EQ(sound(), restoredSound);
    EXPECT_EQ(programName(0), "first");
    EXPECT_EQ(sound(), restoredSound);
}

} // namespace
