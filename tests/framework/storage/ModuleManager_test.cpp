// Module files and the module clipboard, through a spy plug-in that logs what a load sets going:
// one module's record saved and loaded back, malformed files refused without a change, the file
// choice with its overwrite question and remembered folder, copy and paste within and across
// instances (also at the same time), reset, and the group forms.
#include "framework/storage/ModuleManager.h"

#include "framework/core/OsLib.h"
#include "framework/engine/Instrument.h"
#include "platform/os/Dialogs.h"
#include "tests/platform/os/TestFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// Writes each change notice as "notice row/column" into a log it borrows. Sharing the plug-in's
// log lets a test check where the notice falls among the plug-in's own entries.
class NoteModule : public Part_c {
public:
    static constexpr int32_t kLevel = 1, kName = 2;
    explicit NoteModule(Log* journal = nullptr) : log(journal) {}
    uint32_t getTypeId() const override { return typeCode("TST0"); }
    void defineParameters(ParaSetCell& cell, int32_t rows) override {
        if (!acquireParameterSet(cell, rows, 3))
            return;
        Parameter_c* row = parameterSet->getRow(0);
        row[0].defineNumber("Version", "", 0.0f, 200, 9900, 2, 200, 0);
        row[kLevel].defineNumber("Level", "", 0.0f, 0, 100, 0, 50, 0);
        row[kName].defineString("Name", false, false, "");
        // Only row 0 is described by hand. The copy to the other rows has to come after all three
        // columns are defined.
        parameterSet->replicateFirstRow();
    }
    void parameterChanged(int32_t row, int32_t column) override {
        // Without a log the module works as usual and only stays silent, as the modules in the
        // threaded test do.
        if (log)
            log->push_back("notice " + std::to_string(row) + "/" + std::to_string(column));
    }
    int32_t level(int32_t row) const { return getParameterValue(row, kLevel); }
    std::string name(int32_t row) const {
        char text[kParamTextSize];
        getParameterString(row, kName, text);
        return text;
    }
    Log* log;
};

// A module of another type whose record is 20 + 4 x count bytes.
class TableModule : public Part_c {
public:
    // The type decides which records the module accepts. The count must be set before
    // defineParameters, which sizes the table from it.
    TableModule(uint32_t type, int32_t count) : type(type), count(count) {}
    uint32_t getTypeId() const override { return type; }
    void defineParameters(ParaSetCell& cell, int32_t rows) override {
        if (!acquireParameterSet(cell, rows, 2))
            return;
        Parameter_c* row = parameterSet->getRow(0);
        row[0].defineNumber("Version", "", 0.0f, 200, 9900, 2, 200, 0);
        row[1].defineFloatArray("Table", count);
        parameterSet->replicateFirstRow();
    }
    uint32_t type;
    int32_t count;
};

// Notes each MIDI switch, then lets the real instrument carry it out. The log must be set before
// the first switch; SpyPlugin does that in its constructor.
class SpyInstrument : public Instrument_c {
public:
    void setMidiEnabled(bool on) override {
        log->push_back(on ? "midi on" : "midi off");
        Instrument_c::setMidiEnabled(on);
    }
    Log* log = nullptr;
};

// Stands in for the plug-in and gathers its own callbacks and those of its instrument in one log,
// so a test can compare the order of events across objects. Clearing hasPart or product takes away
// one thing a load needs.
class SpyPlugin : public ModuleManagerOwner_c {
public:
    SpyPlugin() { instrument.log = &log; }
    bool getProductString(char* text) override {
        if (!product)
            return false;
        copyString(text, product, 64);
        return true;
    }
    Instrument_c* getPart(int32_t index) const override {
        // Parts 0 and 1 share the one instrument. Any other index, or hasPart being false, gives
        // null.
        return hasPart && index >= 0 && index < 2 ? part : nullptr;
    }
    void markProgramLoaded(int32_t p) override { log.push_back("keys up " + std::to_string(p)); }
    void moduleRecordsLoaded(int32_t p) override { log.push_back("loaded " + std::to_string(p)); }
    void refreshEditor() override { log.push_back("refresh"); }

    Log log;
    SpyInstrument instrument;
    // getPart is const, so inside it &instrument would be a pointer to const. Going through this
    // pointer member gives the non-const result the interface asks for.
    SpyInstrument* part = &instrument;
    bool hasPart = true;
    // Value names in the stored settings begin with this text, as in "Kovra Test_MOD_HVX".
    const char* product = "Kovra Test";
};

