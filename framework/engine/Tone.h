// The base of a voice: its modules as one group, the note's own modulation sources, the part's
// pitch-bend ranges, and the modulation matrix, compiled at every note start into fixed route
// lists by how often each route must be applied.
//
// Threads: construction, init, the source and destination slots and the sample rate where the
// plug-in is built; everything else on the audio thread. Nothing allocates after construction.
#pragma once

#include "framework/core/Note.h"
#include "framework/core/Rates.h"
#include "framework/engine/EngineOwner.h"
#include "framework/params/PartGroup.h"

#include <cstdint>

class Instrument_c;
class Parameter_c;
class Part_c;

class Tone_c : public PartGroup_c {
public:
    static constexpr int32_t kSourceSlots = 48;
    static constexpr int32_t kDestinationSlots = 64;
    static constexpr int32_t kRoutes = 24;
    static constexpr int32_t kListLength = kRoutes + 1; // every route and the null that ends them
    static constexpr int32_t kStaticTestDepth = 6;      // deeper than this counts as static
    static constexpr float kBendUnit = 0.02083333f;     // one semitone in pitch units of 48

    enum RouteListKind : int32_t {
        kStaticMultiply = 0,
        kStaticAdd,
        kSteppedMultiply,
        kSteppedAdd,
        kPerSampleMultiply,
        kPerSampleAdd,
        kRouteListKinds
    };

    struct SourceSlot {
        const float* value = nullptr;
        bool isStatic = false; // unchanged within a rendered block
        bool spare = false;
    };
    struct DestinationSlot {
        float* value = nullptr;
        bool addMode = false; // adds source x amount instead of multiplying by it plus 1
        bool spare = false;
        bool perSample = false;
    };
    // Parallel arrays ended by a null source.
    struct RouteList {
        const float* source[kListLength] = {};
        const float* amount[kListLength] = {};
        float* destination[kListLength] = {};
        int32_t count = 0;
    };

    Tone_c();
    ~Tone_c() override = default;

    void setSampleRate(float rate) override;

    // Ignored without owner or global module, or with a live byte count but a missing area. The
    // amount byte count is limited to the route amounts.
    virtual void init(ToneOwner_c* newOwner, Part_c* global, int32_t stepArgument, void* saved,
                      void* live, int32_t liveBytes, int32_t amountBytes);
    virtual void startNote(int32_t part, NoteC_c received, bool legato, bool monoLegato);
    // True when the voice has ended and its entry can be freed.
    virtual bool render(int32_t sampleFrames);
    // Null outside 0..23.
    virtual float* getRouteAmountPtr(int32_t route);
    virtual void setPolyPressure(float value);
    virtual void setChannelPressure(float value);

    // Slots outside the table and null pointers are ignored.
    void setModSource(int32_t slot, const float* value, bool isStatic, bool spare);
    void setModDestination(int32_t slot, float* value, bool addMode, bool spare, bool perSample);

    // Reads the routes from the global module's row of the note's part. Returns the routes of
    // the per-sample multiply list; 0 without a row.
    int32_t compileRoutes(int32_t firstSourceColumn, int32_t firstAmountColumn,
                          int32_t firstDestinationColumn, int32_t firstAmountDestination,
                          int32_t routeCount, int32_t amountDestinationCount, int32_t reserved);
    // Once per rendered block, after the destinations have their base state; then the live
    // state is saved.
    void applyStaticRoutes();
    // Once per control tick: the saved state comes back first, so nothing builds up.
    void applySteppedRoutes();

    // Written by the note dispatch before the note start when the plug-in has several parts.
    void setZoneWeight(float w) { zoneWeight = w; }
    float getZoneWeight() const { return zoneWeight; }
    ToneOwner_c* getOwner() const { return owner; }
    int32_t getPartRow() const { return partRow; }
    Instrument_c* getInstrument() const { return instrument; }
    const NoteC_c& getNote() const { return note; }
    const RouteList& getRouteList(int32_t kind) const;

protected:
    static void applyAddRoutes(const RouteList& list);
    static void applyMultiplyRoutes(const RouteList& list);
    // The equal step of the plug-in's tuning table in semitones.
    float getTuningStepSize() const;
    bool isStaticRoute(int32_t route, int32_t depth) const;

    ToneOwner_c* owner = nullptr; // set by init
    float zoneWeight = 1.0f;
    float keyLog = 0.0f;
    float keyLinear = 0.0f;
    float velocityCurved = 0.0f;
    float velocityLinear = 0.0f;
    float polyPressure = 0.0f;
    float channelPressure = 0.0f;
    float pressureSum = 0.0f;
    float smoothedPressure = 0.0f;
    float pressureCoefficient = 0.0025f;
    int32_t stepArgument = -1;
    int32_t partRow = -1;
    Instrument_c* instrument = nullptr;
    NoteC_c note;
    // Unsigned, so that a note held for days wraps instead of overflowing; 2^32 is a multiple
    // of the controller step, so the wrap keeps the steps in place.
    uint32_t tickCounter = 0;
    Parameter_c* globalRow = nullptr;
    int32_t globalColumns = 0;
    // Work values of the product voice.
    int32_t sampleCounter = 0;
    int32_t controlIndex = -1;
    float bendValue = 0.0f;
    float bendUpRange = -1.0f;
    float bendDownRange = -1.0f;
    float routeAmounts[kRoutes] = {};
    float savedRouteAmounts[kRoutes] = {};
    DestinationSlot destinationSlots[kDestinationSlots];
    SourceSlot sourceSlots[kSourceSlots];
    float dummySource = 1.0f;      // an unset source reads 1
    float dummyDestination = 1.0f; // writes to an unset destination land here
    RouteList routeLists[kRouteListKinds];
    float alternationAtStart = 0.0f;
    Part_c* globalModule = nullptr;
    void* liveArea = nullptr;
    void* savedArea = nullptr;
    int32_t liveByteCount = 0;
    int32_t amountByteCount = 0;

private:
    void clearRouteLists();
    bool isCompiled(int32_t route) const;
    void emitRoute(int32_t route);

    // The routes of the last compile, for the static test.
    int32_t compiledCount = 0;
    int32_t compiledSource[kRoutes] = {};
    int32_t compiledDestination[kRoutes] = {};
    int32_t amountDestinationFirst = 0;
    int32_t amountDestinationCount = 0;
};
