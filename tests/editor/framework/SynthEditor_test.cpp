// The framework editor on a small plug-in and a fake window: open, close and reopen on either
// panel, clicks scripted into the window's stream, the update queue and its drain, refreshes and
// colours asked from other threads, the knob mode, the shared image cache, and what the editor
// refuses (slots outside its table, images that cannot be made, stray values).
#include "editor/controls/ModDepthDisplay.h"
#include "editor/framework/SynthEditor.h"
#include "editor/panel/Menus.h"
#include "framework/host/Synth.h"
#include "platform/gui/ScriptedEvents.h"
#include "platform/gui/TextEdit.h"
#include "tests/editor/QuietWindow.h"
#include "tests/platform/gui/GuiSupport.h"
#include "tests/platform/os/TestFolder.h"
#include "tests/support/SpySynth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using gui::CPoint;
using gui::CRect;

constexpr int kMainId = 1;
constexpr int kBackId = 25;
// The back panel is larger than the main one, so that the frame's size tells which is shown.
constexpr int kMainWidth = 60, kMainHeight = 40;
constexpr int kBackWidth = 80, kBackHeight = 50;
constexpr int32_t kSlots = spy::Product::kVisible;

void* const kParent = reinterpret_cast<void*>(uintptr_t{0x2a00007});

// What the fake windows share with the test: the stream of the window open now, and a popup's
// stream with what the host does while the popup is open.
struct WindowLog {
    gui::CScriptedEventStream* events = nullptr;
    gui::CScriptedEventStream popupEvents;
    std::function<void()> duringPopup;
    int alive = 0;
};
WindowLog* windowLog = nullptr;

class FakeWindow : public editor_test::QuietWindow {
public:
    FakeWindow() {
        ++windowLog->alive;
        windowLog->events = &events;
    }
    ~FakeWindow() override {
        --windowLog->alive;
        if (windowLog->events == &events)
            windowLog->events = nullptr;
    }
    // The host may close the editor (and so this window) while the popup runs: nothing of the
    // window is used after the hook.
    void runPopup(gui::COptionMenuPopup& popup) override {
        WindowLog* log = windowLog;
        popup.run(log->popupEvents, [log] {
            if (auto hook = std::exchange(log->duringPopup, nullptr))
                hook();
        });
    }
};

std::unique_ptr<IEditorWindow> makeFakeWindow(gui::CFrame&, void*) {
    return std::make_unique<FakeWindow>();
}

// A derived editor as the product panel is one: it places its controls in its open, then
// marks them ready. It records every slot it refreshes.
class TestEditor : public SynthEditor_c {
public:
    explicit TestEditor(Synth* synth, int32_t mainId = kMainId, int32_t backId = kBackId)
        : SynthEditor_c(synth, kSlots, mainId, backId, &makeFakeWindow) {}
    bool open(void* parentWindow) override {
        if (!SynthEditor_c::open(parentWindow))
            return false;
        if (placeControls)
            placeControls(*this);
        controlsReady.store(true);
        return true;
    }
    void updateSlot(int32_t slot) override {
        refreshed.push_back(slot);
        SynthEditor_c::updateSlot(slot);
    }
    std::vector<int32_t> takeRefreshed() { return std::exchange(refreshed, {}); }
    Edit& binding(int32_t slot) { return bindings[slot]; }
    using SynthEditor_c::controlsReady;

    std::function<void(TestEditor&)> placeControls;
    std::vector<int32_t> refreshed;
};

// Records what the editor sends, and the threads its controls are touched on.
class Plugin : public spy::Product {
public:
    void setParameterAutomated(int32_t row, float value) override {
        hostCallsSeen = hostCalls().load();
        automated.emplace_back(row, value);
        spy::Product::setParameterAutomated(row, value);
    }
    void setParameterString(int32_t index, const char* text) override {
        strings.emplace_back(index, text);
        spy::Product::setParameterString(index, text);
    }
    // The host calls counted as the plug-in is asked, before it counts its own.
    bool handleCommand(int32_t code, int32_t part, int32_t value, void* data) override {
        hostCallsSeen = hostCalls().load();
        return spy::Product::handleCommand(code, part, value, data);
    }
    int32_t hostCallsSeen = -1;
    std::vector<std::pair<int32_t, float>> automated;
    std::vector<std::pair<int32_t, std::string>> strings;
};

// An own control that answers every mouse position with `answer`, and notes the thread of
// every refresh, colour and knob mode it is given.
// A value menu and a file-list menu without a plug-in of their own, keeping what the editor
// showed them.
struct ValueMenu : CMenuWithSub {
    ValueMenu(const CRect& size, gui::CControlListener* listener, long tag)
        : CMenuWithSub(size, listener, tag, nullptr, gui::CColor{255, 255, 255, 255}, true, nullptr,
                       nullptr, 0, false) {}
    void setNormalizedValue(float x) override {
        shown = x;
        CMenuWithSub::setNormalizedValue(x);
    }
    float shown = -1.f;
};

