// The module base: shared set, parameter forwarding, note start factors, rate and tempo.
#include "framework/params/Part.h"

#include "framework/core/Clamp.h"
#include "framework/core/Numeric.h"

#include <cmath>

// Entry i belongs to code i - 13 and must stay in step with kDivisionQuarters: entry 20, " 1/4 ",
// is code 7 and lasts 1 quarter. A star marks 1.5 times the plain length and a T about two thirds
// of it.
const char* const kDivisionTexts[kDivisionCount] = {
    " Off ", "16/1*", "16/1 ", "16/1T", " 8/1*", " 8/1 ", " 8/1T", " 4/1*", " 4/1 ", " 4/1T",
    " 2/1*", " 2/1 ", " 2/1T", " 1/1*", " 1/1 ", " 1/1T", " 1/2*", " 1/2 ", " 1/2T", " 1/4*",
    " 1/4 ", " 1/4T", " 1/8*", " 1/8 ", " 1/8T", "1/16*", "1/16 ", "1/16T", "1/32*", "1/32 ",
    "1/32T", " 1/64", " 5/16", " 7/16", " 9/16", " 5/8 ", "11/16", "13/16", " 7/8 ", "15/16",
};

namespace {

// Quarter notes per division, entry = code + 13. The triplets keep their truncated decimals
// (42.6666, not 128/3): synced rates depend on them.
constexpr float kDivisionQuarters[kDivisionCount] = {
    1.0f,    96.0f,   64.0f,   42.6666f, 48.0f,   32.0f,   21.3333f, 24.0f,   16.0f,   10.6666f,
    12.0f,   8.0f,    5.3333f, 6.0f,     4.0f,    2.6666f, 3.0f,     2.0f,    1.3333f, 1.5f,
    1.0f,    0.6666f, 0.75f,   0.5f,     0.3333f, 0.375f,  0.25f,    0.1666f, 0.1875f, 0.125f,
    0.0833f, 0.0625f, 1.25f,   1.75f,    2.25f,   2.5f,    2.75f,    3.25f,   3.5f,    3.75f,
};

// The set leaves the text alone for a missing cell; an empty text is the neutral answer here.
void readText(const ParaSet_c* set, void (ParaSet_c::*get)(int32_t, int32_t, char*) const,
              int32_t row, int32_t column, char* out) {
    if (!out)
        return;
    out[0] = 0;
    // The getter arrives as a member pointer, so the string, label and name readers share one set
    // of null checks.
    if (set)
        (set->*get)(row, column, out);
}

} // namespace

// The first test uses <=, so "Off" (-13) never reaches the table and counts as one quarter; code
// -12 reads entry 1, 96 quarters. The result is above zero for every code, which getSyncRate needs
// for its divisor.
float noteValueToQuarters(int32_t code) {
    if (code <= kDivisionFirst || code > kDivisionLast)
        return 1.0f;
    return kDivisionQuarters[code - kDivisionFirst];
}

Part_c::Part_c() {
    currentNote.clear();
    // The array has no initializer in the class, so without this loop the flags would be
    // indeterminate.
    for (bool& enabled : partEnabled)
        enabled = true;
}

Part_c::~Part_c() = default;

void Part_c::attach(PartOwner_c* newOwner, Tuning_c* table) {
    owner = newOwner;
    tuningTable = table;
    // getTypeId is virtual: called from the constructor it would give the base's 0, so the text is
    // built here, once the object is complete.
    typeText = typeIdToText(getTypeId());
}

// The first instance of a group creates the set and later ones take the same one, so rows and
// columns count only while the cell is empty. Once the set is initialised the answer is false, and
// a second instance doesn't define it again.
bool Part_c::acquireParameterSet(ParaSetCell& cell, int32_t rows, int32_t columns) {
    if (!cell)
        cell = std::make_shared<ParaSet_c>(getTypeId(), rows, columns);
    parameterSet = cell;
    return parameterSet->isValid() && !parameterSet->isInitialised();
}

void Part_c::resetParameters() {
    if (!parameterSet)
        return;
    for (int32_t r = 0; r < parameterSet->getRows(); ++r) {
        parameterSet->resetRow(r);
        // Column -1 announces the whole row at once, after its cells have been reset.
        parameterChanged(r, -1);
    }
}

void Part_c::setParameterNormalized(int32_t row, int32_t column, float position) {
    if (!parameterSet)
        return;
    parameterSet->setNormalized(row, column, position);
    // The value must be stored before the change is announced, because the instances told of it
    // read the shared set.
    parameterChanged(row, column);
}

float Part_c::getParameterNormalized(int32_t row, int32_t column) const {
    return parameterSet ? parameterSet->getNormalized(row, column) : 0.0f;
}

void Part_c::setParameterValue(int32_t row, int32_t column, int32_t value) {
    if (!parameterSet)
        return;
    parameterSet->setValue(row, column, value);
    parameterChanged(row, column);
}

// Unlike the value setters, this announces nothing through parameterChanged.
void Part_c::setParameterMax(int32_t row, int32_t column, int32_t maximum) {
    if (parameterSet)
        parameterSet->setMax(row, column, maximum);
}

