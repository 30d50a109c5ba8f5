// The voice base: note sources, pressure, bend ranges and the modulation matrix's route lists.
#include "framework/engine/Tone.h"

#include "framework/engine/Instrument.h"
#include "framework/params/GlobalSettings.h"
#include "framework/params/ParaSet.h"
#include "framework/params/Parameter.h"
#include "framework/params/Part.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kVelocityScale = 1.0f / 127.0f;
constexpr float kVelocityCurveSlope = 0.05f; // per velocity step below 127
constexpr float kLinkThreshold = -1e-7f;     // a bend-down amount below this is "link" (-1)

} // namespace

Tone_c::Tone_c() {
    // Unset slots point at the dummies, so a route through one can be dereferenced without a null
    // check. The pointers lead into this very object, so a bytewise copy of a voice would still
    // read and write the dummies of the first one.
    for (SourceSlot& s : sourceSlots)
        s = SourceSlot{&dummySource, false, false};
    for (DestinationSlot& d : destinationSlots)
        d = DestinationSlot{&dummyDestination, false, false, false};
    clearRouteLists();
}

void Tone_c::setSampleRate(float rate) {
    // Written as a negated comparison so that NaN is refused along with zero and negative rates.
    if (!(rate > 0.0f))
        return;
    PartGroup_c::setSampleRate(rate);
    pressureCoefficient = Instrument_c::smoothingCoefficient(rate);
}

void Tone_c::init(ToneOwner_c* newOwner, Part_c* global, int32_t argument, void* saved, void* live,
                  int32_t liveBytes, int32_t amountBytes) {
    // All checks come before the first assignment, so a refused call leaves the earlier setup
    // whole. A live byte count of 0 is accepted and turns off saving and restoring, the route
    // amounts included.
    if (!newOwner || !global || liveBytes < 0)
        return;
    if (liveBytes != 0 && (!saved || !live))
        return;
    owner = newOwner;
    globalModule = global;
    stepArgument = argument;
    savedArea = saved;
    liveArea = live;
    liveByteCount = liveBytes;
    amountByteCount =
        std::clamp(amountBytes, int32_t{0}, static_cast<int32_t>(sizeof(routeAmounts)));
}

// The slot keeps the pointer, so the value must outlive its use by the voice. Compiled lists hold
// their own copy of the pointer; a changed slot takes effect at the next compileRoutes.
void Tone_c::setModSource(int32_t slot, const float* value, bool isStatic, bool spare) {
    if (slot < 0 || slot >= kSourceSlots || !value)
        return;
    sourceSlots[slot] = SourceSlot{value, isStatic, spare};
}

void Tone_c::setModDestination(int32_t slot, float* value, bool addMode, bool spare,
                               bool perSample) {
    if (slot < 0 || slot >= kDestinationSlots || !value)
        return;
    destinationSlots[slot] = DestinationSlot{value, addMode, spare, perSample};
}

float Tone_c::getTuningStepSize() const {
    Tuning_c* tuning = owner ? owner->getTuning() : nullptr;
    return tuning ? tuning->getStepSize() : 1.0f;
}

float* Tone_c::getRouteAmountPtr(int32_t route) {
    return route >= 0 && route < kRoutes ? &routeAmounts[route] : nullptr;
}

void Tone_c::setPolyPressure(float value) {
    polyPressure = value;
    pressureSum = value + channelPressure;
}

void Tone_c::setChannelPressure(float value) {
    channelPressure = value;
    pressureSum = value + polyPressure;
}

bool Tone_c::render(int32_t /*sampleFrames*/) {
    return true;
}

// An outside kind gets the nearest list: -1 gives the static multiply list, 6 the per-sample add
// list.
const Tone_c::RouteList& Tone_c::getRouteList(int32_t kind) const {
    return routeLists[std::clamp(kind, int32_t{0}, kRouteListKinds - 1)];
}