// Takes the expected bytes straight from the parameter set, without the module manager, so files
// can be compared with something the manager did not produce.
std::vector<uint8_t> recordOf(const Part_c& module, int32_t row) {
    const ParaSet_c* set = module.getParameterSet();
    std::vector<uint8_t> out(size_t(set->getChunkSize(row)));
    set->writeChunk(out.data(), int32_t(out.size()), row);
    return out;
}

// Built from a range and not from a C string, so zero bytes inside a record are kept.
std::string bytes(const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

// Lowest byte first: 0x80000010 becomes 10 00 00 80. The vector must already reach to offset + 4.
void putWord(std::vector<uint8_t>& v, size_t offset, uint32_t word) {
    for (int i = 0; i < 4; ++i)
        v[offset + i] = uint8_t(word >> (8 * i));
}

std::string stored(const char* name) {
    char text[400] = {};
    return OsLib_c().readRegString(name, text, sizeof text) ? text : "<none>";
}

// What a load, and equally a paste, sets going for part 0.
const Log kLoadedIntoPart0 = {"midi off", "keys up 0", "notice 0/-1", "loaded 0", "midi on"};

class ModuleManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Row 1 becomes the source with 77 and "Bass", while row 0 keeps the defaults 50 and "". A
        // value that arrives in row 0 can thus be told from one that was there before.
        module.defineParameters(cell, 2);
        module.getParameterSet()->setValue(1, NoteModule::kLevel, 77);
        module.getParameterSet()->setString(1, NoteModule::kName, "Bass");
        os::setDialogsForTest(&dialogs);
    }
    // Runs before the fixture's members are destroyed, so the dialog hook does not keep pointing
    // at a dead object.
    void TearDown() override { os::setDialogsForTest(nullptr); }

    testing_os::TestFolder config;
    // Takes its value from config when constructed, so config has to be declared before it.
    testing_os::ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().c_str()};
    testing_os::TestFolder folder;
    os::RecordingDialogs dialogs;
    SpyPlugin plugin;
    // Declared after plugin because it holds a pointer to the plug-in's log.
    NoteModule module{&plugin.log};
    ParaSetCell cell;
    ModuleManager_c files{&plugin};
};

TEST_F(ModuleManagerTest, SavedRecordLoadsBack) {
    const std::string path = folder / "Bass.MOD";
    ASSERT_TRUE(files.saveModuleFile(&module, path.c_str(), 1));
    const std::string saved = testing_os::readFile(path);
    EXPECT_EQ(saved, bytes(recordOf(module, 1)));
    // The first letter of a type code sits in the highest byte, so "TST0" appears in the file back
    // to front.
    EXPECT_EQ(saved.substr(0, 4), "0TST") << "the type code, little-endian";

    // Writing to the set directly sends no notice, which is why the log below holds the load's
    // entries alone.
    module.getParameterSet()->setValue(0, NoteModule::kLevel, 3);
    ASSERT_TRUE(files.loadModuleFile(&module, path.c_str(), 0));
    EXPECT_EQ(module.level(0), 77);
    EXPECT_EQ(module.name(0), "Bass");
    // The row is announced once, with column -1, and not column by column. No "refresh" appears,
    // because that comes from moduleFile and not from loadModuleFile.
    EXPECT_EQ(plugin.log, kLoadedIntoPart0);
}

