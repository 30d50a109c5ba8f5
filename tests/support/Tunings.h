// Tuning tables for tests: equal steps of any size written into a tuning table as a bank would.
#pragma once

#include "framework/engine/NoteFreqTable.h"

#include <cmath>

// Note i sounds `semitones` x i semitones above note 0.
inline void setEqualSteps(NoteFreqTable_c& table, double semitones) {
    Parameter_c* row = table.getParameterRow(0);
    for (int32_t i = 0; i < NoteFreqTable_c::kNotes; ++i)
        row[NoteFreqTable_c::kFrequencies].setFloat(
            i, float(NoteFreqTable_c::kNoteZeroHz * std::exp2(double(i) * semitones / 12.0)));
    table.parameterChanged(0, NoteFreqTable_c::kFrequencies);
}
