// The command record and the bounded queue that carries it between the host's threads.
//
// Several threads may push (the audio thread and any host or GUI call), one at a time through a
// short spin lock; one reader pops. A slot is filled first and published afterwards by a release
// store of the write index, which the reader loads with acquire, so a popped record is never
// half-written. Nothing allocates after construction.
#pragma once

#include "framework/engine/Commands.h"

#include <atomic>
#include <cstdint>
#include <memory>

// The part field is 8 bits wide: -1 ("the current part") travels as this.
constexpr uint8_t kPartFieldNone = 255;

class HoldData_c {
public:
    uint8_t code = 0;
    uint8_t part = 0;
    int16_t value = 0;
    void* data = nullptr;
    const char* title = nullptr;
    uint8_t midi[4] = {0, 0, 0, 0};

    // The part as it was posted: -1 for the current part.
    int32_t postedPart() const { return part == kPartFieldNone ? -1 : part; }
};

// The text of a kCmdMessageBox record: made by its poster, freed by whoever consumes or drops the
// record. Not on the audio thread. Null when the copy cannot be made.
char* newMessageText(const char* text);
void deleteMessageText(void* text);
// Frees what the record owns (the text of a message record); other records own nothing.
void releaseRecord(const HoldData_c& record);

class CmdBuffer_c {
public:
    explicit CmdBuffer_c(int32_t capacity);
    // Records still pending are dropped, and the texts they own are freed.
    ~CmdBuffer_c();
    CmdBuffer_c(const CmdBuffer_c&) = delete;
    CmdBuffer_c& operator=(const CmdBuffer_c&) = delete;

    // Any thread. False without storage, for code 0, or when full; the record is then not kept
    // and what it owns stays the caller's.
    bool push(const HoldData_c* record);
    // The reader only (or a thread that holds the reader out).
    bool pop(HoldData_c& record);
    bool peek(HoldData_c& record) const;
    // The reader only: pending records of this code become code 0 and stay in the queue.
    void cancel(uint8_t code);
    void cancelNoteOns() { cancel(kCmdNoteOn); }

    int32_t pending() const;
    int32_t getCapacity() const { return capacity; }

private:
    int32_t next(int32_t index) const { return index + 1 == capacity ? 0 : index + 1; }

    int32_t capacity = 0;
    std::unique_ptr<HoldData_c[]> slots;
    std::atomic<int32_t> writeIndex{0};
    std::atomic<int32_t> readIndex{0};
    std::atomic_flag writerBusy = ATOMIC_FLAG_INIT;
};
