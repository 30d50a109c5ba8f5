// Non-registered parameter numbers assembled from controller messages, one selection per MIDI
// channel: controllers 99 and 98 select the number, 6 and 38 carry its value.
//
// Threads: the audio thread only (the plug-in's controller path).
#pragma once

#include <cstdint>

class NRPN_c {
public:
    static constexpr int32_t kChannels = 16;
    static constexpr uint32_t kSelectWindowMs = 1000; // a data entry older than this is a plain CC
    static constexpr int32_t kMaxNumber = 16383;

    NRPN_c();
    ~NRPN_c();

    // True when the message completed an NRPN: the controller is then the NRPN number (0..16383)
    // and the value its data. False leaves both as they were; so does a channel outside 0..15.
    bool filter(int32_t channel, int32_t& controller, int32_t& value);

private:
    struct Channel {
        int32_t nrpnMsb = -1;
        int32_t nrpnLsb = -1;
        // When 99 or 98 last came (the clock's reading), or -1: none, or the NRPN completed.
        int64_t selectTime = -1;
        int32_t dataMsb = 0;
    };
    Channel channels[kChannels];
};
