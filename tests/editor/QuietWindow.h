// An editor window without a window system: it shows nothing, places popups on a screen of
// 1280 x 800 and hands the frame a scripted event stream that the test fills.
#pragma once

#include "platform/gui/ScriptedEvents.h"
#include "platform/vst/AEffGUIEditor.h"

namespace editor_test {

class QuietWindow : public IEditorWindow {
public:
    void invalidated(const gui::CRect&) override {}
    gui::CRect screenBounds() const override { return {0, 0, 1280, 800}; }
    gui::CPoint frameOriginOnScreen() const override { return {0, 0}; }
    // The popup closes without a pick.
    void runPopup(gui::COptionMenuPopup&) override {}
    gui::CEventStream* getEventStream() override { return &events; }
    void pump() override {}
    void flush() override {}
    void resize(int, int) override {}
    gui::CScriptedEventStream events;
};

} // namespace editor_test
