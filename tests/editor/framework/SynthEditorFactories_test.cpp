// The framework editor's control factories on a small plug-in whose parameters have the
// definitions the factories read: each factory makes its control where it is told, sized as
// told or by its picture, with the slot's kind set and the slot refreshed; what a factory
// refuses leaves the slot as it was; and the controls, drawn on the shipped main panel through
// the editor's frame, show their parameters' values.
#include "editor/controls/DragSource.h"
#include "editor/controls/FileDialogControl.h"
#include "editor/controls/Knob.h"
#include "editor/controls/Label.h"
#include "editor/controls/ModDepthDisplay.h"
#include "editor/controls/OnLight.h"
#include "editor/controls/OnOffButton.h"
#include "editor/controls/PlusMinusDisplay.h"
#include "editor/controls/RadioButton.h"
#include "editor/controls/SampleDisplay.h"
#include "editor/controls/Slider.h"
#include "editor/controls/TextEntry.h"
#include "editor/controls/TouchArea.h"
#include "editor/controls/VarDisplay.h"
#include "editor/controls/WaveDisplay.h"
#include "editor/framework/SynthEditor.h"
#include "editor/panel/Menus.h"
#include "framework/engine/Commands.h"
#include "framework/host/MidiSource.h"
#include "framework/params/Parameter.h"
#include "framework/storage/FileList.h"
#include "platform/gui/ScriptedEvents.h"
#include "platform/gui/TextEdit.h"
#include "platform/os/Dialogs.h"
#include "resources/Resources.h"
#include "tests/editor/ControlRig.h"
#include "tests/platform/gui/GuiSupport.h"
#include "tests/platform/os/TestFolder.h"
#include "tests/support/SpySynth.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using editor_test::firstDifference;
using gui::CBitmap;
using gui::CColor;
using gui::CPoint;
using gui::CRect;

void* const kParent = reinterpret_cast<void*>(uintptr_t{0x2a00009});
constexpr unsigned long kWindowId = 0x2a00011; // the editor's own window

// The settings the factories read, one column each.
class ControlModule : public Part_c {
public:
    enum Column : int32_t {
        kVersion,
        kMode,   // four states, as the glide mode
        kThree,  // three states
        kBend,   // -48..48, no decimals
        kRate,   // 0..1000, two decimals
        kTurned, // a range turned round: no count of values
        kWide,   // more values than a control can count
        kPath,   // a text
        kFilter, // four cells of a radio grid
        kDepth,  // a modulation depth, -1.0000..1.0000
        kLearn,  // a controller-assignment mode
        kColumns
    };
    uint32_t getTypeId() const override { return typeCode("CTL0"); }
    void defineParameters(ParaSetCell& cell, int32_t rows) override {
        if (!acquireParameterSet(cell, rows, kColumns))
            return;
        Parameter_c* row = parameterSet->getRow(0);
        row[kVersion].defineNumber("Version", "", 0.0f, 200, 9900, 2, 200, 0);
        row[kMode].defineList("Glide Mode", "", 0, 3, 4, 0, "Off On  Up  Down", nullptr);
        row[kThree].defineList("Three", "", 0, 2, 4, 0, "One Two Thr ", nullptr);
        row[kBend].defineNumber("Glide Bend", "", 0.0f, -48, 48, 0, 0, 0);
        row[kRate].defineNumber("Rate", "", 0.0f, 0, 1000, 2, 500, 0);
        row[kTurned].defineNumber("Turned", "", 0.0f, 5, 1, 0, 5, 0);
        row[kWide].defineNumber("Wide", "", 0.0f, INT32_MIN, INT32_MAX, 0, 0, 0);
        row[kPath].defineString("Path", true, false, "");
        row[kFilter].defineList("Filter Type", "", 0, 3, 4, 0, "LP24LP12BP12HP12", nullptr);
        row[kDepth].defineNumber("Mod Amount", "", 0.0f, -10000, 10000, 4, 0, 0);
        row[kLearn].defineList("Mode", "", 0, 2, 4, 0, "Off LearSend", nullptr);
        parameterSet->replicateFirstRow();
    }
    void applyParameter(int32_t) override {}
};

// The spy product with host rows on the settings above; it records what the editor sends.
class Plugin : public spy::Product {
public:
    static constexpr int32_t kModeRow = 5, kThreeRow = 6, kBendRow = 7, kRateRow = 8,
                             kTurnedRow = 9, kWideRow = 10, kPathRow = 11, kFilterRow = 16,
                             kDepthRow = 17, kLearnRow = 18;

    void setParameterAutomated(int32_t row, float value) override {
        automated.emplace_back(row, value);
        spy::Product::setParameterAutomated(row, value);
    }
    void setParameterString(int32_t index, const char* text) override {
        strings.emplace_back(index, text);
        spy::Product::setParameterString(index, text);
    }
    explicit Plugin(int32_t parts = 1) : spy::Product(parts) {}
    // The plug-in-wide lists that a product keeping multis has.
    void makeMultiLists() {
        multiList = std::make_unique<FileList_c>();
        multiBankList = std::make_unique<FileList_c>();
    }
    bool handleCommand(int32_t code, int32_t part, int32_t value, void* data) override {
        commands.push_back(std::to_string(code) + " " + std::to_string(part) + " " +
                           std::to_string(value));
        return spy::Product::handleCommand(code, part, value, data);
    }

    // What a product with something to drag out does in its constructor.
    void offerMidi(MidiSource_c* source) { midiSource = source; }

    ControlModule controls;
    std::vector<std::pair<int32_t, float>> automated;
    std::vector<std::pair<int32_t, std::string>> strings;
    std::vector<std::string> commands;

protected:
    void openProduct() override {
        spy::Product::openProduct();
        int32_t row = -1;
        registerModuleRow(row, &controls, 9, 1);
        const struct {
            int32_t host;
            const char* name;
            ControlModule::Column column;
        } table[] = {{kModeRow, "Glide Mode", ControlModule::kMode},
                     {kThreeRow, "Three", ControlModule::kThree},
                     {kBendRow, "Glide Bend", ControlModule::kBend},
                     {kRateRow, "Rate", ControlModule::kRate},
                     {kTurnedRow, "Turned", ControlModule::kTurned},
                     {kWideRow, "Wide", ControlModule::kWide},
                     {kPathRow, "Path", ControlModule::kPath},
                     {kFilterRow, "Filter Type", ControlModule::kFilter},
                     {kDepthRow, "Mod Amount", ControlModule::kDepth},
                     {kLearnRow, "Mode", ControlModule::kLearn}};
        for (const auto& t : table)
            rows[t.host] = HostParamRow{t.host, t.name, 0, -1, 0, &controls, t.column, 0};
        loadParameterTable(rows);
    }
};

