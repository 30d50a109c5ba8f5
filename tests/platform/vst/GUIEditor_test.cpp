// The editor base as a host drives it through the dispatcher: the rectangle before and after
// open and after a size change, the editor flag, open and close in any order, the rate of the
// gesture loops' idle work, edits through the plug-in and the keys. The window is a fake that
// records what the editor asks of it.
#include "platform/gui/ScriptedEvents.h"
#include "platform/os/Clock.h"
#include "platform/os/Dialogs.h"
#include "platform/vst/AEffGUIEditor.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Log {
    std::vector<std::string> host;
    std::vector<std::string> window;
    int windowsAlive = 0;
    int mostAlive = 0;
    bool failWindow = false;
    // The window open now, whose stream a test scripts.
    class FakeWindow* current = nullptr;
    // What the host does when the plug-in calls it, after noting the call.
    std::function<void(vst::AEffect*, int32_t opcode)> onCall;
};
Log* logged = nullptr;

intptr_t noteHostCall(int32_t opcode, int32_t index, intptr_t value) {
    switch (opcode) {
    case vst::audioMasterSizeWindow:
        logged->host.push_back("size " + std::to_string(index) + "x" + std::to_string(value));
        return 1;
    case vst::audioMasterBeginEdit:
        logged->host.push_back("begin " + std::to_string(index));
        return 1;
    case vst::audioMasterEndEdit:
        logged->host.push_back("end " + std::to_string(index));
        return 1;
    case vst::audioMasterIdle:
        logged->host.push_back("idle");
        return 1;
    default:
        return 0;
    }
}

intptr_t spyHost(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void*,
                 float) {
    const intptr_t answer = noteHostCall(opcode, index, value);
    if (logged->onCall)
        logged->onCall(effect, opcode);
    return answer;
}

class FakeWindow : public IEditorWindow {
public:
    FakeWindow() {
        logged->mostAlive = std::max(logged->mostAlive, ++logged->windowsAlive);
        logged->current = this;
    }
    ~FakeWindow() override {
        --logged->windowsAlive;
        if (logged->current == this)
            logged->current = nullptr;
    }
    void invalidated(const gui::CRect&) override {}
    gui::CRect screenBounds() const override { return {0, 0, 1280, 800}; }
    gui::CPoint frameOriginOnScreen() const override { return {0, 0}; }
    void runPopup(gui::COptionMenuPopup&) override {}
    // The stream goes with the window, as a window system's does.
    gui::CEventStream* getEventStream() override { return &events; }
    void pump() override { logged->window.push_back("pump"); }
    void flush() override { logged->window.push_back("flush"); }
    void resize(int w, int h) override {
        logged->window.push_back("resize " + std::to_string(w) + "x" + std::to_string(h));
    }
    unsigned long nativeWindow() const override { return kWindowId; }
    static constexpr unsigned long kWindowId = 0x3a00007;
    gui::CScriptedEventStream events;
};

std::unique_ptr<IEditorWindow> makeFakeWindow(gui::CFrame&, void*) {
    if (logged->failWindow)
        return nullptr;
    return std::make_unique<FakeWindow>();
}

class TestEditor : public AEffGUIEditor {
public:
    explicit TestEditor(AudioEffect* effect) : AEffGUIEditor(effect, &makeFakeWindow) {
        setEditorSize(400, 300);
    }
    void idle() override {
        ++idles;
        sawInIdleStuff = isInIdleStuff();
        if (duringIdle)
            duringIdle();
        AEffGUIEditor::idle();
    }
    int idles = 0;
    bool sawInIdleStuff = false;
    std::function<void()> duringIdle;
};

