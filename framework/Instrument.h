// The part seam of the plug-in: what the lifecycle and the render step ask of each part.
//
// STAND-IN until the instrument (event queue, MIDI parsing, rendering) exists; this one renders
// nothing, so the outputs keep their anti-denormal fill.
#pragma once

#include "framework/Lock.h"

#include <cstdint>

class Instrument_c {
public:
    virtual ~Instrument_c() = default;
    virtual void setSampleRate(float /*rate*/) {}
    virtual void resume() {}
    virtual void suspend() {}
    // Audio thread.
    virtual void process(float** /*outputs*/, int32_t /*sampleFrames*/) {}

    // Taken by the parameter setters at every nesting level; the renderer only tries it.
    Lock_c parameterLock;
};
