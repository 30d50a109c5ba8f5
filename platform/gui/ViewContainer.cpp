// Containers: drawing in order, hit testing from the top, and children that may leave while
// their own click runs.
#include "platform/gui/ViewContainer.h"

#include "platform/gui/Frame.h"

#include <algorithm>

namespace gui {

// Keeps an ordered list of child views and passes drawing, presses and wheel moves on to them.
// Each pass shifts the coordinates by the content origin, so that a child sees its own space, and
// restores the context afterwards. Drawing runs from the first child to the last, and hit testing
// runs the other way, so the child on top gets the click. Children are held while they handle a
// call, because that call may remove them from the list.
CViewContainer::CViewContainer(const CRect& size, CFrame* frame, CBitmap* background)
    : CView(size) {
    frame_ = frame;
    if (background)
        setBackground(background);
}

CViewContainer::~CViewContainer() {
    releaseAll(true);
}

void CViewContainer::attached(CViewContainer* parent) {
    CView::attached(parent);
    // Attaching the children again carries the frame, now known from the parent, down through
    // nested containers.
    for (CView* child : children_)
        child->attached(this);
}

bool CViewContainer::addView(CView* view) {
    // On refusal the reference stays with the caller, who still has to release it. A view has to
    // be removed from its old container before it can be added here.
    if (!view || view == this || isChild(view) || view->getParentView())
        return false;
    children_.push_back(view);
    view->attached(this);
    return true;
}

bool CViewContainer::removeView(CView* view, bool release) {
    auto it = std::find(children_.begin(), children_.end(), view);
    if (it == children_.end())
        return false;
    CFrame* frame = getAttachedFrame();
    // Done while the view still has its parent, because its place in the frame is worked out
    // through the parents.
    if (frame)
        frame->invalidRect(view->rectInFrame());
    children_.erase(it);
    if (frame)
        frame->viewRemoved(view);
    view->removed(this);
    // Comes last, since dropping the reference may destroy the view. Without release the caller
    // holds the reference again.
    if (release)
        view->forget();
    return true;
}

bool CViewContainer::removeAll(bool release) {
    if (children_.empty())
        return false;
    if (CFrame* frame = getAttachedFrame())
        frame->invalidRect(rectInFrame());
    releaseAll(release);
    return true;
}

void CViewContainer::releaseAll(bool release) {
    CFrame* frame = getAttachedFrame();
    std::vector<CView*> leaving;
    // The list is emptied before the callbacks run, so a child that calls back finds a container
    // without children and cannot disturb this loop.
    leaving.swap(children_);
    for (CView* view : leaving) {
        if (frame)
            frame->viewRemoved(view);
        view->removed(this);
        if (release)
            view->forget();
    }
}

bool CViewContainer::isChild(CView* view) const {
    return std::find(children_.begin(), children_.end(), view) != children_.end();
}

CView* CViewContainer::getView(int index) const {
    if (index < 0 || index >= getNbViews())
        return nullptr;
    return children_[static_cast<size_t>(index)];
}

CView* CViewContainer::getViewAt(const CPoint& where) const {
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        CView* v = *it;
        // A child with the mouse disabled is passed over, so the click can reach a sibling beneath
        // it.
        if (v->getMouseEnabled() && v->hitTest(where))
            return v;
    }
    return nullptr;
}

void CViewContainer::draw(CDrawContext* context) {
    drawRect(context, size_);
}

void CViewContainer::drawBackgroundRect(CDrawContext* context, const CRect& rect) {
    if (background_) {
        // Picks the part of the bitmap that belongs under the rectangle: with the container's left
        // edge at 10, a rectangle starting at 30 and no offset, drawing starts at column 20 of the
        // bitmap. Partial repaints thus match a full one.
        const CPoint from(rect.left - size_.left + backgroundOffset_.x,
                          rect.top - size_.top + backgroundOffset_.y);
        background_->draw(context, rect, from);
    } else if (backgroundColor_.alpha > 0) {
        context->saveState();
        context->setFillColor(backgroundColor_);
        context->fillRect(rect);
        context->restoreState();
    }
}

void CViewContainer::drawRect(CDrawContext* context, const CRect& updateRect) {
    const CRect area = updateRect.intersection(size_);
    if (area.isEmpty())
        return;
    context->saveState();
    context->setClipRect(area);
    drawBackgroundRect(context, area);
    const CPoint o = contentOrigin();
    CPoint offset = context->getOffset();
    // Added to the offset already set, so that nested containers accumulate their origins. The
    // area is shifted the opposite way below to name the same pixels in the children's space.
    context->setOffset(offset.offset(o.x, o.y));
    CRect local = area;
    local.offset(-o.x, -o.y);
    if (drawHook_) {
        context->saveState();
        drawHook_(context, local);
        context->restoreState();
    }
    // A copy: a child's drawing must not be able to pull the list from under the loop. A child
    // taken out by one drawn before it is skipped, and each is held while it draws.
    const std::vector<CView*> order = children_;
    for (CView* child : order) {
        if (!isChild(child))
            continue;
        CKeep<CView> keep(child);
        const CRect part = local.intersection(child->getViewSize());
        if (part.isEmpty())
            continue;
        context->saveState();
        context->setClipRect(part);
        child->drawRect(context, part);
        context->restoreState();
    }
    context->restoreState();
    // Clears the container's own flag only; the children clear theirs as they draw.
    CView::setDirty(false);
}

void CViewContainer::update(CDrawContext* context) {
    // Repainting goes through the frame, which paints the background under a dirty child
    // before the child; a container on its own just redraws.
    if (isDirty())
        draw(context);
}

void CViewContainer::mouse(CDrawContext* context, CPoint& where, long buttons) {
    const CPoint o = contentOrigin();
    // A local copy, so that the caller's point keeps its own space whatever the child does to the
    // one it is given.
    CPoint local(where.x - o.x, where.y - o.y);
    CView* hit = getViewAt(local);
    if (!hit)
        return;
    // The view may take itself out (and drop its last reference) inside its own click.
    CKeep<CView> keep(hit);
    context->saveState();
    CPoint offset = context->getOffset();
    context->setOffset(offset.offset(o.x, o.y));
    hit->mouse(context, local, buttons);
    context->restoreState();
}

bool CViewContainer::onWheel(CDrawContext* context, const CPoint& where, float distance) {
    // Goes to the form with an axis, which must stay overridden here: the base version hands
    // vertical moves back to this one, and the two would call each other without end.
    return onWheel(context, where, CMouseWheelAxis::kVertical, distance);
}

bool CViewContainer::onWheel(CDrawContext* context, const CPoint& where, CMouseWheelAxis axis,
                             float distance) {
    const CPoint o = contentOrigin();
    const CPoint local(where.x - o.x, where.y - o.y);
    CView* hit = getViewAt(local);
    if (!hit)
        return false;
    // Held for the same reason as in mouse: the wheel handler may take the view out.
    CKeep<CView> keep(hit);
    context->saveState();
    CPoint offset = context->getOffset();
    context->setOffset(offset.offset(o.x, o.y));
    const bool used = hit->onWheel(context, local, axis, distance);
    context->restoreState();
    return used;
}

} // namespace gui