class FakeWindow : public IEditorWindow {
public:
    void invalidated(const CRect&) override {}
    CRect screenBounds() const override { return {0, 0, 1280, 800}; }
    CPoint frameOriginOnScreen() const override { return {0, 0}; }
    void runPopup(gui::COptionMenuPopup&) override {}
    gui::CDragEnd dragFile(const std::string& path, gui::CDragFeedback&) override {
        dragged.push_back(path);
        return gui::CDragEnd::kCancelled;
    }
    gui::CEventStream* getEventStream() override { return &events; }
    void pump() override {}
    void flush() override {}
    void resize(int, int) override {}
    unsigned long nativeWindow() const override { return kWindowId; }
    gui::CScriptedEventStream events;
    std::vector<std::string> dragged;
};
FakeWindow* openWindow = nullptr;

std::unique_ptr<IEditorWindow> makeFakeWindow(gui::CFrame&, void*) {
    auto window = std::make_unique<FakeWindow>();
    openWindow = window.get();
    return window;
}

// A derived editor on the shipped panels that places its controls through the factories in
// its open, and records the slots it refreshes.
class FactoryEditor : public SynthEditor_c {
public:
    explicit FactoryEditor(Synth* synth)
        : SynthEditor_c(synth, spy::Product::kVisible, 1, 25, &makeFakeWindow) {}
    bool open(void* parentWindow) override {
        if (!SynthEditor_c::open(parentWindow))
            return false;
        if (place)
            place(*this);
        controlsReady.store(true);
        return true;
    }
    void updateSlot(int32_t slot) override {
        refreshed.push_back(slot);
        SynthEditor_c::updateSlot(slot);
    }
    std::function<void(FactoryEditor&)> place;
    std::vector<int32_t> refreshed;
};

class FactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The shipped panels and the pictures the product gives its controller menu, its
        // filter-type grid, its glide button and its light.
        for (int id : {1, 25, 4, 8, 10, 12}) {
            const KovraImage* image = kovraFindImage(id);
            ASSERT_NE(image, nullptr);
            shelf.put(id, std::vector<unsigned char>(image->png, image->png + image->size));
        }
        restart(1);
    }
    // A plug-in of `parts` parts with its editor, in place of the one there is.
    void restart(int32_t parts) {
        plugin.reset();
        plugin = std::make_unique<Plugin>(parts);
        plugin->open();
        plugin->setSampleRate(48000.0f);
        plugin->setPresetListsLoaded(true);
        editor = new FactoryEditor(plugin.get());
    }
    void TearDown() override {
        plugin.reset(); // takes its editor with it
        openWindow = nullptr;
    }
    // Opens the editor with `place` as its controls.
    void open(std::function<void(FactoryEditor&)> place) {
        editor->place = std::move(place);
        ASSERT_EQ(plugin->dispatcher(vst::effEditOpen, 0, 0, kParent, 0.f), 1);
    }
    void idle() { plugin->dispatcher(vst::effEditIdle, 0, 0, nullptr, 0.f); }
    void click(CPoint where, long buttons = gui::kLButton) {
        ASSERT_NE(openWindow, nullptr);
        openWindow->events.press(where, buttons);
        openWindow->events.release(where, 0);
        idle();
    }
    gui::CViewContainer* panel() const { return editor->getMainPanel(); }
    void setValue(int32_t row, int32_t value) { plugin->setParameterInt(row, value); }
    // A factory call that must make nothing: the slot keeps its kind and gets no control.
    struct Refusal {
        const char* name;
        int32_t slot;
        std::function<gui::CControl*(FactoryEditor&)> make;
    };
    void expectRefused(const Refusal& k) {
        SCOPED_TRACE(k.name);
        gui::CControl* made = reinterpret_cast<gui::CControl*>(1);
        open([&](FactoryEditor& e) {
            e.setSlotKind(k.slot, 99);
            made = k.make(e);
        });
        EXPECT_EQ(made, nullptr);
        EXPECT_EQ(editor->getOwnControl(k.slot), nullptr);
        EXPECT_EQ(editor->getToolkitControl(k.slot), nullptr);
        EXPECT_EQ(editor->getSlotKind(k.slot), 99);
        EXPECT_EQ(panel()->getNbViews(), 0);
        plugin->dispatcher(vst::effEditClose, 0, 0, nullptr, 0.f);
    }

    testing_os::TestFolder config;
    testing_os::ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().c_str()};
    gui_test::ImageShelf shelf;
    std::unique_ptr<Plugin> plugin;
    FactoryEditor* editor = nullptr;
};

// Picture ids of the tests' own, beside the shipped ones.
constexpr int kButtonPicture = 420, kLightPicture = 421, kStripPicture = 422, kLowPicture = 423,
              kHandlePicture = 424;

