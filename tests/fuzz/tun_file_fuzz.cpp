// libFuzzer target for the TUN file reader: any file loads without fault over an equal-tempered
// table and leaves a table of frequencies only, note 128 as it was, and an analysis within its
// bounds; a file without the word "note" changes nothing and loads as a success.
#include "framework/engine/NoteFreqTable.h"
#include "tests/fuzz/ReaderFuzz.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <string_view>

using fuzzreader::check;

namespace {

bool mentionsNote(std::string_view file) {
    std::string lower(file);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return lower.find("note") != std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view file = fuzzreader::bytesOf(data, size);
    static const std::string path = fuzzreader::folder() / "scale.tun";
    fuzzreader::writeFile(path, file);

    ParaSetCell cell;
    NoteFreqTable_c table;
    table.defineGlobalParameters(cell);
    const bool loaded = table.loadTunFile(path.c_str());

    const Parameter_c& frequencies = table.getParameterRow(0)[NoteFreqTable_c::kFrequencies];
    bool unchanged = true;
    for (int32_t i = 0; i < NoteFreqTable_c::kNotes; ++i) {
        const float hz = frequencies.getFloat(i);
        check(NoteFreqTable_c::isFrequency(hz));
        unchanged = unchanged && hz == NoteFreqTable_c::equalTempered(i);
        const float played = table.noteToFrequency(float(i) + 0.5f);
        check(std::isfinite(played));
    }
    check(frequencies.getFloat(128) == NoteFreqTable_c::equalTempered(128));
    if (!mentionsNote(file))
        check(loaded && unchanged);
    const int32_t perOctave = table.getNotesPerOctave();
    check(perOctave >= 1 && perOctave <= 66);
    check(std::isfinite(table.getStepSize()));
    return 0;
}
