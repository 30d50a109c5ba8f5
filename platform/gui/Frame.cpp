// The frame: event dispatch, the gesture's ordered reads, focus, and repainting at idle.
#include "platform/gui/Frame.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace gui {

CFrame::CFrame(const CRect& size, void* systemWindow, CFrameHost* host)
    : CViewContainer(size, nullptr), systemWindow_(systemWindow), host_(host) {
    // The base gets a null parent, so the root names itself as its own frame.
    frame_ = this;
    backgroundColor_ = kBlackCColor;
    backBuffer_ = std::make_unique<COffscreenContext>(size.width(), size.height());
}

CFrame::~CFrame() {
    // Set before releaseAll, so that a viewRemoved call made while the frame empties returns at
    // once. The focus is cleared here without a looseFocus call.
    closing_ = true;
    focusView_ = nullptr;
    releaseAll(true);
}

bool CFrame::setSize(int width, int height) {
    if (width <= 0 || height <= 0)
        return false;
    setViewSize(CRect(size_.left, size_.top, size_.left + width, size_.top + height));
    return true;
}

// Only width and height decide about the buffer: a frame that just moves keeps it, a resized one
// gets a new buffer that still has to be painted. With invalidate false nothing here asks for that
// repaint.
void CFrame::setViewSize(const CRect& rect, bool invalidate) {
    size_ = rect;
    mouseableArea_ = rect;
    if (!backBuffer_ || backBuffer_->getWidth() != rect.width() ||
        backBuffer_->getHeight() != rect.height()) {
        // A view that resizes the frame inside its own click or drawing (a panel flip) still
        // draws into the buffer it was handed: that one goes when the event or paint is done.
        if (backBuffer_ && bufferUsers_ > 0)
            retiredBuffers_.push_back(std::move(backBuffer_));
        backBuffer_ = std::make_unique<COffscreenContext>(rect.width(), rect.height());
    }
    if (invalidate)
        setDirty(true);
}

void CFrame::setFocusView(CView* view) {
    if (view == focusView_)
        return;
    CView* old = focusView_;
    focusView_ = view;
    if (old) {
        // looseFocus may lead to the old view being removed, so a reference holds it until the
        // call returns.
        CKeep<CView> keep(old);
        old->looseFocus();
    }
}

// Walks from the focus view up through its parents, so removing a container also clears a focus
// held deep inside it. This needs the parent links still in place when it is called. looseFocus is
// not called.
void CFrame::viewRemoved(CView* view) {
    if (closing_)
        return;
    for (CView* v = focusView_; v; v = v->getParentView()) {
        if (v == view) {
            focusView_ = nullptr;
            break;
        }
    }
}

void CFrame::setHost(CFrameHost* host) {
    if (host == host_)
        return;
    CFrameHost* old = host_;
    host_ = host;
    // The list is emptied and host_ replaced before the old host is called, so a call back into
    // the frame already sees the new state. Edits end in reverse order, the innermost first.
    std::vector<long> open;
    open.swap(openEdits_);
    if (old)
        for (auto tag = open.rbegin(); tag != open.rend(); ++tag)
            old->endEdit(*tag);
}

void CFrame::beginEdit(long tag) {
    if (!host_)
        return;
    openEdits_.push_back(tag);
    host_->beginEdit(tag);
}

void CFrame::endEdit(long tag) {
    if (!host_)
        return;
    // Searches from the back, so with {5, 7, 5} open, ending 5 erases the last one.
    // std::next(open).base() turns the reverse iterator into a forward one at the same element.
    // The host is told even when no open edit matches.
    const auto open = std::find(openEdits_.rbegin(), openEdits_.rend(), tag);
    if (open != openEdits_.rend())
        openEdits_.erase(std::next(open).base());
    host_->endEdit(tag);
}

void CFrame::doIdleStuff() {
    if (inIdleStuff_ || !host_)
        return;
    inIdleStuff_ = true;
    host_->doIdleStuff();
    inIdleStuff_ = false;
}

