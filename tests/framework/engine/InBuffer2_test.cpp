// Signal buffers: set-up and fill, the content-format table of every open, scratch handling,
// block starts, the mixing helpers and transfers between buffers.
#include "framework/engine/InBuffer2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

constexpr int32_t kPatternLength = 256;

// A fill of alternating sign, negative at even frames and positive at odd ones, too small to be
// mistaken for the test signals yet different from zero, so untouched or refilled frames can be
// recognised. The table is static, so the pointer stays valid for as long as a buffer could use
// it.
const float* pattern() {
    static const std::array<float, kPatternLength> table = [] {
        std::array<float, kPatternLength> t{};
        for (int32_t i = 0; i < kPatternLength; ++i)
            t[i] = (i % 2 == 0) ? -1e-7f : 1e-7f;
        return t;
    }();
    return table.data();
}

// The value a freshly filled slot holds at frame i. The index wraps, so frame 256 has the value of
// frame 0 again.
float pat(int32_t i) {
    return pattern()[i % kPatternLength];
}

// Stands for memory that an earlier block left behind.
void poison(const InBuffer2_c& b, int32_t slot, int32_t from, int32_t to, float value) {
    // slot() hands out a const pointer. The cast writes behind the buffer's back, without an open,
    // so the buffer does not count these frames as used by the block.
    float* p = const_cast<float*>(b.slot(slot));
    for (int32_t i = from; i < to; ++i)
        p[i] = value;
}

void setTo(float* p, int32_t n, float value) {
    for (int32_t i = 0; i < n; ++i)
        p[i] = value;
}

// Adds to what is there, where setTo replaces it. On a scratch slot this keeps the fill pattern in
// the result, which the checks then have to include.
void addTo(float* p, int32_t n, float value) {
    for (int32_t i = 0; i < n; ++i)
        p[i] += value;
}

enum Content { kNone, kMono, kStereo, kSix };

Content contentOf(const InBuffer2_c& b) {
    if (b.hasMonoContent())
        return kMono;
    if (b.hasStereoContent())
        return kStereo;
    if (b.hasSixContent())
        return kSix;
    return kNone;
}

// A buffer of the given channels whose block holds the given content, written as `value`.
void makeContent(InBuffer2_c& b, Content c, int32_t n, float value) {
    // Starting a block drops earlier content, so afterwards the buffer holds c and nothing wider.
    // For kNone no open follows and the block stays empty.
    b.beginBlock(n);
    float* p[6] = {};
    // Each open is paired with its own close before the helper returns. A failing ASSERT ends only
    // this helper, not the test that called it.
    switch (c) {
    case kNone:
        break;
    case kMono:
        ASSERT_TRUE(b.openMonoWrite(&p[0], false));
        setTo(p[0], n, value);
        b.closeMonoWrite();
        break;
    case kStereo:
        ASSERT_TRUE(b.openStereoWrite(&p[0], &p[1]));
        setTo(p[0], n, value);
        setTo(p[1], n, value);
        b.closeStereoWrite();
        break;
    case kSix:
        ASSERT_TRUE(b.openSixWrite(p));
        for (float* q : p)
            setTo(q, n, value);
        b.closeSixWrite();
        break;
    }
}

