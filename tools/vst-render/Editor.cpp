// The render host's editor mode: the host's window, the idle loop, the pointer and the
// screenshot.
#include "tools/vst-render/Editor.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <thread>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace vstrender {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Hosts call effEditIdle every 20 to 66 ms.
constexpr milliseconds kIdleEvery{25};
// How long the plug-in may take to show its window inside the host's.
constexpr milliseconds kShowLimit{2000};
// The idling after the window shows and after the pointer's last action, so that what the
// plug-in does about them is drawn before the next action or the screenshot.
constexpr milliseconds kSettle{250};
// The window's size while the plug-in has not told its own.
constexpr int kFallbackWidth = 400;
constexpr int kFallbackHeight = 300;

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

// The plug-in stores a pointer to its own rectangle (some answer 0 and still do). What it
// holds is outside input.
std::optional<Size> askRect(Plugin& plugin) {
    vst::ERect* rect = nullptr;
    plugin.dispatch(vst::effEditGetRect, 0, 0, &rect);
    if (!rect)
        return std::nullopt;
    const Size size{rect->right - rect->left, rect->bottom - rect->top};
    if (size.width < 1 || size.height < 1 || size.width > Plugin::kMaxWindowSide ||
        size.height > Plugin::kMaxWindowSide)
        return std::nullopt;
    return size;
}

// The plug-in's own connection passes the errors that are not its own on to the handler it
// found, which is this one: the default handler would end the process. Errors are reported and
// the host goes on, as a host's toolkit does. Any thread.
std::atomic<Display*> hostDisplay{nullptr};
std::atomic<Display*> handDisplay{nullptr};

int reportXError(Display* display, XErrorEvent* error) {
    char text[128] = {};
    XGetErrorText(display, error->error_code, text, sizeof(text));
    const bool ours = display == hostDisplay.load() || display == handDisplay.load();
    std::fprintf(stderr, "vst-render: X error on the %s connection: %s (request %d)\n",
                 ours ? "host's" : "plug-in's", text, error->request_code);
    return 0;
}

struct PointerStep {
    enum What { kMove, kPress, kRelease };
    What what;
    int x = 0; // kMove: root coordinates
    int y = 0;
    unsigned int button = 0;
    milliseconds pause{0}; // after the step
};

constexpr unsigned int kLeftButton = 1;
constexpr unsigned int kWheelUp = 4;
constexpr unsigned int kWheelDown = 5;
constexpr int kDragSteps = 12;

// The actions at a hand's pace: the pointer rests on a point before it presses, a drag moves in
// steps, and each action is given time to be seen before the next.
std::vector<PointerStep> scriptFor(const std::vector<PointerAction>& actions, PanelPoint origin) {
    std::vector<PointerStep> steps;
    const auto move = [&](PanelPoint p, milliseconds pause) {
        steps.push_back({PointerStep::kMove, origin.x + p.x, origin.y + p.y, 0, pause});
    };
    const auto button = [&](PointerStep::What what, unsigned int b, milliseconds pause) {
        steps.push_back({what, 0, 0, b, pause});
    };
    for (const PointerAction& a : actions) {
        move(a.at, milliseconds(40));
        switch (a.kind) {
        case PointerAction::kClick:
            button(PointerStep::kPress, kLeftButton, milliseconds(60));
            button(PointerStep::kRelease, kLeftButton, kSettle);
            break;
        case PointerAction::kDrag:
            button(PointerStep::kPress, kLeftButton, milliseconds(60));
            for (int k = 1; k <= kDragSteps; ++k)
                move({a.at.x + (a.to.x - a.at.x) * k / kDragSteps,
                      a.at.y + (a.to.y - a.at.y) * k / kDragSteps},
                     milliseconds(25));
            steps.back().pause = milliseconds(60);
            button(PointerStep::kRelease, kLeftButton, kSettle);
            break;
        case PointerAction::kWheel: {
            const unsigned int b = a.notches > 0 ? kWheelUp : kWheelDown;
            for (int n = std::abs(a.notches); n > 0; --n) {
                button(PointerStep::kPress, b, milliseconds(0));
                button(PointerStep::kRelease, b, n > 1 ? milliseconds(40) : kSettle);
            }
            break;
        }
        }
    }
    return steps;
}

