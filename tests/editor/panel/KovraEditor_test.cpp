// The product panel on the product plug-in and a window that is no window: every slot as the
// panel's layout places it, open and close in any order, the alias rows, the depth scales of the
// matrix switched by a destination change on either thread, controller learning from a touch,
// and the whole panel drawn headless against the artwork composed from the layout.
#include "editor/controls/FileDialogControl.h"
#include "editor/controls/Knob.h"
#include "editor/controls/ModDepthDisplay.h"
#include "editor/controls/OnLight.h"
#include "editor/controls/OnOffButton.h"
#include "editor/controls/RadioButton.h"
#include "editor/controls/TouchArea.h"
#include "editor/controls/VarDisplay.h"
#include "editor/panel/KovraEditor.h"
#include "framework/engine/Commands.h"
#include "platform/gui/ScriptedEvents.h"
#include "tests/editor/QuietWindow.h"
#include "tests/platform/gui/GuiSupport.h"
#include "tests/platform/os/TestFolder.h"
#include "tests/support/KovraRig.h"
#include "tests/support/MidiEvents.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace {

using gui::CRect;

void* const kParent = reinterpret_cast<void*>(uintptr_t{0x3b00011});

class FakeWindow;
FakeWindow* openWindow = nullptr; // the window of the panel open now

class FakeWindow : public editor_test::QuietWindow {
public:
    FakeWindow() { openWindow = this; }
    ~FakeWindow() override {
        if (openWindow == this)
            openWindow = nullptr;
    }
};

std::unique_ptr<IEditorWindow> makeFakeWindow(gui::CFrame&, void*) {
    return std::make_unique<FakeWindow>();
}

int32_t depthRangeOf(const Synth& synth, int32_t firstDestinationRow, int32_t slot) {
    return static_cast<const Kovra_c&>(synth).getMatrixDepthRange(firstDestinationRow, slot);
}

// The panel with the slots it refreshes written down.
class Panel : public KovraEditor_c {
public:
    explicit Panel(Synth* synth) : KovraEditor_c(synth, &depthRangeOf, &makeFakeWindow) {}
    void updateSlot(int32_t slot) override {
        refreshed.push_back(slot);
        KovraEditor_c::updateSlot(slot);
    }
    int32_t timesRefreshed(int32_t slot) const {
        return static_cast<int32_t>(std::count(refreshed.begin(), refreshed.end(), slot));
    }
    std::vector<int32_t> refreshed;
};

// The product, opened and resumed as a host does, with the panel in place of the editor it
// makes for itself.
// The product with its program files in reach.
class Product : public KovraRig {
public:
    using Kovra_c::readFxp;
    using Kovra_c::writeFxp;
};

struct PanelRig {
    Product kovra;
    Panel* panel = nullptr;
    explicit PanelRig(bool start = true) {
        if (start)
            kovra.start(44100.f, 512);
        delete kovra.getEditor();  // it leaves the plug-in without an editor
        panel = new Panel(&kovra); // the plug-in's now, deleted with it
    }
    bool open() { return panel->open(kParent); }
    // A click on the panel, as the window reads it at the next idle.
    void click(int x, int y, long modifiers = 0) {
        ASSERT_NE(openWindow, nullptr);
        openWindow->events.press({x, y}, gui::kLButton | modifiers);
        openWindow->events.release({x, y}, modifiers);
    }
    // The normalised value that makes a list row show its value v.
    float listPosition(int32_t row, int32_t v) {
        ParameterDefinition d;
        kovra.getParameterDefinition(row, d);
        return d.maximum > d.minimum ? float(v - d.minimum) / float(d.maximum - d.minimum) : 0.f;
    }
};

// What the layout says of a slot: the class of its control, where the control lies (on the main
// panel unless the back panel is named), the picture it draws from (0: none), the slot's kind
// and the binding record's kind.
enum class Made {
    kNone,
    kKnob,
    kRadio,
    kDepth,
    kTouch,
    kPanelSwitch,
    kMenu,
    kControllerMenu,
    kFileList,
    kFileControl,
    kSwitch,
    kNumber,
    kLight
};

struct SlotRow {
    int32_t slot;
    Made made;
    CRect rect; // (left, top, right, bottom)
    int32_t image;
    int32_t slotKind;
    int32_t bindKind;
    bool onBackPanel = false;
};

CRect sized(int x, int y, int width, int height) {
    return {x, y, x + width, y + height};
}