TEST(SignalBuffer, SetupRejectsBadArgumentsAndOwnsItsSlots) {
    struct Bad {
        int32_t frames, channels;
        const float* pattern;
        int32_t patternLength;
    };
    // Each row spoils a single argument: no frames, 0 or 7 channels where 1 to 6 are allowed, no
    // pattern, an empty pattern.
    const Bad bad[] = {{0, 2, pattern(), 256},
                       {16, 0, pattern(), 256},
                       {16, 7, pattern(), 256},
                       {16, 2, nullptr, 256},
                       {16, 2, pattern(), 0}};
    for (const Bad& k : bad) {
        InBuffer2_c b;
        b.setup("x", k.frames, k.channels, k.pattern, k.patternLength, true, false);
        EXPECT_FALSE(b.isValid());
        // A refused set-up does not keep the name either, and the buffer then refuses to be
        // opened.
        EXPECT_STREQ(b.getName(), "unnamed");
        float* p = nullptr;
        EXPECT_FALSE(b.openMonoWrite(&p, false));
    }
    InBuffer2_c ext;
    // An external buffer needs at least two channels, whereas one that owns its memory may have a
    // single one.
    ext.setupExternal("Out", 16, 1, pattern(), kPatternLength);
    EXPECT_FALSE(ext.isValid());

    struct Owned {
        int32_t channels;
        std::vector<int32_t> slots;
    };
    // Channels 1 to 6 live in slots 0, 2, 4, 5, 6 and 7. Slots 1 and 3 are scratch: slot 1 comes
    // with the second channel, slot 3 with the third, when content wider than stereo becomes
    // possible.
    const Owned owned[] = {{1, {0}},
                           {2, {0, 1, 2}},
                           {3, {0, 1, 2, 3, 4}},
                           {4, {0, 1, 2, 3, 4, 5}},
                           {6, {0, 1, 2, 3, 4, 5, 6, 7}}};
    for (const Owned& k : owned) {
        InBuffer2_c b;
        b.setup("Work", 300, k.channels, pattern(), kPatternLength, false, true);
        ASSERT_TRUE(b.isValid());
        EXPECT_STREQ(b.getName(), "Work");
        EXPECT_TRUE(b.isPerChunk());
        // Walks through the unowned slots too, which must be null. The want in the inner loop's
        // condition keeps those from being read.
        for (int32_t s = 0; s < InBuffer2_c::kSlots; ++s) {
            const bool want = std::find(k.slots.begin(), k.slots.end(), s) != k.slots.end();
            ASSERT_EQ(b.slot(s) != nullptr, want) << k.channels << " " << s;
            // 300 frames: the 256-float pattern repeats.
            for (int32_t i = 0; want && i < 300; ++i)
                ASSERT_EQ(b.slot(s)[i], pat(i)) << s << " " << i;
        }
    }
}

TEST(SignalBuffer, ShortPatternIsRepeated) {
    const float three[] = {0.5f, 0.25f, 0.125f};
    InBuffer2_c b;
    // Ten frames are not a multiple of three, so the last repeat is cut short: frame 4 gets 0.25
    // and frame 9 gets 0.5.
    b.setup("w", 10, 1, three, 3, false, false);
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_EQ(b.slot(0)[i], three[i % 3]);
}

// kMonoRead and kDownmixRead are the same call, openMonoRead, with its second argument false or
// true.
enum Op { kMonoWrite, kStereoWrite, kSixWrite, kMonoRead, kDownmixRead, kStereoRead, kSixRead };

// One row of the table: the content put in first, the call tried on it, whether it succeeds, which
// slots its pointers must name, and the content that remains.
struct OpCase {
    int32_t channels;
    Content before;
    Op op;
    bool ok;
    std::vector<int32_t> slots; // the slot of every pointer handed out
    Content after;              // after the matching close, for writes
};

