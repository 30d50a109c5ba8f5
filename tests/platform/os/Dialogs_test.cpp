// Dialog backends: the recording backend, the headless fallback and the argument vectors that
// the desktop backend hands to zenity and kdialog.
#include "platform/os/Dialogs.h"

#include "tests/platform/os/TestFolder.h"

#include <chrono>
#include <csignal>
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

// A chooser that takes its time: it logs its arguments, writes its process id (and that of any
// child it leaves behind) to $FAKE_DIALOG_PIDS, then does what $FAKE_DIALOG_MODE says.
class DialogWaitTest : public DesktopDialogsTest {
protected:
    void install(const char* program) {
        const std::string path = bin / program;
        testing_os::writeFile(
            path, "#!/bin/sh\n"
                  "PATH=\"$FAKE_DIALOG_PATH\"\n"
                  "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$FAKE_DIALOG_LOG\"\n"
                  "echo $$ > \"$FAKE_DIALOG_PIDS\"\n"
                  "case \"$FAKE_DIALOG_MODE\" in\n"
                  "'') printf '%s\\n' \"$FAKE_DIALOG_OUTPUT\" ;;\n"
                  "slow) sleep 0.1; printf '%s\\n' \"$FAKE_DIALOG_OUTPUT\" ;;\n"
                  // More than a pipe holds, after the path.
                  "chatty) printf '%s\\n' \"$FAKE_DIALOG_OUTPUT\"\n"
                  "  i=0; while [ $i -lt 2000 ]; do\n"
                  "    printf '%0100d\\n' $i; i=$((i + 1)); done ;;\n"
                  // Killed while a child of its own still holds its output open.
                  "killed) printf '%s\\n' \"$FAKE_DIALOG_OUTPUT\"\n"
                  "  (sleep 30; : > \"$FAKE_DIALOG_PIDS.late\") &\n"
                  "  echo $! >> \"$FAKE_DIALOG_PIDS\"; kill -KILL $$ ;;\n"
                  "esac\n"
                  "exit 0\n");
        ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    }

    // Counts its calls; once `patience` has passed since the first it ends the stuck chooser and
    // its child, so that a wait that never ends fails the test instead of hanging it.
    struct Pump {
        std::string pids;
        std::chrono::milliseconds patience{5000};
        int calls = 0;
        bool gaveUp = false;
        std::chrono::steady_clock::time_point first{};

        static void run(void* context) {
            Pump& pump = *static_cast<Pump*>(context);
            const auto now = std::chrono::steady_clock::now();
            if (pump.calls++ == 0)
                pump.first = now;
            if (pump.gaveUp || now - pump.first < pump.patience)
                return;
            pump.gaveUp = true;
            std::istringstream in(testing_os::readFile(pump.pids));
            for (long pid = 0; in >> pid;)
                if (pid > 0)
                    ::kill(pid_t(pid), SIGKILL);
        }
    };

    // The owner and the pump are process-wide: every test leaves them as it found them.
    struct Settings {
        Settings(unsigned long owner, Pump* pump) {
            os::setDialogOwner(owner);
            os::setDialogPump(pump ? &Pump::run : nullptr, pump);
        }
        ~Settings() {
            os::setDialogOwner(0);
            os::setDialogPump(nullptr, nullptr);
        }
    };

    // A file to open, chosen through zenity in `mode` with the pump set.
    std::string openWithPump(const char* mode) {
        install("zenity");
        ScopedEnv modeEnv("FAKE_DIALOG_MODE", mode);
        Settings settings(0, &pump);
        return os::chooseFile(os::FileChoice::Open, "T", "", "*.MOD");
    }

    std::string pids = work / "pids";
    Pump pump{pids};
    ScopedEnv pidsEnv{"FAKE_DIALOG_PIDS", pids.c_str()};
    ScopedEnv childPath{"FAKE_DIALOG_PATH", "/usr/bin:/bin"};
    ScopedEnv output{"FAKE_DIALOG_OUTPUT", "/home/u/A.MOD"};
};

TEST_F(DialogWaitTest, TheOwnerIsPassedOnlyWhenSet) {
    struct Case {
        const char* program;
        unsigned long owner;
        std::vector<std::string> leading; // before the dialog's own arguments
        std::vector<std::string> own;
    };
    const std::vector<std::string> zenityOpen{"--file-selection", "--title=T",
                                              "--file-filter=*.MOD *.mod"};
    const std::vector<std::string> kdialogOpen{"--title=T", "--getopenfilename", "/home/u",
                                               "*.MOD *.mod"};
    const Case cases[] = {
        {"zenity", 0, {}, zenityOpen},
        {"zenity", 0x3a00007, {"--attach=60817415"}, zenityOpen},
        {"kdialog", 0, {}, kdialogOpen},
        {"kdialog", 0x3a00007, {"--attach", "60817415"}, kdialogOpen},
    };
    ScopedEnv home("HOME", "/home/u");
    ScopedEnv mode("FAKE_DIALOG_MODE", "");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " owner " + std::to_string(c.owner));
        ::unlink((bin / "zenity").c_str());
        ::unlink((bin / "kdialog").c_str());
        install(c.program);
        Settings settings(c.owner, nullptr);
        std::vector<std::string> expected = c.leading;
        expected.insert(expected.end(), c.own.begin(), c.own.end());
        EXPECT_EQ(os::chooseFile(os::FileChoice::Open, "T", "", "*.MOD"), "/home/u/A.MOD");
        EXPECT_EQ(loggedArguments(), expected);
        // Boxes are owned too.
        os::askYesNo("Q", "Text");
        const std::vector<std::string> box = loggedArguments();
        ASSERT_GE(box.size(), c.leading.size());
        EXPECT_EQ(std::vector<std::string>(box.begin(), box.begin() + c.leading.size()), c.leading);
        EXPECT_EQ(box.size(), c.leading.size() + 2 + (c.program == std::string("zenity") ? 2 : 0));
    }
}

TEST_F(DialogWaitTest, ThePumpRunsWhileTheChooserIsOpenAndItsPathComesBack) {
    install("zenity");
    ScopedEnv mode("FAKE_DIALOG_MODE", "slow");
    Settings settings(0, &pump);
    EXPECT_EQ(os::chooseFile(os::FileChoice::Save, "T", "", "*.MOD"), "/home/u/A.MOD");
    EXPECT_GE(pump.calls, 3) << "the chooser stays open 100 ms; the pump runs every few ms";
    EXPECT_FALSE(pump.gaveUp);

    // Without a pump the wait is the same.
    os::setDialogPump(nullptr, nullptr);
    const int before = pump.calls;
    EXPECT_EQ(os::chooseFile(os::FileChoice::Save, "T", "", "*.MOD"), "/home/u/A.MOD");
    EXPECT_EQ(pump.calls, before);
}

TEST_F(DialogWaitTest, AChooserThatPrintsMoreThanAPipeHoldsDoesNotStall) {
    EXPECT_EQ(openWithPump("chatty"), "/home/u/A.MOD");
    EXPECT_FALSE(pump.gaveUp) << "the wait stalled on a full pipe";
}

TEST_F(DialogWaitTest, AKilledChooserCancelsWithoutWaitingForItsChildren) {
    EXPECT_EQ(openWithPump("killed"), "");
    EXPECT_FALSE(pump.gaveUp) << "the wait outlived the chooser";
    struct stat st {};
    EXPECT_NE(stat((pids + ".late").c_str(), &st), 0)
        << "the wait lasted as long as the chooser's child";
    pump.patience = {};
    Pump::run(&pump); // ends the child it left behind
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
