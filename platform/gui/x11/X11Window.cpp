// The editor's window on X11 (see X11Window.h).
#include "platform/gui/x11/X11Window.h"

#include "platform/gui/DragDrop.h"
#include "platform/gui/OptionMenu.h"
#include "platform/gui/TextEdit.h"
#include "platform/gui/x11/X11Keys.h"
#include "platform/os/Clock.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <mutex>
#include <poll.h>
#include <vector>

namespace gui::x11 {

namespace {

// Our connections and the errors swallowed on each. The handler is process-wide in Xlib, so
// it is installed while one of ours is open and hands every other connection's errors on.
//
// Another library may install a handler over ours that hands on to ours; it stays when ours lets
// go, and still calls ours. Ours, installed again, then finds that handler, which calls ours
// back: that inner call goes on to what ours was over before, never round again.
struct ErrorTrap {
    std::mutex lock;
    std::vector<std::pair<Display*, int>> displays;
    XErrorHandler previous = nullptr; // what ours hands on to
    XErrorHandler below = nullptr;    // what the handler over ours, calling ours back, reaches
};
ErrorTrap& trap() {
    static ErrorTrap t;
    return t;
}

int onXError(Display* display, XErrorEvent* error) {
    static thread_local int handingOn = 0;
    XErrorHandler next;
    {
        std::lock_guard<std::mutex> guard(trap().lock);
        for (auto& [d, count] : trap().displays) {
            if (d == display) {
                ++count;
                return 0;
            }
        }
        next = handingOn == 0 ? trap().previous : handingOn == 1 ? trap().below : nullptr;
    }
    // Never back into ourselves, however the handlers were stacked.
    if (!next || next == onXError)
        return 0;
    ++handingOn;
    const int result = next(display, error);
    --handingOn;
    return result;
}

void watch(Display* display) {
    std::lock_guard<std::mutex> guard(trap().lock);
    ErrorTrap& t = trap();
    if (t.displays.empty()) {
        // A handler still kept while ours was not installed means one over ours calls ours.
        XErrorHandler found = XSetErrorHandler(onXError);
        if (found != onXError) {
            t.below = t.previous;
            t.previous = found;
        }
    }
    t.displays.emplace_back(display, 0);
}

void unwatch(Display* display) {
    std::lock_guard<std::mutex> guard(trap().lock);
    ErrorTrap& t = trap();
    auto& list = t.displays;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const auto& entry) { return entry.first == display; }),
               list.end());
    if (list.empty()) {
        XErrorHandler current = XSetErrorHandler(t.previous);
        if (current != onXError) {
            // Someone installed a handler over ours: theirs stays, and calls ours still.
            XSetErrorHandler(current);
        } else {
            t.previous = t.below;
            t.below = nullptr;
        }
    }
}

long toolkitState(unsigned int state) {
    long buttons = 0;
    if (state & Button1Mask)
        buttons |= kLButton;
    if (state & Button2Mask)
        buttons |= kMButton;
    if (state & Button3Mask)
        buttons |= kRButton;
    if (state & ShiftMask)
        buttons |= kShift;
    if (state & ControlMask)
        buttons |= kControl;
    if (state & Mod1Mask)
        buttons |= kAlt;
    return buttons;
}

long toolkitButton(unsigned int button) {
    switch (button) {
    case Button1:
        return kLButton;
    case Button2:
        return kMButton;
    case Button3:
        return kRButton;
    default:
        return 0;
    }
}

// The pixels of a cairo ARGB32 image are 32-bit words 0xAARRGGBB in host order: a TrueColor
// visual of depth 24 with these masks takes them unchanged.
bool canTakeOurPixels(Display* display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || !attributes.visual)
        return false;
    const Visual* v = attributes.visual;
    return attributes.depth == 24 && v->red_mask == 0xff0000 && v->green_mask == 0x00ff00 &&
           v->blue_mask == 0x0000ff;
}

// Motion merges with the motion before it; a press or release between them stops that.
void pushMerged(std::deque<CInputEvent>& events, const CInputEvent& event) {
    if (event.kind == CInputEvent::kMotion && !events.empty() &&
        events.back().kind == CInputEvent::kMotion && events.back().buttons == event.buttons) {
        events.back() = event;
        return;
    }
    events.push_back(event);
}

