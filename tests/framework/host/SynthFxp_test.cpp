// Program files through the product plug-in: the header as the standard lays it out, a save
// read back, the accepted plug-in IDs in both byte orders, malformed files, the host's
// notification, paths that cannot be written, the name field's limit, and where the preset
// lists stand after a save.
#include "platform/os/Dialogs.h"
#include "tests/platform/os/TestFolder.h"
#include "tests/support/FxpRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using fxprig::Automation;
using fxprig::Product;
using testing_os::namesIn;
using testing_os::readFile;
using testing_os::writeFile;

// The header is seven four-byte fields (28 bytes), a 28-byte name and a four-byte chunk size: 28 +
// 28 + 4 = 60. The name therefore starts at byte 28 and the size at byte 56, offsets that the
// tests below use as plain numbers.
constexpr size_t kHeader = 60;
// What one successful save or load must send the host: the notification row goes up to 1 and back
// to 0, in that order. Two pulses, or half of one, compare unequal.
const std::vector<Automation> kPulse = {{Kovra_c::kRowNotification, 1.0f},
                                        {Kovra_c::kRowNotification, 0.0f}};

// The braces build the string from a list of four characters, so zero bytes are kept: 512 gives 00
// 00 02 00. Building it from a C string would stop at the first zero.
std::string bigEndian(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// A program file as another writer might lay it out: the ID's four bytes as given, any size
// field, then the chunk.
std::string fxpFile(const char* id, uint32_t sizeField, const Bytes& chunk) {
    // The ID is taken by length, not up to a terminator, so an ID of four zero bytes still fills
    // its field. The pointer must reach at least four readable bytes.
    std::string f = "CcnK" + bigEndian(0) + "FPCh" + bigEndian(1) + std::string(id, 4) +
                    bigEndian(1) + bigEndian(1);
    // Five letters and 23 zeros fill the 28-byte name field. A longer name here needs
    // correspondingly fewer zeros, or the size field moves away from byte 56.
    f += std::string("Other") + std::string(23, '\0');
    f += bigEndian(sizeField);
    f.append(chunk.begin(), chunk.end());
    return f;
}

// Follows symbolic links and is true for folders too. A link whose target is missing counts as
// absent.
bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// The sanitizer runtimes report every allocation to hooks; a plain build has none to install.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*))
    __attribute__((weak));

// Atomic because the hooks run on whichever thread allocates, not just the one running the test.
std::atomic<bool> watchingAllocations{false};
std::atomic<size_t> largestAllocation{0};
// Runs inside the allocator, so it touches nothing but the two atomics; an allocation made here
// would enter the hook again.
void onMalloc(const volatile void*, size_t size) {
    if (watchingAllocations.load() && size > largestAllocation.load())
        largestAllocation.store(size);
}
// The hooks are installed as a pair, so the free side needs a function even though frees are of no
// interest.
void onFree(const volatile void*) {}

bool allocationsWatched() {
    // Without a sanitizer runtime the weak symbol's address is null, and testing it first keeps
    // the call from jumping there. The static makes the installation happen once per process,
    // however many cases ask for it.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks &&
                                  __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
    return installed;
}

// The largest block allocated while `work` runs; 0 where allocations cannot be watched.
template <typename Work> size_t largestAllocationOf(Work work) {
    // Installing the hooks comes before the reset and before watching starts, so whatever the
    // installation allocates is not counted as the work's.
    const bool watched = allocationsWatched();
    largestAllocation.store(0);
    watchingAllocations.store(watched);
    work();
    watchingAllocations.store(false);
    return largestAllocation.load();
}

// Writes past `bytes` into any file fail with EFBIG instead of stopping the process.
class FileSizeLimit {
public:
    // The signal is ignored before the limit drops, since the default action of SIGXFSZ ends the
    // process. Only the soft limit changes; the hard limit stays as it was, because an
    // unprivileged process could not raise it again. The limit holds for the whole process, so
    // keep the object's scope short.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old);
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, old.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undoes the constructor in reverse: the limit is lifted while the signal is still ignored,
    // and only then does the old handler return.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }
    // A copy would restore the old limit when the first of the two objects dies, while the other
    // still counts on it.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old{};
    void (*oldHandler)(int) = nullptr;
};

// Each test starts with two program chunks that differ by the cutoff: `saved`, which files carry,
// and `other`, which the synth holds. A load shows as a change from one to the other, a refusal as
// no change.
class FxpTest : public ::testing::Test {
protected:
    void SetUp() override {
        synth.start();
        synth.setParameter(Product::kCutoffRow, 0.2f);
        saved = synth.program();
        ASSERT_FALSE(saved.empty());
        synth.setParameter(Product::kCutoffRow, 0.8f);
        other = synth.program();
        // If the two sounds were equal, a file wrongly loaded could not be told from a file
        // refused, and the tests for unchanged state would prove nothing.
        ASSERT_NE(other, saved);
    }

    // What a refused file must leave as it was.
    struct State {
        Bytes program;
        std::string presetPath;
        std::string presetFolder;
        int32_t programNumber;
        // Compares the sound as well as the preset path, folder and program number, so a load that
        // fails after moving the lists is caught even when the sound stayed.
        bool operator==(const State&) const = default;
    };
    State state() {
        return {synth.program(), synth.getPresetLoadPath(0), synth.presetFolder(),
                synth.getParameterInt(Product::kProgramRow)};
    }
    // Reads into part 0. The result is the size of the chunk taken, or 0 when the file is refused.
    int32_t read(const std::string& path) { return synth.readFxp(0, path.c_str()); }

    // Declared before the synth and so destroyed after it: the folder object outlives the plug-in
    // that holds paths into it.
    testing_os::TestFolder folder;
    Product synth;
    Bytes saved; // the sound with the cutoff low
    Bytes other; // the sound the test holds while it reads
};

TEST_F(FxpTest, TheHeaderIsTheStandardsWithTheProgramAsItsChunk) {
    synth.setParameter(Product::kCutoffRow, 0.2f);
    const std::string path = folder / "Low Cutoff.fxp";
    ASSERT_TRUE(synth.writeFxp(0, path.c_str()));

    const std::string file = readFile(path);
    ASSERT_EQ(file.size(), kHeader + saved.size());
    // The explicit length of 28 keeps the zeros inside the literal; without it the string would
    // end after "CcnK". Five letters of "empty" and 23 zeros then fill the name field.
    const std::string header = std::string("CcnK\0\0\0\0FPCh\0\0\0\1TwKF\0\0\0\1\0\0\0\1", 28) +
                               "empty" + std::string(23, '\0') + bigEndian(uint32_t(saved.size()));
    EXPECT_EQ(file.substr(0, kHeader), header) << "the name is the current program's";
    EXPECT_EQ(Bytes(file.begin() + kHeader, file.end()), saved);

    // Moves the cutoff away first, so that the read has something to bring back; otherwise the
    // checks below would pass even if nothing was loaded.
    synth.setParameter(Product::kCutoffRow, 0.8f);
    EXPECT_EQ(read(path), int32_t(saved.size()));
    EXPECT_EQ(synth.program(), saved);
    EXPECT_NEAR(synth.getParameter(Product::kCutoffRow), 0.2f, 0.01f);
    EXPECT_EQ(synth.getPresetLoadPath(0), path);
    EXPECT_EQ(synth.presetFolder(), folder.path());
}

TEST_F(FxpTest, TheAcceptedIdsInEitherByteOrderAndNoOther) {
    struct Case {
        const char* id;
        bool accepted;
    };
    // Each accepted ID stands beside its byte-reversed form. The refused ones are near misses: one
    // letter in another case, the halves swapped, and pieces that include a comma, which a plain
    // substring search through a comma-separated list of IDs would let through.
    const Case cases[] = {
        {"TwKF", true},  {"FKwT", true},  {"TRVQ", true},  {"QVRT", true},
        {"TRVL", true},  {"LVRT", true},  {"TwKf", false}, {"KFTw", false},
        {"RVQ,", false}, {",TRV", false}, {"ABCD", false}, {"\0\0\0\0", false},
    };
    for (const Case& c : cases) {
        const std::string id(c.id, 4);
        // An accepted case leaves the low cutoff loaded, so each round goes back to the other
        // sound before its state is recorded.
        synth.setParameter(Product::kCutoffRow, 0.8f);
        const State before = state();
        // Taking the automations also empties the record, so what is taken after the read comes
        // from the read alone.
        synth.takeAutomations();
        // Named by the case's index, because an ID of zero bytes would cut the path short when it
        // is passed as a C string.
        const std::string path = folder / ("id " + std::to_string(&c - cases) + ".fxp");
        writeFile(path, fxpFile(c.id, uint32_t(saved.size()), saved));
        if (c.accepted) {
            EXPECT_EQ(read(path), int32_t(saved.size())) << id;
            EXPECT_EQ(synth.program(), saved) << id;
            EXPECT_EQ(synth.takeAutomations(), kPulse) << id;
        } else {
            EXPECT_EQ(read(path), 0) << id;
            EXPECT_TRUE(state() == before) << id << ": nothing changed";
            EXPECT_TRUE(synth.takeAutomations().empty()) << id;
        }
    }
}

TEST_F(FxpTest, MalformedFilesAreRefusedBeforeAnythingChanges) {
    const std::string good = fxpFile("TwKF", uint32_t(saved.size()), saved);
    // Overwrites the size field, bytes 56 to 59, and leaves the chunk alone, so the field and the
    // real length can disagree. The string is taken by value; `good` stays intact for the next
    // case.
    const auto withSize = [](std::string f, uint32_t size) {
        return f.replace(56, 4, bigEndian(size));
    };
    // Words inside the chunk are little-endian, unlike the header's big-endian fields.
    const auto wordAt = [](const Bytes& b, size_t at) {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
               uint32_t(b[at + 3]) << 24;
    };
    const auto withWord = [](Bytes b, size_t at, uint32_t v) {
        for (size_t i = 0; i < 4; ++i)
            b[at + i] = uint8_t(v >> (8 * i));
        return b;
    };
    // The saved program grown to n bytes: its last record takes in zeros, which lie past the
    // set's last column and mean nothing.
    const auto padded = [&](size_t n) {
        // Walks the chain of records: the word four bytes into each record is its full size, and
        // adding it gives the next record's start. With a last record at byte 60 and n = 512001,
        // that record's size becomes 511941 and still ends exactly at the chunk's end. The walk
        // needs a well-formed `saved`, since a record size of 0 would never advance, and n must
        // not be below the saved size.
        size_t last = 0;
        for (size_t at = 0; at < saved.size(); at += wordAt(saved, at + 4))
            last = at;
        Bytes chunk = withWord(saved, last + 4, uint32_t(n - last));
        chunk.resize(n, 0);
        return chunk;
    };
    // The header's size field will match this shortened chunk, so only a check of the records
    // themselves can refuse it.
    const Bytes cut(saved.begin(), saved.end() - 5);
    const Bytes garbage = {0x13, 0x37, 0xC0, 0xDE, 0xFF, 0xFF, 0x00, 0x01,
                           0x42, 0x42, 0x42, 0x42, 0x00, 0x00, 0x00, 0x10};
    const uint32_t length = uint32_t(good.size());
    struct Case {
        const char* what;
        std::string bytes;
        int32_t result; // 0: refused
    };
    // `length` includes the 60-byte header, so length - 59 is one more than the chunk holds. The
    // 512001 pair separates two reasons for refusal: one file is too short for its size field, the
    // other really holds that many bytes and is still too large. With 512000 accepted, the limit
    // is inclusive.
    const Case cases[] = {
        {"empty", "", 0},
        {"59 bytes", good.substr(0, 59), 0},
        {"header only", good.substr(0, kHeader), 0},
        {"size 0", withSize(good, 0), 0},
        {"size 0x80000000", withSize(good, 0x80000000u), 0},
        {"size 0xFFFFFFFF", withSize(good, 0xFFFFFFFFu), 0},
        {"size one beyond the file", withSize(good, length - 59), 0},
        {"size 400000, short file", withSize(good, 400000), 0},
        {"size 512001, short file", withSize(good, 512001), 0},
        {"size 512001, file that holds it", fxpFile("TwKF", 512001, padded(512001)), 0},
        {"size 0x7FFFFFFF", withSize(good, 0x7FFFFFFFu), 0},
        {"chunk cut inside its last record", fxpFile("TwKF", uint32_t(cut.size()), cut), 0},
        {"chunk of 16 bytes of garbage", fxpFile("TwKF", 16, garbage), 0},
        {"first record's size past the chunk",
         fxpFile("TwKF", uint32_t(saved.size()), withWord(saved, 4, uint32_t(saved.size() + 4))),
         0},
        {"size the rest of the file", good, int32_t(saved.size())},
        {"bytes after the chunk", good + "tail", int32_t(saved.size())},
        {"size 512000", fxpFile("TwKF", 512000, padded(512000)), 512000},
    };
    for (const Case& c : cases) {
        synth.setParameter(Product::kCutoffRow, 0.8f);
        const State before = state();
        synth.takeAutomations();
        const std::string path = folder / (std::string(c.what) + ".fxp");
        writeFile(path, c.bytes);
        // Starts at -1, which is neither a refusal nor a chunk size, so a result that was never
        // assigned fails the comparison.
        int32_t result = -1;
        // Only the read is inside the measured work; building and writing the test file, which
        // allocates far more for the large chunks, stays outside. In a plain build the largest
        // size is 0 and the bound below holds trivially.
        const size_t largest = largestAllocationOf([&] { result = read(path); });
        EXPECT_EQ(result, c.result) << c.what;
        if (c.result == 0) {
            // Under the sanitizers: nothing is allocated for a size the file does not prove,
            // beyond what reading a file takes.
            EXPECT_LT(largest, size_t(64 * 1024)) << c.what;
            EXPECT_TRUE(state() == before) << c.what << ": nothing changed";
            EXPECT_TRUE(synth.takeAutomations().empty()) << c.what;
        } else {
            // This holds for the 512000-byte chunk too: the read reports the full chunk size, yet
            // the program taken back from the synth has its original length, without the zeros.
            EXPECT_EQ(synth.program(), saved) << c.what;
            EXPECT_EQ(synth.takeAutomations(), kPulse) << c.what;
        }
    }
}

TEST_F(FxpTest, ReadsThatFindNoFileChangeNothing) {
    ASSERT_EQ(mkdir((folder / "Folder.fxp").c_str(), 0755), 0);
    const State before = state();
    for (const std::string& path : {folder / "missing.fxp", folder / "Folder.fxp", std::string()})
        EXPECT_EQ(read(path), 0) << path;
    // Outside the loop because a std::string cannot be built from a null pointer.
    EXPECT_EQ(synth.readFxp(0, nullptr), 0);
    EXPECT_TRUE(state() == before);
    EXPECT_TRUE(synth.takeAutomations().empty());
}

TEST_F(FxpTest, TheHostHearsOfEachSaveAndLoadThroughRow67AndItsValueStays) {
    // Set to 1 because the pulse ends on 0: if the notification changed the stored value, the row
    // would read 0 afterwards.
    synth.setNotificationValue(1);
    ASSERT_EQ(synth.getParameter(Kovra_c::kRowNotification), 1.0f);
    const std::string path = folder / "Pulse.fxp";

    ASSERT_TRUE(synth.writeFxp(0, path.c_str()));
    EXPECT_EQ(synth.takeAutomations(), kPulse) << "after a save";
    ASSERT_GT(read(path), 0);
    EXPECT_EQ(synth.takeAutomations(), kPulse) << "after a load";
    EXPECT_EQ(synth.getParameter(Kovra_c::kRowNotification), 1.0f) << "the setter ignores it";

    EXPECT_FALSE(synth.writeFxp(0, (folder / "missing/Pulse.fxp").c_str()));
    EXPECT_EQ(read(folder / "missing.fxp"), 0);
    EXPECT_TRUE(synth.takeAutomations().empty()) << "nothing after a failed save or load";
}

TEST_F(FxpTest, APathThatCannotBeWrittenGivesFalseAndNoFile) {
    writeFile(folder / "plain.txt", "text");
    ASSERT_EQ(mkdir((folder / "Folder.fxp").c_str(), 0755), 0);
    // Listed after the obstacles are in place, so the later comparison shows any file that a
    // failed save leaves behind, whatever its name.
    const std::set<std::string> names = namesIn(folder.path());
    const State before = state();
    // The first path lacks its folder; the second uses a plain file as one. Both fail before any
    // program file can be created.
    for (const std::string& path : {folder / "missing/a.fxp", folder / "plain.txt/a.fxp"}) {
        EXPECT_FALSE(synth.writeFxp(0, path.c_str())) << path;
        EXPECT_FALSE(exists(path)) << path;
    }
    EXPECT_FALSE(synth.writeFxp(0, (folder / "Folder.fxp").c_str())) << "a folder stays one";
    EXPECT_FALSE(synth.writeFxp(0, ""));
    EXPECT_FALSE(synth.writeFxp(0, nullptr));
    EXPECT_EQ(namesIn(folder.path()), names) << "no file, and no temporary one left";
    EXPECT_EQ(readFile(folder / "plain.txt"), "text");
    EXPECT_TRUE(synth.takeAutomations().empty());
    EXPECT_TRUE(state() == before) << "the lists stay where they were";
}

TEST_F(FxpTest, AWriteThatFailsPartWayLeavesTheOldFileInPlace) {
    const std::string path = folder / "Kept.fxp";
    writeFile(path, "the old preset");
    const State before = state();
    // Starts as true, so the false expected below has to come from the save itself.
    bool written = true;
    {
        // 30 bytes is half the header, so the write breaks off before the chunk begins. The inner
        // scope ends the limit before the checks, which may write to a log file that the limit
        // would also cover.
        const FileSizeLimit limit(kHeader / 2);
        written = synth.writeFxp(0, path.c_str());
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(readFile(path), "the old preset");
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"Kept.fxp"});
    EXPECT_TRUE(synth.takeAutomations().empty());
    EXPECT_TRUE(state() == before) << "the lists stay where they were";
}