// Plays a script through XTest on a connection of its own, on a thread of its own; the
// connection is opened and closed by the thread that owns the Hand.
class Hand {
public:
    Hand(Display* display, std::vector<PointerStep> steps)
        : display(display), steps(std::move(steps)), thread([this] { play(); }) {}
    ~Hand() { thread.join(); }
    Hand(const Hand&) = delete;
    Hand& operator=(const Hand&) = delete;
    bool isDone() const { return done.load(); }

private:
    void play() {
        const int screen = DefaultScreen(display);
        for (const PointerStep& s : steps) {
            if (s.what == PointerStep::kMove)
                XTestFakeMotionEvent(display, screen, s.x, s.y, CurrentTime);
            else
                XTestFakeButtonEvent(display, s.button, s.what == PointerStep::kPress, CurrentTime);
            XFlush(display);
            std::this_thread::sleep_for(s.pause);
        }
        XSync(display, False);
        done.store(true);
    }

    Display* display;
    std::vector<PointerStep> steps;
    std::atomic<bool> done{false};
    std::thread thread; // last: it starts once the rest is made
};

// An 8-bit channel from a TrueColor pixel through the visual's mask for it.
uint32_t channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0)
        return 0;
    int shift = 0;
    while (!((mask >> shift) & 1))
        ++shift;
    const unsigned long bits = mask >> shift;
    const unsigned long value = (pixel >> shift) & bits;
    return static_cast<uint32_t>(value * 255 / bits);
}

class Session {
public:
    Session(Plugin& plugin, const std::string& effectName, const EditorOptions& options)
        : plugin(plugin), effectName(effectName), options(options) {}
    ~Session() {
        if (window)
            XDestroyWindow(display, window);
        if (hand)
            XCloseDisplay(hand);
        if (display)
            XCloseDisplay(display);
        hostDisplay.store(nullptr);
        handDisplay.store(nullptr);
        if (previousHandler)
            XSetErrorHandler(previousHandler);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    int run();

private:
    bool openWindow(Size size);
    void resize(Size to);
    void drainOwnEvents();
    // One round of the host's GUI loop.
    void pass();
    // Passes, kIdleEvery apart, until `done` or the time limit.
    template <class Done> void idleUntil(Clock::time_point limit, Done done);
    bool hasShownWindow();
    PanelPoint panelOnRoot();
    bool checkActions();
    bool writeScreenshot();
    // What the editor changed, as the host heard it: each parameter's last value.
    void reportAutomation();
    void reportEdits();
    void reportParameters();
    void reportProgram();

    Plugin& plugin;
    const std::string& effectName;
    const EditorOptions& options;
    Display* display = nullptr;
    Display* hand = nullptr;
    Window window = 0;
    Size size;
    XErrorHandler previousHandler = nullptr;
};

bool Session::openWindow(Size initial) {
    display = XOpenDisplay(nullptr);
    if (!display) {
        const char* name = std::getenv("DISPLAY");
        std::fprintf(stderr, "vst-render: cannot open the display %s\n",
                     name ? name : "(DISPLAY is not set)");
        return false;
    }
    hostDisplay.store(display);
    previousHandler = XSetErrorHandler(reportXError);
    const int screen = DefaultScreen(display);
    size = initial;
    window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0,
                                 static_cast<unsigned int>(size.width),
                                 static_cast<unsigned int>(size.height), 0,
                                 BlackPixel(display, screen), BlackPixel(display, screen));
    const std::string title = "vst-render: " + effectName;
    XStoreName(display, window, title.c_str());
    XSelectInput(display, window, StructureNotifyMask);
    resize(size); // the fixed-size hints
    XMapRaised(display, window);
    // A window manager may map it later than asked: wait for the server's word.
    const auto limit = Clock::now() + kShowLimit;
    while (Clock::now() < limit) {
        while (XPending(display)) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type == MapNotify && e.xmap.window == window)
                return true;
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
    std::fprintf(stderr, "vst-render: the host's window was not mapped\n");
    return false;
}

void Session::resize(Size to) {
    size = to;
    XSizeHints* hints = XAllocSizeHints();
    if (hints) {
        hints->flags = PMinSize | PMaxSize;
        hints->min_width = hints->max_width = to.width;
        hints->min_height = hints->max_height = to.height;
        XSetWMNormalHints(display, window, hints);
        XFree(hints);
    }
    XResizeWindow(display, window, static_cast<unsigned int>(to.width),
                  static_cast<unsigned int>(to.height));
    XSync(display, False);
}

void Session::drainOwnEvents() {
    while (XPending(display)) {
        XEvent e;
        XNextEvent(display, &e);
    }
}

void Session::pass() {
    plugin.dispatch(vst::effEditIdle);
    if (plugin.wantsIdle())
        plugin.idle();
    if (auto request = plugin.takeWindowSizeRequest())
        resize({request->width, request->height});
    drainOwnEvents();
}