// glideStates: how many values "Glide Mode" has; the button is one state of its picture high.
std::vector<SlotRow> layout(int glideStates) {
    std::vector<SlotRow> rows;
    const auto knob = [&](int32_t slot, int x, int y) {
        rows.push_back({slot, Made::kKnob, sized(x, y, 25, 25), 5, kSlotPlain, kBindControl});
    };
    const auto menu = [&](int32_t slot, int x, int y, int width) {
        rows.push_back({slot, Made::kMenu, sized(x, y, width, 11), 0, kSlotValueMenu, kBindNone});
    };
    const auto bound = [&](std::initializer_list<int32_t> slots) {
        for (int32_t s : slots)
            rows.push_back({s, Made::kNone, {}, 0, kSlotPlain, kBindParameter});
    };
    const auto own = [&](int32_t slot, Made made, CRect rect, int32_t image, int32_t kind) {
        rows.push_back({slot, made, rect, image, kind, kBindNone});
    };
    // Oscillators 1 and 2, 104 pixels apart.
    for (int32_t k = 0; k < 2; ++k) {
        const int d = k == 0 ? 0 : 104;
        menu(k, 73, d + 20, 53);
        menu(k + 2, 73, d + 36, 53);
        menu(k + 4, 127, d + 20, 21);
        menu(k + 6, 127, d + 36, 21);
        knob(k + 8, 70, d + 66);
        bound({k + 57});
    }
    knob(61, 120, 66);
    knob(62, 120, 171);
    // Filter.
    knob(11, 221, 24);
    knob(12, 271, 24);
    knob(17, 221, 86);
    knob(19, 271, 86);
    knob(21, 221, 128);
    knob(25, 271, 128);
    knob(23, 221, 170);
    knob(13, 271, 170);
    // Four buttons side by side: the picture's width, half its height (off above on).
    rows.push_back({10, Made::kRadio, sized(213, 65, 92, 16), 8, kSlotPlain, kBindRadio});
    bound({56, 14, 15});
    // Amplifier.
    knob(48, 321, 24);
    knob(49, 371, 24);
    knob(16, 321, 86);
    knob(18, 371, 86);
    knob(20, 321, 128);
    knob(24, 371, 128);
    knob(22, 321, 170);
    bound({59, 104});
    // LFO 1.
    knob(32, 487, 128);
    knob(26, 537, 128);
    menu(29, 431, 124, 45);
    menu(38, 431, 140, 45);
    bound({35});
    // The matrix: source, amount, destination.
    for (int32_t i = 0; i < 7; ++i) {
        const int y = 23 + 11 * i;
        menu(77 + i, 417, y, 106);
        rows.push_back({41 + i, Made::kDepth, sized(523, y, 36, 11), 0, kSlotBound, kBindModDepth});
        menu(84 + i, 559, y, 106);
    }
    // Glide.
    knob(50, 637, 128);
    own(51, Made::kSwitch, sized(587, 123, 48, 64 / glideStates), 10, kSlotSwitch);
    own(52, Made::kNumber, sized(585, 139, 33, 11), 0, kSlotNumber);
    bound({53});
    // Program area and chorus.
    own(69, Made::kPanelSwitch, sized(48, 250, 205, 25), 0, kSlotPanelFlip);
    bound({67, 68});
    own(72, Made::kFileList, sized(298, 231, 122, 13), 0, kSlotFileListMenu);
    own(73, Made::kFileList, sized(298, 246, 122, 13), 0, kSlotFileListMenu);
    own(93, Made::kTouch, sized(270, 225, 15, 13), 0, kSlotPlain);
    own(91, Made::kFileControl, sized(270, 238, 15, 13), 0, kSlotPlain);
    own(94, Made::kTouch, sized(270, 251, 15, 13), 0, kSlotPlain);
    knob(64, 537, 232);
    own(105, Made::kLight, sized(531, 226, 6, 6), 12, kSlotSwitch);
    knob(65, 587, 232);
    knob(66, 637, 232);
    own(92, Made::kFileControl, sized(429, 226, 30, 12), 0, kSlotPlain);
    own(70, Made::kControllerMenu, sized(429, 239, 30, 13), 4, kSlotValueMenu);
    rows.push_back({101, Made::kTouch, sized(429, 252, 30, 12), 0, kSlotPlain, kBindControl});
    own(95, Made::kPanelSwitch, sized(408, 168, 140, 46), 0, kSlotPanelFlip);
    bound({63});
    // Back panel.
    rows.push_back(
        {96, Made::kPanelSwitch, sized(70, 20, 300, 50), 0, kSlotPanelFlip, kBindNone, true});
    rows.push_back(
        {97, Made::kPanelSwitch, sized(420, 12, 133, 44), 0, kSlotPanelFlip, kBindNone, true});
    bound({98, 99, 71, 100, 102, 103, 55, 74, 75});
    // LFO 2 and 3, the mono switches, "Noise Level", "Osc2 Ringmod".
    bound({33, 27, 30, 39, 36, 34, 28, 31, 40, 37, 54, 60});
    return rows;
}

