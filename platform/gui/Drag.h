// The toolkit's file drag: what a window backend needs to carry one file out of the editor to
// another application, and what it asks of the drag's source while the pointer moves.
#pragma once

#include <string>

namespace gui {

// What the source wants after an event of the drag.
enum class CDragStep {
    kContinue,
    kDrop,
    kCancel,
};

// How a drag ended.
enum class CDragEnd {
    kDropped,     // a target took the file and said it is done with it
    kCancelled,   // Escape, the source, a lost grab or window
    kNoTarget,    // released where no drop-aware window took it
    kTimedOut,    // the target stopped answering
    kRefused,     // the grabs or the drag's selection could not be had: nothing started
    kUnsupported, // this platform carries no drag
};

class CDragFeedback {
public:
    virtual ~CDragFeedback() = default;
    // Asked after each input event of the drag: whether Escape was pressed, and the buttons and
    // modifiers held after the event.
    virtual CDragStep queryContinue(bool escapePressed, long buttons) = 0;
};

} // namespace gui
