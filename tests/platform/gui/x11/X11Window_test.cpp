// The X11 window in a real X server (an Xvfb of the test's own): a child of a host's window
// that shows the frame as the frame drew it, clicks and the wheel through the event stream, the
// host destroying its window first, open and close in every order, a drag ending when the window
// goes, and option menus popping up in windows of their own with their own grabs.
#include "platform/gui/OptionMenu.h"
#include "platform/gui/TextEdit.h"
#include "platform/gui/x11/X11Window.h"
#include "platform/vst/X11EditorWindow.h"
#include "tests/platform/gui/GuiSupport.h"
#include "tests/support/Xvfb.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "tests/platform/gui/x11/X11Host.h"

namespace {

using gui::CColor;
using gui::CInputEvent;
using gui::CPoint;
using gui::CRect;
using gui::x11::CX11Window;

Xvfb* server = nullptr;

int hostErrors = 0;
int countHostError(Display*, XErrorEvent*) {
    ++hostErrors;
    return 0;
}

// A view in four colours, one per quarter, and what it heard of the mouse and the wheel.
class QuarterView : public gui::CView {
public:
    explicit QuarterView(const CRect& size) : CView(size) {}
    CColor colours[4] = {
        {200, 30, 30, 255}, {30, 180, 40, 255}, {20, 40, 220, 255}, {230, 210, 20, 255}};
    void draw(gui::CDrawContext* context) override {
        const CRect r = getViewSize();
        const int mx = (r.left + r.right) / 2;
        const int my = (r.top + r.bottom) / 2;
        const CRect parts[4] = {{r.left, r.top, mx, my},
                                {mx, r.top, r.right, my},
                                {r.left, my, mx, r.bottom},
                                {mx, my, r.right, r.bottom}};
        for (int i = 0; i < 4; ++i) {
            context->setFillColor(colours[i]);
            context->fillRect(parts[i]);
        }
        setDirty(false);
    }
    void mouse(gui::CDrawContext*, CPoint& where, long buttons) override {
        clicks.push_back({where, buttons});
    }
    bool onWheel(gui::CDrawContext*, const CPoint&, float distance) override {
        wheel += distance;
        return true;
    }
    std::vector<std::pair<CPoint, long>> clicks;
    float wheel = 0.f;
};

class X11Window : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new Xvfb(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(server->failure.empty()) << server->failure;
        ASSERT_TRUE(x11_test::openHost(*server, kHostX, kHostY, host, hostWindow))
            << "cannot connect to " << server->display;
        frame = new gui::CFrame(CRect(0, 0, kW, kH), nullptr, &frameHost);
        view = new QuarterView(CRect(0, 0, kW, kH));
        frame->addView(view);
    }
    void TearDown() override {
        if (frame)
            frame->forget();
        if (host)
            XCloseDisplay(host);
    }

    std::unique_ptr<CX11Window> openWindow() {
        auto w = CX11Window::open(*frame, hostWindow);
        if (w) {
            frame->setPlatform(w.get());
            frame->setEventStream(w.get());
        }
        return w;
    }
    // One pass of what the editor's idle does.
    void idle(CX11Window& w) {
        w.pump();
        frame->dispatchPending();
        frame->idle();
        w.flush();
        w.sync();
    }
    // Idles until `done` or two seconds passed.
    void idleUntil(CX11Window& w, const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!done() && std::chrono::steady_clock::now() < end) {
            idle(w);
            usleep(2000);
        }
    }
    // What the server shows of `window` (from x, y), as a cairo image.
    cairo_surface_t* grab(Window window, int w, int h, int x = 0, int y = 0) {
        XImage* image = XGetImage(host, window, x, y, w, h, AllPlanes, ZPixmap);
        if (!image)
            return nullptr;
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                reinterpret_cast<uint32_t*>(data + y * stride)[x] =
                    static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xffffff;
        cairo_surface_mark_dirty(s);
        XDestroyImage(image);
        return s;
    }
    // The pixels of the server's picture that differ from the frame's back buffer.
    int differences(cairo_surface_t* shown) {
        int count = 0;
        const unsigned char* data = cairo_image_surface_get_data(shown);
        const int stride = cairo_image_surface_get_stride(shown);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint32_t px = reinterpret_cast<const uint32_t*>(data + y * stride)[x];
                const CColor c = frame->getBackBuffer()->getPixel(x, y);
                const CColor s{static_cast<uint8_t>(px >> 16), static_cast<uint8_t>(px >> 8),
                               static_cast<uint8_t>(px), 255};
                if (!gui_test::near(c, s, 1))
                    ++count;
            }
        return count;
    }
    // A new host window where the old one was (after a test destroyed it).
    void replaceHostWindow() {
        hostWindow =
            XCreateSimpleWindow(host, DefaultRootWindow(host), kHostX, kHostY, 300, 200, 0, 0, 0);
        XMapWindow(host, hostWindow);
        XSync(host, False);
    }
    std::vector<Window> childrenOfHost() {
        Window root, parent, *children = nullptr;
        unsigned int n = 0;
        XQueryTree(host, hostWindow, &root, &parent, &children, &n);
        std::vector<Window> out(children, children + n);
        if (children)
            XFree(children);
        return out;
    }
    void click(int x, int y, unsigned int button) {
        XTestFakeMotionEvent(host, DefaultScreen(host), kHostX + x, kHostY + y, CurrentTime);
        XTestFakeButtonEvent(host, button, True, CurrentTime);
        XTestFakeButtonEvent(host, button, False, CurrentTime);
        XSync(host, False);
    }

    static constexpr int kHostX = 40;
    static constexpr int kHostY = 30;
    static constexpr int kW = 160;
    static constexpr int kH = 100;
    Display* host = nullptr;
    Window hostWindow = 0;
    gui_test::RecordingHost frameHost;
    gui::CFrame* frame = nullptr;
    QuarterView* view = nullptr;
};