void CFrame::invalidRect(const CRect& rect) {
    // In a 724 x 282 frame, (700, 270, 800, 300) is cut to (700, 270, 724, 282); a part wholly
    // outside is dropped.
    const CRect r = rect.intersection(CRect(0, 0, size_.width(), size_.height()));
    if (!r.isEmpty())
        invalidRects_.push_back(r);
}

void CFrame::drawBackgroundRect(CDrawContext* context, const CRect& rect) {
    if (background_) {
        CViewContainer::drawBackgroundRect(context, rect);
        return;
    }
    // Opaque whatever was asked, so a repaint never shows what was there before.
    context->saveState();
    CColor c = backgroundColor_;
    c.alpha = 255;
    context->setFillColor(c);
    context->fillRect(rect);
    context->restoreState();
}

// Walks the tree below `container`, turning each child's rectangle into frame coordinates with
// `origin` and cutting it to what its ancestors leave visible. With origin (100, 50), a child at
// (10, 10, 30, 30) becomes (110, 60, 130, 80).
void CFrame::collectDirty(CViewContainer* container, CPoint origin, const CRect& visible,
                          std::vector<CRect>& rects, std::vector<CView*>& views) {
    for (CView* child : container->children()) {
        CRect r = child->getViewSize();
        r.offset(origin.x, origin.y);
        r = r.intersection(visible);
        if (child->isDirty()) {
            // A dirty view with no visible part is listed too, so its flag is cleared if this idle
            // paints anything.
            views.push_back(child);
            if (!r.isEmpty())
                rects.push_back(r);
        }
        if (child->isContainer()) {
            auto* c = static_cast<CViewContainer*>(child);
            const CPoint o = c->contentOrigin();
            collectDirty(c, CPoint(origin.x + o.x, origin.y + o.y), r, rects, views);
        }
    }
}

namespace {
// Two rectangles become one when their union covers no more than the two do apart.
void mergeRects(std::vector<CRect>& rects) {
    // The search starts over after each merge, because the grown rectangle may now fit one that
    // was passed over. It ends because each merge leaves one rectangle fewer.
    bool merged = true;
    while (merged) {
        merged = false;
        for (size_t i = 0; i < rects.size() && !merged; ++i) {
            for (size_t j = i + 1; j < rects.size(); ++j) {
                const CRect u = rects[i].unionWith(rects[j]);
                // (0, 0, 10, 10) and (10, 0, 20, 10) merge, as 200 <= 200; moved to (20, 0, 30,
                // 10), the second stays apart, as 300 > 200.
                if (u.area() <= rects[i].area() + rects[j].area()) {
                    rects[i] = u;
                    rects.erase(rects.begin() + static_cast<long>(j));
                    merged = true;
                    break;
                }
            }
        }
    }
}
} // namespace

void CFrame::idle() {
    if (painting_ || !backBuffer_)
        return;
    const CRect all(0, 0, size_.width(), size_.height());
    std::vector<CRect> rects;
    // Taken out before painting, so a part invalidated while views draw waits for the next idle.
    rects.swap(invalidRects_);
    std::vector<CView*> views;
    if (CView::isDirty())
        rects.push_back(all);
    collectDirty(this, CPoint(0, 0), all, rects, views);
    if (rects.empty())
        return;
    mergeRects(rects);
    // A view's drawing may take others out: the dirty ones stay alive until they are cleared.
    for (CView* v : views)
        v->remember();
    painting_ = true;
    {
        // Keeps a buffer that a view's drawing replaces alive until the last rectangle is done.
        // paint() fetches the current buffer anew for each rectangle.
        BufferUse use(*this);
        for (const CRect& r : rects)
            paint(r);
    }
    painting_ = false;
    for (CView* v : views) {
        v->setDirty(false);
        v->forget();
    }
    CView::setDirty(false);
}

