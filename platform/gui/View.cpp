// The view and control bases.
#include "platform/gui/View.h"

#include "platform/gui/Frame.h"
#include "platform/gui/ViewContainer.h"

namespace gui {

// Gives views their default drawing and input handling and finds their place in the tree of
// containers. A view reaches its frame by walking up its parents; mouse reads, invalidation and
// edit notices go through that frame and are skipped while the view is detached. Controls add a
// value that makes them dirty while it differs from the last drawn one, so drawing must end by
// clearing the dirty flag.
CView::CView(const CRect& size) : size_(size), mouseableArea_(size) {}

CView::~CView() {
    if (background_)
        background_->forget();
}

void CView::draw(CDrawContext* context) {
    if (background_)
        background_->draw(context, size_);
    setDirty(false);
}

void CView::drawRect(CDrawContext* context, const CRect& updateRect) {
    (void)updateRect;
    draw(context);
}

void CView::update(CDrawContext* context) {
    if (isDirty())
        draw(context);
}

void CView::mouse(CDrawContext* context, CPoint& where, long buttons) {
    (void)context;
    (void)where;
    (void)buttons;
}

bool CView::onWheel(CDrawContext* context, const CPoint& where, float distance) {
    (void)context;
    (void)where;
    (void)distance;
    return false;
}

bool CView::onWheel(CDrawContext* context, const CPoint& where, CMouseWheelAxis axis,
                    float distance) {
    if (axis != CMouseWheelAxis::kVertical)
        return false;
    return onWheel(context, where, distance);
}

long CView::onKeyDown(CKeyCode& key) {
    (void)key;
    return -1;
}

long CView::onKeyUp(CKeyCode& key) {
    (void)key;
    return -1;
}

void CView::setViewSize(const CRect& rect, bool invalidate) {
    // The old rectangle is invalidated before it is overwritten, or the area the view leaves would
    // not be reported to the frame. The new area relies on the dirty flag.
    if (CFrame* frame = getAttachedFrame())
        frame->invalidRect(rectInFrame());
    size_ = rect;
    // A separate mouse area set earlier is lost here and has to be set again after a resize.
    mouseableArea_ = rect;
    if (invalidate)
        setDirty(true);
}

void CView::setBackground(CBitmap* background) {
    if (background == background_)
        return;
    // The new bitmap's reference is taken before the old one is dropped. The destructor gives back
    // the one held last.
    if (background)
        background->remember();
    if (background_)
        background_->forget();
    background_ = background;
    setDirty(true);
}

CFrame* CView::getAttachedFrame() const {
    const CView* v = this;
    while (v->parent_)
        v = v->parent_;
    // removed clears the parent but not frame_, so the pointer counts only when the topmost parent
    // is that very frame.
    return v == frame_ ? frame_ : nullptr;
}

CPoint CView::localOrigin() const {
    CPoint origin;
    // Sums the content origins up to the root: for a view in a container at (10, 20), inside
    // another at (5, 5) under a root at (0, 0), the result is (15, 25).
    for (const CViewContainer* p = parent_; p; p = p->getParentView()) {
        const CPoint o = p->contentOrigin();
        origin.offset(o.x, o.y);
    }
    return origin;
}

CRect CView::rectInFrame() const {
    CRect r = size_;
    const CPoint o = localOrigin();
    return r.offset(o.x, o.y);
}

long CView::getMouseButtons() {
    CFrame* frame = getAttachedFrame();
    return frame ? frame->getMouseButtons() : 0;
}

void CView::getMouseLocation(CPoint& where) {
    CFrame* frame = getAttachedFrame();
    if (!frame)
        return;
    frame->getMouseLocation(where);
    const CPoint o = localOrigin();
    where.offset(-o.x, -o.y);
}

bool CView::isDoubleClick() {
    CFrame* frame = getAttachedFrame();
    return frame && frame->isDoubleClick();
}

void CView::attached(CViewContainer* parent) {
    parent_ = parent;
    // A parent that has no frame yet leaves frame_ as it was; the container attaches its children
    // again once it is attached itself.
    if (parent->getFrame())
        frame_ = parent->getFrame();
    setDirty(true);
}

void CView::removed(CViewContainer* parent) {
    (void)parent;
    parent_ = nullptr;
}

CControl::CControl(const CRect& size, CControlListener* listener, long tag, CBitmap* background)
    : CView(size), listener_(listener), tag_(tag) {
    if (background)
        setBackground(background);
}

bool CControl::isDirty() const {
    // A new control has value 0 and old value 1, so it is dirty even before it is flagged.
    return value_ != oldValue_ || CView::isDirty();
}

void CControl::setDirty(bool dirty) {
    CView::setDirty(dirty);
    if (!dirty)
        oldValue_ = value_;
}

long CControl::controlModifierClicked(CDrawContext* context, long buttons) {
    return listener_ ? listener_->controlModifierClicked(context, this, buttons) : 0;
}

void CControl::beginEdit() {
    if (CFrame* frame = getAttachedFrame())
        frame->beginEdit(tag_);
}

void CControl::endEdit() {
    if (CFrame* frame = getAttachedFrame())
        frame->endEdit(tag_);
}

void CControl::bounceValue() {
    // setValue stores what it is given, so a value out of range stays until this runs: in the
    // default range 0 to 1, 1.4 becomes 1.
    if (value_ > max_)
        value_ = max_;
    else if (value_ < min_)
        value_ = min_;
}

} // namespace gui
