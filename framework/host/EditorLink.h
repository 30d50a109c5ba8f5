// What the plug-in tells its editor. The framework editor implements it; a plug-in without an
// editor talks to the link that does nothing, so no caller asks whether an editor exists.
//
// Threads: updateParameter, requestFullRefresh, noteToMonitors and resetNoteMonitors also come
// from the audio thread (controllers, notes, mute and solo, the output check), so an editor must
// only queue what they ask for on that thread; the rest come from the GUI thread, host calls and
// idle.
#pragma once

#include "framework/core/Note.h"

#include <cstdint>

class EditorLink_c {
public:
    virtual ~EditorLink_c() = default;
    // A host parameter changed; immediate asks for the control to be refreshed at once.
    virtual void updateParameter(int32_t parameter, bool immediate) = 0;
    // Every control is refreshed at the next editor idle.
    virtual void requestFullRefresh() = 0;
    // The system setting "Font Color" (0..2).
    virtual void applyFontColour(int32_t value) = 0;
    virtual void togglePanel() = 0;
    virtual void setCommandFlag(bool flag) = 0;
    // A note of a part on, or off with velocity 0; all monitors cleared.
    virtual void noteToMonitors(int32_t part, NoteC_c note) = 0;
    virtual void resetNoteMonitors() = 0;
};

class NullEditorLink_c : public EditorLink_c {
public:
    void updateParameter(int32_t, bool) override {}
    void requestFullRefresh() override {}
    void applyFontColour(int32_t) override {}
    void togglePanel() override {}
    void setCommandFlag(bool) override {}
    void noteToMonitors(int32_t, NoteC_c) override {}
    void resetNoteMonitors() override {}
};
