// The file choice of one purpose against scripted dialogs: cancel, the overwrite question, the
// folder remembered under the purpose's key and started in next time, and what is refused.
#include "framework/core/FileDialog.h"

#include "framework/core/OsLib.h"
#include "platform/os/Dialogs.h"
#include "tests/platform/os/TestFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        os::setDialogsForTest(&dialogs);
        dialog.setTitle("HVX Module Parameters");
        const char* const patterns[] = {"*.MOD", nullptr};
        dialog.setPatterns(patterns);
        dialog.setKey("Kovra_MOD_HVX");
    }
    void TearDown() override { os::setDialogsForTest(nullptr); }
    static std::string stored(const char* key) {
        char text[400] = {};
        return OsLib_c().readRegString(key, text, sizeof text) ? text : "<none>";
    }

    testing_os::TestFolder config;
    testing_os::ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().c_str()};
    testing_os::TestFolder files;
    os::RecordingDialogs dialogs;
    FileDialog_c dialog;
};

TEST_F(FileDialogTest, TheChosenFilesFolderIsRememberedUnderItsKey) {
    EXPECT_STREQ(dialog.run(), "") << "cancelled";
    EXPECT_EQ(stored("Kovra_MOD_HVX"), "<none>");

    // The host's current folder is not the chosen file's.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_NE(std::string(cwd), files.path());
    const std::string path = files / "a.MOD";
    dialogs.queueFile(path);
    EXPECT_EQ(std::string(dialog.run()), path);
    EXPECT_EQ(stored("Kovra_MOD_HVX"), files.path()) << "written at once";

    dialogs.queueFile(path);
    dialog.run();
    // Another purpose starts in the system's default folder, and keeps its own.
    dialog.setKey("Kovra_MOD_ARP");
    dialog.run();
    const auto calls = dialogs.calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].folder, "") << "no folder remembered yet";
    EXPECT_EQ(calls[2].folder, files.path());
    EXPECT_EQ(calls[3].folder, "");
    EXPECT_EQ(calls[2].kind, os::RecordingDialogs::Kind::OpenFile);
    EXPECT_EQ(calls[2].caption, "HVX Module Parameters");
    EXPECT_EQ(calls[2].text, "*.MOD");
    EXPECT_EQ(stored("Kovra_MOD_ARP"), "<none>");

    // The next dialog of the purpose, even in another instance, starts where the last ended.
    FileDialog_c later;
    const char* const patterns[] = {"*.MOD", nullptr};
    later.setPatterns(patterns);
    later.setKey("Kovra_MOD_HVX");
    later.run();
    EXPECT_EQ(dialogs.calls().back().folder, files.path());
}

TEST_F(FileDialogTest, SavingOverAFileAsksFirst) {
    dialog.setMode(FileDialog_c::kSave);
    const std::string path = files / "Lead.MOD";
    testing_os::writeFile(path, "old");
    dialogs.queueFile(files / "Lead"); // typed without its extension
    dialogs.queueAnswer(false);
    EXPECT_STREQ(dialog.run(), "") << "No";
    EXPECT_EQ(stored("Kovra_MOD_HVX"), "<none>") << "nothing chosen, nothing remembered";
    dialogs.queueFile(path);
    dialogs.queueAnswer(true);
    EXPECT_EQ(std::string(dialog.run()), path);
    dialogs.queueFile(files / "New"); // no file of that name: no question
    EXPECT_EQ(std::string(dialog.run()), files / "New.MOD");

    const auto calls = dialogs.calls();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].kind, os::RecordingDialogs::Kind::SaveFile);
    EXPECT_EQ(calls[1].kind, os::RecordingDialogs::Kind::YesNo);
    EXPECT_EQ(calls[1].caption, "HVX Module Parameters");
    EXPECT_EQ(calls[1].text, "Overwrite existing file ?");
    EXPECT_EQ(calls[4].kind, os::RecordingDialogs::Kind::SaveFile);
}

TEST_F(FileDialogTest, WhatIsRefused) {
    // A path that a 320-character buffer cannot hold whole.
    // Refused with a message, so that it does not pass for a cancel.
    dialogs.queueFile("/" + std::string(318, 'p'));
    EXPECT_STREQ(dialog.run(), "");
    ASSERT_EQ(dialogs.calls().size(), 2u);
    EXPECT_EQ(dialogs.calls()[1].kind, os::RecordingDialogs::Kind::Error);
    EXPECT_EQ(dialogs.calls()[1].caption, dialog.getTitle());
    EXPECT_NE(dialogs.calls()[1].text.find("too long"), std::string::npos);
    dialogs.queueFile("/" + std::string(317, 'p'));
    EXPECT_EQ(std::string(dialog.run()).size(), 318u);
    EXPECT_EQ(dialogs.calls().size(), 3u) << "no message for a path that fits";
    dialogs.queueFile("");
    EXPECT_STREQ(dialog.run(), "");
    EXPECT_EQ(dialogs.calls().size(), 4u) << "nor for a cancel";

    dialog.setMode(2);
    dialogs.queueFile(files / "a.MOD");
    EXPECT_STREQ(dialog.run(), "") << "no such mode";
    EXPECT_EQ(dialogs.calls().size(), 4u) << "and nothing shown";
    dialog.setMode(FileDialog_c::kOpen);
    const char* const none[] = {nullptr};
    dialog.setPatterns(none);
    EXPECT_STREQ(dialog.run(), "") << "no pattern";
    EXPECT_EQ(dialogs.calls().size(), 4u);

    // A key that a 320-character value name cannot hold falls back to the default.
    dialog.setKey(std::string(320, 'k').c_str());
    EXPECT_STREQ(dialog.getKey(), FileDialog_c::kDefaultKey);
    dialog.setKey(nullptr);
    EXPECT_STREQ(dialog.getKey(), FileDialog_c::kDefaultKey);
}

TEST_F(FileDialogTest, SeveralPatternsAndTheFolderWrittenAtTheEnd) {
    const char* const patterns[] = {"*.fxp", "*.FXP", nullptr};
    dialog.setPatterns(patterns);
    dialog.run();
    EXPECT_EQ(dialogs.calls().at(0).text, "*.fxp *.FXP");
    {
        FileDialog_c closing;
        closing.setKey("KovraPresets");
        const char* const mine[] = {"*.fxp", nullptr};
        closing.setPatterns(mine);
        dialogs.queueFile(files / "p.fxp");
        closing.run();
        ASSERT_TRUE(OsLib_c().writeRegString("KovraPresets", "/elsewhere"));
    }
    EXPECT_EQ(stored("KovraPresets"), files.path()) << "the destructor writes it once more";
}

} // namespace
