// The parameter bindings on a small plug-in: where a bound control's default lies on the
// parameter's curve, what a control's change sends (clamped values, step requests, texts, and
// nothing for the kinds that send nothing), what an unbound record shows, controller learning
// from a touch, and the depth display and radio grid the records make, checked by their pixels.
#include "editor/controls/Label.h"
#include "editor/controls/ModDepthDisplay.h"
#include "editor/controls/RadioButton.h"
#include "editor/framework/SynthEditor.h"
#include "editor/panel/Edit.h"
#include "tests/editor/ControlRig.h"
#include "tests/platform/gui/GuiSupport.h"
#include "tests/platform/os/TestFolder.h"
#include "tests/support/SpySynth.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using gui::CBitmap;
using gui::CColor;
using gui::CPoint;
using gui::CRect;

// Host rows of the plug-in below, besides spy::Product's.
constexpr int32_t kLevelRow = spy::Product::kLevelRow;       // 0..100, default 50, linear
constexpr int32_t kCurvedRow = spy::Product::kWaveLevelRow;  // 0..100, default 20, curve 5
constexpr int32_t kSingleRow = spy::Product::kVoiceLevelRow; // 7..7: a range of one value
constexpr int32_t kShapeRow = 5;                             // a list of four entries
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Records what reaches the plug-in, with the count of GUI calls open at that moment.
class Plugin : public spy::Product {
public:
    struct Sent {
        int32_t row;
        float value;
        std::string text;
        int32_t hostCalls;
    };
    void setParameterAutomated(int32_t row, float value) override {
        sent.push_back({row, value, "", hostCalls().load()});
        spy::Product::setParameterAutomated(row, value);
    }
    void setParameterString(int32_t index, const char* text) override {
        sent.push_back({index, -1.f, text, hostCalls().load()});
        spy::Product::setParameterString(index, text);
    }
    // Gives the rows the definitions the tests need.
    void shape() {
        waveA.getParameterRow(0)[spy::Module::kLevel].defineNumber("Level", "%", 5.0f, 0, 100, 0,
                                                                   20, 0);
        voiceModules[0].getParameterRow(0)[spy::Module::kLevel].defineNumber("Level", "", 0.0f, 7,
                                                                             7, 0, 7, 0);
        global.getParameterRow(0)[spy::Module::kShape].defineList("Shape", "", 0, 3, 4, 0,
                                                                  "Sin Tri Saw Sqr ", nullptr);
        rows[kShapeRow] =
            HostParamRow{kShapeRow, "Shape", 0, -1, 0, &global, spy::Module::kShape, 0};
        loadParameterTable(rows);
    }
    std::vector<Sent> sent;
};

// An own control whose change and requests the test sets.
class Probe : public CControlTr {
public:
    Probe(CControlListenerTr* listener, long tag) : CControlTr(CRect(0, 0, 10, 10), listener, tag) {
        showsText = true;
        setDefaultValue(0.f); // so that a default the record gives shows, even the middle
    }
    float defaultPosition() const { return valueChannels[0].defaultValue; }
    void request(bool up, bool down, const char* text = nullptr) {
        stepUp = up;
        stepDown = down;
        sendsText = text != nullptr;
        outputText = text ? text : "";
    }
    // A gesture's change, told to the listener.
    void change(float x) {
        valueChannels[0].value = x;
        if (listener)
            listener->valueChanged(nullptr, this);
    }
};

class EditTest : public ::testing::Test {
protected:
    void SetUp() override {
        plugin = std::make_unique<Plugin>();
        plugin->open();
        plugin->shape();
        editor = new SynthEditor_c(plugin.get(), spy::Product::kVisible, -1, -1);
        frame = new gui::CFrame(CRect(0, 0, 200, 100), nullptr, &host);
        panel = new gui::CViewContainer(CRect(0, 0, 200, 100), frame, nullptr);
        frame->addView(panel);
    }
    void TearDown() override {
        frame->forget();
        plugin.reset(); // takes its editor with it
    }
    Probe* attached(Edit& record, int32_t row) {
        auto* probe = new Probe(&record, row);
        record.attachControl(probe, row, editor, plugin.get(), panel);
        return probe;
    }

    testing_os::TestFolder config;
    testing_os::ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().c_str()};
    std::unique_ptr<Plugin> plugin;
    SynthEditor_c* editor = nullptr;
    gui_test::RecordingHost host;
    gui::CFrame* frame = nullptr;
    gui::CViewContainer* panel = nullptr;
};

