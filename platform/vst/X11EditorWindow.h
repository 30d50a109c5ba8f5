// The editor window factory for Linux hosts: the X11 window of the toolkit behind the editor
// base's window interface.
#pragma once

#include "platform/vst/AEffGUIEditor.h"

// Makes an X11 child of the host's window (an X Window id passed as the pointer) for `frame`;
// null when no display connection or no such parent.
std::unique_ptr<IEditorWindow> makeX11EditorWindow(gui::CFrame& frame, void* parentWindow);
