// Controller assignment and learning: up to 128 assignments, each tying a controller (a CC number
// or a 14-bit NRPN number) on a MIDI channel to one host parameter of one part, with a parameter
// range and a controller range. The assignments are the cells of the module's one-row parameter
// set, so they travel as a parameter record like any module's settings: in the settings store
// and in module files.
//
// Threads. The controller path (classification, matching, learning from a controller, the two
// mappings) runs on the audio thread and never allocates, waits or touches the disk. Mode
// changes, learning targets from the editor, store and file work run on the GUI thread (idle).
// The slots have no lock: every cell is a relaxed atomic, so a reader racing a writer sees an
// odd slot at worst, never freed or torn memory. The small state shared by both sides is atomic.
#pragma once

#include "framework/params/Part.h"

#include <atomic>
#include <compare>
#include <cstdint>
#include <vector>

// One assignment. The field names are those of the stored columns.
class CCAss_c {
public:
    CCAss_c() = default;
    CCAss_c(const CCAss_c&) = default;
    CCAss_c& operator=(const CCAss_c&) = default;
    virtual ~CCAss_c() = default;

    void init() { *this = CCAss_c(); }
    bool inUse() const { return Mode != 0; }
    void setMinPar(float x);
    void setMaxPar(float x);
    void setMinCC(int32_t v);
    void setMaxCC(int32_t v);

    int32_t CCIdx = 0;   // a CC number, or the key that classification gives an NRPN
    int32_t EditIdx = 0; // host parameter row
    float MinPar = 0.0f; // the normalised parameter range the controller spans
    float MaxPar = 1.0f;
    int32_t MinCC = 0; // the controller range; MinCC above MaxCC runs the other way
    int32_t MaxCC = 127;
    int32_t InsIdx = -1; // part
    int32_t MIDICh = 0;  // 0..15
    int32_t Curve = 0;   // stored and shown only
    int32_t Mode = 0;    // 0 unused, 1 normal, 2..4 relative A..C (which act like normal)
};

// What the assignments need of the plug-in that owns them.
class HVX2Owner_c {
public:
    virtual ~HVX2Owner_c() = default;
    // Any thread. False for a host parameter whose change does file work or asks the user: a
    // controller must never reach it.
    virtual bool controllerMayReach(int32_t part, int32_t parameter) const = 0;
    // Hands an "On/Off" or "Mode" change to idle, which carries it out through
    // HVX2_c::runModeChange once no parameter lock is held. False when it could not be queued.
    virtual bool postControllerModeChange(int32_t column, int32_t value) = 0;
    enum ModuleFileOperation : int32_t { kModuleFileLoad = 0, kModuleFileSave = 1 };
    // GUI thread: the module-file dialog, which loads a module file into the module's row or
    // saves that row. True when a file was read or written.
    virtual bool runModuleFile(Part_c* module, int32_t row, int32_t operation,
                               const char* name) = 0;
    // GUI thread: "On/Off" or "Mode" were written without a notice; the editor should show them.
    virtual void controllerSettingsChanged() = 0;
};

class HVX2_c : public Part_c {
public:
    static constexpr int32_t kSlots = 128;
    static constexpr int32_t kNoSlot = kSlots; // what assign answers when it stored nothing

    enum Column : int32_t {
        kVersion = 0,
        kOnOff = 1,
        kMode = 2,
        kFirstSlotColumn = 7,
        kSlotColumns = 11,
        kColumnCount = kFirstSlotColumn + kSlots * kSlotColumns // 1415
    };
    // Offsets of a slot's columns from its first.
    enum SlotColumn : int32_t {
        kCCIdx = 0,
        kEditIdx = 1,
        kMinPar = 2,
        kMaxPar = 3,
        kInsIdx = 4,
        kMidiCh = 5,
        kCurve = 6,
        kSlotMode = 7,
        kMinCC = 8,
        kMaxCC = 9, // holds 127 - MaxCC
        kRes2 = 10
    };
    // "Mode" entries.
    enum ModeValue : int32_t {
        kModeOff = 0,
        kModeLearn = 1,
        kModeClear = 2,
        kModeClearAll = 3,
        kModeLoad = 4,
        kModeSave = 5,
        kModeRestoreFactory = 6
    };
    // What a controller message does to the slots it matches.
    enum Kind : int32_t {
        kKindNone = 0,
        kKindAbsolute = 1,
        kKindIncrement = 2,
        kKindDecrement = 3
    };

    // With both arguments the store value is the prefix followed by "HVX2".
    HVX2_c(HVX2Owner_c* plugin, const char* namePrefix);
    ~HVX2_c() override;

    // GUI thread, before any processing.
    void defineGlobalParameters(ParaSetCell& cell) override;
    uint32_t getTypeId() const override { return typeCode("HVX2"); }
    // Any thread. "On/Off" and "Mode" are commands: they are handed to the plug-in's idle, never
    // carried out here, where the caller may hold a part's parameter lock.
    void parameterChanged(int32_t row, int32_t column) override;
    // GUI thread (idle): carries out a change of "On/Off" or "Mode", with its store work, file
    // dialogs and questions. Writes the two cells directly, so nothing comes back here.
    void runModeChange(int32_t column, int32_t value);

    // Slots; a slot outside 0..127 is ignored. Any thread.
    bool getSlot(int32_t k, CCAss_c& out) const;
    void setSlot(int32_t k, const CCAss_c& slot);
    // GUI thread (or under the loading handshake).
    void resetAll();
    void storeFactorySet();
    void restoreFactorySet();