TEST_F(ModuleManagerTest, MalformedFilesChangeNothing) {
    const std::vector<uint8_t> good = recordOf(module, 1);
    // Cuts the good record to keep bytes, or pads it with zeros up to that length, then overwrites
    // one word. The word must lie within keep.
    auto with = [&](size_t offset, uint32_t word, size_t keep) {
        std::vector<uint8_t> r(good.begin(), good.begin() + std::min(keep, good.size()));
        r.resize(keep);
        putWord(r, offset, word);
        return bytes(r);
    };
    struct Case {
        const char* name;
        std::string content;
    };
    // Offset 0 is the type word and offset 4 the size word. 0x80000010 is negative as a signed
    // number and over two thousand million as an unsigned one. In the 600000 case the size word
    // agrees with the file, so only the length itself can cause the refusal.
    const Case cases[] = {
        {"another module's type", with(0, typeCode("HVX2"), good.size())},
        {"a size word beyond the file", with(4, uint32_t(good.size() + 4), good.size())},
        {"a size word below the header", with(4, 8, good.size())},
        {"a size word with the top bit set", with(4, 0x80000010u, good.size())},
        {"larger than any record", with(4, 600000, 600000)},
        {"shorter than a header", bytes(good).substr(0, 10)},
        {"empty", ""},
    };
    const std::string path = folder / "bad.MOD";
    for (const Case& c : cases) {
        testing_os::writeFile(path, c.content);
        EXPECT_FALSE(files.loadModuleFile(&module, path.c_str(), 0)) << c.name;
        // The good record holds 77, so a level still at the default 50 shows that nothing of the
        // refused file reached the row.
        EXPECT_EQ(module.level(0), 50) << c.name;
    }
    EXPECT_FALSE(files.loadModuleFile(&module, (folder / "missing.MOD").c_str(), 0));
    EXPECT_FALSE(files.loadModuleFile(&module, folder.path().c_str(), 0)) << "a folder";
    EXPECT_FALSE(files.loadModuleFile(&module, "", 0));
    EXPECT_FALSE(files.loadModuleFile(nullptr, path.c_str(), 0));

    // A sound file, but nothing to load it into.
    testing_os::writeFile(path, bytes(good));
    plugin.hasPart = false;
    EXPECT_FALSE(files.loadModuleFile(&module, path.c_str(), 0)) << "no instrument for the part";
    // Put back before the product is taken away, so that each refusal has a single cause.
    plugin.hasPart = true;
    plugin.product = nullptr;
    EXPECT_FALSE(files.loadModuleFile(&module, path.c_str(), 0)) << "no product string";
    EXPECT_FALSE(ModuleManager_c().loadModuleFile(&module, path.c_str(), 0)) << "no plug-in";
    EXPECT_EQ(module.level(0), 50);
    // Covers every refusal above: not even "midi off" was sent, so the checks come before the
    // instrument is touched.
    EXPECT_TRUE(plugin.log.empty());
}

TEST_F(ModuleManagerTest, TheFileChoiceTheOverwriteQuestionAndTheRememberedFolder) {
    dialogs.queueFile((folder / "Lead").c_str()); // typed without its extension
    ASSERT_TRUE(files.moduleFile(&module, 1, ModuleManager_c::kSave, "HVX"));
    const std::string path = folder / "Lead.MOD";
    EXPECT_EQ(testing_os::readFile(path), bytes(recordOf(module, 1)));
    // The folder is kept under product, "_MOD_" and name, and without the file's own name.
    EXPECT_EQ(stored("Kovra Test_MOD_HVX"), folder.path());

    // Makes the record differ from the file already saved. Otherwise the file would look the same
    // after No as after Yes.
    module.getParameterSet()->setValue(1, NoteModule::kLevel, 10);
    dialogs.queueFile(path);
    dialogs.queueAnswer(false);
    EXPECT_FALSE(files.moduleFile(&module, 1, ModuleManager_c::kSave, "HVX"));
    EXPECT_NE(testing_os::readFile(path), bytes(recordOf(module, 1))) << "No writes nothing";
    dialogs.queueFile(path);
    dialogs.queueAnswer(true);
    EXPECT_TRUE(files.moduleFile(&module, 1, ModuleManager_c::kSave, "HVX"));
    EXPECT_EQ(testing_os::readFile(path), bytes(recordOf(module, 1)));
    EXPECT_TRUE(plugin.log.empty()) << "a save changes nothing to refresh";

    // No file is queued, so the dialog counts as cancelled. The editor is refreshed all the same,
    // unlike after a save.
    EXPECT_FALSE(files.moduleFile(&module, 0, ModuleManager_c::kLoad, "HVX")) << "cancelled";
    EXPECT_EQ(plugin.log, (Log{"refresh"}));
    plugin.log.clear();
    dialogs.queueFile(path);
    EXPECT_TRUE(files.moduleFile(&module, 0, ModuleManager_c::kLoad, "HVX"));
    EXPECT_EQ(module.level(0), 10);
    Log loaded = kLoadedIntoPart0;
    loaded.push_back("refresh");
    EXPECT_EQ(plugin.log, loaded);
    EXPECT_FALSE(files.moduleFile(&module, 0, 5, "HVX")) << "no such operation";
    EXPECT_FALSE(files.moduleFile(&module, 0, -1, "HVX"));
    EXPECT_FALSE(files.moduleFile(&module, 0, ModuleManager_c::kSave, "")) << "no name";
    EXPECT_FALSE(
        files.moduleFile(&module, 0, ModuleManager_c::kSave, std::string(310, 'n').c_str()))
        << "a name whose value name would not fit";

    const auto calls = dialogs.calls();
    // One dialog for the first save, a dialog and a question for each of the next two, then one
    // for the cancelled load and one for the real load: 1 + 2 + 2 + 1 + 1. The refused operations
    // and names opened none.
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls[0].kind, os::RecordingDialogs::Kind::SaveFile);
    EXPECT_EQ(calls[0].caption, "HVX Module Parameters");
    EXPECT_EQ(calls[0].text, "*.MOD");
    EXPECT_EQ(calls[2].kind, os::RecordingDialogs::Kind::YesNo);
    EXPECT_EQ(calls[2].caption, "HVX Module Parameters");
    EXPECT_EQ(calls[2].text, "Overwrite existing file ?");
    EXPECT_EQ(calls[5].kind, os::RecordingDialogs::Kind::OpenFile);
    // The first dialog starts in the system's default folder, although a default folder of the
    // kind was stored under another value name just before; the next ones where the last ended.
    EXPECT_EQ(calls[0].folder, "");
    EXPECT_EQ(calls[1].folder, folder.path());
    EXPECT_EQ(calls[5].folder, folder.path());
    // This value name has "Mod_" directly after the product, and differs from the "_MOD_" name
    // that remembers the last folder used.
    const std::string kindFolder = stored("Kovra TestMod_HVX");
    EXPECT_NE(kindFolder.find("/Kovra TestMod/HVX"), std::string::npos) << kindFolder;
}

