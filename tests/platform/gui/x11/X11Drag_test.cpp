// The MIDI-file drag-out in a real X server (an Xvfb of the test's own): the drag-out control in
// the editor's window, pressed through XTest, drags to a window of another client that speaks
// XDND (the test's own target, on a connection and thread of its own, which also moves the
// pointer and lets go of the button). A target that accepts gets one URI of a file holding the
// source's bytes, and nothing for a type that is not offered; Escape cancels; a target that never
// answers, or answers for another window, is left behind; a window without XdndAware gets nothing;
// a drop the target finishes as failed is no drop. The grabs and the drag's selection are let go
// every time.
#include "editor/controls/DragSource.h"
#include "framework/host/MidiSource.h"
#include "platform/gui/x11/X11Window.h"
#include "tests/platform/gui/GuiSupport.h"
#include "tests/platform/os/TestFolder.h"
#include "tests/support/Xvfb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "tests/platform/gui/x11/X11Host.h"

namespace {

using gui::CRect;
using gui::x11::CX11Window;

Xvfb* server = nullptr;

// A MIDI image of the tests' own.
struct TestMidiSource : MidiSource_c {
    std::string bytes = std::string("MThd\0\0\0\6\0\0\0\1\0\x60", 14) + "MTrk";
    int asked = 0;
    bool getMidiFileImage(std::unique_ptr<uint8_t[]>& image, size_t& size) override {
        ++asked;
        image.reset(new uint8_t[bytes.size()]);
        std::memcpy(image.get(), bytes.data(), bytes.size());
        size = bytes.size();
        return true;
    }
};

std::string percentDecoded(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Another client's window at a known place on the screen, driven on a thread of its own: it
// waits for the drag to start, moves the pointer onto itself and plays its part of XDND.
class DropTarget {
public:
    enum Mode {
        kAccepts,     // answers every position with an accept and takes the drop
        kEscape,      // answers, then the user presses Escape
        kSilent,      // drop-aware, never answers
        kNotAware,    // no XdndAware
        kOtherWindow, // answers with an accept that names another window as its sender
        kRefusesDrop, // accepts while the pointer moves, then finishes the drop as failed
    };
    static constexpr int kX = 400;
    static constexpr int kY = 300;

    explicit DropTarget(Mode mode) : mode_(mode) {}
    ~DropTarget() {
        if (thread_.joinable())
            thread_.join();
    }

    void start() {
        thread_ = std::thread([this] { run(); });
        while (!ready_.load())
            usleep(1000);
    }
    void join() { thread_.join(); }

    // What it saw; read after join.
    std::vector<std::string> messages;
    std::string uriList;
    std::string enterType;
    bool sawDragStart = false;
    bool otherTypeRefused = false; // asked first for a type that is not offered

private:
    Atom atom(const char* name) { return XInternAtom(d_, name, False); }
    void sendTo(Window to, Atom type, long l1, long l2, long l3, long l4, Window from = 0) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = to;
        e.xclient.message_type = type;
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(from ? from : window_);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(d_, to, False, NoEventMask, &e);
        XFlush(d_);
    }
    void releaseButton() {
        XTestFakeButtonEvent(d_, Button1, False, CurrentTime);
        XSync(d_, False);
    }
    void pressEscape() {
        const KeyCode code = XKeysymToKeycode(d_, XK_Escape);
        XTestFakeKeyEvent(d_, code, True, CurrentTime);
        XTestFakeKeyEvent(d_, code, False, CurrentTime);
        XSync(d_, False);
    }

    void run() {
        d_ = XOpenDisplay(server->display.c_str());
        window_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), kX, kY, 100, 100, 0, 0, 0x206020);
        XSelectInput(d_, window_, PropertyChangeMask);
        const Atom selection = atom("XdndSelection");
        if (mode_ != kNotAware) {
            const Atom version = 5;
            XChangeProperty(d_, window_, atom("XdndAware"), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&version), 1);
        }
        XMapWindow(d_, window_);
        XSync(d_, False);
        ready_ = true;

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        auto late = [&] { return std::chrono::steady_clock::now() > deadline; };
        while (!late() && XGetSelectionOwner(d_, selection) == 0L)
            usleep(2000);
        sawDragStart = !late();
        XTestFakeMotionEvent(d_, DefaultScreen(d_), kX + 50, kY + 50, CurrentTime);
        XSync(d_, False);

        bool released = false;
        bool done = false;
        Window source = 0;
        const auto quietUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (!done && !late()) {
            if (XPending(d_) == 0) {
                // Nothing comes to a window that is not drop-aware: let go after a while.
                if (mode_ == kNotAware && !released &&
                    std::chrono::steady_clock::now() > quietUntil) {
                    releaseButton();
                    released = true;
                }
                // The source gives up on its own; done once it has let go of the selection and
                // what it sent before that (which comes ahead of the owner's answer) is read.
                if (released && mode_ != kAccepts && XGetSelectionOwner(d_, selection) == 0L) {
                    done = XPending(d_) == 0;
                    continue;
                }
                usleep(2000);
                continue;
            }
            XEvent e;
            XNextEvent(d_, &e);
            if (e.type == SelectionNotify && e.xselection.target == atom("image/png")) {
                otherTypeRefused = e.xselection.property == 0L;
                XConvertSelection(d_, selection, atom("text/uri-list"), atom("KOVRA_DROPPED"),
                                  window_, e.xselection.time);
                XFlush(d_);
                continue;
            }
            if (e.type == SelectionNotify) {
                Atom type = 0;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                if (e.xselection.property != 0L &&
                    XGetWindowProperty(d_, window_, e.xselection.property, 0, 4096, True,
                                       AnyPropertyType, &type, &format, &count, &after,
                                       &data) == Success &&
                    data) {
                    uriList.assign(reinterpret_cast<char*>(data), count);
                    XFree(data);
                }
                sendTo(source, atom("XdndFinished"), 1, static_cast<long>(atom("XdndActionCopy")),
                       0, 0);
                messages.push_back("Finished sent");
                done = true;
                continue;
            }
            if (e.type != ClientMessage)
                continue;
            const XClientMessageEvent& m = e.xclient;
            char* name = XGetAtomName(d_, m.message_type);
            const std::string what = name ? name : "?";
            if (name)
                XFree(name);
            messages.push_back(what);
            source = static_cast<Window>(m.data.l[0]);
            if (what == "XdndEnter") {
                char* type = XGetAtomName(d_, static_cast<Atom>(m.data.l[2]));
                enterType = type ? type : "";
                if (type)
                    XFree(type);
            } else if (what == "XdndPosition") {
                if (mode_ == kAccepts || mode_ == kEscape || mode_ == kRefusesDrop)
                    sendTo(source, atom("XdndStatus"), 1, 0, 0,
                           static_cast<long>(atom("XdndActionCopy")));
                if (mode_ == kOtherWindow)
                    sendTo(source, atom("XdndStatus"), 1, 0, 0,
                           static_cast<long>(atom("XdndActionCopy")), DefaultRootWindow(d_));
                if (!released) {
                    if (mode_ == kEscape)
                        pressEscape();
                    releaseButton();
                    released = true;
                }
            } else if (what == "XdndDrop" && mode_ == kRefusesDrop) {
                sendTo(source, atom("XdndFinished"), 0, 0, 0, 0);
                messages.push_back("Finished sent");
                done = true;
            } else if (what == "XdndDrop") {
                XConvertSelection(d_, selection, atom("image/png"), atom("KOVRA_DROPPED"), window_,
                                  static_cast<Time>(m.data.l[2]));
                XFlush(d_);
            } else if (what == "XdndLeave") {
                done = true;
            }
        }
        if (!released)
            releaseButton();
        XDestroyWindow(d_, window_);
        XCloseDisplay(d_);
    }

    Mode mode_;
    Display* d_ = nullptr;
    Window window_ = 0;
    std::atomic<bool> ready_{false};
    std::thread thread_;
};