struct FileMenu : CMenuFileList {
    FileMenu(const CRect& size, gui::CControlListener* listener, long tag)
        : CMenuFileList(size, listener, tag, nullptr, nullptr, 0, nullptr, "- - -") {}
    void reload(int32_t selected) override {
        reloadedWith = selected;
        CMenuFileList::reload(selected);
    }
    int32_t reloadedWith = -1;
};

class ProbeControl : public CControlTr {
public:
    ProbeControl(const CRect& size, CControlListenerTr* listener, long tag, float answer = 1.f)
        : CControlTr(size, listener, tag), answer(answer) {}
    float valueFromPosition(const CPoint&) override { return answer; }
    void setValueByKey(long key, float x) override {
        touch();
        CControlTr::setValueByKey(key, x);
    }
    void setText(const char* text) override {
        touch();
        CControlTr::setText(text);
    }
    void setColour(const gui::CColor& c) override {
        touch();
        CControlTr::setColour(c);
    }
    void setCircularMode(bool isCircular) override {
        touch();
        CControlTr::setCircularMode(isCircular);
    }
    // A gesture's change of channel 0, told to the listener.
    void change(float x) { setChannelValueAndNotify(nullptr, 0, x); }
    void touch() {
        if (std::this_thread::get_id() != home)
            ++touchedElsewhere;
        ++touches;
    }
    float answer;
    std::thread::id home = std::this_thread::get_id();
    std::atomic<int> touchedElsewhere{0};
    int touches = 0;
};

class SynthEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        windowLog = &log;
        spy::hostLog = &host;
        shelf.put(kMainId, gui_test::makeCellPng(6, 4, 10, 10, gui_test::cellColour));
        shelf.put(kBackId, gui_test::makeCellPng(8, 5, 10, 10, gui_test::cellColour));
        plugin = std::make_unique<Plugin>();
        plugin->open();
        plugin->setSampleRate(48000.0f);
        plugin->setPresetListsLoaded(true);
        editor = new TestEditor(plugin.get());
    }
    void TearDown() override {
        plugin.reset(); // takes its editor with it
        spy::hostLog = nullptr;
        windowLog = nullptr;
    }
    bool openEditor() { return plugin->dispatcher(vst::effEditOpen, 0, 0, kParent, 0.f) == 1; }
    void closeEditor() { plugin->dispatcher(vst::effEditClose, 0, 0, nullptr, 0.f); }
    void idle() { plugin->dispatcher(vst::effEditIdle, 0, 0, nullptr, 0.f); }
    std::pair<int, int> rect() {
        vst::ERect* r = nullptr;
        plugin->dispatcher(vst::effEditGetRect, 0, 0, &r, 0.f);
        return {r->right - r->left, r->bottom - r->top};
    }
    // A value menu of two entries on the level row, placed at the next open.
    void placeLevelMenu(ValueMenu*& menu) {
        editor->placeControls = [&menu](TestEditor& e) {
            menu = new ValueMenu(CRect(0, 0, 40, 16), &e, spy::Product::kLevelRow);
            menu->addEntry("Low");
            menu->addEntry("High");
            e.setSlotKind(spy::Product::kLevelRow, kSlotValueMenu);
            e.attachToolkitControl(menu, spy::Product::kLevelRow, e.getMainPanel());
        };
    }
    void click(CPoint where) {
        ASSERT_NE(log.events, nullptr);
        log.events->press(where, gui::kLButton);
        log.events->release(where, 0);
    }

    testing_os::TestFolder config;
    testing_os::ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().c_str()};
    WindowLog log;
    spy::HostLog host;
    gui_test::ImageShelf shelf;
    std::unique_ptr<Plugin> plugin;
    TestEditor* editor = nullptr;
};

TEST_F(SynthEditorTest, OpensOnTheMainPanelAndTheEditorIsThePlugInsLink) {
    EXPECT_EQ(plugin->getEditor(), editor);
    EXPECT_NE(plugin->getAeffect()->flags & vst::effFlagsHasEditor, 0);
    EXPECT_EQ(rect(), std::pair(kMainWidth, kMainHeight));
    ASSERT_TRUE(openEditor());
    EXPECT_TRUE(editor->areControlsReady());
    ASSERT_NE(editor->getFrame(), nullptr);
    EXPECT_TRUE(editor->getFrame()->isChild(editor->getMainPanel()));
    EXPECT_FALSE(editor->getFrame()->isChild(editor->getBackPanel()));
    // The plug-in's refresh reaches the editor, not the link that did nothing.
    plugin->updateEditorParameter(spy::Product::kLevelRow, false);
    idle();
    EXPECT_EQ(editor->takeRefreshed(), std::vector<int32_t>{spy::Product::kLevelRow});
    closeEditor();
    EXPECT_FALSE(editor->areControlsReady());
    EXPECT_EQ(editor->getFrame(), nullptr);
    EXPECT_EQ(log.alive, 0);
}

