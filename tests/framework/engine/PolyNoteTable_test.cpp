// Voice table: allocation and stealing order on a fake clock, kept counts against a recount,
// walks, and the queries the plug-in's note handling uses.
#include "framework/engine/PolyNoteTable.h"

#include "framework/engine/Instrument.h"
#include "platform/os/Clock.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Current time in milliseconds as the table sees it. Tests write it directly, and SetUp puts it
// back to 1000, so no test starts with the time another one left behind.
uint32_t fakeNow = 1000;
uint32_t fakeClock() {
    return fakeNow;
}

using Table = PolyNoteTable_c;

// Tables are local to the test bodies, so they are destroyed before the owners whose addresses
// they were given, which live in the fixture.
class VoiceTable : public ::testing::Test {
protected:
    void SetUp() override {
        fakeNow = 1000;
        os::setClockForTest(&fakeClock);
    }
    // gtest runs TearDown after a failed assertion too, so the pointer to fakeClock does not stay
    // installed for tests outside this fixture.
    void TearDown() override { os::setClockForTest(nullptr); }

    Instrument_c a, b, c;
};

// Channel comes before velocity here but after it in the NoteC_c constructor: note(60, 2, 90) is
// key 60, velocity 90, channel 2.
NoteC_c note(int32_t key, int32_t channel = 0, int32_t velocity = 100) {
    return NoteC_c(key, velocity, channel);
}

// Counts every owner's entries afresh and compares with what the table kept.
void expectCountsAgree(const Table& t, const std::vector<const Instrument_c*>& ownerList) {
    int32_t sounding = 0, held = 0;
    for (int32_t i = 0; i < t.size(); ++i) {
        // Each comparison adds 0 or 1. Released and ending voices count as sounding, but only
        // kHeld counts as held.
        sounding += t.entry(i).state != Table::kFree;
        held += t.entry(i).state == Table::kHeld;
    }
    EXPECT_EQ(t.soundingTotal(), sounding);
    EXPECT_EQ(t.heldTotal(), held);
    // An owner left out of ownerList is checked only through the totals above, so pass each owner
    // the test has used.
    for (const Instrument_c* o : ownerList) {
        int32_t s = 0, h = 0;
        for (int32_t i = 0; i < t.size(); ++i) {
            const Table::Entry& e = t.entry(i);
            if (e.owner == o && e.state != Table::kFree)
                ++s;
            if (e.owner == o && e.state == Table::kHeld)
                ++h;
        }
        EXPECT_EQ(t.soundingCount(o), s);
        EXPECT_EQ(t.heldCount(o), h);
    }
}

TEST_F(VoiceTable, FreeVoicesAreTakenInOrderWithoutTakeOver) {
    Table t(8);
    for (int32_t i = 0; i < 8; ++i) {
        // Starts as true so that the check below proves allocate writes false, rather than leaving
        // the flag alone.
        bool tookOver = true;
        EXPECT_EQ(t.allocate(0, &a, 8, note(60 + i), &tookOver, false), i);
        EXPECT_FALSE(tookOver);
        EXPECT_EQ(t.entry(i).state, Table::kHeld);
        EXPECT_EQ(t.entry(i).owner, &a);
    }
    EXPECT_EQ(t.soundingCount(&a), 8);
    EXPECT_EQ(t.heldCount(&a), 8);
    // The clock has stood at 1000 throughout, so all eight voices are equally old and the tie goes
    // to index 0.
    bool tookOver = false;
    EXPECT_EQ(t.allocate(0, &a, 8, note(90), &tookOver, false), 0); // the oldest held
    EXPECT_TRUE(tookOver);
    // The stolen note leaves the count as the new one enters it, so stealing from the same owner
    // keeps it at 8.
    EXPECT_EQ(t.soundingCount(&a), 8);
}

