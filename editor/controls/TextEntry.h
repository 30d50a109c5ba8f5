// The look the editor gives a parameter's text entry (a toolkit CTextEdit): font 4 for an entry
// 10 to 13 pixels high and font 3 otherwise, the given text colour, a light background behind
// dark text (red + green + blue below 334) and a dark one behind light text, left alignment, and
// the piece of the panel picture that lies under the entry.
#pragma once

#include "platform/gui/TextEdit.h"

inline constexpr gui::CColor kTextEntryLightBack{240, 240, 255, 255};
inline constexpr gui::CColor kTextEntryDarkBack{20, 20, 40, 255};

int textEntryFont(int height);
gui::CColor textEntryBackground(const gui::CColor& textColour);

// `panel` may be null (no picture under the entry).
void styleTextEntry(gui::CTextEdit& entry, const gui::CColor& textColour, gui::CBitmap* panel);
