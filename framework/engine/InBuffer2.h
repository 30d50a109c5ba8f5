// The block signal buffer modules write into and read from: mono, stereo or six-channel
// content, widened or narrowed on demand, refilled with the anti-denormal pattern at every
// block start instead of being cleared.
//
// Threads: setup, setupExternal and destruction where the plug-in is built (not while audio
// runs); everything else on the audio thread. Nothing allocates after set-up.
#pragma once

#include "framework/core/Rates.h"

#include <cstdint>
#include <initializer_list>
#include <memory>

class InBuffer2_c {
public:
    static constexpr int32_t kSlots = 8;
    static constexpr int32_t kMaxChannels = 6;
    static constexpr int32_t kGainStep = kControlTick; // samples that share one gain value
    static constexpr int32_t kSlotPadding = 5;         // floats (20 bytes) owned past the frames
    static constexpr int32_t kNameSize = kTextSize;

    enum LastWrite : int32_t {
        kNothingOpened = 0,
        kMonoOpened = 1,
        kStereoOpened = 2,
        kSixOpened = 3,
        kWriteClosed = 4
    };

    InBuffer2_c();
    virtual ~InBuffer2_c();
    InBuffer2_c(const InBuffer2_c&) = delete;
    InBuffer2_c& operator=(const InBuffer2_c&) = delete;

    // The pattern is repeated over every slot; its length is in floats. Bad arguments are
    // ignored and leave the buffer as it was.
    virtual void setupExternal(const char* name, int32_t frames, int32_t channels,
                               const float* pattern, int32_t patternLength);
    virtual void setup(const char* name, int32_t frames, int32_t channels, const float* pattern,
                       int32_t patternLength, bool perVoice, bool perChunk);
    // Channel i of the array feeds channel i + 1; returns the channels taken.
    virtual int32_t setChannelPointers(float* const* channelPointers);
    virtual void beginBlock(int32_t n);

    // Adds (mixFrom) or copies (copyFrom) n samples of the source's content here, one gain per
    // 8 samples when gains are given. The source may be this buffer. False when the source has
    // no content or an open failed.
    virtual bool mixFrom(InBuffer2_c& source, int32_t n, bool asStereo, const float* gains);
    virtual bool copyFrom(InBuffer2_c& source, int32_t n, bool asStereo, const float* gains);
    virtual void mixIntoStereo(float* left, float* right, int32_t n);
    virtual void convertToMono(bool average);

    // A writer adds or copies into the pointers it gets, then calls the matching close.
    virtual bool openMonoWrite(float** out, bool direct);
    virtual bool openStereoWrite(float** left, float** right);
    virtual bool openSixWrite(float** out6);
    virtual bool openMonoRead(const float** out, bool allowDownmix);
    virtual bool openStereoRead(const float** left, const float** right);
    virtual bool openSixRead(const float** out6);
    virtual void closeMonoWrite();
    virtual void closeStereoWrite();
    virtual void closeSixWrite();

    // destination[i] (+)= gains[i / 8] * source[i]; destination may be source itself.
    virtual void mixWithGain(float* destination, const float* source, int32_t n,
                             const float* gains);
    virtual void copyWithGain(float* destination, const float* source, int32_t n,
                              const float* gains);

    const char* getName() const { return name; }
    int32_t getChannels() const { return channels; }
    int32_t getFrames() const { return frames; }
    int32_t getBlockLength() const { return blockLength; }
    int32_t getLastWrite() const { return lastWrite; }
    bool isValid() const { return valid != 0; }
    bool isExternal() const { return external != 0; }
    bool isPerVoice() const { return perVoice != 0; }
    bool isPerChunk() const { return perChunk != 0; }
    bool hasMonoContent() const { return hasMono != 0; }
    bool hasStereoContent() const { return hasStereo != 0; }
    bool hasSixContent() const { return hasSix != 0; }
    bool hasContent() const { return hasMono || hasStereo || hasSix; }
    // Slot 0 channel 1, 2 channel 2, 4 and 5 channels 3 and 4, 6 and 7 channels 5 and 6;
    // 1 and 3 are scratches.
    const float* slot(int32_t index) const;

protected:
    virtual bool allocate();
    virtual void freeBuffers();
    virtual void fill();
    virtual void clearScratch();
    virtual void clearWritten();
    virtual void validate();

private:
    enum Kind { kMix, kCopy };

    bool ownsSlot(int32_t index) const;
    bool present(std::initializer_list<int32_t> slots) const;
    void refill(int32_t index, int32_t n);
    bool transfer(InBuffer2_c& source, int32_t n, bool asStereo, const float* gains, Kind kind);
    void apply(Kind kind, float* destination, const float* source, int32_t n, const float* gains);
    void store(const char* newName, int32_t newFrames, int32_t newChannels, const float* newPattern,
               int32_t newPatternLength);
    void build(bool isExternal, bool voice, bool chunk);

    uint8_t perVoice = 0;
    uint8_t perChunk = 0;
    const float* fillPattern = nullptr;
    int32_t patternLength = 0;
    char name[kNameSize] = {};
    int32_t channels = 0;
    int32_t bufferCount = 0;
    int32_t frames = 0;
    int32_t lastWrite = kNothingOpened;
    uint8_t valid = 0;
    uint8_t external = 0;
    uint8_t hasMono = 0;
    uint8_t hasStereo = 0;
    uint8_t hasSix = 0;
    uint8_t scratch1Used = 0;
    uint8_t scratch3Used = 0;
    // The open write handed out scratches that its close must add in.
    uint8_t pendingScratch = 0;
    int32_t blockLength = 0;
    // Samples written in the current block; the next block start refills this many.
    int32_t clearLength = 0;
    float* buffers[kSlots] = {};
    std::unique_ptr<float[]> owned[kSlots];
};