TEST_F(X11Window, OneMappedChildOfTheHostShowsTheFrameAsDrawnAndThenItsRepaints) {
    auto w = openWindow();
    ASSERT_NE(w, nullptr);
    const auto children = childrenOfHost();
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0], w->getWindow());
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(host, w->getWindow(), &a));
    EXPECT_EQ(a.width, kW);
    EXPECT_EQ(a.height, kH);
    EXPECT_EQ(a.map_state, IsViewable);

    idle(*w);
    cairo_surface_t* shown = grab(w->getWindow(), kW, kH);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(differences(shown), 0);
    std::filesystem::create_directories(KOVRA_GUI_SHOTS_DIR);
    EXPECT_EQ(cairo_surface_write_to_png(
                  shown, (std::string(KOVRA_GUI_SHOTS_DIR) + "/x11-child-window.png").c_str()),
              CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(shown);

    // A repaint of the view reaches the window without a map or expose.
    view->colours[0] = {250, 250, 250, 255};
    view->invalid();
    idle(*w);
    shown = grab(w->getWindow(), kW, kH);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(differences(shown), 0);
    cairo_surface_destroy(shown);

    // Painted over by the host (as an expose would find it), the window is repainted whole.
    GC gc = DefaultGC(host, DefaultScreen(host));
    XSetForeground(host, gc, 0);
    XFillRectangle(host, w->getWindow(), gc, 0, 0, kW, kH);
    XClearArea(host, w->getWindow(), 0, 0, 0, 0, True);
    XSync(host, False);
    idleUntil(*w, [&] {
        cairo_surface_t* s = grab(w->getWindow(), kW, kH);
        const bool same = s && differences(s) == 0;
        cairo_surface_destroy(s);
        return same;
    });
    shown = grab(w->getWindow(), kW, kH);
    EXPECT_EQ(differences(shown), 0);
    cairo_surface_destroy(shown);
}

TEST_F(X11Window, AResizeResizesTheChildAndRepaintsItWhole) {
    auto w = openWindow();
    ASSERT_NE(w, nullptr);
    idle(*w);
    frame->setSize(kW + 40, kH + 20);
    view->setViewSize(CRect(0, 0, kW + 40, kH + 20));
    w->resize(kW + 40, kH + 20);
    idle(*w);
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(host, w->getWindow(), &a));
    EXPECT_EQ(a.width, kW + 40);
    EXPECT_EQ(a.height, kH + 20);
    cairo_surface_t* shown = grab(w->getWindow(), kW, kH);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(differences(shown), 0);
    cairo_surface_destroy(shown);
}

// The host keeps the keyboard: only an entry being typed into takes it, and gives it back.
TEST_F(X11Window, TheKeyboardFocusIsOursOnlyWhileATextEntryIsEdited) {
    auto* entry = new gui::CTextEdit(CRect(10, 10, 100, 30), nullptr, 1, "name");
    frame->addView(entry);
    auto w = openWindow();
    ASSERT_NE(w, nullptr);
    const auto focus = [&] {
        Window f = 0;
        int revert = 0;
        XGetInputFocus(host, &f, &revert);
        return f;
    };
    idle(*w);
    EXPECT_NE(focus(), w->getWindow());
    EXPECT_FALSE(w->hasKeyboardFocus());
    entry->takeFocus();
    idle(*w);
    EXPECT_EQ(focus(), w->getWindow());
    EXPECT_TRUE(w->hasKeyboardFocus());
    frame->setFocusView(nullptr); // a click elsewhere ends the edit
    ASSERT_FALSE(entry->isEditing());
    idle(*w);
    EXPECT_NE(focus(), w->getWindow());
    EXPECT_FALSE(w->hasKeyboardFocus());
    EXPECT_EQ(w->errorCount(), 0);
}

TEST_F(X11Window, AClickReachesTheControlOnceAndTheWheelAsWheel) {
    auto w = openWindow();
    ASSERT_NE(w, nullptr);
    idle(*w);
    click(30, 40, Button1);
    idleUntil(*w, [&] { return !view->clicks.empty(); });
    idle(*w);
    ASSERT_EQ(view->clicks.size(), 1u);
    EXPECT_EQ(view->clicks[0].first.x, 30);
    EXPECT_EQ(view->clicks[0].first.y, 40);
    EXPECT_EQ(view->clicks[0].second & gui::kButtonMask, gui::kLButton);

    click(30, 40, Button4);
    click(30, 40, Button4);
    click(30, 40, Button5);
    idleUntil(*w, [&] { return view->wheel != 0.f; });
    idle(*w);
    EXPECT_EQ(view->wheel, 1.f);
    EXPECT_EQ(view->clicks.size(), 1u) << "a wheel notch is no click";
}

TEST_F(X11Window, TheStreamMergesMotionButNeverAcrossAButtonAndKeepsServerTimes) {
    auto w = openWindow();
    ASSERT_NE(w, nullptr);
    idle(*w);
    const int screen = DefaultScreen(host);
    for (int x = 10; x <= 14; ++x)
        XTestFakeMotionEvent(host, screen, kHostX + x, kHostY + 20, CurrentTime);
    XTestFakeButtonEvent(host, Button1, True, CurrentTime);
    for (int x = 20; x <= 24; ++x)
        XTestFakeMotionEvent(host, screen, kHostX + x, kHostY + 20, CurrentTime);
    XTestFakeButtonEvent(host, Button1, False, CurrentTime);
    XTestFakeButtonEvent(host, Button5, True, CurrentTime);
    XTestFakeButtonEvent(host, Button5, False, CurrentTime);
    XSync(host, False);

    std::vector<CInputEvent> got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (got.size() < 5 && std::chrono::steady_clock::now() < end) {
        CInputEvent e;
        if (w->read(e, 20) == gui::CReadResult::kEvent)
            got.push_back(e);
    }
    CInputEvent e;
    while (w->read(e, 50) == gui::CReadResult::kEvent)
        got.push_back(e);

    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].kind, CInputEvent::kMotion);
    EXPECT_EQ(got[0].where.x, 14);
    EXPECT_EQ(got[0].buttons, 0);
    EXPECT_EQ(got[1].kind, CInputEvent::kPress);
    EXPECT_EQ(got[1].buttons, gui::kLButton);
    EXPECT_EQ(got[2].kind, CInputEvent::kMotion);
    EXPECT_EQ(got[2].where.x, 24);
    EXPECT_EQ(got[2].buttons, gui::kLButton);
    EXPECT_EQ(got[3].kind, CInputEvent::kRelease);
    EXPECT_EQ(got[3].buttons, 0);
    EXPECT_EQ(got[4].kind, CInputEvent::kWheel);
    EXPECT_EQ(got[4].distance, -1.f);
    for (size_t i = 1; i < got.size(); ++i)
        EXPECT_GE(got[i].time, got[i - 1].time);
    EXPECT_NE(got[4].time, 0u) << "the server's time, not ours";
}

