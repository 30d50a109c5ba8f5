// The tuning table: its parameters, the TUN file reader, the analysis and the published copy that
// the audio thread reads.
#include "framework/engine/NoteFreqTable.h"

#include "framework/core/Disk.h"
#include "framework/core/Numeric.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace {

// The tonewheel organ's deviation of each pitch class from equal temperament, in cents.
constexpr double kTonewheelCents[12] = {0.0,   0.883,  0.595, 0.288, 0.003, 0.71,
                                        0.704, -0.023, 0.684, 0.399, 0.091, 0.107};
constexpr double kTwelfth = 0.083333333333333;          // semitones to octaves, as stored
constexpr double kCentsToOctaves = 0.00083333333333333; // cents to octaves, as stored
// Digits beyond this saturate: a run of digits must not overflow into any other number.
constexpr int64_t kDigitCap = 1000000000;
constexpr size_t kMaxLine = 319; // characters of a line; a longer line is not read at all
// Lines are read one character longer than they may be, so that a longer one shows itself.
constexpr size_t kLineBuffer = kMaxLine + 2;

enum class LineResult { Ignored, Set, Failed };

// Blanks, tabs and control characters: skipped wherever they stand.
bool isBlank(unsigned char c) {
    return c < '!';
}

bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

int64_t appendDigit(int64_t n, unsigned char c) {
    return std::min(n * 10 + (c - '0'), kDigitCap);
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// After the keyword "note" (any case) that begins a note line; null for every other line.
const char* afterKeyword(const char* s) {
    while (*s && isBlank(static_cast<unsigned char>(*s)))
        ++s;
    for (const char k : {'n', 'o', 't', 'e'}) {
        if (lowerAscii(*s) != k)
            return nullptr;
        ++s;
    }
    return s;
}

// A note line: "note", the note number, "=", the cents above note 0 as an unsigned decimal with
// "." or "," before its fraction. A part without any digit fails, as does any other printable
// character; a number above 127 means note 127.
LineResult parseLine(const char* line, int32_t& note, float& hz) {
    const char* s = afterKeyword(line);
    if (!s)
        return LineResult::Ignored;
    int64_t number = 0;
    bool numberDigits = false;
    for (;; ++s) {
        const auto c = static_cast<unsigned char>(*s);
        if (c == 0 || (!isBlank(c) && !isDigit(c) && c != '='))
            return LineResult::Failed; // a line without "=" holds no value
        if (c == '=')
            break;
        if (isDigit(c)) {
            number = appendDigit(number, c);
            numberDigits = true;
        }
    }
    int64_t whole = 0;
    double fraction = 0.0;
    double divisor = 1.0;
    bool inFraction = false;
    bool centsDigits = false;
    for (++s; *s; ++s) {
        const auto c = static_cast<unsigned char>(*s);
        if (isBlank(c))
            continue;
        if (isDigit(c)) {
            centsDigits = true;
            if (inFraction) {
                divisor *= 10.0;
                fraction += double(c - '0') / divisor;
            } else {
                whole = appendDigit(whole, c);
            }
        } else if ((c == '.' || c == ',') && !inFraction) {
            inFraction = true;
        } else {
            return LineResult::Failed;
        }
    }
    if (!numberDigits || !centsDigits)
        return LineResult::Failed;
    const float f = float(NoteFreqTable_c::kNoteZeroHz *
                          std::exp2((double(whole) + fraction) * kCentsToOctaves));
    if (!NoteFreqTable_c::isFrequency(f))
        return LineResult::Failed;
    note = int32_t(std::min<int64_t>(number, NoteFreqTable_c::kFileNotes - 1));
    hz = f;
    return LineResult::Set;
}

} // namespace

NoteFreqTable_c::NoteFreqTable_c() = default;

NoteFreqTable_c::~NoteFreqTable_c() = default;

bool NoteFreqTable_c::isFrequency(float hz) {
    return std::isfinite(hz) && hz > 0.0f && hz <= kMaxFrequency;
}

