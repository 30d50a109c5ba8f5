// The render host's editor mode: the plug-in's editor in a top-level X window of the host's own
// on the current display, idled as a host idles it, with clicks, drags and wheel notches sent
// through the X server (XTest) at panel coordinates, and a screenshot of the window at the end.
//
// Threads: the calling thread is the host's GUI thread (every editor opcode, effIdle and the X
// calls on the host's window). The pointer plays on a thread of its own with an X connection of
// its own, at a hand's pace, so that a plug-in which loops inside effEditIdle during a drag
// still receives the rest of the drag. The plug-in's audio runs on the loader's audio thread.
#pragma once

#include "tools/vst-render/Loader.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vstrender {

struct PanelPoint {
    int x;
    int y;
};

struct PointerAction {
    enum Kind { kClick, kDrag, kWheel };
    Kind kind;
    PanelPoint at;
    PanelPoint to{}; // kDrag: where the button is released
    int notches = 0; // kWheel: up positive (X button 4), down negative (X button 5)
};

struct EditorOptions {
    // How long the editor stays open at least; the pointer's actions, and a short settling
    // after the last of them, may keep it open longer.
    double seconds = 2.0;
    std::vector<PointerAction> actions; // played in this order
    std::string screenshot;             // a PNG of the window before the close; empty: none
    // Host automation (index, normalised value), set on the GUI thread before the pointer's
    // actions, as a host's automation lane would.
    std::vector<std::pair<int32_t, float>> automations;
    // MIDI sent after the pointer's actions, through sendMidi (the audio thread's next block).
    std::vector<MidiEvent> midi;
    std::function<void(const std::vector<MidiEvent>&)> sendMidi;
    // Parameters whose value and display text are told after the close.
    std::vector<int32_t> reports;
    // The current program's number and name told after the close.
    bool reportProgram = false;
};

// Opens the editor of a plug-in that has been started (open, configured, resumed), runs it as
// described above and closes it. Returns the process's exit code: 0, or 1 with a message on
// stderr (no editor, no display, a point outside the panel, a screenshot not written).
int runEditor(Plugin& plugin, const std::string& effectName, const EditorOptions& options);

} // namespace vstrender
