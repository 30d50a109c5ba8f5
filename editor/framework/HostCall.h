// The plug-in decides from its count of host and GUI calls whether a part selection may act at
// once; the editor's entries that call it count as such calls, for as long as this lives.
#pragma once

#include "framework/host/Synth.h"

class HostCall {
public:
    explicit HostCall(Synth& synth) : synth(synth) { synth.beginHostCall(); }
    ~HostCall() { synth.endHostCall(); }
    HostCall(const HostCall&) = delete;
    HostCall& operator=(const HostCall&) = delete;

private:
    Synth& synth;
};
