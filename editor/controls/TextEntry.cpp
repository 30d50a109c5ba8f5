// The text entry's look.
#include "editor/controls/TextEntry.h"

// Chooses a text entry's font from its height and its background from the brightness of its text,
// then applies both with the panel picture.
int textEntryFont(int height) {
    return height >= 10 && height <= 13 ? gui::kNormalFontSmall : gui::kNormalFont;
}

gui::CColor textEntryBackground(const gui::CColor& textColour) {
    // Grey 111 sums to 333 and gets the light background; grey 112 sums to 336 and gets the dark
    // one.
    const int sum = textColour.red + textColour.green + textColour.blue;
    return sum < 334 ? kTextEntryLightBack : kTextEntryDarkBack;
}

void styleTextEntry(gui::CTextEdit& entry, const gui::CColor& textColour, gui::CBitmap* panel) {
    const gui::CRect& at = entry.getViewSize();
    entry.setFont(textEntryFont(at.height()));
    entry.setFontColor(textColour);
    entry.setBackColor(textEntryBackground(textColour));
    entry.setHoriAlign(gui::kLeftText);
    entry.setBackground(panel);
    entry.setBackOffset(gui::CPoint(at.left, at.top));
}
