// The MIDI-file drag-out control on a platform that records the drag it is asked for: a left
// press drags a fresh private file holding the source's image; nothing starts without a source,
// an image, the left button or a file that could be written whole; the control sends no value
// and ignores the wheel; the editor's factory hands it the plug-in's source (none in this
// product).
#include "editor/controls/DragSource.h"
#include "editor/framework/SynthEditor.h"
#include "framework/host/MidiSource.h"
#include "tests/editor/ControlRig.h"
#include "tests/platform/gui/GuiSupport.h"
#include "tests/platform/os/TestFolder.h"
#include "tests/support/SpySynth.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using editor_test::ControlRig;
using gui::CPoint;
using gui::CRect;

struct TestMidiSource : MidiSource_c {
    std::string bytes = std::string("MThd\0\0\0\6\0\0\0\1\0\x60", 14);
    bool has = true;
    int asked = 0;
    bool getMidiFileImage(std::unique_ptr<uint8_t[]>& image, size_t& size) override {
        ++asked;
        if (!has)
            return false;
        image.reset(new uint8_t[bytes.size()]);
        std::memcpy(image.get(), bytes.data(), bytes.size());
        size = bytes.size();
        return true;
    }
};

// Drags by reading the file it is given and answering the drop source once.
struct RecordingDragPlatform : gui_test::FakePlatform {
    std::vector<std::string> paths;
    std::vector<std::string> contents;
    long buttonsAtDrop = 0;
    gui::CDragEnd dragFile(const std::string& path, gui::CDragFeedback& feedback) override {
        paths.push_back(path);
        contents.push_back(testing_os::readFile(path));
        return feedback.queryContinue(false, buttonsAtDrop) == gui::CDragStep::kDrop
                   ? gui::CDragEnd::kDropped
                   : gui::CDragEnd::kCancelled;
    }
};

class DragSourceTest : public ::testing::Test {
protected:
    DragSourceTest() {
        rig.frame->setPlatform(&platform);
        control = new CDragSource(CRect(10, 10, 60, 40), &rig.listener, 5, &midi);
        rig.frame->addView(control);
    }
    ~DragSourceTest() override { rig.frame->setPlatform(nullptr); }

    testing_os::TestFolder tmp;
    testing_os::ScopedEnv tmpdir{"TMPDIR", tmp.path().c_str()};
    ControlRig rig;
    RecordingDragPlatform platform;
    TestMidiSource midi;
    CDragSource* control = nullptr;
};

TEST_F(DragSourceTest, ALeftPressDragsAPrivateFileHoldingTheImage) {
    rig.click(CPoint(20, 20), gui::kLButton);
    ASSERT_EQ(platform.paths.size(), 1u);
    const std::string path = platform.paths[0];
    EXPECT_EQ(platform.contents[0], midi.bytes);
    EXPECT_EQ(path.substr(path.size() - 15), "/midi639226.mid");
    EXPECT_EQ(path.substr(0, tmp.path().size() + 1), tmp.path() + "/");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(control->wasDropped());

    // The next drag writes a file of its own: the first is the target's to read meanwhile.
    platform.buttonsAtDrop = gui::kLButton; // still held: the platform ends it as cancelled
    rig.click(CPoint(20, 20), gui::kLButton);
    ASSERT_EQ(platform.paths.size(), 2u);
    EXPECT_NE(platform.paths[1], path);
    EXPECT_FALSE(control->wasDropped());
    EXPECT_EQ(testing_os::readFile(path), midi.bytes);

    EXPECT_EQ(control->getKind(), kControlTrigger);
    EXPECT_TRUE(rig.listener.calls.empty()) << "no touch, no value";
    EXPECT_TRUE(rig.edits().empty()) << "no edit begins or ends";
}

TEST_F(DragSourceTest, NothingIsDraggedWithoutALeftPressAnImageOrAWholeFile) {
    rig.click(CPoint(20, 20), gui::kRButton);
    EXPECT_EQ(midi.asked, 0) << "the right button";
    midi.has = false;
    rig.click(CPoint(20, 20), gui::kLButton);
    EXPECT_EQ(midi.asked, 1);
    EXPECT_TRUE(platform.paths.empty()) << "no image";
    midi.has = true;

    // A temporary folder so deep that the file's path cannot be held: nothing is written, and
    // no drag of a path that names nothing starts.
    std::string deep = tmp.path();
    while (deep.size() < 330) {
        deep += "/" + std::string(60, 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    }
    {
        testing_os::ScopedEnv deepTmp("TMPDIR", deep.c_str());
        rig.click(CPoint(20, 20), gui::kLButton);
    }
    EXPECT_EQ(midi.asked, 2);
    EXPECT_TRUE(platform.paths.empty()) << "a failed write stops the drag";

    CPoint where(20, 20);
    control->mouse(nullptr, where, gui::kLButton);
    EXPECT_EQ(midi.asked, 2) << "no drawing context";

    EXPECT_TRUE(control->onWheel(rig.frame->getBackBuffer(), where, 1.f));
    EXPECT_TRUE(rig.listener.calls.empty());
}

TEST_F(DragSourceTest, WithoutASourceOrAPlatformNothingHappens) {
    auto* none = new CDragSource(CRect(100, 100, 150, 150), &rig.listener, 6, nullptr);
    rig.frame->addView(none);
    rig.click(CPoint(120, 120), gui::kLButton);
    EXPECT_TRUE(platform.paths.empty());
    rig.frame->setPlatform(nullptr);
    rig.click(CPoint(20, 20), gui::kLButton);
    EXPECT_EQ(midi.asked, 0) << "nothing to drag with";
}

} // namespace
