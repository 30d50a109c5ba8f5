// The touch area.
#include "editor/controls/TouchArea.h"

#include "framework/host/Synth.h"
#include "platform/os/Clock.h"

// Sends a fixed command on a press and, for a repeating area, keeps sending from a loop inside
// mouse() until the button is released. send() chooses between the main and the alternative
// command, and busy drops presses that arrive while the loop runs.
CTouchAreaTr::CTouchAreaTr(const gui::CRect& size, CControlListenerTr* listener, long tag,
                           Synth* synth, int32_t command, int32_t part, int32_t value, bool repeat)
    : CControlTr(size, listener, tag), synth(synth), command(command), part(part), value(value),
      repeat(repeat) {}

void CTouchAreaTr::setAltCommand(int32_t newCommand, int32_t newPart, int32_t newValue) {
    altCommand = newCommand;
    altPart = newPart;
    altValue = newValue;
}

void CTouchAreaTr::send(gui::CDrawContext* context, long buttons) {
    (void)context;
    if (!synth)
        return;
    // A negative altCommand fails this test, so Alt then sends the main command.
    if (altCommand >= 0 && (buttons & gui::kAlt))
        synth->handleCommand(altCommand, altPart, altValue, nullptr);
    else
        synth->handleCommand(command, part, value, nullptr);
}

void CTouchAreaTr::mouse(gui::CDrawContext* context, gui::CPoint& where, long buttons) {
    (void)where;
    if (busy)
        return;
    busy = true;
    if (!repeat) {
        send(context, buttons);
        busy = false;
        return;
    }
    constexpr long kPressed = gui::kLButton | gui::kRButton;
    int ticks = kFirstRepeatTicks;
    while (buttons & kPressed) {
        const uint32_t since = os::nowMs();
        send(context, buttons);
        // The ticks count from the send, so the time a read waits for events belongs to the
        // period instead of lengthening it.
        for (int tick = 1; tick <= ticks && (buttons & kPressed); ++tick) {
            buttons = getMouseButtons();
            if (!(buttons & kPressed))
                break;
            // Each tick has a deadline counted from the send: if 25 ms have gone at the first
            // tick, only 15 are slept, and a late tick does not sleep at all.
            const uint32_t due = tick * kRepeatTickMs;
            const uint32_t gone = os::elapsedMs(os::nowMs(), since);
            if (gone < due)
                sleep(due - gone);
            // Idle work runs on every tick because this loop keeps control until release.
            if (gui::CFrame* frame = getAttachedFrame())
                frame->doIdleStuff();
        }
        // One tick less per send shortens the wait from 12 * 40 = 480 ms to 440 and onward,
        // stopping at 5 * 40 = 200.
        if (ticks > kFewestRepeatTicks)
            --ticks;
    }
    busy = false;
}