// What every factory that registers in a slot promises: the control at its place, with the
// slot as its tag, in the container, as the slot's own or toolkit control, the slot's kind set
// and the slot refreshed.
TEST_F(FactoryTest, EachFactoryPlacesItsControlInItsSlot) {
    CBitmap* button = editor_test::cellPicture(shelf, kButtonPicture, 1, 3, 40, 20); // 40 x 60
    CBitmap* light = editor_test::cellPicture(shelf, kLightPicture, 1, 2, 10, 10);   // 10 x 20
    CBitmap* strip = editor_test::cellPicture(shelf, kStripPicture, 3, 1, 25, 25);
    CBitmap* handle = editor_test::cellPicture(shelf, kHandlePicture, 1, 1, 8, 8);
    static const float samples[] = {0.f, 0.5f, -0.5f, 1.f};
    const char* const patterns[] = {"*.fxp", nullptr};
    struct Case {
        const char* name;
        int32_t slot;
        std::function<gui::CControl*(FactoryEditor&)> make;
        CRect at;
        int32_t slotKind;
        bool toolkit;
    };
    const CColor grey{200, 200, 200, 255};
    const Case cases[] = {
        {"on/off button", Plugin::kThreeRow,
         [&](FactoryEditor& e) {
             return e.addOnOffButton(panel(), Plugin::kThreeRow, 300, 20, button, true);
         },
         CRect::fromSize(300, 20, 40, 20), kSlotSwitch, false},
        {"hidden switch", Plugin::kModeRow,
         [&](FactoryEditor& e) { return e.addHiddenSwitch(panel(), Plugin::kModeRow, 5, 6, 7, 8); },
         CRect::fromSize(5, 6, 7, 8), kSlotSwitch, false},
        {"light", 12, [&](FactoryEditor& e) { return e.addOnLight(panel(), 12, 100, 200, light); },
         CRect::fromSize(100, 200, 10, 10), kSlotSwitch, false},
        {"numeric display", Plugin::kBendRow,
         [&](FactoryEditor& e) {
             return e.addVarDisplay(panel(), Plugin::kBendRow, 585, 139, 33, 11, grey);
         },
         CRect::fromSize(585, 139, 33, 11), kSlotNumber, false},
        {"plus/minus display", Plugin::kRateRow,
         [&](FactoryEditor& e) {
             return e.addPlusMinusDisplay(panel(), Plugin::kRateRow, 10, 10, 62, 15,
                                          CRect(10, 10, 45, 25), CRect(60, 10, 72, 25),
                                          CRect(48, 10, 59, 25), nullptr, 4, grey);
         },
         CRect::fromSize(10, 10, 62, 15), kSlotPlusMinus, false},
        {"touch area", 13,
         [&](FactoryEditor& e) {
             return e.addTouchArea(panel(), 13, kCmdNextPreset, -1, 0, 270, 251, 15, 13, true);
         },
         CRect::fromSize(270, 251, 15, 13), kSlotPlain, false},
        {"panel switch", 14,
         [&](FactoryEditor& e) { return e.addPanelSwitch(panel(), 14, 48, 250, 205, 25); },
         CRect::fromSize(48, 250, 205, 25), kSlotPanelFlip, false},
        {"file control", Plugin::kPathRow,
         [&](FactoryEditor& e) {
             return e.addFileControl(panel(), Plugin::kPathRow, "Import", "Standard FXP format",
                                     patterns, "KovraPresets", 0, 270, 238, 15, 13);
         },
         CRect::fromSize(270, 238, 15, 13), kSlotPlain, false},
        {"label", Plugin::kRateRow,
         [&](FactoryEditor& e) {
             return e.addLabel(panel(), Plugin::kRateRow, 1, 2, 30, 11, grey);
         },
         CRect::fromSize(1, 2, 30, 11), kSlotPlain, false},
        {"strip knob", Plugin::kThreeRow,
         [&](FactoryEditor& e) {
             return e.addStripKnob(panel(), Plugin::kThreeRow, 40, 50, 25, 25, strip);
         },
         CRect::fromSize(40, 50, 25, 25), kSlotPlain, false},
        {"slider", spy::Product::kLevelRow,
         [&](FactoryEditor& e) {
             return e.addSlider(panel(), spy::Product::kLevelRow, 60, 70, 100, 10, handle);
         },
         CRect::fromSize(60, 70, 100, 10), kSlotPlain, false},
        {"drag source", 15,
         [&](FactoryEditor& e) { return e.addDragSource(panel(), 15, 30, 40, 20, 20); },
         CRect::fromSize(30, 40, 20, 20), kSlotPlain, false},
        {"wave display", 15,
         [&](FactoryEditor& e) {
             return e.addWaveDisplay(panel(), 15, 0, 100, 64, 32, samples, 4, false);
         },
         CRect::fromSize(0, 100, 64, 32), kSlotPlain, false},
        {"text entry", Plugin::kPathRow,
         [&](FactoryEditor& e) {
             return e.addTextEntry(panel(), Plugin::kPathRow, 20, 30, 100, 12, grey);
         },
         CRect::fromSize(20, 30, 100, 12), kSlotTextEntry, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        gui::CControl* made = nullptr;
        open([&](FactoryEditor& e) {
            e.setSlotKind(k.slot, 99); // the factory's kind replaces it
            e.refreshed.clear();
            made = k.make(e);
        });
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->getViewSize(), k.at);
        EXPECT_EQ(made->getTag(), k.slot);
        EXPECT_TRUE(panel()->isChild(made));
        EXPECT_EQ(editor->getSlotKind(k.slot), k.slotKind == kSlotPlain ? 99 : k.slotKind)
            << "a factory that sets no kind leaves it";
        if (k.toolkit)
            EXPECT_EQ(editor->getToolkitControl(k.slot), made);
        else
            EXPECT_EQ(editor->getOwnControl(k.slot), made);
        EXPECT_EQ(editor->refreshed, std::vector<int32_t>{k.slot});
        plugin->dispatcher(vst::effEditClose, 0, 0, nullptr, 0.f);
    }
    for (CBitmap* b : {button, light, strip, handle})
        b->forget();
}

// The drag source drags what the plug-in offers, and nothing in a plug-in that offers none.
TEST_F(FactoryTest, TheDragSourceDragsThePlugInsMidiSource) {
    struct Offered : MidiSource_c {
        bool getMidiFileImage(std::unique_ptr<uint8_t[]>& image, size_t& size) override {
            image.reset(new uint8_t[4]{'M', 'T', 'h', 'd'});
            size = 4;
            return true;
        }
    } offered;
    testing_os::TestFolder tmp;
    testing_os::ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());
    for (MidiSource_c* source :
         {static_cast<MidiSource_c*>(nullptr), static_cast<MidiSource_c*>(&offered)}) {
        SCOPED_TRACE(source ? "a source" : "none");
        plugin->offerMidi(source);
        open([&](FactoryEditor& e) { e.addDragSource(panel(), 15, 30, 40, 20, 20); });
        click(CPoint(35, 45));
        ASSERT_NE(openWindow, nullptr);
        ASSERT_EQ(openWindow->dragged.size(), source ? 1u : 0u);
        if (source) {
            EXPECT_EQ(testing_os::readFile(openWindow->dragged[0]), "MThd");
        }
        plugin->dispatcher(vst::effEditClose, 0, 0, nullptr, 0.f);
    }
}