TEST_F(EditTest, AControlsDefaultLiesWhereTheHostPutsTheParametersDefault) {
    const struct {
        int32_t row;
        float position;
    } cases[] = {
        {kLevelRow, 0.5f},                                                      // curve 0
        {kCurvedRow, float(std::log(1.0 + 0.2 * (std::exp(5.0) - 1.0)) / 5.0)}, // curve 5
        {kSingleRow, 0.5f}, // one value: the middle, and no division by an empty range
    };
    for (const auto& k : cases) {
        Edit record;
        Probe* probe = attached(record, k.row);
        EXPECT_NEAR(probe->defaultPosition(), k.position, 1e-6f) << k.row;
        EXPECT_FLOAT_EQ(probe->defaultPosition(), plugin->getParameterDefaultNormalized(k.row))
            << k.row;
        EXPECT_EQ(record.getKind(), kBindControl);
        EXPECT_FLOAT_EQ(record.valueOf(record.positionOf(0.2f)), 0.2f) << k.row;
    }
}

// What reaches the plug-in from each kind of record for one change: a value clamped into
// 0..1, nothing for a value that is no number, and nothing from a trigger pad or a record
// without a control. Every call is made as a GUI call.
TEST_F(EditTest, ValuesAreSentClampedAndOnlyByTheKindsThatSend) {
    gui_test::ImageShelf shelf;
    CBitmap* picture = editor_test::cellPicture(shelf, 420, 4, 2, 5, 5);
    Edit depth, radio, control, trigger, plain;
    depth.makeModDepthDisplay(kLevelRow, editor, plugin.get(), 0, 0, 36, 11, gui::kWhiteCColor,
                              nullptr, panel);
    radio.makeRadioButtons(kShapeRow, editor, plugin.get(), 0, 20, 4, 1, true, picture, panel);
    Probe* probe = attached(control, kLevelRow);
    trigger.makeTriggerPad(kLevelRow, editor, plugin.get(), 0, 40, 10, 10, nullptr, panel);
    plain.bind(kLevelRow, editor, plugin.get(), panel);
    ASSERT_EQ(depth.getKind(), kBindModDepth);
    ASSERT_EQ(radio.getKind(), kBindRadio);
    ASSERT_EQ(trigger.getKind(), kBindTrigger);
    ASSERT_EQ(plain.getKind(), kBindParameter);

    const struct {
        const char* record;
        float x;
        float sent; // -1: nothing
    } cases[] = {
        {"depth", -0.5f, 0.f},    {"depth", 1.7f, 1.f},    {"depth", 0.25f, 0.25f},
        {"depth", kNaN, -1.f},    {"radio", 2.f, 1.f},     {"radio", -3.f, 0.f},
        {"control", 1.5f, 1.f},   {"control", -0.1f, 0.f}, {"control", kNaN, -1.f},
        {"trigger", 0.25f, -1.f}, {"plain", 0.25f, -1.f},
    };
    for (const auto& k : cases) {
        const std::string name = k.record;
        plugin->sent.clear();
        if (name == "depth")
            depth.send(k.x);
        else if (name == "radio")
            radio.send(k.x);
        else if (name == "control")
            probe->change(k.x);
        else if (name == "trigger")
            trigger.send(k.x);
        else
            plain.send(k.x);
        const std::string what = name + " " + std::to_string(k.x);
        if (k.sent < 0.f) {
            EXPECT_TRUE(plugin->sent.empty()) << what;
            continue;
        }
        ASSERT_EQ(plugin->sent.size(), 1u) << what;
        EXPECT_FLOAT_EQ(plugin->sent[0].value, k.sent) << what;
        EXPECT_EQ(plugin->sent[0].hostCalls, 1) << what;
    }
    picture->forget();
}

// A step request steps the parameter by one entry instead of sending the control's value; a
// control that sends text sets the parameter from it; the same control without either sends
// its value.
TEST_F(EditTest, StepRequestsAndTextsGoToThePlugInsOwnCalls) {
    Edit record;
    Probe* probe = attached(record, kShapeRow);
    plugin->setParameterInt(kShapeRow, 1);
    const struct {
        bool up, down;
        const char* text;
        float x;
        int32_t shape;      // the entry afterwards
        const char* string; // the text sent, or null for a value
    } cases[] = {
        {true, false, nullptr, 0.9f, 2, nullptr},
        {true, false, nullptr, 0.9f, 3, nullptr},
        {true, false, nullptr, 0.9f, 3, nullptr}, // the last entry stays
        {false, true, nullptr, 0.9f, 2, nullptr},
        {true, true, nullptr, 0.9f, 3, nullptr}, // up goes first
        {false, false, "Tri", 0.9f, 1, "Tri"},
        {false, false, nullptr, 0.f, 0, nullptr},
    };
    for (const auto& k : cases) {
        plugin->sent.clear();
        probe->request(k.up, k.down, k.text);
        probe->change(k.x);
        ASSERT_EQ(plugin->sent.size(), 1u);
        EXPECT_EQ(plugin->getParameterInt(kShapeRow), k.shape);
        EXPECT_EQ(plugin->sent[0].text, k.string ? k.string : "");
        EXPECT_EQ(plugin->sent[0].hostCalls, 1);
    }
}

