// A control that asks for a file through the desktop's file dialog and sends the chosen path as
// its text; the editor sets the parameter from it. With Alt and Shift held it sends an
// alternative command instead, where one is set, and opens no dialog.
//
// The dialog is owned by the editor's window and the panel keeps painting while it waits (the
// editor base wires both into the dialogs of platform/os).
#pragma once

#include "editor/framework/ControlTr.h"
#include "framework/core/FileDialog.h"

#include <cstdint>

class Synth;

class CFileDialog3Tr : public CControlTr {
public:
    CFileDialog3Tr(const gui::CRect& size, CControlListenerTr* listener, long tag, Synth* synth);

    // The dialog's purpose: its caption, the file type's description, a null-ended list of up
    // to 16 patterns, the settings value that keeps its last folder and the mode (open or save).
    // The control then sends and shows text.
    void configure(const char* title, const char* description, const char* const* patterns,
                   const char* folderKey, int32_t mode);
    void setAltCommand(int32_t command, int32_t part, int32_t value);
    void mouse(gui::CDrawContext* context, gui::CPoint& where, long buttons) override;

    FileDialog_c& getFileDialog() { return dialog; }

protected:
    Synth* synth;
    FileDialog_c dialog;
    int32_t altCommand = -1;
    int32_t altPart = -1;
    int32_t altValue = -1;
};