template <class Done> void Session::idleUntil(Clock::time_point limit, Done done) {
    auto due = Clock::now();
    while (!done() && Clock::now() < limit) {
        pass();
        due = std::max(due + kIdleEvery, Clock::now());
        std::this_thread::sleep_until(due);
    }
}

// Whether the plug-in has mapped a window inside the host's.
bool Session::hasShownWindow() {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return false;
    bool shown = false;
    for (unsigned int i = 0; i < count && !shown; ++i) {
        XWindowAttributes a;
        shown = XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable;
    }
    if (children)
        XFree(children);
    return shown;
}

PanelPoint Session::panelOnRoot() {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {x, y};
}

bool Session::checkActions() {
    const auto inside = [&](PanelPoint p) {
        return p.x >= 0 && p.y >= 0 && p.x < size.width && p.y < size.height;
    };
    for (const PointerAction& a : options.actions) {
        if (!inside(a.at) || (a.kind == PointerAction::kDrag && !inside(a.to))) {
            std::fprintf(stderr, "vst-render: the point %d,%d%s is outside the %dx%d panel\n",
                         inside(a.at) ? a.to.x : a.at.x, inside(a.at) ? a.to.y : a.at.y,
                         a.kind == PointerAction::kDrag ? " of a drag" : "", size.width,
                         size.height);
            return false;
        }
    }
    return true;
}

// The window as the server shows it, the plug-in's window inside it included; written beside
// the target and renamed over it once complete.
bool Session::writeScreenshot() {
    XSync(display, False);
    Visual* visual = DefaultVisual(display, DefaultScreen(display));
    if (visual->c_class != TrueColor) {
        std::fprintf(stderr, "vst-render: the screen is not TrueColor: no screenshot\n");
        return false;
    }
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned int>(size.width),
                              static_cast<unsigned int>(size.height), AllPlanes, ZPixmap);
    if (!image) {
        std::fprintf(stderr, "vst-render: cannot read the window's pixels (is it wholly on the "
                             "screen?)\n");
        return false;
    }
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.width, size.height);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; data && y < size.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < size.width; ++x) {
            const unsigned long px = XGetPixel(image, x, y);
            row[x] = channel(px, visual->red_mask) << 16 | channel(px, visual->green_mask) << 8 |
                     channel(px, visual->blue_mask);
        }
    }
    XDestroyImage(image);
    cairo_surface_mark_dirty(surface);
    const std::string temp = options.screenshot + ".part";
    const bool written =
        cairo_surface_write_to_png(surface, temp.c_str()) == CAIRO_STATUS_SUCCESS &&
        std::rename(temp.c_str(), options.screenshot.c_str()) == 0;
    cairo_surface_destroy(surface);
    if (!written) {
        std::remove(temp.c_str());
        std::fprintf(stderr, "vst-render: cannot write %s\n", options.screenshot.c_str());
        return false;
    }
    std::printf("wrote %s: %dx%d\n", options.screenshot.c_str(), size.width, size.height);
    return true;
}

void Session::reportAutomation() {
    std::map<int32_t, std::pair<float, int>> changed; // last value, count
    for (const AutomationCall& call : plugin.getCallbacks().getAutomation()) {
        auto& entry = changed[call.index];
        entry = {call.value, entry.second + 1};
    }
    for (const auto& [index, entry] : changed) {
        // The name is outside input: the buffer is larger than any name a plug-in may write.
        char name[vst::kMaxVendorText] = {};
        plugin.dispatch(vst::effGetParamName, index, 0, name);
        name[sizeof(name) - 1] = '\0';
        std::printf("parameter %d \"%s\" automated to %g (%d change(s))\n", index, name,
                    static_cast<double>(entry.first), entry.second);
    }
}

// Each gesture's bracket as the host heard it, with the automation of its parameter inside.
void Session::reportEdits() {
    std::map<int32_t, int> inside; // parameter -> automation calls since its begin
    for (const EditCall& call : plugin.getCallbacks().getEdits()) {
        switch (call.kind) {
        case EditCall::kBegin:
            inside[call.index] = 0;
            std::printf("edit of parameter %d begun\n", call.index);
            break;
        case EditCall::kAutomate:
            if (auto it = inside.find(call.index); it != inside.end())
                ++it->second;
            break;
        case EditCall::kEnd: {
            auto it = inside.find(call.index);
            std::printf("edit of parameter %d ended after %d automation call(s) of it\n",
                        call.index, it == inside.end() ? 0 : it->second);
            if (it != inside.end())
                inside.erase(it);
            break;
        }
        }
    }
}