TEST(SignalBuffer, ContentStateAndOpenOperation) {
    // The slots of the six channels in order; the scratch slots 1 and 3 are left out.
    const std::vector<int32_t> six = {0, 2, 4, 5, 6, 7};
    // Writes do not narrow content. A write as wide as the content or wider gets the channel
    // slots, a narrower one gets scratch (slot 1, or 1 and 3) and the wider content stays. Reads
    // do not change the content: mono read as stereo names slot 0 twice, and stereo read as six
    // gives channels 5 and 6 the slots of 1 and 2.
    const OpCase cases[] = {
        {6, kNone, kMonoWrite, true, {0}, kMono},
        {6, kMono, kMonoWrite, true, {0}, kMono},
        {6, kStereo, kMonoWrite, true, {1}, kStereo},
        {6, kSix, kMonoWrite, true, {1}, kSix},
        {6, kNone, kStereoWrite, true, {0, 2}, kStereo},
        {6, kMono, kStereoWrite, true, {0, 2}, kStereo},
        {6, kStereo, kStereoWrite, true, {0, 2}, kStereo},
        {6, kSix, kStereoWrite, true, {1, 3}, kSix},
        {1, kNone, kStereoWrite, false, {}, kNone},
        {6, kNone, kSixWrite, true, six, kSix},
        {6, kMono, kSixWrite, true, six, kSix},
        {6, kStereo, kSixWrite, true, six, kSix},
        {6, kSix, kSixWrite, true, six, kSix},
        {2, kStereo, kSixWrite, false, {}, kStereo},
        {6, kNone, kMonoRead, true, {0}, kNone},
        {6, kMono, kMonoRead, true, {0}, kMono},
        {6, kStereo, kMonoRead, false, {}, kStereo},
        {6, kSix, kMonoRead, false, {}, kSix},
        {2, kMono, kDownmixRead, true, {0}, kMono},
        {2, kStereo, kDownmixRead, true, {1}, kStereo},
        {6, kSix, kDownmixRead, true, {1}, kSix},
        {2, kNone, kStereoRead, true, {0, 2}, kNone},
        {1, kNone, kStereoRead, false, {}, kNone},
        {2, kMono, kStereoRead, true, {0, 0}, kMono},
        {2, kStereo, kStereoRead, true, {0, 2}, kStereo},
        {6, kSix, kStereoRead, false, {}, kSix},
        {6, kNone, kSixRead, true, six, kNone},
        {6, kMono, kSixRead, true, {0, 0, 4, 5, 0, 0}, kMono},
        {6, kStereo, kSixRead, true, {0, 2, 4, 5, 0, 2}, kStereo},
        {6, kSix, kSixRead, true, six, kSix},
        {2, kStereo, kSixRead, false, {}, kStereo},
    };
    for (const OpCase& k : cases) {
        SCOPED_TRACE(testing::Message()
                     << k.channels << " ch, content " << k.before << ", op " << k.op);
        InBuffer2_c b;
        b.setup("t", 16, k.channels, pattern(), kPatternLength, true, false);
        makeContent(b, k.before, 16, 1.0f);
        // Taken after makeContent, whose own writes change it, so that a refused open can be shown
        // to leave it alone.
        const int32_t lastWriteBefore = b.getLastWrite();
        float* w[6] = {};
        const float* r[6] = {};
        bool ok = false;
        size_t count = 0;
        switch (k.op) {
        case kMonoWrite:
            ok = b.openMonoWrite(&w[0], false);
            count = 1;
            break;
        case kStereoWrite:
            ok = b.openStereoWrite(&w[0], &w[1]);
            count = 2;
            break;
        case kSixWrite:
            ok = b.openSixWrite(w);
            count = 6;
            break;
        case kMonoRead:
            ok = b.openMonoRead(&r[0], false);
            count = 1;
            break;
        case kDownmixRead:
            ok = b.openMonoRead(&r[0], true);
            count = 1;
            break;
        case kStereoRead:
            ok = b.openStereoRead(&r[0], &r[1]);
            count = 2;
            break;
        case kSixRead:
            ok = b.openSixRead(r);
            count = 6;
            break;
        }
        ASSERT_EQ(ok, k.ok);
        const bool isWrite = k.op == kMonoWrite || k.op == kStereoWrite || k.op == kSixWrite;
        // A refused open must leave no trace, and there is nothing to close, so the row ends here.
        if (!ok) {
            EXPECT_EQ(contentOf(b), k.before);
            EXPECT_EQ(b.getLastWrite(), lastWriteBefore);
            continue;
        }
        // Guards the loop below against a row whose slot list is shorter than the number of
        // pointers the call hands out.
        ASSERT_EQ(count, k.slots.size());
        for (size_t i = 0; i < count; ++i) {
            const float* got = isWrite ? w[i] : r[i];
            EXPECT_EQ(got, b.slot(k.slots[i])) << "pointer " << i;
        }
        // Each write is closed by the call that matches its open. Reads have no close, so their
        // state is checked as it stands.
        if (k.op == kMonoWrite)
            b.closeMonoWrite();
        else if (k.op == kStereoWrite)
            b.closeStereoWrite();
        else if (k.op == kSixWrite)
            b.closeSixWrite();
        EXPECT_EQ(contentOf(b), k.after);
        if (isWrite) {
            EXPECT_EQ(b.getLastWrite(), InBuffer2_c::kWriteClosed);
        }
    }
}

TEST(SignalBuffer, WideningCopiesTheNarrowerChannels) {
    InBuffer2_c b;
    b.setup("t", 8, 6, pattern(), kPatternLength, true, false);
    b.beginBlock(8);
    float* m = nullptr;
    ASSERT_TRUE(b.openMonoWrite(&m, false));
    setTo(m, 8, 3.0f);
    b.closeMonoWrite();
    float* six[6] = {};
    // Nothing is written between this open and its close, so the values checked below are what
    // widening alone put there: the mono signal in channels 1, 2, 5 and 6.
    ASSERT_TRUE(b.openSixWrite(six));
    b.closeSixWrite();
    const float want[6] = {3.0f, 3.0f, pat(0), pat(0), 3.0f, 3.0f}; // channels 3, 4 keep theirs
    for (int32_t c = 0; c < 6; ++c)
        EXPECT_EQ(six[c][0], want[c]) << c;
}

