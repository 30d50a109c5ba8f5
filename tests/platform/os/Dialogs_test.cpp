// Dialog backends: the recording backend, the headless fallback and the argument vectors that
// the desktop backend hands to zenity and kdialog.
#include "platform/os/Dialogs.h"

#include "tests/platform/os/TestFolder.h"

#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using testing_os::ScopedEnv;
using testing_os::TestFolder;

namespace {

TEST(RecordingDialogsTest, RecordsCallsAndAnswersInOrderThenNo) {
    os::RecordingDialogs recording;
    os::setDialogsForTest(&recording);
    recording.queueAnswer(true);
    recording.queueAnswer(false);
    os::showError("Load Error", "This preset could not be loaded!");
    const bool first = os::askYesNo("Clear HVX", "Clear all?");
    const bool second = os::askYesNo("Q2", "T2");
    const bool third = os::askYesNo("Q3", "T3");
    os::setDialogsForTest(nullptr);

    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_FALSE(third) << "with no answer queued a question answers No";
    const auto calls = recording.calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].kind, os::RecordingDialogs::Kind::Error);
    EXPECT_EQ(calls[0].caption, "Load Error");
    EXPECT_EQ(calls[0].text, "This preset could not be loaded!");
    EXPECT_EQ(calls[1].kind, os::RecordingDialogs::Kind::YesNo);
    EXPECT_EQ(calls[1].caption, "Clear HVX");
    EXPECT_EQ(calls[1].text, "Clear all?");
}

// A stand-in for zenity or kdialog that logs its arguments one a line, prints
// $FAKE_DIALOG_OUTPUT when it is set, and exits with $FAKE_DIALOG_EXIT.
class DesktopDialogsTest : public ::testing::Test {
protected:
    void install(const char* program) {
        const std::string path = bin / program;
        testing_os::writeFile(path, "#!/bin/sh\n"
                                    "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > "
                                    "\"$FAKE_DIALOG_LOG\"\n"
                                    "[ -n \"$FAKE_DIALOG_OUTPUT\" ] && "
                                    "printf '%s\\n' \"$FAKE_DIALOG_OUTPUT\"\n"
                                    "exit \"$FAKE_DIALOG_EXIT\"\n");
        ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    }
    std::vector<std::string> loggedArguments() const {
        std::istringstream in(testing_os::readFile(log));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    TestFolder bin;
    TestFolder work;
    std::string log = work / "arguments";
    ScopedEnv path{"PATH", bin.path().c_str()};
    ScopedEnv display{"DISPLAY", ":99"};
    ScopedEnv wayland{"WAYLAND_DISPLAY", nullptr};
    ScopedEnv logEnv{"FAKE_DIALOG_LOG", log.c_str()};
};

TEST_F(DesktopDialogsTest, ZenityGetsAnArgumentVectorAndItsExitStatusIsTheAnswer) {
    install("zenity");
    const std::string text = "Overwrite $(touch " + (work / "pwned") + ") `id` ; 'a' \"b\" <b>&";
    {
        ScopedEnv exitEnv("FAKE_DIALOG_EXIT", "0");
        EXPECT_TRUE(os::askYesNo("-caption", text));
        EXPECT_EQ(loggedArguments(),
                  (std::vector<std::string>{"--question", "--no-markup", "--title=-caption",
                                            "--text=" + text}));
    }
    {
        ScopedEnv exitEnv("FAKE_DIALOG_EXIT", "1");
        EXPECT_FALSE(os::askYesNo("Caption", "Text"));
        os::showError("Load Error", "This preset could not be loaded!");
        EXPECT_EQ(loggedArguments(),
                  (std::vector<std::string>{"--error", "--no-markup", "--title=Load Error",
                                            "--text=This preset could not be loaded!"}));
    }
    struct stat st {};
    EXPECT_NE(stat((work / "pwned").c_str(), &st), 0) << "the text went through a shell";
}

TEST_F(DesktopDialogsTest, FileChoicesReadThePathTheToolPrints) {
    install("zenity");
    ScopedEnv output("FAKE_DIALOG_OUTPUT", "/home/u/My HVX.MOD");
    {
        ScopedEnv exitEnv("FAKE_DIALOG_EXIT", "0");
        EXPECT_EQ(os::chooseFile(os::FileChoice::Save, "HVX Module Parameters", "/home/u", "*.MOD"),
                  "/home/u/My HVX.MOD");
        EXPECT_EQ(
            loggedArguments(),
            (std::vector<std::string>{"--file-selection", "--title=HVX Module Parameters", "--save",
                                      "--filename=/home/u/", "--file-filter=*.MOD *.mod"}));
        EXPECT_EQ(os::chooseFile(os::FileChoice::Open, "T", "", "*.MOD"), "/home/u/My HVX.MOD");
        EXPECT_EQ(loggedArguments(), (std::vector<std::string>{"--file-selection", "--title=T",
                                                               "--file-filter=*.MOD *.mod"}));
    }
    ScopedEnv exitEnv("FAKE_DIALOG_EXIT", "1");
    EXPECT_EQ(os::chooseFile(os::FileChoice::Open, "T", "", "*.MOD"), "") << "cancelled";
}

TEST_F(DesktopDialogsTest, KdialogChoosesFilesToo) {
    install("kdialog");
    ScopedEnv output("FAKE_DIALOG_OUTPUT", "/tmp/a.MOD");
    ScopedEnv exitEnv("FAKE_DIALOG_EXIT", "0");
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(os::chooseFile(os::FileChoice::Open, "T", "", "*.MOD"), "/tmp/a.MOD");
    EXPECT_EQ(loggedArguments(), (std::vector<std::string>{"--title=T", "--getopenfilename",
                                                           "/home/u", "*.MOD *.mod"}));
}

TEST(HeadlessDialogsTest, AFileChoiceCancels) {
    os::HeadlessDialogs headless;
    EXPECT_EQ(headless.chooseFile(os::FileChoice::Save, "T", "/tmp", "*.MOD"), "");
    os::RecordingDialogs recording;
    recording.queueFile("/x/a.MOD");
    EXPECT_EQ(recording.chooseFile(os::FileChoice::Save, "HVX", "", "*.MOD"), "/x/a.MOD");
    EXPECT_EQ(recording.chooseFile(os::FileChoice::Open, "HVX", "", "*.MOD"), "")
        << "with no path queued a file choice cancels";
    const auto calls = recording.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, os::RecordingDialogs::Kind::SaveFile);
    EXPECT_EQ(calls[1].kind, os::RecordingDialogs::Kind::OpenFile);
    EXPECT_EQ(calls[1].text, "*.MOD");
}