// One row: how each entry stands, the stealing query, and the entry that must be taken.
struct Placed {
    // A row's position in its list becomes its table index, which is what StealCase's want refers
    // to.
    int32_t part, key, channel;
    uint32_t onTime;
    int32_t state; // held, released or ending
    // Read only for kReleased rows. Held rows carry 0 here, and the value in the ending row has no
    // effect.
    uint32_t offTime;
};

struct StealCase {
    const char* what;
    std::vector<Placed> entries;
    uint32_t now;
    int32_t part, key, channel;
    // The index chooseVictim must return, or -1 if no voice may be taken.
    int32_t want;
};

TEST_F(VoiceTable, StealingOrder) {
    constexpr int32_t H = Table::kHeld, R = Table::kReleased, E = Table::kEnding;
    // Within the new note's part and channel the rows pin this ranking: released with the same
    // key, any released, held with the same key, any held. Inside a rank the older voice goes
    // first, then the lower index. Where two ranks compete, the expected loser stands at index 0,
    // so falling back on the index would fail the row.
    const StealCase cases[] = {
        {"same key released beats an older release of another key",
         {{0, 61, 0, 10, R, 50}, {0, 60, 0, 20, R, 100}},
         200,
         0,
         60,
         0,
         1},
        {"oldest release of the same key",
         {{0, 60, 0, 10, R, 150}, {0, 60, 0, 20, R, 100}},
         200,
         0,
         60,
         0,
         1},
        {"any release of the part beats a held voice of the same key",
         {{0, 60, 0, 10, H, 0}, {0, 62, 0, 20, R, 190}},
         200,
         0,
         60,
         0,
         1},
        {"held same key beats an older held voice",
         {{0, 61, 0, 10, H, 0}, {0, 60, 0, 100, H, 0}},
         200,
         0,
         60,
         0,
         1},
        {"oldest held voice of the part",
         {{0, 61, 0, 30, H, 0}, {0, 62, 0, 20, H, 0}},
         200,
         0,
         60,
         0,
         1},
        {"another channel's release waits behind a held voice of this channel",
         {{0, 60, 1, 10, R, 20}, {0, 61, 0, 30, H, 0}},
         200,
         0,
         60,
         0,
         1},
        {"channel 16 matches any channel",
         {{0, 61, 0, 30, H, 0}, {0, 60, 1, 10, R, 20}},
         200,
         0,
         60,
         16,
         1},
        {"another part's release beats its held voice",
         {{1, 60, 0, 5, H, 0}, {1, 61, 0, 10, R, 190}},
         200,
         0,
         60,
         0,
         1},
        {"another part's oldest held voice",
         {{1, 60, 0, 50, H, 0}, {1, 61, 0, 40, H, 0}},
         200,
         0,
         60,
         0,
         1},
        {"equal off-times go to the lower index",
         {{0, 60, 0, 10, H, 0}, {0, 60, 0, 10, R, 100}, {0, 60, 0, 20, R, 100}},
         200,
         0,
         60,
         0,
         1},
        {"equal on-times go to the lower index",
         {{2, 60, 0, 100, H, 0}, {2, 61, 0, 100, H, 0}},
         200,
         0,
         60,
         0,
         0},
        {"a note of this very millisecond can be taken", {{0, 60, 0, 200, H, 0}}, 200, 0, 61, 0, 0},
        {"ending voices are never taken", {{0, 60, 0, 10, E, 20}}, 200, 0, 60, 0, -1},
        {"times across the sign boundary",
         {{0, 60, 0, 0x7FFFFF00u, R, 0x7FFFFFF0u}, {0, 60, 0, 0x7FFFFF00u, R, 0x80000010u}},
         0x80000020u,
         0,
         60,
         0,
         0},
        {"times across the 32-bit wrap",
         {{0, 60, 0, 0xFFFFFFE0u, H, 0}, {0, 61, 0, 0x00000010u, H, 0}},
         0x20u,
         0,
         62,
         0,
         0},
    };
    for (const StealCase& sc : cases) {
        SCOPED_TRACE(sc.what);
        // No row fills more than three of the eight entries, yet the ending row expects -1:
        // chooseVictim picks among sounding voices and does not offer a free entry.
        Table t(8);
        for (size_t i = 0; i < sc.entries.size(); ++i) {
            const Placed& p = sc.entries[i];
            // The table stamps a note with the clock at the time of the call, so the time is set
            // first. It may jump backwards between entries, because rows are listed by index and
            // not by time.
            fakeNow = p.onTime;
            // All entries get the same owner, even where their parts differ, so the part number
            // alone makes a voice another part's.
            t.noteOn(p.part, &a, static_cast<int32_t>(i), note(p.key, p.channel));
            if (p.state == Table::kReleased) {
                fakeNow = p.offTime;
                t.release(static_cast<int32_t>(i), 64);
            } else if (p.state == Table::kEnding) {
                t.setEnding(static_cast<int32_t>(i));
            }
        }
        // Ages count back from this time. In the sign boundary row the releases are 0x30 and 0x10
        // old, so entry 0 wins, although 0x80000010 is the smaller value when read as signed. In
        // the wrap row the ages are 0x40 and 0x10, although 0x10 is the smaller raw time.
        fakeNow = sc.now;
        EXPECT_EQ(t.chooseVictim(sc.part, sc.key, sc.channel), sc.want);
    }
}

