// Settings values as texts, numbers and hex blocks, the random conversions and the boxes'
// argument order.
#include "framework/core/OsLib.h"

#include "platform/os/Dialogs.h"
#include "platform/os/Random.h"
#include "platform/os/SettingsStore.h"
#include "tests/platform/os/TestFolder.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>

using testing_os::ScopedEnv;
using testing_os::TestFolder;

namespace {

class OsLibTest : public ::testing::Test {
protected:
    // The buffer is filled beforehand, so a name that cannot be read comes back as the text
    // \"missing\", since a failed read leaves the buffer alone.
    std::string storedText(const char* name) {
        char buffer[20000] = "missing";
        osLib.readRegString(name, buffer, sizeof buffer);
        return buffer;
    }

    // The order of these members matters: the folder must exist before the environment variable is
    // pointed at it, and destruction in reverse restores the variable before the folder goes.
    TestFolder config;
    ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().c_str()};
    OsLib_c osLib;
};

TEST_F(OsLibTest, HexBlocksAreWrittenAsUpperCaseDigitPairs) {
    const struct {
        std::vector<uint8_t> bytes;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{0x53, 0x59, 0x0A}, "53590A"},
        {{0x00, 0xFF, 0xAB, 0x10}, "00FFAB10"},
    };
    for (const auto& c : cases) {
        // For the empty block data() may be null, so a null pointer with size 0 has to be
        // accepted; null with size 1 is refused.
        ASSERT_TRUE(osLib.writeRegHex("Block", c.bytes.data(), c.bytes.size()));
        EXPECT_EQ(storedText("Block"), c.text);
        // Starts with three bytes so that a reader which appended, or left the vector alone for an
        // empty text, would be caught.
        std::vector<uint8_t> back{1, 2, 3};
        ASSERT_TRUE(osLib.readRegHex("Block", back));
        EXPECT_EQ(back, c.bytes);
    }
}

TEST_F(OsLibTest, HexReaderDecodesStoredTexts) {
    // Characters are taken in pairs from the left, high digit first. \"53590\" gives 0x53 and 0x59
    // and drops the single 0; in \"zz5G\" the pair zz gives 0x00 and 5G gives 0x50, so bad
    // characters cost their digit but do not fail the read.
    const struct {
        std::string text;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"", {}},
        {"5", {}}, // an odd last digit is ignored
        {"53590", {0x53, 0x59}},
        {"5a", {0x5A}}, // lower-case digits are digits
        {"fF", {0xFF}},
        {"zz5G", {0x00, 0x50}}, // any other character counts 0
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(osLib.writeRegString("Block", c.text.c_str()));
        std::vector<uint8_t> back;
        ASSERT_TRUE(osLib.readRegHex("Block", back)) << c.text;
        EXPECT_EQ(back, c.bytes) << c.text;
    }
}

TEST_F(OsLibTest, HexReaderTakesAtMost16383Characters) {
    std::vector<uint8_t> back;
    // 16383 is odd: it makes 8191 pairs of 77 and one digit left over, which is ignored.
    ASSERT_TRUE(osLib.writeRegString("Block", std::string(16383, '7').c_str()));
    ASSERT_TRUE(osLib.readRegHex("Block", back));
    EXPECT_EQ(back, std::vector<uint8_t>(8191, 0x77));
    // 16384 is the first length past the limit. The text is refused as a whole instead of being
    // decoded up to the limit.
    for (size_t length : {16384u, 20000u}) {
        ASSERT_TRUE(osLib.writeRegString("Block", std::string(length, '7').c_str()));
        back = {9};
        EXPECT_FALSE(osLib.readRegHex("Block", back)) << length;
        EXPECT_EQ(back, std::vector<uint8_t>{9}) << "a failed read leaves the block";
    }
    EXPECT_FALSE(osLib.readRegHex("Missing", back));
}

TEST_F(OsLibTest, TheLongestReadableBlockRoundTripsAndALongerOneIsRefused) {
    std::vector<uint8_t> block(OsLib_c::kMaxHexBlockBytes);
    // The term i * 7 alone repeats after 256 bytes, so i / 256 is added to shift each later
    // stretch: byte 0 is 0 but byte 256 is 1. A block put together from wrongly placed pieces
    // would then not compare equal.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i * 7 + i / 256);
    ASSERT_TRUE(osLib.writeRegHex("Block", block.data(), block.size()));
    std::vector<uint8_t> back;
    ASSERT_TRUE(osLib.readRegHex("Block", back));
    EXPECT_EQ(back, block);

    // 8192 bytes need 16384 digits, one more than the reader takes. The writer refuses them up
    // front, as a stored block of that size could not be read back.
    const std::vector<uint8_t> tooLong(8192, 0x42);
    EXPECT_FALSE(osLib.writeRegHex("Block", tooLong.data(), tooLong.size()));
    ASSERT_TRUE(osLib.readRegHex("Block", back));
    EXPECT_EQ(back, block) << "the refused block must not replace the stored one";
    EXPECT_FALSE(osLib.writeRegHex("Block", nullptr, 1));
}