bool isMade(const gui::CControl* control, Made made) {
    switch (made) {
    case Made::kNone:
        return control == nullptr;
    case Made::kKnob:
        return dynamic_cast<const CMIKnob*>(control) != nullptr;
    case Made::kRadio:
        return dynamic_cast<const CRadioButtonTr*>(control) != nullptr;
    case Made::kDepth:
        return dynamic_cast<const CModDepthDisp*>(control) != nullptr;
    case Made::kTouch:
        return dynamic_cast<const CTouchAreaTr*>(control) != nullptr;
    case Made::kPanelSwitch: {
        auto* area = dynamic_cast<const CTouchAreaTr*>(control);
        return area && area->getKind() == kControlPanelFlip;
    }
    case Made::kMenu:
        return dynamic_cast<const CMenuWithSub*>(control) != nullptr &&
               dynamic_cast<const CMenuHVX*>(control) == nullptr;
    case Made::kControllerMenu:
        return dynamic_cast<const CMenuHVX*>(control) != nullptr;
    case Made::kFileList:
        return dynamic_cast<const CMenuFileList*>(control) != nullptr;
    case Made::kFileControl:
        return dynamic_cast<const CFileDialog3Tr*>(control) != nullptr;
    case Made::kSwitch:
        return dynamic_cast<const COnOffButtonTr*>(control) != nullptr;
    case Made::kNumber:
        return dynamic_cast<const CVarDisplay*>(control) != nullptr;
    case Made::kLight:
        return dynamic_cast<const COnLightTr*>(control) != nullptr;
    }
    return false;
}

// The control a slot shows: its record's, else its own, else its toolkit control.
gui::CControl* controlOf(Panel& panel, int32_t slot) {
    if (CControlTr* c = panel.getBinding(slot).getControl())
        return c;
    if (CControlTr* c = panel.getOwnControl(slot))
        return c;
    return panel.getToolkitControl(slot);
}

int glideStates(Synth& synth) {
    ParameterDefinition d;
    synth.getParameterDefinition(51, d);
    return d.maximum - d.minimum + 1;
}

std::string describe(const CRect& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
           std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")";
}

TEST(KovraEditor, EverySlotAfterOpenIsWhereTheLayoutPutsIt) {
    PanelRig rig;
    ASSERT_TRUE(rig.open());
    ASSERT_TRUE(rig.panel->areControlsReady());
    std::vector<bool> listed(KovraEditor_c::kSlots, false);
    for (const SlotRow& row : layout(glideStates(rig.kovra))) {
        SCOPED_TRACE("slot " + std::to_string(row.slot));
        ASSERT_FALSE(listed[row.slot]) << "listed twice";
        listed[row.slot] = true;
        const Edit& record = rig.panel->getBinding(row.slot);
        EXPECT_EQ(record.getKind(), row.bindKind);
        if (row.bindKind != kBindNone) {
            EXPECT_EQ(record.getParameter(), row.slot);
        }
        EXPECT_EQ(rig.panel->getSlotKind(row.slot), row.slotKind);
        gui::CControl* control = controlOf(*rig.panel, row.slot);
        EXPECT_TRUE(isMade(control, row.made));
        if (!control)
            continue;
        EXPECT_EQ(describe(control->getViewSize()), describe(row.rect));
        EXPECT_EQ(control->getTag(), row.slot);
        CModulFrameTr* panel =
            row.onBackPanel ? rig.panel->getBackPanel() : rig.panel->getMainPanel();
        EXPECT_TRUE(panel->isChild(control)) << "on its panel";
    }
    // Every slot the panel does not list has nothing: no control, no binding.
    for (int32_t slot = 0; slot < KovraEditor_c::kSlots; ++slot) {
        if (listed[slot])
            continue;
        SCOPED_TRACE("unlisted slot " + std::to_string(slot));
        EXPECT_EQ(controlOf(*rig.panel, slot), nullptr);
        EXPECT_EQ(rig.panel->getBinding(slot).getKind(), kBindNone);
    }
}