// A record without a parameter shows "- - -" and the value 0 in its control and its value
// label, whatever value it is handed; a bound one shows the parameter's text and the value.
TEST_F(EditTest, AnUnboundRecordShowsDashesAndZero) {
    Edit unbound, bound;
    Probe* none = attached(unbound, -1);
    unbound.makeValueLabel(CRect(0, 50, 40, 60));
    Probe* level = attached(bound, kLevelRow);
    bound.makeValueLabel(CRect(0, 70, 40, 80));
    plugin->setParameterInt(kLevelRow, 30);
    unbound.showValue(0.7f);
    bound.showValue(0.3f);
    EXPECT_FALSE(unbound.isBound());
    EXPECT_EQ(none->getDisplayText(), "- - -");
    EXPECT_FLOAT_EQ(none->channelPending(0), 0.f);
    EXPECT_EQ(unbound.getValueLabel()->getDisplayText(), "- - -");
    char text[320] = {};
    plugin->getParameterText(kLevelRow, text, 319);
    ASSERT_STRNE(text, "");
    EXPECT_EQ(level->getDisplayText(), text);
    EXPECT_EQ(bound.getValueLabel()->getDisplayText(), text);
    EXPECT_FLOAT_EQ(level->channelPending(0), 0.3f);
}

// A name label shows the parameter's name, or the text a refresh is given; a value label made
// with a control shows the parameter's text beside it.
TEST_F(EditTest, LabelsShowTheNameOrTheGivenTextAndTheValue) {
    Edit record;
    auto* probe = new Probe(&record, kLevelRow);
    record.bindWithLabel(probe, kLevelRow, editor, plugin.get(), panel, CRect(0, 20, 40, 30));
    ASSERT_EQ(record.getKind(), kBindControl);
    ASSERT_NE(record.getValueLabel(), nullptr);
    CLabelTr* name = record.makeNameLabel(CRect(0, 40, 40, 50));
    ASSERT_NE(name, nullptr);
    char text[320] = {};
    plugin->getParameterText(kLevelRow, text, 319);
    EXPECT_EQ(record.getValueLabel()->getDisplayText(), text);
    EXPECT_EQ(name->getDisplayText(), "Level");
    record.refresh("Depth");
    EXPECT_EQ(name->getDisplayText(), "Depth");
    record.refresh();
    EXPECT_EQ(name->getDisplayText(), "Level");

    record.clearControls();
    EXPECT_EQ(record.makeValueLabel(CRect(0, 60, 40, 70)), nullptr) << "the panel is gone";
    EXPECT_TRUE(record.isBound());
}

// Touching a bound control while learning is armed makes its parameter the learning target.
TEST_F(EditTest, TouchingABoundControlWhileLearningIsArmedLearnsItsParameter) {
    Edit record;
    Probe* probe = attached(record, kCurvedRow);
    HVX2_c& learning = plugin->getControllerAssignments();
    learning.setParameterValue(0, HVX2_c::kMode, HVX2_c::kModeLearn);
    learning.parameterChanged(0, HVX2_c::kMode);
    plugin->idle(); // arms it
    ASSERT_TRUE(learning.isLearnOn());
    record.controlTouched(nullptr, probe);
    EXPECT_EQ(learning.getLearnParameter(), kCurvedRow);
}

// Draws the frame's picture four times larger for a person to look at.
void saveEnlarged(gui::CFrame& frame, const CRect& area, const std::string& name) {
    gui::COffscreenContext shot(4 * area.width(), 4 * area.height());
    cairo_t* cr = shot.getCairo();
    cairo_scale(cr, 4, 4);
    cairo_set_source_surface(cr, frame.getBackBuffer()->getSurface(), -area.left, -area.top);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    gui_test::saveShot(shot, name);
}

// A panel of 8 x 4 coloured cells in a frame of its own, as the editor's main panel is.
struct PanelRig {
    gui_test::ImageShelf shelf;
    gui_test::RecordingHost host;
    CBitmap* picture = editor_test::cellPicture(shelf, 430, 8, 4, 25, 25);
    gui::CFrame* frame = new gui::CFrame(CRect(0, 0, 200, 100), nullptr, &host);
    gui::CViewContainer* panel = new gui::CViewContainer(CRect(0, 0, 200, 100), frame, picture);
    PanelRig() { frame->addView(panel); }
    ~PanelRig() {
        frame->forget();
        picture->forget();
    }
    PanelRig(const PanelRig&) = delete;
    PanelRig& operator=(const PanelRig&) = delete;
};