// The settings each factory gives its control besides its place.
TEST_F(FactoryTest, TheSettingsTheFactoriesGive) {
    CBitmap* button = editor_test::cellPicture(shelf, kButtonPicture, 1, 3, 40, 20);
    CBitmap* light = editor_test::cellPicture(shelf, kLightPicture, 1, 2, 10, 10);
    CBitmap* strip = editor_test::cellPicture(shelf, kStripPicture, 3, 1, 25, 25);
    const char* const patterns[] = {"*.fxp", "*.FXP", nullptr};
    COnOffButtonTr* onOff = nullptr;
    COnOffHidden* hidden = nullptr;
    COnLightTr* lamp = nullptr;
    CMIKnob* knob = nullptr;
    CTouchAreaTr* flip = nullptr;
    CFileDialog3Tr* file = nullptr;
    CLabelTr* name = nullptr;
    gui::CTextEdit* darkText = nullptr;
    gui::CTextEdit* lightText = nullptr;
    open([&](FactoryEditor& e) {
        e.setTextColour(204, 219, 237, 255);
        onOff = e.addOnOffButton(panel(), Plugin::kThreeRow, 0, 0, button, true);
        hidden = e.addHiddenSwitch(panel(), Plugin::kModeRow, 50, 0, 10, 10);
        lamp = e.addOnLight(panel(), 12, 60, 0, light);
        knob = e.addStripKnob(panel(), Plugin::kModeRow, 80, 0, 25, 25, strip);
        flip = e.addPanelSwitch(panel(), 14, 110, 0, 20, 20);
        file = e.addFileControl(panel(), Plugin::kPathRow, "Export Kovra Sound Program",
                                "Standard FXP format", patterns, "KovraPresets", 1, 140, 0, 30, 12);
        name = e.addParameterNameLabel(panel(), Plugin::kBendRow, 200, 0, 60, 11);
        darkText = e.addTextEntry(panel(), Plugin::kPathRow, 300, 40, 80, 12, {200, 200, 200, 255});
        lightText = e.addTextEntry(panel(), Plugin::kRateRow, 300, 60, 80, 20, {50, 50, 50, 255});
    });
    ASSERT_TRUE(onOff && hidden && lamp && knob && flip && file && name && darkText && lightText);

    // One state per value; the picture's own height decides the button's.
    EXPECT_EQ(onOff->getStateCount(), 3);
    EXPECT_EQ(onOff->getKind(), kControlSwitch);
    EXPECT_EQ(hidden->getStateCount(), 4);
    EXPECT_EQ(lamp->getKind(), kControlSwitch) << "a light placed by the editor is a switch";
    EXPECT_EQ(knob->getFrameCount(), 4);
    EXPECT_EQ(flip->getKind(), kControlPanelFlip);

    const FileDialog_c& dialog = file->getFileDialog();
    EXPECT_STREQ(dialog.getTitle(), "Export Kovra Sound Program");
    EXPECT_STREQ(dialog.getDescription(), "Standard FXP format");
    EXPECT_STREQ(dialog.getKey(), "KovraPresets");
    EXPECT_EQ(dialog.getMode(), FileDialog_c::kSave);
    EXPECT_TRUE(file->isSendingText());

    // The name label: in no slot, tag 0, the inverse of the text colour.
    EXPECT_EQ(name->getDisplayText(), "Glide Bend");
    EXPECT_EQ(name->getTag(), 0);
    EXPECT_EQ(name->getColour(), (CColor{51, 36, 18, 255}));
    EXPECT_FALSE(name->getMouseEnabled());
    EXPECT_EQ(editor->getOwnControl(Plugin::kBendRow), nullptr);
    EXPECT_TRUE(panel()->isChild(name));

    // The text entries: the parameter's text, the font by height, the background by colour,
    // the panel piece under them.
    EXPECT_EQ(darkText->getBackColor(), kTextEntryDarkBack) << "600 is not below 334";
    EXPECT_EQ(lightText->getBackColor(), kTextEntryLightBack);
    EXPECT_EQ(darkText->getFont(), 4);
    EXPECT_EQ(lightText->getFont(), 3);
    EXPECT_EQ(darkText->getFontColor(), (CColor{200, 200, 200, 255}));
    EXPECT_EQ(darkText->getHoriAlign(), gui::kLeftText);
    EXPECT_EQ(darkText->getBackground(), panel()->getBackground());
    EXPECT_EQ(darkText->getBackOffset(), CPoint(300, 40));
    EXPECT_STREQ(lightText->getText(), "5.00");
    for (CBitmap* b : {button, light, strip})
        b->forget();
}

// What the factories refuse leaves the slot as it was: no control in it, its kind kept.
TEST_F(FactoryTest, RefusedControlsLeaveTheSlotAsItWas) {
    CBitmap* button = editor_test::cellPicture(shelf, kButtonPicture, 1, 3, 40, 20); // 60 high
    CBitmap* low = editor_test::cellPicture(shelf, kLowPicture, 1, 1, 40, 2);        // 2 high
    CBitmap* strip = editor_test::cellPicture(shelf, kStripPicture, 3, 1, 25, 25);
    const CColor grey{200, 200, 200, 255};
    const Refusal cases[] = {
        {"on/off: a range turned round", Plugin::kTurnedRow,
         [&](FactoryEditor& e) {
             return e.addOnOffButton(panel(), Plugin::kTurnedRow, 0, 0, button, false);
         }},
        {"on/off: more values than a count", Plugin::kWideRow,
         [&](FactoryEditor& e) {
             return e.addOnOffButton(panel(), Plugin::kWideRow, 0, 0, button, false);
         }},
        {"on/off: a picture lower than its 3 states", Plugin::kThreeRow,
         [&](FactoryEditor& e) {
             return e.addOnOffButton(panel(), Plugin::kThreeRow, 0, 0, low, false);
         }},
        {"on/off: no picture", Plugin::kThreeRow,
         [&](FactoryEditor& e) {
             return e.addOnOffButton(panel(), Plugin::kThreeRow, 0, 0, nullptr, false);
         }},
        {"hidden switch: a range turned round", Plugin::kTurnedRow,
         [&](FactoryEditor& e) {
             return e.addHiddenSwitch(panel(), Plugin::kTurnedRow, 0, 0, 9, 9);
         }},
        {"strip knob: a range turned round", Plugin::kTurnedRow,
         [&](FactoryEditor& e) {
             return e.addStripKnob(panel(), Plugin::kTurnedRow, 0, 0, 25, 25, strip);
         }},
        {"strip knob: no width", Plugin::kThreeRow,
         [&](FactoryEditor& e) {
             return e.addStripKnob(panel(), Plugin::kThreeRow, 0, 0, 0, 25, strip);
         }},
        {"strip knob: no height", Plugin::kThreeRow,
         [&](FactoryEditor& e) {
             return e.addStripKnob(panel(), Plugin::kThreeRow, 0, 0, 25, 0, strip);
         }},
        {"strip knob: no picture", Plugin::kThreeRow,
         [&](FactoryEditor& e) {
             return e.addStripKnob(panel(), Plugin::kThreeRow, 0, 0, 25, 25, nullptr);
         }},
        {"numeric display: no width", Plugin::kBendRow,
         [&](FactoryEditor& e) {
             return e.addVarDisplay(panel(), Plugin::kBendRow, 0, 0, 0, 11, grey);
         }},
        {"numeric display: a negative height", Plugin::kBendRow,
         [&](FactoryEditor& e) {
             return e.addVarDisplay(panel(), Plugin::kBendRow, 0, 0, 33, -1, grey);
         }},
        {"text entry: no height", Plugin::kPathRow,
         [&](FactoryEditor& e) {
             return e.addTextEntry(panel(), Plugin::kPathRow, 0, 0, 80, 0, grey);
         }},
        {"light: no picture", 12,
         [&](FactoryEditor& e) { return e.addOnLight(panel(), 12, 0, 0, nullptr); }},
        {"touch area: no container", 13,
         [&](FactoryEditor& e) {
             return e.addTouchArea(nullptr, 13, 15, -1, 0, 0, 0, 9, 9, false);
         }},
        {"label: no container", Plugin::kRateRow,
         [&](FactoryEditor& e) { return e.addLabel(nullptr, Plugin::kRateRow, 0, 0, 9, 9, grey); }},
        {"radio grid: no rows", Plugin::kFilterRow,
         [&](FactoryEditor& e) {
             return e.addRadioButtons(panel(), Plugin::kFilterRow, 0, 0, 4, 0, button, true);
         }},
        {"radio grid: a picture narrower than its columns", Plugin::kFilterRow,
         [&](FactoryEditor& e) {
             return e.addRadioButtons(panel(), Plugin::kFilterRow, 0, 0, 41, 1, button, true);
         }},
        {"radio grid: a picture lower than its rows", Plugin::kFilterRow,
         [&](FactoryEditor& e) {
             return e.addRadioButtons(panel(), Plugin::kFilterRow, 0, 0, 1, 31, button, true);
         }},
    };
    for (const Refusal& k : cases)
        expectRefused(k);
    // A picture exactly as high as its states is enough: one pixel row each.
    COnOffButtonTr* tight = nullptr;
    CBitmap* three = editor_test::cellPicture(shelf, kLowPicture + 10, 1, 3, 40, 1);
    open([&](FactoryEditor& e) {
        tight = e.addOnOffButton(panel(), Plugin::kThreeRow, 0, 0, three, false);
    });
    ASSERT_NE(tight, nullptr);
    EXPECT_EQ(tight->getViewSize(), CRect::fromSize(0, 0, 40, 1));
    for (CBitmap* b : {button, low, strip, three})
        b->forget();
}