TEST(KovraEditor, KnobsShowTheStripOf55FramesInFiveColumns) {
    PanelRig rig;
    ASSERT_TRUE(rig.open());
    auto* knob = dynamic_cast<CMIKnob*>(rig.panel->getBinding(11).getControl());
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->getFrameCount(), 55);
    // Five columns of eleven: the value 1 shows frame 54, in the last row of the last column.
    const CMIKnob::Cell top = knob->cellFor(1.f);
    EXPECT_EQ(top.frame, 54);
    EXPECT_EQ(top.column, 4);
    EXPECT_EQ(top.row, 10);
}

TEST(KovraEditor, OpeningBeforeThePluginsTablesExistFailsAndBuildsNothing) {
    PanelRig rig(false);
    EXPECT_FALSE(rig.open());
    EXPECT_EQ(rig.panel->getFrame(), nullptr);
    EXPECT_FALSE(rig.panel->areControlsReady());
    EXPECT_EQ(rig.panel->getBinding(11).getControl(), nullptr);
}

TEST(KovraEditor, OpeningTwiceBuildsOnePanelAndCloseAlwaysTearsDown) {
    PanelRig rig;
    ASSERT_TRUE(rig.open());
    const int views = rig.panel->getMainPanel()->getNbViews();
    ASSERT_GT(views, 0);
    // A host that opens again without closing.
    ASSERT_TRUE(rig.open());
    EXPECT_EQ(rig.panel->getMainPanel()->getNbViews(), views) << "no control is placed twice";
    EXPECT_TRUE(rig.panel->getMainPanel()->isChild(rig.panel->getBinding(11).getControl()));
    rig.panel->close();
    EXPECT_EQ(rig.panel->getFrame(), nullptr);
    EXPECT_EQ(rig.panel->getMainPanel(), nullptr);
    EXPECT_EQ(rig.panel->getBinding(11).getControl(), nullptr);
    rig.panel->close(); // twice is harmless
    ASSERT_TRUE(rig.open());
    EXPECT_EQ(rig.panel->getMainPanel()->getNbViews(), views);
}

TEST(KovraEditor, AliasRowsAreRefreshedOnceWithTheirRow) {
    PanelRig rig;
    ASSERT_TRUE(rig.open());
    struct Case {
        int32_t row;
        int32_t alias;
    };
    for (const Case c : {Case{59, 104}, Case{64, 105}}) {
        SCOPED_TRACE(c.row);
        rig.panel->refreshed.clear();
        // As the plug-in tells its editor of a change: the row, then every row it aliases.
        rig.kovra.updateEditorParameter(c.row, true);
        EXPECT_EQ(rig.panel->timesRefreshed(c.row), 1) << "at once";
        EXPECT_EQ(rig.panel->timesRefreshed(c.alias), 1) << "at once";
        rig.panel->idle();
        EXPECT_EQ(rig.panel->timesRefreshed(c.row), 2) << "and once more by the queue";
        EXPECT_EQ(rig.panel->timesRefreshed(c.alias), 2) << "and once more by the queue";
    }
}

TEST(KovraEditor, ChorusWetMovesItsKnobFromTheHost) {
    PanelRig rig;
    ASSERT_TRUE(rig.open());
    rig.kovra.setParameter(64, 0.75f);
    rig.panel->idle();
    CControlTr* knob = rig.panel->getBinding(64).getControl();
    ASSERT_NE(knob, nullptr);
    EXPECT_NEAR(knob->channelPending(0), rig.kovra.getParameterNormalized(64), 1e-6);
    EXPECT_NEAR(knob->channelPending(0), 0.75f, 0.02f);
}

int depthRangeShown(Panel& panel, int32_t slot) {
    auto* display = dynamic_cast<CModDepthDisp*>(panel.getBinding(slot).getControl());
    return display ? display->getDepthRange() : -1;
}

// Values of the destination lists.
constexpr int32_t kOsc1Pitch = 1, kFilterCutoff = 6, kMainPitch = 9, kMatrixDepth1 = 10;

TEST(KovraEditor, AMatrixDestinationChangeSwitchesItsDepthScale) {
    PanelRig rig;
    ASSERT_TRUE(rig.open());
    EXPECT_EQ(depthRangeShown(*rig.panel, 43), 0);
    // On the opening thread: at once.
    rig.kovra.setParameterAutomated(86, rig.listPosition(86, kMainPitch));
    ASSERT_EQ(rig.kovra.getParameterInt(86), kMainPitch);
    EXPECT_EQ(depthRangeShown(*rig.panel, 43), 48);
    EXPECT_EQ(depthRangeShown(*rig.panel, 42), 0);
    rig.kovra.setParameterAutomated(86, rig.listPosition(86, kFilterCutoff));
    EXPECT_EQ(depthRangeShown(*rig.panel, 43), 0);
}