TEST_F(SynthEditorTest, AClickAndItsReleaseInOneIdleActOnce) {
    ProbeControl* flip = nullptr;
    ProbeControl* level = nullptr;
    editor->placeControls = [&](TestEditor& e) {
        flip = new ProbeControl(CRect(0, 0, 20, 20), &e, 5);
        flip->setKind(kControlPanelFlip);
        e.addControl(flip, 5, e.getMainPanel());
        level = new ProbeControl(CRect(30, 0, 50, 20), &e, spy::Product::kLevelRow, 0.75f);
        e.addControl(level, spy::Product::kLevelRow, e.getMainPanel());
    };
    ASSERT_TRUE(openEditor());
    click({10, 10});
    idle();
    // Flipped once, not back again: the back panel shows, at its size.
    EXPECT_TRUE(editor->isBackPanelShown());
    EXPECT_EQ(rect(), std::pair(kBackWidth, kBackHeight));
    EXPECT_TRUE(editor->getFrame()->isChild(editor->getBackPanel()));
    EXPECT_TRUE(plugin->automated.empty()) << "a panel flip sends no value";

    editor->togglePanel();
    click({40, 10});
    idle();
    ASSERT_EQ(plugin->automated.size(), 1u);
    EXPECT_EQ(plugin->automated[0].first, spy::Product::kLevelRow);
    EXPECT_FLOAT_EQ(plugin->automated[0].second, 0.75f);
}

// A wheel notch over the panel flip flips once; the frame is resized inside the wheel's
// dispatch, which still holds the old back buffer (under ASan a buffer freed there is read).
TEST_F(SynthEditorTest, AWheelOverThePanelFlipFlipsOnce) {
    editor->placeControls = [](TestEditor& e) {
        auto* flip = new ProbeControl(CRect(0, 0, 20, 20), &e, 5);
        flip->setKind(kControlPanelFlip);
        e.addControl(flip, 5, e.getMainPanel());
    };
    ASSERT_TRUE(openEditor());
    log.events->wheel({10, 10}, 1.f);
    idle();
    EXPECT_TRUE(editor->isBackPanelShown());
    EXPECT_EQ(rect(), std::pair(kBackWidth, kBackHeight));
}

// Hosts close, reopen or idle the editor from inside what the plug-in tells them: an edit begun
// or ended and an automated value during a click, the new size of a panel flip, clicked or
// asked for on another thread and carried out by the next idle.
TEST_F(SynthEditorTest, AHostActingFromInsideItsCallsEndsNothing) {
    enum Act { kClose, kReopen, kIdle };
    constexpr CPoint kFlip{10, 10}, kLevel{40, 10}, kFlipElsewhere{-1, -1};
    const struct {
        const char* name;
        int32_t during;
        CPoint where;
        Act act;
    } cases[] = {
        {"closed as an edit begins", vst::audioMasterBeginEdit, kLevel, kClose},
        {"closed on an automated value", vst::audioMasterAutomate, kLevel, kClose},
        {"reopened on an automated value", vst::audioMasterAutomate, kLevel, kReopen},
        {"closed as an edit ends", vst::audioMasterEndEdit, kLevel, kClose},
        {"closed when asked for the flip's size", vst::audioMasterSizeWindow, kFlip, kClose},
        {"reopened when asked for the flip's size", vst::audioMasterSizeWindow, kFlip, kReopen},
        {"idled when asked for the flip's size", vst::audioMasterSizeWindow, kFlip, kIdle},
        {"closed when asked for the size of a flip from another thread", vst::audioMasterSizeWindow,
         kFlipElsewhere, kClose},
        {"reopened when asked for the size of a flip from another thread",
         vst::audioMasterSizeWindow, kFlipElsewhere, kReopen},
    };
    editor->placeControls = [](TestEditor& e) {
        auto* flip = new ProbeControl(CRect(0, 0, 20, 20), &e, 5);
        flip->setKind(kControlPanelFlip);
        e.addControl(flip, 5, e.getMainPanel());
        e.addControl(new ProbeControl(CRect(30, 0, 50, 20), &e, spy::Product::kLevelRow, 0.75f),
                     spy::Product::kLevelRow, e.getMainPanel());
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plugin->setParameterNormalized(spy::Product::kLevelRow, 0.f); // so that the click sends
        ASSERT_TRUE(openEditor());
        int acts = 0;
        host.duringCall = [&](int32_t opcode) {
            if (opcode != c.during || acts++ > 0)
                return;
            if (c.act == kIdle) {
                idle();
                return;
            }
            closeEditor();
            if (c.act == kReopen)
                openEditor();
        };
        if (c.where.x < 0)
            std::thread([&] { editor->togglePanel(); }).join();
        else
            click(c.where);
        idle();
        EXPECT_EQ(acts, 1);
        host.duringCall = nullptr;
        idle();
        EXPECT_EQ(log.alive, c.act == kClose ? 0 : 1);
        closeEditor();
        if (editor->isBackPanelShown()) {
            ASSERT_TRUE(openEditor());
            editor->togglePanel();
            closeEditor();
        }
    }
}