// A button, motion or key event as the toolkit's, at the event's place in its window or (for a
// popup, whose events all come to the root) on the root. False for what is not input.
bool toInput(XEvent& xe, CInputEvent& e, bool onRoot) {
    switch (xe.type) {
    case ButtonPress:
    case ButtonRelease: {
        const unsigned int b = xe.xbutton.button;
        e.where = onRoot ? CPoint(xe.xbutton.x_root, xe.xbutton.y_root)
                         : CPoint(xe.xbutton.x, xe.xbutton.y);
        e.time = static_cast<uint32_t>(xe.xbutton.time);
        const long state = toolkitState(xe.xbutton.state);
        if (b >= 4 && b <= 7) {
            // Wheel notches arrive as press and release of buttons 4 to 7: the press is the
            // notch, the release carries nothing.
            if (xe.type != ButtonPress)
                return false;
            e.kind = CInputEvent::kWheel;
            e.buttons = state & kModifierMask;
            e.axis = b <= 5 ? CMouseWheelAxis::kVertical : CMouseWheelAxis::kHorizontal;
            e.distance = (b == 4 || b == 7) ? 1.f : -1.f;
            return true;
        }
        // X gives the state before the event; the stream gives it after.
        const long button = toolkitButton(b);
        if (!button)
            return false;
        if (xe.type == ButtonPress) {
            e.kind = CInputEvent::kPress;
            e.buttons = state | button;
        } else {
            e.kind = CInputEvent::kRelease;
            e.buttons = state & ~button;
        }
        return true;
    }
    case KeyPress:
    case KeyRelease: {
        XKeyEvent identityEvent = xe.xkey;
        identityEvent.state &= ~static_cast<unsigned int>(ShiftMask | ControlMask);
        char text[8];
        KeySym identity = NoSymbol;
        KeySym typed = NoSymbol;
        XLookupString(&identityEvent, text, sizeof text, &identity, nullptr);
        XLookupString(&xe.xkey, text, sizeof text, &typed, nullptr);
        e.kind = xe.type == KeyPress ? CInputEvent::kKeyDown : CInputEvent::kKeyUp;
        e.where = onRoot ? CPoint(xe.xkey.x_root, xe.xkey.y_root) : CPoint(xe.xkey.x, xe.xkey.y);
        e.time = static_cast<uint32_t>(xe.xkey.time);
        e.buttons = toolkitState(xe.xkey.state);
        e.key = keyFromX(identity, typed, xe.xkey.state);
        return true;
    }
    case MotionNotify:
        e.kind = CInputEvent::kMotion;
        e.where = onRoot ? CPoint(xe.xmotion.x_root, xe.xmotion.y_root)
                         : CPoint(xe.xmotion.x, xe.xmotion.y);
        e.time = static_cast<uint32_t>(xe.xmotion.time);
        e.buttons = toolkitState(xe.xmotion.state);
        return true;
    default:
        return false;
    }
}

// While a popup or a drag holds the grabs on the root: input goes to `events` in root
// coordinates (`held` follows the buttons), and our grabs' own crossings and focus changes are
// swallowed. Ours end only when we let go: an end before that is a grab taken from us, `lost`.
// False for every other event.
bool takeGrabbedEvent(XEvent& xe, std::deque<CInputEvent>& events, bool& lost, long& held) {
    switch (xe.type) {
    case ButtonPress:
    case ButtonRelease:
    case MotionNotify:
    case KeyPress:
    case KeyRelease: {
        CInputEvent e;
        if (toInput(xe, e, true)) {
            if (e.kind != CInputEvent::kKeyDown && e.kind != CInputEvent::kKeyUp &&
                e.kind != CInputEvent::kWheel)
                held = e.buttons & kButtonMask;
            pushMerged(events, e);
        }
        return true;
    }
    case EnterNotify:
    case LeaveNotify:
        if (xe.xcrossing.mode == NotifyUngrab)
            lost = true;
        return true;
    case FocusIn:
    case FocusOut:
        if (xe.xfocus.mode == NotifyUngrab)
            lost = true;
        return true;
    default:
        return false;
    }
}

// Both grabs on the root, which is always viewable, pointer first; every event then comes to
// the root in root coordinates. False when either is refused (what was had stays to release).
bool grabRoot(Display* d, Window root, bool& pointerGrabbed, bool& keyboardGrabbed) {
    const unsigned int pointerMask =
        ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask;
    pointerGrabbed = XGrabPointer(d, root, False, pointerMask, GrabModeAsync, GrabModeAsync, None,
                                  None, CurrentTime) == GrabSuccess;
    if (!pointerGrabbed)
        return false;
    keyboardGrabbed =
        XGrabKeyboard(d, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    return keyboardGrabbed;
}

// Copies `area` of an image surface (clipped to it and to width x height) to `window`.
void putPixels(Display* display, Window window, cairo_surface_t* surface, const CRect& area,
               int width, int height) {
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    const CRect r = area.intersection(CRect(0, 0, std::min(w, width), std::min(h, height)));
    if (r.isEmpty())
        return;
    cairo_surface_flush(surface);
    XImage* image = XCreateImage(
        display, DefaultVisual(display, DefaultScreen(display)), 24, ZPixmap, 0,
        reinterpret_cast<char*>(cairo_image_surface_get_data(surface)), static_cast<unsigned>(w),
        static_cast<unsigned>(h), 32, cairo_image_surface_get_stride(surface));
    if (!image)
        return;
    image->byte_order = LSBFirst; // cairo's words are in host order, and hosts here are x86_64
    XPutImage(display, window, DefaultGC(display, DefaultScreen(display)), image, r.left, r.top,
              r.left, r.top, static_cast<unsigned>(r.width()), static_cast<unsigned>(r.height()));
    // The pixels are cairo's: the image must not free them.
    image->data = nullptr;
    XDestroyImage(image);
}

} // namespace

