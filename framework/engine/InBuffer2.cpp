// Block signal buffers: set-up, block starts, format conversions and the mixing kernels.
#include "framework/engine/InBuffer2.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Maps a channel to its slot. Slots 1 and 3 are left out because they are scratch: a mono or
// stereo write into wider content lands there first and is added to the channels on close.
constexpr int32_t kChannelSlot[InBuffer2_c::kMaxChannels] = {0, 2, 4, 5, 6, 7};

// The kernels come in two forms: one for distinct arrays, which the compiler may vectorise
// freely, and one for a buffer written onto itself.
void addDistinct(float* __restrict d, const float* __restrict s, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        d[i] += s[i];
}

void addInPlace(float* d, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        d[i] += d[i];
}

// Only identical pointers are told apart. Ranges that partly overlap would break the no-alias
// promise of addDistinct, and the memcpy in copy() as well.
void add(float* d, const float* s, int32_t n) {
    if (d == s)
        addInPlace(d, n);
    else
        addDistinct(d, s, n);
}

void copy(float* d, const float* s, int32_t n) {
    if (d != s && n > 0)
        std::memcpy(d, s, static_cast<size_t>(n) * sizeof(float));
}

void average(float* __restrict d, const float* a, const float* b, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        d[i] = (a[i] + b[i]) * 0.5f;
}

// d may be a itself: each sample reads its own index before it is written.
void averageInto(float* d, const float* a, const float* b, int32_t n) {
    // Only a may double as the destination. With d equal to b the call would reach average(),
    // whose d must not overlap what it reads.
    if (d == a) {
        for (int32_t i = 0; i < n; ++i)
            d[i] = (d[i] + b[i]) * 0.5f;
    } else {
        average(d, a, b, n);
    }
}

// One gain holds for kControlTick (8) samples, so g needs n / 8 values, rounded up. With n = 20,
// samples 0..7 use g[0], 8..15 use g[1], and the tail loop gives g[2] to 16..19.
template <bool kAdd>
void gainDistinct(float* __restrict d, const float* __restrict s, int32_t n,
                  const float* __restrict g) {
    int32_t i = 0;
    for (; i + kControlTick <= n; i += kControlTick) {
        const float k = g[i / kControlTick];
        for (int32_t j = 0; j < kControlTick; ++j) {
            if constexpr (kAdd)
                d[i + j] += k * s[i + j];
            else
                d[i + j] = k * s[i + j];
        }
    }
    if (i < n) {
        const float k = g[i / kControlTick];
        for (; i < n; ++i) {
            if constexpr (kAdd)
                d[i] += k * s[i];
            else
                d[i] = k * s[i];
        }
    }
}

// Each sample is read and written at the same index, so no earlier result is read again. In the
// add form a sample of 0.5 with gain 0.25 becomes 0.625.
template <bool kAdd> void gainInPlace(float* d, int32_t n, const float* g) {
    for (int32_t i = 0; i < n; ++i) {
        const float k = g[i / kControlTick];
        if constexpr (kAdd)
            d[i] += k * d[i];
        else
            d[i] = k * d[i];
    }
}

} // namespace

InBuffer2_c::InBuffer2_c() {
    std::strcpy(name, "unnamed");
}

InBuffer2_c::~InBuffer2_c() {
    freeBuffers();
}

// Drops the old storage and resets all state; nothing is allocated until build(). The pattern is
// kept by pointer, not copied, so it must outlive the buffer's use.
void InBuffer2_c::store(const char* newName, int32_t newFrames, int32_t newChannels,
                        const float* newPattern, int32_t newPatternLength) {
    freeBuffers();
    // freeBuffers() clears only pointers to owned storage. Channel pointers taken from outside by
    // an earlier external set-up have to be dropped here.
    for (float*& b : buffers)
        b = nullptr;
    std::snprintf(name, sizeof name, "%s", newName != nullptr ? newName : "unnamed");
    frames = newFrames;
    channels = newChannels;
    fillPattern = newPattern;
    patternLength = newPatternLength;
    // Slots run from 0 without gaps: mono needs slot 0, stereo 0..2 with scratch 1 in the middle,
    // and wider layouts add both scratches, so 6 channels give 8.
    bufferCount = channels == 1 ? 1 : channels == 2 ? 3 : channels + 2;
    lastWrite = kNothingOpened;
    hasMono = hasStereo = hasSix = 0;
    scratch1Used = scratch3Used = pendingScratch = 0;
    // With both lengths at 0, refills and widening copies cover no samples. beginBlock() has to
    // run before the first write of a block.
    blockLength = 0;
    clearLength = 0;
}