// Rows 5 and up are hidden from the host, as the plug-in's own table may hide rows.
class TestEffect : public AudioEffectX {
public:
    explicit TestEffect(bool withEditor = true) : AudioEffectX(&spyHost, 1, 8) {
        if (withEditor)
            setEditor(editorForTest = new TestEditor(this));
    }
    void processReplacing(float**, float**, int32_t) override {}
    static bool visible(int32_t index) { return index >= 0 && index < 5; }
    bool beginEdit(int32_t index) override {
        return visible(index) && AudioEffectX::beginEdit(index);
    }
    bool endEdit(int32_t index) override { return visible(index) && AudioEffectX::endEdit(index); }
    intptr_t call(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                  float opt = 0.0f) {
        return dispatcher(opcode, index, value, ptr, opt);
    }
    TestEditor* editorForTest = nullptr;
};

// A host's X window id: the editor never reads what is behind it.
void* const kParent = reinterpret_cast<void*>(uintptr_t{0x2a00007});

class GUIEditor : public ::testing::Test {
protected:
    void SetUp() override { logged = &log; }
    void TearDown() override { logged = nullptr; }
    Log log;
};

vst::ERect* askRect(TestEffect& effect) {
    vst::ERect* r = nullptr;
    EXPECT_EQ(effect.call(vst::effEditGetRect, 0, 0, &r), 1);
    return r;
}

TEST_F(GUIEditor, RectangleBeforeAndAfterOpenAndAfterASizeChange) {
    TestEffect effect;
    vst::ERect* before = askRect(effect);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->right - before->left, 400);
    EXPECT_EQ(before->bottom - before->top, 300);

    ASSERT_EQ(effect.call(vst::effEditOpen, 0, 0, kParent), 1);
    vst::ERect* after = askRect(effect);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->right - after->left, 400);
    EXPECT_EQ(after->bottom - after->top, 300);
    EXPECT_EQ(effect.editorForTest->getFrame()->getViewSize().width(), 400);

    // A panel flip while open: the frame, the window and the host all follow.
    ASSERT_TRUE(effect.editorForTest->setEditorSize(520, 410));
    vst::ERect* flipped = askRect(effect);
    EXPECT_EQ(flipped->right - flipped->left, 520);
    EXPECT_EQ(flipped->bottom - flipped->top, 410);
    EXPECT_EQ(effect.editorForTest->getFrame()->getViewSize().width(), 520);
    EXPECT_EQ(effect.editorForTest->getFrame()->getViewSize().height(), 410);
    EXPECT_EQ(log.host, std::vector<std::string>{"size 520x410"});
    EXPECT_EQ(log.window, std::vector<std::string>{"resize 520x410"});

    // While closed only the rectangle changes: the host reads it at the next open.
    effect.call(vst::effEditClose);
    log.host.clear();
    ASSERT_TRUE(effect.editorForTest->setEditorSize(400, 300));
    EXPECT_EQ(askRect(effect)->right - askRect(effect)->left, 400);
    EXPECT_TRUE(log.host.empty());
    for (auto [w, h] : {std::pair{0, 10}, {10, -1}, {40000, 10}})
        EXPECT_FALSE(effect.editorForTest->setEditorSize(w, h)) << w << "x" << h;
    EXPECT_EQ(askRect(effect)->bottom - askRect(effect)->top, 300);
}

TEST_F(GUIEditor, TheEditorFlagOnlyWhenAnEditorExists) {
    TestEffect none(false);
    none.hasEditor(true);
    EXPECT_EQ(none.getAeffect()->flags & vst::effFlagsHasEditor, 0);
    vst::ERect* r = reinterpret_cast<vst::ERect*>(&none);
    EXPECT_EQ(none.call(vst::effEditGetRect, 0, 0, &r), 0);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(none.call(vst::effEditOpen, 0, 0, kParent), 0);

    TestEffect with;
    EXPECT_NE(with.getAeffect()->flags & vst::effFlagsHasEditor, 0);
    AEffEditor* editor = with.getEditor();
    with.setEditor(nullptr);
    EXPECT_EQ(with.getAeffect()->flags & vst::effFlagsHasEditor, 0);
    delete editor;
}

