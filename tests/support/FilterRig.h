// One state-variable filter wired as a voice wires it: a two-channel input (mono or stereo
// content), an FM input, a stereo output and the four control rows of one block. Parameter
// changes reach the filter through its group, as through the registry. The filter tests listen
// to it and the benchmarks time it.
#pragma once

#include "framework/core/Rates.h"
#include "modules/FilterSV3.h"
#include "tests/support/ModuleRig.h"

#include <array>
#include <cstdint>

class FilterRig {
public:
    static constexpr int32_t kFrames = kChunkFrames;
    static constexpr int32_t kSteps = kFrames / kControlTick;

    // Every row holds one value for the whole block (full cutoff, no resonance, full level,
    // centre balance) until its user writes it. frames sizes the signal buffers only.
    explicit FilterRig(float rate, int32_t type = FilterSV3_c::kLP12, int32_t frames = kFrames) {
        input.setup("in", frames, 2, fillPattern(), kDenormalTableSize, true, true);
        fm.setup("fm", frames, 1, fillPattern(), kDenormalTableSize, true, true);
        output.setup("out", frames, 2, fillPattern(), kDenormalTableSize, true, true);
        owner.group.push_back(&filter);
        filter.attach(&owner, nullptr);
        filter.defineParameters(cell, 1);
        filter.setInputBuffer(&input);
        filter.setSecondInputBuffer(&fm);
        filter.setOutputBuffer(0, &output, 0);
        filter.setSampleRate(rate);
        filter.setModulationBuffers(cutoff.data(), resonance.data(), level.data(), balance.data());
        filter.setParameterValue(0, FilterSV3_c::kType, type);
        controls(1.0f, 0.0f, 1.0f);
        balance.fill(0.0f);
    }
    FilterRig(const FilterRig&) = delete;
    FilterRig& operator=(const FilterRig&) = delete;

    void controls(float cutoffValue, float resonanceValue, float levelValue) {
        cutoff.fill(cutoffValue);
        resonance.fill(resonanceValue);
        level.fill(levelValue);
    }

    void start(bool legato = false, int32_t key = 60) {
        filter.startNote(0, Note_c(key, 100), legato);
    }

    GroupOwner owner;
    ParaSetCell cell;
    FilterSV3_c filter;
    InBuffer2_c input, fm, output;
    std::array<float, kSteps> cutoff{}, resonance{}, level{}, balance{};
};
