// A note as it travels through the plug-in: always passed and stored by value. A NoteC_c handed
// to an operation that takes a Note_c drops its channel on the way.
#pragma once

#include "framework/core/Clamp.h"

#include <cstdint>

class Note_c {
public:
    uint8_t flag = 0;      // 1 for notes built from MIDI input and for the empty note
    int32_t key = -1;      // 0..127, -1 = no note
    int32_t velocity = -1; // 0..127 (1..127 for a note-on); the release velocity after a note-off

    Note_c(int32_t key, int32_t velocity) : key(key), velocity(velocity) {
        clampInPlace(this->key, 0, 127);
        clampInPlace(this->velocity, 0, 127);
    }
    Note_c(const Note_c&) = default;
    Note_c& operator=(const Note_c&) = default;
    virtual ~Note_c() = default;

    virtual Note_c& set(int32_t /*key*/, int32_t /*velocity*/, int32_t /*channel*/) {
        return *this;
    }
    Note_c& setNote(int32_t k, int32_t v) {
        key = k;
        velocity = v;
        normalize();
        return *this;
    }
    virtual int32_t clear() {
        key = -1;
        velocity = -1;
        return -1;
    }
    virtual bool isValidNoteOn() const {
        return key >= 0 && key <= 127 && velocity >= 1 && velocity <= 127;
    }
    virtual bool isValid() const {
        return key >= 0 && key <= 127 && velocity >= 0 && velocity <= 127;
    }
    virtual int32_t clampNoteOn() {
        clampInPlace(key, 0, 127);
        return clampInPlace(velocity, 1, 127);
    }
    virtual int32_t clamp() {
        clampInPlace(key, 0, 127);
        return clampInPlace(velocity, 0, 127);
    }
    int32_t normalizeNoteOn() { return clampNoteOn(); }
    int32_t normalize() { return clamp(); }

protected:
    Note_c() = default;
};

class NoteC_c : public Note_c {
public:
    int32_t channel = -1; // 0..15, -1 = none

    // The empty note.
    NoteC_c() { flag = 1; }
    NoteC_c(int32_t key, int32_t velocity, int32_t channel)
        : Note_c(key, velocity), channel(channel) {
        clampInPlace(this->channel, 0, 15);
    }
    NoteC_c(const NoteC_c&) = default;
    NoteC_c& operator=(const NoteC_c&) = default;

    NoteC_c& set(int32_t k, int32_t v, int32_t c) override {
        key = k;
        velocity = v;
        channel = c;
        normalize();
        return *this;
    }
    int32_t clear() override {
        channel = -1;
        return Note_c::clear();
    }
    bool isValidNoteOn() const override {
        return Note_c::isValidNoteOn() && channel >= 0 && channel <= 15;
    }
    bool isValid() const override { return Note_c::isValid() && channel >= 0 && channel <= 15; }
    int32_t clampNoteOn() override {
        Note_c::clampNoteOn();
        return clampInPlace(channel, 0, 15);
    }
    int32_t clamp() override {
        Note_c::clamp();
        return clampInPlace(channel, 0, 15);
    }
};