TEST_F(VoiceTable, LoweringTheLimitFreesReleasedVoicesFirstThenHeld) {
    Table t(8);
    for (int32_t i = 0; i < 5; ++i) {
        // On-times run 10, 20, 30, 40, 50, so no two voices tie on age.
        fakeNow = 10 + 10 * static_cast<uint32_t>(i);
        ASSERT_EQ(t.allocate(0, &a, 8, note(60 + i), nullptr, false), i);
    }
    // Entry 3 is released before entry 1, so age runs against index order among the released
    // voices.
    fakeNow = 60;
    t.release(3, 0);
    fakeNow = 70;
    t.release(1, 0);
    fakeNow = 100;
    bool tookOver = false;
    // Five sounding, limit 2: entries 3 and 1 (released, oldest first) and 0 (oldest held) go;
    // the part is then at its limit and the new note takes its oldest held voice, entry 2.
    EXPECT_EQ(t.allocate(0, &a, 2, note(80), &tookOver, false), 2);
    EXPECT_TRUE(tookOver);
    // These stay free after the call. The new note still took a sounding voice, because using a
    // free entry would have brought the part to three.
    for (int32_t i : {0, 1, 3})
        EXPECT_EQ(t.entry(i).state, Table::kFree) << i;
    EXPECT_EQ(t.entry(2).key, 80);
    // Entry 4 started at 50 and entry 2 at 30, so entry 4 is the younger held voice and survives.
    EXPECT_EQ(t.entry(4).state, Table::kHeld);
    EXPECT_EQ(t.soundingCount(&a), 2);
    expectCountsAgree(t, {&a});
}

TEST_F(VoiceTable, EveryEntryEndingGivesNoVoice) {
    Table t(8);
    for (int32_t i = 0; i < 8; ++i)
        t.allocate(0, &a, 8, note(40 + i), nullptr, false);
    for (int32_t i = 0; i < 8; ++i)
        t.setEnding(i);
    bool tookOver = false;
    // No entry is free and ending voices cannot be taken. Asking for another part and owner, with
    // the last argument true, changes nothing.
    EXPECT_EQ(t.allocate(0, &a, 8, note(90), &tookOver, false), -1);
    EXPECT_EQ(t.allocate(1, &b, 8, note(90), &tookOver, true), -1);
    // Ending voices still count as sounding, while findSounding skips them: a total of 8 goes
    // together with a search that returns -1.
    EXPECT_EQ(t.soundingTotal(), 8);
    EXPECT_EQ(t.heldTotal(), 0);
    EXPECT_EQ(t.findSounding(0, Table::kAnyKey, Table::kAnyChannel), -1);
    expectCountsAgree(t, {&a, &b});
}

