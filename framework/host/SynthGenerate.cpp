// Random sounds (GEN) and the refresh that re-applies every setting of a part after its settings
// were replaced wholesale: by a load, a paste or a random sound.
//
// Threads: the GUI thread (the editor's command entry, the loaders).
#include "framework/host/Synth.h"

#include "framework/engine/Tone.h"

#include <algorithm>
#include <mutex>

namespace {

// The share of the range that gives a parameter a fresh value instead of a move.
constexpr float kFreshShare = 0.666f;

} // namespace

void Synth::randomizeParameters(int32_t part, const int32_t* list) {
    if (!list)
        return;
    const float range = float(synGlo.getParameterValue(0, SynGlo_c::kGenerationRange) * 0.01);
    bool changed = false;
    bool completed = true;
    {
        // As every other writer of a part's parameters: a controller meanwhile waits a block.
        Instrument_c* instrument = getPart(part);
        std::unique_lock<Lock_c> hold;
        if (instrument)
            hold = std::unique_lock<Lock_c>(instrument->parameterLock);
        for (const int32_t* h = list; *h >= 0; ++h) {
            const ResolvedParameter target = resolveParameter(*h);
            const ParaSet_c* set = target.module ? target.module->getParameterSet() : nullptr;
            Parameter_c* row =
                target.mapped() && target.part == part && set && target.column < set->getColumns()
                    ? target.module->getParameterRow(part)
                    : nullptr;
            if (!row) {
                completed = false;
                break;
            }
            Parameter_c& cell = row[target.column];
            // The draws in this order: the choice, then the fresh value or the move.
            const float u = osLib.randUnit();
            if (u < range * kFreshShare) {
                // Reaches the processing only through the refresh below.
                cell.setNormalized(osLib.randUnit());
            } else {
                float v = cell.getNormalized();
                const float w = osLib.randUnit();
                if (w < 0.5f) {
                    const float m = float(2.0 * range * (0.5 - w));
                    v = v - v * m;
                } else {
                    const float m = float(2.0 * range * (w - 0.5));
                    v = v + (1.0f - v) * m;
                }
                cell.setNormalized(v);
                target.module->parameterChanged(part, target.column);
            }
            changed = true;
        }
    }
    // A run cut short still shows what it changed, fresh values included.
    if (completed || changed)
        refreshAfterLoad(part);
}