TEST(KovraEditor, ADestinationChangeFromAnotherThreadSwitchesTheScaleAtTheNextIdle) {
    PanelRig rig;
    ASSERT_TRUE(rig.open());
    const float mainPitch = rig.listPosition(86, kMainPitch);
    std::thread([&] { rig.kovra.setParameterAutomated(86, mainPitch); }).join();
    ASSERT_EQ(rig.kovra.getParameterInt(86), kMainPitch);
    EXPECT_EQ(depthRangeShown(*rig.panel, 43), 0) << "no control is touched off its thread";
    EXPECT_TRUE(rig.panel->areLabelsDirty());
    rig.panel->idle();
    EXPECT_FALSE(rig.panel->areLabelsDirty());
    EXPECT_EQ(depthRangeShown(*rig.panel, 43), 48);
    // A chain through "Matrix Depth 1" to a pitch destination reaches as far.
    std::thread([&] {
        rig.kovra.setParameterAutomated(84, rig.listPosition(84, kOsc1Pitch));
        rig.kovra.setParameterAutomated(88, rig.listPosition(88, kMatrixDepth1));
    }).join();
    rig.panel->idle();
    EXPECT_EQ(depthRangeShown(*rig.panel, 41), 48);
    EXPECT_EQ(depthRangeShown(*rig.panel, 45), 48);
}

TEST(KovraEditor, DestinationChangesWhileClosedLeaveNothingForTheNextOpen) {
    PanelRig rig;
    rig.kovra.setParameterAutomated(86, rig.listPosition(86, kMainPitch));
    EXPECT_FALSE(rig.panel->areLabelsDirty());
    ASSERT_TRUE(rig.open());
    EXPECT_EQ(depthRangeShown(*rig.panel, 43), 48) << "the open reads every scale";
}

// A program the host sets tells the editor of every row at once: the next idle shows each depth
// display on the scale of the destination the program brought.
TEST(KovraEditor, AProgramSetByTheHostSwitchesTheDepthScales) {
    PanelRig rig;
    rig.kovra.setParameterAutomated(86, rig.listPosition(86, kMainPitch));
    void* data = nullptr;
    const int32_t size = rig.kovra.getChunk(&data, true);
    ASSERT_GT(size, 0);
    const std::vector<uint8_t> program(static_cast<uint8_t*>(data),
                                       static_cast<uint8_t*>(data) + size);
    rig.kovra.setParameterAutomated(86, rig.listPosition(86, kFilterCutoff));
    ASSERT_TRUE(rig.open());
    ASSERT_EQ(depthRangeShown(*rig.panel, 43), 0);
    std::vector<uint8_t> copy = program;
    EXPECT_EQ(rig.kovra.setChunk(copy.data(), size, true), size);
    ASSERT_EQ(rig.kovra.getParameterInt(86), kMainPitch);
    for (int i = 0; i < 2; ++i)
        rig.panel->idle();
    EXPECT_EQ(depthRangeShown(*rig.panel, 43), 48);
}

