// The editor's window on X11: one plain child of the host's window that shows the frame's back
// buffer and turns the child's input into the frame's ordered event stream.
//
// The window opens a Display connection of its own on the thread that opens it; only that
// thread makes X calls for it (no XInitThreads). cairo never touches the Display: the back
// buffer is an image surface whose pixels go to the window with XPutImage.
//
// Input: pump() takes only what the connection has already queued; motion events are merged
// (never across a button change), X buttons 4 to 7 become wheel events, times are the server's.
// Keys become key records (the key looked up with Shift and Control masked for what it is, with
// the full state for what it types). The pointer state is never read live. The keyboard focus
// is taken only while a text entry is being edited, and given back when the edit ends. A gesture's
// read may wait, at most its timeout, for the connection to deliver more.
//
// The window or the parent unmapped or destroyed, or the automatic grab of a press broken (a
// grab of someone else's while a button is held), gives the stream a cancel event, so a gesture
// ends as a cancel; a destroyed window's stream then ends.
//
// Popups: one override-redirect window on the root per level, with a pointer and keyboard grab of
// their own on the root (nothing opens when either grab is refused). While one runs, every input
// event is the popup's, in root coordinates; the frame's idle work still runs between events and
// the editor window still repaints. It closes on its own logic (a pick, Escape, a click outside),
// on grab loss, on our windows unmapped or destroyed, and on a move of any window between ours
// and the root. The grabs are released and the popup windows gone before runPopup returns. The
// idle work may close the window, or destroy it: the popup then ends at once, touching nothing.
//
// A file drag: the window owns the drag selection and grabs the pointer and the keyboard on the
// root (nothing starts when it cannot have all three). It speaks the X drag-and-drop protocol
// (XDND, versions 3 to 5) with the drop-aware top-level window under the pointer and offers the
// file as a text/uri-list; a window without XdndAware gets nothing, our own windows included.
// Escape cancels; a release drops when the target accepted; a target that leaves a position or
// the drop unanswered for the drag's timeout ends the drag. No idle work runs meanwhile (the
// window still repaints what is exposed), and the grabs and the selection are let go before
// dragFile returns.
//
// The host may destroy its window (and with it ours) before it closes the editor: an error
// handler of our own swallows the errors on our connections (and passes every other one to the
// handler that was there before), and the DestroyNotify of our window or the parent is tracked,
// so no request targets a window that is gone. close() is safe twice and in any order.
#pragma once

#include "platform/gui/Frame.h"

#include <deque>
#include <memory>

// Xlib's own types, so that users of the window need not include Xlib.h (its macros collide).
struct _XDisplay;
union _XEvent;

namespace gui::x11 {

class CX11Window : public IPlatformFrame, public CEventStream {
public:
    // A child of `parent` of the frame's size, mapped; null when the display cannot be opened,
    // the parent does not exist or its visual is not one we can copy our pixels to.
    static std::unique_ptr<CX11Window> open(CFrame& frame, unsigned long parent);
    ~CX11Window() override;
    CX11Window(const CX11Window&) = delete;
    CX11Window& operator=(const CX11Window&) = delete;

    // Takes what the connection has queued into the stream; waits on nothing.
    void pump();
    // Copies the parts the frame repainted (everything after a map, expose or resize) to the
    // window and flushes the connection once.
    void flush();
    void resize(int width, int height);
    // Destroys the child (unless the server already did), discards what is queued and closes
    // the connection; no X call follows.
    void close();
    // Whether we hold the X keyboard focus (only while a text entry is being edited).
    bool hasKeyboardFocus() const { return hasFocus_; }
    // Waits until the server has handled every request made so far (for tests).
    void sync();

    unsigned long getWindow() const { return window_; }
    bool isOpen() const { return display_ != nullptr; }
    // The server destroyed our window (the host destroyed its own).
    bool isGone() const { return gone_; }
    // X errors swallowed on this connection.
    int errorCount() const;

    // IPlatformFrame
    void invalidated(const CRect& rect) override;
    CRect screenBounds() const override;
    CPoint frameOriginOnScreen() const override;
    void runPopup(COptionMenuPopup& popup) override;
    CDragEnd dragFile(const std::string& path, CDragFeedback& feedback) override;
    // How long a drop target may leave the drag unanswered.
    void setDragTimeout(uint32_t ms) { dragTimeoutMs_ = ms; }

    // CEventStream
    CReadResult read(CInputEvent& event, uint32_t timeoutMs) override;

private:
    struct PopupSession;
    struct DragSession;

    CX11Window(CFrame& frame, _XDisplay* display, unsigned long parent);
    void take(_XEvent& xe);
    void cancelGesture();
    // What the stream holds, moved to `to` in root coordinates (for a popup or a drag).
    void moveQueuedInput(std::deque<CInputEvent>& to);
    void push(const CInputEvent& event);
    void put(const CRect& rect);
    // Holds the keyboard focus exactly while a text entry of the frame is being edited.
    void followTextFocus();

    CFrame* frame_;
    _XDisplay* display_;
    unsigned long parent_;
    unsigned long window_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool gone_ = false;
    bool fullRepaint_ = true;
    bool hasFocus_ = false;
    unsigned long previousFocus_ = 0;
    std::vector<CRect> dirty_;
    std::deque<CInputEvent> events_;
    long held_ = 0;                 // buttons held, as the last pointer event told
    PopupSession* popup_ = nullptr; // the popup running (on runPopup's stack)
    DragSession* drag_ = nullptr;   // the drag running (on dragFile's stack)
    uint32_t dragTimeoutMs_ = 3000;
};

} // namespace gui::x11