class X11Drag : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new Xvfb(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(server->failure.empty()) << server->failure;
        ASSERT_TRUE(x11_test::openHost(*server, kHostX, kHostY, host, hostWindow));
        // A temporary folder whose name must be percent-encoded in the URI.
        tempFolder = tmp / "drag \xc3\xbc";
        ASSERT_EQ(mkdir(tempFolder.c_str(), 0700), 0);
        frame = new gui::CFrame(CRect(0, 0, kW, kH), nullptr, &frameHost);
        control = new CDragSource(CRect(0, 0, kW, kH), nullptr, 3, &midi);
        frame->addView(control);
    }
    void TearDown() override {
        if (frame)
            frame->forget();
        if (host) {
            XTestFakeButtonEvent(host, Button1, False, CurrentTime);
            XSync(host, False);
            XCloseDisplay(host);
        }
    }

    // Presses on the control and runs the editor's idle until the drag it starts is over.
    void dragTo(DropTarget& target, CX11Window& w) {
        target.start();
        XTestFakeMotionEvent(host, DefaultScreen(host), kHostX + 20, kHostY + 20, CurrentTime);
        XTestFakeButtonEvent(host, Button1, True, CurrentTime);
        XSync(host, False);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (midi.asked == 0 && std::chrono::steady_clock::now() < end) {
            w.pump();
            frame->dispatchPending(); // the press: the drag runs inside it
            w.flush();
            usleep(2000);
        }
        target.join();
    }
    std::unique_ptr<CX11Window> openWindow() {
        auto w = CX11Window::open(*frame, hostWindow);
        if (w) {
            frame->setPlatform(w.get());
            frame->setEventStream(w.get());
            w->setDragTimeout(400);
        }
        return w;
    }
    void expectAllLetGo(CX11Window& w) {
        EXPECT_TRUE(x11_test::otherClientCanGrab(host)) << "the drag's grabs are released";
        EXPECT_EQ(XGetSelectionOwner(host, XInternAtom(host, "XdndSelection", False)), 0L);
        EXPECT_EQ(w.errorCount(), 0);
    }

    static constexpr int kHostX = 40;
    static constexpr int kHostY = 30;
    static constexpr int kW = 160;
    static constexpr int kH = 100;
    testing_os::TestFolder tmp;
    std::string tempFolder;
    Display* host = nullptr;
    Window hostWindow = 0;
    gui_test::RecordingHost frameHost;
    gui::CFrame* frame = nullptr;
    CDragSource* control = nullptr;
    TestMidiSource midi;
};