// A host's audio thread plays notes and controllers and automates a destination, the alias rows
// and a knob between its blocks, while the host's GUI thread opens, idles and closes the panel
// over and over and arms learning from a touch. Once it stops, one idle shows the destination's
// last scale.
TEST(KovraEditor, AnAudioThreadPlaysAndAutomatesWhileThePanelOpensIdlesAndCloses) {
    PanelRig rig;
    const float mainPitch = rig.listPosition(86, kMainPitch);
    const float cutoff = rig.listPosition(86, kFilterCutoff);
    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    bool finite = true;
    std::thread audio([&] {
        float out[2][64] = {};
        float* outs[2] = {out[0], out[1]};
        for (uint8_t n = 0; !done.load() || blocks.load() < 50; ++n) {
            MidiEvents midi({{0x90, uint8_t(48 + n % 12), 100},
                             {0xB0, uint8_t(20 + n % 4), uint8_t(n & 127)},
                             {0x80, uint8_t(48 + (n + 6) % 12), 0}});
            rig.kovra.processEvents(midi.get());
            rig.kovra.setParameterAutomated(86, n % 2 ? mainPitch : cutoff);
            rig.kovra.setParameterAutomated(59, float(n % 100) / 100.f);
            rig.kovra.setParameterAutomated(64, float(n % 50) / 50.f);
            rig.kovra.setParameterAutomated(11, float(n % 10) / 10.f);
            rig.kovra.processReplacing(nullptr, outs, 64);
            for (int i = 0; i < 64; ++i)
                finite = finite && std::isfinite(out[0][i]) && std::isfinite(out[1][i]);
            blocks.fetch_add(1);
        }
    });
    const float learn = rig.listPosition(70, 1);
    for (int round = 0; round < 12; ++round) {
        ASSERT_TRUE(rig.open());
        // Learning armed from the panel while the controllers arrive.
        rig.kovra.setParameterAutomated(Kovra_c::kRowControllerMode, learn);
        rig.panel->idle();
        CControlTr* knob = rig.panel->getBinding(12).getControl();
        ASSERT_NE(knob, nullptr);
        if (auto* listener = dynamic_cast<CControlListenerTr*>(knob->getListener()))
            listener->controlTouched(nullptr, knob);
        for (int i = 0; i < 3; ++i)
            rig.panel->idle();
        if (round % 3 == 0) {
            ASSERT_TRUE(rig.open()); // a host that opens again without closing
        }
        rig.panel->close();
    }
    ASSERT_TRUE(rig.open());
    done = true;
    audio.join();
    EXPECT_TRUE(finite);
    rig.panel->idle();
    const int expected = rig.kovra.getParameterInt(86) == kMainPitch ? 48 : 0;
    EXPECT_EQ(depthRangeShown(*rig.panel, 43), expected);
}

TEST(KovraEditor, TouchingAKnobWhileLearningAssignsTheNextController) {
    PanelRig rig;
    ASSERT_TRUE(rig.open());
    HVX2_c& hvx = rig.kovra.getControllerAssignments();
    // "Learn", as the controller-assignment menu picks it.
    rig.kovra.setParameterAutomated(Kovra_c::kRowControllerMode, rig.listPosition(70, 1));
    rig.panel->idle(); // the mode's command runs in idle
    ASSERT_TRUE(hvx.isLearnOn());
    CControlTr* cutoff = rig.panel->getBinding(12).getControl(); // "Filter Resonance"
    ASSERT_NE(cutoff, nullptr);
    auto* listener = dynamic_cast<CControlListenerTr*>(cutoff->getListener());
    ASSERT_NE(listener, nullptr);
    listener->controlTouched(nullptr, cutoff);
    EXPECT_EQ(hvx.getLearnParameter(), 12);
    // CC 21 on channel 1 completes the learning.
    MidiEvents cc({{0xB0, 21, 100}});
    rig.kovra.processEvents(cc.get());
    float out[2][64] = {};
    float* outs[2] = {out[0], out[1]};
    rig.kovra.processReplacing(nullptr, outs, 64);
    int32_t channel = -1, key = -1;
    CCAss_c slot;
    ASSERT_TRUE(hvx.findAssignmentOf(0, 12, 0, channel, key, slot));
    EXPECT_EQ(key, 21);
    EXPECT_EQ(channel, 0);
}

// The whole main panel drawn headless, against the artwork with each control's own picture
// laid where the layout puts it: the knobs' strip frames for their values, the filter-type
// buttons with the chosen one lit.
struct Surface {
    cairo_surface_t* s;
    explicit Surface(int w, int h) : s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)) {}
    ~Surface() { cairo_surface_destroy(s); }
    uint32_t at(int x, int y) const {
        const unsigned char* data = cairo_image_surface_get_data(s);
        return reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(s))[x];
    }
};

void paintPiece(cairo_t* cr, gui::CBitmap* image, int srcX, int srcY, const CRect& dest) {
    cairo_save(cr);
    cairo_rectangle(cr, dest.left, dest.top, dest.width(), dest.height());
    cairo_clip(cr);
    cairo_set_source_surface(cr, image->getSurface(), dest.left - srcX, dest.top - srcY);
    cairo_paint(cr);
    cairo_restore(cr);
}

bool close(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > tolerance)
            return false;
    return true;
}