TEST_F(VoiceTable, RandomOperationsKeepTheCounts) {
    // The engine's output for a seed is fixed by the standard, but the distribution's mapping is
    // not, so a failing step number may differ between standard libraries.
    std::mt19937 rng(12345);
    auto pick = [&](int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
    };
    Instrument_c* ownerList[] = {&a, &b, &c};
    Table t(8);
    // Start below the sign boundary, so that the run crosses it and, later, the wrap.
    fakeNow = 0x7FFFF000u;
    for (int step = 0; step < 20000; ++step) {
        SCOPED_TRACE(step);
        fakeNow += static_cast<uint32_t>(pick(0, 40));
        // Jumps to 4096 ms before the wrap. At 20 ms a step on average, the run crosses it some
        // 200 steps later.
        if (step == 10000)
            fakeNow = 0xFFFFF000u;
        const int32_t part = pick(0, 2);
        Instrument_c* owner = ownerList[part];
        const int32_t index = pick(-1, 8); // out of range on purpose: indices are clamped
        // Seven keys and three channels spread over eight entries collide often, so note-offs find
        // matches and same-key choices come up.
        const NoteC_c n = note(pick(58, 64), pick(0, 2));
        switch (pick(0, 9)) {
        case 0:
        case 1:
        case 2: {
            // A limit of 0 is drawn as well. The refusal branch accepts free entries, but one held
            // or released voice left in the table fails it.
            const int32_t v = t.allocate(part, owner, pick(0, 8), n, nullptr, pick(0, 1) == 1);
            if (v >= 0) {
                EXPECT_EQ(t.entry(v).state, Table::kHeld);
                EXPECT_EQ(t.entry(v).owner, owner);
            } else {
                // Refused only when nothing held or released could be taken.
                for (int32_t i = 0; i < t.size(); ++i)
                    EXPECT_TRUE(t.entry(i).state == Table::kFree ||
                                t.entry(i).state == Table::kEnding);
            }
            break;
        }
        case 3: // a held voice taken over by any owner, also another owner's
            // The owner is drawn separately from the part here, so one part can hold voices of
            // several owners and counts must follow the owner.
            t.noteOn(part, ownerList[pick(0, 2)], index, n);
            break;
        case 4:
            t.release(index, pick(0, 127));
            break;
        case 5: {
            NoteC_c off = n;
            if (pick(0, 1) == 1)
                off.channel = Table::kAnyChannel;
            t.releaseNote(part, off);
            break;
        }
        case 6:
            t.free(index);
            break;
        case 7:
            t.setEnding(index);
            break;
        case 8:
            t.freeOldest(part, pick(0, 3));
            break;
        case 9:
            // The inner draw hits once in 51, so a reset comes about every 510 steps. Frequent
            // resets would keep the table from filling up.
            if (pick(0, 50) == 0)
                t.resetAll();
            break;
        }
        // Recounting after each operation lets the trace name the very step that broke a count.
        expectCountsAgree(t, {&a, &b, &c});
        // EXPECT does not stop the test, so without this one wrong count could be reported again
        // on thousands of later steps.
        if (HasFailure())
            break;
    }
}