TEST_F(X11Window, TheHostDestroyingItsWindowFirstEndsNothing) {
    // With an idle between the host's destroy and the close, with drawing that the window
    // does before it heard of the destroy, and with the close at once.
    enum Case { kIdle, kDrawUnaware, kCloseAtOnce };
    for (Case c : {kIdle, kDrawUnaware, kCloseAtOnce}) {
        SCOPED_TRACE(c == kIdle          ? "idle before close"
                     : c == kDrawUnaware ? "drawing unaware"
                                         : "close at once");
        const bool idleBetween = c == kIdle;
        auto w = openWindow();
        ASSERT_NE(w, nullptr);
        idle(*w);
        XDestroyWindow(host, hostWindow);
        XSync(host, False);
        if (idleBetween) {
            idle(*w);
            EXPECT_TRUE(w->isGone());
            CInputEvent e;
            EXPECT_EQ(w->read(e, 0), gui::CReadResult::kEnded);
            w->resize(200, 120);
            frame->invalidRect(CRect(0, 0, kW, kH));
            idle(*w);
        }
        if (c == kDrawUnaware) {
            // The destroy is not read yet: these requests reach windows that are gone, and the
            // errors they earn must not end the process.
            view->invalid();
            frame->idle();
            w->flush();
            w->resize(200, 120);
            w->sync();
            EXPECT_GT(w->errorCount(), 0);
        }
        w->close();
        w->close();
        frame->setPlatform(nullptr);
        frame->setEventStream(nullptr);
        replaceHostWindow();
    }
}

TEST_F(X11Window, OpenAndCloseInEveryOrderAndTwice) {
    // Errors on other connections go to the handler that was there before ours.
    XErrorHandler before = XSetErrorHandler(countHostError);
    hostErrors = 0;

    EXPECT_EQ(CX11Window::open(*frame, 0x7fffff0), nullptr) << "no such parent";
    EXPECT_EQ(CX11Window::open(*frame, 0), nullptr);
    // Our pixels are 24-bit words: a parent of another depth (a compositing host's ARGB window)
    // could never show them.
    XVisualInfo argb;
    ASSERT_TRUE(XMatchVisualInfo(host, DefaultScreen(host), 32, TrueColor, &argb));
    XSetWindowAttributes attributes{};
    attributes.colormap = XCreateColormap(host, DefaultRootWindow(host), argb.visual, AllocNone);
    const Window deep = XCreateWindow(host, hostWindow, 0, 0, 50, 50, 0, 32, InputOutput,
                                      argb.visual, CWColormap | CWBorderPixel, &attributes);
    XMapWindow(host, deep);
    XSync(host, False);
    EXPECT_EQ(CX11Window::open(*frame, deep), nullptr) << "a parent of depth 32";
    XDestroyWindow(host, deep);
    XFreeColormap(host, attributes.colormap);
    XSync(host, False);
    EXPECT_EQ(hostErrors, 0);
    for (int order = 0; order < 2; ++order) {
        SCOPED_TRACE(order == 0 ? "first opened closes first" : "last opened closes first");
        auto a = CX11Window::open(*frame, hostWindow);
        auto b = CX11Window::open(*frame, hostWindow);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(childrenOfHost().size(), 2u);
        (order == 0 ? a : b)->close();
        XDestroyWindow(host, 0x7fffff1); // an error of the host's own
        XSync(host, False);
        EXPECT_EQ(hostErrors, 1 + 2 * order);
        (order == 0 ? b : a)->close();
        a->close();
        b->close();
        EXPECT_TRUE(childrenOfHost().empty());
        XDestroyWindow(host, 0x7fffff1);
        XSync(host, False);
        EXPECT_EQ(hostErrors, 2 + 2 * order);
    }
    // Ours is gone once nothing of ours is open.
    EXPECT_EQ(XSetErrorHandler(before), countHostError);
}

// Another plug-in's handler, installed while ours is: it counts and hands every error on to the
// handler it found, as such handlers do.
XErrorHandler chainedFrom = nullptr;
int chainedErrors = 0;
int countAndChain(Display* display, XErrorEvent* error) {
    ++chainedErrors;
    return chainedFrom ? chainedFrom(display, error) : 0;
}

// A handler installed after ours keeps its place when we close, hears nothing of a close after
// the host destroyed its window (no request of ours targets a window that is gone), and still
// reaches ours, and ours the one before, without the two handing an error back and forth when we
// open again.
TEST_F(X11Window, AnErrorHandlerInstalledAfterOursKeepsItsPlaceAndHearsNothingOfOurClose) {
    XErrorHandler before = XSetErrorHandler(countHostError);
    hostErrors = 0;
    chainedErrors = 0;
    auto w = openWindow();
    ASSERT_NE(w, nullptr);
    idle(*w);
    chainedFrom = XSetErrorHandler(countAndChain);
    XDestroyWindow(host, hostWindow);
    XSync(host, False);
    w->close();
    EXPECT_EQ(chainedErrors, 0);
    EXPECT_EQ(XSetErrorHandler(countAndChain), countAndChain) << "theirs stays";
    frame->setPlatform(nullptr);
    frame->setEventStream(nullptr);

    replaceHostWindow();
    w = openWindow();
    ASSERT_NE(w, nullptr);
    XDestroyWindow(host, 0x7fffff1); // an error of the host's own
    XSync(host, False);
    EXPECT_EQ(chainedErrors, 1);
    EXPECT_EQ(hostErrors, 1);
    w->close();
    frame->setPlatform(nullptr);
    frame->setEventStream(nullptr);
    XSetErrorHandler(before);
    chainedFrom = nullptr;
}

intptr_t quietHost(vst::AEffect*, int32_t, int32_t, intptr_t, void*, float) {
    return 0;
}