TEST_F(SynthEditorTest, ClosingWithAPopupOpenSendsNothingAndLeavesNoWindow) {
    ValueMenu* menu = nullptr;
    placeLevelMenu(menu);
    ASSERT_TRUE(openEditor());
    log.duringPopup = [&] { closeEditor(); };
    log.popupEvents.virtualKey(gui::kVKeyDown);
    log.popupEvents.virtualKey(gui::kVKeyReturn);
    click({10, 8});
    idle();
    EXPECT_FALSE(editor->isOpen());
    EXPECT_EQ(log.alive, 0);
    EXPECT_TRUE(plugin->automated.empty());
    // And it opens again as before.
    ASSERT_TRUE(openEditor());
    idle();
}

// Holds a panel image as a control does, and reads it on its way out.
class ImageHolder : public CControlTr {
public:
    ImageHolder(CControlListenerTr* listener, gui::CBitmap* image)
        : CControlTr(CRect(0, 0, 10, 10), listener, 0), image(image) {}
    ~ImageHolder() override { widthAtEnd = image->getWidth(); }
    gui::CBitmap* image;
    static inline int widthAtEnd = 0;
};
// An image that only the cache holds (no panel shows it).
constexpr int kHeldId = 3;

TEST_F(SynthEditorTest, TheImageCacheIsReleasedOnlyAfterTheControls) {
    editor->placeControls = [](TestEditor& e) {
        e.addControl(new ImageHolder(&e, SynthEditor_c::getBitmap(kHeldId)), 0, e.getMainPanel());
    };
    shelf.put(kHeldId, gui_test::makeCellPng(1, 1, 7, 7, gui_test::cellColour));
    ASSERT_TRUE(openEditor());
    ImageHolder::widthAtEnd = 0;
    // A host that deletes the plug-in with its editor open; under ASan a cache released first
    // would be read after it was freed.
    plugin.reset();
    EXPECT_EQ(ImageHolder::widthAtEnd, 7);
    EXPECT_EQ(SynthEditor_c::cachedImageCount(), 0);
    EXPECT_EQ(log.alive, 0);
}

TEST_F(SynthEditorTest, TheQueueKeepsEachSlotOnceUpTo24AndThenRefreshesEverything) {
    ASSERT_TRUE(openEditor());
    idle();
    editor->takeRefreshed();
    struct Case {
        const char* name;
        std::vector<int32_t> queued;
        std::vector<int32_t> refreshed; // empty with `all`
        bool all;
    };
    std::vector<int32_t> first24, last24first, with25;
    for (int32_t i = 0; i < 24; ++i)
        first24.push_back(i + 10);
    last24first.assign(first24.rbegin(), first24.rend());
    with25 = first24;
    with25.push_back(40);
    const Case cases[] = {
        {"a duplicate once", {3, 7, 3, 3}, {7, 3}, false},
        {"24 drained, last queued first", first24, last24first, false},
        {"a 25th turns into a full refresh", with25, {}, true},
        {"outside the slots", {-1, kSlots, kSlots + 5, 1279}, {}, false},
    };
    for (const Case& c : cases) {
        for (int32_t slot : c.queued)
            editor->updateParameter(slot, false);
        EXPECT_TRUE(editor->takeRefreshed().empty()) << c.name << ": nothing before idle";
        idle();
        std::vector<int32_t> got = editor->takeRefreshed();
        if (c.all) {
            ASSERT_EQ(got.size(), static_cast<size_t>(kSlots)) << c.name;
            for (int32_t i = 0; i < kSlots; ++i)
                EXPECT_EQ(got[static_cast<size_t>(i)], i) << c.name;
        } else {
            EXPECT_EQ(got, c.refreshed) << c.name;
        }
        idle();
        EXPECT_TRUE(editor->takeRefreshed().empty()) << c.name << ": drained once";
    }

    // Updates while closed are dropped, and the reopened editor starts with an empty queue.
    closeEditor();
    editor->updateParameter(4, false);
    editor->requestFullRefresh();
    ASSERT_TRUE(openEditor());
    editor->takeRefreshed();
    idle();
    EXPECT_TRUE(editor->takeRefreshed().empty());
}