TEST_F(X11Drag, ATargetThatAcceptsGetsTheUriOfAFileHoldingTheSourcesBytes) {
    testing_os::ScopedEnv env("TMPDIR", tempFolder.c_str());
    auto w = openWindow();
    ASSERT_NE(w, nullptr);
    DropTarget target(DropTarget::kAccepts);
    dragTo(target, *w);
    EXPECT_TRUE(target.sawDragStart);
    EXPECT_EQ(midi.asked, 1);
    EXPECT_TRUE(control->wasDropped());
    EXPECT_EQ(target.enterType, "text/uri-list");
    EXPECT_TRUE(target.otherTypeRefused) << "only the URI list is offered";
    ASSERT_GE(target.messages.size(), 3u);
    EXPECT_EQ(target.messages.front(), "XdndEnter");
    EXPECT_EQ(target.messages.back(), "Finished sent");
    // One URI, percent-encoded, ending in CRLF.
    const std::string& list = target.uriList;
    ASSERT_GE(list.size(), 9u);
    EXPECT_EQ(list.substr(0, 8), "file:///");
    EXPECT_EQ(list.substr(list.size() - 2), "\r\n");
    EXPECT_EQ(list.find("\r\n"), list.size() - 2);
    EXPECT_NE(list.find("drag%20%C3%BC/"), std::string::npos) << list;
    const std::string path = percentDecoded(list.substr(7, list.size() - 9));
    EXPECT_EQ(path.substr(0, tempFolder.size() + 1), tempFolder + "/");
    EXPECT_EQ(path.substr(path.size() - 15), "/midi639226.mid");
    EXPECT_EQ(testing_os::readFile(path), midi.bytes);
    expectAllLetGo(*w);
}

TEST_F(X11Drag, EscapeASilentTargetAndAWindowThatIsNotDropAwareDropNothing) {
    testing_os::ScopedEnv env("TMPDIR", tempFolder.c_str());
    struct Case {
        DropTarget::Mode mode;
        const char* what;
        std::vector<std::string> expected; // what the target hears
    };
    const Case cases[] = {
        {DropTarget::kEscape, "Escape", {"XdndEnter", "XdndPosition", "XdndLeave"}},
        {DropTarget::kSilent,
         "a target that never answers",
         {"XdndEnter", "XdndPosition", "XdndLeave"}},
        {DropTarget::kNotAware, "no XdndAware", {}},
        // Only the window that was entered can accept: the drag waits on it and gives up.
        {DropTarget::kOtherWindow,
         "an accept for another window",
         {"XdndEnter", "XdndPosition", "XdndLeave"}},
        // A target that says it did not take the drop took nothing (the release moved it once
        // more).
        {DropTarget::kRefusesDrop,
         "a drop finished as failed",
         {"XdndEnter", "XdndPosition", "XdndPosition", "XdndDrop", "Finished sent"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        midi.asked = 0;
        auto w = openWindow();
        ASSERT_NE(w, nullptr);
        DropTarget target(c.mode);
        const auto started = std::chrono::steady_clock::now();
        dragTo(target, *w);
        EXPECT_TRUE(target.sawDragStart);
        EXPECT_EQ(midi.asked, 1);
        EXPECT_FALSE(control->wasDropped());
        EXPECT_EQ(target.messages, c.expected);
        EXPECT_TRUE(target.uriList.empty());
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4))
            << "the drag ended without the target";
        expectAllLetGo(*w);
        w->close();
        frame->setPlatform(nullptr);
        frame->setEventStream(nullptr);
    }
}

} // namespace
