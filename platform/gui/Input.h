// Mouse buttons, modifiers, keys and the ordered stream of input events that gesture loops read.
//
// Gesture loops (a drag inside a view's mouse()) never look at a live pointer state: they read
// the events of one ordered stream, so a press and its release that arrive together still come
// in their order, and a loss of the grab or of the window ends the gesture. The window backend
// implements CEventStream; tests script it (ScriptedEvents.h).
#pragma once

#include "platform/gui/Geometry.h"

#include <cstdint>

namespace gui {

// Buttons and modifiers, as the editor's controls number them.
enum CButton : long {
    kLButton = 1,
    kMButton = 2,
    kRButton = 4,
    kShift = 8,
    kControl = 16,
    kAlt = 32,
};
inline constexpr long kButtonMask = kLButton | kMButton | kRButton;
inline constexpr long kModifierMask = kShift | kControl | kAlt;

// A second press of the same button counts as a double click when it comes within this time of
// the first and within kDoubleClickSlop pixels of it in each direction.
inline constexpr uint32_t kDoubleClickMs = 250;
inline constexpr int kDoubleClickSlop = 5;

enum class CMouseWheelAxis { kVertical, kHorizontal };

// Keys that have no character, numbered as the VST key records number them so the editor hands
// them on unchanged.
enum CVirtualKey : uint8_t {
    kVKeyNone = 0,
    kVKeyBack = 1,
    kVKeyTab = 2,
    kVKeyReturn = 4,
    kVKeyEscape = 6,
    kVKeySpace = 7,
    kVKeyEnd = 9,
    kVKeyHome = 10,
    kVKeyLeft = 11,
    kVKeyUp = 12,
    kVKeyRight = 13,
    kVKeyDown = 14,
    kVKeyPageUp = 15,
    kVKeyPageDown = 16,
    kVKeyEnter = 19,
    kVKeyDelete = 22,
    kVKeyF1 = 40, // F1 to F12 follow on
    kVKeyF12 = 51,
};

// Key modifier bits of a key record (VST numbering as well).
enum CKeyModifier : uint8_t {
    kKeyShift = 1,
    kKeyAlt = 2,
    kKeyCommand = 4,
    kKeyControl = 8,
};

struct CKeyCode {
    int32_t character = 0; // a Unicode code point, 0 for a key without one
    uint8_t virt = kVKeyNone;
    uint8_t modifier = 0;
};

struct CInputEvent {
    enum Kind {
        kPress,   // `buttons` holds the state after the press, the pressed button included
        kRelease, // `buttons` holds the state after the release
        kMotion,
        kWheel, // `distance` in notches, positive away from the user / to the right
        kKeyDown,
        kKeyUp,
        kCancel, // the grab or the focus was lost: any gesture in progress ends here
    };
    Kind kind = kMotion;
    CPoint where;      // in the coordinates of the frame (or the popup) the stream belongs to
    long buttons = 0;  // buttons and modifiers after the event
    uint32_t time = 0; // milliseconds, from the source of the events
    float distance = 0.f;
    CMouseWheelAxis axis = CMouseWheelAxis::kVertical;
    CKeyCode key;
};

enum class CReadResult {
    kEvent,
    kTimeout, // nothing arrived within the time asked for; the stream may still answer later
    kEnded,   // the window went away, the editor is closing or the connection failed: for good
};

class CEventStream {
public:
    virtual ~CEventStream() = default;
    // Takes the next event in order, waiting at most timeoutMs (0: only what is already there).
    virtual CReadResult read(CInputEvent& event, uint32_t timeoutMs) = 0;
};

} // namespace gui