class X11Effect : public AudioEffectX {
public:
    X11Effect() : AudioEffectX(&quietHost, 1, 1) {
        guiEditor = new AEffGUIEditor(this, &makeX11EditorWindow);
        guiEditor->setEditorSize(kW, kH);
        setEditor(guiEditor);
    }
    void processReplacing(float**, float**, int32_t) override {}
    intptr_t call(int32_t opcode, intptr_t value = 0, void* ptr = nullptr) {
        return dispatcher(opcode, 0, value, ptr, 0.f);
    }
    static constexpr int kW = 120;
    static constexpr int kH = 90;
    AEffGUIEditor* guiEditor;
};

// An editor that takes the right arrow only, as the editor's key command does.
class KeyEditor : public AEffGUIEditor {
public:
    using AEffGUIEditor::AEffGUIEditor;
    bool onKeyDown(vst::VstKeyCode& key) override {
        downs.push_back(key);
        return key.virt == gui::kVKeyRight;
    }
    bool onKeyUp(vst::VstKeyCode& key) override {
        ++ups;
        return AEffGUIEditor::onKeyUp(key);
    }
    std::vector<vst::VstKeyCode> downs;
    int ups = 0;
};

class KeyEffect : public AudioEffectX {
public:
    KeyEffect() : AudioEffectX(&quietHost, 1, 1) {
        keyEditor = new KeyEditor(this, &makeX11EditorWindow);
        keyEditor->setEditorSize(100, 80);
        setEditor(keyEditor);
    }
    void processReplacing(float**, float**, int32_t) override {}
    intptr_t call(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                  float opt = 0.f) {
        return dispatcher(opcode, index, value, ptr, opt);
    }
    KeyEditor* keyEditor;
};

// A key pressed on the editor's window and the host's effEditKeyDown reach the same handler,
// once each, as the same key record; only the host's call hears the handler's answer.
TEST_F(X11Window, AKeyPressedOnTheWindowReachesTheEditorsKeyHandlerOnce) {
    KeyEffect effect;
    ASSERT_EQ(effect.call(vst::effEditOpen, 0, 0,
                          reinterpret_cast<void*>(static_cast<uintptr_t>(hostWindow))),
              1);
    KeyEditor& editor = *effect.keyEditor;
    effect.call(vst::effEditIdle);
    const int screen = DefaultScreen(host);
    XTestFakeMotionEvent(host, screen, kHostX + 20, kHostY + 20, CurrentTime);
    const KeyCode shift = XKeysymToKeycode(host, XK_Shift_L);
    const KeyCode right = XKeysymToKeycode(host, XK_Right);
    XTestFakeKeyEvent(host, shift, True, CurrentTime);
    XTestFakeKeyEvent(host, right, True, CurrentTime);
    XTestFakeKeyEvent(host, right, False, CurrentTime);
    XTestFakeKeyEvent(host, shift, False, CurrentTime);
    XSync(host, False);
    // The shift key itself is a key going down too (no character, no virtual key).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (editor.ups < 2 && std::chrono::steady_clock::now() < end) {
        usleep(2000);
        effect.call(vst::effEditIdle);
    }
    effect.call(vst::effEditIdle);
    ASSERT_EQ(editor.downs.size(), 2u);
    EXPECT_EQ(editor.ups, 2);
    EXPECT_EQ(editor.downs[1].virt, gui::kVKeyRight);
    EXPECT_EQ(editor.downs[1].modifier, gui::kKeyShift);
    EXPECT_EQ(editor.downs[1].character, 0);

    EXPECT_EQ(effect.call(vst::effEditKeyDown, 0, gui::kVKeyRight, nullptr, 1.f), 1);
    EXPECT_EQ(effect.call(vst::effEditKeyDown, 'a', 0), 0);
    ASSERT_EQ(editor.downs.size(), 4u);
    EXPECT_EQ(editor.downs[2].virt, gui::kVKeyRight);
    EXPECT_EQ(editor.downs[2].modifier, gui::kKeyShift);
    EXPECT_EQ(editor.downs[3].character, 'a');
    effect.call(vst::effEditClose);
}

// The editor base as a host drives it: open on the host's window, a click through its idle,
// and the host destroying its window before effEditClose.
TEST_F(X11Window, TheEditorBaseOpensItsWindowTakesAClickAndOutlivesTheHostsWindow) {
    X11Effect effect;
    void* parent = reinterpret_cast<void*>(static_cast<uintptr_t>(hostWindow));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "closed by the host" : "the host's window destroyed first");
        ASSERT_EQ(effect.call(vst::effEditOpen, 0, parent), 1);
        gui::CFrame* f = effect.guiEditor->getFrame();
        ASSERT_NE(f, nullptr);
        auto* control = new QuarterView(CRect(0, 0, X11Effect::kW, X11Effect::kH));
        f->addView(control);
        ASSERT_EQ(childrenOfHost().size(), 1u);
        effect.call(vst::effEditIdle);
        click(10, 20, Button1);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (control->clicks.empty() && std::chrono::steady_clock::now() < end) {
            usleep(2000);
            effect.call(vst::effEditIdle);
        }
        effect.call(vst::effEditIdle);
        ASSERT_EQ(control->clicks.size(), 1u);
        EXPECT_EQ(control->clicks[0].first.x, 10);
        EXPECT_EQ(control->clicks[0].first.y, 20);
        if (round == 1) {
            XDestroyWindow(host, hostWindow);
            XSync(host, False);
            effect.call(vst::effEditIdle);
        }
        effect.call(vst::effEditClose);
        effect.call(vst::effEditClose);
        EXPECT_TRUE(round == 1 || childrenOfHost().empty());
    }
    hostWindow = 0;
}

// A view that drags while the left button is held, as a knob's loop does, and acts at its
// third read.
class DragView : public gui::CView {
public:
    explicit DragView(const CRect& size) : CView(size) {}
    void mouse(gui::CDrawContext*, CPoint&, long) override {
        gui::CFrame* frame = getAttachedFrame();
        while (frame->getMouseButtons() & gui::kLButton) {
            if (++reads == 3 && onThirdRead)
                onThirdRead();
            if (reads > 200) { // four seconds at the poll time: the gesture did not end
                endless = true;
                break;
            }
        }
    }
    std::function<void()> onThirdRead;
    int reads = 0;
    bool endless = false;
};

