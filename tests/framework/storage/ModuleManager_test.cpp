// Module files: one module's record saved and loaded back, malformed files refused without a
// change, and the file choice with its overwrite question.
#include "framework/storage/ModuleManager.h"

#include "platform/os/Dialogs.h"
#include "tests/platform/os/TestFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

class NoteModule : public Part_c {
public:
    static constexpr int32_t kLevel = 1, kName = 2;
    uint32_t getTypeId() const override { return typeCode("TST0"); }
    void defineParameters(ParaSetCell& cell, int32_t rows) override {
        if (!acquireParameterSet(cell, rows, 3))
            return;
        Parameter_c* row = parameterSet->getRow(0);
        row[0].defineNumber("Version", "", 0.0f, 200, 9900, 2, 200, 0);
        row[kLevel].defineNumber("Level", "", 0.0f, 0, 100, 0, 50, 0);
        row[kName].defineString("Name", false, false, "");
        parameterSet->replicateFirstRow();
    }
    void parameterChanged(int32_t row, int32_t column) override {
        notices.emplace_back(row, column);
    }
    std::vector<std::pair<int32_t, int32_t>> notices;
};

std::vector<uint8_t> recordOf(const Part_c& module, int32_t row) {
    const ParaSet_c* set = module.getParameterSet();
    std::vector<uint8_t> out(size_t(set->getChunkSize(row)));
    set->writeChunk(out.data(), int32_t(out.size()), row);
    return out;
}

std::string bytes(const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

void putWord(std::vector<uint8_t>& v, size_t offset, uint32_t word) {
    for (int i = 0; i < 4; ++i)
        v[offset + i] = uint8_t(word >> (8 * i));
}

class ModuleManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        module.defineParameters(cell, 2);
        module.getParameterSet()->setValue(1, NoteModule::kLevel, 77);
        module.getParameterSet()->setString(1, NoteModule::kName, "Bass");
        os::setDialogsForTest(&dialogs);
    }
    void TearDown() override { os::setDialogsForTest(nullptr); }
    int32_t level(int32_t row) const { return module.getParameterValue(row, NoteModule::kLevel); }

    testing_os::TestFolder folder;
    os::RecordingDialogs dialogs;
    NoteModule module;
    ParaSetCell cell;
    ModuleManager_c files;
};

TEST_F(ModuleManagerTest, SavedRecordLoadsBack) {
    const std::string path = folder / "Bass.MOD";
    ASSERT_TRUE(files.saveModuleFile(&module, path.c_str(), 1));
    const std::string saved = testing_os::readFile(path);
    EXPECT_EQ(saved, bytes(recordOf(module, 1)));
    EXPECT_EQ(saved.substr(0, 4), "0TST") << "the type code, little-endian";

    module.getParameterSet()->setValue(0, NoteModule::kLevel, 3);
    ASSERT_TRUE(files.loadModuleFile(&module, path.c_str(), 0));
    EXPECT_EQ(level(0), 77);
    char name[kParamTextSize];
    module.getParameterString(0, NoteModule::kName, name);
    EXPECT_STREQ(name, "Bass");
    EXPECT_EQ(module.notices, (std::vector<std::pair<int32_t, int32_t>>{{0, -1}}));
}

TEST_F(ModuleManagerTest, MalformedFilesChangeNothing) {
    const std::vector<uint8_t> good = recordOf(module, 1);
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
    const Case cases[] = {
        {"another module's type", with(0, typeCode("HVX2"), good.size())},
        {"a size word beyond the file", with(4, uint32_t(good.size() + 4), good.size())},
        {"a size word below the header", with(4, 8, good.size())},
        {"a size word with the top bit set", with(4, 0x80000010u, good.size())},
        {"larger than any record", with(4, 600000, 600000)},
        {"shorter than a header", bytes(good).substr(0, 10)},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        const std::string path = folder / "bad.MOD";
        testing_os::writeFile(path, c.content);
        module.notices.clear();
        EXPECT_FALSE(files.loadModuleFile(&module, path.c_str(), 0)) << c.name;
        EXPECT_EQ(level(0), 50) << c.name;
        EXPECT_TRUE(module.notices.empty()) << c.name;
    }
    EXPECT_FALSE(files.loadModuleFile(&module, (folder / "missing.MOD").c_str(), 0));
    EXPECT_FALSE(files.loadModuleFile(&module, folder.path().c_str(), 0)) << "a folder";
    EXPECT_FALSE(files.loadModuleFile(&module, "", 0));
    EXPECT_FALSE(files.loadModuleFile(nullptr, (folder / "bad.MOD").c_str(), 0));
    EXPECT_EQ(level(0), 50);
}

TEST_F(ModuleManagerTest, TheFileChoiceAndTheOverwriteQuestion) {
    dialogs.queueFile((folder / "Lead").c_str()); // typed without its extension
    ASSERT_TRUE(files.moduleFile(&module, 1, ModuleManager_c::kSave, "HVX"));
    const std::string path = folder / "Lead.MOD";
    EXPECT_EQ(testing_os::readFile(path), bytes(recordOf(module, 1)));

    module.getParameterSet()->setValue(1, NoteModule::kLevel, 10);
    dialogs.queueFile(path);
    dialogs.queueAnswer(false);
    EXPECT_FALSE(files.moduleFile(&module, 1, ModuleManager_c::kSave, "HVX"));
    EXPECT_NE(testing_os::readFile(path), bytes(recordOf(module, 1))) << "No writes nothing";
    dialogs.queueFile(path);
    dialogs.queueAnswer(true);
    EXPECT_TRUE(files.moduleFile(&module, 1, ModuleManager_c::kSave, "HVX"));
    EXPECT_EQ(testing_os::readFile(path), bytes(recordOf(module, 1)));

    EXPECT_FALSE(files.moduleFile(&module, 0, ModuleManager_c::kLoad, "HVX")) << "cancelled";
    dialogs.queueFile(path);
    EXPECT_TRUE(files.moduleFile(&module, 0, ModuleManager_c::kLoad, "HVX"));
    EXPECT_EQ(level(0), 10);
    EXPECT_FALSE(files.moduleFile(&module, 0, 2, "HVX")) << "no such operation here";

    const auto calls = dialogs.calls();
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls[0].kind, os::RecordingDialogs::Kind::SaveFile);
    EXPECT_EQ(calls[0].caption, "HVX Module Parameters");
    EXPECT_EQ(calls[0].text, "*.MOD");
    EXPECT_EQ(calls[2].kind, os::RecordingDialogs::Kind::YesNo);
    EXPECT_EQ(calls[2].caption, "HVX Module Parameters");
    EXPECT_EQ(calls[2].text, "Overwrite existing file ?");
    EXPECT_EQ(calls[5].kind, os::RecordingDialogs::Kind::OpenFile);
}

TEST_F(ModuleManagerTest, AWriteThatCannotFinishLeavesNoFile) {
    const std::string path = folder.path() + "/no-such-folder/x.MOD";
    EXPECT_FALSE(files.saveModuleFile(&module, path.c_str(), 1));
    struct stat st {};
    EXPECT_NE(stat(path.c_str(), &st), 0);
    EXPECT_FALSE(files.saveModuleFile(&module, "", 1));
}

} // namespace