void InBuffer2_c::setup(const char* newName, int32_t newFrames, int32_t newChannels,
                        const float* pattern, int32_t newPatternLength, bool voice, bool chunk) {
    // Bad arguments return before store(), so an earlier set-up stays usable as it was.
    if (newFrames <= 0 || newChannels < 1 || newChannels > kMaxChannels || pattern == nullptr ||
        newPatternLength <= 0)
        return;
    store(newName, newFrames, newChannels, pattern, newPatternLength);
    build(false, voice, chunk);
}

void InBuffer2_c::setupExternal(const char* newName, int32_t newFrames, int32_t newChannels,
                                const float* pattern, int32_t newPatternLength) {
    if (newFrames <= 0 || newChannels < 2 || newChannels > kMaxChannels || pattern == nullptr ||
        newPatternLength <= 0)
        return;
    store(newName, newFrames, newChannels, pattern, newPatternLength);
    build(true, false, true);
}

// The order matters: ownsSlot() reads the external flag, validate() looks at what allocate()
// obtained, and only then is the pattern laid into the owned slots. A failed allocation shows up
// as valid staying 0, which makes the open calls refuse.
void InBuffer2_c::build(bool isExternal, bool voice, bool chunk) {
    external = isExternal;
    perVoice = voice;
    perChunk = chunk;
    allocate();
    validate();
    fill();
}

// The array must hold one pointer per channel. A null entry is stored as it is and makes the opens
// that need that slot return false. The storage stays the caller's and is never freed here.
int32_t InBuffer2_c::setChannelPointers(float* const* channelPointers) {
    // Only an external buffer takes its channels from outside; the others own theirs.
    if (channelPointers == nullptr || !external)
        return 0;
    for (int32_t i = 0; i < channels; ++i)
        buffers[kChannelSlot[i]] = channelPointers[i];
    return channels;
}

// An external buffer owns just its scratches: slot 1, and slot 3 once there are more than two
// channels. Allocation, validation and the initial fill all go by this answer, so the outside
// channels are left alone there.
bool InBuffer2_c::ownsSlot(int32_t index) const {
    if (external)
        return index == 1 || (index == 3 && channels > 2);
    return index >= 0 && index < bufferCount;
}

bool InBuffer2_c::allocate() {
    bool ok = true;
    for (int32_t i = 0; i < kSlots; ++i) {
        if (!ownsSlot(i))
            continue;
        // The padding lies past frames and starts at zero; fill() and the block refills do not
        // reach it.
        const int32_t length = frames + kSlotPadding;
        owned[i].reset(new (std::nothrow) float[length]());
        buffers[i] = owned[i].get();
        ok = ok && buffers[i] != nullptr;
    }
    return ok;
}

void InBuffer2_c::freeBuffers() {
    for (int32_t i = 0; i < kSlots; ++i) {
        if (owned[i]) {
            // The view in buffers may have been pointed elsewhere, so it is cleared only while it
            // still refers to the storage about to be freed.
            if (buffers[i] == owned[i].get())
                buffers[i] = nullptr;
            owned[i].reset();
        }
    }
    valid = 0;
}

// Lays the pattern from its first value, repeating it as needed: a pattern of 64 values and n =
// 100 gives one copy of 64 and one of 36. An absent slot is skipped.
void InBuffer2_c::refill(int32_t index, int32_t n) {
    float* d = buffers[index];
    if (d == nullptr || fillPattern == nullptr || patternLength <= 0)
        return;
    for (int32_t done = 0; done < n;) {
        const int32_t part = std::min(patternLength, n - done);
        std::memcpy(d + done, fillPattern, static_cast<size_t>(part) * sizeof(float));
        done += part;
    }
}

void InBuffer2_c::fill() {
    for (int32_t i = 0; i < kSlots; ++i)
        if (ownsSlot(i))
            refill(i, frames);
}

void InBuffer2_c::validate() {
    bool ok = frames > 0 && channels > 0 && fillPattern != nullptr && patternLength > 0;
    for (int32_t i = 0; i < kSlots && ok; ++i)
        if (ownsSlot(i) && owned[i] == nullptr)
            ok = false;
    valid = ok;
}

bool InBuffer2_c::present(std::initializer_list<int32_t> slots) const {
    for (int32_t i : slots)
        if (buffers[i] == nullptr)
            return false;
    return true;
}

