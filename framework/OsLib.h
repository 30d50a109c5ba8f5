// Operating-system services of the framework: settings values (in place of the registry),
// random numbers and message boxes.
//
// STAND-IN: only the text and number values that the plug-in's lifecycle writes exist here, kept
// in process memory. The operating-system services replace this with the persistent settings
// store, the random generator and the boxes, under the same names.
#pragma once

#include <cstddef>
#include <cstdint>

class OsLib_c {
public:
    virtual ~OsLib_c() = default;

    // Not on the audio thread. Each returns true on success.
    bool readRegString(const char* name, char* buffer, size_t size) const;
    bool writeRegString(const char* name, const char* text);
    bool readRegDword(const char* name, uint32_t& out) const;
    bool writeRegDword(const char* name, uint32_t number);

    // Tests only: forget every stored value.
    static void clearStoreForTest();
};
