// The editor base's window on X11: the toolkit's window does the work, this only answers the
// editor base's interface (the toolkit knows nothing of VST).
#include "platform/vst/X11EditorWindow.h"

#include "platform/gui/x11/X11Window.h"

#include <cstdint>

namespace {

// Passes each editor window call on to the toolkit's X11 window, which it owns.
// makeX11EditorWindow opens that window first and wraps it only on success, so window_ is never
// null and the calls need no check. The stream from getEventStream is the owned window itself and
// must not be used after this object is gone.
class X11EditorWindow : public IEditorWindow {
public:
    explicit X11EditorWindow(std::unique_ptr<gui::x11::CX11Window> window)
        : window_(std::move(window)) {}

    gui::CEventStream* getEventStream() override { return window_.get(); }
    void pump() override { window_->pump(); }
    void flush() override { window_->flush(); }
    void resize(int width, int height) override { window_->resize(width, height); }
    unsigned long nativeWindow() const override { return window_->getWindow(); }
    void invalidated(const gui::CRect& rect) override { window_->invalidated(rect); }
    gui::CRect screenBounds() const override { return window_->screenBounds(); }
    gui::CPoint frameOriginOnScreen() const override { return window_->frameOriginOnScreen(); }
    void runPopup(gui::COptionMenuPopup& popup) override { window_->runPopup(popup); }
    gui::CDragEnd dragFile(const std::string& path, gui::CDragFeedback& feedback) override {
        return window_->dragFile(path, feedback);
    }

private:
    std::unique_ptr<gui::x11::CX11Window> window_;
};

} // namespace

std::unique_ptr<IEditorWindow> makeX11EditorWindow(gui::CFrame& frame, void* parentWindow) {
    // The pointer carries a window id, not an address: its bits are turned back into a number and
    // nothing is read through it.
    auto window = gui::x11::CX11Window::open(
        frame, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(parentWindow)));
    if (!window)
        return nullptr;
    return std::make_unique<X11EditorWindow>(std::move(window));
}