TEST(KovraEditor, TheMainPanelDrawsAsTheArtworkWithItsControlsInPlace) {
    PanelRig rig;
    ASSERT_TRUE(rig.open());
    gui::CFrame* frame = rig.panel->getFrame();
    ASSERT_NE(frame, nullptr);
    frame->invalidRect(CRect(0, 0, 724, 282));
    frame->idle();
    const gui::CDrawContext* drawn = frame->getBackBuffer();
    ASSERT_NE(drawn, nullptr);

    Surface expected(724, 282);
    cairo_t* cr = cairo_create(expected.s);
    const auto image = [](int id) { return SynthEditor_c::getBitmap(id); };
    paintPiece(cr, image(1), 0, 0, CRect(0, 0, 724, 282));
    std::vector<CRect> textAreas;
    for (const SlotRow& row : layout(glideStates(rig.kovra))) {
        if (row.onBackPanel)
            continue;
        const float v = rig.kovra.getParameterNormalized(row.slot);
        switch (row.made) {
        case Made::kKnob: {
            // Five columns of eleven frames of 25 x 25.
            const int index = int(54 * v + 0.001f);
            paintPiece(cr, image(row.image), index / 11 * 25, index % 11 * 25, row.rect);
            break;
        }
        case Made::kRadio: {
            // Every button off, then the chosen one's cell from the lower half.
            paintPiece(cr, image(row.image), 0, 0, row.rect);
            const int chosen = rig.kovra.getParameterInt(10);
            const CRect cell = sized(row.rect.left + chosen * 23, row.rect.top, 23, 16);
            paintPiece(cr, image(row.image), chosen * 23, 16, cell);
            break;
        }
        case Made::kSwitch: {
            const int states = glideStates(rig.kovra);
            const int state = int(v * float(states - 1) + 0.001f);
            paintPiece(cr, image(row.image), 0, state * row.rect.height(), row.rect);
            break;
        }
        case Made::kLight:
        case Made::kControllerMenu:
            // The upper half while off (the first mode), the lower half while on.
            paintPiece(cr, image(row.image), 0, v > 0.00001f ? row.rect.height() : 0, row.rect);
            break;
        case Made::kMenu:
        case Made::kDepth:
        case Made::kNumber:
        case Made::kFileList:
            textAreas.push_back(row.rect);
            break;
        default: // touch areas, panel switches and file controls draw nothing
            break;
        }
    }
    cairo_destroy(cr);
    cairo_surface_flush(expected.s);

    int differing = 0;
    for (int y = 0; y < 282; ++y) {
        for (int x = 0; x < 724; ++x) {
            const bool inText =
                std::any_of(textAreas.begin(), textAreas.end(), [&](const CRect& r) {
                    return r.pointInside({x, y});
                });
            if (inText)
                continue;
            const gui::CColor c = drawn->getPixel(x, y);
            const uint32_t got =
                uint32_t{c.alpha} << 24 | uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue;
            differing += !close(got, expected.at(x, y) | 0xff000000u, 3);
        }
    }
    EXPECT_LE(differing, 724 * 282 / 1000) << "pixels unlike the composed artwork";
    gui_test::saveShot(*drawn, "kovra-panel-headless");
    // Each menu and display shows a text (even "- - -") lighter than its dark field, and
    // nothing of it reaches past its rectangle (checked above).
    for (const CRect& r : textAreas) {
        SCOPED_TRACE(describe(r));
        int ink = 0;
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x) {
                const gui::CColor c = drawn->getPixel(x, y);
                const uint32_t art = expected.at(x, y);
                const int lighter = c.red + c.green + c.blue - int((art >> 16) & 0xff) -
                                    int((art >> 8) & 0xff) - int(art & 0xff);
                ink += lighter > 150;
            }
        }
        EXPECT_GE(ink, 3);
    }
}

TEST(KovraEditor, TheBackPanelShowsTheVersion) {
    PanelRig rig;
    ASSERT_TRUE(rig.open());
    rig.panel->togglePanel();
    ASSERT_TRUE(rig.panel->isBackPanelShown());
    gui::CFrame* frame = rig.panel->getFrame();
    frame->invalidRect(CRect(0, 0, 724, 282));
    frame->idle();
    const gui::CDrawContext* drawn = frame->getBackBuffer();
    gui::CBitmap* backArt = SynthEditor_c::getBitmap(25);
    Surface art(724, 282);
    cairo_t* cr = cairo_create(art.s);
    paintPiece(cr, backArt, 0, 0, CRect(0, 0, 724, 282));
    cairo_destroy(cr);
    cairo_surface_flush(art.s);
    // Dark ink inside the version's box, where the artwork has a light field, and none
    // outside it.
    const CRect box(387, 35, 417, 45);
    int dark = 0, changedOutside = 0;
    for (int y = 25; y < 55; ++y) {
        for (int x = 377; x < 427; ++x) {
            const gui::CColor c = drawn->getPixel(x, y);
            const bool isDark = c.red + c.green + c.blue < 200;
            const uint32_t got =
                uint32_t{255} << 24 | uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue;
            if (box.pointInside({x, y}))
                dark += isDark;
            else
                changedOutside += !close(got, art.at(x, y) | 0xff000000u, 3);
        }
    }
    EXPECT_GT(dark, 10);
    EXPECT_EQ(changedOutside, 0);
    gui_test::saveShot(*drawn, "kovra-back-panel-headless");
}