TEST(SignalBuffer, TwoMonoWritesIntoStereoContentAddOnce) {
    InBuffer2_c b;
    b.setup("t", 16, 2, pattern(), kPatternLength, true, false);
    b.beginBlock(16);
    float *l = nullptr, *r = nullptr;
    ASSERT_TRUE(b.openStereoWrite(&l, &r));
    setTo(l, 16, 1.0f);
    setTo(r, 16, 2.0f);
    b.closeStereoWrite();
    // The scratch must be refilled for each write. If the second one still found the first's 10 in
    // it, its close would add 110 instead of 100 and the left side would reach 121 instead of 111.
    for (float signal : {10.0f, 100.0f}) {
        float* m = nullptr;
        ASSERT_TRUE(b.openMonoWrite(&m, false));
        EXPECT_EQ(m, b.slot(1));
        addTo(m, 16, signal);
        b.closeMonoWrite();
    }
    const float* outL = nullptr;
    const float* outR = nullptr;
    ASSERT_TRUE(b.openStereoRead(&outL, &outR));
    for (int32_t i = 0; i < 16; ++i) {
        // Each scratch starts from the fill pattern, which comes along once per write.
        EXPECT_FLOAT_EQ(outL[i], 1.0f + 110.0f + 2 * pat(i));
        EXPECT_FLOAT_EQ(outR[i], 2.0f + 110.0f + 2 * pat(i));
    }
}

TEST(SignalBuffer, DownmixReadAveragesAndIsRefilled) {
    InBuffer2_c b;
    b.setup("t", 16, 2, pattern(), kPatternLength, true, false);
    b.beginBlock(16);
    float *l = nullptr, *r = nullptr;
    ASSERT_TRUE(b.openStereoWrite(&l, &r));
    setTo(l, 16, 1.0f);
    setTo(r, 16, 3.0f);
    b.closeStereoWrite();
    const float* m = nullptr;
    // Stereo content is folded to mono only when the caller allows it with the second argument;
    // otherwise the read is refused.
    EXPECT_FALSE(b.openMonoRead(&m, false));
    // The average, (1 + 3) / 2 = 2, is built in scratch slot 1, so both stereo channels keep their
    // samples.
    ASSERT_TRUE(b.openMonoRead(&m, true));
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(m[i], 2.0f);

    // A mono write after the downmix must not add the downmix back in.
    float* w = nullptr;
    // This write gets the same slot 1 that still holds the downmix. Opening has to refill it
    // first: the left channel then ends at 1 + 10 plus the pattern, where a stale scratch would
    // give 13.
    ASSERT_TRUE(b.openMonoWrite(&w, false));
    addTo(w, 16, 10.0f);
    b.closeMonoWrite();
    EXPECT_FLOAT_EQ(b.slot(0)[5], 11.0f + pat(5));

    // The new block refills the scratch slot as well as both channels, since the last block used
    // all three.
    b.beginBlock(16);
    for (int32_t s : {0, 1, 2})
        for (int32_t i = 0; i < 16; ++i)
            ASSERT_EQ(b.slot(s)[i], pat(i)) << s << " " << i;
}

TEST(SignalBuffer, BeginBlockRefillsOnlyWhatTheBlockWrote) {
    InBuffer2_c b;
    b.setup("t", 32, 2, pattern(), kPatternLength, true, false);
    b.beginBlock(16);
    float* m = nullptr;
    ASSERT_TRUE(b.openMonoWrite(&m, false));
    setTo(m, 16, 7.0f);
    b.closeMonoWrite();
    const float *l = nullptr, *r = nullptr;
    ASSERT_TRUE(b.openStereoRead(&l, &r));
    // Mono content serves both sides from slot 0. Slot 2 is not touched by this read and so does
    // not count as used.
    EXPECT_EQ(l, r);
    EXPECT_EQ(l, b.slot(0));

    poison(b, 0, 16, 32, 9.0f); // past the block
    poison(b, 2, 0, 32, 9.0f);  // a slot the block did not use
    // The refill covers the length of the block that ended, 16 frames, not the 8 of the one that
    // starts. With only 8 refilled, frames 8 to 15 would keep the old 7.0 and show up in a later,
    // longer block.
    b.beginBlock(8);
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(b.slot(0)[i], pat(i)) << i;
    // Frame 16 lay outside the last block and slot 2 was not used in it, so both keep the poison;
    // refilling them would be wasted work.
    EXPECT_EQ(b.slot(0)[16], 9.0f);
    EXPECT_EQ(b.slot(2)[0], 9.0f);
    EXPECT_FALSE(b.hasContent());

    // Nothing opened in this block: the next start refills nothing.
    poison(b, 0, 0, 8, 9.0f);
    b.beginBlock(8);
    EXPECT_EQ(b.slot(0)[0], 9.0f);
}