float Part_c::getParameterReal(int32_t row, int32_t column) const {
    return parameterSet ? parameterSet->getReal(row, column) : 0.0f;
}

int32_t Part_c::getParameterValue(int32_t row, int32_t column) const {
    return parameterSet ? parameterSet->getValue(row, column) : 0;
}

bool Part_c::isParameterOn(int32_t row, int32_t column) const {
    return parameterSet && parameterSet->isOn(row, column);
}

float Part_c::getParameterDefaultNormalized(int32_t row, int32_t column) const {
    return parameterSet ? parameterSet->getDefaultNormalized(row, column) : 0.0f;
}

int32_t Part_c::findParameterListValue(int32_t row, int32_t column, const char* text) const {
    return parameterSet ? parameterSet->findListValue(row, column, text) : 0;
}

float Part_c::getParameterGain(int32_t row, int32_t column) const {
    return parameterSet ? parameterSet->getGain(row, column) : 0.0f;
}

void Part_c::setParameterString(int32_t row, int32_t column, const char* text) {
    if (!parameterSet)
        return;
    parameterSet->setString(row, column, text);
    parameterChanged(row, column);
}

void Part_c::getParameterString(int32_t row, int32_t column, char* out) const {
    readText(parameterSet.get(), &ParaSet_c::getString, row, column, out);
}

void Part_c::getParameterLabel(int32_t row, int32_t column, char* out) const {
    readText(parameterSet.get(), &ParaSet_c::getLabel, row, column, out);
}

void Part_c::getParameterDisplay(int32_t row, int32_t column, char* out, int32_t length) const {
    // The terminator written below needs room for at least one character, hence the length test as
    // well as the null test.
    if (!out || length <= 0)
        return;
    out[0] = 0;
    if (parameterSet)
        parameterSet->getDisplay(row, column, out, length);
}

void Part_c::getParameterName(int32_t row, int32_t column, char* out) const {
    readText(parameterSet.get(), &ParaSet_c::getName, row, column, out);
}

const char* Part_c::getParameterNamePtr(int32_t row, int32_t column) const {
    return parameterSet ? parameterSet->getNamePtr(row, column) : Parameter_c::emptyText();
}

// Without a set, out keeps what the caller put in it.
void Part_c::getParameterDefinition(int32_t row, int32_t column, ParameterDefinition& out) const {
    if (parameterSet)
        parameterSet->getDefinition(row, column, out);
}

void Part_c::sendParameterToListener(int32_t row, int32_t changedColumn, int32_t column,
                                     ParameterListener_c* listener, int32_t tag) const {
    if (!listener)
        return;
    if (changedColumn == -1 || changedColumn == column || column == -1)
        listener->parameterValueChanged(row, tag, getParameterNormalized(row, column));
}

Parameter_c* Part_c::getParameterRow(int32_t row) const {
    return parameterSet ? parameterSet->getRow(row) : nullptr;
}

void Part_c::setParametersLocked(bool flag) {
    if (parameterSet)
        parameterSet->setLocked(flag);
}

// Goes through the owner because other instances may share the set and play the same row. Before
// prepare has set ready, or without an owner, the change just stays in the set; update later
// applies all columns with -1.
void Part_c::parameterChanged(int32_t row, int32_t column) {
    if (ready && owner)
        owner->applyParameterToRow(this, row, column);
}

void Part_c::noteOn(int32_t part, Note_c note, bool legato, bool /*monoLegato*/) {
    startNote(part, note, legato);
}

void Part_c::startNote(int32_t part, Note_c note, bool /*legato*/) {
    // Cleared first, so that an early return below leaves no row of an earlier note behind.
    currentRow = nullptr;
    clampInPlace(part, 0, kMaxParts - 1);
    note.clamp();
    if (!parameterSet)
        return;
    // A set may have fewer rows than there are parts; clamping to its rows keeps the current row
    // a real one.
    minInPlace(part, parameterSet->getRows() - 1);
    // A set with no rows makes the limit -1, which ends the start here before outputs or the rows
    // are indexed.
    if (part < 0)
        return;
    currentPart = part;
    currentNote.flag = note.flag;
    currentNote.key = note.key;
    currentNote.velocity = note.velocity;

    // Key 72 with centre 60 gives 12 / 96 = 0.125; applyKeyFollow multiplies by 8, so amount 1
    // doubles the value for each octave.
    keyFollow = float(note.key - keyCentre) * 0.010416667f; // about 1/96
    // Maps velocity 0..127 to about -2..2. The cubic, raised to the fourth power, then gives a
    // factor of about 0.25 at velocity 0, 1.01 at 64 and 4.02 at 127.
    const float x = float(note.velocity) * 0.031496f - 2.0f;
    const float y = float(1.0 + 0.173804692740267 * x + 0.0155045803798573 * x * x +
                          0.000837907344980747 * x * x * x);
    velocityFactor = (y * y) * (y * y);

    currentRow = parameterSet->getRow(part);
    currentOutput = outputs[part];
    // The words are cleared at every start, legato ones included, so no state carries over from
    // the previous note.
    for (int32_t& word : noteState)
        word = 0;
    playing = true;
}

