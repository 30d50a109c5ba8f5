// The editor's dependency list: a small sorted multimap from a host parameter to the editor
// slots refreshed with it, and the blank trimming the menus use on list texts.
//
// Threads: the list is filled on the GUI thread before the controls are ready and only read
// after; a lookup is walked from both the GUI and the audio thread, so the walk keeps its place
// in a cursor of the caller's, never in the list.
#pragma once

#include <cstdint>

class Dependency_c {
public:
    // Where a walk stands: the key it looks for and the next pair to examine.
    struct Cursor {
        int32_t key = 0;
        int32_t position = 0;
    };

    // A capacity of 0 or less makes a list that holds nothing and finds nothing.
    explicit Dependency_c(int32_t capacity);
    virtual ~Dependency_c();
    Dependency_c(const Dependency_c&) = delete;
    Dependency_c& operator=(const Dependency_c&) = delete;

    // After every pair whose key is the same or smaller, so equal keys keep their order.
    // False when the list is full or has no room at all.
    bool insert(int32_t key, int32_t value);
    // The first value under the key, or -1; next gives the following ones, then -1.
    int32_t first(int32_t key, Cursor& cursor) const;
    int32_t next(Cursor& cursor) const;

    int32_t getCount() const { return count; }
    int32_t getCapacity() const { return capacity; }

private:
    void init();

    int32_t* keys = nullptr;
    int32_t* values = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;
};

// Removes the blanks at the end of a zero-terminated text in place; the index of the last
// character kept, -1 when none is left.
int32_t trimTrailingBlanks(char* text);