    // Any thread (the audio thread when learning). The first slot not in use or, unless
    // keepExisting, already assigned to (part, parameter); in clear mode that assignment is
    // removed instead. A parameter the plug-in keeps from controllers is refused. The slot, or
    // kNoSlot when nothing was stored.
    int32_t assign(int32_t channel, int32_t key, int32_t part, int32_t parameter,
                   bool keepExisting);
    // GUI thread; only while "On/Off" is on. Later slots move down, so used slots stay packed.
    void removeAssignment(int32_t part, int32_t parameter);
    // GUI thread: the parameter the next controller movement is assigned to.
    void setLearnTarget(int32_t part, int32_t parameter);

    // Audio thread.
    void learnFromController(int32_t channel, int32_t controller, int32_t value);
    // The key; `kind` is a Kind.
    int32_t classifyController(int32_t channel, int32_t controller, int32_t value, int32_t& kind);
    // The next slot after `slot` that the message matches; false at the end.
    bool nextMatch(int32_t channel, int32_t controller, int32_t value, int32_t& slot, int32_t& part,
                   int32_t& parameter, int32_t& kind, float& acceleration);
    // 0 for absolute steps; for relative steps 0 (slow) .. 1 (25 ms apart or closer) while the
    // same parameter is stepped again.
    float accelerationFor(int32_t part, int32_t parameter, int32_t kind);

    // The two mappings; pure, any thread.
    static float controllerToValue(const CCAss_c& slot, int32_t value);
    static int32_t valueToController(const CCAss_c& slot, float value);
    static float scaleToParameterRange(const CCAss_c& slot, float x);

    // Any thread.
    bool getSlotInfo(int32_t k, int32_t& channel, int32_t& key, int32_t& part,
                     int32_t& parameter) const;
    // The n-th (from 0) slot in use assigned to (part, parameter). Looked up in an index of the
    // slots in use, made from the cells and made again once the set has changed, so the audio
    // thread's feedback for a parameter does not read all 128 slots.
    bool findAssignmentOf(int32_t part, int32_t parameter, int32_t n, int32_t& channel,
                          int32_t& key, CCAss_c& slot) const;
    bool isEmpty() const;
    bool isLoaded() const { return loaded.load(); }
    bool isLearnOn() const { return learnOn.load(); }
    bool isClearMode() const { return clearMode.load(); }
    int32_t getLearnPart() const;
    int32_t getLearnParameter() const;
    const char* getValueName() const { return valueName; }

    // GUI thread: the settings store, which every instance of the process and of other
    // processes shares. Loading replaces the slots with the stored record and writes "On/Off"
    // and "Mode" := 0 whatever it finds; a missing value, or one that is not a whole record of
    // this set, leaves the slots as they are. Saving stores every slot as this instance has it.
    bool loadFromRegistry();
    bool saveToRegistry();
    // GUI thread: reads the stored record again and lays over it only what this instance
    // changed since it last read or wrote the store (an assignment learnt, altered or
    // removed), so that another instance's stored assignments stay; the slots take up the
    // result, which is written when this instance's changes altered it, or when nothing sound
    // is stored. "On/Off" and "Mode" stay as they are.
    bool syncWithStore();
    // Slots changed since the store last matched them (learning among them) are merged into
    // the store at idle and at close.
    bool isDirty() const { return dirty.load(); }
    bool saveIfDirty();

private:
    static int32_t slotColumn(int32_t k, int32_t offset) {
        return kFirstSlotColumn + k * kSlotColumns + offset;
    }
    int32_t cellValue(int32_t column) const;
    void setCell(int32_t column, int32_t value);
    void refreshFromCells();
    void removeSlot(int32_t k);
    void setLearnTargetPair(int32_t part, int32_t parameter);
    // The slot of the n-th assignment of (part, parameter) by the index; false when there is
    // none, or when another thread is using the index (busy is then set).
    bool indexedSlot(int32_t part, int32_t parameter, int32_t n, int32_t& slot, bool& busy) const;
    void rebuildIndex() const;
    bool scanAssignmentOf(int32_t part, int32_t parameter, int32_t n, int32_t& channel,
                          int32_t& key, CCAss_c& slot) const;
    // A slot's cells, without marking the slots changed.
    void writeSlot(int32_t k, const CCAss_c& slot);
    bool readStoredRecord(std::vector<uint8_t>& record) const;
    bool writeRecord();
    void rememberStoredSlots();

    HVX2Owner_c* plugin = nullptr;
    char valueName[kParamTextSize] = {};
    std::atomic<bool> loaded{false};
    std::atomic<bool> learnOn{false};
    std::atomic<bool> clearMode{false};
    std::atomic<bool> dirty{false};
    // Part in the high half, parameter in the low: both change together.
    std::atomic<int64_t> learnTarget{-1};
    // Acceleration and classification state: the audio thread's, reset from the GUI thread.
    std::atomic<int32_t> lastParameter{0};
    std::atomic<int32_t> lastPart{0};
    std::atomic<uint32_t> lastTime{0};
    std::atomic<uint8_t> nrpnPending{0};
    std::atomic<int32_t> controllerKey{0};
    CCAss_c factorySet[kSlots];

    // The slots in use by part, parameter and slot, as the set stood at its change count
    // indexChangeCount; whoever holds indexBusy reads or remakes it, anyone else scans the slots.
    struct IndexEntry {
        int32_t part;
        int32_t parameter;
        int32_t slot;
        // By part, then parameter, then slot: one parameter's assignments in slot order.
        auto operator<=>(const IndexEntry&) const = default;
    };
    mutable IndexEntry index[kSlots] = {};
    mutable int32_t indexSize = 0;
    mutable uint32_t indexChangeCount = 0;
    mutable const ParaSet_c* indexedSet = nullptr;
    mutable std::atomic_flag indexBusy = ATOMIC_FLAG_INIT;
    // The slots as this instance last read them from the store or wrote them there: what it
    // changed since is told from them. GUI thread.
    CCAss_c storedSlots[kSlots];
};
