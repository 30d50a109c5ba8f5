// The file-dialog control.
#include "editor/controls/FileDialogControl.h"

#include "framework/host/Synth.h"

// Keeps one dialog that configure() sets up and each plain press runs again, passing the chosen
// path on through outputText and a valueChanged() call. The stored alternative command goes
// straight to the synth and bypasses the listener.
CFileDialog3Tr::CFileDialog3Tr(const gui::CRect& size, CControlListenerTr* listener, long tag,
                               Synth* synth)
    : CControlTr(size, listener, tag), synth(synth) {}

void CFileDialog3Tr::configure(const char* title, const char* description,
                               const char* const* patterns, const char* folderKey, int32_t mode) {
    dialog.setTitle(title);
    dialog.setDescription(description);
    dialog.setPatterns(patterns);
    dialog.setKey(folderKey);
    dialog.setMode(mode);
    sendsText = true;
    showsText = true;
}

void CFileDialog3Tr::setAltCommand(int32_t command, int32_t part, int32_t value) {
    altCommand = command;
    altPart = part;
    altValue = value;
}

void CFileDialog3Tr::mouse(gui::CDrawContext* context, gui::CPoint& where, long buttons) {
    (void)where;
    // The panel stays live while the dialog waits, so a second press could arrive here; busy turns
    // it away.
    if (busy)
        return;
    busy = true;
    constexpr long kAltShift = gui::kAlt | gui::kShift;
    // A negative command, such as the initial -1, leads to the dialog even with both keys held.
    if (altCommand >= 0 && (buttons & kAltShift) == kAltShift) {
        // No data: the drawing context is nothing a command could read.
        if (synth)
            synth->handleCommand(altCommand, altPart, altValue, nullptr);
    } else {
        outputText = dialog.run();
        if (!outputText.empty() && listener)
            listener->valueChanged(context, this);
    }
    busy = false;
}