// The X side of a running popup. It lives on runPopup's stack; the window points at it so that
// its events reach it and a close tears it down first.
struct CX11Window::PopupSession : CEventStream {
    struct LevelWindow {
        Window window = 0;
        CRect rect;
        bool exposed = false;
    };
    // A window between ours and the root, watched for moves while the popup is open.
    struct Ancestor {
        Window window = 0;
        long mask = 0; // what we selected on it before
        CPoint position;
        bool gone = false;
    };

    PopupSession(CX11Window& owner, COptionMenuPopup& popup) : owner(owner), popup(popup) {}
    bool watchAncestors();
    bool grab();
    void takeQueuedInput();
    void show();
    bool take(XEvent& xe);
    void idleWork();
    void teardown();
    CReadResult read(CInputEvent& event, uint32_t timeoutMs) override;

    bool isAncestor(Window w) const {
        return std::any_of(ancestors.begin(), ancestors.end(),
                           [&](const Ancestor& a) { return a.window == w; });
    }
    LevelWindow* levelWindow(Window w) {
        for (LevelWindow& l : windows)
            if (l.window == w)
                return &l;
        return nullptr;
    }

    CX11Window& owner;
    COptionMenuPopup& popup;
    Window root = 0;
    long rootMask = 0;
    CPoint windowPosition; // ours in the parent
    std::vector<LevelWindow> windows;
    std::vector<Ancestor> ancestors;
    std::deque<CInputEvent> events;
    int shownGeneration = -1;
    bool pointerGrabbed = false;
    bool keyboardGrabbed = false;
    bool lost = false;           // a grab or a window of ours went, or an ancestor moved
    bool ownerDestroyed = false; // the window itself went inside a callback: touch nothing
    bool tornDown = false;
};

// The X side of a running file drag, on dragFile's stack; the window hands it its events first.
struct CX11Window::DragSession {
    static constexpr long kOurVersion = 5;
    static constexpr long kOldestVersion = 3; // the first that tells the drop is finished

    DragSession(CX11Window& owner, CDragFeedback& feedback, std::string uriList)
        : owner(owner), d(owner.display_), feedback(feedback), uriList(std::move(uriList)) {}

    bool start();
    CDragEnd run();
    bool take(XEvent& xe);
    void teardown();

    Window windowAt(CPoint where, long& version);
    void follow(CPoint where, Time time);
    void send(Atom type, long l1, long l2, long l3, long l4);
    void sendPosition(CPoint where, Time time);
    void leave();
    void answer(const XSelectionRequestEvent& request);
    // Waits at most `ms` for the connection; false when the target stayed silent that long.
    bool waitForTarget(uint32_t since);
    CDragEnd drop(Time time);

    CX11Window& owner;
    Display* d;
    CDragFeedback& feedback;
    std::string uriList;
    Window root = 0;
    Atom aware = 0, enter = 0, position = 0, status = 0, leaveAtom = 0, dropAtom = 0, finished = 0,
         selection = 0, copy = 0, uriListType = 0, targets = 0;
    bool pointerGrabbed = false;
    bool keyboardGrabbed = false;
    bool ownsSelection = false;
    bool tornDown = false;
    bool lost = false;
    std::deque<CInputEvent> input; // in root coordinates
    Window target = 0;
    long version = 0;
    bool waitingStatus = false;
    uint32_t statusAsked = 0;
    bool accepted = false;
    bool pending = false;
    CPoint pendingAt;
    Time pendingTime = CurrentTime;
    bool finishedSeen = false;
    long lastButtons = 0;
};

CX11Window::CX11Window(CFrame& frame, Display* display, unsigned long parent)
    : frame_(&frame), display_(display), parent_(parent) {}

std::unique_ptr<CX11Window> CX11Window::open(CFrame& frame, unsigned long parent) {
    if (!parent)
        return nullptr;
    // The host's own connection (if it passed one) belongs to its threads: ours is our own.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    watch(display);
    std::unique_ptr<CX11Window> w(new CX11Window(frame, display, parent));
    if (!canTakeOurPixels(display, parent)) {
        w->close();
        return nullptr;
    }
    const CRect size = frame.getViewSize();
    w->width_ = std::max(1, size.width());
    w->height_ = std::max(1, size.height());

    XSetWindowAttributes attributes{};
    // No background: the server leaves exposed parts as they are until we paint them.
    attributes.background_pixmap = None;
    attributes.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask |
                            ButtonReleaseMask | PointerMotionMask | KeyPressMask | KeyReleaseMask |
                            LeaveWindowMask | FocusChangeMask;
    w->window_ =
        XCreateWindow(display, parent, 0, 0, w->width_, w->height_, 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWBackPixmap | CWEventMask, &attributes);
    // The parent's destruction takes ours with it; we want to hear of either.
    XSelectInput(display, parent, StructureNotifyMask);
    XMapWindow(display, w->window_);
    XSync(display, False);
    if (w->errorCount() > 0) {
        // The parent did not exist (or went while we made the child).
        w->close();
        return nullptr;
    }
    return w;
}

CX11Window::~CX11Window() {
    close();
    if (popup_)
        popup_->ownerDestroyed = true;
}