TEST_F(GUIEditor, OpenCloseAndIdleInAnyOrderAreSafe) {
    const struct {
        const char* name;
        std::vector<int32_t> calls;
    } cases[] = {
        {"idle before open", {vst::effEditIdle, vst::effEditIdle}},
        {"close before open", {vst::effEditClose, vst::effEditIdle}},
        {"open twice", {vst::effEditOpen, vst::effEditOpen, vst::effEditIdle}},
        {"close twice", {vst::effEditOpen, vst::effEditClose, vst::effEditClose}},
        {"close before idle", {vst::effEditOpen, vst::effEditClose, vst::effEditIdle}},
        {"reopen",
         {vst::effEditOpen, vst::effEditIdle, vst::effEditClose, vst::effEditOpen,
          vst::effEditIdle}},
        {"open left open", {vst::effEditOpen, vst::effEditIdle}},
    };
    for (const auto& c : cases) {
        Log fresh;
        logged = &fresh;
        {
            TestEffect effect;
            TestEditor* editor = effect.editorForTest;
            bool open = false;
            for (int32_t op : c.calls) {
                const intptr_t got = effect.call(op, 0, 0, kParent);
                if (op == vst::effEditOpen) {
                    EXPECT_EQ(got, 1) << c.name;
                    open = true;
                } else if (op == vst::effEditClose) {
                    open = false;
                }
                EXPECT_EQ(editor->isOpen(), open) << c.name;
                EXPECT_EQ(editor->getFrame() != nullptr, open) << c.name;
                EXPECT_EQ(fresh.windowsAlive, open ? 1 : 0) << c.name;
            }
        }
        // The plug-in's end takes the editor and an open window with it; a second open shows
        // one window, never two.
        EXPECT_EQ(fresh.windowsAlive, 0) << c.name;
        EXPECT_LE(fresh.mostAlive, 1) << c.name;
        EXPECT_TRUE(fresh.host.empty()) << c.name;
    }
    logged = &log;
}

TEST_F(GUIEditor, OpenFailsWithoutAParentOrAWindow) {
    TestEffect effect;
    EXPECT_EQ(effect.call(vst::effEditOpen, 0, 0, nullptr), 0);
    EXPECT_FALSE(effect.editorForTest->isOpen());
    log.failWindow = true;
    EXPECT_EQ(effect.call(vst::effEditOpen, 0, 0, kParent), 0);
    EXPECT_FALSE(effect.editorForTest->isOpen());
    EXPECT_EQ(effect.editorForTest->getFrame(), nullptr);
    effect.call(vst::effEditIdle);
    effect.call(vst::effEditClose);
}

TEST_F(GUIEditor, HostIdleTakesInputRepaintsAndShows) {
    TestEffect effect;
    ASSERT_EQ(effect.call(vst::effEditOpen, 0, 0, kParent), 1);
    effect.call(vst::effEditIdle);
    EXPECT_EQ(log.window, (std::vector<std::string>{"pump", "flush"}));
    EXPECT_EQ(effect.editorForTest->getFrame()->getPaintCount(), 1);
    EXPECT_FALSE(effect.editorForTest->sawInIdleStuff);
}

uint32_t fakeNow = os::kClockStartMs;
uint32_t fakeClock() {
    return fakeNow;
}

