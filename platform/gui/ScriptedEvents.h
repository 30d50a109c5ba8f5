// An event stream that plays back a script: the stand-in for the window backend in tests.
#pragma once

#include "platform/gui/Input.h"

#include <deque>

namespace gui {

class CScriptedEventStream : public CEventStream {
public:
    void press(CPoint where, long buttons, uint32_t time = 0);
    void release(CPoint where, long buttons, uint32_t time = 0);
    void move(CPoint where, long buttons, uint32_t time = 0);
    void wheel(CPoint where, float distance, long modifiers = 0);
    void key(CKeyCode key);
    void character(int32_t codePoint, uint8_t modifier = 0);
    void virtualKey(uint8_t virt, uint8_t modifier = 0);
    void cancel();
    // After the script: kTimeout when the stream stays open (the default), else kEnded.
    void endAfterScript(bool ended) { endsAfterScript_ = ended; }
    void push(const CInputEvent& event) { events_.push_back(event); }

    CReadResult read(CInputEvent& event, uint32_t timeoutMs) override;

    size_t pending() const { return events_.size(); }
    // How many reads found the script empty, and how long they were asked to wait in all.
    int timeouts() const { return timeouts_; }
    uint64_t waitedMs() const { return waitedMs_; }

private:
    std::deque<CInputEvent> events_;
    bool endsAfterScript_ = false;
    int timeouts_ = 0;
    uint64_t waitedMs_ = 0;
};

} // namespace gui
