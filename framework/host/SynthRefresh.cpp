// The refresh after a load: every module and the framework apply every setting of a part again,
// and the part's output routes follow its settings.
#include "framework/host/Synth.h"

#include "framework/engine/Commands.h"
#include "framework/engine/Tone.h"

#include <algorithm>

void Synth::refreshAfterLoad(int32_t part) {
    // Without parts the upper bound is held at 0, since clamp needs a range whose top is not below
    // its bottom.
    part = std::clamp(part, int32_t{0}, std::max(int32_t{0}, partCount - 1));
    // A null module with column -1 re-applies the framework's lasting settings for this part,
    // before any module row is refreshed.
    moduleParameterChanged(part, nullptr, -1);
    applyParameterLinks(-1, 0.0f);
    postAudioCommand(kCmdControllerFeedback, -1, -1);
    synGlo.parameterChanged(part, -1);
    synGloIns.parameterChanged(part, -1);
    Part_c* const global = modules.getGlobalSet();
    if (!global)
        return;
    global->parameterChanged(part, -1);
    for (int32_t row = 0; row < modules.getModuleRowCount(); ++row) {
        const ModuleRow* r = modules.getModuleRow(row);
        Part_c* first = r->instances ? r->instances[0] : nullptr;
        if (!first)
            continue;
        first->beginRefresh();
        first->parameterChanged(part, -1);
        RowWalk walk;
        Part_c* p = nullptr;
        // The walk starts over only on its first step; after that it carries on from the place
        // kept in walk. Instances that are not ready are passed over.
        for (bool restart = true; findModuleInstance(walk, restart, part, first, p);
             restart = false)
            if (p->isReady() != 0.0f)
                p->applyParameter(-1);
    }
    Tone_c* const firstVoice = getVoice(0);
    // Without a voice, or below without an instrument, the refresh ends early: readout, output
    // routes and editor are then left as they are.
    if (!firstVoice)
        return;
    firstVoice->allParametersChanged(part);
    Instrument_c* const instrument = getPart(part);
    if (!instrument)
        return;
    instrument->allParametersChanged(part);
    afterPartRefresh(part, nullptr, -1);
    updateParameterReadout(defaultReadoutParam);
    applyOutputRoutes(part);
    refreshEditor();
}
