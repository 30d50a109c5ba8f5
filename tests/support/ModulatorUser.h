// A stand-in for a modulator's user (the voice, the chorus): owns the three locations, adds the
// increment at every control tick, then uses the value, and renews the segment when its count
// runs out.
#pragma once

#include "modules/Modulator.h"

#include <cstdint>
#include <vector>

struct Segment {
    float value = 0.0f;
    float slope = 0.0f;
    int32_t steps = 0;
};

class ModulatorUser {
public:
    explicit ModulatorUser(Modulator_c& m) : modulator(m) {
        m.connectOutputs(&value, &slope, &steps);
    }

    Segment segment() const { return Segment{value, slope, steps}; }

    float tick() {
        value += slope;
        const float used = value;
        ++ticks;
        if (--steps <= 0)
            renew();
        return used;
    }

    // Ticks up to n, stopping early once stop() holds after a tick; returns the ticks run.
    template <typename Stop> int64_t runUntil(int64_t n, Stop stop) {
        for (int64_t i = 0; i < n; ++i) {
            tick();
            if (stop())
                return i + 1;
        }
        return n;
    }

    void run(int64_t n) {
        for (int64_t i = 0; i < n; ++i)
            tick();
    }

    // The whole remaining segment in one go, as a user with nothing else to do would.
    void finishSegment() {
        const int32_t n = steps;
        for (int32_t i = 0; i < n; ++i)
            tick();
    }

    float value = 0.0f;
    float slope = 0.0f;
    int32_t steps = 0;
    int64_t ticks = 0;
    std::vector<Segment> renewals; // each segment as written by nextSegment

private:
    void renew() {
        modulator.nextSegment();
        // A count of 0 or less after a renewal is a hold: never ask again in a loop.
        if (steps <= 0) {
            steps = kHoldSteps;
            slope = 0.0f;
        }
        renewals.push_back(segment());
    }

    Modulator_c& modulator;
};
