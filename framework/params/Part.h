// The base of every module and settings holder: its shared parameter set, its owner, its signal
// buffers, the current note with the factors derived from it, sample rate and tempo, and the
// tempo-sync divisions.
//
// Threads: registration, definition, the sample rate and the destructor run on the GUI thread;
// notes, tempo and the signal buffers on the audio thread. Parameter access may come from either.
#pragma once

#include "framework/core/Note.h"
#include "framework/core/OsLib.h"
#include "framework/core/Rates.h"
#include "framework/core/RelaxedAtomic.h"
#include "framework/params/ParaSet.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class InBuffer2_c;
class Part_c;

// What a module asks of the plug-in's tuning table; the table lives above the module base.
class Tuning_c {
public:
    // Audio thread.
    virtual float noteToFrequency(float note) = 0;
    virtual int32_t getNotesPerOctave() = 0;
    virtual float getStepSize() = 0; // semitones

protected:
    ~Tuning_c() = default;
};

// Where the instances of one module group find their shared set: the first instance fills it, and
// the set lives while the cell or any instance still holds it.
using ParaSetCell = std::shared_ptr<ParaSet_c>;

// What a module needs of the plug-in that owns it.
class PartOwner_c {
public:
    virtual ~PartOwner_c() = default;
    // Calls applyParameter (column) on every instance of the module's group whose current part
    // is row.
    virtual void applyParameterToRow(Part_c* module, int32_t row, int32_t column) = 0;
};

class ParameterListener_c {
public:
    virtual ~ParameterListener_c() = default;
    virtual void parameterValueChanged(int32_t row, int32_t tag, float normalized) = 0;
};

// Tempo-sync divisions: codes -13..26, list entry = code + 13.
constexpr int32_t kDivisionFirst = -13;
constexpr int32_t kDivisionLast = 26;
constexpr int32_t kDivisionCount = kDivisionLast - kDivisionFirst + 1;
extern const char* const kDivisionTexts[kDivisionCount];
// Length of a division in quarter notes; 1 for any code outside -12..26, "Off" among them.
float noteValueToQuarters(int32_t code);

class Part_c {
public:
    static constexpr int32_t kNoteStateWords = 16;
    static constexpr float kMaxSampleRate = 10000000.0f; // Hz
    static constexpr double kMaxTempo = 10000.0;         // bpm; far beyond any host's range

    struct OutputPair {
        InBuffer2_c* buffer = nullptr;
        int32_t word = 0;
    };

    Part_c();
    virtual ~Part_c();
    Part_c(const Part_c&) = delete;
    Part_c& operator=(const Part_c&) = delete;

    // Registration (GUI thread).
    void attach(PartOwner_c* newOwner, Tuning_c* table);
    virtual void suspend() {}
    virtual void resume() {}
    virtual void resetParameters();
    virtual void defineParameters(ParaSetCell& /*cell*/, int32_t /*rows*/) {}
    virtual void defineGlobalParameters(ParaSetCell& /*cell*/) {}

    // Parameter access by (part row, column); without a set nothing happens and readers give 0,
    // false or the empty text.
    virtual void setParameterNormalized(int32_t row, int32_t column, float position);
    virtual float getParameterNormalized(int32_t row, int32_t column) const;
    virtual void setParameterValue(int32_t row, int32_t column, int32_t value);
    virtual void setParameterMax(int32_t row, int32_t column, int32_t maximum);
    virtual float getParameterReal(int32_t row, int32_t column) const;
    virtual int32_t getParameterValue(int32_t row, int32_t column) const;
    virtual bool isParameterOn(int32_t row, int32_t column) const;
    virtual float getParameterDefaultNormalized(int32_t row, int32_t column) const;
    virtual int32_t findParameterListValue(int32_t row, int32_t column, const char* text) const;
    virtual float getParameterGain(int32_t row, int32_t column) const;
    virtual void setParameterString(int32_t row, int32_t column, const char* text);
    virtual void getParameterString(int32_t row, int32_t column, char* out) const; // kTextSize
    virtual void getParameterLabel(int32_t row, int32_t column, char* out) const;  // 24 chars
    virtual void getParameterDisplay(int32_t row, int32_t column, char* out, int32_t length) const;
    virtual void getParameterName(int32_t row, int32_t column, char* out) const; // 24 chars
    virtual const char* getParameterNamePtr(int32_t row, int32_t column) const;
    virtual void getParameterDefinition(int32_t row, int32_t column,
                                        ParameterDefinition& out) const;
    // changedColumn or column -1 matches every column.
    virtual void sendParameterToListener(int32_t row, int32_t changedColumn, int32_t column,
                                         ParameterListener_c* listener, int32_t tag) const;
    Parameter_c* getParameterRow(int32_t row) const;
    ParaSet_c* getParameterSet() const { return parameterSet.get(); }