TEST(SignalBuffer, TooLongBlockChangesNothing) {
    InBuffer2_c b;
    b.setup("t", 16, 2, pattern(), kPatternLength, true, false);
    makeContent(b, kStereo, 12, 4.0f);
    float* m = nullptr;
    // Left open on purpose: the last-write state is then kMonoOpened, and a block start that took
    // effect would have to change it.
    ASSERT_TRUE(b.openMonoWrite(&m, false));
    b.beginBlock(17);
    // 17 frames do not fit the 16 of the set-up, so the call is ignored as a whole: block length,
    // open write, content and samples all stay those of the 12-frame block.
    EXPECT_EQ(b.getBlockLength(), 12);
    EXPECT_EQ(b.getLastWrite(), InBuffer2_c::kMonoOpened);
    EXPECT_TRUE(b.hasStereoContent());
    EXPECT_EQ(b.slot(0)[0], 4.0f);
}

TEST(SignalBuffer, StereoReadOfAnEmptyBlockGivesThePattern) {
    InBuffer2_c two, one;
    two.setup("t", 16, 2, pattern(), kPatternLength, true, false);
    one.setup("t", 16, 1, pattern(), kPatternLength, true, false);
    // Fills the channels with 5.0 first, so the pattern read below can only come from the refill
    // at the next block start.
    makeContent(two, kStereo, 16, 5.0f);
    two.beginBlock(16);
    one.beginBlock(16);
    const float *l = nullptr, *r = nullptr;
    // With one channel there is no second slot to hand out, so an empty block cannot be read as
    // stereo.
    EXPECT_FALSE(one.openStereoRead(&l, &r));
    ASSERT_TRUE(two.openStereoRead(&l, &r));
    for (int32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(l[i], pat(i));
        EXPECT_EQ(r[i], pat(i));
    }
}

TEST(SignalBuffer, GainsHoldForEightSamples) {
    InBuffer2_c b;
    // One gain serves eight samples, so 20 samples need three: 0 to 7 use the first, 8 to 15 the
    // second, and the last four the third.
    const float gains[3] = {0.0f, 1.0f, 2.0f};
    std::vector<float> src(20), mixed(20, 0.5f), copied(20, 9.0f), inPlace(20);
    for (int32_t i = 0; i < 20; ++i)
        src[i] = inPlace[i] = static_cast<float>(i + 1);
    b.mixWithGain(mixed.data(), src.data(), 20, gains);
    b.copyWithGain(copied.data(), src.data(), 20, gains);
    // Source and destination are the same memory, so each sample must be read before it is
    // overwritten, and scaled once.
    b.copyWithGain(inPlace.data(), inPlace.data(), 20, gains);
    for (int32_t i = 0; i < 20; ++i) {
        // At i = 9 the gain is 1 and the source 10, so the mix gives 10.5 and the copy 10. With
        // gain 0 the mix keeps its 0.5, while the copy must still overwrite the old 9.0.
        const float g = gains[i / 8];
        EXPECT_EQ(mixed[i], 0.5f + g * src[i]) << i;
        EXPECT_EQ(copied[i], g * src[i]) << i;
        EXPECT_EQ(inPlace[i], g * src[i]) << i;
    }
}

