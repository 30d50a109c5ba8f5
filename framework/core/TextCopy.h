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
        // text[i] continues the last character copied when that character's first byte, at most
        // three bytes back, announces more bytes than were copied: the cut goes before it. Bytes
        // that are no such character (Latin-1, a stray byte) are cut where they stand.
        auto continues = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
        auto announced = [](char c) {
            const auto b = static_cast<unsigned char>(c);
            return b >= 0xF0 && b < 0xF8   ? 4
                   : b >= 0xE0 && b < 0xF0 ? 3
                   : b >= 0xC0 && b < 0xE0 ? 2
                                           : 0;
        };
        if (i > 0 && text[i] != 0 && continues(text[i])) {
            int32_t start = i - 1;
            while (start > 0 && i - start < 3 && continues(text[start]))
                --start;
            if (i - start < announced(text[start]))
                i = start;
        }
    }
    out[i] = 0;
}