    virtual uint32_t getTypeId() const { return 0; }
    virtual void setParametersLocked(bool flag);
    virtual float getModulationBase(int32_t /*index*/) const { return 0.0f; }
    virtual float isReady() const { return ready ? 1.0f : 0.0f; }
    virtual void beginRefresh() {}
    // column -1 = all.
    virtual void parameterChanged(int32_t row, int32_t column);
    virtual void applyParameter(int32_t /*column*/) {}

    // Notes (audio thread).
    virtual void noteOn(int32_t part, Note_c note, bool legato, bool monoLegato);
    virtual void startNote(int32_t part, Note_c note, bool legato);
    virtual void noteOff() { playing = false; }
    virtual void kill() {}
    virtual void enablePart(int32_t part);
    virtual void disablePart(int32_t part);
    bool isPartEnabled(int32_t part) const;

    // A rate that is not finite or outside (0, 10 MHz] is refused and changes nothing.
    virtual void setSampleRate(float rate);
    // Ignored unless finite, above 10 bpm, at most kMaxTempo and more than 0.01 bpm away from the
    // current tempo.
    virtual void setTempo(double bpm);
    virtual void setKeyCentre(int32_t note);
    virtual float applyKeyFollow(float value, float amount) const;
    virtual float applyVelocity(float value, float amount) const;

    virtual void setInputBuffer(InBuffer2_c* buffer) { inputBuffer = buffer; }
    virtual void setSecondInputBuffer(InBuffer2_c* buffer) { secondInputBuffer = buffer; }
    virtual void setOutputBuffer(int32_t part, InBuffer2_c* buffer, int32_t word);
    virtual InBuffer2_c* getOutputBuffer(int32_t part) const;
    virtual InBuffer2_c* getInputBuffer() const { return inputBuffer; }
    InBuffer2_c* getSecondInputBuffer() const { return secondInputBuffer; }

    static void addToCursor(float*& cursor, float value) { *cursor++ += value; }
    static void writeToCursor(float*& cursor, float value) { *cursor++ = value; }

    virtual void prepare() { ready = true; }
    virtual void update();
    static std::string typeIdToText(uint32_t code);

    // Cycles per second of a division at the current tempo.
    float getSyncRate(int32_t code) const;
    float sixteenthsToSeconds(float n) const;
    float beatsToSeconds(float n) const;
    float divisionSeconds(int32_t code) const;
    float divisionSamples(int32_t code) const;
    float noteToHz(float note) const;
    int32_t* noteStateWord(int32_t i); // null beyond the 16 words

    const std::string& getTypeText() const { return typeText; }
    PartOwner_c* getOwner() const { return owner; }
    int32_t getCurrentPart() const { return currentPart; }
    const Note_c& getCurrentNote() const { return currentNote; }
    Parameter_c* getCurrentRow() const { return currentRow; }
    const OutputPair& getCurrentOutput() const { return currentOutput; }
    float getSampleRate() const { return sampleRate; }
    float getSamplePeriod() const { return samplePeriod; }
    float getTwoOverSampleRate() const { return twoOverSampleRate; }
    float getRateFactor() const { return rateFactor; }
    float getTempo() const { return tempo; }
    float getTempoReciprocal() const { return tempoReciprocal; }
    int32_t getKeyCentre() const { return keyCentre; }
    bool isPlaying() const { return playing; }
    float getKeyFollow() const { return keyFollow; }
    float getVelocityFactor() const { return velocityFactor; }

protected:
    // The definition pattern of every module: takes the group's set from the cell, creating it
    // there when the cell is empty. True when the caller must now define row 0 and replicate it
    // (the set exists and is not initialised yet).
    bool acquireParameterSet(ParaSetCell& cell, int32_t rows, int32_t columns);

    std::string typeText;
    PartOwner_c* owner = nullptr;
    InBuffer2_c* inputBuffer = nullptr;
    InBuffer2_c* secondInputBuffer = nullptr;
    OutputPair outputs[kMaxParts];
    OutputPair currentOutput;
    ParaSetCell parameterSet;
    Parameter_c* currentRow = nullptr;
    // Written at note start on the audio thread, read by parameter changes on any thread.
    RelaxedAtomic<int32_t> currentPart{-1};
    Note_c currentNote{0, 0};
    float sampleRate = -1.0f;
    float samplePeriod = -1.0f;
    float twoOverSampleRate = -1.0f;
    float rateFactor = 1.0f;
    float tempo = 120.0f;
    float tempoReciprocal = 1.0f / 120.0f;
    int32_t keyCentre = 60;
    std::atomic<bool> ready{false};
    bool playing = false;
    RelaxedAtomic<float> keyFollow{1.0f};
    float velocityFactor = 1.0f;
    OsLib_c osLib;
    Tuning_c* tuningTable = nullptr;
    int32_t noteState[kNoteStateWords] = {};
    bool partEnabled[kMaxParts];
};