// Saved as the editor saves, through the part's "Preset Save Path": a save replaces the file the
// path names, keeping its mode, or says that it could not, with the path.
TEST_F(FxpTest, ASaveReplacesTheFileThePathNamesOrSaysWhyNot) {
    os::RecordingDialogs boxes;
    os::setDialogsForTest(&boxes);
    // Declared after `boxes` and so destroyed before it, which takes the recorder out of use while
    // it still exists. A destructor does this because a failed ASSERT returns from the middle of
    // the test.
    struct Restore {
        ~Restore() { os::setDialogsForTest(nullptr); }
    } restore;
    synth.setJumpToSaveDir(false);
    const std::string locked = folder / "Locked.fxp";
    writeFile(locked, "the old preset");
    // Replacing a file by renaming another over it needs write permission on the folder only, so
    // the read-only mode protects this file only if the save respects it.
    ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
    ASSERT_EQ(mkdir((folder / "bank").c_str(), 0755), 0);
    writeFile(folder / "bank/Real.fxp", "the old preset");
    ASSERT_EQ(chmod((folder / "bank/Real.fxp").c_str(), 0640), 0);
    // A relative target is resolved from the link's own folder, so this reaches bank/Real.fxp
    // whatever the process's current directory is.
    ASSERT_EQ(symlink("bank/Real.fxp", (folder / "Link.fxp").c_str()), 0);
    // With ".fxp" the name is exactly NAME_MAX bytes. A save that forms a temporary name by adding
    // to this one would exceed the file system's limit and fail.
    const std::string longName = folder / (std::string(NAME_MAX - 4, 'n') + ".fxp");
    ASSERT_LE(longName.size(), size_t(kTextSize - 2)) << "the test folder's path is too long";
    writeFile(longName, "the old preset");

    const struct {
        std::string path;
        std::string file; // that holds the program afterwards, or "" when the save is refused
    } cases[] = {
        {locked, ""},
        {folder / "missing/New.fxp", ""},
        {folder / "Link.fxp", folder / "bank/Real.fxp"},
        {longName, longName},
    };
    for (const auto& c : cases) {
        // The recorder keeps calls from all cases, so each round compares against the count before
        // its own save.
        const size_t before = boxes.calls().size();
        synth.saveThroughSetting(c.path);
        const auto calls = boxes.calls();
        if (c.file.empty()) {
            ASSERT_EQ(calls.size(), before + 1) << c.path;
            EXPECT_EQ(calls.back().caption, "Save Error");
            EXPECT_EQ(calls.back().text, "This preset could not be saved!\n" + c.path);
            EXPECT_TRUE(synth.takeAutomations().empty()) << c.path;
        } else {
            EXPECT_EQ(calls.size(), before) << c.path;
            const Bytes program = synth.program();
            // Reads the file meant to hold the program, which for the link is its target. Only the
            // chunk is compared; the header has its own test.
            EXPECT_EQ(readFile(c.file).substr(kHeader), std::string(program.begin(), program.end()))
                << c.path;
            EXPECT_EQ(synth.takeAutomations(), kPulse) << c.path;
        }
    }
    EXPECT_EQ(readFile(locked), "the old preset");
    struct stat st {};
    ASSERT_EQ(stat(locked.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode_t(0444));
    ASSERT_EQ(stat((folder / "bank/Real.fxp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode_t(0640)) << "the saved file keeps the old one's mode";
    // Uses lstat to look at the link itself; stat would follow it and report a regular file even
    // if the link were still there.
    ASSERT_EQ(lstat((folder / "Link.fxp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays";
    // Lists everything in the folder, so a leftover temporary file fails the test. The substr
    // drops the folder's path and the slash from the long name.
    EXPECT_EQ(namesIn(folder.path()),
              (std::set<std::string>{"Link.fxp", "Locked.fxp", "bank",
                                     longName.substr(folder.path().size() + 1)}));
    EXPECT_EQ(namesIn(folder / "bank"), std::set<std::string>{"Real.fxp"});
}

TEST_F(FxpTest, ANameOf40CharactersIsStoredAsItsFirst27AndZeros) {
    const std::string name = "Forty Characters Of Preset Name Abcdefgh";
    ASSERT_EQ(name.size(), 40u);
    // Saved once, the list shows the file and selects it: the current program has that name.
    ASSERT_TRUE(synth.writeFxp(0, (folder / (name + ".fxp")).c_str()));
    char current[kTextSize] = {};
    synth.getProgramName(current);
    ASSERT_EQ(std::string(current), name.substr(0, 23)) << "the host's own limit";

    // The header takes the name of the program that is current before the save selects the new
    // file, so this copy carries the 40-character name and not "Copy".
    const std::string path = folder / "Copy.fxp";
    ASSERT_TRUE(synth.writeFxp(0, path.c_str()));
    const std::string file = readFile(path);
    ASSERT_GE(file.size(), kHeader);
    // The field is 28 bytes from byte 28 and its last byte stays zero, which leaves room for 27
    // characters.
    EXPECT_EQ(file.substr(28, 28), name.substr(0, 27) + '\0');
}

// The host's limit falls inside the "ü" (bytes 22 and 23), the name field's inside the "Ö"
// (bytes 26 and 27): both cut before the character instead of keeping half of it.
TEST_F(FxpTest, ANameIsCutBeforeACharacterThatWouldNotFitWhole) {
    const std::string name = "Sphärenflug mit Tür übeÖl";
    // Bytes, not characters: 25 characters, of which four take two bytes in UTF-8. It also fails
    // if the source file is ever saved in another encoding, which would move the cuts.
    ASSERT_EQ(name.size(), 29u);
    ASSERT_TRUE(synth.writeFxp(0, (folder / (name + ".fxp")).c_str()));
    char current[kTextSize] = {};
    synth.getProgramName(current);
    EXPECT_EQ(std::string(current), "Sphärenflug mit Tür ");
    char indexed[64] = {};
    // Index -1 asks for the current program, so this second way to the name must cut it at the
    // same place.
    synth.dispatcher(vst::effGetProgramNameIndexed, 0, -1, indexed, 0.0f);
    EXPECT_EQ(std::string(indexed), "Sphärenflug mit Tür ");

    const std::string path = folder / "Copy.fxp";
    ASSERT_TRUE(synth.writeFxp(0, path.c_str()));
    const std::string file = readFile(path);
    ASSERT_GE(file.size(), kHeader);
    // 26 bytes of whole characters remain, and two zeros fill the field to 28. Keeping byte 26
    // would leave the first half of the "Ö".
    EXPECT_EQ(file.substr(28, 28), "Sphärenflug mit Tür übe" + std::string(2, '\0'));
}

TEST_F(FxpTest, ASaveWithJumpToSaveDirShowsTheFileInItsList) {
    const std::string bank = folder / "Bank B";
    ASSERT_EQ(mkdir((folder / "Bank A").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(bank.c_str(), 0755), 0);
    // The new file's name sorts between these two, so it has to appear at index 1; a file merely
    // appended to the list would stand at index 2.
    for (const char* name : {"a.fxp", "c.fxp"})
        writeFile(bank + "/" + name, fxpFile("TwKF", uint32_t(saved.size()), saved));
    const std::string path = bank + "/b.fxp";

    ASSERT_TRUE(synth.writeFxp(0, path.c_str()));
    EXPECT_EQ(synth.presetFolder(), bank);
    EXPECT_STREQ(synth.getPresetList(0)->getName(1), "b");
    EXPECT_EQ(synth.getParameterInt(Product::kProgramRow), 1);
    char current[kTextSize] = {};
    synth.getProgramName(current);
    EXPECT_STREQ(current, "b");
    EXPECT_EQ(synth.getPartSettings().getParameterValue(0, SynGloIns_c::kBank), 1) << "Bank B";
    EXPECT_EQ(synth.getPresetLoadPath(0), path);
}

TEST_F(FxpTest, ASaveWithoutJumpToSaveDirLeavesTheLists) {
    const std::string bank = folder / "Bank A";
    ASSERT_EQ(mkdir(bank.c_str(), 0755), 0);
    writeFile(bank + "/a.fxp", fxpFile("TwKF", uint32_t(saved.size()), saved));
    synth.setJumpToSaveDir(false);
    // The save must leave the program number, path and folder recorded here, although the new file
    // lies in a folder beside other presets.
    const State before = state();

    ASSERT_TRUE(synth.writeFxp(0, (bank + "/b.fxp").c_str()));
    EXPECT_TRUE(exists(bank + "/b.fxp"));
    EXPECT_EQ(synth.presetFolder(), before.presetFolder);
    EXPECT_EQ(synth.getParameterInt(Product::kProgramRow), before.programNumber);
    EXPECT_EQ(synth.getPresetLoadPath(0), before.presetPath);
    EXPECT_EQ(synth.takeAutomations(), kPulse) << "the host hears of the save all the same";
}

TEST_F(FxpTest, APartWithoutInstrumentKeepsItsProgram) {
    const std::string path = folder / "Saved.fxp";
    writeFile(path, fxpFile("TwKF", uint32_t(saved.size()), saved));
    const State before = state();
    const int32_t stored = synth.storedProgramSize();
    ASSERT_EQ(stored, int32_t(other.size()));
    // Shorter than the stored program, so storing it by mistake would show as a changed size.
    const Bytes smaller(saved.begin(), saved.begin() + 12);

    // No ASSERT may stand between the two swaps: it would return early and leave the part without
    // its instrument. The results are collected first and checked once the instrument is back.
    Instrument_c* const instrument = synth.swapPart(nullptr);
    const int32_t fromFile = read(path);
    const int32_t fromMemory = synth.setProgramMemory(0, smaller.data(), int32_t(smaller.size()));
    const int32_t after = synth.storedProgramSize();
    synth.swapPart(instrument);

    EXPECT_EQ(fromFile, 0);
    EXPECT_EQ(fromMemory, 0);
    EXPECT_EQ(after, stored) << "nothing stored";
    EXPECT_TRUE(state() == before);
    EXPECT_TRUE(synth.takeAutomations().empty());
}

} // namespace
