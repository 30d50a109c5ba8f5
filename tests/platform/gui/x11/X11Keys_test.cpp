/*
 * Checks keyFromX against a table, with no X server needed: each row gives two keysyms and an X
 * state mask, and the character, virtual key and modifier bits that must come back. A single loop
 * runs the rows, which share no state, so their order is free.
 */
#include "platform/gui/x11/X11Keys.h"

#include <gtest/gtest.h>
// After gtest: X.h's macros (None) collide with it.
#include <X11/X.h>
#include <X11/keysym.h>

namespace {

using gui::CKeyCode;
using gui::x11::keyFromX;

struct KeyCase {
    const char* name;
    // Differs from text where Shift changes the symbol: Shift+Tab has XK_Tab here and
    // XK_ISO_Left_Tab in text, and must still give virtual key 2.
    unsigned long identity; // looked up with Shift and Control masked
    unsigned long text;     // looked up with the full state
    unsigned int state;
    // Code point, or 0 for a key that yields no text, Return and Tab included; keysym 0x010020ac
    // must give 0x20ac.
    int32_t character;
    // 0 when there is no virtual key. Space is the row that sets both this and character: 7 and '
    // '.
    uint8_t virt;
    // Not X's own bits: ShiftMask gives 1, ControlMask 8, and ControlMask with Mod1Mask 2 | 8.
    uint8_t modifier;
};

TEST(X11Keys, AnXKeyBecomesTheKeyRecordTheEditorReads) {
    const KeyCase cases[] = {
        {"left arrow", XK_Left, XK_Left, 0, 0, 11, 0},
        {"right arrow", XK_Right, XK_Right, 0, 0, 13, 0},
        {"up and down", XK_Up, XK_Up, 0, 0, 12, 0},
        {"down", XK_Down, XK_Down, 0, 0, 14, 0},
        {"keypad left without NumLock", XK_KP_Left, XK_KP_Left, 0, 0, 11, 0},
        {"shifted right arrow", XK_Right, XK_Right, ShiftMask, 0, 13, 1},
        {"control alt left", XK_Left, XK_Left, ControlMask | Mod1Mask, 0, 11, 2 | 8},
        {"return", XK_Return, XK_Return, 0, 0, 4, 0},
        {"keypad enter", XK_KP_Enter, XK_KP_Enter, 0, 0, 19, 0},
        {"escape", XK_Escape, XK_Escape, 0, 0, 6, 0},
        {"backspace", XK_BackSpace, XK_BackSpace, 0, 0, 1, 0},
        {"delete", XK_Delete, XK_Delete, 0, 0, 22, 0},
        {"home", XK_Home, XK_Home, 0, 0, 10, 0},
        {"end", XK_End, XK_End, 0, 0, 9, 0},
        {"tab", XK_Tab, XK_Tab, 0, 0, 2, 0},
        {"shift tab", XK_Tab, XK_ISO_Left_Tab, ShiftMask, 0, 2, 1},
        {"page up", XK_Page_Up, XK_Page_Up, 0, 0, 15, 0},
        {"page down", XK_Page_Down, XK_Page_Down, 0, 0, 16, 0},
        {"F1", XK_F1, XK_F1, 0, 0, 40, 0},
        {"F12", XK_F12, XK_F12, 0, 0, 51, 0},
        {"a letter", XK_a, XK_a, 0, 'a', 0, 0},
        {"a shifted letter types the capital", XK_a, XK_A, ShiftMask, 'A', 0, 1},
        {"control with a letter keeps the letter", XK_s, XK_s, ControlMask, 's', 0, 8},
        {"a shifted digit types its sign", XK_1, XK_exclam, ShiftMask, '!', 0, 1},
        {"space", XK_space, XK_space, 0, ' ', 7, 0},
        {"Latin-1 beyond ASCII", XK_eacute, XK_eacute, 0, 0xe9, 0, 0},
        {"a Unicode symbol", 0x010020ac, 0x010020ac, 0, 0x20ac, 0, 0},
        {"a modifier key alone", XK_Shift_L, XK_Shift_L, 0, 0, 0, 0},
        {"no symbol", NoSymbol, NoSymbol, 0, 0, 0, 0},
    };
    for (const KeyCase& c : cases) {
        // Names the row in a failure, since all rows share the same three checks.
        SCOPED_TRACE(c.name);
        const CKeyCode key = keyFromX(c.identity, c.text, c.state);
        EXPECT_EQ(key.character, c.character);
        EXPECT_EQ(key.virt, c.virt);
        EXPECT_EQ(key.modifier, c.modifier);
    }
}

} // namespace