int CX11Window::errorCount() const {
    std::lock_guard<std::mutex> guard(trap().lock);
    for (const auto& [d, count] : trap().displays)
        if (d == display_)
            return count;
    return 0;
}

void CX11Window::close() {
    if (!display_)
        return;
    frame_ = nullptr;
    // A popup open (closed from inside its own loop's idle work) lets go of its grabs and
    // windows first; it ends at its next read.
    if (popup_)
        popup_->teardown();
    if (drag_)
        drag_->teardown();
    // A DestroyNotify may still be waiting: read it before deciding to destroy.
    XSync(display_, False);
    while (XPending(display_) > 0) {
        XEvent xe;
        XNextEvent(display_, &xe);
        if (xe.type == DestroyNotify &&
            (xe.xdestroywindow.window == window_ || xe.xdestroywindow.window == parent_))
            gone_ = true;
    }
    if (window_ && !gone_)
        XDestroyWindow(display_, window_);
    if (!gone_)
        XSelectInput(display_, parent_, NoEventMask);
    // Anything the server still sends about our windows is dropped with the connection.
    XSync(display_, True);
    unwatch(display_);
    XCloseDisplay(display_);
    display_ = nullptr;
    window_ = 0;
    events_.clear();
    dirty_.clear();
}

void CX11Window::sync() {
    if (display_)
        XSync(display_, False);
}

void CX11Window::push(const CInputEvent& event) {
    pushMerged(events_, event);
}

void CX11Window::cancelGesture() {
    CInputEvent e;
    e.kind = CInputEvent::kCancel;
    events_.push_back(e);
    held_ = 0;
}

void CX11Window::take(XEvent& xe) {
    // A popup takes every input event and what tells of its own windows; the rest is ours as
    // always, except that no input is queued for the frame meanwhile.
    if (popup_ && popup_->take(xe))
        return;
    if (drag_ && drag_->take(xe))
        return;
    switch (xe.type) {
    case Expose:
    case MapNotify:
        if (xe.xany.window == window_)
            fullRepaint_ = true;
        break;
    case ConfigureNotify:
        if (xe.xconfigure.window == window_) {
            width_ = xe.xconfigure.width;
            height_ = xe.xconfigure.height;
            fullRepaint_ = true;
        }
        break;
    case UnmapNotify:
        if (xe.xunmap.window == window_ || xe.xunmap.window == parent_)
            cancelGesture();
        break;
    case DestroyNotify:
        if ((xe.xdestroywindow.window == window_ || xe.xdestroywindow.window == parent_) &&
            !gone_) {
            gone_ = true;
            cancelGesture();
        }
        break;
    case LeaveNotify:
        // Someone else's grab (or the end of ours by the server) while a button is held: the
        // press's automatic grab is broken and the release will never come to us.
        if (xe.xcrossing.window == window_ && held_ &&
            (xe.xcrossing.mode == NotifyGrab || xe.xcrossing.mode == NotifyUngrab))
            cancelGesture();
        break;
    case FocusOut:
        if (xe.xfocus.window == window_ && held_ && xe.xfocus.mode == NotifyGrab)
            cancelGesture();
        break;
    case ButtonPress:
    case ButtonRelease:
    case KeyPress:
    case KeyRelease:
    case MotionNotify: {
        if (xe.xany.window != window_ || popup_)
            break;
        CInputEvent e;
        if (!toInput(xe, e, false))
            break;
        if (e.kind == CInputEvent::kPress || e.kind == CInputEvent::kRelease ||
            e.kind == CInputEvent::kMotion)
            held_ = e.buttons & kButtonMask;
        push(e);
        break;
    }
    default:
        break;
    }
}

void CX11Window::pump() {
    if (!display_)
        return;
    // XPending reads what the socket holds without waiting for more.
    while (XPending(display_) > 0) {
        XEvent xe;
        XNextEvent(display_, &xe);
        take(xe);
    }
}

CReadResult CX11Window::read(CInputEvent& event, uint32_t timeoutMs) {
    if (events_.empty() && display_ && !gone_) {
        pump();
        if (events_.empty() && timeoutMs > 0) {
            XFlush(display_);
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(std::min<uint32_t>(timeoutMs, 1u << 30))) > 0)
                pump();
        }
    }
    if (!events_.empty()) {
        event = events_.front();
        events_.pop_front();
        return CReadResult::kEvent;
    }
    return (!display_ || gone_) ? CReadResult::kEnded : CReadResult::kTimeout;
}

void CX11Window::invalidated(const CRect& rect) {
    dirty_.push_back(rect);
}

void CX11Window::put(const CRect& area) {
    CDrawContext* buffer = frame_ ? frame_->getBackBuffer() : nullptr;
    if (buffer)
        putPixels(display_, window_, buffer->getSurface(), area, width_, height_);
}

void CX11Window::flush() {
    if (!display_)
        return;
    if (!gone_) {
        if (fullRepaint_)
            put(CRect(0, 0, width_, height_));
        else
            for (const CRect& r : dirty_)
                put(r);
    }
    fullRepaint_ = false;
    dirty_.clear();
    followTextFocus();
    XFlush(display_);
}