TEST_F(GUIEditor, IdleStuffIsRateLimitedAndNotReentered) {
    os::setClockForTest(&fakeClock);
    TestEffect effect;
    TestEditor* editor = effect.editorForTest;
    ASSERT_EQ(effect.call(vst::effEditOpen, 0, 0, kParent), 1);
    const struct {
        uint32_t advanceMs;
        int wantIdles;
    } steps[] = {{0, 1}, {0, 1}, {AEffGUIEditor::kIdleIntervalMs - 1, 1},
                 {1, 2}, {5, 2}, {AEffGUIEditor::kIdleIntervalMs, 3}};
    for (const auto& s : steps) {
        fakeNow += s.advanceMs;
        editor->doIdleStuff();
        EXPECT_EQ(editor->idles, s.wantIdles) << fakeNow - os::kClockStartMs;
    }
    EXPECT_TRUE(editor->sawInIdleStuff);
    EXPECT_FALSE(editor->isInIdleStuff());

    // A gesture loop inside idle asks again, even after the interval: it is not re-entered.
    editor->duringIdle = [&] {
        fakeNow += 10 * AEffGUIEditor::kIdleIntervalMs;
        editor->doIdleStuff();
        editor->getFrame()->doIdleStuff();
    };
    fakeNow += AEffGUIEditor::kIdleIntervalMs;
    editor->doIdleStuff();
    EXPECT_EQ(editor->idles, 4);
    editor->duringIdle = nullptr;
    // The host's idle is never called: hosts call ours from theirs.
    EXPECT_TRUE(log.host.empty());
    os::setClockForTest(nullptr);
}

TEST_F(GUIEditor, EditsReachTheHostThroughThePlugInWhichRefusesHiddenRows) {
    TestEffect effect;
    ASSERT_EQ(effect.call(vst::effEditOpen, 0, 0, kParent), 1);
    gui::CFrame* frame = effect.editorForTest->getFrame();
    for (long row : {0L, 4L, 5L, 7L, -1L}) {
        frame->beginEdit(row);
        frame->endEdit(row);
    }
    EXPECT_EQ(log.host, (std::vector<std::string>{"begin 0", "end 0", "begin 4", "end 4"}));
}

// A view that takes the keys 'a' and right, and no other.
class KeyView : public gui::CView {
public:
    using gui::CView::CView;
    long onKeyDown(gui::CKeyCode& key) override { return takes(key) ? 1 : -1; }
    long onKeyUp(gui::CKeyCode& key) override { return takes(key) ? 1 : -1; }
    static bool takes(const gui::CKeyCode& key) { return key.character == 'a' || key.virt == 13; }
};