TEST_F(ModuleManagerTest, ASaveThatCannotReplaceTheFileSaysSoWithThePath) {
    const std::string path = folder / "Locked.MOD";
    testing_os::writeFile(path, "kept");
    // Takes away write permission from everyone, so the overwrite fails although the user agrees
    // to it.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    dialogs.queueFile(path);
    dialogs.queueAnswer(true); // overwrite
    EXPECT_FALSE(files.moduleFile(&module, 1, ModuleManager_c::kSave, "HVX"));
    EXPECT_EQ(testing_os::readFile(path), "kept");
    dialogs.queueFile(""); // cancelled: nothing to tell
    EXPECT_FALSE(files.moduleFile(&module, 1, ModuleManager_c::kSave, "HVX"));

    const auto calls = dialogs.calls();
    // Dialog, question and error box for the failed save, then one more dialog. The cancelled save
    // also returns false but adds no error box.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[2].kind, os::RecordingDialogs::Kind::Error);
    EXPECT_EQ(calls[2].caption, "Save Error");
    EXPECT_EQ(calls[2].text, "This file could not be saved!\n" + path);
    EXPECT_EQ(calls[3].kind, os::RecordingDialogs::Kind::SaveFile);
}

TEST_F(ModuleManagerTest, TheDefaultFolderOfAKindIsWrittenOnce) {
    ASSERT_TRUE(OsLib_c().writeRegString("Kovra TestMod_ARP", "/mine"));
    // Finding a value already stored counts as success.
    EXPECT_TRUE(files.moduleFilePath("ARP"));
    EXPECT_EQ(stored("Kovra TestMod_ARP"), "/mine") << "an existing value is left alone";
    EXPECT_FALSE(files.moduleFilePath(""));
    EXPECT_FALSE(files.moduleFilePath(std::string(320, 'k').c_str())) << "would not fit";
}

TEST_F(ModuleManagerTest, AWriteThatCannotFinishLeavesNoFile) {
    const std::string path = folder.path() + "/no-such-folder/x.MOD";
    EXPECT_FALSE(files.saveModuleFile(&module, path.c_str(), 1));
    struct stat st {};
    // A stat that fails means nothing was left at the path.
    EXPECT_NE(stat(path.c_str(), &st), 0);
    EXPECT_FALSE(files.saveModuleFile(&module, "", 1));
}

