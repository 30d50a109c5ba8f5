// The generator base: render-mode dispatch, note number and note pitch.
#include "modules/Generator.h"

#include "framework/core/Clamp.h"

Generator_c::Generator_c(bool renderFlag) : renderFlag(renderFlag) {}

bool Generator_c::render(int32_t count) {
    // Reset for each block, so a factor left by an earlier render does not carry over.
    pitchFactor = 1.0f;
    // The row renders before the flag is tested, so a false renderFlag changes the result but does
    // not skip the work.
    const bool rendered = renderRow(count, 0);
    return rendered && renderFlag;
}

bool Generator_c::renderRow(int32_t count, int32_t row) {
    switch (renderMode) {
    case kPlain:
        return renderPlain(count, row);
    case kFm:
        return renderFm(count, row);
    case kRingMod:
        return renderRingMod(count, row);
    // setMode stores its number unchecked; an unknown mode ends here as not rendered.
    default:
        return false;
    }
}

int32_t Generator_c::noteNumberFor(int32_t key, bool tracked, int32_t octave, int32_t semitone,
                                   int32_t notesPerOctave) {
    // With octave -1, semitone 3 and 12 notes per octave, tracked key 60 gives 60 - 12 + 3 = 51;
    // untracked it gives 24 - 12 + 3 = 15.
    const int32_t base = tracked ? key : 24;
    return base + notesPerOctave * octave + semitone;
}

int32_t Generator_c::noteNumber(int32_t key, int32_t trackColumn, int32_t octaveColumn,
                                int32_t semitoneColumn) const {
    // Without a table there is no octave size to count with, so key and columns are ignored.
    if (!tuningTable)
        return 60;
    const int32_t row = currentPart;
    const bool tracked = trackColumn < 0 || isParameterOn(row, trackColumn);
    const int32_t octave = octaveColumn < 0 ? 0 : getParameterValue(row, octaveColumn);
    const int32_t semitone = semitoneColumn < 0 ? 0 : getParameterValue(row, semitoneColumn);
    return noteNumberFor(key, tracked, octave, semitone, tuningTable->getNotesPerOctave());
}

float Generator_c::notePitch(int32_t key, int32_t trackColumn, int32_t octaveColumn,
                             int32_t semitoneColumn, int32_t centColumn) const {
    float x = float(noteNumber(key, trackColumn, octaveColumn, semitoneColumn));
    // Cents are added before the clamp: note 60 with 50 cents becomes 60.5.
    if (centColumn >= 0)
        x += getParameterReal(currentPart, centColumn) * 0.01f;
    return noteToHz(clampKeepNaN(x, 0.0f, 127.0f));
}