// A press held in the editor window while the window goes, or while someone else grabs the
// keyboard from it: the drag ends at once as a cancel (no silence limit ends it), with the button
// still down; a destroyed window's stream ends after that.
TEST_F(X11Window, ADragEndsWhenTheWindowIsLostWithTheButtonStillHeld) {
    enum Case { kOursUnmapped, kHostsUnmapped, kHostsDestroyed, kKeyboardTaken };
    for (Case c : {kOursUnmapped, kHostsUnmapped, kHostsDestroyed, kKeyboardTaken}) {
        SCOPED_TRACE(c == kOursUnmapped    ? "our window unmapped"
                     : c == kHostsUnmapped ? "the host's window unmapped"
                     : c == kHostsDestroyed
                         ? "the host's window destroyed"
                         : "the keyboard grabbed by another client while we have the focus");
        auto* drag = new DragView(CRect(0, 0, kW, kH));
        frame->addView(drag);
        frame->setGestureTiming(20, 60000);
        auto w = openWindow();
        ASSERT_NE(w, nullptr);
        idle(*w);
        if (c == kKeyboardTaken) {
            XSetInputFocus(host, w->getWindow(), RevertToParent, CurrentTime);
            XSync(host, False);
        }
        drag->onThirdRead = [&] {
            if (c == kOursUnmapped)
                XUnmapWindow(host, w->getWindow());
            else if (c == kHostsUnmapped)
                XUnmapWindow(host, hostWindow);
            else if (c == kHostsDestroyed)
                XDestroyWindow(host, hostWindow);
            else
                XGrabKeyboard(host, hostWindow, False, GrabModeAsync, GrabModeAsync, CurrentTime);
            XSync(host, False);
        };
        XTestFakeMotionEvent(host, DefaultScreen(host), kHostX + 50, kHostY + 50, CurrentTime);
        XTestFakeButtonEvent(host, Button1, True, CurrentTime);
        XSync(host, False);
        idleUntil(*w, [&] { return drag->reads > 0; });
        EXPECT_GE(drag->reads, 3);
        EXPECT_FALSE(drag->endless);
        XTestFakeButtonEvent(host, Button1, False, CurrentTime);
        XUngrabKeyboard(host, CurrentTime);
        XSync(host, False);
        CInputEvent e;
        if (c == kHostsDestroyed) {
            EXPECT_EQ(w->read(e, 0), gui::CReadResult::kEnded);
            EXPECT_EQ(w->read(e, 10), gui::CReadResult::kEnded);
        }
        w->close();
        frame->setPlatform(nullptr);
        frame->setEventStream(nullptr);
        frame->removeView(drag, true);
        if (c == kHostsDestroyed) {
            hostWindow = XCreateSimpleWindow(host, DefaultRootWindow(host), kHostX, kHostY, 300,
                                             200, 0, 0, 0);
            XMapWindow(host, hostWindow);
        } else {
            XMapWindow(host, hostWindow);
        }
        XSync(host, False);
    }
}

// Option menus on X11. The test acts while the popup runs from the frame host's idle, which the
// popup's loop runs whenever it would wait: one step of a script per call.
class X11Popup : public X11Window {
protected:
    void SetUp() override {
        // The host's requests about windows that our side destroys meanwhile may fail: they
        // must not end the test.
        previousHandler = XSetErrorHandler(countHostError);
        X11Window::SetUp();
        menu = new gui::COptionMenu(CRect(10, 10, 90, 30), &listener, 7);
        for (const char* text : {"Sine", "Square", "Saw", "Noise"})
            menu->addEntry(text);
        frame->addView(menu);
        listener.also = [&](gui::CControl*) { grabsFreeInListener = otherClientCanGrab(); };
        frameHost.onIdle = [&] { step(); };
    }
    void TearDown() override {
        X11Window::TearDown();
        XSetErrorHandler(previousHandler);
    }

    // Runs one step of the script; a step that answers false is asked again at the next idle.
    // A popup still open after three seconds is closed with the window.
    void step() {
        ++idles;
        if (std::chrono::steady_clock::now() > deadline) {
            if (!timedOut && window)
                window->close();
            timedOut = true;
            return;
        }
        if (next < script.size() && script[next]())
            ++next;
    }
    void startScript(std::vector<std::function<bool()>> steps) {
        script = std::move(steps);
        next = 0;
        idles = 0;
        timedOut = false;
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    }
    // Opens the menu as a press on it in the frame does; returns when the popup is done.
    void openByPress() {
        CInputEvent press;
        press.kind = CInputEvent::kPress;
        press.where = CPoint(20, 20);
        press.buttons = gui::kLButton;
        frame->dispatchEvent(press);
    }