void CX11Window::followTextFocus() {
    auto* entry = frame_ ? dynamic_cast<CTextEdit*>(frame_->getFocusView()) : nullptr;
    const bool editing = entry && entry->isEditing() && !gone_;
    if (editing == hasFocus_)
        return;
    hasFocus_ = editing;
    if (editing) {
        // The host's keys stay the host's except while an entry is being typed into.
        Window previous = None;
        int revert = RevertToParent;
        XGetInputFocus(display_, &previous, &revert);
        previousFocus_ = previous == window_ ? PointerRoot : previous;
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    } else if (!gone_) {
        // Back to whoever had it; a window that has gone since costs a swallowed error, so
        // ask for the pointer's root in that case.
        XSetInputFocus(display_, previousFocus_ == None ? PointerRoot : previousFocus_,
                       RevertToPointerRoot, CurrentTime);
    }
}

void CX11Window::resize(int width, int height) {
    if (!display_ || gone_ || width <= 0 || height <= 0)
        return;
    XResizeWindow(display_, window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
    width_ = width;
    height_ = height;
    fullRepaint_ = true;
}

CRect CX11Window::screenBounds() const {
    if (!display_)
        return CRect();
    const int screen = DefaultScreen(display_);
    return CRect(0, 0, DisplayWidth(display_, screen), DisplayHeight(display_, screen));
}

CPoint CX11Window::frameOriginOnScreen() const {
    if (!display_ || gone_)
        return CPoint();
    int x = 0;
    int y = 0;
    Window child;
    XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return CPoint(x, y);
}

// The popup.

bool CX11Window::PopupSession::watchAncestors() {
    Display* d = owner.display_;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, owner.window_, &a))
        return false;
    windowPosition = CPoint(a.x, a.y);
    // Every window from the parent up, short of the root, tells us of its moves meanwhile; each
    // gets back what we had selected on it (the parent keeps its StructureNotify).
    Window w = owner.parent_;
    while (w && w != root) {
        if (!XGetWindowAttributes(d, w, &a))
            return false;
        Ancestor an;
        an.window = w;
        an.mask = a.your_event_mask;
        an.position = CPoint(a.x, a.y);
        ancestors.push_back(an);
        XSelectInput(d, w, an.mask | StructureNotifyMask);
        Window r = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(d, w, &r, &parent, &children, &n))
            return false;
        if (children)
            XFree(children);
        w = parent;
    }
    // The end of our keyboard grab by anyone but us shows as a focus change on the grab window.
    if (!XGetWindowAttributes(d, root, &a))
        return false;
    rootMask = a.your_event_mask;
    XSelectInput(d, root, rootMask | FocusChangeMask);
    return true;
}

bool CX11Window::PopupSession::grab() {
    // Both are asked before anything is shown.
    return grabRoot(owner.display_, root, pointerGrabbed, keyboardGrabbed);
}

void CX11Window::PopupSession::takeQueuedInput() {
    // What came before the popup opened (the release of the opening click, say) is read by the
    // popup, in order, as if it had come to the root.
    owner.moveQueuedInput(events);
}

void CX11Window::moveQueuedInput(std::deque<CInputEvent>& to) {
    const CPoint origin = frameOriginOnScreen();
    for (CInputEvent e : events_) {
        e.where.offset(origin.x, origin.y);
        to.push_back(e);
    }
    events_.clear();
}

void CX11Window::PopupSession::show() {
    Display* d = owner.display_;
    const int count = popup.isDone() ? 0 : popup.levelCount();
    while (static_cast<int>(windows.size()) > count) {
        // Ours to destroy: its unmap and destroy no longer name a level.
        XDestroyWindow(d, windows.back().window);
        windows.pop_back();
    }
    const bool changed = popup.generation() != shownGeneration;
    shownGeneration = popup.generation();
    for (int i = 0; i < count; ++i) {
        const CRect rect = popup.level(i).rect;
        bool paint = changed;
        if (i >= static_cast<int>(windows.size())) {
            XSetWindowAttributes attributes{};
            attributes.override_redirect = True;
            attributes.background_pixmap = None;
            attributes.save_under = True;
            attributes.event_mask = ExposureMask | StructureNotifyMask;
            LevelWindow l;
            l.rect = rect;
            l.window = XCreateWindow(
                d, root, rect.left, rect.top, static_cast<unsigned>(std::max(1, rect.width())),
                static_cast<unsigned>(std::max(1, rect.height())), 0, CopyFromParent, InputOutput,
                CopyFromParent, CWOverrideRedirect | CWBackPixmap | CWSaveUnder | CWEventMask,
                &attributes);
            XMapRaised(d, l.window);
            windows.push_back(l);
            paint = true;
        } else if (windows[static_cast<size_t>(i)].rect != rect) {
            windows[static_cast<size_t>(i)].rect = rect;
            XMoveResizeWindow(d, windows[static_cast<size_t>(i)].window, rect.left, rect.top,
                              static_cast<unsigned>(std::max(1, rect.width())),
                              static_cast<unsigned>(std::max(1, rect.height())));
            XRaiseWindow(d, windows[static_cast<size_t>(i)].window);
            paint = true;
        }
        LevelWindow& l = windows[static_cast<size_t>(i)];
        if (!paint && !l.exposed)
            continue;
        l.exposed = false;
        COffscreenContext picture(std::max(1, rect.width()), std::max(1, rect.height()));
        popup.drawLevel(i, &picture);
        putPixels(d, l.window, picture.getSurface(), CRect(0, 0, rect.width(), rect.height()),
                  rect.width(), rect.height());
    }
    XFlush(d);
}