TEST(SignalBuffer, TransfersBetweenBuffers) {
    InBuffer2_c mono, narrow, stereo, dest, six;
    mono.setup("m", 16, 2, pattern(), kPatternLength, true, false); // mono content, 2 channels
    narrow.setup("n", 16, 1, pattern(), kPatternLength, true, false);
    stereo.setup("s", 16, 2, pattern(), kPatternLength, true, false);
    dest.setup("d", 16, 2, pattern(), kPatternLength, true, false);
    six.setup("x", 16, 6, pattern(), kPatternLength, true, false);
    makeContent(mono, kMono, 16, 1.0f);
    makeContent(stereo, kStereo, 16, 2.0f);
    makeContent(six, kSix, 16, 3.0f);
    const float gains[2] = {1.0f, 10.0f};

    // Mono into mono content, then as stereo, with gains; counts past the frames are clamped.
    dest.beginBlock(16);
    EXPECT_TRUE(dest.copyFrom(mono, 1000, false, nullptr));
    EXPECT_TRUE(dest.hasMonoContent());
    // Mixing as stereo widens the destination first, so both sides start from the copied 1.0.
    // Frame 0 becomes 1 + 1 * 1 = 2, and frame 9, under the second gain, 1 + 1 * 10 = 11.
    EXPECT_TRUE(dest.mixFrom(mono, 16, true, gains));
    EXPECT_TRUE(dest.hasStereoContent());
    EXPECT_EQ(dest.slot(0)[0], 2.0f);
    EXPECT_EQ(dest.slot(2)[0], 2.0f);
    EXPECT_EQ(dest.slot(0)[9], 11.0f);
    EXPECT_EQ(dest.slot(2)[15], 11.0f);

    // A stereo source into a one-channel buffer fails, as does a one-channel source read as
    // stereo; six channels into stereo fail.
    makeContent(narrow, kMono, 16, 1.0f);
    EXPECT_FALSE(narrow.mixFrom(stereo, 16, false, nullptr));
    EXPECT_FALSE(dest.mixFrom(narrow, 16, true, nullptr));
    EXPECT_FALSE(dest.mixFrom(six, 16, false, nullptr));
    InBuffer2_c empty;
    empty.setup("e", 16, 2, pattern(), kPatternLength, true, false);
    empty.beginBlock(16);
    // A two-channel buffer without content can be opened for a stereo read, yet as a source for
    // mixing it is refused, so a caller learns that nothing was added.
    EXPECT_FALSE(dest.mixFrom(empty, 16, true, nullptr));

    InBuffer2_c six2;
    six2.setup("y", 16, 6, pattern(), kPatternLength, true, false);
    six2.beginBlock(16);
    // The copy puts 3.0 into each of the six channels and the mix adds another 3.0, which gives
    // the 6.0 checked below.
    EXPECT_TRUE(six2.copyFrom(six, 16, false, nullptr));
    EXPECT_TRUE(six2.mixFrom(six, 16, false, nullptr));
    for (int32_t s : {0, 2, 4, 5, 6, 7})
        EXPECT_EQ(six2.slot(s)[3], 6.0f) << s;
}

TEST(SignalBuffer, CopyOntoItselfScalesOnce) {
    const float gains[2] = {2.0f, 3.0f};
    InBuffer2_c b;
    b.setup("t", 16, 2, pattern(), kPatternLength, true, false);
    makeContent(b, kMono, 16, 1.0f);
    // Source and destination are one buffer. Frames 0 to 7 go from 1 to 2 and frames 8 to 15 from
    // 1 to 3, and these are the inputs of the stereo copy that follows.
    ASSERT_TRUE(b.copyFrom(b, 16, false, gains));
    EXPECT_EQ(b.slot(0)[0], 2.0f);
    EXPECT_EQ(b.slot(0)[8], 3.0f);
    // As stereo: the content widens while it is written onto itself; each side scales once.
    ASSERT_TRUE(b.copyFrom(b, 16, true, gains));
    EXPECT_TRUE(b.hasStereoContent());
    // Each side is scaled from the mono value 2 * 2 = 4, and at frame 8 from 3 * 3 = 9. If the
    // second side were taken from the first after its scaling, slot 2 would hold 8 at frame 0.
    EXPECT_EQ(b.slot(0)[0], 4.0f);
    EXPECT_EQ(b.slot(2)[0], 4.0f);
    EXPECT_EQ(b.slot(2)[8], 9.0f);
}