// For external buffers, whose channels are filled from outside and must keep their signal at a
// block start. Mono content needs no branch because it does not go through a scratch.
void InBuffer2_c::clearScratch() {
    if (hasStereo && scratch1Used) {
        refill(1, clearLength);
    } else if (hasSix && (scratch1Used || scratch3Used)) {
        refill(1, clearLength);
        if (scratch3Used)
            refill(3, clearLength);
    }
}

// Refills just the slots that the current format can have dirtied, so the format flags must be
// true to what was written. Any change of format has to leave the slots outside the new one clean.
void InBuffer2_c::clearWritten() {
    if (hasMono) {
        refill(0, clearLength);
    } else if (hasStereo) {
        refill(0, clearLength);
        refill(2, clearLength);
        if (scratch1Used)
            refill(1, clearLength);
    } else if (hasSix) {
        for (int32_t s : kChannelSlot)
            refill(s, clearLength);
        if (scratch1Used || scratch3Used)
            refill(1, clearLength);
        if (scratch3Used)
            refill(3, clearLength);
    }
}

// Ends the previous block and starts one of n samples. Cleaning comes first, since it needs the
// old flags and the old clearLength; an n outside 0..frames changes nothing, so the previous
// content remains.
void InBuffer2_c::beginBlock(int32_t n) {
    if (!valid || n < 0 || n > frames)
        return;
    blockLength = n;
    // An own buffer that nobody opened for writing still holds the pattern, so its refill is
    // skipped.
    if (external)
        clearScratch();
    else if (lastWrite != kNothingOpened)
        clearWritten();
    clearLength = n;
    hasMono = hasStereo = hasSix = 0;
    scratch1Used = scratch3Used = pendingScratch = 0;
    lastWrite = kNothingOpened;
}

// Hands out slot 0 while the content is empty or mono, with what it already holds, so a caller
// that wants to keep earlier signal must add to it. Over stereo or six channels it hands out
// scratch 1 instead, unless direct is set, which only external buffers accept.
bool InBuffer2_c::openMonoWrite(float** out, bool direct) {
    if (!valid || channels < 1 || out == nullptr || (direct && !external))
        return false;
    const bool viaScratch = !direct && (hasStereo || hasSix);
    // Every slot the close will add into is checked now, because closeMonoWrite() adds without
    // testing for null.
    if (viaScratch) {
        if (!present({0, 1, 2}) || (hasSix && !present({4, 5, 6, 7})))
            return false;
        // A fresh scratch for every write: the close adds all of it into the channels.
        refill(1, clearLength);
        scratch1Used = 1;
        *out = buffers[1];
    } else {
        if (!present({0}))
            return false;
        *out = buffers[0];
    }
    pendingScratch = viaScratch;
    lastWrite = kMonoOpened;
    return true;
}

void InBuffer2_c::closeMonoWrite() {
    if (!valid)
        return;
    if (pendingScratch) {
        if (hasStereo) {
            add(buffers[0], buffers[1], clearLength);
            add(buffers[2], buffers[1], clearLength);
        } else if (hasSix) {
            for (int32_t s : kChannelSlot)
                add(buffers[s], buffers[1], clearLength);
        }
    }
    pendingScratch = 0;
    lastWrite = kWriteClosed;
    // The first write of a block sets the format. A later mono write into stereo or six channels
    // leaves the wider format in place.
    if (!hasContent())
        hasMono = 1;
}

// Mono content is widened to stereo before the slots are handed out; six channels take the write
// through both scratches. Each open needs its close, which does the adding and sets the format.
bool InBuffer2_c::openStereoWrite(float** left, float** right) {
    if (!valid || channels < 2 || left == nullptr || right == nullptr)
        return false;
    if (hasSix) {
        if (!present({0, 1, 2, 3, 6, 7}))
            return false;
        refill(1, clearLength);
        refill(3, clearLength);
        // This flag alone stands for both scratches here: the block start refills slot 1 whenever
        // either flag is set under six channels.
        scratch3Used = 1;
        pendingScratch = 1;
        *left = buffers[1];
        *right = buffers[3];
    } else {
        if (!present({0, 2}))
            return false;
        // Copying the mono signal to the right slot first keeps it centred, and the new write then
        // joins it on both sides.
        if (hasMono) {
            copy(buffers[2], buffers[0], clearLength);
            hasMono = 0;
            hasStereo = 1;
        }
        pendingScratch = 0;
        *left = buffers[0];
        *right = buffers[2];
    }
    lastWrite = kStereoOpened;
    return true;
}

