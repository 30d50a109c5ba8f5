// The bounded text copy that every fixed text buffer is filled with.
#pragma once

#include <cstdint>

// Copies at most size - 1 characters and terminates; a size of 0 or less writes nothing, a null
// text gives the empty text.
inline void copyString(char* out, const char* text, int32_t size) {
    if (!out || size <= 0)
        return;
    int32_t i = 0;
    if (text) {
        for (; i < size - 1 && text[i] != 0; ++i)
            out[i] = text[i];
    }
    out[i] = 0;
}
