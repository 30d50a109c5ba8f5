// A view that holds views: it draws its background, then its children in the order they were
// added (the last added on top), each clipped to its own rectangle and to the container.
//
// Ownership: addView takes over the reference it is handed when it takes the view (it refuses a
// view that is already a child, here or elsewhere); removeView gives the reference back unless
// asked to release it; removeAll releases by default, and so does the container's end.
#pragma once

#include "platform/gui/View.h"

#include <functional>
#include <vector>

namespace gui {

class CViewContainer : public CView {
public:
    using DrawHook = std::function<void(CDrawContext* context, const CRect& updateRect)>;

    CViewContainer(const CRect& size, CFrame* frame = nullptr, CBitmap* background = nullptr);
    ~CViewContainer() override;

    virtual bool addView(CView* view);
    virtual bool removeView(CView* view, bool release = false);
    virtual bool removeAll(bool release = true);
    virtual bool isChild(CView* view) const;
    int getNbViews() const { return static_cast<int>(children_.size()); }
    CView* getView(int index) const;
    // The top-most child under `where` (content space) that takes the mouse, or null.
    CView* getViewAt(const CPoint& where) const;

    void setBackgroundColor(const CColor& color) { backgroundColor_ = color; }
    CColor getBackgroundColor() const { return backgroundColor_; }
    void setBackgroundOffset(const CPoint& offset) { backgroundOffset_ = offset; }
    // Runs after the background and before the children, in the content space, clipped.
    void setDrawHook(DrawHook hook) { drawHook_ = std::move(hook); }

    void draw(CDrawContext* context) override;
    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    // The background under `rect` (the container's own space, as its rectangle).
    virtual void drawBackgroundRect(CDrawContext* context, const CRect& rect);
    void update(CDrawContext* context) override;

    void mouse(CDrawContext* context, CPoint& where, long buttons) override;
    bool onWheel(CDrawContext* context, const CPoint& where, float distance) override;
    bool onWheel(CDrawContext* context, const CPoint& where, CMouseWheelAxis axis,
                 float distance) override;

    bool isContainer() const override { return true; }
    // Where the children's space starts, in the container's own space.
    virtual CPoint contentOrigin() const { return {size_.left, size_.top}; }
    const std::vector<CView*>& children() const { return children_; }

    void attached(CViewContainer* parent) override;

protected:
    void releaseAll(bool release);

    std::vector<CView*> children_;
    CColor backgroundColor_ = kTransparentCColor;
    CPoint backgroundOffset_;
    DrawHook drawHook_;
};

} // namespace gui
