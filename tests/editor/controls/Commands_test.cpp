// The controls that bypass values: touch areas send a command to the plug-in (once, or repeating
// while held on a shrinking delay), and the file-dialog control sends the path the dialog chose,
// or with Alt and Shift a command of its own. Driven through a frame on the fake clock, against a
// plug-in that records its commands and scripted dialogs.
#include "editor/controls/FileDialogControl.h"
#include "editor/controls/TouchArea.h"
#include "platform/os/Dialogs.h"
#include "tests/editor/CommandSynth.h"
#include "tests/editor/ControlRig.h"
#include "tests/platform/gui/GuiSupport.h"
#include "tests/platform/os/TestFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace editor_test;
using gui::kAlt;
using gui::kLButton;
using gui::kRButton;
using gui::kShift;

using Strings = std::vector<std::string>;

class TouchAreaTest : public ::testing::Test {
protected:
    ControlRig rig;
    CommandSynth synth;
    // The area covers (10, 10) to (25, 23), so the clicks at (12, 12) in these tests land on it.
    // Its data are -1 and 0, which the synth records behind the command number, as in "16 -1 0".
    CTouchAreaTr* area(bool repeat, int32_t command = 16) {
        auto* a = new CTouchAreaTr(CRect(10, 10, 25, 23), &rig.listener, 93, &synth, command, -1, 0,
                                   repeat);
        rig.frame->addView(a);
        return a;
    }
    // The times of the commands, from the press.
    std::vector<uint32_t> sinceThePress(uint32_t press) const {
        std::vector<uint32_t> out;
        // Times are unsigned, so a command sent before the press would wrap round to a huge number
        // and fail the comparison.
        for (uint32_t t : synth.times)
            out.push_back(t - press);
        return out;
    }
};

TEST_F(TouchAreaTest, APressSendsTheCommandOnceWithoutData) {
    area(false, 61); // a command that reads its data as a note
    // Held for a full second, in which a repeating area sends three commands; the single one
    // expected below shows that holding adds nothing here.
    rig.click(CPoint(12, 12), kLButton, 1000);
    EXPECT_EQ(synth.commands, (Strings{"61 -1 0"}));
    EXPECT_TRUE(rig.listener.calls.empty()) << "no touch, no change";
    EXPECT_TRUE(rig.edits().empty()) << "no begin or end of an edit";
}

// Held for one second: at once, after 480 ms and 440 ms later; held on, each delay 40 ms
// shorter down to 200 ms.
TEST_F(TouchAreaTest, ARepeatingAreaSendsOnAShrinkingDelay) {
    area(true);
    // The click presses 10 ms after the present fake time. The clock has moved on by the second
    // click, so its press time is read afresh.
    const uint32_t press = fakeNow() + 10;
    rig.click(CPoint(12, 12), kLButton, 1000);
    EXPECT_EQ(sinceThePress(press), (std::vector<uint32_t>{0, 480, 920}));

    synth.times.clear();
    const uint32_t press2 = fakeNow() + 10;
    rig.click(CPoint(12, 12), kRButton, 3000);
    // The delays are 480, 440, 400, 360, 320, 280, 240, 200 and 200 ms: the shrinking starts
    // afresh with the new press, and the right button works as the left one does. The next command
    // would come at 3120.
    EXPECT_EQ(sinceThePress(press2),
              (std::vector<uint32_t>{0, 480, 920, 1320, 1680, 2000, 2280, 2520, 2720, 2920}));
    EXPECT_TRUE(rig.edits().empty());
}

TEST_F(TouchAreaTest, TheAlternativeCommandWithAlt) {
    CTouchAreaTr* a = area(false);
    rig.click(CPoint(12, 12), kLButton | kAlt);
    a->setAltCommand(50, 3, 7);
    rig.click(CPoint(12, 12), kLButton | kAlt);
    rig.click(CPoint(12, 12), kLButton);
    // A command of -1 switches the alternative off, even with data beside it, so Alt sends 16
    // again, as it did before any alternative was set.
    a->setAltCommand(-1, 3, 7);
    rig.click(CPoint(12, 12), kLButton | kAlt);
    EXPECT_EQ(synth.commands, (Strings{"16 -1 0", "50 3 7", "16 -1 0", "16 -1 0"}));
}

// Alt taken up while the area repeats: the repeats after it send the main command.
TEST_F(TouchAreaTest, TheRepeatFollowsTheModifiers) {
    CTouchAreaTr* a = area(true);
    a->setAltCommand(15, -1, 0);
    const uint32_t t = fakeNow();
    rig.events.press(CPoint(12, 12), kLButton | kAlt, t + 10);
    // Alt is let go before the first repeat is due at t + 490, so that repeat and the one at t +
    // 930 send 16. The release at t + 1000 comes before a further one at t + 1330.
    rig.events.move(CPoint(12, 12), kLButton, t + 300);
    rig.events.release(CPoint(12, 12), 0, t + 1000);
    rig.run();
    EXPECT_EQ(synth.commands, (Strings{"15 -1 0", "16 -1 0", "16 -1 0"}));
}