// The audio thread's writes and the drains race; after the writers stop, one more idle shows
// every slot's last value: no update was lost in between.
TEST_F(SynthEditorTest, AnAudioThreadWriterLosesNothingWhileIdleDrains) {
    constexpr int32_t kWritten = 40; // more than the queue holds, so full refreshes happen too
    std::atomic<int32_t> values[kWritten];
    int32_t shown[kWritten];
    for (int32_t i = 0; i < kWritten; ++i) {
        values[i] = 0;
        shown[i] = -1;
    }
    class ShowingEditor : public TestEditor {
    public:
        ShowingEditor(Synth* s, std::atomic<int32_t>* v, int32_t* shownValues)
            : TestEditor(s), values(v), shownValues(shownValues) {}
        // A refresh takes a while, as a control's redraw does: appends land during the drain.
        void updateSlot(int32_t slot) override {
            if (slot < kWritten)
                shownValues[slot] = values[slot].load();
            std::this_thread::yield();
        }
        std::atomic<int32_t>* values;
        int32_t* shownValues;
    };
    delete editor;
    editor = nullptr;
    auto* showing = new ShowingEditor(plugin.get(), values, shown);
    ASSERT_TRUE(openEditor());
    // They run side by side for a good while, whichever starts first. Two writers (the audio
    // thread and an automation thread, each on its own slots) also find the queue taken by
    // each other, and must not lose what they could not append.
    constexpr int kIdles = 300;
    constexpr int32_t kPosts = 20000;
    std::atomic<int32_t> posts{0};
    std::atomic<bool> done{false};
    auto writer = [&](int32_t first) {
        SysGlo_c::AudioScope audioSide(plugin->system());
        for (int32_t n = 1; !done.load(); ++n) {
            const int32_t slot = (2 * n + first) % kWritten;
            values[slot].store(n);
            showing->updateParameter(slot, (n & 1) != 0);
            posts.fetch_add(1);
            if (n % 8 == 0)
                std::this_thread::yield();
        }
    };
    std::thread audio(writer, 0);
    std::thread automation(writer, 1);
    for (int idles = 0; idles < kIdles || posts.load() < kPosts; ++idles)
        idle();
    done = true;
    audio.join();
    automation.join();
    idle();
    for (int32_t i = 0; i < kWritten; ++i)
        EXPECT_EQ(shown[i], values[i].load()) << "slot " << i;
}

TEST_F(SynthEditorTest, WorkAskedOnAnotherThreadWaitsForTheNextIdle) {
    ProbeControl* probe = nullptr;
    editor->placeControls = [&](TestEditor& e) {
        probe = new ProbeControl(CRect(0, 0, 20, 20), &e, 2);
        e.addControl(probe, 2, e.getMainPanel());
    };
    editor->setKnobModeParameter(spy::Product::kLevelRow);
    ASSERT_TRUE(openEditor());
    idle();
    editor->takeRefreshed();
    const int touchesBefore = probe->touches;
    std::thread other([&] {
        editor->updateParameter(2, true);
        editor->requestFullRefresh();
        editor->applyFontColour(1);
        editor->setTextColour(10, 20, 30, 255);
        editor->togglePanel();
        editor->refreshAll();
        editor->SynthEditor_c::updateSlot(2);
        editor->applyKnobMode();
    });
    other.join();
    EXPECT_EQ(probe->touchedElsewhere.load(), 0);
    EXPECT_EQ(probe->touches, touchesBefore);
    EXPECT_FALSE(editor->isBackPanelShown());
    EXPECT_NE(editor->getTextColour(), (gui::CColor{10, 20, 30, 255}));

    idle();
    EXPECT_TRUE(editor->isBackPanelShown());
    EXPECT_EQ(editor->getTextColour(), (gui::CColor{10, 20, 30, 255}));
    EXPECT_EQ(probe->getColour(), (gui::CColor{10, 20, 30, 255}));
    EXPECT_GT(probe->touches, touchesBefore);
    EXPECT_EQ(editor->takeRefreshed().size(), static_cast<size_t>(kSlots)) << "a full refresh";
    // Two flips asked meanwhile leave the panel as it was.
    std::thread twice([&] {
        editor->togglePanel();
        editor->togglePanel();
    });
    twice.join();
    idle();
    EXPECT_TRUE(editor->isBackPanelShown());
}

