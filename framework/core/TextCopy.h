// The bounded text copy that every fixed text buffer is filled with.
#pragma once

#include <cstdint>

// Copies at most size - 1 characters and terminates; a size of 0 or less writes nothing, a null
// text gives the empty text. A text that does not fit is cut before the UTF-8 character that
// would be split, so a name cut for a host buffer or a file field stays readable text.
inline void copyString(char* out, const char* text, int32_t size) {
    if (!out || size <= 0)
        return;
    int32_t i = 0;
    if (text) {
        for (; i < size - 1 && text[i] != 0; ++i)
            out[i] = text[i];
        // text[i] continues the last character copied: go back to where that character began
        // (at most three bytes; further back the text is not UTF-8 and is cut where it stands).
        auto continues = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
        if (text[i] != 0 && continues(text[i])) {
            int32_t start = i;
            while (start > 0 && i - start < 3 && continues(text[start]))
                --start;
            if (!continues(text[start]))
                i = start;
        }
    }
    out[i] = 0;
}