void CFrame::paint(const CRect& rect) {
    CDrawContext* ctx = backBuffer_.get();
    ctx->saveState();
    ctx->setOffset(CPoint(0, 0));
    ctx->setClipRect(rect);
    // `rect` is in frame coordinates, while drawRect is given the rectangle moved by the frame's
    // own left and top. The copy is needed because offset() changes the object it is called on.
    CViewContainer::drawRect(ctx, CRect(rect).offset(size_.left, size_.top));
    ctx->restoreState();
    ++paintCount_;
    if (platform_)
        platform_->invalidated(rect);
}

// The single way to take events. A motion merge may have read one event too many; that one comes
// first, or the order of the stream would break.
CReadResult CFrame::readEvent(CInputEvent& event, uint32_t timeoutMs) {
    if (lookahead_) {
        event = *lookahead_;
        lookahead_.reset();
        return CReadResult::kEvent;
    }
    if (!stream_)
        return CReadResult::kEnded;
    return stream_->read(event, timeoutMs);
}

void CFrame::endGesture() {
    // `ended` stays set until the next press, so later reads skip the stream. Modifiers survive:
    // buttons 9 (left and shift) become 8.
    gesture_.ended = true;
    gesture_.buttons &= ~kButtonMask;
}

long CFrame::getMouseButtons() {
    if (!gesture_.active)
        return lastModifiers_;
    // The first call takes nothing from the stream, so the view sees the press even if its release
    // is already queued.
    if (gesture_.firstRead) {
        gesture_.firstRead = false;
        return gesture_.buttons;
    }
    while (!gesture_.ended) {
        CInputEvent e;
        const CReadResult r = readEvent(e, pollMs_);
        if (r == CReadResult::kEnded) {
            endGesture();
            break;
        }
        if (r == CReadResult::kTimeout) {
            // A read that was asked not to wait still counts, or silence would never add up.
            gesture_.silentMs += std::max<uint32_t>(pollMs_, 1);
            // With the default 20 ms poll and 30000 ms limit, 1500 silent reads in a row end the
            // gesture.
            if (gesture_.silentMs >= silenceLimitMs_)
                endGesture();
            // A timeout returns the unchanged state, which gives the view's loop a turn even when
            // nothing moves.
            break;
        }
        gesture_.silentMs = 0;
        if (e.kind == CInputEvent::kCancel) {
            endGesture();
            break;
        }
        if (e.kind != CInputEvent::kPress && e.kind != CInputEvent::kRelease &&
            e.kind != CInputEvent::kMotion)
            continue; // keys and the wheel do not belong to a drag
        // Motions queued behind this one with the same buttons are taken together: a starved
        // loop catches up in one step. A change of the buttons is never merged away.
        while (e.kind == CInputEvent::kMotion) {
            CInputEvent next;
            if (readEvent(next, 0) != CReadResult::kEvent)
                break;
            if (next.kind == CInputEvent::kMotion && next.buttons == e.buttons) {
                e = next;
                continue;
            }
            // An event that cannot be merged is held for the next read. The slot is free here,
            // since readEvent empties it before it turns to the stream.
            lookahead_ = next;
            break;
        }
        gesture_.buttons = e.buttons;
        gesture_.where = e.where;
        lastPointer_ = e.where;
        lastModifiers_ = e.buttons & kModifierMask;
        break;
    }
    return gesture_.buttons;
}

// During a gesture the position moves on only when getMouseButtons takes an event, so both
// describe the same moment.
void CFrame::getMouseLocation(CPoint& where) const {
    where = gesture_.active ? gesture_.where : lastPointer_;
}

void CFrame::setGestureTiming(uint32_t pollMs, uint32_t silenceLimitMs) {
    pollMs_ = pollMs;
    silenceLimitMs_ = silenceLimitMs;
}