bool CX11Window::PopupSession::take(XEvent& xe) {
    if (takeGrabbedEvent(xe, events, lost, owner.held_))
        return true;
    switch (xe.type) {
    case Expose:
        if (LevelWindow* l = levelWindow(xe.xexpose.window)) {
            l->exposed = true;
            return true;
        }
        return false;
    case UnmapNotify:
        if (levelWindow(xe.xunmap.window) || xe.xunmap.window == owner.window_ ||
            isAncestor(xe.xunmap.window))
            lost = true;
        return levelWindow(xe.xunmap.window) != nullptr;
    case DestroyNotify: {
        const Window w = xe.xdestroywindow.window;
        if (LevelWindow* l = levelWindow(w)) {
            // Someone else's doing: the server already took it.
            l->window = 0;
            lost = true;
            windows.erase(windows.begin() + (l - windows.data()));
            return true;
        }
        for (Ancestor& a : ancestors)
            if (a.window == w) {
                a.gone = true;
                lost = true;
            }
        if (w == owner.window_)
            lost = true;
        return false; // the window marks itself gone
    }
    case ConfigureNotify: {
        // A window manager's synthetic notice is in root coordinates: the real one of the same
        // move reaches us as well.
        if (xe.xconfigure.send_event || levelWindow(xe.xconfigure.window))
            return levelWindow(xe.xconfigure.window) != nullptr;
        const CPoint at(xe.xconfigure.x, xe.xconfigure.y);
        if (xe.xconfigure.window == owner.window_ && at != windowPosition)
            lost = true;
        for (const Ancestor& a : ancestors)
            if (a.window == xe.xconfigure.window && xe.xconfigure.event == a.window &&
                at != a.position)
                lost = true;
        return false;
    }
    case GravityNotify:
    case ReparentNotify:
        // Both move a window on the screen without a ConfigureNotify of it.
        if (xe.xany.window == owner.window_ || isAncestor(xe.xany.window))
            lost = true;
        return false;
    default:
        return false;
    }
}

void CX11Window::PopupSession::idleWork() {
    // Queued updates still reach the controls and the editor window stays painted; the work may
    // close the window (and destroy it) under us.
    if (CFrame* frame = owner.frame_)
        frame->doIdleStuff();
    if (ownerDestroyed || !owner.display_)
        return;
    if (CFrame* frame = owner.frame_)
        frame->idle();
    if (ownerDestroyed || !owner.display_)
        return;
    owner.flush();
}

CReadResult CX11Window::PopupSession::read(CInputEvent& event, uint32_t timeoutMs) {
    bool waited = false;
    for (;;) {
        if (ownerDestroyed || !owner.display_ || owner.gone_)
            return CReadResult::kEnded;
        owner.pump();
        if (lost) {
            event = CInputEvent{};
            event.kind = CInputEvent::kCancel;
            return CReadResult::kEvent;
        }
        show();
        if (!events.empty()) {
            event = events.front();
            events.pop_front();
            return CReadResult::kEvent;
        }
        if (waited || timeoutMs == 0)
            return CReadResult::kTimeout;
        idleWork();
        if (ownerDestroyed || !owner.display_)
            return CReadResult::kEnded;
        owner.pump();
        if (!events.empty() || lost)
            continue;
        XFlush(owner.display_);
        pollfd fd{ConnectionNumber(owner.display_), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(std::min<uint32_t>(timeoutMs, 1u << 30)));
        waited = true;
    }
}

void CX11Window::PopupSession::teardown() {
    if (tornDown)
        return;
    tornDown = true;
    Display* d = owner.display_;
    if (!d)
        return;
    const bool gone = owner.gone_;
    for (const Ancestor& a : ancestors)
        if (!a.gone && !(gone && a.window == owner.parent_))
            XSelectInput(d, a.window, a.mask);
    XSelectInput(d, root, rootMask);
    if (keyboardGrabbed)
        XUngrabKeyboard(d, CurrentTime);
    if (pointerGrabbed)
        XUngrabPointer(d, CurrentTime);
    for (const LevelWindow& l : windows)
        XDestroyWindow(d, l.window);
    windows.clear();
    // The listener runs next and may grab or open something of its own: the server has let go
    // of ours by then.
    XSync(d, False);
}