TEST_F(VoiceTable, StolenHeldVoiceMovesBetweenOwnersAndSetsTheFirstKeyFlag) {
    Table t(2);
    t.allocate(0, &a, 2, note(60, 0), nullptr, false);
    EXPECT_TRUE(a.isFirstHeldKey(0));
    t.allocate(0, &a, 2, note(62, 0), nullptr, false);
    EXPECT_FALSE(a.isFirstHeldKey(0)); // another key of the channel was held

    // b takes a's held voice on channel 1: it then holds the only key there.
    t.noteOn(1, &b, 0, note(70, 1));
    EXPECT_EQ(t.soundingCount(&a), 1);
    EXPECT_EQ(t.heldCount(&a), 1);
    EXPECT_EQ(t.soundingCount(&b), 1);
    EXPECT_TRUE(b.isFirstHeldKey(1));

    // A mono owner taking over its own held voice keeps the flag clear: a key was held.
    Table mono(1);
    mono.allocate(0, &c, 1, note(60), nullptr, false);
    bool tookOver = false;
    // With one entry and a limit of 1, the only voice to take is the one this owner already holds.
    EXPECT_EQ(mono.allocate(0, &c, 1, note(64), &tookOver, false), 0);
    EXPECT_TRUE(tookOver);
    EXPECT_FALSE(c.isFirstHeldKey(0));
    EXPECT_EQ(mono.soundingCount(&c), 1);
}

TEST_F(VoiceTable, LegatoNeedsAnotherHeldNoteMoreThan30msOlder) {
    struct Case {
        uint32_t gap;
        int32_t channel;
        bool releaseFirst;
        bool want;
    };
    // The gaps 31 and 30 pin the limit as strictly more than 30 ms. The 500 ms rows are long
    // enough, so only the channel or the release can refuse legato there.
    const Case cases[] = {
        {31, 0, false, true},
        {30, 0, false, false},
        {500, 1, false, false}, // another channel
        {500, 0, true, false},  // the earlier note is no longer held
    };
    for (const Case& k : cases) {
        Table t(4);
        // 16 ms below the wrap: a gap of 31 puts the second note at 15, so a plain comparison of
        // the two times would call it the earlier one.
        fakeNow = 0xFFFFFFF0u; // the gap spans the wrap
        t.allocate(0, &a, 4, note(60, 0), nullptr, false);
        if (k.releaseFirst)
            t.release(0, 0);
        fakeNow += k.gap;
        const int32_t v = t.allocate(0, &a, 4, note(64, k.channel), nullptr, false);
        EXPECT_EQ(t.entry(v).legato != 0, k.want) << k.gap << " " << k.channel;
    }
}

TEST_F(VoiceTable, WalksKeepTheirOwnCursor) {
    Table t(8);
    Table::Walk walk;
    int32_t key = 99;
    // Arbitrary values in cursor and key show that a walk over a silent table writes to neither.
    walk.cursor = 5;
    EXPECT_EQ(t.firstOfPart(0, &key, walk), Table::kNothingSounding);
    EXPECT_EQ(walk.cursor, 5);
    EXPECT_EQ(key, 99);
    Table::Walk fresh;
    EXPECT_EQ(t.nextOfPart(0, &key, fresh), -1);

    // Part 0 gets entries 0, 2 and 5, part 1 gets 1, 6 and 7. Keys are 50 plus the index, so a key
    // also tells which entry it came from.
    const int32_t parts[] = {0, 1, 0, 2, 2, 0, 1, 1};
    for (int32_t i = 0; i < 8; ++i)
        t.noteOn(parts[i], &a, i, note(50 + i));
    t.release(5, 0); // released voices still belong to the walk

    std::vector<int32_t> outer, inner, keys;
    Table::Walk w;
    for (int32_t v = t.firstOfPart(0, &key, w); v >= 0; v = t.nextOfPart(0, &key, w)) {
        outer.push_back(v);
        keys.push_back(key);
        // Declared inside the loop, so each outer step starts a fresh inner walk. Sharing the
        // outer cursor would lose the outer position.
        Table::Walk w1;
        int32_t k1 = 0;
        for (int32_t u = t.firstOfPart(1, &k1, w1); u >= 0; u = t.nextOfPart(1, &k1, w1))
            inner.push_back(u);
        // Entry 2 is freed after it was visited, and the outer walk must still go on from its
        // cursor to entry 5.
        if (v == 2)
            t.free(2); // a voice ending during the walk
    }
    EXPECT_EQ(outer, (std::vector<int32_t>{0, 2, 5}));
    EXPECT_EQ(keys, (std::vector<int32_t>{50, 52, 55}));
    EXPECT_EQ(inner, (std::vector<int32_t>{1, 6, 7, 1, 6, 7, 1, 6, 7}));
    // A finished walk parks its cursor at the end, so another call gives -1 again instead of
    // starting over.
    EXPECT_EQ(w.cursor, Table::kWalkEnd);
    EXPECT_EQ(key, -1);
    EXPECT_EQ(t.nextOfPart(0, &key, w), -1);
}

