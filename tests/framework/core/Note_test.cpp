// Notes: constructor clamps, validity, and what survives being passed as a plain note.
#include "framework/core/Note.h"

#include <gtest/gtest.h>

namespace {

TEST(Note, ConstructorsClamp) {
    struct Case {
        int32_t key, velocity, channel;
        int32_t wantKey, wantVelocity, wantChannel;
    };
    // Key and velocity are held to 0..127 and the channel to 0..15: 200 becomes 127, -5 becomes 0,
    // 16 becomes 15. The last row lies inside the ranges and must come through unchanged.
    const Case cases[] = {
        {200, -5, 16, 127, 0, 15},
        {-1, 128, -3, 0, 127, 0},
        {60, 100, 9, 60, 100, 9},
    };
    for (const Case& c : cases) {
        NoteC_c n(c.key, c.velocity, c.channel);
        EXPECT_EQ(n.key, c.wantKey);
        EXPECT_EQ(n.velocity, c.wantVelocity);
        EXPECT_EQ(n.channel, c.wantChannel);
        EXPECT_EQ(n.flag, 0);
        Note_c plain(c.key, c.velocity);
        EXPECT_EQ(plain.key, c.wantKey);
        EXPECT_EQ(plain.velocity, c.wantVelocity);
    }
}

// A default note is told from a real one by its -1 fields and by flag 1; the constructors that
// take values leave flag at 0.
TEST(Note, EmptyNoteIsNeitherValidNorANoteOn) {
    NoteC_c empty;
    EXPECT_EQ(empty.flag, 1);
    EXPECT_EQ(empty.key, -1);
    EXPECT_EQ(empty.velocity, -1);
    EXPECT_EQ(empty.channel, -1);
    EXPECT_FALSE(empty.isValid());
    EXPECT_FALSE(empty.isValidNoteOn());
}

TEST(Note, VelocityZeroIsValidButNoNoteOn) {
    NoteC_c n(60, 0, 0);
    EXPECT_TRUE(n.isValid());
    EXPECT_FALSE(n.isValidNoteOn());
    NoteC_c a = n;
    // The two clamps differ only at the low end of the velocity: 0 is in range for clamp, while
    // clampNoteOn raises it to 1, the lowest velocity that isValidNoteOn can accept.
    a.clamp();
    EXPECT_EQ(a.velocity, 0);
    a.clampNoteOn();
    EXPECT_EQ(a.velocity, 1);
}

TEST(Note, SetOnlyStoresOnANoteWithChannel) {
    Note_c plain(60, 100);
    // On a plain note the three-argument set does nothing at all; even the key and velocity, which
    // it could hold, stay at 60 and 100.
    plain.set(10, 20, 3);
    EXPECT_EQ(plain.key, 60);
    EXPECT_EQ(plain.velocity, 100);
    NoteC_c n(60, 100, 0);
    n.set(300, -2, 40);
    EXPECT_EQ(n.key, 127);
    EXPECT_EQ(n.velocity, 0);
    EXPECT_EQ(n.channel, 15);
    n.setNote(-4, 64); // virtual normalize clamps through the NoteC_c form
    EXPECT_EQ(n.key, 0);
}

// Takes its parameter by value, so a NoteC_c handed in is sliced to its Note_c part and the
// channel is lost.
Note_c passThrough(Note_c n) {
    return n;
}

TEST(Note, PassedAsAPlainNoteKeepsFlagKeyAndVelocity) {
    NoteC_c n(64, 90, 5);
    // The constructor leaves flag at 0, so a nonzero value is needed to show that slicing carries
    // it over.
    n.flag = 1;
    Note_c plain = passThrough(n);
    EXPECT_EQ(plain.flag, 1);
    EXPECT_EQ(plain.key, 64);
    EXPECT_EQ(plain.velocity, 90);
    plain.clear();
    EXPECT_EQ(n.key, 64) << "a copy, never a reference";
}

} // namespace
