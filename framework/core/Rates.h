// The rates and limits that every layer shares, named once.
#pragma once

#include <cstdint>

constexpr int32_t kControlTick = 8;    // samples per modulation step: one control value each
constexpr int32_t kSmoothingStep = 64; // samples per step of the MIDI controller smoothing
constexpr int32_t kChunkFrames = 256;  // samples per render chunk; every work buffer holds them
constexpr int32_t kControlValues = kChunkFrames / kControlTick; // values in one control row
constexpr int32_t kTextSize = 320; // every text or path buffer, terminator included
constexpr int32_t kMaxParts = 32;  // parts (instruments) a plug-in may have