void Session::reportParameters() {
    vst::AEffect* effect = plugin.getEffect();
    for (int32_t index : options.reports) {
        if (!effect || index < 0 || index >= effect->numParams)
            continue;
        char text[vst::kMaxVendorText] = {};
        plugin.dispatch(vst::effGetParamDisplay, index, 0, text);
        text[sizeof(text) - 1] = '\0';
        std::printf("parameter %d is %g (\"%s\")\n", index,
                    static_cast<double>(effect->getParameter(effect, index)), text);
    }
}

void Session::reportProgram() {
    if (!options.reportProgram || !plugin.getEffect())
        return;
    // The name is outside input: the buffer is larger than any name a plug-in may write.
    char name[vst::kMaxVendorText] = {};
    const intptr_t program = plugin.dispatch(vst::effGetProgram);
    plugin.dispatch(vst::effGetProgramName, 0, 0, name);
    name[sizeof(name) - 1] = '\0';
    std::printf("program %lld is \"%s\"\n", static_cast<long long>(program), name);
}

int Session::run() {
    vst::AEffect* effect = plugin.getEffect();
    if (!effect || !(effect->flags & vst::effFlagsHasEditor)) {
        std::fprintf(stderr, "vst-render: \"%s\" has no editor (no editor flag)\n",
                     effectName.c_str());
        return 1;
    }
    // Hosts ask before open for the window they make, and again after: some plug-ins know their
    // size only once open.
    const std::optional<Size> before = askRect(plugin);
    if (!openWindow(before.value_or(Size{kFallbackWidth, kFallbackHeight})))
        return 1;
    if (!options.actions.empty()) {
        int event = 0, error = 0, major = 0, minor = 0;
        hand = XOpenDisplay(nullptr);
        if (!hand || !XTestQueryExtension(hand, &event, &error, &major, &minor)) {
            std::fprintf(stderr, "vst-render: the display has no XTest extension\n");
            return 1;
        }
        handDisplay.store(hand);
    }

    const intptr_t opened = plugin.dispatch(
        vst::effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(window)));
    const auto openedAt = Clock::now();
    if (const std::optional<Size> after = askRect(plugin); after && !(*after == size))
        resize(*after);
    else if (!after && !before)
        std::fprintf(stderr,
                     "vst-render: the plug-in tells no editor size; the window stays "
                     "%dx%d\n",
                     size.width, size.height);
    if (auto request = plugin.takeWindowSizeRequest())
        resize({request->width, request->height});

    int status = 0;
    idleUntil(openedAt + kShowLimit, [&] { return hasShownWindow(); });
    if (!hasShownWindow()) {
        if (opened == 0) {
            std::fprintf(stderr, "vst-render: the editor did not open (effEditOpen answered 0 "
                                 "and showed no window)\n");
            status = 1;
        } else {
            std::fprintf(stderr, "vst-render: the plug-in shows no window inside the host's\n");
        }
    }
    auto lastActivity = Clock::now();
    if (status == 0) {
        idleUntil(lastActivity + kSettle, [] { return false; });
        if (vst::AEffect* effect = plugin.getEffect(); effect && !options.automations.empty()) {
            for (const auto& [index, value] : options.automations)
                if (index >= 0 && index < effect->numParams)
                    effect->setParameter(effect, index, value);
            idleUntil(Clock::now() + kSettle, [] { return false; });
        }
        if (!options.actions.empty()) {
            if (!checkActions()) {
                status = 1;
            } else {
                Hand player(hand, scriptFor(options.actions, panelOnRoot()));
                idleUntil(Clock::time_point::max(), [&] { return player.isDone(); });
            }
            lastActivity = Clock::now();
        }
        if (!options.midi.empty() && options.sendMidi) {
            idleUntil(Clock::now() + kSettle, [] { return false; });
            options.sendMidi(options.midi);
            lastActivity = Clock::now();
        }
    }
    if (status == 0) {
        const auto end = std::max(openedAt + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(options.seconds)),
                                  lastActivity + kSettle);
        idleUntil(end, [] { return false; });
        if (!options.screenshot.empty() && !writeScreenshot())
            status = 1;
    }
    plugin.dispatch(vst::effEditClose);
    drainOwnEvents();
    const double open = std::chrono::duration<double>(Clock::now() - openedAt).count();
    std::printf("vst-render: the editor of \"%s\" was open %.2f s at %dx%d, %zu pointer "
                "action(s)\n",
                effectName.c_str(), open, size.width, size.height, options.actions.size());
    reportAutomation();
    reportEdits();
    reportParameters();
    reportProgram();
    return status;
}

} // namespace

int runEditor(Plugin& plugin, const std::string& effectName, const EditorOptions& options) {
    Session session(plugin, effectName, options);
    return session.run();
}

} // namespace vstrender