TEST(KovraEditor, ThePresetArrowsStepThroughTheFolderOfTheLoadedProgram) {
    testing_os::TestFolder folder;
    PanelRig rig;
    // Three programs told apart by their filter cutoff, so that a step either way (or a wrap
    // round) lands on a program of its own.
    struct Program {
        const char* name;
        float cutoff;
    };
    for (const Program& p :
         {Program{"1 open", 1.0f}, Program{"2 half", 0.5f}, Program{"3 closed", 0.1f}}) {
        rig.kovra.setParameter(11, p.cutoff);
        ASSERT_TRUE(rig.kovra.writeFxp(0, (folder.path() + "/" + p.name + ".fxp").c_str()));
    }
    rig.kovra.setParameterString(91, (folder.path() + "/1 open.fxp").c_str());
    ASSERT_NEAR(rig.kovra.getParameterNormalized(11), 1.0f, 0.01f);
    ASSERT_TRUE(rig.open());
    const auto settle = [&] {
        for (int i = 0; i < 4; ++i)
            rig.panel->idle();
    };
    rig.click(277, 257); // the lower arrow: the next program
    settle();
    EXPECT_NEAR(rig.kovra.getParameterNormalized(11), 0.5f, 0.01f);
    rig.click(277, 231); // the upper arrow: the one before
    settle();
    EXPECT_NEAR(rig.kovra.getParameterNormalized(11), 1.0f, 0.01f);
    // Held until the gesture's silence ends it, 20 quiet reads of the buttons later: the step
    // repeats after its first 12 ticks, so two steps.
    rig.panel->getFrame()->setGestureTiming(20, 400);
    openWindow->events.press({277, 257}, gui::kLButton);
    settle();
    EXPECT_NEAR(rig.kovra.getParameterNormalized(11), 0.1f, 0.01f) << "the held arrow repeats";
}

TEST(KovraEditor, ExportWithAltAndShiftSavesOverTheProgramLastLoaded) {
    testing_os::TestFolder folder;
    PanelRig rig;
    const std::string path = folder.path() + "/1 open.fxp";
    rig.kovra.setParameter(11, 1.0f);
    ASSERT_TRUE(rig.kovra.writeFxp(0, path.c_str()));
    rig.kovra.setParameterString(91, path.c_str());
    ASSERT_TRUE(rig.open());
    rig.kovra.setParameter(11, 0.25f);
    // No dialog: the headless boxes would answer cancel, and nothing would be saved.
    rig.click(440, 232, gui::kAlt | gui::kShift);
    for (int i = 0; i < 4; ++i)
        rig.panel->idle();
    rig.kovra.setParameter(11, 0.75f);
    ASSERT_GT(rig.kovra.readFxp(0, path.c_str()), 0);
    EXPECT_NEAR(rig.kovra.getParameterNormalized(11), 0.25f, 0.01f) << "the file holds the sound";
}

TEST(KovraEditor, KnobsSpreadTheirRangeOver330Degrees) {
    PanelRig rig;
    ASSERT_TRUE(rig.open());
    // Circular dragging: the value follows the angle of the press around the knob's centre.
    rig.kovra.setParameterAutomated(KovraEditor_c::kKnobModeParameter, 0.f);
    // A press level with the centre of "Filter Resonance", to its right: a quarter turn
    // clockwise from straight up. The arc starts 150 degrees anticlockwise from up whatever its
    // range, so the press lies 240 of the 330 degrees along it (300 would give 0.8).
    // From the middle, so that the press is no jump across the gap between the arc's ends.
    rig.kovra.setParameter(12, 0.5f);
    const int cx = 271 + 12, cy = 24 + 12;
    rig.click(cx + 10, cy);
    rig.panel->idle();
    EXPECT_NEAR(rig.kovra.getParameterNormalized(12), 240.f / 330.f, 0.015f); // in steps of 0.01
}

} // namespace