// The radio grid and the depth display are made by the slot's binding record: the record
// holds the control, which joins the container; the depth display's slot is refreshed through
// the record from then on, and its text is drawn in the text colour.
TEST_F(FactoryTest, TheSlotsRecordMakesTheRadioGridAndTheDepthDisplay) {
    CBitmap* filter = editor_test::cellPicture(shelf, kButtonPicture, 4, 2, 23, 16); // 92 x 32
    CRadioButtonTr* radio = nullptr;
    CModDepthDisp* depth = nullptr;
    open([&](FactoryEditor& e) {
        e.setTextColour(204, 219, 237, 255);
        e.setSlotKind(Plugin::kFilterRow, 99);
        radio = e.addRadioButtons(panel(), Plugin::kFilterRow, 213, 65, 4, 1, filter, true);
        depth = e.addModDepthDisplay(panel(), Plugin::kDepthRow, 523, 23, 36, 11);
    });
    ASSERT_TRUE(radio && depth);
    EXPECT_EQ(radio->getViewSize(), CRect::fromSize(213, 65, 92, 16)) << "half the picture";
    EXPECT_EQ(radio->getTag(), Plugin::kFilterRow);
    EXPECT_EQ(radio->cellCount(), 4);
    EXPECT_TRUE(panel()->isChild(radio));
    EXPECT_EQ(editor->getSlotKind(Plugin::kFilterRow), 99) << "a grid sets no kind";
    EXPECT_EQ(depth->getViewSize(), CRect::fromSize(523, 23, 36, 11));
    EXPECT_EQ(depth->getTag(), Plugin::kDepthRow);
    EXPECT_TRUE(panel()->isChild(depth));
    EXPECT_EQ(editor->getSlotKind(Plugin::kDepthRow), kSlotBound);
    EXPECT_EQ(depth->getColour(), (CColor{204, 219, 237, 255}));
    // Neither is the slot's own control: the record refreshes it.
    EXPECT_EQ(editor->getOwnControl(Plugin::kFilterRow), nullptr);
    EXPECT_EQ(editor->getOwnControl(Plugin::kDepthRow), nullptr);

    setValue(Plugin::kFilterRow, 2);
    setValue(Plugin::kDepthRow, 2500);
    editor->updateParameter(Plugin::kFilterRow, true);
    editor->updateParameter(Plugin::kDepthRow, true);
    EXPECT_EQ(radio->litIndex(radio->channelPending(0)), 2);
    EXPECT_EQ(depth->shownText(), "0.2500");

    // Drawn on its own, as when it alone is redrawn, it shows the panel piece under it.
    gui::CDrawContext alone(724, 282);
    depth->draw(&alone);
    gui::CDrawContext expected(724, 282);
    const CRect at = depth->getViewSize();
    panel()->getBackground()->draw(&expected, at, CPoint(at.left, at.top));
    expected.setFont(4);
    expected.setFontColor(CColor{204, 219, 237, 255});
    expected.drawString("0.2500", at, false, gui::kCenterText);
    EXPECT_EQ(firstDifference(alone, expected), "");
    filter->forget();
}

TEST_F(FactoryTest, WithoutAPictureOrAContainerTheRecordMakesNothing) {
    CRadioButtonTr* radio = reinterpret_cast<CRadioButtonTr*>(1);
    CModDepthDisp* depth = reinterpret_cast<CModDepthDisp*>(1);
    open([&](FactoryEditor& e) {
        e.setSlotKind(Plugin::kDepthRow, 99);
        radio = e.addRadioButtons(panel(), Plugin::kFilterRow, 213, 65, 4, 1, nullptr, true);
        depth = e.addModDepthDisplay(nullptr, Plugin::kDepthRow, 523, 23, 36, 11);
    });
    EXPECT_EQ(radio, nullptr);
    EXPECT_EQ(depth, nullptr);
    EXPECT_EQ(editor->getSlotKind(Plugin::kDepthRow), 99);
    EXPECT_EQ(panel()->getNbViews(), 0);
}

// A folder holding one preset file, or one bank folder, named `name`.
std::string folderWith(const std::string& root, const std::string& name, bool bankFolder) {
    const std::string folder = root + "/" + name + "-list";
    std::filesystem::create_directories(folder);
    if (bankFolder)
        std::filesystem::create_directories(folder + "/" + name);
    else
        std::ofstream(folder + "/" + name + ".fxp") << "x";
    return folder;
}

