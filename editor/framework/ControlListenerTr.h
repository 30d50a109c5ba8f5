// The listener of the editor's own controls: the toolkit's listener, told also when the mouse
// goes down on a control before anything changes (the editor arms controller learning there).
//
// Implemented by the framework editor, the parameter bindings and the menus with submenus; the
// controls know their listener only through this interface.
#pragma once

#include "platform/gui/View.h"

class CControlListenerTr : public gui::CControlListener {
public:
    // valueChanged (pure) and controlModifierClicked (answers 0) come from the toolkit.
    virtual void controlTouched(gui::CDrawContext* context, gui::CControl* control) {
        (void)context;
        (void)control;
    }
};