    // The popup windows on the screen, bottom first.
    std::vector<Window> popupWindows() {
        Window root, parent, *children = nullptr;
        unsigned int n = 0;
        std::vector<Window> out;
        if (!XQueryTree(host, DefaultRootWindow(host), &root, &parent, &children, &n))
            return out;
        for (unsigned int i = 0; i < n; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(host, children[i], &a) && a.override_redirect &&
                a.map_state == IsViewable)
                out.push_back(children[i]);
        }
        if (children)
            XFree(children);
        return out;
    }
    CRect onScreen(Window window) {
        XWindowAttributes a{};
        XGetWindowAttributes(host, window, &a);
        return CRect::fromSize(a.x, a.y, a.width, a.height);
    }
    // The middle of entry `entry` of a one-column level shown in `window`, on the screen.
    CPoint entryPoint(Window window, int entry) {
        const CRect r = onScreen(window);
        return CPoint((r.left + r.right) / 2, r.top + gui::COptionMenuPopup::kBorder +
                                                  entry * gui::COptionMenuPopup::kEntryHeight +
                                                  gui::COptionMenuPopup::kEntryHeight / 2);
    }
    void moveTo(CPoint p) {
        XTestFakeMotionEvent(host, DefaultScreen(host), p.x, p.y, CurrentTime);
        XSync(host, False);
    }
    void clickAt(CPoint p) {
        moveTo(p);
        XTestFakeButtonEvent(host, Button1, True, CurrentTime);
        XTestFakeButtonEvent(host, Button1, False, CurrentTime);
        XSync(host, False);
    }
    void typeKey(KeySym symbol) {
        const KeyCode code = XKeysymToKeycode(host, symbol);
        XTestFakeKeyEvent(host, code, True, CurrentTime);
        XTestFakeKeyEvent(host, code, False, CurrentTime);
        XSync(host, False);
    }
    // Whether another client can take the pointer and the keyboard (nothing of ours holds them).
    bool otherClientCanGrab() { return x11_test::otherClientCanGrab(host); }
    uint32_t shownPixel(Window window, int x, int y) {
        XImage* image = XGetImage(host, window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0;
        const uint32_t pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xffffff;
        XDestroyImage(image);
        return pixel;
    }
    // Writes what the screen shows in `area` as build/gui-shots/<name>.png.
    void screenshot(const CRect& area, const std::string& name) {
        cairo_surface_t* s =
            grab(DefaultRootWindow(host), area.width(), area.height(), area.left, area.top);
        ASSERT_NE(s, nullptr);
        std::filesystem::create_directories(KOVRA_GUI_SHOTS_DIR);
        EXPECT_EQ(cairo_surface_write_to_png(
                      s, (std::string(KOVRA_GUI_SHOTS_DIR) + "/" + name + ".png").c_str()),
                  CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(s);
    }

    XErrorHandler previousHandler = nullptr;
    gui::COptionMenu* menu = nullptr;
    gui_test::RecordingListener listener;
    bool grabsFreeInListener = false;
    CX11Window* window = nullptr; // closed when a popup outstays the deadline
    std::vector<std::function<bool()>> script;
    size_t next = 0;
    int idles = 0;
    bool timedOut = false;
    std::chrono::steady_clock::time_point deadline;
};

TEST_F(X11Popup, AnEntryPickedByRealEventsIsHeardOnceWithTheGrabsReleased) {
    auto w = openWindow();
    ASSERT_NE(w, nullptr);
    window = w.get();
    idle(*w);
    CPoint target;
    CRect shown;
    Window level = 0;
    bool exposedRepainted = false;
    startScript({
        [&] {
            const auto p = popupWindows();
            if (p.size() != 1)
                return false;
            shown = onScreen(p[0]);
            target = entryPoint(p[0], 2);
            level = p[0];
            return true;
        },
        [&] {
            // Painted over by someone else, the popup and the editor window are exposed.
            GC gc = DefaultGC(host, DefaultScreen(host));
            XSetForeground(host, gc, 0);
            for (Window x : {level, w->getWindow()}) {
                XFillRectangle(host, x, gc, 0, 0, 400, 400);
                XClearArea(host, x, 0, 0, 0, 0, True);
            }
            XSync(host, False);
            return true;
        },
        [&] {
            // Both are painted again while the popup stays open (the editor window where the
            // popup does not cover it).
            if (shownPixel(level, 2, 2) == 0)
                return false;
            const int x = shown.right - kHostX + 2;
            const CColor c = frame->getBackBuffer()->getPixel(x, 0);
            const bool same = shownPixel(w->getWindow(), x, 0) ==
                              ((uint32_t(c.red) << 16) | (uint32_t(c.green) << 8) | c.blue);
            exposedRepainted = same;
            return same;
        },
        [&] {
            // Give the window a moment to be painted, then look at it.
            moveTo(target);
            return true;
        },
        [&] {
            screenshot(CRect(shown).inset(-10, -10), "x11-popup");
            EXPECT_FALSE(otherClientCanGrab()) << "the popup holds the pointer and the keyboard";
            clickAt(target);
            return true;
        },
    });
    click(20, 20, Button1); // on the menu's face
    idleUntil(*w, [&] { return next == script.size() && !menu->isPopupOpen(); });
    idle(*w);
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(exposedRepainted);
    // Below the menu's face, as wide as its entries need.
    EXPECT_EQ(shown.left, kHostX + 10);
    EXPECT_EQ(shown.top, kHostY + 30);
    EXPECT_EQ(shown.height(),
              4 * gui::COptionMenuPopup::kEntryHeight + 2 * gui::COptionMenuPopup::kBorder);
    ASSERT_EQ(listener.calls.size(), 1u);
    EXPECT_EQ(listener.calls[0].control, menu);
    EXPECT_EQ(menu->getCurrent(), 2);
    EXPECT_TRUE(grabsFreeInListener) << "released before the listener ran";
    EXPECT_TRUE(popupWindows().empty());
    EXPECT_TRUE(view->clicks.empty()) << "no input reached the frame's views";
    EXPECT_EQ(w->errorCount(), 0);
    // The editor window takes clicks again.
    click(130, 80, Button1);
    idleUntil(*w, [&] { return !view->clicks.empty(); });
    EXPECT_EQ(view->clicks.size(), 1u);
}

// A quick user's click on an entry that came before the editor's idle opened the popup is the
// popup's, not a click on the control under the entry afterwards.
TEST_F(X11Popup, AClickQueuedBehindTheOpeningClickIsThePopups) {
    auto w = openWindow();
    ASSERT_NE(w, nullptr);
    window = w.get();
    idle(*w);
    using Popup = gui::COptionMenuPopup;
    click(20, 20, Button1);
    clickAt(CPoint(kHostX + 30, kHostY + 30 + Popup::kBorder + 2 * Popup::kEntryHeight +
                                    Popup::kEntryHeight / 2));
    w->sync(); // both clicks are queued on our connection before the idle reads them
    startScript({});
    idle(*w);
    idle(*w);
    EXPECT_FALSE(timedOut);
    ASSERT_EQ(listener.calls.size(), 1u);
    EXPECT_EQ(menu->getCurrent(), 2);
    EXPECT_TRUE(view->clicks.empty());
}

TEST_F(X11Popup, ASubmenuOpensAsAWindowOfItsOwnInsideTheScreen) {
    // The host's window near the screen's lower right corner: the popup opens above its face and
    // the submenus to the left of their entries, all on the screen. Going from one submenu to
    // the other moves the second window; going back to a plain entry takes it away.
    XMoveWindow(host, hostWindow, 560, 400);
    XSync(host, False);
    auto* more = new gui::COptionMenu(CRect(), nullptr, 0);
    more->addEntry("Pulse");
    more->addEntry("Triangle");
    menu->addEntry(more, "More");
    more->forget();
    auto* extra = new gui::COptionMenu(CRect(), nullptr, 0);
    for (const char* text : {"One", "Two", "Three"})
        extra->addEntry(text);
    menu->addEntry(extra, "Extra");
    extra->forget();
    auto w = openWindow();
    ASSERT_NE(w, nullptr);
    window = w.get();
    idle(*w);
    using Popup = gui::COptionMenuPopup;
    Window top = 0;
    std::vector<CRect> levels;
    CRect extraLevel;
    const auto levelsShown = [&](size_t n) { return popupWindows().size() == n; };
    // A submenu of `entries` entries in the second window.
    const auto submenuShown = [&](int entries) {
        return levelsShown(2) && onScreen(popupWindows()[1]).height() ==
                                     entries * Popup::kEntryHeight + 2 * Popup::kBorder;
    };
    startScript({
        [&] {
            if (!levelsShown(1))
                return false;
            top = popupWindows()[0];
            moveTo(entryPoint(top, 5)); // onto "Extra"
            return true;
        },
        [&] {
            if (!submenuShown(3))
                return false;
            extraLevel = onScreen(popupWindows()[1]);
            moveTo(entryPoint(top, 4)); // straight onto "More"
            return true;
        },
        [&] {
            if (!submenuShown(2))
                return false;
            moveTo(entryPoint(top, 2)); // onto "Saw": no submenu
            return true;
        },
        [&] {
            if (!levelsShown(1))
                return false;
            moveTo(entryPoint(top, 4)); // back onto "More"
            return true;
        },
        [&] {
            if (!submenuShown(2))
                return false;
            for (Window l : popupWindows())
                levels.push_back(onScreen(l));
            return true;
        },
        [&] {
            CRect both = levels[0].unionWith(levels[1]);
            screenshot(both.inset(-6, -6).intersection(CRect(0, 0, 640, 480)), "x11-popup-submenu");
            clickAt(entryPoint(popupWindows()[1], 1)); // "Triangle"
            return true;
        },
    });
    openByPress();
    EXPECT_FALSE(timedOut);
    ASSERT_EQ(levels.size(), 2u);
    const CRect screen(0, 0, 640, 480);
    for (const CRect& l : {levels[0], levels[1], extraLevel})
        EXPECT_TRUE(screen.contains(l)) << "inside the screen";
    EXPECT_LE(levels[0].bottom, 400 + 10) << "above the face";
    EXPECT_LT(levels[1].left, levels[0].left) << "to the left";
    EXPECT_NE(levels[1].top, extraLevel.top) << "each submenu beside its own entry";
    ASSERT_EQ(listener.calls.size(), 1u);
    EXPECT_EQ(listener.calls[0].control, more);
    EXPECT_EQ(more->getCurrent(), 1);
    EXPECT_EQ(menu->getCurrent(), 0);
    EXPECT_TRUE(grabsFreeInListener);
    EXPECT_TRUE(popupWindows().empty());
}

// Every way the popup closes without a pick: the listener stays silent, nothing is left on the
// screen or held, and the windows we watched meanwhile have our old event masks back.
TEST_F(X11Popup, ClosesWithoutAPickOnEscapeAClickOutsideALostWindowOrAMove) {
    enum Case {
        kEscape,
        kClickOutside,
        kPopupUnmapped,
        kOursUnmapped,
        kHostsUnmapped,
        kHostsMoved,
        kOuterMoved,
        kHostsDestroyed,
        kClosed,
        kDestroyed
    };
    const char* names[] = {"Escape",
                           "a click outside",
                           "the popup's window unmapped by another client",
                           "our window unmapped",
                           "the host's window unmapped",
                           "the host's window moved",
                           "a window above the host's moved",
                           "the host's window destroyed",
                           "the editor window closed from the idle work",
                           "the editor window destroyed from the idle work"};
    for (int c = kEscape; c <= kDestroyed; ++c) {
        SCOPED_TRACE(names[c]);
        listener.calls.clear();
        menu->setCurrent(1);
        // The host's window inside a window of its own (as a window manager's frame holds it).
        XDestroyWindow(host, hostWindow);
        const Window outer = XCreateSimpleWindow(host, DefaultRootWindow(host), kHostX, kHostY, 300,
                                                 200, 0, 0, 0x202020);
        hostWindow = XCreateSimpleWindow(host, outer, 0, 0, 300, 200, 0, 0, 0x404040);
        XMapWindow(host, hostWindow);
        XMapWindow(host, outer);
        XSync(host, False);
        auto w = openWindow();
        ASSERT_NE(w, nullptr);
        window = w.get();
        idle(*w);
        startScript({
            [&] {
                const auto p = popupWindows();
                if (p.size() != 1)
                    return false;
                switch (c) {
                case kEscape:
                    typeKey(XK_Escape);
                    break;
                case kClickOutside:
                    clickAt(CPoint(600, 450));
                    break;
                case kPopupUnmapped:
                    XUnmapWindow(host, p[0]);
                    break;
                case kOursUnmapped:
                    XUnmapWindow(host, w->getWindow());
                    break;
                case kHostsUnmapped:
                    XUnmapWindow(host, hostWindow);
                    break;
                case kHostsMoved:
                    XMoveWindow(host, hostWindow, 3, 0);
                    break;
                case kOuterMoved:
                    XMoveWindow(host, outer, kHostX + 3, kHostY);
                    break;
                case kHostsDestroyed:
                    XDestroyWindow(host, hostWindow);
                    break;
                case kClosed:
                    w->close();
                    break;
                case kDestroyed:
                    frame->setPlatform(nullptr);
                    frame->setEventStream(nullptr);
                    w.reset();
                    window = nullptr;
                    break;
                }
                XSync(host, False);
                return true;
            },
        });
        openByPress();
        EXPECT_FALSE(timedOut);
        EXPECT_EQ(next, 1u);
        EXPECT_FALSE(menu->isPopupOpen());
        EXPECT_TRUE(listener.calls.empty());
        EXPECT_EQ(menu->getCurrent(), 1);
        EXPECT_TRUE(otherClientCanGrab()) << "no grab left";
        EXPECT_TRUE(popupWindows().empty());
        XWindowAttributes a;
        if (XGetWindowAttributes(host, outer, &a)) {
            EXPECT_EQ(a.all_event_masks & StructureNotifyMask, 0) << "watched only while open";
        }
        if (c != kHostsDestroyed && c != kClosed && c != kDestroyed &&
            XGetWindowAttributes(host, hostWindow, &a)) {
            EXPECT_NE(a.all_event_masks & StructureNotifyMask, 0) << "we still watch the parent";
        }
        if (w) {
            if (c < kHostsDestroyed) {
                EXPECT_EQ(w->errorCount(), 0);
            }
            w->close();
        }
        frame->setPlatform(nullptr);
        frame->setEventStream(nullptr);
        XDestroyWindow(host, outer);
        hostWindow =
            XCreateSimpleWindow(host, DefaultRootWindow(host), kHostX, kHostY, 300, 200, 0, 0, 0);
        XMapWindow(host, hostWindow);
        XSync(host, False);
    }
}

// Someone else holds the pointer or the keyboard: nothing opens, the menu is cancelled, and the
// grab of ours that was granted is given back.
TEST_F(X11Popup, AGrabRefusedOpensNothing) {
    for (bool pointerTaken : {true, false}) {
        SCOPED_TRACE(pointerTaken ? "the pointer held by another client"
                                  : "the keyboard held by another client");
        listener.calls.clear();
        auto w = openWindow();
        ASSERT_NE(w, nullptr);
        window = w.get();
        idle(*w);
        Display* other = XOpenDisplay(server->display.c_str());
        ASSERT_NE(other, nullptr);
        const Window root = DefaultRootWindow(other);
        XSelectInput(host, DefaultRootWindow(host), SubstructureNotifyMask);
        XSync(host, True);
        if (pointerTaken)
            ASSERT_EQ(XGrabPointer(other, root, False, ButtonPressMask, GrabModeAsync,
                                   GrabModeAsync, None, None, CurrentTime),
                      GrabSuccess);
        else
            ASSERT_EQ(XGrabKeyboard(other, root, False, GrabModeAsync, GrabModeAsync, CurrentTime),
                      GrabSuccess);
        XSync(other, False);
        startScript({});
        openByPress();
        EXPECT_EQ(idles, 0) << "the popup never ran";
        EXPECT_FALSE(menu->isPopupOpen());
        EXPECT_TRUE(listener.calls.empty());
        // Not a window was mapped on the root.
        XSync(host, False);
        int maps = 0;
        while (XPending(host) > 0) {
            XEvent e;
            XNextEvent(host, &e);
            if (e.type == MapNotify || e.type == CreateNotify)
                ++maps;
        }
        EXPECT_EQ(maps, 0);
        XSelectInput(host, DefaultRootWindow(host), NoEventMask);
        XCloseDisplay(other);
        EXPECT_TRUE(otherClientCanGrab()) << "ours given back";
        // With nobody else holding anything, the menu opens.
        startScript({[&] {
            if (popupWindows().size() != 1)
                return false;
            typeKey(XK_Escape);
            return true;
        }});
        openByPress();
        EXPECT_FALSE(timedOut);
        EXPECT_EQ(next, 1u);
        w->close();
        frame->setPlatform(nullptr);
        frame->setEventStream(nullptr);
    }
}

// An editor whose own idle work closes it while one of its menus is open, as a view of the
// editor's may: the popup ends, its grabs and windows go with the editor window, nobody hears of
// a pick, and the host's close after that is safe.
class ClosingEditor : public AEffGUIEditor {
public:
    using AEffGUIEditor::AEffGUIEditor;
    void idle() override {
        AEffGUIEditor::idle();
        if (closeWhen && closeWhen())
            close();
    }
    std::function<bool()> closeWhen;
};

class ClosingEffect : public AudioEffectX {
public:
    ClosingEffect() : AudioEffectX(&quietHost, 1, 1) {
        closingEditor = new ClosingEditor(this, &makeX11EditorWindow);
        closingEditor->setEditorSize(120, 90);
        setEditor(closingEditor);
    }
    void processReplacing(float**, float**, int32_t) override {}
    intptr_t call(int32_t opcode, intptr_t value = 0, void* ptr = nullptr) {
        return dispatcher(opcode, 0, value, ptr, 0.f);
    }
    ClosingEditor* closingEditor;
};

TEST_F(X11Popup, TheEditorClosedFromItsIdleWhileAMenuIsOpenEndsThePopup) {
    ClosingEffect effect;
    ASSERT_EQ(effect.call(vst::effEditOpen, 0,
                          reinterpret_cast<void*>(static_cast<uintptr_t>(hostWindow))),
              1);
    gui::CFrame* f = effect.closingEditor->getFrame();
    ASSERT_NE(f, nullptr);
    auto* own = new gui::COptionMenu(CRect(10, 10, 90, 30), &listener, 8);
    own->addEntry("One");
    own->addEntry("Two");
    f->addView(own);
    effect.call(vst::effEditIdle);
    bool wasOpen = false;
    effect.closingEditor->closeWhen = [&] {
        wasOpen = wasOpen || popupWindows().size() == 1;
        return wasOpen;
    };
    const auto start = std::chrono::steady_clock::now();
    CInputEvent press;
    press.kind = CInputEvent::kPress;
    press.where = CPoint(20, 20);
    press.buttons = gui::kLButton;
    f->dispatchEvent(press); // the frame lives until the press is done, then goes
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(wasOpen);
    EXPECT_EQ(effect.closingEditor->getFrame(), nullptr);
    EXPECT_TRUE(listener.calls.empty());
    EXPECT_TRUE(popupWindows().empty());
    EXPECT_TRUE(childrenOfHost().empty());
    EXPECT_TRUE(otherClientCanGrab());
    effect.call(vst::effEditIdle);
    effect.call(vst::effEditClose);
}

} // namespace