TEST_F(VoiceTable, ReleaseNoteWithAnyChannelTakesHeldEntriesInOrder) {
    Table t(4);
    t.noteOn(0, &a, 0, note(60, 3));
    t.noteOn(0, &a, 1, note(61, 3));
    t.noteOn(0, &a, 2, note(60, 5));
    NoteC_c off = note(60, 0, 40);
    // Entries 0 and 2 hold key 60, but on channels 3 and 5, so the exact channel does not match.
    EXPECT_EQ(t.releaseNote(0, off), -1); // channel 0 holds nothing
    off.channel = Table::kAnyChannel;
    EXPECT_EQ(t.releaseNote(0, off), 0);
    // The note-off's velocity replaces the 100 the note was started with.
    EXPECT_EQ(t.entry(0).velocity, 40);
    // Entry 0 is now released and no longer qualifies, so the same note-off moves on to entry 2
    // and then finds none.
    EXPECT_EQ(t.releaseNote(0, off), 2);
    EXPECT_EQ(t.releaseNote(0, off), -1);
    EXPECT_EQ(t.releaseNote(1, note(61, 3)), -1); // another part
    EXPECT_EQ(t.heldTotal(), 1);
}

TEST_F(VoiceTable, SearchesAndQueries) {
    Table t(4);
    t.noteOn(0, &a, 0, note(60, 2, 90));
    t.noteOn(0, &a, 1, note(62, 2));
    t.noteOn(1, &b, 2, note(60, 2));
    t.release(1, 10);
    // The table now stands as: 0 ending, 1 released, 2 held by part 1, 3 free. The queries below
    // build on this.
    t.setEnding(0);

    EXPECT_EQ(t.findSounding(0, 60, 2), -1); // ending
    EXPECT_EQ(t.findSounding(0, Table::kAnyKey, Table::kAnyChannel), 1);
    EXPECT_EQ(t.findSounding(1, 60, 2), 2);
    EXPECT_EQ(t.firstFree(), 3);

    bool released = false;
    EXPECT_EQ(t.findReleasedOrFree(0, 62, 2, &released), 1);
    EXPECT_TRUE(released);
    // No released voice matches on channel 4, so the search falls back to the free entry 3 and
    // clears the flag.
    EXPECT_EQ(t.findReleasedOrFree(0, 62, 4, &released), 3);
    EXPECT_FALSE(released);
    bool tookOver = false;
    // With true as the last argument, the released voice of the same key and channel is reused
    // although entry 3 is free.
    EXPECT_EQ(t.allocate(0, &a, 8, note(62, 2), &tookOver, true), 1);
    EXPECT_TRUE(tookOver);

    int32_t part = 0, key = 0;
    EXPECT_TRUE(t.getHeld(2, &part, &key));
    EXPECT_EQ(part, 1);
    EXPECT_EQ(key, 60);
    // An ending voice is not held, and on failure both outputs are overwritten with -1.
    EXPECT_FALSE(t.getHeld(0, &part, &key));
    EXPECT_EQ(part, -1);
    EXPECT_EQ(key, -1);
    EXPECT_TRUE(t.noteIfPart(0, 0, &key)); // ending still belongs to the part
    EXPECT_EQ(key, 60);
    EXPECT_FALSE(t.noteIfPart(3, 0, &key));
    // Entry 2 and entry 1, which the allocate above made held again.
    EXPECT_EQ(t.heldOnChannel(2), 2);
    EXPECT_EQ(t.heldOnChannel(Table::kAnyChannel), 2);
    EXPECT_EQ(t.heldOnChannel(3), 0);

    NoteC_c got;
    ASSERT_TRUE(t.getVoiceNote(-7, &got)); // clamped to the first entry
    EXPECT_EQ(got.key, 60);
    EXPECT_EQ(got.velocity, 90);
    EXPECT_EQ(got.channel, 2);
    ASSERT_TRUE(t.getVoiceNote(100, &got)); // clamped to the last, a free entry
    EXPECT_EQ(got.key, -1);
    // Comparing addresses shows that an index out of range reaches the very same entry, not a
    // copy.
    EXPECT_EQ(&t.entry(100), &t.entry(3));
    EXPECT_EQ(&t.entry(-1), &t.entry(0));
    expectCountsAgree(t, {&a, &b});
}

