// The editor's window on X11 (see X11Window.h).
#include "platform/gui/x11/X11Window.h"

#include "platform/gui/OptionMenu.h"
#include "platform/gui/TextEdit.h"
#include "platform/gui/x11/X11Keys.h"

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
struct ErrorTrap {
    std::mutex lock;
    std::vector<std::pair<Display*, int>> displays;
    XErrorHandler previous = nullptr;
};
ErrorTrap& trap() {
    static ErrorTrap t;
    return t;
}

int onXError(Display* display, XErrorEvent* error) {
    XErrorHandler previous;
    {
        std::lock_guard<std::mutex> guard(trap().lock);
        for (auto& [d, count] : trap().displays) {
            if (d == display) {
                ++count;
                return 0;
            }
        }
        previous = trap().previous;
    }
    // Never back into ourselves, however the handlers were stacked.
    return previous && previous != onXError ? previous(display, error) : 0;
}

void watch(Display* display) {
    std::lock_guard<std::mutex> guard(trap().lock);
    if (trap().displays.empty()) {
        XErrorHandler previous = XSetErrorHandler(onXError);
        trap().previous = previous == onXError ? nullptr : previous;
    }
    trap().displays.emplace_back(display, 0);
}

void unwatch(Display* display) {
    std::lock_guard<std::mutex> guard(trap().lock);
    auto& list = trap().displays;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const auto& entry) { return entry.first == display; }),
               list.end());
    if (list.empty()) {
        // Someone may have installed a handler after ours: theirs stays.
        XErrorHandler current = XSetErrorHandler(trap().previous);
        if (current != onXError)
            XSetErrorHandler(current);
        trap().previous = nullptr;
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

} // namespace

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
                            ButtonReleaseMask | PointerMotionMask | KeyPressMask | KeyReleaseMask;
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
    // Motion merges with the motion before it; a press or release between them stops that.
    if (event.kind == CInputEvent::kMotion && !events_.empty() &&
        events_.back().kind == CInputEvent::kMotion && events_.back().buttons == event.buttons) {
        events_.back() = event;
        return;
    }
    events_.push_back(event);
}

void CX11Window::take(XEvent& xe) {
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
    case DestroyNotify:
        if (xe.xdestroywindow.window == window_ || xe.xdestroywindow.window == parent_)
            gone_ = true;
        break;
    case ButtonPress:
    case ButtonRelease: {
        if (xe.xbutton.window != window_)
            break;
        const unsigned int b = xe.xbutton.button;
        CInputEvent e;
        e.where = CPoint(xe.xbutton.x, xe.xbutton.y);
        e.time = static_cast<uint32_t>(xe.xbutton.time);
        const long state = toolkitState(xe.xbutton.state);
        if (b >= 4 && b <= 7) {
            // Wheel notches arrive as press and release of buttons 4 to 7: the press is the
            // notch, the release carries nothing.
            if (xe.type != ButtonPress)
                break;
            e.kind = CInputEvent::kWheel;
            e.buttons = state & kModifierMask;
            e.axis = b <= 5 ? CMouseWheelAxis::kVertical : CMouseWheelAxis::kHorizontal;
            e.distance = (b == 4 || b == 7) ? 1.f : -1.f;
        } else {
            // X gives the state before the event; the stream gives it after.
            const long button = toolkitButton(b);
            if (xe.type == ButtonPress) {
                e.kind = CInputEvent::kPress;
                e.buttons = state | button;
            } else {
                e.kind = CInputEvent::kRelease;
                e.buttons = state & ~button;
            }
            if (!button)
                break;
        }
        push(e);
        break;
    }
    case KeyPress:
    case KeyRelease: {
        if (xe.xkey.window != window_)
            break;
        XKeyEvent identityEvent = xe.xkey;
        identityEvent.state &= ~static_cast<unsigned int>(ShiftMask | ControlMask);
        char text[8];
        KeySym identity = NoSymbol;
        KeySym typed = NoSymbol;
        XLookupString(&identityEvent, text, sizeof text, &identity, nullptr);
        XLookupString(&xe.xkey, text, sizeof text, &typed, nullptr);
        CInputEvent e;
        e.kind = xe.type == KeyPress ? CInputEvent::kKeyDown : CInputEvent::kKeyUp;
        e.where = CPoint(xe.xkey.x, xe.xkey.y);
        e.time = static_cast<uint32_t>(xe.xkey.time);
        e.buttons = toolkitState(xe.xkey.state);
        e.key = keyFromX(identity, typed, xe.xkey.state);
        push(e);
        break;
    }
    case MotionNotify: {
        if (xe.xmotion.window != window_)
            break;
        CInputEvent e;
        e.kind = CInputEvent::kMotion;
        e.where = CPoint(xe.xmotion.x, xe.xmotion.y);
        e.time = static_cast<uint32_t>(xe.xmotion.time);
        e.buttons = toolkitState(xe.xmotion.state);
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
    if (!buffer)
        return;
    cairo_surface_t* surface = buffer->getSurface();
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    const CRect r = area.intersection(CRect(0, 0, std::min(w, width_), std::min(h, height_)));
    if (r.isEmpty())
        return;
    cairo_surface_flush(surface);
    XImage* image = XCreateImage(
        display_, DefaultVisual(display_, DefaultScreen(display_)), 24, ZPixmap, 0,
        reinterpret_cast<char*>(cairo_image_surface_get_data(surface)), static_cast<unsigned>(w),
        static_cast<unsigned>(h), 32, cairo_image_surface_get_stride(surface));
    if (!image)
        return;
    image->byte_order = LSBFirst; // cairo's words are in host order, and hosts here are x86_64
    XPutImage(display_, window_, DefaultGC(display_, DefaultScreen(display_)), image, r.left, r.top,
              r.left, r.top, static_cast<unsigned>(r.width()), static_cast<unsigned>(r.height()));
    // The pixels are cairo's: the image must not free them.
    image->data = nullptr;
    XDestroyImage(image);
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

void CX11Window::runPopup(COptionMenuPopup& popup) {
    // Popups on X11 (override-redirect windows with their own grabs) are not built yet: the
    // menu closes without a pick.
    popup.cancel();
}

} // namespace gui::x11