float NoteFreqTable_c::equalTempered(int32_t note) {
    return float(kNoteZeroHz * std::exp2(double(note) * kTwelfth));
}

void NoteFreqTable_c::defineGlobalParameters(ParaSetCell& cell) {
    // The cell of a set about to be replaced must not outlive it.
    lockWrite();
    frequencies = nullptr;
    refreshLocked();
    unlockWrite();
    if (acquireParameterSet(cell, 1, kColumns)) {
        Parameter_c* row = parameterSet->getRow(0);
        row[kVersion].defineNumber("Version", "", 0.0f, 200, 9900, 2, 200, 0);
        row[kOnOff].defineOnOff("On/Off", 0);
        row[kFrequencies].defineFloatArray("Frequencies", kNotes);
        row[kPath].defineString("TUN-File Path", true, false, kEqualName);
        row[kLoadCommand].defineString("Load Command ", false, false, "");
        parameterSet->replicateFirstRow();
    }
    if (getParameterRow(0))
        buildTable(false);
}

void NoteFreqTable_c::buildTable(bool tonewheel) {
    Parameter_c* row = getParameterRow(0);
    if (!row || row[kFrequencies].getFloatCount() < kNotes)
        return;
    lockWrite();
    frequencies = &row[kFrequencies];
    for (int32_t i = 0; i < kNotes; ++i) {
        const double c = tonewheel ? kTonewheelCents[i % 12] * 0.01 : 0.0;
        frequencies->setFloat(i, float(kNoteZeroHz * std::exp2((double(i) + c) * kTwelfth)));
    }
    const char* name = tonewheel ? kTonewheelName : kEqualName;
    // The set directly: naming the table is no change of path that would load a file.
    parameterSet->setString(0, kPath, name);
    copyString(loadedPath, name, kParamTextSize);
    refreshLocked();
    unlockWrite();
}

void NoteFreqTable_c::setParameterNormalized(int32_t row, int32_t column, float position) {
    if (column != kPath && column != kLoadCommand)
        Part_c::setParameterNormalized(row, column, position);
}

void NoteFreqTable_c::setParameterValue(int32_t row, int32_t column, int32_t value) {
    if (column != kPath && column != kLoadCommand)
        Part_c::setParameterValue(row, column, value);
}

void NoteFreqTable_c::parameterChanged(int32_t row, int32_t column) {
    Part_c::parameterChanged(row, column);
    if (row < 0 || row >= kMaxParts || !getParameterRow(row))
        return;
    char text[kParamTextSize];
    switch (column) {
    case kLoadCommand:
        getParameterString(row, kLoadCommand, text);
        if (text[0])
            setParameterString(row, kPath, text); // which loads it
        return;
    case kPath:
    case -1:
        getParameterString(row, kPath, text);
        loadAndPublish(text, column == -1);
        return;
    case kFrequencies:
        analyzeTable();
        return;
    default:
        return;
    }
}

bool NoteFreqTable_c::loadTunFile(const char* path) {
    return loadAndPublish(path, false);
}

bool NoteFreqTable_c::loadAndPublish(const char* path, bool onlyNewPath) {
    lockWrite();
    bool loaded = false;
    if (!onlyNewPath || !path || std::strncmp(path, loadedPath, kParamTextSize) != 0) {
        copyString(loadedPath, path ? path : "", kParamTextSize);
        loaded = loadLocked(path);
    }
    refreshLocked();
    unlockWrite();
    return loaded;
}