void InBuffer2_c::closeStereoWrite() {
    if (!valid)
        return;
    // Left goes to channels 1 and 5 (slots 0 and 6), right to channels 2 and 6 (slots 2 and 7).
    // Channels 3 and 4 receive nothing from a stereo write.
    if (pendingScratch && hasSix) {
        add(buffers[0], buffers[1], clearLength);
        add(buffers[6], buffers[1], clearLength);
        add(buffers[2], buffers[3], clearLength);
        add(buffers[7], buffers[3], clearLength);
    }
    pendingScratch = 0;
    lastWrite = kWriteClosed;
    if (!hasContent())
        hasStereo = 1;
}

bool InBuffer2_c::openSixWrite(float** out6) {
    if (!valid || channels < 6 || out6 == nullptr || !present({0, 2, 4, 5, 6, 7}))
        return false;
    // Existing content spreads over channels 1, 2, 5 and 6, the same pairs that a stereo write
    // feeds. Channels 3 and 4 keep what they hold. The format changes at the open, not at the
    // close.
    if (hasMono) {
        copy(buffers[2], buffers[0], clearLength);
        copy(buffers[6], buffers[0], clearLength);
        copy(buffers[7], buffers[0], clearLength);
    } else if (hasStereo) {
        copy(buffers[6], buffers[0], clearLength);
        copy(buffers[7], buffers[2], clearLength);
    }
    hasMono = hasStereo = 0;
    hasSix = 1;
    pendingScratch = 0;
    for (int32_t c = 0; c < kMaxChannels; ++c)
        out6[c] = buffers[kChannelSlot[c]];
    lastWrite = kSixOpened;
    return true;
}

void InBuffer2_c::closeSixWrite() {
    if (!valid)
        return;
    hasMono = hasStereo = 0;
    hasSix = 1;
    pendingScratch = 0;
    lastWrite = kWriteClosed;
}

// Mono or empty content is read in place. A downmix is built in scratch 1, which the next mono or
// stereo write may refill, so it must be used up before then.
bool InBuffer2_c::openMonoRead(const float** out, bool allowDownmix) {
    if (!valid || channels < 1 || out == nullptr)
        return false;
    if (!hasStereo && !hasSix) {
        if (!present({0}))
            return false;
        *out = buffers[0];
        return true;
    }
    if (!allowDownmix || !present({0, 1, 2}))
        return false;
    // Six channels downmix from channels 1 and 2 only. The scratch now holds signal, so the
    // next block start must refill it.
    average(buffers[1], buffers[0], buffers[2], clearLength);
    scratch1Used = 1;
    *out = buffers[1];
    return true;
}

// Six channels are refused rather than downmixed. For mono both pointers name the same slot, so a
// caller must not treat them as separate arrays.
bool InBuffer2_c::openStereoRead(const float** left, const float** right) {
    if (!valid || channels < 2 || left == nullptr || right == nullptr || hasSix)
        return false;
    if (hasMono) {
        if (!present({0}))
            return false;
        *left = *right = buffers[0];
        return true;
    }
    if (!present({0, 2}))
        return false;
    *left = buffers[0];
    *right = buffers[2];
    return true;
}

bool InBuffer2_c::openSixRead(const float** out6) {
    if (!valid || channels < 6 || out6 == nullptr || !present({0, 2, 4, 5, 6, 7}))
        return false;
    // Narrower content is spread by pointer, without copying, in the layout that openSixWrite()
    // would make: from stereo, channels 5 and 6 read slots 0 and 2 again.
    static constexpr int32_t kFromMono[kMaxChannels] = {0, 0, 4, 5, 0, 0};
    static constexpr int32_t kFromStereo[kMaxChannels] = {0, 2, 4, 5, 0, 2};
    const int32_t* map = hasMono ? kFromMono : hasStereo ? kFromStereo : kChannelSlot;
    for (int32_t c = 0; c < kMaxChannels; ++c)
        out6[c] = buffers[map[c]];
    return true;
}

void InBuffer2_c::apply(Kind kind, float* destination, const float* source, int32_t n,
                        const float* gains) {
    if (gains != nullptr) {
        if (kind == kMix)
            mixWithGain(destination, source, n, gains);
        else
            copyWithGain(destination, source, n, gains);
    } else if (kind == kMix) {
        add(destination, source, n);
    } else {
        copy(destination, source, n);
    }
}

