// Module groups: the broadcasts to the members and the part gate of the note operations.
#include "framework/params/PartGroup.h"

#include "framework/core/Numeric.h"
#include "framework/params/Part.h"

#include <algorithm>

namespace {

int32_t clampMemberIndex(int32_t index) {
    return std::clamp(index, int32_t{0}, PartGroup_c::kMaxMembers - 1);
}

} // namespace

template <typename F> void PartGroup_c::forEachEnabledMember(int32_t part, F&& f) const {
    // isPartEnabled answers false for a part beyond the 32 flags, so no flag is read out of range.
    forEachMember([&](Part_c& m) {
        if (m.isPartEnabled(part))
            f(m);
    });
}

void PartGroup_c::setPart(int32_t index, Part_c* module) {
    const int32_t i = clampMemberIndex(index);
    members[i] = module;
    if (i >= memberCount)
        memberCount = i + 1;
}

Part_c* PartGroup_c::getMember(int32_t index) const {
    return members[clampMemberIndex(index)];
}

void PartGroup_c::removeMember(int32_t index) {
    members[clampMemberIndex(index)] = nullptr;
}

void PartGroup_c::setSampleRate(float rate) {
    if (!(rate > 0.0f))
        return;
    sampleRate = rate;
    sampleRateReciprocal = safeDivide(1.0f, rate);
    forEachMember([rate](Part_c& m) { m.setSampleRate(rate); });
}

void PartGroup_c::suspend() {
    forEachMember([](Part_c& m) { m.suspend(); });
}

void PartGroup_c::resume() {
    forEachMember([](Part_c& m) { m.resume(); });
}

void PartGroup_c::resetParameters() {
    forEachMember([](Part_c& m) { m.resetParameters(); });
}

void PartGroup_c::allParametersChanged(int32_t part) {
    forEachMember([part](Part_c& m) { m.parameterChanged(part, -1); });
}

void PartGroup_c::noteOn(int32_t part, Note_c note, bool legato, bool monoLegato) {
    forEachEnabledMember(part, [&](Part_c& m) { m.noteOn(part, note, legato, monoLegato); });
}

void PartGroup_c::noteOff(int32_t part, Note_c /*note*/) {
    // The module's note end takes no note.
    forEachEnabledMember(part, [](Part_c& m) { m.noteOff(); });
}

void PartGroup_c::kill(int32_t part) {
    forEachEnabledMember(part, [](Part_c& m) { m.kill(); });
}