bool NoteFreqTable_c::loadLocked(const char* path) {
    if (!frequencies || !path || !path[0])
        return false;
    // A path cut to fit would name another file.
    if (strnlen(path, kParamTextSize) >= size_t(kParamTextSize))
        return false;
    char normalised[kParamTextSize];
    copyString(normalised, path, kParamTextSize);
    Disk_c::normaliseSeparators(normalised); // paths from Windows-era banks use '\'
    Disk_c disk;
    if (!disk.openTextRead(normalised))
        return false;
    const int64_t fileBytes = disk.fileSize();
    if (fileBytes < 0 || fileBytes > kMaxFileBytes)
        return false;
    bool result = true;
    char line[kLineBuffer];
    // Every line holds at least its line end, so a file that grows while it is read still ends.
    for (long lines = 0; lines <= kMaxFileBytes; ++lines) {
        const int length = disk.readLine(line, sizeof line);
        if (length < 0)
            break;
        if (size_t(length) > kMaxLine) {
            // Not even its head is read: it could hold only part of a number.
            if (afterKeyword(line))
                result = false;
            continue;
        }
        int32_t note = 0;
        float hz = 0.0f;
        switch (parseLine(line, note, hz)) {
        case LineResult::Set:
            frequencies->setFloat(note, hz);
            break;
        case LineResult::Failed:
            result = false;
            break;
        case LineResult::Ignored:
            break;
        }
    }
    return result;
}

void NoteFreqTable_c::analyzeTable() {
    // Whoever holds the flag refreshes again while requests keep arriving, so none is lost and
    // no thread waits for another here.
    refreshPending.store(true);
    while (refreshPending.load()) {
        if (!tryLockWrite())
            return;
        while (refreshPending.exchange(false))
            refreshLocked();
        writing.store(false);
    }
}

void NoteFreqTable_c::lockWrite() {
    while (!tryLockWrite())
        std::this_thread::yield();
}

void NoteFreqTable_c::unlockWrite() {
    writing.store(false);
    if (refreshPending.load())
        analyzeTable();
}

void NoteFreqTable_c::refreshLocked() {
    if (frequencies) {
        for (int32_t i = 0; i < kNotes; ++i)
            if (!isFrequency(frequencies->getFloat(i)))
                frequencies->setFloat(i, equalTempered(i));
    }
    analyzeLocked();
    Published& out = published.back();
    out.hasTable = frequencies != nullptr;
    for (int32_t i = 0; i < kNotes; ++i)
        out.hz[i] = frequencies ? frequencies->getFloat(i) : 0.0f;
    out.notesPerOctave = notesPerOctave;
    out.stepSize = stepSize;
    published.publish();
}

void NoteFreqTable_c::analyzeLocked() {
    notesPerOctave = 12;
    stepSize = 1.0f;
    if (!frequencies)
        return;
    const auto f = [this](int32_t i) { return frequencies->getFloat(i); };
    const float r = safeDivide(f(43), f(42));
    bool equal = true;
    for (int32_t i = 44; i <= 78 && equal; ++i)
        equal = std::fabs(safeDivide(r, safeDivide(f(i), f(i - 1))) - 1.0f) <= 0.03f;
    if (equal)
        stepSize = std::log(r) * 17.31234f; // 12 / ln 2: semitones
    // The period: the note whose frequency comes nearest to twice that of note 60.
    float nearest = f(60);
    for (int32_t i = 61; i <= 126; ++i) {
        const float d = std::fabs(f(i) * 0.5f - f(60));
        if (d < nearest) {
            nearest = d;
            notesPerOctave = i - 60;
        }
    }
}

const NoteFreqTable_c::Published& NoteFreqTable_c::front() {
    return published.front();
}

float NoteFreqTable_c::noteToFrequency(float note) {
    const Published& t = front();
    if (!t.hasTable)
        return 0.0f;
    if (std::isnan(note))
        note = 0.0f;
    const int32_t i = note >= 127.0f ? 127 : note > 0.0f ? int32_t(note) : 0;
    return t.hz[i] + (t.hz[i + 1] - t.hz[i]) * (note - float(i));
}

int32_t NoteFreqTable_c::getNotesPerOctave() {
    return front().notesPerOctave;
}

float NoteFreqTable_c::getStepSize() {
    return front().stepSize;
}