void CFrame::press(const CInputEvent& event) {
    const long button = event.buttons & kButtonMask;
    bool doubleClick = false;
    // The time difference is unsigned and stays right when the clock wraps. Presses at 1000 and
    // 1250 ms pair up, at 1000 and 1251 they do not.
    if (lastClick_.valid && lastClick_.button == button &&
        event.time - lastClick_.time <= kDoubleClickMs &&
        std::abs(event.where.x - lastClick_.where.x) <= kDoubleClickSlop &&
        std::abs(event.where.y - lastClick_.where.y) <= kDoubleClickSlop) {
        doubleClick = true;
        lastClick_.valid = false; // a third click starts a new pair
    } else {
        lastClick_ = {true, button, event.time, event.where};
    }

    // A click outside the focus view takes its focus before the clicked view hears of the press.
    if (focusView_ && !focusView_->rectInFrame().pointInside(event.where))
        setFocusView(nullptr);

    // The gesture must be set up before mouse() runs, because the view's first reads answer from
    // it.
    gesture_ = Gesture{};
    gesture_.active = true;
    gesture_.firstRead = true;
    gesture_.doubleClick = doubleClick;
    gesture_.buttons = event.buttons;
    gesture_.where = event.where;
    CPoint where = event.where;
    BufferUse use(*this);
    CViewContainer::mouse(backBuffer_.get(), where, event.buttons);
    gesture_.active = false;
}

bool CFrame::dispatchEvent(const CInputEvent& event) {
    if (gesture_.active || dispatching_)
        return false; // nothing new while a gesture or another dispatch runs
    // The editor may close, and release the frame, inside what this event starts.
    CKeep<CView> keep(this);
    dispatching_ = true;
    bool used = true;
    switch (event.kind) {
    case CInputEvent::kPress:
        lastPointer_ = event.where;
        lastModifiers_ = event.buttons & kModifierMask;
        press(event);
        break;
    case CInputEvent::kRelease:
    case CInputEvent::kMotion:
        lastPointer_ = event.where;
        lastModifiers_ = event.buttons & kModifierMask;
        // Straying over 5 pixels breaks a possible double click: after a click at (100, 100), a
        // motion to (106, 100) does, one to (105, 100) does not.
        if (lastClick_.valid && (std::abs(event.where.x - lastClick_.where.x) > kDoubleClickSlop ||
                                 std::abs(event.where.y - lastClick_.where.y) > kDoubleClickSlop))
            lastClick_.valid = false;
        break;
    case CInputEvent::kWheel: {
        lastPointer_ = event.where;
        BufferUse use(*this);
        used = CViewContainer::onWheel(backBuffer_.get(), event.where, event.axis, event.distance);
        break;
    }
    case CInputEvent::kKeyDown:
    case CInputEvent::kKeyUp: {
        CKeyCode key = event.key;
        const bool down = event.kind == CInputEvent::kKeyDown;
        const std::optional<bool> hostUsed = host_ ? host_->windowKey(key, down) : std::nullopt;
        // A host's answer is final, even when it is "not used"; without one the focus view
        // decides, and a result below zero means unused.
        used = hostUsed ? *hostUsed : (down ? onKeyDown(key) : onKeyUp(key)) >= 0;
        break;
    }
    case CInputEvent::kCancel:
        used = false;
        break;
    }
    dispatching_ = false;
    return used;
}

void CFrame::dispatchPending() {
    // Checked before reading: dispatchEvent would refuse the events, and they would already be
    // gone from the stream.
    if (gesture_.active || dispatching_)
        return;
    CKeep<CView> keep(this);
    CInputEvent e;
    while (readEvent(e, 0) == CReadResult::kEvent)
        dispatchEvent(e);
}

long CFrame::onKeyDown(CKeyCode& key) {
    if (!focusView_)
        return -1;
    // The key may make the view remove itself, so it is held until its handler returns.
    CKeep<CView> keep(focusView_);
    return keep.get()->onKeyDown(key);
}

long CFrame::onKeyUp(CKeyCode& key) {
    if (!focusView_)
        return -1;
    CKeep<CView> keep(focusView_);
    return keep.get()->onKeyUp(key);
}

bool CFrame::onWheel(float distance) {
    if (gesture_.active)
        return false;
    CKeep<CView> keep(this);
    BufferUse use(*this);
    return CViewContainer::onWheel(backBuffer_.get(), lastPointer_, CMouseWheelAxis::kVertical,
                                   distance);
}

} // namespace gui