TEST_F(TouchAreaTest, WithoutAPlugInNothingIsSentAndNothingIsDrawn) {
    auto* a = new CTouchAreaTr(CRect(10, 10, 25, 23), &rig.listener, 93, nullptr, 16, -1, 0, true);
    rig.frame->addView(a);
    // 500 ms reach past the first repeat at 480, so both the press and the repeat are tried
    // without a plug-in.
    rig.click(CPoint(12, 12), kLButton, 500);
    EXPECT_TRUE(rig.listener.calls.empty());
    gui::CDrawContext ctx(30, 30);
    a->draw(&ctx);
    EXPECT_FALSE(gui_test::inkOutside(ctx, CRect(), gui::kTransparentCColor));
    EXPECT_EQ(a->getKind(), kControlPlain);
}

class FileControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        os::setDialogsForTest(&dialogs);
        rig.frame->addView(control);
        // The list ends with a null. It lives only until SetUp returns, while the dialog opens
        // later on a click, so the control can't rely on the array itself.
        const char* const patterns[] = {"*.fxp", nullptr};
        control->configure("Export Kovra Sound Program", "Standard FXP format", patterns,
                           "KovraPresets", FileDialog_c::kSave);
    }
    // The pointer set in SetUp leads to a member of this fixture, so it is taken back before that
    // member is destroyed.
    void TearDown() override { os::setDialogsForTest(nullptr); }

    testing_os::TestFolder config;
    // Stands below config because its initialiser needs the folder's path; members are built in
    // the order they are declared.
    testing_os::ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().c_str()};
    os::RecordingDialogs dialogs;
    ControlRig rig;
    CommandSynth synth;
    CFileDialog3Tr* control = new CFileDialog3Tr(CRect(10, 10, 40, 22), &rig.listener, 92, &synth);
};

TEST_F(FileControlTest, TheChosenPathIsSentAsText) {
    const std::string path = config.path() + "/Bright.fxp";
    dialogs.queueFile(path);
    rig.click(CPoint(15, 15), kLButton);
    EXPECT_EQ(rig.listener.calls, (Strings{"text " + path}));
    EXPECT_TRUE(rig.edits().empty()) << "a text change is no edit of a value";
    ASSERT_EQ(dialogs.calls().size(), 1u);
    EXPECT_EQ(dialogs.calls()[0].kind, os::RecordingDialogs::Kind::SaveFile);
    EXPECT_EQ(dialogs.calls()[0].caption, "Export Kovra Sound Program");
    EXPECT_EQ(dialogs.calls()[0].text, "*.fxp");
    EXPECT_TRUE(control->isSendingText());
    control->setText("shown");
    EXPECT_EQ(control->getDisplayText(), "shown");
    gui::CDrawContext ctx(50, 30);
    control->draw(&ctx);
    EXPECT_FALSE(gui_test::inkOutside(ctx, CRect(), gui::kTransparentCColor)) << "invisible";
}

TEST_F(FileControlTest, ACancelOrATooLongPathSendsNothingAndTheLongOneSaysSo) {
    dialogs.queueFile("");
    rig.click(CPoint(15, 15), kLButton);
    EXPECT_TRUE(rig.listener.calls.empty());
    EXPECT_EQ(dialogs.calls().size(), 1u) << "a cancel shows nothing more";

    dialogs.queueFile("/" + std::string(330, 'p') + ".fxp");
    rig.click(CPoint(15, 15), kLButton);
    EXPECT_TRUE(rig.listener.calls.empty());
    // Three calls over the test: the cancelled file dialog, the second file dialog, and the error
    // for its path of 335 characters.
    ASSERT_EQ(dialogs.calls().size(), 3u);
    EXPECT_EQ(dialogs.calls()[2].kind, os::RecordingDialogs::Kind::Error);
}

TEST_F(FileControlTest, AltAndShiftSendTheAlternativeCommandInstead) {
    control->setAltCommand(13, 92, 0);
    rig.click(CPoint(15, 15), kLButton | kAlt | kShift);
    EXPECT_EQ(synth.commands, (Strings{"13 92 0"}));
    EXPECT_TRUE(dialogs.calls().empty()) << "no dialog";
    EXPECT_TRUE(rig.listener.calls.empty());

    rig.click(CPoint(15, 15), kLButton | kAlt); // Alt alone opens the dialog
    rig.click(CPoint(15, 15), kLButton | kShift);
    EXPECT_EQ(dialogs.calls().size(), 2u);
    EXPECT_EQ(synth.commands.size(), 1u);

    CFileDialog3Tr plain(CRect(0, 0, 5, 5), nullptr, 91, &synth);
    // Lies clear of the fixture's control, which ends at 40, so the click at (55, 15) reaches this
    // one, which was never given an alternative command.
    rig.frame->addView(new CFileDialog3Tr(CRect(50, 10, 60, 20), &rig.listener, 91, &synth));
    rig.click(CPoint(55, 15), kLButton | kAlt | kShift);
    EXPECT_EQ(synth.commands.size(), 1u) << "without an alternative command: the dialog";
    EXPECT_EQ(dialogs.calls().size(), 3u);
}

} // namespace