// Another thread keeps asking while the host opens, idles and closes the editor in odd orders:
// no control is touched there, and under ThreadSanitizer nothing is read that the opening
// thread writes.
TEST_F(SynthEditorTest, AskingFromAnotherThreadWhileTheEditorOpensAndClosesTouchesNothing) {
    std::atomic<int> touchedElsewhere{0};
    // Each probe adds what it saw as it goes with its frame.
    struct Probe : ProbeControl {
        Probe(CControlListenerTr* listener, std::atomic<int>& total)
            : ProbeControl(CRect(0, 0, 20, 20), listener, 2), total(total) {}
        ~Probe() override { total += touchedElsewhere.load(); }
        std::atomic<int>& total;
    };
    editor->placeControls = [&](TestEditor& e) {
        e.addControl(new Probe(&e, touchedElsewhere), 2, e.getMainPanel());
    };
    editor->setKnobModeParameter(spy::Product::kLevelRow);
    std::atomic<bool> done{false};
    std::thread other([&] {
        while (!done.load()) {
            editor->updateParameter(2, true);
            editor->requestFullRefresh();
            editor->togglePanel();
            editor->applyFontColour(1);
            editor->noteToMonitors(0, NoteC_c{});
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 200; ++round) {
        switch (round % 4) {
        case 0:
            openEditor();
            idle();
            closeEditor();
            break;
        case 1:
            openEditor();
            openEditor();
            idle();
            break;
        case 2:
            idle();
            closeEditor();
            closeEditor();
            break;
        default:
            idle();
            break;
        }
    }
    done = true;
    other.join();
    closeEditor();
    EXPECT_EQ(touchedElsewhere.load(), 0);
}

// A part selection acts at once only inside host calls: the editor's idle work and a control's
// change count as one, a key does not.
TEST_F(SynthEditorTest, IdleAndAControlsChangeCountAsHostCallsAndAKeyDoesNot) {
    ValueMenu* menu = nullptr;
    placeLevelMenu(menu);
    ASSERT_TRUE(openEditor());
    const struct {
        const char* name;
        std::function<void()> call;
        bool counted;
    } cases[] = {
        {"the idle work",
         [&] {
             plugin->postIdleCommand(kCmdEditorFlagOn, 0, 0);
             idle();
         },
         true},
        {"a menu's change",
         [&] {
             menu->setValue(1.f);
             editor->valueChanged(nullptr, menu);
         },
         true},
        {"a key",
         [&] {
             vst::VstKeyCode key{'x', 0, 0};
             editor->onKeyDown(key);
         },
         false},
    };
    for (const auto& c : cases) {
        plugin->hostCallsSeen = -1;
        c.call();
        EXPECT_EQ(plugin->hostCallsSeen, c.counted ? 1 : 0) << c.name;
    }
    EXPECT_EQ(plugin->hostCalls().load(), 0);
}

TEST_F(SynthEditorTest, TheHostsKnobModeSetsTheKnobModeParameter) {
    // A host row on the system setting "Cir/Lin Knob Movement", as the product has one.
    constexpr int32_t kKnobRow = 5;
    plugin->rows[kKnobRow] =
        HostParamRow{kKnobRow, "Knob Mode", 0, 0, 0, &plugin->system(), SysGlo_c::kKnobMovement, 0};
    plugin->loadParameterTable(plugin->rows);
    ProbeControl* probe = nullptr;
    editor->placeControls = [&](TestEditor& e) {
        probe = new ProbeControl(CRect(0, 0, 20, 20), &e, 2);
        e.addControl(probe, 2, e.getMainPanel());
    };
    editor->setKnobModeParameter(kKnobRow);
    ASSERT_TRUE(openEditor());
    const struct {
        int32_t mode;
        int32_t parameter;
        bool circular;
    } cases[] = {{2, 1, false}, {0, 0, true},  {2, 1, false},
                 {1, 0, true},  {7, 1, false}, {-3, 0, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(plugin->dispatcher(vst::effSetEditKnobMode, 0, c.mode, nullptr, 0.f), 1);
        EXPECT_EQ(plugin->getParameterInt(kKnobRow), c.parameter) << c.mode;
        EXPECT_EQ(probe->isCircular(), c.circular) << c.mode;
    }
}

TEST_F(SynthEditorTest, TwoEditorsShareTheImagesAndTheLastReleasesThem) {
    auto second = std::make_unique<Plugin>();
    auto* other = new TestEditor(second.get());
    EXPECT_EQ(SynthEditor_c::getBitmap(kMainId), SynthEditor_c::getBitmap(kMainId));
    EXPECT_EQ(SynthEditor_c::cachedImageCount(), 2);
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(other->open(kParent));
    EXPECT_EQ(other->getMainPanel()->getBackground(), editor->getMainPanel()->getBackground());
    second.reset();
    EXPECT_EQ(SynthEditor_c::cachedImageCount(), 2);
    idle();
    plugin.reset();
    EXPECT_EQ(SynthEditor_c::cachedImageCount(), 0);
}

TEST_F(SynthEditorTest, ClosedOnTheBackPanelItReopensThereAtItsSize) {
    ASSERT_TRUE(openEditor());
    editor->togglePanel();
    EXPECT_EQ(rect(), std::pair(kBackWidth, kBackHeight));
    closeEditor();
    EXPECT_TRUE(editor->isBackPanelShown());
    ASSERT_TRUE(openEditor());
    EXPECT_TRUE(editor->isBackPanelShown());
    EXPECT_EQ(rect(), std::pair(kBackWidth, kBackHeight));
    EXPECT_EQ(editor->getFrame()->getViewSize().width(), kBackWidth);
    EXPECT_TRUE(editor->getFrame()->isChild(editor->getBackPanel()));
    EXPECT_FALSE(editor->getFrame()->isChild(editor->getMainPanel()));
    editor->togglePanel();
    EXPECT_EQ(rect(), std::pair(kMainWidth, kMainHeight));
    // A second open without a close tears the first frame down: one window.
    ASSERT_TRUE(openEditor());
    EXPECT_EQ(log.alive, 1);
}

TEST_F(SynthEditorTest, ImagesThatCannotBeMadeAreRefused) {
    EXPECT_EQ(SynthEditor_c::getBitmap(-1), nullptr);
    EXPECT_EQ(SynthEditor_c::getBitmap(601), nullptr);
    const struct {
        const char* name;
        int32_t mainId;
        int32_t backId;
        bool opens;
        bool back;
    } cases[] = {
        {"a negative main id", -1, kBackId, false, false},
        {"a main image that is not shipped", 7, kBackId, false, false},
        {"a back image that is not shipped", kMainId, 8, true, false},
        {"no back panel", kMainId, -1, true, false},
    };
    SynthEditor_c orphan(nullptr, kSlots, kMainId, kBackId, &makeFakeWindow);
    EXPECT_FALSE(orphan.open(kParent)) << "without a plug-in";
    EXPECT_EQ(orphan.getFrame(), nullptr);
    for (const auto& c : cases) {
        Plugin host;
        auto* e = new TestEditor(&host, c.mainId, c.backId);
        EXPECT_EQ(e->open(kParent), c.opens) << c.name;
        EXPECT_EQ(e->getFrame() != nullptr, c.opens) << c.name;
        EXPECT_EQ(e->getBackPanel() != nullptr, c.back) << c.name;
        if (c.opens) {
            e->togglePanel();
            EXPECT_FALSE(e->isBackPanelShown()) << c.name;
        }
        e->idle();
        e->close();
    }
}

// Each slot kind refreshes its control from the parameter's normalised value, integer or text,
// and a text entry sends what was typed.
TEST_F(SynthEditorTest, EachSlotKindRefreshesItsControlAndATextEntrySendsItsText) {
    ValueMenu* menu = nullptr;
    FileMenu* files = nullptr;
    gui::CTextEdit* entry = nullptr;
    ProbeControl* own = nullptr;
    editor->placeControls = [&](TestEditor& e) {
        menu = new ValueMenu(CRect(0, 0, 10, 10), &e, 0);
        e.setSlotKind(0, kSlotValueMenu);
        e.attachToolkitControl(menu, 0, e.getMainPanel());
        files = new FileMenu(CRect(10, 0, 20, 10), &e, 1);
        e.setSlotKind(1, kSlotFileListMenu);
        e.attachFileListMenu(files, 1, e.getMainPanel());
        entry = new gui::CTextEdit(CRect(20, 0, 30, 10), &e, 2);
        e.setSlotKind(2, kSlotTextEntry);
        e.attachToolkitControl(entry, 2, e.getMainPanel());
        own = new ProbeControl(CRect(30, 0, 40, 10), &e, 3);
        e.addControl(own, 3, e.getMainPanel());
    };
    ASSERT_TRUE(openEditor());
    for (int32_t row : {0, 1, 2})
        plugin->setParameterNormalized(row, 0.3f);
    editor->requestFullRefresh();
    idle();
    EXPECT_FLOAT_EQ(menu->shown, plugin->getParameterNormalized(0));
    EXPECT_EQ(files->reloadedWith, plugin->getParameterInt(1));
    char text[SynthEditor_c::kParameterTextSize] = {};
    plugin->getParameterText(2, text, SynthEditor_c::kParameterTextSize - 1);
    EXPECT_STREQ(entry->getText(), text);
    EXPECT_FLOAT_EQ(entry->getValue(), plugin->getParameterNormalized(2));
    EXPECT_FLOAT_EQ(own->channelPending(0), plugin->getParameterNormalized(3));

    entry->setText("70");
    editor->valueChanged(nullptr, entry);
    ASSERT_EQ(plugin->strings.size(), 1u);
    EXPECT_EQ(plugin->strings[0], (std::pair<int32_t, std::string>{2, "70"}));
}

// A bound slot is refreshed through its record, which shows the parameter in the control the
// record made; the text colour reaches that control; closing forgets the control and keeps the
// binding, and a slot bound without a control is refreshed without one.
TEST_F(SynthEditorTest, ABoundSlotIsRefreshedThroughItsRecord) {
    CModDepthDisp* display = nullptr;
    editor->placeControls = [&](TestEditor& e) {
        e.setSlotKind(0, kSlotBound);
        display = e.binding(0).makeModDepthDisplay(0, &e, plugin.get(), 0, 0, 36, 11,
                                                   e.getTextColour(), nullptr, e.getMainPanel());
        e.bindParameter(1);
    };
    ASSERT_TRUE(openEditor());
    ASSERT_NE(display, nullptr);
    EXPECT_TRUE(editor->binding(1).isBound());
    EXPECT_EQ(editor->binding(1).getControl(), nullptr);
    plugin->setParameterNormalized(0, 0.3f);
    plugin->setParameterNormalized(1, 0.6f);
    editor->requestFullRefresh();
    idle();
    EXPECT_FLOAT_EQ(display->channelPending(0), plugin->getParameterNormalized(0));
    editor->setTextColour(10, 20, 30, 255);
    EXPECT_TRUE(display->getColour() == (gui::CColor{10, 20, 30, 255}));

    closeEditor();
    EXPECT_EQ(editor->binding(0).getControl(), nullptr);
    EXPECT_TRUE(editor->binding(0).isBound());
}

TEST_F(SynthEditorTest, StrayValuesSendNothing) {
    ValueMenu* valueMenu = nullptr;
    FileMenu* oneEntry = nullptr;
    FileMenu* files = nullptr;
    ProbeControl* multi = nullptr;
    editor->placeControls = [&](TestEditor& e) {
        valueMenu = new ValueMenu(CRect(0, 0, 10, 10), &e, 1);
        e.setSlotKind(1, kSlotValueMenu);
        e.attachToolkitControl(valueMenu, 1, e.getMainPanel());
        oneEntry = new FileMenu(CRect(10, 0, 20, 10), &e, 2);
        oneEntry->addEntry("only");
        e.setSlotKind(2, kSlotFileListMenu);
        e.attachFileListMenu(oneEntry, 2, e.getMainPanel());
        files = new FileMenu(CRect(20, 0, 30, 10), &e, 3);
        for (const char* name : {"a", "b", "c", "d", "e"})
            files->addEntry(name);
        e.setSlotKind(3, kSlotFileListMenu);
        e.attachFileListMenu(files, 3, e.getMainPanel());
        multi = new ProbeControl(CRect(30, 0, 40, 10), &e, 4);
        e.addControl(multi, 4, e.getMainPanel());
    };
    ASSERT_TRUE(openEditor());
    plugin->automated.clear();

    struct Menu : ValueMenu {
        using ValueMenu::ValueMenu;
        float value = 0.f;
        float getValue() const override { return value; }
    };
    // Kind 9 sends the menu's value clamped into 0..1; a missing entry (-1) sends nothing.
    auto* probe = new Menu(CRect(0, 0, 10, 10), editor, 1);
    for (float v : {-1.0f, 1.5f, 0.25f, NAN}) {
        probe->value = v;
        editor->valueChanged(nullptr, probe);
    }
    probe->forget();
    ASSERT_EQ(plugin->automated.size(), 2u);
    EXPECT_FLOAT_EQ(plugin->automated[0].second, 1.0f);
    EXPECT_FLOAT_EQ(plugin->automated[1].second, 0.25f);
    plugin->automated.clear();

    // A file list of one entry sends nothing; the fourth entry of a longer one sends 3 / 127;
    // a list with no entry chosen sends nothing.
    oneEntry->setCurrent(0);
    editor->valueChanged(nullptr, oneEntry);
    files->setCurrent(3);
    editor->valueChanged(nullptr, files);
    auto* empty = new FileMenu(CRect(0, 0, 10, 10), editor, 3);
    editor->valueChanged(nullptr, empty);
    empty->forget();
    ASSERT_EQ(plugin->automated.size(), 1u);
    EXPECT_EQ(plugin->automated[0].first, 3);
    EXPECT_FLOAT_EQ(plugin->automated[0].second, 3.0f / 127.0f);
    plugin->automated.clear();

    // A channel keyed outside the slots is not sent.
    multi->change(0.5f);
    ASSERT_EQ(plugin->automated.size(), 1u) << "keyed by its own slot it is sent";
    plugin->automated.clear();
    multi->setChannelKey(0, kSlots + 3);
    multi->change(0.25f);
    EXPECT_TRUE(plugin->automated.empty());
    // A toolkit control where an own control is expected sends nothing either.
    auto* plain = new gui::CTextEdit(CRect(0, 0, 10, 10), editor, 4, "12");
    editor->valueChanged(nullptr, plain);
    plain->forget();
    EXPECT_TRUE(plugin->automated.empty());
    EXPECT_TRUE(plugin->strings.empty());
}

} // namespace