TEST_F(OsLibTest, TextsAreCutToTheBufferAndAFailedReadLeavesItAlone) {
    ASSERT_TRUE(osLib.writeRegString("KovraLoadPresetPath0", "/home/u/a.fxp"));
    // Five bytes hold four characters and the terminator, so the path is cut to \"/hom\". A cut
    // text still counts as a successful read.
    char small[5];
    ASSERT_TRUE(osLib.readRegString("KovraLoadPresetPath0", small, sizeof small));
    EXPECT_STREQ(small, "/hom");

    char buffer[32] = "default";
    EXPECT_FALSE(osLib.readRegString("Missing", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "default");
    // With size 0 there is no room even for the terminator, so the read fails although the name
    // exists.
    EXPECT_FALSE(osLib.readRegString("KovraLoadPresetPath0", buffer, 0));
    EXPECT_FALSE(osLib.writeRegString("", "x"));
    EXPECT_FALSE(osLib.writeRegString(nullptr, "x"));
    EXPECT_FALSE(osLib.writeRegString("Name", nullptr));

    // An empty text is a stored value of its own: reading it succeeds and overwrites the buffer,
    // unlike reading a name that was not written.
    ASSERT_TRUE(osLib.writeRegString("Empty", ""));
    EXPECT_TRUE(osLib.readRegString("Empty", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "");
}

// The text goes in through SettingsStore with an explicit length of 5, because writeRegString
// takes a C string and would stop at the zero.
TEST_F(OsLibTest, AStoredTextHoldingAZeroByteIsRefused) {
    // Edited by hand or written by another tool: cut at the zero it would read as another text.
    ASSERT_TRUE(os::SettingsStore("Tervane").writeText("Path", std::string("/a\0/b", 5)));
    char buffer[32] = "default";
    EXPECT_FALSE(osLib.readRegString("Path", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "default");
}

TEST_F(OsLibTest, NumbersPersistAcrossInstancesAndAFailedReadGivesZero) {
    ASSERT_TRUE(osLib.writeRegDword("KovraStereoOuts", 1));
    ASSERT_TRUE(osLib.writeRegDword("KovraMonoOuts", 0xFFFFFFFFu));
    // A second object reads what the first wrote, so the numbers must live in the store and not in
    // the instance.
    const OsLib_c other;
    uint32_t number = 5;
    ASSERT_TRUE(other.readRegDword("KovraStereoOuts", number));
    EXPECT_EQ(number, 1u);
    ASSERT_TRUE(other.readRegDword("KovraMonoOuts", number));
    EXPECT_EQ(number, 0xFFFFFFFFu);
    // Set to 5 again so that the 0 below is seen to come from the failed read. Number reads differ
    // here from text and hex reads, which leave their output untouched on failure.
    number = 5;
    EXPECT_FALSE(other.readRegDword("Missing", number));
    EXPECT_EQ(number, 0u);
}

TEST_F(OsLibTest, WritesThatFailReportFailure) {
    // A folder stands where the settings file belongs, so the file can be neither opened for
    // writing nor replaced by a rename. Unlike withdrawn permissions, this also stops a test run
    // as root.
    ASSERT_EQ(mkdir((config / "Tervane").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((config / "Tervane/settings.conf").c_str(), 0700), 0);
    const uint8_t bytes[] = {1, 2};
    EXPECT_FALSE(osLib.writeRegDword("KovraStereoOuts", 1));
    EXPECT_FALSE(osLib.writeRegString("Name", "text"));
    EXPECT_FALSE(osLib.writeRegHex("Block", bytes, sizeof bytes));
}

TEST(OsLibRandomTest, UnitAndBipolarScaleTheRawNumber) {
    OsLib_c osLib;
    // The generator is seeded again before each draw, so all three calls work from the same raw
    // number; without that the second and third would see later numbers of the sequence. Raw 0
    // gives 0 and -1, raw 32767 gives 1 and 1.
    for (uint32_t seed = 0; seed < 200; ++seed) {
        OsLib_c::seedRandom(seed);
        const int raw = osLib.randInt();
        ASSERT_GE(raw, 0);
        ASSERT_LE(raw, 32767);
        OsLib_c::seedRandom(seed);
        EXPECT_EQ(osLib.randUnit(), static_cast<float>(raw) / 32767.0f);
        OsLib_c::seedRandom(seed);
        EXPECT_EQ(osLib.randBipolar(), static_cast<float>(raw) / 32767.0f * 2.0f - 1.0f);
    }
}

TEST(OsLibBoxTest, ErrorBoxTakesCaptionFirstAndAskYesNoTextFirst) {
    os::RecordingDialogs recording;
    os::setDialogsForTest(&recording);
    OsLib_c osLib;
    osLib.errorBox("Load Error", "This preset could not be loaded!");
    recording.queueAnswer(true);
    const bool yes = osLib.askYesNo("Overwrite existing file ?", "/home/u/a.mod");
    // Only one answer was queued, so this second question finds none and comes back as false, like
    // a box closed without an answer.
    const bool closed = osLib.askYesNo("Overwrite existing file ?", "/home/u/a.mod");
    // The recorder is a local object, so it is unhooked before the checks: a failing ASSERT
    // returns from the test at once and would leave a pointer to a dead recorder installed.
    os::setDialogsForTest(nullptr);

    EXPECT_TRUE(yes);
    EXPECT_FALSE(closed);
    const auto calls = recording.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].caption, "Load Error");
    EXPECT_EQ(calls[0].text, "This preset could not be loaded!");
    // Here the second argument ends up as the caption, the reverse of errorBox, so swapping the
    // arguments of either call would show.
    EXPECT_EQ(calls[1].caption, "/home/u/a.mod");
    EXPECT_EQ(calls[1].text, "Overwrite existing file ?");
}

} // namespace