void CX11Window::runPopup(COptionMenuPopup& popup) {
    if (!display_ || gone_ || popup_ || popup.isDone() || popup.levelCount() == 0 ||
        !canTakeOurPixels(display_, DefaultRootWindow(display_))) {
        popup.cancel();
        return;
    }
    PopupSession session(*this, popup);
    session.root = DefaultRootWindow(display_);
    popup_ = &session;
    if (!session.watchAncestors() || !session.grab()) {
        // Refused (someone else holds a grab): nothing was shown, nothing stays held.
        session.teardown();
        popup_ = nullptr;
        popup.cancel();
        return;
    }
    session.takeQueuedInput();
    session.show();
    popup.run(session);
    if (session.ownerDestroyed)
        return;
    session.teardown();
    popup_ = nullptr;
}

// The file drag.

bool CX11Window::DragSession::start() {
    root = DefaultRootWindow(d);
    const char* names[] = {"XdndAware",      "XdndEnter",     "XdndPosition", "XdndStatus",
                           "XdndLeave",      "XdndDrop",      "XdndFinished", "XdndSelection",
                           "XdndActionCopy", "text/uri-list", "TARGETS"};
    Atom atoms[11];
    if (!XInternAtoms(d, const_cast<char**>(names), 11, False, atoms))
        return false;
    aware = atoms[0];
    enter = atoms[1];
    position = atoms[2];
    status = atoms[3];
    leaveAtom = atoms[4];
    dropAtom = atoms[5];
    finished = atoms[6];
    selection = atoms[7];
    copy = atoms[8];
    uriListType = atoms[9];
    targets = atoms[10];
    XSetSelectionOwner(d, selection, owner.window_, CurrentTime);
    ownsSelection = XGetSelectionOwner(d, selection) == owner.window_;
    if (!ownsSelection)
        return false;
    if (!grabRoot(d, root, pointerGrabbed, keyboardGrabbed))
        return false;
    // What came after the press (motion, even the release) is the drag's, in order.
    owner.moveQueuedInput(input);
    return true;
}

bool CX11Window::DragSession::take(XEvent& xe) {
    if (takeGrabbedEvent(xe, input, lost, owner.held_))
        return true;
    switch (xe.type) {
    case ClientMessage: {
        const XClientMessageEvent& m = xe.xclient;
        if (m.format != 32 || static_cast<Window>(m.data.l[0]) != target || !target)
            return m.message_type == status || m.message_type == finished;
        if (m.message_type == status) {
            waitingStatus = false;
            accepted = (m.data.l[1] & 1) != 0;
            return true;
        }
        if (m.message_type == finished) {
            finishedSeen = true;
            return true;
        }
        return false;
    }
    case SelectionRequest:
        if (xe.xselectionrequest.selection != selection)
            return false;
        answer(xe.xselectionrequest);
        return true;
    case SelectionClear:
        if (xe.xselectionclear.selection == selection) {
            ownsSelection = false;
            lost = true;
            return true;
        }
        return false;
    case UnmapNotify:
        if (xe.xunmap.window == owner.window_ || xe.xunmap.window == owner.parent_)
            lost = true;
        return false;
    case DestroyNotify:
        if (xe.xdestroywindow.window == owner.window_ || xe.xdestroywindow.window == owner.parent_)
            lost = true;
        return false; // the window marks itself gone
    default:
        return false;
    }
}

void CX11Window::DragSession::answer(const XSelectionRequestEvent& request) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = d;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = None;
    // An old client names no property: the target's name is the property then.
    const Atom property = request.property != None ? request.property : request.target;
    if (request.target == uriListType) {
        XChangeProperty(d, request.requestor, property, uriListType, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(uriList.data()),
                        static_cast<int>(uriList.size()));
        reply.xselection.property = property;
    } else if (request.target == targets) {
        const Atom offered[] = {targets, uriListType};
        XChangeProperty(d, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), 2);
        reply.xselection.property = property;
    }
    XSendEvent(d, request.requestor, False, NoEventMask, &reply);
}

Window CX11Window::DragSession::windowAt(CPoint where, long& found) {
    // Down from the root through the windows under the point, to the first that says it takes
    // drops.
    Window from = root;
    for (int depth = 0; depth < 64; ++depth) {
        int x = 0;
        int y = 0;
        Window child = None;
        if (!XTranslateCoordinates(d, root, from, where.x, where.y, &x, &y, &child) ||
            child == None)
            return 0;
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, child, aware, 0, 1, False, XA_ATOM, &type, &format, &count,
                               &after, &data) == Success &&
            data) {
            const long v = type == XA_ATOM && format == 32 && count == 1
                               ? static_cast<long>(*reinterpret_cast<Atom*>(data))
                               : 0;
            XFree(data);
            if (v >= kOldestVersion) {
                found = std::min(v, kOurVersion);
                return child;
            }
            if (type == XA_ATOM)
                return 0; // it speaks a version too old to tell us when it is done
        }
        from = child;
    }
    return 0;
}

void CX11Window::DragSession::send(Atom type, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = d;
    e.xclient.window = target;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(owner.window_);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(d, target, False, NoEventMask, &e);
    XFlush(d);
}

void CX11Window::DragSession::sendPosition(CPoint where, Time time) {
    send(position, 0, (static_cast<long>(where.x) << 16) | (where.y & 0xffff),
         static_cast<long>(time), static_cast<long>(copy));
    waitingStatus = true;
    statusAsked = os::nowMs();
    pending = false;
}

