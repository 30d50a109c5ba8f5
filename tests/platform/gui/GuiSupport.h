// Rigs for the toolkit's tests: pictures made here with known colours, an image source that
// serves them, a host and a platform that record what the frame tells them, and pixel helpers.
#pragma once

#include "platform/gui/Bitmap.h"
#include "platform/gui/Frame.h"
#include "platform/gui/OptionMenu.h"
#include "platform/gui/ScriptedEvents.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace gui_test {

using gui::CColor;
using gui::CPoint;
using gui::CRect;

// A PNG of `columns` x `rows` cells of cellW x cellH pixels; cell (c, r) has colour(c, r).
std::vector<unsigned char> makeCellPng(int columns, int rows, int cellW, int cellH,
                                       const std::function<CColor(int c, int r)>& colour);
// The colour of cell (c, r) in the pictures the tests make: every cell its own opaque colour.
CColor cellColour(int c, int r);

// Serves pictures by id to CBitmap while it lives; the previous source comes back afterwards.
class ImageShelf {
public:
    ImageShelf();
    ~ImageShelf();
    void put(int id, std::vector<unsigned char> png);

private:
    gui::CImageSource previous_;
};

struct RecordingHost : gui::CFrameHost {
    std::vector<std::string> calls;
    std::function<void()> onIdle;
    void beginEdit(long tag) override { calls.push_back("begin " + std::to_string(tag)); }
    void endEdit(long tag) override { calls.push_back("end " + std::to_string(tag)); }
    void doIdleStuff() override {
        calls.push_back("idle");
        if (onIdle)
            onIdle();
    }
};

// A platform without a window: it records the repainted rectangles and drives popups with a
// scripted stream of its own.
struct FakePlatform : gui::IPlatformFrame {
    CRect screen{0, 0, 1280, 800};
    CPoint origin{100, 50};
    std::vector<CRect> invalid;
    gui::CScriptedEventStream popupEvents;
    std::function<void(gui::COptionMenuPopup&)> whilePopupOpen;
    int popups = 0;

    void invalidated(const CRect& rect) override { invalid.push_back(rect); }
    CRect screenBounds() const override { return screen; }
    CPoint frameOriginOnScreen() const override { return origin; }
    void runPopup(gui::COptionMenuPopup& popup) override {
        ++popups;
        popup.run(popupEvents, [&] {
            if (whilePopupOpen)
                whilePopupOpen(popup);
        });
    }
};

// Counts the notifications of a listener and what the control looked like when told.
struct RecordingListener : gui::CControlListener {
    struct Call {
        gui::CControl* control;
        float value;
        long current; // for menus: the control's current entry when told
    };
    std::vector<Call> calls;
    std::function<void(gui::CControl*)> also;
    void valueChanged(gui::CDrawContext*, gui::CControl* control) override;
};

// True when a pixel differs from `background` anywhere outside `inside` (surface coordinates).
bool inkOutside(const gui::CDrawContext& ctx, const CRect& inside, const CColor& background);
// The smallest rectangle holding every pixel that differs from `background`.
CRect inkBounds(const gui::CDrawContext& ctx, const CRect& area, const CColor& background);
bool near(const CColor& a, const CColor& b, int tolerance = 0);
std::string describe(const CColor& c);

// Writes the context's surface as build/gui-shots/<name>.png for a person to look at.
void saveShot(const gui::CDrawContext& ctx, const std::string& name);
// The popup's levels composed as they would stand on screen, written as saveShot writes.
void savePopupShot(gui::COptionMenuPopup& popup, const std::string& name);

} // namespace gui_test
