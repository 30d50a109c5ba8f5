// The dependency list: order of equal keys, a full list, walks that keep their place in the
// caller's cursor (two at once, as the GUI and the audio thread walk it), and the blank trimming
// of list texts.
#include "editor/panel/Dependency.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

namespace {

std::vector<int32_t> valuesUnder(const Dependency_c& list, int32_t key) {
    std::vector<int32_t> found;
    Dependency_c::Cursor cursor;
    for (int32_t v = list.first(key, cursor); v >= 0; v = list.next(cursor))
        found.push_back(v);
    return found;
}

TEST(Dependency, KeysSortedAndEqualKeysKeepTheirInsertionOrder) {
    Dependency_c list(8);
    const int32_t a = 10, b = 20, c = 30;
    EXPECT_TRUE(list.insert(5, a));
    EXPECT_TRUE(list.insert(3, b));
    EXPECT_TRUE(list.insert(5, c));
    Dependency_c::Cursor cursor;
    EXPECT_EQ(list.first(5, cursor), a);
    EXPECT_EQ(list.next(cursor), c);
    EXPECT_EQ(list.next(cursor), -1);
    EXPECT_EQ(list.next(cursor), -1) << "a finished walk stays finished";
    EXPECT_EQ(valuesUnder(list, 3), std::vector<int32_t>{b});
    EXPECT_TRUE(valuesUnder(list, 4).empty());
}

TEST(Dependency, KeysInsertedOutOfOrderAreFoundInEveryPosition) {
    // Inserting before, between and after the pairs there moves the later ones up by one.
    Dependency_c list(6);
    for (int32_t key : {40, 10, 30, 20, 10, 50})
        ASSERT_TRUE(list.insert(key, key * 10 + list.getCount()));
    EXPECT_EQ(valuesUnder(list, 10), (std::vector<int32_t>{101, 104}));
    EXPECT_EQ(valuesUnder(list, 20), std::vector<int32_t>{203});
    EXPECT_EQ(valuesUnder(list, 30), std::vector<int32_t>{302});
    EXPECT_EQ(valuesUnder(list, 40), std::vector<int32_t>{400});
    EXPECT_EQ(valuesUnder(list, 50), std::vector<int32_t>{505});
}

TEST(Dependency, AFullListRefusesMoreAndStillAnswers) {
    Dependency_c list(3);
    EXPECT_TRUE(list.insert(1, 11));
    EXPECT_TRUE(list.insert(2, 22));
    EXPECT_TRUE(list.insert(1, 12));
    EXPECT_FALSE(list.insert(0, 99));
    EXPECT_FALSE(list.insert(3, 99));
    EXPECT_EQ(list.getCount(), 3);
    EXPECT_EQ(valuesUnder(list, 1), (std::vector<int32_t>{11, 12}));
    EXPECT_EQ(valuesUnder(list, 2), std::vector<int32_t>{22});
    EXPECT_TRUE(valuesUnder(list, 0).empty());
}

TEST(Dependency, EmptyAndRoomlessListsFindNothing) {
    for (int32_t capacity : {128, 0, -5}) {
        SCOPED_TRACE(capacity);
        Dependency_c list(capacity);
        Dependency_c::Cursor cursor;
        EXPECT_EQ(list.first(0, cursor), -1);
        EXPECT_EQ(list.next(cursor), -1);
        if (capacity <= 0) {
            EXPECT_FALSE(list.insert(0, 1));
            EXPECT_EQ(list.first(0, cursor), -1);
        }
    }
}

TEST(Dependency, TwoWalksAtOnceDoNotDisturbEachOther) {
    // The editor walks the list on the GUI thread while the audio thread walks it for another
    // parameter: each walk's place is its own cursor.
    Dependency_c list(8);
    for (int32_t v : {1, 2, 3})
        list.insert(7, v);
    for (int32_t v : {4, 5})
        list.insert(9, v);
    Dependency_c::Cursor gui, audio;
    EXPECT_EQ(list.first(7, gui), 1);
    EXPECT_EQ(list.first(9, audio), 4);
    EXPECT_EQ(list.next(gui), 2);
    EXPECT_EQ(list.next(audio), 5);
    EXPECT_EQ(list.next(gui), 3);
    EXPECT_EQ(list.next(audio), -1);
    EXPECT_EQ(list.next(gui), -1);
}

TEST(Dependency, ACursorFromOutsideTheListEndsTheWalk) {
    Dependency_c list(4);
    list.insert(1, 5);
    for (int32_t position : {-1, 4, 1000}) {
        SCOPED_TRACE(position);
        Dependency_c::Cursor cursor{1, position};
        EXPECT_EQ(list.next(cursor), -1);
    }
}

TEST(Dependency, CannotBeCopied) {
    // A copy would share or leak the arrays the list owns.
    EXPECT_FALSE(std::is_copy_constructible_v<Dependency_c>);
    EXPECT_FALSE(std::is_copy_assignable_v<Dependency_c>);
}

TEST(Dependency, TrimTrailingBlanks) {
    struct Case {
        const char* text;
        const char* left;
        int32_t last;
    };
    const Case cases[] = {
        {"Sine    ", "Sine", 3},
        {"    ", "", -1},
        {"", "", -1},
        {"Saw", "Saw", 2},
        {" Pulse  Wide ", " Pulse  Wide", 11}, // blanks inside and in front stay
        {"Tab\t", "Tab\t", 3},                 // only code 32 counts as a blank
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string buffer = c.text;
        EXPECT_EQ(trimTrailingBlanks(buffer.data()), c.last);
        EXPECT_STREQ(buffer.c_str(), c.left);
    }
    EXPECT_EQ(trimTrailingBlanks(nullptr), -1);
}

} // namespace
