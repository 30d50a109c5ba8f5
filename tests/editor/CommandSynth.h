// A plug-in for the controls that send commands: it writes down every command it is handed
// ("code part value", with the note a trigger command carries, or "with data" for any other
// data) and the fake clock's time, and does nothing else.
#pragma once

#include "framework/engine/Commands.h"
#include "framework/host/Synth.h"
#include "tests/editor/ControlRig.h"
#include "tests/support/FakeSynthSettings.h"

#include <string>
#include <vector>

namespace editor_test {

class CommandSynth : public Synth {
public:
    CommandSynth() : Synth(fakeSynthSettings()) {}
    bool handleCommand(int32_t code, int32_t part, int32_t value, void* data) override {
        std::string c =
            std::to_string(code) + " " + std::to_string(part) + " " + std::to_string(value);
        if (data && code == kCmdTriggerNote) {
            const auto* note = static_cast<const Note_c*>(data);
            c += " key " + std::to_string(note->key) + " vel " + std::to_string(note->velocity);
        } else if (data) {
            c += " with data";
        }
        commands.push_back(c);
        times.push_back(fakeNow());
        return true;
    }
    std::vector<std::string> commands;
    std::vector<uint32_t> times;
};

} // namespace editor_test
