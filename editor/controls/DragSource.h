// A control that drags a MIDI file out of the editor: a left press asks the plug-in's MIDI
// source for a file image, writes it as "midi639226.mid" into a private temporary folder and
// drags that file, as a copy, to whatever takes a file drop. It sends no value and ignores the
// wheel; without a MIDI source it does nothing.
#pragma once

#include "editor/framework/ControlTr.h"

class MidiSource_c;

class CDragSource : public CControlTr {
public:
    static constexpr const char* kFileName = "midi639226.mid";

    CDragSource(const gui::CRect& size, CControlListenerTr* listener, long tag,
                MidiSource_c* midiSource);
    ~CDragSource() override;

    void mouse(gui::CDrawContext* context, gui::CPoint& where, long buttons) override;

    // Whether the last drag ended in a drop.
    bool wasDropped() const { return lastDropped; }

protected:
    MidiSource_c* midiSource;
    bool lastDropped = false;
};
