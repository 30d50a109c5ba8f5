// The trigger pad.
#include "editor/controls/TriggerPad.h"

#include "framework/engine/Commands.h"
#include "framework/host/Synth.h"

#include <algorithm>

// Plays a note for as long as the pad is pressed and draws the pad from its value. mouse() sends
// the note, loops until release and then sends the same key and part with velocity 0; it does not
// set the pad's value itself.
CTriggerPad::CTriggerPad(const gui::CRect& size, CControlListenerTr* listener, long tag,
                         Synth* synth, gui::CBitmap* image)
    : CControlTr(size, listener, tag), synth(synth), image(image) {
    kind = kControlTrigger;
}

int32_t CTriggerPad::velocityAt(int x) const {
    const int span = std::max(1, size_.width() - 1);
    const int64_t along = std::clamp<int64_t>(int64_t{x} - size_.left, 0, span);
    // On a pad 101 wide, offset 50 gives 1 + 50 * 126 / 100 = 64. Points outside are clamped to
    // the ends, and 64 bits keep the product from overflowing.
    return static_cast<int32_t>(1 + along * 126 / span);
}

void CTriggerPad::mouse(gui::CDrawContext* context, gui::CPoint& where, long buttons) {
    (void)context;
    if (busy || !synth)
        return;
    busy = true;
    const int32_t part = static_cast<int32_t>(getTag());
    Note_c note(kNoteKey, velocityAt(where.x));
    synth->handleCommand(kCmdTriggerNote, part, 0, &note);
    constexpr long kPressed = gui::kLButton | gui::kRButton;
    while (buttons & kPressed) {
        buttons = getMouseButtons();
        if (gui::CFrame* frame = getAttachedFrame())
            frame->doIdleStuff();
    }
    // Reached however the loop ends, even if no button was down at the start, so the note sent
    // above gets its release.
    Note_c release(kNoteKey, 0);
    synth->handleCommand(kCmdTriggerNote, part, 0, &release);
    busy = false;
}

void CTriggerPad::draw(gui::CDrawContext* context) {
    CControlTr::draw(context);
    const bool lit = shownValue() > kLitAbove;
    drawImagePart(context, image.get(), size_, gui::CPoint(0, lit ? size_.height() : 0));
}
