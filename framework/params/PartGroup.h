// A group of modules that hears one call and passes it on to every member: the base of the voice
// and of the instrument, which hold their modules by value and never call them one by one for
// these events.
//
// Threads: members, the sample rate, suspend and resume are set where the plug-in is built and
// resumed (the GUI thread, under the loading handshake); notes and kills come on the audio thread.
#pragma once

#include "framework/core/Note.h"
#include "framework/core/OsLib.h"

#include <cstdint>

class Part_c;

class PartGroup_c {
public:
    static constexpr int32_t kMaxMembers = 64;

    PartGroup_c() = default;
    virtual ~PartGroup_c() = default;
    PartGroup_c(const PartGroup_c&) = delete;
    PartGroup_c& operator=(const PartGroup_c&) = delete;

    // The index is clamped into 0..63. The group does not own the module.
    void setPart(int32_t index, Part_c* module);
    // The index is clamped like setPart's; the member count stays.
    Part_c* getMember(int32_t index) const;
    void removeMember(int32_t index);
    int32_t getMemberCount() const { return memberCount; }

    // A rate of 0 or less (or not a number) changes nothing at all.
    virtual void setSampleRate(float rate);
    virtual void suspend();
    virtual void resume();
    virtual void resetParameters();
    virtual void allParametersChanged(int32_t part);
    // Gated: only members whose enable flag for this part is set hear these; a part outside the
    // flags' range reaches none of them.
    virtual void noteOn(int32_t part, Note_c note, bool legato, bool monoLegato);
    virtual void noteOff(int32_t part, Note_c note);
    virtual void kill(int32_t part);

    float getSampleRate() const { return sampleRate; }
    float getSampleRateReciprocal() const { return sampleRateReciprocal; }

protected:
    template <typename F> void forEachMember(F&& f) const {
        for (int32_t i = 0; i < memberCount; ++i)
            if (members[i])
                f(*members[i]);
    }
    template <typename F> void forEachEnabledMember(int32_t part, F&& f) const;

    OsLib_c osLib;
    float sampleRate = -1.0f;
    float sampleRateReciprocal = -1.0f;
    Part_c* members[kMaxMembers] = {};
    int32_t memberCount = 0; // one more than the highest index ever set
};
