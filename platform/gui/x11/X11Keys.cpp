// X key symbols to key records (see X11Keys.h).
#include "platform/gui/x11/X11Keys.h"

#include <X11/X.h>
#include <X11/keysym.h>

namespace gui::x11 {

namespace {

// Turns an X key press into the toolkit's key record in two steps. keyFromX first looks the
// identity symbol up in the table here, and only when that yields kVKeyNone does codePoint turn
// the typed symbol into a character. Nothing is stored between calls.
uint8_t virtualKey(unsigned long sym) {
    switch (sym) {
    case XK_BackSpace:
        return kVKeyBack;
    case XK_Tab:
    case XK_ISO_Left_Tab:
        return kVKeyTab;
    case XK_Return:
        return kVKeyReturn;
    case XK_KP_Enter:
        return kVKeyEnter;
    case XK_Escape:
        return kVKeyEscape;
    case XK_End:
    case XK_KP_End:
        return kVKeyEnd;
    case XK_Home:
    case XK_KP_Home:
        return kVKeyHome;
    case XK_Left:
    case XK_KP_Left:
        return kVKeyLeft;
    case XK_Up:
    case XK_KP_Up:
        return kVKeyUp;
    case XK_Right:
    case XK_KP_Right:
        return kVKeyRight;
    case XK_Down:
    case XK_KP_Down:
        return kVKeyDown;
    case XK_Page_Up:
    case XK_KP_Page_Up:
        return kVKeyPageUp;
    case XK_Page_Down:
    case XK_KP_Page_Down:
        return kVKeyPageDown;
    case XK_Delete:
    case XK_KP_Delete:
        return kVKeyDelete;
    default:
        break;
    }
    // Relies on the toolkit's function key values being consecutive, as X's are: XK_F5 is XK_F1 +
    // 4 and gives kVKeyF1 + 4.
    if (sym >= XK_F1 && sym <= XK_F12)
        return static_cast<uint8_t>(kVKeyF1 + (sym - XK_F1));
    return kVKeyNone;
}

// Latin-1 symbols are their code points; others carry theirs above 0x01000000.
int32_t codePoint(unsigned long sym) {
    // The gap from 0x7f to 0x9f leaves out control codes.
    if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff))
        return static_cast<int32_t>(sym);
    // For example 0x010020ac gives 0x20ac, the euro sign.
    if (sym >= 0x01000100 && sym <= 0x0110ffff)
        return static_cast<int32_t>(sym - 0x01000000);
    // Legacy symbols outside both ranges, such as XK_Greek_alpha, end here without a character.
    return 0;
}

} // namespace

CKeyCode keyFromX(unsigned long identity, unsigned long text, unsigned int state) {
    CKeyCode key;
    if (state & ShiftMask)
        key.modifier |= kKeyShift;
    if (state & Mod1Mask)
        key.modifier |= kKeyAlt;
    if (state & ControlMask)
        key.modifier |= kKeyControl;
    key.virt = virtualKey(identity);
    if (key.virt == kVKeyNone) {
        // Space alone carries both a virtual key and its character.
        if (identity == XK_space)
            key.virt = kVKeySpace;
        // Shift with the A key has identity a but text A, so the character is 0x41 and kKeyShift
        // stays set.
        key.character = codePoint(text);
    }
    return key;
}

} // namespace gui::x11
