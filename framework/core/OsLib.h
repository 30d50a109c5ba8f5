// Operating-system services of the framework: random numbers, message boxes and settings values
// (texts, numbers and byte blocks as hexadecimal text) kept in place of the registry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class OsLib_c {
public:
    // The hex reader takes at most 16383 characters, so 8191 bytes are the most that read back;
    // the writer refuses a longer block.
    static constexpr size_t kMaxHexTextLength = 16383;
    static constexpr size_t kMaxHexBlockBytes = kMaxHexTextLength / 2;

    virtual ~OsLib_c() = default;

    // Random numbers, shared by every instance in the process. Any thread, the audio thread too.
    static void seedRandomFromTime();      // the plug-in's constructor
    static void seedRandom(uint32_t seed); // tests
    int randInt() const;                   // 0..32767
    float randUnit() const;                // 0..1
    float randBipolar() const;             // -1..1

    // Message boxes: never on the audio thread; they block until answered. Note the order of
    // the arguments: the text comes first in askYesNo. Only an explicit Yes answers true.
    void errorBox(const char* caption, const char* text) const;
    bool askYesNo(const char* text, const char* caption) const;

    // Settings values (value name, then data): never on the audio thread (file I/O). Each returns
    // true on success; a failed read leaves the caller's data as it was, except that readRegDword
    // sets the number to 0 first. readRegString cuts the text to the buffer and refuses a stored
    // text that holds a zero byte.
    bool readRegString(const char* name, char* buffer, size_t size) const;
    bool writeRegString(const char* name, const char* text);
    bool readRegDword(const char* name, uint32_t& out) const;
    bool writeRegDword(const char* name, uint32_t number);
    bool readRegHex(const char* name, std::vector<uint8_t>& block) const;
    bool writeRegHex(const char* name, const uint8_t* block, size_t size);
};
