// The dependency list and the blank trimming of list texts.
#include "editor/panel/Dependency.h"

#include <algorithm>
#include <cstring>
#include <new>

Dependency_c::Dependency_c(int32_t n) {
    init();
    if (n <= 0)
        return;
    // The count is widened before 1 is added, so even the largest int32_t does not overflow. If
    // either allocation fails, both arrays are released and the list acts like one of capacity 0.
    keys = new (std::nothrow) int32_t[static_cast<size_t>(n) + 1]();
    values = new (std::nothrow) int32_t[static_cast<size_t>(n) + 1]();
    if (!keys || !values) {
        delete[] keys;
        delete[] values;
        init();
        return;
    }
    capacity = n;
}

Dependency_c::~Dependency_c() {
    delete[] keys;
    delete[] values;
}

void Dependency_c::init() {
    keys = nullptr;
    values = nullptr;
    capacity = 0;
    count = 0;
}

bool Dependency_c::insert(int32_t key, int32_t value) {
    if (!keys || count >= capacity)
        return false;
    // The position follows the last equal key: inserting 5 into 2, 5, 5, 9 gives index 3. Both
    // arrays then shift by the same amount, from the back because the ranges overlap, which keeps
    // each value at its key's index.
    const int32_t at = static_cast<int32_t>(std::upper_bound(keys, keys + count, key) - keys);
    std::copy_backward(keys + at, keys + count, keys + count + 1);
    std::copy_backward(values + at, values + count, values + count + 1);
    keys[at] = key;
    values[at] = value;
    ++count;
    return true;
}

int32_t Dependency_c::first(int32_t key, Cursor& cursor) const {
    cursor.key = key;
    cursor.position = 0;
    return next(cursor);
}

int32_t Dependency_c::next(Cursor& cursor) const {
    if (!keys)
        return -1;
    // A cursor from outside the list's range ends the walk.
    if (cursor.position < 0)
        cursor.position = count;
    while (cursor.position < count) {
        // The cursor moves on before the value is returned, so the following call resumes after
        // this pair instead of finding it again.
        const int32_t i = cursor.position++;
        if (keys[i] == cursor.key)
            return values[i];
    }
    cursor.position = count;
    return -1;
}

int32_t trimTrailingBlanks(char* text) {
    if (!text)
        return -1;
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ')
        text[--n] = 0;
    return static_cast<int32_t>(n) - 1;
}