// Moves the source's content in its own format, or as stereo on request, and lets the open calls
// widen the destination. An empty source gives false, and so does a six-channel source asked for
// as stereo.
bool InBuffer2_c::transfer(InBuffer2_c& source, int32_t n, bool asStereo, const float* gains,
                           Kind kind) {
    if (!source.hasContent())
        return false;
    // Never past either buffer, and never past the block of channels that come from outside.
    n = std::clamp(n, 0, std::min(frames, source.frames));
    if (external)
        n = std::min(n, blockLength);
    if (source.external)
        n = std::min(n, source.blockLength);
    const bool self = &source == this;

    if (source.hasMono && !asStereo) {
        const float* s = nullptr;
        float* d = nullptr;
        if (!source.openMonoRead(&s, false))
            return false;
        // Raised before the open, whose scratch refill and widening copies run over clearLength.
        // It also makes the next block start clean everything written: after beginBlock(64), a
        // transfer of 256 samples gets 256 refilled.
        clearLength = std::max(clearLength, n);
        if (!openMonoWrite(&d, false))
            return false;
        apply(kind, d, s, n, gains);
        closeMonoWrite();
        return true;
    }
    if (source.hasStereo || asStereo) {
        const float* sl = nullptr;
        const float* sr = nullptr;
        float* dl = nullptr;
        float* dr = nullptr;
        if (!source.openStereoRead(&sl, &sr))
            return false;
        clearLength = std::max(clearLength, n);
        if (!openStereoWrite(&dl, &dr))
            return false;
        // Writing onto itself may have widened the content: read it again as it now stands.
        if (self)
            source.openStereoRead(&sl, &sr);
        // Without the second read, mono 0.5 mixed onto itself as stereo would go wrong: left
        // becomes 1.0 in slot 0, and right, still reading slot 0, would get 0.5 + 1.0 instead of
        // 1.0.
        apply(kind, dl, sl, n, gains);
        apply(kind, dr, sr, n, gains);
        closeStereoWrite();
        return true;
    }
    const float* s6[kMaxChannels] = {};
    float* d6[kMaxChannels] = {};
    if (!source.openSixRead(s6))
        return false;
    clearLength = std::max(clearLength, n);
    if (!openSixWrite(d6))
        return false;
    for (int32_t c = 0; c < kMaxChannels; ++c)
        apply(kind, d6[c], s6[c], n, gains);
    closeSixWrite();
    return true;
}

bool InBuffer2_c::mixFrom(InBuffer2_c& source, int32_t n, bool asStereo, const float* gains) {
    return transfer(source, n, asStereo, gains, kMix);
}

bool InBuffer2_c::copyFrom(InBuffer2_c& source, int32_t n, bool asStereo, const float* gains) {
    return transfer(source, n, asStereo, gains, kCopy);
}

// Adds to the caller's arrays, mono going to both sides; a null side is skipped. Empty or
// six-channel content adds nothing.
void InBuffer2_c::mixIntoStereo(float* left, float* right, int32_t n) {
    if (!valid || hasSix)
        return;
    n = std::clamp(n, 0, external ? std::min(frames, blockLength) : frames);
    const float* l = nullptr;
    const float* r = nullptr;
    if (hasMono && present({0})) {
        l = r = buffers[0];
    } else if (hasStereo && present({0, 2})) {
        l = buffers[0];
        r = buffers[2];
    } else {
        return;
    }
    if (left != nullptr)
        add(left, l, n);
    if (right != nullptr)
        add(right, r, n);
}

// Works on stereo content only. Without averaging the left channel simply becomes the mono signal
// and the right one is dropped.
void InBuffer2_c::convertToMono(bool doAverage) {
    if (!valid || !hasStereo || !present({0, 2}))
        return;
    if (doAverage)
        averageInto(buffers[0], buffers[0], buffers[2], clearLength);
    hasStereo = 0;
    hasMono = 1;
    // Once the content counts as mono, the block start refills slot 0 alone. The right slot and a
    // used scratch must be cleaned now, or their old signal would survive into later blocks.
    refill(2, clearLength);
    if (scratch1Used) {
        refill(1, clearLength);
        scratch1Used = 0;
    }
}

void InBuffer2_c::mixWithGain(float* destination, const float* source, int32_t n,
                              const float* gains) {
    if (destination == nullptr || source == nullptr || gains == nullptr || n <= 0)
        return;
    if (destination == source)
        gainInPlace<true>(destination, n, gains);
    else
        gainDistinct<true>(destination, source, n, gains);
}

void InBuffer2_c::copyWithGain(float* destination, const float* source, int32_t n,
                               const float* gains) {
    if (destination == nullptr || source == nullptr || gains == nullptr || n <= 0)
        return;
    if (destination == source)
        gainInPlace<false>(destination, n, gains);
    else
        gainDistinct<false>(destination, source, n, gains);
}

const float* InBuffer2_c::slot(int32_t index) const {
    if (index < 0 || index >= kSlots)
        return nullptr;
    return buffers[index];
}