TEST_F(GUIEditor, KeysAnswerOneOnlyWhenUsed) {
    TestEffect effect;
    EXPECT_EQ(effect.call(vst::effEditKeyDown, 'a'), 0) << "closed";
    ASSERT_EQ(effect.call(vst::effEditOpen, 0, 0, kParent), 1);
    gui::CFrame* frame = effect.editorForTest->getFrame();
    EXPECT_EQ(effect.call(vst::effEditKeyDown, 'a'), 0) << "no focus view";
    auto* view = new KeyView(gui::CRect(0, 0, 10, 10));
    ASSERT_TRUE(frame->addView(view));
    frame->setFocusView(view);
    const struct {
        int32_t character;
        intptr_t virt;
        intptr_t want;
    } cases[] = {{'a', 0, 1}, {'b', 0, 0}, {0, 13, 1}, {0, 11, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(effect.call(vst::effEditKeyDown, c.character, c.virt), c.want) << c.character;
        EXPECT_EQ(effect.call(vst::effEditKeyUp, c.character, c.virt), c.want) << c.character;
    }
    effect.call(vst::effEditClose);
    EXPECT_EQ(effect.call(vst::effEditKeyDown, 'a'), 0) << "closed again";
}

// A control whose press runs the gesture loop's idle work and then closes the editor, as a host
// may do from inside that idle.
class ClosingView : public gui::CView {
public:
    using gui::CView::CView;
    void mouse(gui::CDrawContext*, gui::CPoint&, long) override { onPress(); }
    std::function<void()> onPress;
};

TEST_F(GUIEditor, ClosingInsideAGestureThatIdleDispatchedIsSafe) {
    TestEffect effect;
    ASSERT_EQ(effect.call(vst::effEditOpen, 0, 0, kParent), 1);
    gui::CFrame* frame = effect.editorForTest->getFrame();
    auto* view = new ClosingView(gui::CRect(0, 0, 100, 100));
    ASSERT_TRUE(frame->addView(view));
    long buttonsAfterClose = -1;
    view->onPress = [&] {
        EXPECT_EQ(frame->getMouseButtons(), gui::kLButton);
        frame->doIdleStuff();
        effect.call(vst::effEditClose);
        buttonsAfterClose = frame->getMouseButtons();
    };
    ASSERT_NE(log.current, nullptr);
    log.current->events.press({10, 10}, gui::kLButton);
    log.current->events.release({10, 10}, 0);
    effect.call(vst::effEditIdle);
    EXPECT_EQ(buttonsAfterClose, 0);
    EXPECT_EQ(effect.editorForTest->idles, 2);
    EXPECT_FALSE(effect.editorForTest->isOpen());
    EXPECT_EQ(log.windowsAlive, 0);
    effect.call(vst::effEditIdle);
    EXPECT_EQ(effect.call(vst::effEditOpen, 0, 0, kParent), 1);
}

// An edit that a gesture began when the editor closes inside it: the host hears its end at the
// close (the frame lets its host go there), and the gesture's own end after it reaches nothing.
TEST_F(GUIEditor, ClosingInsideAnEditEndsTheEditWithTheHost) {
    TestEffect effect;
    ASSERT_EQ(effect.call(vst::effEditOpen, 0, 0, kParent), 1);
    gui::CFrame* frame = effect.editorForTest->getFrame();
    auto* view = new ClosingView(gui::CRect(0, 0, 100, 100));
    ASSERT_TRUE(frame->addView(view));
    view->onPress = [&] {
        frame->beginEdit(3);
        frame->beginEdit(2);
        frame->endEdit(2);
        effect.call(vst::effEditClose);
        frame->endEdit(3);
    };
    ASSERT_NE(log.current, nullptr);
    log.current->events.press({10, 10}, gui::kLButton);
    effect.call(vst::effEditIdle);
    EXPECT_EQ(log.host, (std::vector<std::string>{"begin 3", "begin 2", "end 2", "end 3"}));
}

// The close ends the edits still open, and the host may act on the editor while it hears of
// that: a close, an open or an idle from there is safe, and the last one asked holds.
TEST_F(GUIEditor, AHostActingOnTheEditorWhileTheCloseEndsAnEditIsSafe) {
    for (int32_t act : {vst::effEditClose, vst::effEditOpen, vst::effEditIdle}) {
        SCOPED_TRACE(act);
        Log fresh;
        logged = &fresh;
        {
            TestEffect effect;
            ASSERT_EQ(effect.call(vst::effEditOpen, 0, 0, kParent), 1);
            effect.editorForTest->getFrame()->beginEdit(3);
            int acts = 0;
            fresh.onCall = [&](vst::AEffect* e, int32_t opcode) {
                if (opcode == vst::audioMasterEndEdit && acts++ == 0)
                    e->dispatcher(e, act, 0, 0, kParent, 0.f);
            };
            effect.call(vst::effEditClose);
            EXPECT_EQ(acts, 1);
            const bool open = act == vst::effEditOpen;
            EXPECT_EQ(effect.editorForTest->isOpen(), open);
            EXPECT_EQ(effect.editorForTest->getFrame() != nullptr, open);
            EXPECT_EQ(fresh.windowsAlive, open ? 1 : 0);
            fresh.onCall = nullptr;
        }
        EXPECT_EQ(fresh.windowsAlive, 0);
        EXPECT_EQ(fresh.host, (std::vector<std::string>{"begin 3", "end 3"}));
    }
    logged = &log;
}

TEST_F(GUIEditor, KnobModeReachesTheEditor) {
    TestEffect effect;
    for (auto [mode, want] : {std::pair{0, 0}, {2, 2}, {1, 1}, {7, 2}, {-3, 0}}) {
        EXPECT_EQ(effect.call(vst::effSetEditKnobMode, 0, mode), 1);
        EXPECT_EQ(effect.editorForTest->getKnobMode(), want) << mode;
    }
}

// A desktop dialog program that writes its arguments to a file and stays open for a while, so
// that the wait polls a few times.
class SlowDialog {
public:
    SlowDialog() {
        char pattern[] = "/tmp/kovra-dialog-XXXXXX";
        folder = mkdtemp(pattern);
        program = folder / "zenity";
        std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done >> '"
                               << (folder / "args").string() << "'\nsleep 0.3\nexit 1\n";
        chmod(program.c_str(), 0755);
        desktop = std::make_unique<os::DesktopDialogs>(program.string(),
                                                       os::DesktopDialogs::Tool::Zenity);
        os::setDialogsForTest(desktop.get());
    }
    ~SlowDialog() {
        os::setDialogsForTest(nullptr);
        std::filesystem::remove_all(folder);
    }
    // The arguments of every run so far, one per line.
    std::string arguments() const {
        std::ifstream in(folder / "args");
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    std::filesystem::path folder;
    std::filesystem::path program;
    std::unique_ptr<os::DesktopDialogs> desktop;
};

// Records every press that reaches it.
class PressView : public gui::CView {
public:
    using gui::CView::CView;
    void mouse(gui::CDrawContext*, gui::CPoint&, long) override { ++presses; }
    int presses = 0;
};

TEST_F(GUIEditor, TheOpenWindowOwnsDialogsAndStaysPaintedWhileOneWaits) {
    SlowDialog dialog;
    TestEffect effect;
    ASSERT_EQ(effect.call(vst::effEditOpen, 0, 0, kParent), 1);
    EXPECT_EQ(os::dialogOwner(), FakeWindow::kWindowId);
    gui::CFrame* frame = effect.editorForTest->getFrame();
    auto* view = new PressView(gui::CRect(0, 0, 100, 100));
    ASSERT_TRUE(frame->addView(view));
    effect.call(vst::effEditIdle);
    const long paintsBefore = frame->getPaintCount();

    // A click that arrives while the dialog is open is not dispatched, then or after.
    log.current->events.press({10, 10}, gui::kLButton);
    log.current->events.release({10, 10}, 0);
    view->setDirty();
    log.window.clear();
    os::showError("Save Error", "x");
    EXPECT_NE(dialog.arguments().find("--attach=" + std::to_string(FakeWindow::kWindowId)),
              std::string::npos)
        << dialog.arguments();
    ASSERT_GE(log.window.size(), 2u);
    EXPECT_EQ(log.window[0], "pump");
    EXPECT_EQ(log.window.back(), "flush");
    EXPECT_GT(frame->getPaintCount(), paintsBefore) << "the dirty view was painted";
    EXPECT_EQ(log.current->events.pending(), 0u);
    effect.call(vst::effEditIdle);
    EXPECT_EQ(view->presses, 0);

    // A dialog asked on another thread leaves the window to its own thread.
    log.window.clear();
    std::thread([] { os::showError("Save Error", "y"); }).join();
    EXPECT_TRUE(log.window.empty());

    // A second editor takes the dialogs over; the first one's close leaves them with it.
    TestEffect second;
    ASSERT_EQ(second.call(vst::effEditOpen, 0, 0, kParent), 1);
    effect.call(vst::effEditClose);
    EXPECT_EQ(os::dialogOwner(), FakeWindow::kWindowId);
    log.window.clear();
    os::showError("Save Error", "z");
    EXPECT_FALSE(log.window.empty()) << "the second editor still paints";
    second.call(vst::effEditClose);
    EXPECT_EQ(os::dialogOwner(), 0u);
    log.window.clear();
    os::showError("Save Error", "w");
    EXPECT_TRUE(log.window.empty());
}

} // namespace
