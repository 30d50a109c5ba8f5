// The filters of a part's voices run together, one voice per lane of a vector: while a chunk's
// voices render, each voice's filter block is held back with what it reads (its input, its FM
// input and its control rows, which the next voice overwrites), and before anything reads the
// filters' output the held blocks run side by side and their outputs are added in the order the
// voices rendered. Each filter keeps its own state and every rounding is the one a block rendered
// at once would make, so the sound keeps every bit.
//
// A block that cannot be held (stereo content, an output that is not plainly mono, a different
// type, FM mode or length than the blocks held) first lets the held ones finish, then renders at
// once: the output still receives every voice in its order. Nothing else may read or write a
// held filter's output before finish().
//
// Threads: the audio thread only, within one part's chunk.
#pragma once

#include "framework/core/Rates.h"
#include "modules/FilterSV3.h"

#include <cstdint>
#include <memory>

class FilterLanes_c {
public:
    static constexpr int32_t kLanes = 8;

    FilterLanes_c();
    ~FilterLanes_c();
    FilterLanes_c(const FilterLanes_c&) = delete;
    FilterLanes_c& operator=(const FilterLanes_c&) = delete;

    // From here to finish() filter blocks are held back.
    void begin() { collecting = true; }
    bool isCollecting() const { return collecting; }
    // In place of filter.processBlock(count): held back while collecting, else rendered at once.
    void process(FilterSV3_c& filter, int32_t count);
    // Renders the held blocks into their outputs, in order; nothing is held back after it.
    void finish();
    int32_t getHeldCount() const { return heldCount; }
    // Blocks held back since construction (tests tell by it that the lanes ran).
    int64_t getHeldTotal() const { return heldTotal; }

private:
    struct Held {
        FilterSV3_c* filter = nullptr;
        float* out = nullptr;
    };
    struct Store;

    bool hold(FilterSV3_c& filter, const FilterSV3_c::BlockPlan& plan);
    void flush();

    bool collecting = false;
    int32_t heldCount = 0;
    int64_t heldTotal = 0;
    FilterSV3_c::BlockPlan heldPlan;
    Held held[kLanes];
    std::unique_ptr<Store> store;
};