void Tone_c::startNote(int32_t part, NoteC_c received, bool legato, bool monoLegato) {
    if (!owner)
        return;
    partRow = part;
    instrument = owner->getPart(part);
    note = received;
    globalRow = globalModule ? globalModule->getParameterRow(part) : nullptr;
    const ParaSet_c* set = globalModule ? globalModule->getParameterSet() : nullptr;
    globalColumns = globalRow && set ? set->getColumns() : 0;
    tickCounter = 0;

    // Maps keys 0..127 to -1..1; key 96 gives about 0.512.
    keyLinear = 2.0f * static_cast<float>(note.key) / 127.0f - 1.0f;
    // A signed square, doubled and then clamped: key 96 gives about 0.524, while keys from 109 up
    // reach 1 and keys from 18 down reach -1.
    keyLog = std::clamp(2.0f * keyLinear * std::fabs(keyLinear), -1.0f, 1.0f);

    const float g = static_cast<float>(note.velocity) * kVelocityScale;
    const float curve = owner->getSynthSettings().getParameterNormalized(0, SynGlo_c::kVelCurve);
    velocityLinear = 2.0f * g - 1.0f;
    // Blends a straight line with an exponential by the curve setting, then maps the result to
    // -1..1. Velocity 127 gives 1 at any setting. Velocity 64 gives about 0.008 with the setting
    // at 0 and about -0.914 with it at 1.
    velocityCurved =
        2.0f * ((1.0f - curve) * g +
                curve * std::exp(kVelocityCurveSlope * static_cast<float>(note.velocity - 127))) -
        1.0f;

    // The sum made here may still contain the previous note's poly pressure; the call after it
    // clears that and makes the sum again. Smoothing then starts at the finished sum, so the note
    // does not glide in from old pressure.
    setChannelPressure(instrument ? instrument->getControllers().pressure : 0.0f);
    setPolyPressure(0.0f);
    smoothedPressure = pressureSum;
    if (instrument)
        alternationAtStart = instrument->getAlternation();

    // The modules take the note without its channel, as it came (flag, key and velocity).
    const Note_c modulesNote = note;
    PartGroup_c::noteOn(part, modulesNote, legato, monoLegato);
    sampleCounter = 0;

    // Only now: the modules' note-on may have changed the tuning.
    const SynGloIns_c& settings = owner->getPartSettings();
    bendUpRange =
        static_cast<float>(settings.getParameterValue(part, SynGloIns_c::kPitchBendUp)) * kBendUnit;
    bendDownRange =
        static_cast<float>(settings.getParameterValue(part, SynGloIns_c::kPitchBendDown)) *
        kBendUnit;
    // A setting of -1 gives about -0.0208 and takes the upward range, while 0 stays a real range
    // of zero. The copy is made before the tuning step is applied, so both ranges are scaled
    // exactly once.
    if (bendDownRange < kLinkThreshold)
        bendDownRange = bendUpRange;
    const float step = getTuningStepSize();
    bendUpRange *= step;
    bendDownRange *= step;
}

// Emptying the first entry is enough: the apply loops stop at a null source, and emitRoute writes
// a new end behind each route it adds.
void Tone_c::clearRouteLists() {
    for (RouteList& l : routeLists) {
        l.count = 0;
        l.source[0] = nullptr;
        l.amount[0] = nullptr;
        l.destination[0] = nullptr;
    }
}

// Guards the use of the compiled numbers as slot indices; the -1 of an absent column fails here,
// as does a number beyond the slot tables.
bool Tone_c::isCompiled(int32_t route) const {
    return route >= 0 && route < compiledCount && compiledSource[route] >= 0 &&
           compiledSource[route] < kSourceSlots && compiledDestination[route] >= 0 &&
           compiledDestination[route] < kDestinationSlots;
}

int32_t Tone_c::compileRoutes(int32_t firstSourceColumn, int32_t /*firstAmountColumn*/,
                              int32_t firstDestinationColumn, int32_t firstAmountDestination,
                              int32_t routeCount, int32_t amountDestinationCountIn,
                              int32_t /*reserved*/) {
    // Cleared before the row is checked, so a note without a row runs no routes instead of those
    // of the note before. startNote must have set the row first.
    clearRouteLists();
    compiledCount = 0;
    if (!globalRow || globalColumns <= 0)
        return 0;

    // A column outside the row reads as "none", which leaves the route out.
    const auto setting = [this](int64_t column) -> int32_t {
        return column >= 0 && column < globalColumns
                   ? globalRow[static_cast<int32_t>(column)].getValue()
                   : -1;
    };
    compiledCount = std::clamp(routeCount, int32_t{0}, kRoutes);
    amountDestinationFirst = firstAmountDestination;
    amountDestinationCount = std::clamp(amountDestinationCountIn, int32_t{0}, kRoutes);
    const int32_t n = amountDestinationCount;
    int32_t target[kRoutes]; // the route whose amount a route modulates, else -1
    for (int32_t i = 0; i < compiledCount; ++i) {
        compiledSource[i] = setting(int64_t{firstSourceColumn} + i);
        compiledDestination[i] = setting(int64_t{firstDestinationColumn} + i);
        const int64_t t = int64_t{compiledDestination[i]} - firstAmountDestination;
        // With a first amount destination of 40, destination 43 targets the amount of route 3. A
        // target may lie beyond the compiled routes; its depth then stays 0, and the index is
        // still inside the array because n is at most kRoutes.
        target[i] = t >= 0 && t < n ? static_cast<int32_t>(t) : -1;
    }

    // A route that modulates another's amount must run before it: it gets a greater depth.
    // Depths only grow and stop at n + 1, so the passes end even around a cycle.
    int32_t depth[kRoutes] = {};
    int32_t deepest = 0;
    // If route 5 modulates the amount of route 2, and route 2 that of route 0, the depths become
    // 2, 1 and 0, and the routes are emitted as 5, 2, 0. Passes repeat because a target's depth
    // may grow after its modulator was visited.
    for (bool changed = true; changed;) {
        changed = false;
        for (int32_t i = 0; i < compiledCount; ++i) {
            if (target[i] < 0)
                continue;
            const int32_t d = std::min(depth[target[i]] + 1, n + 1);
            if (d != depth[i]) {
                depth[i] = d;
                changed = true;
            }
            deepest = std::max(deepest, d);
        }
    }

    for (int32_t d = deepest; d >= 0; --d)
        for (int32_t i = 0; i < compiledCount; ++i)
            if (depth[i] == d && isCompiled(i))
                emitRoute(i);
    return routeLists[kPerSampleMultiply].count;
}