// Which list a file-list menu shows: each list here holds one name of its own, so the menu's
// only entry tells which list it is. With multiList the part does not count.
TEST_F(FactoryTest, TheFileListMenuChoosesItsList) {
    restart(2);
    plugin->makeMultiLists();
    static const char* const fxp[] = {"fxp", nullptr};
    const auto fill = [&](FileList_c* list, const char* name, bool banks) {
        ASSERT_NE(list, nullptr);
        list->setup(319, "empty", banks ? nullptr : fxp, false);
        list->setFolder(folderWith(config.path(), name, banks).c_str());
        ASSERT_EQ(list->getCount(), 1) << name;
    };
    fill(plugin->getPresetList(0), "Preset0", false);
    fill(plugin->getPresetList(1), "Preset1", false);
    fill(plugin->getBankList(0), "Bank0", true);
    fill(plugin->getBankList(1), "Bank1", true);
    fill(plugin->getMultiList(), "Multi", false);
    fill(plugin->getMultiBankList(), "MultiBank", true);
    plugin->hostCalls().fetch_add(1); // the edited part changes at once
    plugin->selectPart(1);
    plugin->hostCalls().fetch_sub(1);
    ASSERT_EQ(plugin->getCurrentPart(), 1);

    struct Case {
        int32_t part;
        bool firstList, multiList;
        const char* shows;
    } cases[] = {
        {0, false, false, "Preset0"}, {0, true, false, "Bank0"},     {1, false, false, "Preset1"},
        {1, true, false, "Bank1"},    {-1, false, false, "Preset1"}, {-1, true, false, "Bank1"},
        {0, false, true, "Multi"},    {0, true, true, "MultiBank"},  {1, true, true, "MultiBank"},
        {-7, false, true, "Multi"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.part) + (k.firstList ? " first" : "") +
                     (k.multiList ? " multi" : ""));
        CMenuFileList* menu = nullptr;
        open([&](FactoryEditor& e) {
            menu = e.addFileListMenu(panel(), 63, k.part, 298, 231, 122, 13, k.firstList,
                                     k.multiList, "- - -");
        });
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->getNbEntries(), 1);
        EXPECT_STREQ(menu->getEntryText(0), k.shows);
        plugin->dispatcher(vst::effEditClose, 0, 0, nullptr, 0.f);
    }
}

// The menus: each a toolkit control of its slot, at its place, of kind 9 (value menus) or 10
// (file lists), with the settings it is given.
TEST_F(FactoryTest, TheMenusAreTheirSlotsToolkitControls) {
    CBitmap* states = editor_test::cellPicture(shelf, kLightPicture, 1, 2, 30, 12); // 30 x 24
    CBitmap* face = editor_test::cellPicture(shelf, kHandlePicture, 1, 1, 40, 14);
    const CColor colour{204, 219, 237, 255};
    CMenuWithSub* values = nullptr;
    CMenuWithSub* plain = nullptr;
    CMenuWithSub* pictured = nullptr;
    CMenuHVX* hvx = nullptr;
    CMenuFileList* files = nullptr;
    CMenuFileList* filesPictured = nullptr;
    setValue(Plugin::kModeRow, 2);
    open([&](FactoryEditor& e) {
        e.setTextColour(204, 219, 237, 255);
        e.refreshed.clear();
        values = e.addValueMenu(panel(), colour, Plugin::kModeRow, 73, 20, 53, 11, true, true);
        plain = e.addValueMenu(panel(), colour, Plugin::kThreeRow, 73, 36, 53, 11, false, false);
        pictured =
            e.addValueMenuWithImage(panel(), colour, face, Plugin::kFilterRow, 5, 5, true, true);
        hvx = e.addHVXMenu(panel(), colour, states, 60, 429, 239);
        files = e.addFileListMenu(panel(), 62, 0, 298, 246, 122, 13, false, false, "- - -");
        filesPictured =
            e.addFileListMenuWithImage(panel(), 63, 0, face, 298, 231, true, false, "- - -");
    });
    ASSERT_TRUE(values && plain && pictured && hvx && files && filesPictured);
    EXPECT_EQ(editor->refreshed, (std::vector<int32_t>{Plugin::kModeRow, Plugin::kThreeRow,
                                                       Plugin::kFilterRow, 60, 62, 63}));
    struct Placed {
        gui::COptionMenu* menu;
        int32_t slot;
        CRect at;
        int32_t kind;
    } placed[] = {
        {values, Plugin::kModeRow, CRect::fromSize(73, 20, 53, 11), kSlotValueMenu},
        {plain, Plugin::kThreeRow, CRect::fromSize(73, 36, 53, 11), kSlotValueMenu},
        {pictured, Plugin::kFilterRow, CRect::fromSize(5, 5, 40, 14), kSlotValueMenu},
        {hvx, 60, CRect::fromSize(429, 239, 30, 12), kSlotValueMenu},
        {files, 62, CRect::fromSize(298, 246, 122, 13), kSlotFileListMenu},
        {filesPictured, 63, CRect::fromSize(298, 231, 40, 14), kSlotFileListMenu},
    };
    for (const Placed& p : placed) {
        SCOPED_TRACE(p.slot);
        EXPECT_EQ(p.menu->getViewSize(), p.at);
        EXPECT_EQ(p.menu->getTag(), p.slot);
        EXPECT_EQ(editor->getToolkitControl(p.slot), p.menu);
        EXPECT_EQ(editor->getOwnControl(p.slot), nullptr);
        EXPECT_EQ(editor->getSlotKind(p.slot), p.kind);
        EXPECT_TRUE(panel()->isChild(p.menu));
    }
    // The value menu lists the parameter's names, its value current.
    EXPECT_EQ(values->getNbEntries(), 4);
    EXPECT_STREQ(values->getEntryText(2), "Up");
    EXPECT_EQ(values->getCurrent(), 2);
    EXPECT_EQ(pictured->getBackground(), face);
    EXPECT_EQ(values->getBackground(), nullptr);
    // The file lists: font 3 in the text colour; the empty list shows its empty text.
    EXPECT_EQ(files->getFont(), 3);
    EXPECT_EQ(files->getFontColor(), colour);
    EXPECT_STREQ(files->getEntryText(0), "- - -");
    EXPECT_EQ(filesPictured->getBackground(), face);
    states->forget();
    face->forget();
}

