// Views and controls: the drawable, clickable rectangles that containers and the frame hold.
//
// A view's rectangle is in the coordinates of its parent container's content; the context a
// view draws into and the points it is handed are in the same space. Dirtiness only flags: the
// frame repaints flagged views at its next idle (Frame.h).
#pragma once

#include "platform/gui/Bitmap.h"
#include "platform/gui/DrawContext.h"
#include "platform/gui/Input.h"
#include "platform/gui/Reference.h"

namespace gui {

class CFrame;
class CViewContainer;
class CControl;

class CView : public CReferenceCounter {
public:
    explicit CView(const CRect& size);
    ~CView() override;

    virtual void draw(CDrawContext* context);
    // Redraws the part `updateRect` (same space as the view's rectangle); the context is
    // already clipped to it. By default the whole view draws.
    virtual void drawRect(CDrawContext* context, const CRect& updateRect);
    // Draws only when dirty.
    virtual void update(CDrawContext* context);
    virtual bool isDirty() const { return dirty_; }
    virtual void setDirty(bool dirty = true) { dirty_ = dirty; }
    void invalid() { setDirty(true); }

    // A press at `where` with `buttons` (CButton bits). A drag reads getMouseButtons() and
    // getMouseLocation() until the button is released.
    virtual void mouse(CDrawContext* context, CPoint& where, long buttons);
    // Both wheel forms are ignored by default; the form with an axis hands a vertical
    // distance on to the form without.
    virtual bool onWheel(CDrawContext* context, const CPoint& where, float distance);
    virtual bool onWheel(CDrawContext* context, const CPoint& where, CMouseWheelAxis axis,
                         float distance);
    // 1 when the key was used, -1 when not.
    virtual long onKeyDown(CKeyCode& key);
    virtual long onKeyUp(CKeyCode& key);

    virtual void setViewSize(const CRect& rect, bool invalidate = true);
    const CRect& getViewSize() const { return size_; }
    virtual void setMouseableArea(const CRect& rect) { mouseableArea_ = rect; }
    const CRect& getMouseableArea() const { return mouseableArea_; }
    virtual bool hitTest(const CPoint& where) const { return mouseableArea_.pointInside(where); }
    virtual void setMouseEnabled(bool enabled) { mouseEnabled_ = enabled; }
    virtual bool getMouseEnabled() const { return mouseEnabled_; }

    virtual void setBackground(CBitmap* background);
    virtual CBitmap* getBackground() const { return background_; }
    void setTransparency(bool transparent) { transparent_ = transparent; }
    bool getTransparency() const { return transparent_; }

    virtual void takeFocus() {}
    virtual void looseFocus() {}

    virtual bool isContainer() const { return false; }
    CViewContainer* getParentView() const { return parent_; }
    CFrame* getFrame() const { return frame_; }
    // The frame this view is shown in: its parents lead up to it. Null while detached.
    CFrame* getAttachedFrame() const;
    // Where this view's space (its parent's content) starts in the frame.
    CPoint localOrigin() const;
    CRect rectInFrame() const;

    // The gesture's reads, through the frame (Frame.h).
    long getMouseButtons();
    void getMouseLocation(CPoint& where);
    bool isDoubleClick();

    // Containers call these when they take and let go of the view.
    virtual void attached(CViewContainer* parent);
    virtual void removed(CViewContainer* parent);
    void setFrame(CFrame* frame) { frame_ = frame; }

protected:
    CRect size_;
    CRect mouseableArea_;
    CBitmap* background_ = nullptr;
    CViewContainer* parent_ = nullptr;
    CFrame* frame_ = nullptr;
    bool dirty_ = true;
    bool mouseEnabled_ = true;
    bool transparent_ = false;
};

class CControlListener {
public:
    virtual ~CControlListener() = default;
    virtual void valueChanged(CDrawContext* context, CControl* control) = 0;
    virtual long controlModifierClicked(CDrawContext* context, CControl* control, long buttons) {
        (void)context;
        (void)control;
        (void)buttons;
        return 0;
    }
};

class CControl : public CView {
public:
    CControl(const CRect& size, CControlListener* listener = nullptr, long tag = 0,
             CBitmap* background = nullptr);

    virtual void setValue(float value) { value_ = value; }
    virtual float getValue() const { return value_; }
    virtual void setMin(float v) { min_ = v; }
    virtual float getMin() const { return min_; }
    virtual void setMax(float v) { max_ = v; }
    virtual float getMax() const { return max_; }
    virtual void setOldValue(float v) { oldValue_ = v; }
    virtual float getOldValue() const { return oldValue_; }
    virtual void setDefaultValue(float v) { default_ = v; }
    virtual float getDefaultValue() const { return default_; }
    virtual void setTag(long tag) { tag_ = tag; }
    virtual long getTag() const { return tag_; }
    void setListener(CControlListener* listener) { listener_ = listener; }
    CControlListener* getListener() const { return listener_; }
    void setBackOffset(const CPoint& offset) { backOffset_ = offset; }
    const CPoint& getBackOffset() const { return backOffset_; }

    // Dirty while the value differs from the one last drawn, or when flagged.
    bool isDirty() const override;
    void setDirty(bool dirty = true) override;

    // Asks the listener about a press with modifiers; its answer (0: go on as usual).
    long controlModifierClicked(CDrawContext* context, long buttons);
    // Tells the host, through the frame, that editing of this control's tag begins or ends.
    void beginEdit();
    void endEdit();
    // The value clamped into min..max.
    void bounceValue();

protected:
    CControlListener* listener_;
    long tag_;
    float value_ = 0.f;
    float oldValue_ = 1.f;
    float min_ = 0.f;
    float max_ = 1.f;
    float default_ = 0.5f;
    CPoint backOffset_;
};

} // namespace gui