TEST_F(ModuleManagerTest, CopyAndPaste) {
    ASSERT_TRUE(files.moduleFile(&module, 1, ModuleManager_c::kCopy, "HVX"));
    // A copy neither notifies nor refreshes.
    EXPECT_TRUE(plugin.log.empty());
    ASSERT_TRUE(files.moduleFile(&module, 0, ModuleManager_c::kPaste, "HVX"));
    EXPECT_EQ(module.level(0), 77);
    EXPECT_EQ(module.name(0), "Bass");
    Log pasted = kLoadedIntoPart0;
    pasted.push_back("refresh");
    EXPECT_EQ(plugin.log, pasted) << "a paste is refreshed as a load is";

    // Into a module of another type: nothing.
    TableModule other(typeCode("OTH0"), 3);
    ParaSetCell otherCell;
    other.defineParameters(otherCell, 2);
    const std::vector<uint8_t> before = recordOf(other, 0);
    // Emptied so that the check after the refused paste sees that paste alone.
    plugin.log.clear();
    EXPECT_FALSE(files.pasteModule(&other, 0));
    EXPECT_EQ(recordOf(other, 0), before);
    EXPECT_TRUE(plugin.log.empty());

    // A record of 16384 bytes or more does not go to the clipboard, which keeps the last copy.
    TableModule largest(typeCode("BIG0"), 4090);
    TableModule tooLarge(typeCode("BIG1"), 4091);
    ParaSetCell largestCell, tooLargeCell;
    largest.defineParameters(largestCell, 1);
    tooLarge.defineParameters(tooLargeCell, 1);
    ASSERT_EQ(largest.getParameterSet()->getChunkSize(0), 16380);
    ASSERT_EQ(tooLarge.getParameterSet()->getChunkSize(0), 16384);
    EXPECT_FALSE(files.copyModule(&tooLarge, 0));
    // Clears the name pasted earlier. "Bass" can then only come from the clipboard, which the
    // refused copy must have left alone.
    module.getParameterSet()->resetRow(0);
    EXPECT_TRUE(files.pasteModule(&module, 0));
    EXPECT_EQ(module.name(0), "Bass");
    EXPECT_TRUE(files.copyModule(&largest, 0));
    EXPECT_TRUE(files.pasteModule(&largest, 0));
    // The clipboard now holds the other type's record, so the earlier copy is gone.
    EXPECT_FALSE(files.pasteModule(&module, 0));
}

TEST_F(ModuleManagerTest, PasteAcrossInstances) {
    SpyPlugin secondPlugin;
    NoteModule secondModule{&secondPlugin.log};
    ParaSetCell secondCell;
    secondModule.defineParameters(secondCell, 1);
    ModuleManager_c second{&secondPlugin};
    ASSERT_TRUE(files.copyModule(&module, 1));
    // The two managers have separate plug-ins and share no object here, so the record can only
    // travel through a clipboard common to both.
    ASSERT_TRUE(second.pasteModule(&secondModule, 0));
    EXPECT_EQ(secondModule.level(0), 77);
    EXPECT_EQ(secondModule.name(0), "Bass");

    // One instance copies while another pastes: every paste gets one whole record.
    NoteModule ten, ninety;
    ParaSetCell copyCell[2];
    ten.defineParameters(copyCell[0], 1);
    ninety.defineParameters(copyCell[1], 1);
    ten.getParameterSet()->setValue(0, NoteModule::kLevel, 10);
    ten.getParameterSet()->setString(0, NoteModule::kName, "Ten");
    ninety.getParameterSet()->setValue(0, NoteModule::kLevel, 90);
    // The longer name also makes this record longer than the other, so a mix of the two could
    // differ in length as well as in content.
    ninety.getParameterSet()->setString(0, NoteModule::kName, "Ninety and a long name");
    std::atomic<bool> stop{false};
    std::thread copier([&] {
        // The copying thread has its own plug-in and manager, which leaves the clipboard as the
        // meeting point of the two threads.
        SpyPlugin copyPlugin;
        ModuleManager_c copying{&copyPlugin};
        for (int i = 0; !stop.load(); ++i)
            copying.copyModule(i % 2 ? &ten : &ninety, 0);
    });
    // Spares the log a notice for each of the 2000 pastes.
    secondModule.log = nullptr;
    int torn = 0;
    for (int i = 0; i < 2000; ++i) {
        second.pasteModule(&secondModule, 0);
        const int32_t level = secondModule.level(0);
        const std::string name = secondModule.name(0);
        // Level and name must belong together: 90 with "Ten" counts as torn. 77 with "Bass" is
        // allowed because the first pastes may run before the copier's first copy.
        if (!((level == 10 && name == "Ten") || (level == 90 && name[0] == 'N') ||
              (level == 77 && name == "Bass")))
            ++torn;
    }
    // Must come before the join, which would otherwise wait for a loop that never ends.
    stop.store(true);
    copier.join();
    EXPECT_EQ(torn, 0);
}