// A depth display made by a record shows the parameter's position as a depth in the range the
// record gives it, drawn as a display built by hand with the record's font, colours and
// alignment; before the range it shows the plain number.
TEST_F(EditTest, ABoundDepthDisplayShowsTheDepthInItsRange) {
    PanelRig bound, byHand;
    const CRect at = CRect::fromSize(60, 40, 36, 11);
    const CColor text{250, 250, 40, 255};
    Edit record;
    CModDepthDisp* display =
        record.makeModDepthDisplay(kLevelRow, editor, plugin.get(), at.left, at.top, at.width(),
                                   at.height(), text, bound.picture, bound.panel);
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->getViewSize(), at);
    EXPECT_EQ(display->getTag(), kLevelRow);
    plugin->setParameterInt(kLevelRow, 25);
    record.refresh();
    const std::string plain = display->shownText();
    record.setDepthMode(48);
    EXPECT_TRUE(display->isDirty());
    EXPECT_EQ(display->shownText(), "-24:00");
    EXPECT_NE(plain, "-24:00");
    bound.frame->idle();
    saveEnlarged(*bound.frame, CRect(50, 30, 106, 61), "bound-depth-display");

    ParameterDefinition d;
    plugin->getParameterDefinition(kLevelRow, d);
    auto* expected = new CModDepthDisp(at, nullptr, kLevelRow, byHand.picture, d.kind, d.minimum,
                                       d.maximum, d.defaultValue, d.listText, d.width, d.curve);
    expected->setFont(gui::kNormalFontSmall);
    expected->setSecondColour(CColor{172, 255, 177, 255});
    expected->setColour(text);
    expected->setAlignment(1);
    expected->setDepthRange(48);
    expected->setValue(0.25f);
    byHand.panel->addView(expected);
    byHand.frame->idle();
    EXPECT_EQ(
        editor_test::firstDifference(*bound.frame->getBackBuffer(), *byHand.frame->getBackBuffer()),
        "");
}

// A radio grid made by a record takes the picture's width and half its height and lights the
// cell of the parameter's entry; the parameter's next value lights the next one.
TEST_F(EditTest, ABoundRadioGridLightsTheParametersEntry) {
    PanelRig rig;
    CBitmap* grid = editor_test::cellPicture(rig.shelf, 431, 4, 2, 10, 8); // 40 x 16
    Edit record;
    plugin->setParameterInt(kShapeRow, 2);
    CRadioButtonTr* radio = record.makeRadioButtons(kShapeRow, editor, plugin.get(), 20, 30, 4, 1,
                                                    true, grid, rig.panel);
    ASSERT_NE(radio, nullptr);
    const CRect at = CRect::fromSize(20, 30, 40, 8);
    EXPECT_EQ(radio->getViewSize(), at);
    rig.frame->idle();
    saveEnlarged(*rig.frame, CRect(10, 20, 70, 48), "bound-radio-grid");

    for (int entry : {2, 3}) {
        plugin->setParameterInt(kShapeRow, entry);
        record.refresh();
        rig.frame->idle();
        gui::CDrawContext expected(200, 100);
        rig.picture->draw(&expected, CRect(0, 0, 200, 100));
        grid->draw(&expected, at);
        grid->draw(&expected, CRect::fromSize(20 + 10 * entry, 30, 10, 8), CPoint(10 * entry, 8));
        EXPECT_EQ(editor_test::firstDifference(*rig.frame->getBackBuffer(), expected), "") << entry;
    }
    grid->forget();
}

// The grid's size comes from its picture: half its height, or one value's share of it in
// single-image mode; a grid without cells, or without columns or a picture, is not made.
TEST_F(EditTest, ARadioGridIsSizedByItsPictureAndRefusedWithoutCells) {
    gui_test::ImageShelf shelf;
    CBitmap* picture = editor_test::cellPicture(shelf, 432, 2, 6, 10, 8); // 20 x 48
    const struct {
        int columns, rows;
        bool withPicture;
        int height; // 0: not made
    } cases[] = {
        {2, 1, true, 24}, {1, -3, true, 16}, {2, -2, true, 12}, {0, 1, true, 0},
        {-1, 1, true, 0}, {2, 0, true, 0},   {2, 1, false, 0},
    };
    for (const auto& k : cases) {
        Edit record;
        CRadioButtonTr* radio =
            record.makeRadioButtons(kShapeRow, editor, plugin.get(), 5, 6, k.columns, k.rows, true,
                                    k.withPicture ? picture : nullptr, panel);
        const std::string what = std::to_string(k.columns) + " x " + std::to_string(k.rows);
        if (k.height == 0) {
            EXPECT_EQ(radio, nullptr) << what;
            EXPECT_EQ(record.getControl(), nullptr) << what;
            continue;
        }
        ASSERT_NE(radio, nullptr) << what;
        EXPECT_EQ(radio->getViewSize(), CRect::fromSize(5, 6, 20, k.height)) << what;
        EXPECT_EQ(record.getControl(), radio) << what;
    }
    picture->forget();
}

} // namespace