TEST(SignalBuffer, NarrowingAndMixingOut) {
    InBuffer2_c b;
    b.setup("t", 8, 2, pattern(), kPatternLength, true, false);
    for (bool average : {false, true}) {
        b.beginBlock(8);
        float *l = nullptr, *r = nullptr;
        ASSERT_TRUE(b.openStereoWrite(&l, &r));
        setTo(l, 8, 1.0f);
        setTo(r, 8, 3.0f);
        b.closeStereoWrite();
        // Without averaging channel 1 is kept as it is, 1.0; with it the result is (1 + 3) / 2 =
        // 2.0. In both cases slot 2 goes back to the pattern, so nothing of the right channel
        // lingers.
        b.convertToMono(average);
        EXPECT_TRUE(b.hasMonoContent());
        EXPECT_EQ(b.slot(0)[0], average ? 2.0f : 1.0f);
        EXPECT_EQ(b.slot(2)[0], pat(0));

        std::vector<float> outL(8, 0.0f), outR(8, 0.0f);
        // The count of 100 has to be clamped to the block's 8 frames, as the output vectors hold
        // no more. Mono content is added to both sides alike.
        b.mixIntoStereo(outL.data(), outR.data(), 100);
        EXPECT_EQ(outL[7], b.slot(0)[7]);
        EXPECT_EQ(outR[7], b.slot(0)[7]);
    }
    InBuffer2_c six;
    six.setup("x", 8, 6, pattern(), kPatternLength, true, false);
    makeContent(six, kSix, 8, 1.0f);
    std::vector<float> outL(8, 0.0f), outR(8, 0.0f);
    // Six-channel content is not folded into a stereo output; the call adds nothing and both
    // vectors stay at zero.
    six.mixIntoStereo(outL.data(), outR.data(), 8);
    EXPECT_EQ(outL[0], 0.0f);
}

TEST(SignalBuffer, ExternalBufferNeedsItsChannelPointers) {
    InBuffer2_c out;
    out.setupExternal("OutBuf", 16, 2, pattern(), kPatternLength);
    ASSERT_TRUE(out.isValid());
    EXPECT_TRUE(out.isPerChunk());
    EXPECT_FALSE(out.isPerVoice());
    // The channel slots of an external buffer are null until the host's pointers arrive, but
    // scratch slot 1 is its own from the start. Until then opens fail, even a mono write that
    // could have used the scratch.
    EXPECT_EQ(out.slot(0), nullptr);
    ASSERT_NE(out.slot(1), nullptr);
    out.beginBlock(16);
    float* p = nullptr;
    EXPECT_FALSE(out.openMonoWrite(&p, true));
    EXPECT_FALSE(out.openMonoWrite(&p, false));
    const float *l = nullptr, *r = nullptr;
    EXPECT_FALSE(out.openStereoRead(&l, &r));

    std::vector<float> hostL(16, 0.0f), hostR(16, 0.0f);
    float* host[2] = {hostL.data(), hostR.data()};
    // Returns how many channel pointers were taken over; a buffer that owns its memory takes none
    // and returns 0.
    EXPECT_EQ(out.setChannelPointers(host), 2);
    out.beginBlock(16);
    float *wl = nullptr, *wr = nullptr;
    ASSERT_TRUE(out.openStereoWrite(&wl, &wr));
    // The write goes straight into the host's memory, with no copy at the close.
    EXPECT_EQ(wl, hostL.data());
    addTo(wl, 16, 1.0f);
    addTo(wr, 16, 2.0f);
    out.closeStereoWrite();

    // A direct write goes to channel 1 alone and adds no scratch at its close.
    ASSERT_TRUE(out.openMonoWrite(&p, true));
    EXPECT_EQ(p, hostL.data());
    addTo(p, 16, 5.0f);
    out.closeMonoWrite();
    // 1 from the stereo write plus 5 from the direct one. The content is still stereo, yet the
    // right side stays at 2.
    EXPECT_EQ(hostL[0], 6.0f);
    EXPECT_EQ(hostR[0], 2.0f);

    // Through the scratch into both host channels; the next block start refills the scratch.
    ASSERT_TRUE(out.openMonoWrite(&p, false));
    EXPECT_EQ(p, out.slot(1));
    addTo(p, 16, 1.0f);
    out.closeMonoWrite();
    EXPECT_FLOAT_EQ(hostR[3], 3.0f + pat(3));
    out.beginBlock(16);
    EXPECT_EQ(out.slot(1)[3], pat(3));
    EXPECT_FLOAT_EQ(hostR[3], 3.0f + pat(3)); // the host's channels are the plug-in's to fill

    InBuffer2_c own;
    own.setup("w", 16, 2, pattern(), kPatternLength, true, false);
    EXPECT_EQ(own.setChannelPointers(host), 0);
    // Direct writing past the scratch is kept to external buffers; one that owns its slots refuses
    // it.
    EXPECT_FALSE(own.openMonoWrite(&p, true));
}

} // namespace