void Part_c::enablePart(int32_t part) {
    if (part >= 0 && part < kMaxParts)
        partEnabled[part] = true;
}

void Part_c::disablePart(int32_t part) {
    if (part >= 0 && part < kMaxParts)
        partEnabled[part] = false;
}

bool Part_c::isPartEnabled(int32_t part) const {
    return part >= 0 && part < kMaxParts && partEnabled[part];
}

void Part_c::setSampleRate(float rate) {
    if (!std::isfinite(rate) || rate <= 0.0f || rate > kMaxSampleRate)
        return;
    sampleRate = rate;
    samplePeriod = safeDivide(1.0f, rate);
    twoOverSampleRate = safeDivide(2.0f, rate);
    // Capped at 1: 88200 Hz gives 0.5, while 44100 Hz and anything lower give 1.
    const float factor = safeDivide(44100.0f, rate);
    rateFactor = factor < 1.0f ? factor : 1.0f;
    // Runs last, since prepare and applyParameter may read any of the rate fields set above.
    update();
}

void Part_c::setTempo(double bpm) {
    // The bound keeps the float conversions below defined, whatever a host reports.
    if (!std::isfinite(bpm) || !(bpm > 10.0) || bpm > kMaxTempo)
        return;
    // Compares with the last accepted tempo, so small steps add up: from 120, 120.005 is ignored,
    // but a later 120.02 is taken.
    if (!(float(std::fabs(bpm - double(tempo))) > 0.01f))
        return;
    tempo = float(bpm);
    tempoReciprocal = safeDivide(1.0f, tempo);
    update();
}

// keyFollow is not recomputed here; a new centre takes effect at the next note start.
void Part_c::setKeyCentre(int32_t note) {
    clampInPlace(note, 24, 96);
    keyCentre = note;
}

float Part_c::applyKeyFollow(float value, float amount) const {
    return value * std::exp2(8.0f * float(keyFollow * amount));
}

// A negative amount divides by the factor its positive twin multiplies by. With a velocity factor
// of 4, amount 1 gives value * 4 and amount -1 gives value / 4; amount 0 divides by 1.
float Part_c::applyVelocity(float value, float amount) const {
    const float f = velocityFactor;
    if (amount > 0.0f)
        value *= 1.0f + amount * (f - 1.0f);
    else
        value = safeDivide(value, 1.0f - amount * (f - 1.0f));
    return clampKeepNaN(value, 0.0f, 1e9f);
}

void Part_c::setOutputBuffer(int32_t part, InBuffer2_c* buffer, int32_t word) {
    if (part < 0 || part >= kMaxParts)
        return;
    outputs[part] = OutputPair{buffer, word};
    // currentOutput is a copy taken at note start, so it must be refreshed when the current part's
    // buffer is replaced.
    if (part == currentPart)
        currentOutput = outputs[part];
}

InBuffer2_c* Part_c::getOutputBuffer(int32_t part) const {
    if (part < 0 || part >= kMaxParts)
        return nullptr;
    return outputs[part].buffer;
}

// prepare comes first because the base version sets ready, which the test then reads.
// applyParameter is called directly, so only this instance recomputes, not its group.
void Part_c::update() {
    prepare();
    if (ready)
        applyParameter(-1);
}

// The highest byte comes first: 0x41424344 gives "ABCD", and code 0 gives an empty text.
std::string Part_c::typeIdToText(uint32_t code) {
    const char text[5] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code), 0};
    return std::string(text); // a zero byte ends the text, as it would a terminated one
}

// At 120 bpm code 7 (1/4) gives 120 / 60 = 2 cycles per second, and "Off" gives the same.
float Part_c::getSyncRate(int32_t code) const {
    return safeDivide(tempo, noteValueToQuarters(code) * 60.0f);
}

float Part_c::sixteenthsToSeconds(float n) const {
    // The constants come to 15 seconds per sixteenth at 1 bpm: 4 sixteenths at 120 bpm last 0.5 s.
    return safeDivide(n * 0.125f * 120.0f, tempo);
}

float Part_c::beatsToSeconds(float n) const {
    return safeDivide(n * 60.0f, tempo);
}

float Part_c::divisionSeconds(int32_t code) const {
    return beatsToSeconds(noteValueToQuarters(code));
}

// Code 10 (1/8) at 120 bpm and 48000 Hz is 0.25 s, or 12000 samples. Needs an accepted sample rate
// first: until then sampleRate is -1 and the result is negative.
float Part_c::divisionSamples(int32_t code) const {
    return divisionSeconds(code) * sampleRate;
}

float Part_c::noteToHz(float note) const {
    // Without a tuning table every note gives 440 Hz.
    return tuningTable ? tuningTable->noteToFrequency(note) : 440.0f;
}

// The pointer leads into the instance's own array, whose contents last only until the next
// startNote clears them.
int32_t* Part_c::noteStateWord(int32_t i) {
    if (i < 0 || i >= kNoteStateWords)
        return nullptr;
    return noteState + i;
}
