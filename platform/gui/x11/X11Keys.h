// An X key as the key record the editor hands on: character, virtual key, modifier bits.
#pragma once

#include "platform/gui/Input.h"

namespace gui::x11 {

// `identity` is the key's symbol looked up with Shift and Control masked (what the key is),
// `text` the symbol with the full state (what it types); `state` is the X modifier state.
// Keys without a character get the virtual key of the table and character 0.
CKeyCode keyFromX(unsigned long identity, unsigned long text, unsigned int state);

} // namespace gui::x11