// The menus refuse what the others refuse, and a file list refuses a part the plug-in has not
// and a list it does not keep.
TEST_F(FactoryTest, RefusedMenusLeaveTheSlotAsItWas) {
    restart(2);
    CBitmap* face = editor_test::cellPicture(shelf, kHandlePicture, 1, 1, 40, 14);
    const CColor colour{204, 219, 237, 255};
    const Refusal cases[] = {
        {"file list: part 2 of 2", 63,
         [&](FactoryEditor& e) {
             return e.addFileListMenu(panel(), 63, 2, 0, 0, 9, 9, false, false, "- - -");
         }},
        {"file list: part -2", 63,
         [&](FactoryEditor& e) {
             return e.addFileListMenu(panel(), 63, -2, 0, 0, 9, 9, true, false, "- - -");
         }},
        {"file list: no multi list", 63,
         [&](FactoryEditor& e) {
             return e.addFileListMenu(panel(), 63, 0, 0, 0, 9, 9, false, true, "- - -");
         }},
        {"file list: no multi-bank list", 63,
         [&](FactoryEditor& e) {
             return e.addFileListMenu(panel(), 63, 0, 0, 0, 9, 9, true, true, "- - -");
         }},
        {"file list: no container", 63,
         [&](FactoryEditor& e) {
             return e.addFileListMenu(nullptr, 63, 0, 0, 0, 9, 9, false, false, "- - -");
         }},
        {"file list with picture: none", 63,
         [&](FactoryEditor& e) {
             return e.addFileListMenuWithImage(panel(), 63, 0, nullptr, 0, 0, false, false, "");
         }},
        {"value menu with picture: none", Plugin::kModeRow,
         [&](FactoryEditor& e) {
             return e.addValueMenuWithImage(panel(), colour, nullptr, Plugin::kModeRow, 0, 0, true,
                                            true);
         }},
        {"controller menu: no picture", 60,
         [&](FactoryEditor& e) { return e.addHVXMenu(panel(), colour, nullptr, 60, 0, 0); }},
        {"value menu: no container", Plugin::kModeRow,
         [&](FactoryEditor& e) {
             return e.addValueMenu(nullptr, colour, Plugin::kModeRow, 0, 0, 9, 9, true, true);
         }},
    };
    for (const Refusal& k : cases)
        expectRefused(k);
    face->forget();
}

// Slots outside the table are clamped: the control takes the slot it lands in as its tag.
TEST_F(FactoryTest, SlotsAreClampedIntoTheTable) {
    CTouchAreaTr* high = nullptr;
    CTouchAreaTr* low = nullptr;
    open([&](FactoryEditor& e) {
        high = e.addTouchArea(panel(), 5000, 15, -1, 0, 0, 0, 9, 9, false);
        low = e.addTouchArea(panel(), -3, 16, -1, 0, 10, 0, 9, 9, false);
    });
    ASSERT_TRUE(high && low);
    EXPECT_EQ(high->getTag(), spy::Product::kVisible - 1);
    EXPECT_EQ(editor->getOwnControl(spy::Product::kVisible - 1), high);
    EXPECT_EQ(low->getTag(), 0);
    EXPECT_EQ(editor->getOwnControl(0), low);
}

// A sample display shows one slot per marker: each listed slot holds it, keyed by its own
// slot, and each is refreshed; the list ends at -1.
TEST_F(FactoryTest, ASampleDisplayTakesEveryListedSlot) {
    const int32_t list[] = {spy::Product::kLevelRow, Plugin::kBendRow, 5000, -1, 20};
    CSampleDisplay_c* display = nullptr;
    open([&](FactoryEditor& e) {
        e.refreshed.clear();
        display = e.addSampleDisplay(panel(), list, 10, 20, 200, 40);
    });
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->getViewSize(), CRect::fromSize(10, 20, 200, 40));
    const int32_t last = spy::Product::kVisible - 1;
    EXPECT_EQ(display->getChannelCount(), 3);
    EXPECT_EQ(display->channelKey(0), spy::Product::kLevelRow);
    EXPECT_EQ(display->channelKey(1), Plugin::kBendRow);
    EXPECT_EQ(display->channelKey(2), last) << "clamped into the table";
    EXPECT_EQ(editor->refreshed,
              (std::vector<int32_t>{spy::Product::kLevelRow, Plugin::kBendRow, last}));
    for (int32_t slot : {spy::Product::kLevelRow, Plugin::kBendRow, last})
        EXPECT_EQ(editor->getOwnControl(slot), display) << slot;
    EXPECT_EQ(editor->getOwnControl(20), nullptr);
    EXPECT_EQ(panel()->getNbViews(), 1);

    editor->setSlotMouseEnabled(Plugin::kBendRow, false);
    EXPECT_FALSE(display->getMouseEnabled());
    editor->setSlotMouseEnabled(Plugin::kBendRow, true);
    EXPECT_TRUE(display->getMouseEnabled());
    editor->setSlotMouseEnabled(5000, false); // clamped into the table, as the list was
    EXPECT_FALSE(display->getMouseEnabled());
}

// Through clicks on the open editor: a touch area sends its command, a panel switch flips the
// panels, a file control asks through a dialog that the editor's window owns and sends the
// chosen path as the parameter's text, and an on/off button steps its parameter.
TEST_F(FactoryTest, TheMadeControlsReachThePlugIn) {
    // Answers the file choice, noting what it was asked and which window owned it.
    struct OwnedDialogs : os::Dialogs {
        void showError(std::string_view, std::string_view) override {}
        bool askYesNo(std::string_view, std::string_view) override { return false; }
        std::string chooseFile(os::FileChoice choice, std::string_view caption, std::string_view,
                               std::string_view) override {
            asked.push_back({choice, std::string(caption), os::dialogOwner()});
            return answer;
        }
        struct Asked {
            os::FileChoice choice;
            std::string caption;
            unsigned long owner;
        };
        std::vector<Asked> asked;
        std::string answer;
    } dialogs;
    os::setDialogsForTest(&dialogs);
    CBitmap* button = editor_test::cellPicture(shelf, kButtonPicture, 1, 3, 40, 20);
    const char* const patterns[] = {"*.fxp", nullptr};
    open([&](FactoryEditor& e) {
        e.addTouchArea(panel(), 13, kCmdNextPreset, -1, 0, 270, 251, 15, 13, false);
        e.addFileControl(panel(), Plugin::kPathRow, "Import Kovra Sound Program",
                         "Standard FXP format", patterns, "KovraPresets", 0, 270, 238, 15, 13);
        e.addOnOffButton(panel(), Plugin::kThreeRow, 300, 20, button, false);
        e.addPanelSwitch(panel(), 14, 48, 250, 205, 25);
    });
    click({275, 255});
    EXPECT_EQ(plugin->commands, std::vector<std::string>{"15 -1 0"});

    const std::string path = config.path() + "/Bright.fxp";
    dialogs.answer = path;
    click({275, 242});
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].choice, os::FileChoice::Open);
    EXPECT_EQ(dialogs.asked[0].caption, "Import Kovra Sound Program");
    EXPECT_EQ(dialogs.asked[0].owner, kWindowId) << "the editor's window owns the dialog";
    EXPECT_EQ(plugin->strings,
              (std::vector<std::pair<int32_t, std::string>>{{Plugin::kPathRow, path}}));

    setValue(Plugin::kThreeRow, 2);
    editor->updateParameter(Plugin::kThreeRow, true);
    click({310, 30}); // from the last state a left click wraps to the first
    ASSERT_FALSE(plugin->automated.empty());
    EXPECT_EQ(plugin->automated.back().first, Plugin::kThreeRow);
    EXPECT_FLOAT_EQ(plugin->automated.back().second, 0.f);

    click({100, 260});
    EXPECT_TRUE(editor->isBackPanelShown());
    EXPECT_EQ(plugin->commands.back(), "51 -1 0");
    os::setDialogsForTest(nullptr);
    button->forget();
}