// The per-sample flag is tested first, so such a destination gets a per-sample list even from a
// static source. The list holds the address of the amount, so a change made by an earlier route is
// seen by the later ones.
void Tone_c::emitRoute(int32_t route) {
    const DestinationSlot& dest = destinationSlots[compiledDestination[route]];
    RouteListKind kind;
    if (dest.perSample)
        kind = dest.addMode ? kPerSampleAdd : kPerSampleMultiply;
    else if (isStaticRoute(route, 0))
        kind = dest.addMode ? kStaticAdd : kStaticMultiply;
    else
        kind = dest.addMode ? kSteppedAdd : kSteppedMultiply;
    RouteList& list = routeLists[kind];
    // Each route is emitted once and there are at most kRoutes of them, so the end stays free.
    const int32_t at = list.count;
    list.source[at] = sourceSlots[compiledSource[route]].value;
    list.amount[at] = getRouteAmountPtr(route);
    list.destination[at] = dest.value;
    list.count = at + 1;
    list.source[at + 1] = nullptr;
    list.amount[at + 1] = nullptr;
    list.destination[at + 1] = nullptr;
}

// A route is static when its source is and no stepped influence reaches its amount. If route 3 has
// a changing source and modulates the amount of route 0, route 0 is stepped too. The depth limit
// ends the recursion around a cycle; a changing source met before it still decides.
bool Tone_c::isStaticRoute(int32_t route, int32_t depth) const {
    if (depth > kStaticTestDepth)
        return true;
    if (!isCompiled(route) || !sourceSlots[compiledSource[route]].isStatic)
        return false;
    // Only routes 0 .. n - 1 have an amount that a destination can reach.
    if (route >= amountDestinationCount)
        return true;
    const int64_t amountOfRoute = int64_t{amountDestinationFirst} + route;
    for (int32_t j = 0; j < compiledCount; ++j)
        if (j != route && isCompiled(j) && compiledDestination[j] == amountOfRoute &&
            !isStaticRoute(j, depth + 1))
            return false;
    return true;
}

void Tone_c::applyAddRoutes(const RouteList& list) {
    for (int32_t i = 0; list.source[i]; ++i)
        *list.destination[i] += *list.source[i] * *list.amount[i];
}

void Tone_c::applyMultiplyRoutes(const RouteList& list) {
    // The added 1 makes an amount of 0 neutral; source 0.5 with amount 0.5 scales by 1.25.
    for (int32_t i = 0; list.source[i]; ++i)
        *list.destination[i] *= *list.source[i] * *list.amount[i] + 1.0f;
}

void Tone_c::applyStaticRoutes() {
    // Adds run before multiplies, so the factors scale the sum: 2 plus 1, times 1.5, is 4.5.
    applyAddRoutes(routeLists[kStaticAdd]);
    applyMultiplyRoutes(routeLists[kStaticMultiply]);
    // Saved after the static routes, so each control tick starts from a state that already
    // includes them.
    if (liveByteCount != 0) {
        std::memcpy(savedArea, liveArea, static_cast<size_t>(liveByteCount));
        std::memcpy(savedRouteAmounts, routeAmounts, static_cast<size_t>(amountByteCount));
    }
}

void Tone_c::applySteppedRoutes() {
    tickCounter += kControlTick;
    // The counter is raised before the test and starts at 0 with the note, so the first step comes
    // after a full smoothing interval.
    if (tickCounter % kSmoothingStep == 0) {
        if (instrument)
            instrument->nextControllerStep(stepArgument);
        const float k = pressureCoefficient;
        // Moves a fraction k of the remaining distance each step: with k 0.0025, going from 0 to 1
        // gives 0.0025, then about 0.00499.
        smoothedPressure = (1.0f - k) * smoothedPressure + k * pressureSum;
    }
    // Must run before the routes, which change their destinations in place. Only the live area and
    // the route amounts are restored, and whatever else was written there since applyStaticRoutes
    // is lost.
    if (liveByteCount != 0) {
        std::memcpy(liveArea, savedArea, static_cast<size_t>(liveByteCount));
        std::memcpy(routeAmounts, savedRouteAmounts, static_cast<size_t>(amountByteCount));
    }
    applyAddRoutes(routeLists[kSteppedAdd]);
    applyMultiplyRoutes(routeLists[kSteppedMultiply]);
}
