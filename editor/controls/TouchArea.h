// An invisible area that sends a command to the plug-in (Synth::handleCommand) when pressed,
// with Alt an alternative command where one is set. A repeating area sends again while the
// button is held: after 480 ms, then each time 40 ms sooner, down to every 200 ms.
//
// No data goes with the command: a command that reads its data (a note record) must not be
// handed the drawing context.
#pragma once

#include "editor/framework/ControlTr.h"

#include <cstdint>

class Synth;

class CTouchAreaTr : public CControlTr {
public:
    static constexpr uint32_t kRepeatTickMs = 40;
    static constexpr int kFirstRepeatTicks = 12;
    static constexpr int kFewestRepeatTicks = 5;

    CTouchAreaTr(const gui::CRect& size, CControlListenerTr* listener, long tag, Synth* synth,
                 int32_t command, int32_t part, int32_t value, bool repeat);

    // Sent instead while Alt is held; a command below 0 (the start) sends the main one.
    void setAltCommand(int32_t command, int32_t part, int32_t value);
    // The command for a press with `buttons`; nothing without a plug-in.
    void send(gui::CDrawContext* context, long buttons);
    // No touch, no edit bracket: the area only sends.
    void mouse(gui::CDrawContext* context, gui::CPoint& where, long buttons) override;

protected:
    Synth* synth;
    int32_t command;
    int32_t part;
    int32_t value;
    bool repeat;
    int32_t altCommand = -1;
    int32_t altPart = -1;
    int32_t altValue = -1;
};