TEST_F(VoiceTable, FreeVoicesCannotBeReleasedOrEnded) {
    Table t(2);
    t.allocate(0, &a, 2, note(60), nullptr, false);
    t.free(0);
    t.release(0, 0);
    t.setEnding(1);
    EXPECT_EQ(t.entry(0).state, Table::kFree);
    EXPECT_EQ(t.entry(1).state, Table::kFree);
    EXPECT_EQ(t.soundingTotal(), 0);
    t.noteOn(0, nullptr, 0, note(61)); // no owner: nothing changes
    // Freeing left key 60 in place, so a free entry can carry an old key: check its state before
    // reading it.
    EXPECT_EQ(t.entry(0).key, 60);
    EXPECT_EQ(t.allocate(0, nullptr, 2, note(61), nullptr, false), -1);
    expectCountsAgree(t, {&a});
}

TEST_F(VoiceTable, ResetClearsEntriesAndOwnerCounts) {
    Table t(4);
    t.allocate(0, &a, 4, note(60, 7), nullptr, false);
    t.allocate(1, &b, 4, note(61), nullptr, false);
    // Leaves one voice held and one released, so the reset has to clear both kinds.
    t.release(1, 0);
    t.resetAll();
    EXPECT_EQ(t.soundingCount(&a), 0);
    EXPECT_EQ(t.soundingCount(&b), 0);
    EXPECT_EQ(t.soundingTotal(), 0);
    EXPECT_EQ(t.heldTotal(), 0);
    EXPECT_EQ(t.entry(0).state, Table::kFree);
    EXPECT_EQ(t.entry(0).part, -1);
    EXPECT_EQ(t.entry(0).owner, nullptr);
    EXPECT_EQ(t.entry(0).onTime, Table::kNoTime);
    EXPECT_EQ(t.entry(0).channel, 7); // left as it was
    EXPECT_EQ(t.allocate(0, &a, 4, note(62), nullptr, false), 0);
    EXPECT_EQ(t.soundingCount(&a), 1);
}

TEST_F(VoiceTable, TableWithoutEntriesRefusesEverything) {
    Table t(0);
    Table::Walk w;
    int32_t key = 0, part = 0;
    NoteC_c got;
    EXPECT_EQ(t.size(), 0);
    EXPECT_EQ(t.allocate(0, &a, 8, note(60), nullptr, false), -1);
    EXPECT_EQ(t.firstOfPart(0, &key, w), Table::kNothingSounding);
    EXPECT_EQ(t.findSounding(0, 60, 0), -1);
    EXPECT_EQ(t.firstFree(), -1);
    EXPECT_FALSE(t.getHeld(0, &part, &key));
    EXPECT_FALSE(t.getVoiceNote(0, &got));
    // Even without entries, free returns something whose state can be read, and it reads as free.
    EXPECT_EQ(t.free(3).state, Table::kFree);
    t.noteOn(0, &a, 0, note(60));
    t.release(0, 0);
    EXPECT_EQ(t.soundingCount(&a), 0);
}

} // namespace