// The controls drawn on the shipped main panel through the editor's frame, as its idle paints
// them: the numeric display shows the panel piece under it with the parameter's text centred
// in the text colour, the on/off button the slice of its picture for the parameter's state,
// the light its lower half while on, the strip knob the frame of its value, the radio grid its
// value's cell lit, the depth display its number in the text colour, the value menu its
// value's name, the controller menu its lit face and the empty file list its empty text; the
// invisible touch
// area, panel switch and file control leave the panel as it is, and so does everything around
// the controls.
TEST_F(FactoryTest, TheControlsOnTheMainPanelShowTheirValues) {
    CBitmap* glide = SynthEditor_c::getBitmap(10);
    CBitmap* lamp = SynthEditor_c::getBitmap(12);
    CBitmap* filter = SynthEditor_c::getBitmap(8);
    CBitmap* hvxImage = SynthEditor_c::getBitmap(4);
    CBitmap* strip = editor_test::cellPicture(shelf, kStripPicture, 3, 1, 25, 25);
    ASSERT_TRUE(glide && glide->isLoaded() && lamp && lamp->isLoaded() && filter &&
                filter->isLoaded() && hvxImage && hvxImage->isLoaded());
    const CColor text{204, 219, 237, 255};
    setValue(Plugin::kModeRow, 2);
    setValue(Plugin::kBendRow, 12);
    setValue(spy::Product::kLevelRow, 30);
    setValue(Plugin::kThreeRow, 1);
    setValue(Plugin::kFilterRow, 2);
    setValue(Plugin::kDepthRow, -5000);
    setValue(Plugin::kLearnRow, 1);
    const char* const patterns[] = {"*.fxp", nullptr};
    const CRect bendAt = CRect::fromSize(585, 139, 33, 11);
    const CRect glideAt = CRect::fromSize(587, 123, glide->getWidth(), glide->getHeight() / 4);
    const CRect lampAt = CRect::fromSize(531, 226, lamp->getWidth(), lamp->getHeight() / 2);
    const CRect knobAt = CRect::fromSize(637, 128, 25, 25);
    const CRect filterAt = CRect::fromSize(213, 65, filter->getWidth(), filter->getHeight() / 2);
    const CRect depthAt = CRect::fromSize(523, 23, 36, 11);
    CVarDisplay* bend = nullptr;
    open([&](FactoryEditor& e) {
        e.setTextColour(text.red, text.green, text.blue, text.alpha);
        bend = e.addVarDisplay(panel(), Plugin::kBendRow, 585, 139, 33, 11, text);
        e.addOnOffButton(panel(), Plugin::kModeRow, 587, 123, glide, false);
        e.addOnLight(panel(), spy::Product::kLevelRow, 531, 226, lamp);
        e.addStripKnob(panel(), Plugin::kThreeRow, 637, 128, 25, 25, strip);
        e.addTouchArea(panel(), 13, kCmdPreviousPreset, -1, 0, 270, 225, 15, 13, true);
        e.addFileControl(panel(), Plugin::kPathRow, "Import", "Standard FXP format", patterns,
                         "KovraPresets", 0, 270, 238, 15, 13);
        e.addPanelSwitch(panel(), 14, 48, 250, 205, 25);
        e.addRadioButtons(panel(), Plugin::kFilterRow, 213, 65, 4, 1, filter, true);
        e.addModDepthDisplay(panel(), Plugin::kDepthRow, 523, 23, 36, 11);
        e.addValueMenu(panel(), text, Plugin::kModeRow, 431, 124, 45, 11, true, true);
        e.addHVXMenu(panel(), text, hvxImage, Plugin::kLearnRow, 429, 239);
        e.addFileListMenu(panel(), 62, 0, 298, 246, 122, 13, false, false, "- - -");
    });
    idle();
    const gui::CDrawContext& drawn = *editor->getFrame()->getBackBuffer();
    gui_test::saveShot(drawn, "factories-main-panel");

    char bendText[320] = {};
    plugin->getParameterText(Plugin::kBendRow, bendText, 319);
    EXPECT_STREQ(bendText, "12");
    CBitmap* panelImage = panel()->getBackground();
    gui::CDrawContext expected(724, 282);
    expected.setFont(4);
    expected.setFontColor(text);
    panelImage->draw(&expected, CRect(0, 0, 724, 282));
    panelImage->draw(&expected, bendAt, CPoint(bendAt.left, bendAt.top));
    expected.drawString(bendText, bendAt, false, gui::kCenterText);
    glide->draw(&expected, glideAt, CPoint(0, 2 * glideAt.height()));
    lamp->draw(&expected, lampAt, CPoint(0, lampAt.height()));
    strip->draw(&expected, knobAt, CPoint(25, 0)); // frame 1 of 3, in the second column
    const int cell = filterAt.width() / 4;         // the third of four cells lit
    filter->draw(&expected, filterAt);
    filter->draw(&expected, CRect::fromSize(filterAt.left + 2 * cell, filterAt.top, cell, 16),
                 CPoint(2 * cell, 16));
    panelImage->draw(&expected, depthAt, CPoint(depthAt.left, depthAt.top));
    expected.drawString("-0.5000", depthAt, false, gui::kCenterText);
    // The menus over the panel: the value's name, the controller menu's face for a mode past
    // the first, the empty list's text.
    expected.drawString("Up", CRect::fromSize(431, 124, 45, 11), false, gui::kCenterText);
    const CRect hvxAt = CRect::fromSize(429, 239, hvxImage->getWidth(), hvxImage->getHeight() / 2);
    hvxImage->draw(&expected, hvxAt, CPoint(0, hvxAt.height()));
    expected.setFont(3);
    expected.drawString("- - -", CRect::fromSize(298, 246, 122, 13), false, gui::kCenterText);
    EXPECT_EQ(firstDifference(drawn, expected), "");

    // The numeric display drawn on its own, as when it alone is redrawn: its panel piece too.
    gui::CDrawContext alone(724, 282);
    bend->draw(&alone);
    gui::CDrawContext piece(724, 282);
    panelImage->draw(&piece, bendAt, CPoint(bendAt.left, bendAt.top));
    piece.setFont(4);
    piece.setFontColor(text);
    piece.drawString(bendText, bendAt, false, gui::kCenterText);
    EXPECT_EQ(firstDifference(alone, piece), "");
    strip->forget();
}

} // namespace
