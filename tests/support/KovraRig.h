// The product plug-in in-process, opened as a host opens it: a host that answers only its
// version, the settings in a folder of their own, and no idle timer thread.
#pragma once

#include "instrument/Kovra.h"
#include "tests/support/VoiceRig.h"

#include <cstdint>

class KovraRig : private voice_rig::Environment, public Kovra_c {
public:
    KovraRig() : Kovra_c(&versionOnlyHost) {}

    void start(float rate, int32_t blockSize) {
        open();
        setSampleRate(rate);
        setBlockSize(blockSize);
        resume();
    }

private:
    static intptr_t versionOnlyHost(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*,
                                    float) {
        return opcode == vst::audioMasterVersion ? 2400 : 0;
    }
};