void CX11Window::DragSession::leave() {
    if (target)
        send(leaveAtom, 0, 0, 0, 0);
    target = 0;
    accepted = false;
    waitingStatus = false;
    pending = false;
}

void CX11Window::DragSession::follow(CPoint where, Time time) {
    long v = 0;
    const Window under = windowAt(where, v);
    if (under != target) {
        leave();
        if (!under)
            return;
        target = under;
        version = v;
        send(enter, version << 24, static_cast<long>(uriListType), 0, 0);
    }
    if (!target)
        return;
    // One position at a time: the next waits for the answer to this one.
    if (waitingStatus) {
        pending = true;
        pendingAt = where;
        pendingTime = time;
    } else {
        sendPosition(where, time);
    }
}

bool CX11Window::DragSession::waitForTarget(uint32_t since) {
    const uint32_t gone = os::elapsedMs(os::nowMs(), since);
    if (gone >= owner.dragTimeoutMs_)
        return false;
    XFlush(d);
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(std::min<uint32_t>(owner.dragTimeoutMs_ - gone, 20)));
    return true;
}

CDragEnd CX11Window::DragSession::drop(Time time) {
    // The answer to the last position decides.
    while (waitingStatus || pending) {
        if (!waitingStatus && pending)
            sendPosition(pendingAt, pendingTime);
        owner.pump();
        if (lost || owner.gone_ || !owner.display_) {
            leave();
            return CDragEnd::kCancelled;
        }
        if (waitingStatus && !waitForTarget(statusAsked)) {
            leave();
            return CDragEnd::kTimedOut;
        }
    }
    if (!target || !accepted) {
        leave();
        return CDragEnd::kNoTarget;
    }
    send(dropAtom, 0, static_cast<long>(time), 0, 0);
    // The target asks for the data now; it is done when it says so.
    const uint32_t dropped = os::nowMs();
    while (!finishedSeen) {
        owner.pump();
        if (finishedSeen)
            break;
        if (lost || owner.gone_ || !owner.display_) {
            target = 0;
            return CDragEnd::kCancelled;
        }
        if (!waitForTarget(dropped)) {
            target = 0;
            return CDragEnd::kTimedOut;
        }
    }
    target = 0;
    return CDragEnd::kDropped;
}

CDragEnd CX11Window::DragSession::run() {
    for (;;) {
        owner.pump();
        if (lost || owner.gone_ || !owner.display_) {
            leave();
            return CDragEnd::kCancelled;
        }
        if (!waitingStatus && pending)
            sendPosition(pendingAt, pendingTime);
        if (!input.empty()) {
            const CInputEvent e = input.front();
            input.pop_front();
            bool escape = false;
            switch (e.kind) {
            case CInputEvent::kMotion:
            case CInputEvent::kPress:
            case CInputEvent::kRelease:
                lastButtons = e.buttons;
                follow(e.where, e.time);
                break;
            case CInputEvent::kKeyDown:
                escape = e.key.virt == kVKeyEscape;
                break;
            default:
                break;
            }
            const long buttons = e.kind == CInputEvent::kKeyDown || e.kind == CInputEvent::kKeyUp
                                     ? (lastButtons & kButtonMask) | (e.buttons & kModifierMask)
                                     : e.buttons;
            const CDragStep step = feedback.queryContinue(escape, buttons);
            if (step == CDragStep::kCancel) {
                leave();
                return CDragEnd::kCancelled;
            }
            if (step == CDragStep::kDrop)
                return drop(static_cast<Time>(e.time));
            continue;
        }
        if (waitingStatus && !waitForTarget(statusAsked)) {
            leave();
            return CDragEnd::kTimedOut;
        }
        // Exposed parts of the editor window are painted again; nothing else runs meanwhile.
        owner.flush();
        if (!waitingStatus) {
            pollfd fd{ConnectionNumber(d), POLLIN, 0};
            poll(&fd, 1, 20);
        }
    }
}

void CX11Window::DragSession::teardown() {
    if (tornDown)
        return;
    tornDown = true;
    if (!owner.display_)
        return;
    if (keyboardGrabbed)
        XUngrabKeyboard(d, CurrentTime);
    if (pointerGrabbed)
        XUngrabPointer(d, CurrentTime);
    if (ownsSelection && XGetSelectionOwner(d, selection) == owner.window_)
        XSetSelectionOwner(d, selection, None, CurrentTime);
    XSync(d, False);
    // The buttons as the drag last saw them: a release it took is no longer held.
    owner.held_ = lastButtons & kButtonMask;
}

CDragEnd CX11Window::dragFile(const std::string& path, CDragFeedback& feedback) {
    if (!display_ || gone_ || popup_ || drag_ || path.empty() || path[0] != '/')
        return CDragEnd::kRefused;
    DragSession session(*this, feedback, fileUriList(path));
    session.lastButtons = held_;
    drag_ = &session;
    CDragEnd end = CDragEnd::kRefused;
    if (session.start())
        end = session.run();
    session.teardown();
    drag_ = nullptr;
    return end;
}

} // namespace gui::x11