TEST_F(ModuleManagerTest, ResetBringsEveryRowBack) {
    module.getParameterSet()->setValue(0, NoteModule::kLevel, 3);
    // Row 0 is passed, yet row 1 is reset too, with one notice for each row. The instrument is not
    // switched off and no "loaded" follows, unlike after a load.
    EXPECT_TRUE(files.moduleFile(&module, 0, ModuleManager_c::kReset, "HVX"));
    EXPECT_EQ(module.level(0), 50);
    EXPECT_EQ(module.level(1), 50);
    EXPECT_EQ(module.name(1), "");
    EXPECT_EQ(plugin.log, (Log{"notice 0/-1", "notice 1/-1", "refresh"}));
}

TEST_F(ModuleManagerTest, GroupsTravelBackToBack) {
    TableModule table(typeCode("OTH0"), 2);
    ParaSetCell tableCell;
    table.defineParameters(tableCell, 2);
    table.getParameterSet()->getRow(1)[1].setFloat(0, 0.5f);
    // The list ends at the null entry; no count is passed.
    Part_c* const group[] = {&module, &table, nullptr};
    // The expected file is the records in list order, with nothing before, between or after them.
    const std::string both = bytes(recordOf(module, 1)) + bytes(recordOf(table, 1));

    dialogs.queueFile(folder / "Kit");
    ASSERT_TRUE(files.groupFile(group, 1, ModuleManager_c::kSave, "Kit"));
    const std::string path = folder / "Kit.MGP";
    EXPECT_EQ(testing_os::readFile(path), both);
    EXPECT_EQ(dialogs.calls().at(0).text, "*.MGP");

    ASSERT_TRUE(files.loadGroupFile(group, path.c_str(), 0));
    EXPECT_EQ(module.level(0), 77);
    EXPECT_EQ(table.getParameterSet()->getRow(0)[1].getFloat(0), 0.5f);

    // Loading stops at the first module that does not find its record next.
    NoteModule again;
    ParaSetCell againCell;
    again.defineParameters(againCell, 1);
    // The first record fits again, but module then meets the table's record and loading stops. The
    // call still returns true, since one record was loaded.
    Part_c* const mismatched[] = {&again, &module, nullptr};
    EXPECT_TRUE(files.loadGroupFile(mismatched, path.c_str(), 0));
    EXPECT_EQ(again.level(0), 77);

    // A record that claims more than the file holds spoils the whole file.
    std::vector<uint8_t> spoiled(both.begin(), both.end());
    // Changes the second record's size word to the length of the whole file, more than remains
    // from where that record starts.
    putWord(spoiled, recordOf(module, 1).size() + 4, uint32_t(spoiled.size()));
    testing_os::writeFile(path, bytes(spoiled));
    module.getParameterSet()->resetRow(0);
    EXPECT_FALSE(files.loadGroupFile(group, path.c_str(), 0));
    // The first record was intact and would have brought 77. It was not applied, so the sizes of
    // all records are checked before any is loaded.
    EXPECT_EQ(module.level(0), 50);

    // Copy and paste of the group; a group of 12288 bytes or more is not copied.
    ASSERT_TRUE(files.copyGroup(group, 1));
    table.getParameterSet()->resetRow(0);
    ASSERT_TRUE(files.pasteGroup(group, 0));
    EXPECT_EQ(module.level(0), 77);
    EXPECT_EQ(table.getParameterSet()->getRow(0)[1].getFloat(0), 0.5f);
    // A later copy of one module leaves nothing of the group behind it.
    ASSERT_TRUE(files.copyModule(&module, 1));
    table.getParameterSet()->resetRow(0);
    ASSERT_TRUE(files.pasteGroup(group, 0));
    // The paste succeeds for module, but the table finds no record and stays at its reset value.
    // Had the old group's bytes remained behind the shorter copy, 0.5 would come back.
    EXPECT_EQ(table.getParameterSet()->getRow(0)[1].getFloat(0), 0.0f);
    TableModule large(typeCode("BIG0"), 3067); // 12288 bytes
    ParaSetCell largeCell;
    large.defineParameters(largeCell, 1);
    ASSERT_EQ(large.getParameterSet()->getChunkSize(0), 12288);
    Part_c* const tooLarge[] = {&large, nullptr};
    EXPECT_FALSE(files.copyGroup(tooLarge, 0));

    // A group reset touches only the part's row.
    plugin.log.clear();
    files.resetGroup(group, 0);
    EXPECT_EQ(module.level(0), 50);
    EXPECT_EQ(module.level(1), 77);
    // The table keeps no log, so one notice is all that can appear. Called directly, resetGroup
    // adds no "refresh".
    EXPECT_EQ(plugin.log, (Log{"notice 0/-1"}));
}

} // namespace