TEST_F(DesktopDialogsTest, KdialogServesWhenZenityIsMissing) {
    install("kdialog");
    ScopedEnv exitEnv("FAKE_DIALOG_EXIT", "0");
    EXPECT_TRUE(os::askYesNo("Clear HVX", "Clear all?"));
    EXPECT_EQ(loggedArguments(),
              (std::vector<std::string>{"--title=Clear HVX", "--yesno=Clear all?"}));
}

TEST_F(DesktopDialogsTest, WithoutADisplayOrAProgramAQuestionAnswersNo) {
    install("zenity");
    ScopedEnv exitEnv("FAKE_DIALOG_EXIT", "0"); // the program would say Yes if it were run
    {
        ScopedEnv noDisplay("DISPLAY", nullptr);
        EXPECT_FALSE(os::askYesNo("Caption", "Text"));
        ScopedEnv emptyDisplay("DISPLAY", "");
        EXPECT_FALSE(os::askYesNo("Caption", "Text"));
    }
    {
        TestFolder empty;
        ScopedEnv noProgram("PATH", empty.path().c_str());
        EXPECT_FALSE(os::askYesNo("Caption", "Text"));
    }
    {
        // A relative $PATH entry is never searched: it would run what lies in the current folder.
        ScopedEnv relative("PATH", ".");
        char previous[4096];
        ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
        ASSERT_EQ(chdir(bin.path().c_str()), 0);
        EXPECT_FALSE(os::askYesNo("Caption", "Text"));
        ASSERT_EQ(chdir(previous), 0);
    }
    struct stat st {};
    EXPECT_NE(stat(log.c_str(), &st), 0) << "no program should have run";
}

} // namespace
