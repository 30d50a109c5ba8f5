// The frame: the container at the root of an editor's views, with its own picture of itself.
//
// The frame never talks to a window system. Its platform half (a window, next to it; a fake in
// tests) implements IPlatformFrame and feeds it events; the frame paints dirty views into its
// back buffer at idle and tells the platform which part changed. Its host (the editor) hears
// beginEdit / endEdit and runs the idle work that gesture loops ask for.
//
// Gestures: while a view's mouse() runs, getMouseButtons() returns the state at the click on
// its first call and then takes the events of the frame's event stream in order (waiting at most
// the poll time for each), so a click whose release arrives in the same batch acts once. A grab
// or focus loss, an ended stream, or a stream that stays silent for the silence limit (each
// silent read counted as its poll time, at least 1 ms) reads as "released" for the rest of the
// gesture; so does taking the stream away (setEventStream(null))
// when the window goes. No other event is dispatched while a gesture runs, and the frame stays
// alive until the event that started it returns, even when the editor releases it meanwhile.
//
// Threads: the frame and its views are used on one thread, the one that made the frame (the
// host's GUI thread).
#pragma once

#include "platform/gui/Drag.h"
#include "platform/gui/ViewContainer.h"

#include <memory>
#include <optional>
#include <vector>

namespace gui {

class COptionMenuPopup;

class CFrameHost {
public:
    virtual ~CFrameHost() = default;
    virtual void beginEdit(long tag) = 0;
    virtual void endEdit(long tag) = 0;
    // The idle work a gesture loop asks for while the button is held.
    virtual void doIdleStuff() = 0;
    // A key from the window's stream: a host with a key handler of its own (the one the plug-in's
    // host calls too) answers whether it used the key; without one (nullopt) the frame takes it.
    virtual std::optional<bool> windowKey(CKeyCode& /*key*/, bool /*down*/) { return std::nullopt; }
};

class IPlatformFrame {
public:
    virtual ~IPlatformFrame() = default;
    // The back buffer changed inside `rect` (frame coordinates).
    virtual void invalidated(const CRect& rect) = 0;
    // The screen's usable area and the frame's origin on it, for placing popups.
    virtual CRect screenBounds() const = 0;
    virtual CPoint frameOriginOnScreen() const = 0;
    // Shows the popup and drives it until it is done (picked or cancelled); blocks the caller.
    virtual void runPopup(COptionMenuPopup& popup) = 0;
    // Drags the file at `path` (a full path) from where the pointer is, asking `feedback` after
    // every event, until it is dropped or ends otherwise; blocks the caller. A platform without
    // a drag protocol starts nothing.
    virtual CDragEnd dragFile(const std::string& path, CDragFeedback& feedback) {
        (void)path;
        (void)feedback;
        return CDragEnd::kUnsupported;
    }
};

class CFrame : public CViewContainer {
public:
    CFrame(const CRect& size, void* systemWindow, CFrameHost* host);
    ~CFrame() override;

    void* getSystemWindow() const { return systemWindow_; }
    void setPlatform(IPlatformFrame* platform) { platform_ = platform; }
    IPlatformFrame* getPlatform() const { return platform_; }
    void setEventStream(CEventStream* stream) { stream_ = stream; }
    CEventStream* getEventStream() const { return stream_; }
    // An edit still open on the old host (a gesture that the editor's close interrupts) ends
    // there: a host that heard an edit begin always hears it end.
    void setHost(CFrameHost* host);

    bool setSize(int width, int height);
    void setViewSize(const CRect& rect, bool invalidate = true) override;
    CPoint contentOrigin() const override { return {0, 0}; }

    CView* getFocusView() const { return focusView_; }
    // The old focus view loses the focus (looseFocus) after the new one is set.
    void setFocusView(CView* view);

    void beginEdit(long tag);
    void endEdit(long tag);
    // Runs the host's idle work; a call from inside that work is ignored.
    void doIdleStuff();
    // Repaints what is dirty into the back buffer and tells the platform where.
    void idle();
    // Marks a part of the frame (frame coordinates) to be repainted at the next idle.
    void invalidRect(const CRect& rect);
    void drawBackgroundRect(CDrawContext* context, const CRect& rect) override;

    // The platform's entries. Each returns whether the event was used.
    bool dispatchEvent(const CInputEvent& event);
    // Dispatches every event already waiting in the stream.
    void dispatchPending();
    long onKeyDown(CKeyCode& key) override;
    long onKeyUp(CKeyCode& key) override;
    // The wheel without a position goes to the view under the last pointer position.
    bool onWheel(float distance);
    using CViewContainer::onWheel;

    // Reads of the gesture in progress (see above); outside a gesture: no button, the last
    // known pointer position.
    long getMouseButtons();
    void getMouseLocation(CPoint& where) const;
    bool isDoubleClick() const { return gesture_.active && gesture_.doubleClick; }
    bool isInGesture() const { return gesture_.active; }
    void setGestureTiming(uint32_t pollMs, uint32_t silenceLimitMs);
    CPoint getLastPointer() const { return lastPointer_; }

    CDrawContext* getBackBuffer() { return backBuffer_.get(); }
    int getPaintCount() const { return paintCount_; }

    // Containers call this when a view leaves them: the focus and the views the frame points
    // at must not outlive it.
    void viewRemoved(CView* view);

private:
    struct Gesture {
        bool active = false;
        bool firstRead = false;
        bool ended = false;
        bool doubleClick = false;
        long buttons = 0;
        CPoint where;
        uint32_t silentMs = 0;
    };
    struct LastClick {
        bool valid = false;
        long button = 0;
        uint32_t time = 0;
        CPoint where;
    };
    CReadResult readEvent(CInputEvent& event, uint32_t timeoutMs);
    void endGesture();
    void press(const CInputEvent& event);
    void collectDirty(CViewContainer* container, CPoint origin, const CRect& visible,
                      std::vector<CRect>& rects, std::vector<CView*>& views);
    void paint(const CRect& rect);
    // Counts the callers that hold the back buffer now; the buffers a resize replaced meanwhile
    // are kept until the last of them is done.
    struct BufferUse {
        explicit BufferUse(CFrame& f) : frame(f) { ++frame.bufferUsers_; }
        ~BufferUse() {
            if (--frame.bufferUsers_ == 0)
                frame.retiredBuffers_.clear();
        }
        BufferUse(const BufferUse&) = delete;
        BufferUse& operator=(const BufferUse&) = delete;
        CFrame& frame;
    };

    void* systemWindow_;
    CFrameHost* host_;
    std::vector<long> openEdits_; // begun on host_ and not ended yet
    IPlatformFrame* platform_ = nullptr;
    CEventStream* stream_ = nullptr;
    std::optional<CInputEvent> lookahead_;
    std::unique_ptr<COffscreenContext> backBuffer_;
    std::vector<std::unique_ptr<COffscreenContext>> retiredBuffers_;
    int bufferUsers_ = 0;
    CView* focusView_ = nullptr;
    Gesture gesture_;
    LastClick lastClick_;
    CPoint lastPointer_;
    long lastModifiers_ = 0;
    uint32_t pollMs_ = 20;
    uint32_t silenceLimitMs_ = 30000;
    std::vector<CRect> invalidRects_;
    int paintCount_ = 0;
    bool inIdleStuff_ = false;
    bool painting_ = false;
    bool dispatching_ = false;
    bool closing_ = false;
};

} // namespace gui
