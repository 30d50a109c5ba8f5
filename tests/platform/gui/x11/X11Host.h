// What the window tests share: a host of their own on the test's Xvfb, with a plain top-level
// window at a known place (no window manager runs), and a probe of the grabs.
#pragma once

#include "tests/support/Xvfb.h"

#include <X11/Xlib.h>

namespace x11_test {

// Connects to `server` and maps a 300 x 200 host window at x, y; false without a connection.
inline bool openHost(const Xvfb& server, int x, int y, Display*& host, Window& window) {
    host = XOpenDisplay(server.display.c_str());
    if (!host)
        return false;
    window = XCreateSimpleWindow(host, DefaultRootWindow(host), x, y, 300, 200, 0, 0, 0x404040);
    XMapWindow(host, window);
    XSync(host, False);
    return true;
}

// Whether another client can take the pointer and the keyboard (nothing of ours holds them).
inline bool otherClientCanGrab(Display* host) {
    const Window root = DefaultRootWindow(host);
    const int pointer = XGrabPointer(host, root, False, ButtonPressMask, GrabModeAsync,
                                     GrabModeAsync, None, None, CurrentTime);
    const int keyboard =
        XGrabKeyboard(host, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    XUngrabPointer(host, CurrentTime);
    XUngrabKeyboard(host, CurrentTime);
    XSync(host, False);
    return pointer == GrabSuccess && keyboard == GrabSuccess;
}

} // namespace x11_test
