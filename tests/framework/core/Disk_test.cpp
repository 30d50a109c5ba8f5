// Paths, sorted folder scans, stepping through a folder, line reading, replacing writes and
// the private temporary file.
#include "framework/core/Disk.h"

#include "platform/os/SettingsStore.h"
#include "tests/platform/os/TestFolder.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testing_os::ScopedEnv;
using testing_os::TestFolder;

namespace {

// Runs Disk_c against path texts and against real files, links and pipes in temporary folders. The
// static calls take a path or folder and fill the caller's buffer, while a Disk_c object holds an
// open file from an open call until close. Written bytes reach the target name only at close, so
// the write tests look at the folder before and after it. kFxp is the extension list shared by the
// scans: no dots, ended by a null pointer.
const char* const kFxp[] = {"fxp", nullptr};

std::string directoryOf(const std::string& path) {
    // The buffer starts as "unset", so a call that writes nothing shows up as a wrong result
    // instead of an accidental empty match.
    char out[kTextSize] = "unset";
    Disk_c::directoryOf(path.c_str(), out, sizeof out);
    return out;
}
std::string fileNameOf(const std::string& path) {
    char out[kTextSize] = "unset";
    Disk_c::fileNameOf(path.c_str(), out, sizeof out);
    return out;
}
// normaliseSeparators edits its argument in place, so the text is first copied into a writable
// buffer.
std::string normalised(const std::string& path) {
    char buffer[kTextSize];
    std::snprintf(buffer, sizeof buffer, "%s", path.c_str());
    Disk_c::normaliseSeparators(buffer);
    return buffer;
}

TEST(DiskPathTest, SplitsOnSlashOnly) {
    const struct {
        const char* path;
        const char* directory;
        const char* name;
    } cases[] = {
        {"/presets/a.fxp", "/presets", "a.fxp"},
        {"/a.fxp", "/", "a.fxp"}, // the root keeps its separator
        {"/", "/", ""},
        {"/presets/", "/presets", ""},
        {"a.fxp", "a.fxp", "a.fxp"},       // no separator: the path whole, both ways
        {"/p/a:b.fxp", "/p", "a:b.fxp"},   // ':' is part of a Linux name
        {"/p/a\\b.fxp", "/p", "a\\b.fxp"}, // so is '\'
        {"C:\\presets\\a.fxp", "C:\\presets\\a.fxp", "C:\\presets\\a.fxp"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(directoryOf(c.path), c.directory) << c.path;
        EXPECT_EQ(fileNameOf(c.path), c.name) << c.path;
    }
}

// A text that starts with '/' keeps its backslashes, since they belong to a name there; in the
// other forms each backslash becomes a slash.
TEST(DiskPathTest, StoredWindowsPathsAreNormalisedAndOursAreLeftAlone) {
    const struct {
        const char* stored;
        const char* normalised;
        const char* directory;
    } cases[] = {
        {"C:\\presets\\a.fxp", "C:/presets/a.fxp", "C:/presets"},
        {"presets\\Bank 1\\a.fxp", "presets/Bank 1/a.fxp", "presets/Bank 1"},
        {"\\\\server\\share\\a.fxp", "//server/share/a.fxp", "//server/share"},
        {"/home/u/odd\\name.fxp", "/home/u/odd\\name.fxp", "/home/u"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalised(c.stored), c.normalised) << c.stored;
        // Normalising has to come first: directoryOf splits on '/' alone and would return
        // "C:\presets\a.fxp" whole.
        EXPECT_EQ(directoryOf(normalised(c.stored)), c.directory) << c.stored;
    }
    EXPECT_EQ(Disk_c::getSeparator(), '/');
}

TEST(DiskPathTest, AStoredPathIsTakenWholeOrNotAtAll) {
    TestFolder config;
    // Redirects the settings to a temporary folder, so the values stored below do not land in the
    // user's own configuration.
    ScopedEnv xdg("XDG_CONFIG_HOME", config.path().c_str());
    const struct {
        std::string stored;
        const char* taken; // null: refused
    } cases[] = {
        {"C:\\a", "C:/a"},
        {"/u\\a", "/u\\a"},
        {"", ""},
        {"/a/bc", "/a/bc"},
        {"/a/bcd", nullptr}, // one longer than the buffer
        {std::string("/a\0/b", 5), nullptr},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(os::SettingsStore("Tervane").writeText("Path", c.stored));
        // Six bytes hold five characters and the terminator: "/a/bc" just fits and "/a/bcd" does
        // not. The value with an embedded zero byte is refused too, rather than read as "/a".
        char out[6] = "unset";
        EXPECT_EQ(Disk_c::readStoredPath("Path", out, sizeof out), c.taken != nullptr) << c.stored;
        // A refusal leaves the buffer as it was, unlike directoryOf and fileNameOf, which empty
        // it. A caller can therefore put a default in the buffer before the call.
        EXPECT_STREQ(out, c.taken ? c.taken : "unset") << c.stored;
    }
    char out[6] = "unset";
    EXPECT_FALSE(Disk_c::readStoredPath("Missing", out, sizeof out));
    EXPECT_STREQ(out, "unset");
}

TEST(DiskPathTest, ExtensionsAndNames) {
    const struct {
        const char* path;
        const char* stripped;
        const char* extension;
        const char* bare;
    } cases[] = {
        {"/p/Init.fxp", "/p/Init", "fxp", "Init"},   {"/p/a.b.FXP", "/p/a.b", "FXP", "a.b"},
        {"/my.dir/file", "/my", "dir/file", "file"}, // the last '.' anywhere in the text
        {"/p/noext", "/p/noext", "", "noext"},       {"/p/.fxp", "/p/", "fxp", ""},
    };
    for (const auto& c : cases) {
        char text[kTextSize];
        std::snprintf(text, sizeof text, "%s", c.path);
        // Stripping changes text in place, so the two calls after it start again from c.path and
        // reuse text only for output.
        Disk_c::stripExtension(text);
        EXPECT_STREQ(text, c.stripped) << c.path;
        ASSERT_TRUE(Disk_c::extensionOf(c.path, text, sizeof text));
        EXPECT_STREQ(text, c.extension) << c.path;
        // The folder is cut off before the dot is looked for, so "/my.dir/file" gives "file" here
        // although the two calls above split it at the dot in "my.dir".
        ASSERT_TRUE(Disk_c::nameWithoutExtension(c.path, text, sizeof text));
        EXPECT_STREQ(text, c.bare) << c.path;
    }
    EXPECT_TRUE(Disk_c::matchesExtension("A.FXP", kFxp));
    EXPECT_FALSE(Disk_c::matchesExtension("a.fxb", kFxp));
    // A name without a dot has no extension, even when the whole name equals one in the list.
    EXPECT_FALSE(Disk_c::matchesExtension("fxp", kFxp));
    const char* const none[] = {nullptr};
    // For a file name, an empty list and a null list both match nothing; neither means "accept
    // everything".
    EXPECT_FALSE(Disk_c::matchesExtension("a.fxp", none));
    EXPECT_FALSE(Disk_c::matchesExtension("a.fxp", nullptr));
}

TEST(DiskPathTest, AppendPathJoinsWithOneSeparatorWithinTheLimits) {
    const struct {
        std::string path;
        std::string name;
        bool joined;
        std::string result;
    } cases[] = {
        {"/presets/", "b.fxp", true, "/presets/b.fxp"},
        {"/presets", "b.fxp", true, "/presets/b.fxp"},
        {"/", "b.fxp", true, "/b.fxp"},
        {"", "b.fxp", false, ""},
        {std::string(300, 'p'), std::string(17, 'n'), true,
         std::string(300, 'p') + "/" + std::string(17, 'n')}, // 317: a 318-character path
        {std::string(300, 'p'), std::string(18, 'n'), false, std::string(300, 'p')},
    };
    for (const auto& c : cases) {
        char path[kTextSize];
        std::snprintf(path, sizeof path, "%s", c.path.c_str());
        // A refused join must leave path untouched. 300 characters, a separator and 17 more make
        // 318 and pass; with 18 the result would be 319, and the 300 characters stay as they were.
        EXPECT_EQ(Disk_c::appendPath(path, sizeof path, c.name.c_str()), c.joined) << c.path;
        EXPECT_EQ(std::string(path), c.result) << c.path;
    }
    // "/ab", a separator and "cdef" make 8 characters, which need 9 bytes with the terminator.
    char tight[8] = "/ab";
    EXPECT_FALSE(Disk_c::appendPath(tight, sizeof tight, "cdef")) << "would overrun the buffer";
    EXPECT_STREQ(tight, "/ab");
}

TEST(DiskPathTest, PathsOver318CharactersAreRefused) {
    const std::string at = "/" + std::string(317, 'x');
    const std::string over = at + "y";
    // Larger than either path, so a refusal below comes from the length limit and not from the
    // buffer.
    char out[400];
    EXPECT_TRUE(Disk_c::directoryOf(at.c_str(), out, sizeof out));
    EXPECT_FALSE(Disk_c::directoryOf(over.c_str(), out, sizeof out));
    EXPECT_STREQ(out, "");
    EXPECT_FALSE(Disk_c::fileNameOf(over.c_str(), out, sizeof out));
    // "a.fxp" needs 6 bytes. A result that does not fit is refused and the buffer emptied, not
    // filled with a cut name.
    char small[4];
    EXPECT_FALSE(Disk_c::fileNameOf("/p/a.fxp", small, sizeof small)) << "result does not fit";
    EXPECT_STREQ(small, "");
    Disk_c disk;
    EXPECT_FALSE(disk.openRead(over.c_str()));
    EXPECT_FALSE(disk.openWrite(over.c_str()));
}

TEST(DiskPathTest, NamesHaveATotalOrderIgnoringCaseFirst) {
    // Ascending; each name must sort strictly before every later one. Letters fold to lower
    // case, so '_' (0x5F) comes before every letter.
    const char* const ordered[] = {"", "_", "A", "a", "ab", "aB2", "Ab3", "B", "b", "b.fxp", "c"};
    // Compares every pair in both directions, so the order has to be antisymmetric and only
    // identical names may give 0. Case decides only between names that are otherwise equal: "A"
    // precedes "a", but "aB2" precedes "Ab3" because 2 is less than 3. The results must be exactly
    // -1, 0 or 1.
    for (size_t i = 0; i < std::size(ordered); ++i)
        for (size_t j = 0; j < std::size(ordered); ++j) {
            const int expected = i < j ? -1 : i > j ? 1 : 0;
            EXPECT_EQ(Disk_c::compareNames(ordered[i], ordered[j]), expected)
                << ordered[i] << " vs " << ordered[j];
        }
}

// A folder of presets with everything a scan must get right.
class DiskFolderTest : public ::testing::Test {
protected:
    // Six of these entries pass an fxp scan. d.txt fails on its extension, dir.fxp is a folder,
    // dangling.fxp leads nowhere and pipe.fxp is no regular file; link.fxp counts because its
    // target is a regular file. b.fxp and B.fxp need a file system that tells case apart.
    void SetUp() override {
        for (const char* name : {"b.fxp", "C.FXP", "a.fxp", "B.fxp", "d.txt", "e.Fxp"})
            testing_os::writeFile(folder / name, name);
        ASSERT_EQ(mkdir((folder / "dir.fxp").c_str(), 0700), 0);          // a folder, not a file
        ASSERT_EQ(symlink("a.fxp", (folder / "link.fxp").c_str()), 0);    // a link to a file
        ASSERT_EQ(symlink("gone", (folder / "dangling.fxp").c_str()), 0); // a link to nothing
        ASSERT_EQ(mkfifo((folder / "pipe.fxp").c_str(), 0600), 0);        // never opened
    }
    // Every entry nthEntry hands out, from 0 up to the first refusal.
    std::vector<std::string> entries(bool subfolders, const char* const* extensions) const {
        std::vector<std::string> names;
        char out[kTextSize];
        // The number of names collected so far is the next index, so the loop stops at the first
        // index that is refused.
        while (Disk_c::nthEntry(folder.path().c_str(), out, sizeof out,
                                static_cast<int>(names.size()), subfolders, extensions))
            names.push_back(out);
        return names;
    }
    std::string step(bool forward, const std::string& path) {
        char out[kTextSize] = "unset";
        const bool found = Disk_c::stepFile(forward, path.c_str(), out, sizeof out, kFxp);
        // Ties the two outcomes together: a step that finds nothing must return false and also
        // empty the buffer.
        EXPECT_EQ(found, out[0] != '\0') << path;
        return out;
    }

    TestFolder folder;
    // The order compareNames gives: "B.fxp" and "b.fxp" are equal without case, and the upper-case
    // one then goes first.
    const std::vector<std::string> sorted{"a.fxp", "B.fxp", "b.fxp", "C.FXP", "e.Fxp", "link.fxp"};
};

TEST_F(DiskFolderTest, ListsMatchingRegularFilesSorted) {
    // The old entry shows that listFiles replaces the contents of the vector instead of adding to
    // them.
    std::vector<std::string> names{"stale"};
    ASSERT_TRUE(Disk_c::listFiles(folder.path().c_str(), names, kFxp));
    EXPECT_EQ(names, sorted);
    EXPECT_EQ(entries(false, kFxp), sorted);
    char out[kTextSize];
    EXPECT_FALSE(Disk_c::nthEntry(folder.path().c_str(), out, sizeof out, -1, false, kFxp));
    ASSERT_TRUE(Disk_c::firstFile(folder.path().c_str(), out, sizeof out, kFxp));
    // firstFile returns the full path, whereas nthEntry returns the bare name.
    EXPECT_EQ(out, folder / "a.fxp");
    EXPECT_FALSE(Disk_c::listFiles((folder / "missing").c_str(), names, kFxp));
}

TEST_F(DiskFolderTest, SubfoldersAreSortedAndSkipHiddenOnes) {
    for (const char* name : {"Pads", "bass", ".hidden", "z patterns arp"})
        ASSERT_EQ(mkdir((folder / name).c_str(), 0700), 0);
    // A link to a folder is listed like a folder. With no extension filter dir.fxp appears as
    // well, while the plain files and .hidden do not.
    ASSERT_EQ(symlink("Pads", (folder / "Linked").c_str()), 0);
    EXPECT_EQ(entries(true, nullptr),
              (std::vector<std::string>{"bass", "dir.fxp", "Linked", "Pads", "z patterns arp"}));
}

TEST_F(DiskFolderTest, TheFirstKitFileAndTheFirstProgramFileInSortedOrder) {
    char out[kTextSize] = "unset";
    // The fxp files and d.txt are already there, so none of them may count as a kit file, and the
    // failed search empties the buffer.
    EXPECT_FALSE(Disk_c::firstKitFile(folder.path().c_str(), out, sizeof out));
    EXPECT_STREQ(out, "");
    for (const char* name : {"kit.txt", "m.kt3", "K.KT2", "z.kit"})
        testing_os::writeFile(folder / name, name);
    ASSERT_TRUE(Disk_c::firstKitFile(folder.path().c_str(), out, sizeof out));
    // Without case the name is "k.kt2", and '.' sorts before 'i', so it comes ahead of "kit.txt"
    // as well as of the names in m and z. The upper-case extension must match too.
    EXPECT_EQ(out, folder / "K.KT2");
    ASSERT_TRUE(Disk_c::firstFxpFile(folder.path().c_str(), out, sizeof out));
    EXPECT_EQ(out, folder / "a.fxp");
}

TEST_F(DiskFolderTest, StepsThroughTheFolderBothWaysWithoutWrapping) {
    // Walks each neighbouring pair both ways, so a step forward and a step back undo each other
    // everywhere except past the two ends.
    for (size_t i = 0; i + 1 < sorted.size(); ++i) {
        EXPECT_EQ(step(true, folder / sorted[i]), folder / sorted[i + 1]);
        EXPECT_EQ(step(false, folder / sorted[i + 1]), folder / sorted[i]);
    }
    EXPECT_EQ(step(true, folder / sorted.back()), "");
    EXPECT_EQ(step(false, folder / sorted.front()), "");
}

TEST_F(DiskFolderTest, StepsFromAFileThatIsGone) {
    // The start file need not exist: its name only marks a place in the order. "bb.fxp" falls
    // between "b.fxp" and "C.FXP", because '.' sorts before 'b' and 'b' before 'c'.
    EXPECT_EQ(step(true, folder / "bb.fxp"), folder / "C.FXP");
    EXPECT_EQ(step(false, folder / "bb.fxp"), folder / "b.fxp");
    EXPECT_EQ(step(false, folder / "zzz.fxp"), folder / "link.fxp") << "the last smaller name";
    EXPECT_EQ(step(true, folder / "zzz.fxp"), "");
    EXPECT_EQ(step(true, folder / "0.fxp"), folder / "a.fxp");
}

TEST_F(DiskFolderTest, StepRefusesMissingArguments) {
    char out[kTextSize] = "unset";
    EXPECT_FALSE(Disk_c::stepFile(true, "", out, sizeof out, kFxp));
    EXPECT_FALSE(Disk_c::stepFile(true, (folder / "a.fxp").c_str(), out, sizeof out, nullptr));
    EXPECT_STREQ(out, "");
    // Without an output buffer the step has to return false and write nothing.
    EXPECT_FALSE(Disk_c::stepFile(true, (folder / "a.fxp").c_str(), nullptr, 0, kFxp));
}

TEST(DiskScanTest, MoreThan1024FilesAreCutAfterSorting) {
    TestFolder folder;
    std::vector<std::string> all;
    for (int i = 0; i < 1500; ++i) {
        char name[32];
        // Even numbers get 'n' and odd ones 'N'. Ignoring case, the names sort by number; a plain
        // byte order would put all the 'N' names first and keep a different set.
        std::snprintf(name, sizeof name, i % 2 ? "N%04d.fxp" : "n%04d.fxp", i);
        all.push_back(name);
    }
    std::vector<std::string> creation = all;
    // Creating the files in shuffled order keeps the folder's own order from matching the sorted
    // one by luck, so a scan that cut at 1024 before sorting would fail. The fixed seed repeats
    // the same shuffle sequence.
    std::shuffle(creation.begin(), creation.end(), std::mt19937(7));
    for (const std::string& name : creation)
        testing_os::writeFile(folder / name, "");
    std::sort(all.begin(), all.end(), [](const std::string& a, const std::string& b) {
        return Disk_c::compareNames(a.c_str(), b.c_str()) < 0;
    });
    const std::vector<std::string> expected(all.begin(), all.begin() + 1024);

    std::vector<std::string> first;
    std::vector<std::string> second;
    ASSERT_TRUE(Disk_c::listFiles(folder.path().c_str(), first, kFxp));
    ASSERT_TRUE(Disk_c::listFiles(folder.path().c_str(), second, kFxp));
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, expected);

    char out[kTextSize];
    // The cut applies to the other calls too: index 1023 is the last one that exists.
    ASSERT_TRUE(Disk_c::nthEntry(folder.path().c_str(), out, sizeof out, 1023, false, kFxp));
    EXPECT_EQ(out, expected.back());
    EXPECT_FALSE(Disk_c::nthEntry(folder.path().c_str(), out, sizeof out, 1024, false, kFxp));
    // There are 476 more files on disk, but the 1024th name is the end of the list, so there is no
    // next file.
    EXPECT_FALSE(Disk_c::stepFile(true, (folder / expected.back()).c_str(), out, sizeof out, kFxp));
    // The start name, N1499.fxp, lies beyond the cut. Stepping back gives the largest smaller name
    // in the list, which is the 1024th, not N1498's neighbour on disk.
    ASSERT_TRUE(Disk_c::stepFile(false, (folder / all.back()).c_str(), out, sizeof out, kFxp));
    EXPECT_EQ(out, folder / expected.back());
}

TEST(DiskFileTest, ReadLineDropsLineEndsAndTheRestOfAnOverlongLine) {
    TestFolder folder;
    const std::string path = folder / "scale.tun";
    testing_os::writeFile(path, "abc\n"
                                "def\r\n"
                                "\r\n"
                                "\n"
                                "0123456789ABCDEF\n"
                                "abcdef\rXYZ\n"
                                "abcdefg\r\n"
                                "after\r\n"
                                "last");
    Disk_c disk;
    // A '\r' inside a line is text, also where the buffer cuts the line just after it.
    char line[8];
    EXPECT_EQ(disk.readLine(line, sizeof line), -1) << "no file open";
    ASSERT_TRUE(disk.openTextRead(path.c_str()));
    // Eight bytes hold seven characters, so the 16-digit line yields "0123456" and its remainder
    // is dropped, not returned as the next line. "abcdefg" fits exactly and loses only its line
    // end. The result is the length, so 0 is an empty line, while -2 marks the end of the file.
    const struct {
        int result;
        const char* text;
    } expected[] = {{3, "abc"},      {3, "def"},     {0, ""},      {0, ""},     {7, "0123456"},
                    {7, "abcdef\r"}, {7, "abcdefg"}, {5, "after"}, {4, "last"}, {-2, ""}};
    for (const auto& e : expected) {
        EXPECT_EQ(disk.readLine(line, sizeof line), e.result) << e.text;
        EXPECT_STREQ(line, e.text);
    }
    EXPECT_EQ(disk.close(), 0);
}

TEST(DiskFileTest, OnlyRegularFilesOpenForReading) {
    TestFolder folder;
    // Nothing writes to this pipe, so an ordinary blocking open for reading would hang the test.
    ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
    Disk_c disk;
    EXPECT_FALSE(disk.openRead((folder / "pipe").c_str())) << "must neither open nor block";
    EXPECT_FALSE(disk.openRead(folder.path().c_str()));
    EXPECT_FALSE(disk.openRead((folder / "missing").c_str()));
    EXPECT_FALSE(disk.openRead(""));
    EXPECT_FALSE(disk.openRead(nullptr));
    // After a failed open there is no file to use, and close then has nothing to do and reports
    // success.
    EXPECT_EQ(disk.file(), nullptr);
    EXPECT_EQ(disk.close(), 0);
}

TEST(DiskFileTest, AWriteReplacesTheTargetOnlyAtClose) {
    TestFolder folder;
    const std::string path = folder / "a.fxp";
    testing_os::writeFile(path, "old");
    {
        Disk_c disk;
        ASSERT_TRUE(disk.openWrite(path.c_str()));
        ASSERT_EQ(std::fwrite("new bytes", 1, 9, disk.file()), 9u);
        // The new bytes are still in a temporary file, so anyone reading the target before close
        // sees the old contents whole.
        EXPECT_EQ(testing_os::readFile(path), "old");
        EXPECT_EQ(disk.close(), 0);
        EXPECT_EQ(testing_os::readFile(path), "new bytes");
    }
    {
        // Leaving the scope without close must drop the pending bytes and their temporary file and
        // keep the target.
        Disk_c disk;
        ASSERT_TRUE(disk.openWrite(path.c_str()));
        std::fputs("unfinished", disk.file());
    } // destroyed without close
    EXPECT_EQ(testing_os::readFile(path), "new bytes");
    EXPECT_EQ(testing_os::namesIn(folder.path()), std::set<std::string>{"a.fxp"})
        << "no temporary file may stay behind";

    Disk_c disk;
    EXPECT_FALSE(disk.openWrite(folder.path().c_str())) << "a folder is not replaced";
    EXPECT_FALSE(disk.openWrite((folder / "missing/a.fxp").c_str()));
}

// A write replaces the file a path names: through its links, never a write-protected one, with
// the permissions it had, and with a temporary name short enough beside a name at the limit.
class DiskReplaceTest : public ::testing::Test {
protected:
    // What lies in the folder afterwards must be what the test put there: no temporary file.
    void expectOnly(const std::set<std::string>& names) {
        EXPECT_EQ(testing_os::namesIn(folder.path()), names) << "no temporary file may stay behind";
    }
    // True only when both the open and the close succeed, since it is close that puts the new file
    // in place.
    bool write(const std::string& path, const char* text) {
        Disk_c disk;
        if (!disk.openWrite(path.c_str()))
            return false;
        std::fputs(text, disk.file());
        return disk.close() == 0;
    }
    mode_t modeOf(const std::string& path) {
        // stat follows links, so this is the mode of the file a path leads to; isLink uses lstat
        // because it asks about the link itself.
        struct stat st {};
        EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }
    bool isLink(const std::string& path) {
        struct stat st {};
        return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }

    TestFolder folder;
};

TEST_F(DiskReplaceTest, AWriteThroughALinkReachesTheFileItNamesAndKeepsTheLink) {
    ASSERT_EQ(mkdir((folder / "bank").c_str(), 0700), 0);
    testing_os::writeFile(folder / "bank/real.fxp", "old");
    // A relative target counts from the folder the link lies in, not from the working directory.
    ASSERT_EQ(symlink("bank/real.fxp", (folder / "link.fxp").c_str()), 0); // relative
    ASSERT_EQ(symlink((folder / "link.fxp").c_str(), (folder / "chain.fxp").c_str()), 0);
    ASSERT_EQ(symlink("bank/new.fxp", (folder / "ahead.fxp").c_str()), 0); // no file yet
    const struct {
        const char* path;
        const char* file; // that gets the bytes
    } cases[] = {
        {"link.fxp", "bank/real.fxp"},
        {"chain.fxp", "bank/real.fxp"},
        {"ahead.fxp", "bank/new.fxp"},
    };
    for (const auto& c : cases) {
        // Each case writes its own path as the contents, so the second write to real.fxp can be
        // told from the first.
        EXPECT_TRUE(write(folder / c.path, c.path)) << c.path;
        EXPECT_EQ(testing_os::readFile(folder / c.file), c.path);
        EXPECT_TRUE(isLink(folder / c.path)) << c.path << " stays a link";
    }
    EXPECT_EQ(testing_os::namesIn(folder / "bank"), (std::set<std::string>{"new.fxp", "real.fxp"}));
    expectOnly({"ahead.fxp", "bank", "chain.fxp", "link.fxp"});

    // Two links that name each other never lead to a file, so the open has to give up and return
    // false.
    ASSERT_EQ(symlink("loop-b", (folder / "loop-a").c_str()), 0);
    ASSERT_EQ(symlink("loop-a", (folder / "loop-b").c_str()), 0);
    EXPECT_FALSE(write(folder / "loop-a", "never"));
}

// The rename is atomic only inside one folder (and possible only inside one file system), so the
// new bytes wait beside the file the link names, not beside the link.
TEST_F(DiskReplaceTest, AWriteThroughALinkWaitsBesideTheFileItNames) {
    ASSERT_EQ(mkdir((folder / "bank").c_str(), 0700), 0);
    testing_os::writeFile(folder / "bank/real.fxp", "old");
    ASSERT_EQ(symlink("bank/real.fxp", (folder / "link.fxp").c_str()), 0);
    Disk_c disk;
    ASSERT_TRUE(disk.openWrite((folder / "link.fxp").c_str()));
    // Checked while the write is still open: the link's folder holds nothing new, and the extra
    // entry is in bank.
    EXPECT_EQ(testing_os::namesIn(folder.path()), (std::set<std::string>{"bank", "link.fxp"}));
    EXPECT_EQ(testing_os::namesIn(folder / "bank").size(), 2u) << "the file and its replacement";
    std::fputs("new", disk.file());
    EXPECT_EQ(disk.close(), 0);
    EXPECT_EQ(testing_os::readFile(folder / "bank/real.fxp"), "new");
    EXPECT_EQ(testing_os::namesIn(folder / "bank"), std::set<std::string>{"real.fxp"});
}

// Root may write any file, so the refusal must not rest on what the system would allow.
TEST_F(DiskReplaceTest, AWriteProtectedFileIsRefusedAndStaysAsItWas) {
    const std::string path = folder / "locked.fxp";
    testing_os::writeFile(path, "kept");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    ASSERT_EQ(symlink("locked.fxp", (folder / "link.fxp").c_str()), 0);
    for (const std::string& through : {path, folder / "link.fxp"}) {
        Disk_c disk;
        // Cleared first, so that the EACCES below can only come from this open.
        errno = 0;
        EXPECT_FALSE(disk.openWrite(through.c_str())) << through;
        EXPECT_EQ(errno, EACCES) << through;
        EXPECT_EQ(testing_os::readFile(path), "kept");
        EXPECT_EQ(modeOf(path), mode_t(0444));
    }
    expectOnly({"link.fxp", "locked.fxp"});
}

// Another user's file that has write bits, but none for us, in a folder anyone may write: the
// rename would replace it, the file's own permission refuses. Root takes another user's name
// for the write, in a child process.
TEST_F(DiskReplaceTest, AFileWeMayNotWriteIsRefusedInAFolderWeMay) {
    const std::string path = folder / "theirs.fxp";
    testing_os::writeFile(path, "kept");
    const bool root = geteuid() == 0;
    // Both modes contain a write bit, so a check for "no write bits at all" would let the file
    // through. As owner we get only read from 0460, whatever the group may do; in the root case
    // the file belongs to root, and 0644 gives the other user read only.
    ASSERT_EQ(chmod(path.c_str(), root ? 0644 : 0460), 0); // writable by its owner or group only
    // Anyone may create and rename here, so the folder itself gives no reason to refuse.
    ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);
    auto tryWrite = [&] {
        Disk_c disk;
        errno = 0;
        const bool opened = disk.openWrite(path.c_str());
        // Saved at once, because the calls that follow may change errno.
        const int error = errno;
        if (opened) {
            std::fputs("new", disk.file());
            disk.close();
        }
        return !opened && error == EACCES;
    };
    if (root) {
        // Root cannot take its identity back after setuid, so the switch happens in a child and
        // the test process keeps its rights.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child reports through its exit code: 0 only if the switch worked and the write was
        // refused. _exit skips destructors and exit handlers, so the child does not clean up the
        // folder the parent still needs.
        if (child == 0)
            _exit(setuid(65534) == 0 && tryWrite() ? 0 : 1);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "refused with EACCES";
    } else {
        EXPECT_TRUE(tryWrite()) << "refused with EACCES";
    }
    EXPECT_EQ(testing_os::readFile(path), "kept");
    expectOnly({"theirs.fxp"});
}

TEST_F(DiskReplaceTest, TheReplacementKeepsTheModeOfTheFileItReplaces) {
    // 0200 allows writing but not reading, so replacing such a file must not depend on opening the
    // old one for reading.
    for (const mode_t mode : {0600, 0640, 0664, 0755, 0200}) {
        const std::string path = folder / "kept.fxp";
        testing_os::writeFile(path, "old");
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        EXPECT_TRUE(write(path, "new")) << std::oct << mode;
        EXPECT_EQ(modeOf(path), mode) << std::oct << mode;
        ASSERT_EQ(unlink(path.c_str()), 0);
    }
    // The mask can only be read by setting it, so it is set and put back at once. With a mask of
    // 022 the new file below must have mode 0644.
    const mode_t mask = umask(022);
    umask(mask);
    EXPECT_TRUE(write(folder / "new.fxp", "new"));
    EXPECT_EQ(modeOf(folder / "new.fxp"), mode_t(0666 & ~mask)) << "a new file as any other";
}

TEST_F(DiskReplaceTest, ANameAtTheSystemsLimitIsReplacedToo) {
    // The name is exactly NAME_MAX characters long, so a temporary name made by adding to it would
    // be too long for the system.
    const std::string name = std::string(NAME_MAX - 4, 'n') + ".fxp";
    const std::string path = folder / name;
    if (path.size() > Disk_c::kMaxPathLength)
        GTEST_SKIP() << "the temporary folder's path leaves no room for the name";
    testing_os::writeFile(path, "old");
    ASSERT_EQ(testing_os::readFile(path), "old");
    EXPECT_TRUE(write(path, "new"));
    EXPECT_EQ(testing_os::readFile(path), "new");
    expectOnly({name});
}

// Points TMPDIR at a folder of the test's own, where planted links and leftovers can be inspected.
class DiskTempFileTest : public ::testing::Test {
protected:
    TestFolder tmp;
    // Uses the path of tmp during construction, so tmp has to be declared above it. Destruction
    // runs in reverse, so the folder outlives this setting.
    ScopedEnv tmpdir{"TMPDIR", tmp.path().c_str()};
    Disk_c disk;
};

TEST_F(DiskTempFileTest, WritesIntoAPrivateFolderAndKeepsTheName) {
    const std::string victim = tmp / "victim";
    testing_os::writeFile(victim, "precious");
    // The link sits where a write straight into TMPDIR would go; opening that name would follow it
    // and overwrite the victim.
    ASSERT_EQ(symlink(victim.c_str(), (tmp / "midi639226.mid").c_str()), 0); // planted

    char name[kTextSize] = "midi639226.mid";
    // name is both input and output: the bare file name goes in and the full path comes back. The
    // result is the number of bytes written.
    ASSERT_EQ(disk.writeTempFile("MThd", 4, name, sizeof name), 4);
    EXPECT_EQ(testing_os::readFile(victim), "precious");
    const std::string path = name;
    EXPECT_EQ(fileNameOf(path), "midi639226.mid");
    // Two levels up from the file is TMPDIR, so exactly one private folder lies between them.
    EXPECT_EQ(directoryOf(directoryOf(path)), tmp.path());
    EXPECT_EQ(testing_os::readFile(path), "MThd");
    struct stat st {};
    // lstat rather than stat, so a link in place of the file would be seen as a link.
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(lstat(directoryOf(path).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    char again[kTextSize] = "midi639226.mid";
    ASSERT_EQ(disk.writeTempFile("MThd!", 5, again, sizeof again), 5);
    EXPECT_STRNE(again, name) << "each file gets a folder of its own";
    // The second call uses the same name, yet the first file keeps its own four bytes.
    EXPECT_EQ(testing_os::readFile(path), "MThd");
}

TEST_F(DiskTempFileTest, RefusesNamesAndBuffersThatDoNotFit) {
    for (const char* bad : {"", "a/b.mid", "..", "."}) {
        char name[kTextSize];
        std::snprintf(name, sizeof name, "%s", bad);
        EXPECT_EQ(disk.writeTempFile("x", 1, name, sizeof name), -1) << bad;
        EXPECT_STREQ(name, bad);
    }
    // Large enough for the bare name but not for the full path, so the call must refuse and hand
    // the name back unchanged.
    char small[24] = "midi639226.mid";
    EXPECT_EQ(disk.writeTempFile("x", 1, small, sizeof small), -1);
    EXPECT_STREQ(small, "midi639226.mid") << "never a cut path";
    char out[kTextSize];
    // Asks for the first subfolder of any name; finding none shows that the refusals above left no
    // private folder.
    EXPECT_FALSE(Disk_c::nthEntry(tmp.path().c_str(), out, sizeof out, 0, true, nullptr))
        << "a refused file leaves no folder behind";
}

TEST(DiskModuleTest, ModuleDirectoryIsTheFolderOfTheFileHoldingTheCode) {
    char expected[4096];
    // readlink adds no terminator, so one byte is kept free for the zero written at expected[n].
    const ssize_t n = readlink("/proc/self/exe", expected, sizeof expected - 1);
    ASSERT_GT(n, 0);
    expected[n] = '\0';
    char out[kTextSize] = "unset";
    ASSERT_TRUE(Disk_c::moduleDirectory(out, sizeof out));
    // Holds while Disk_c is linked into the test program itself, which makes the running
    // executable the file that holds the code.
    EXPECT_EQ(out, directoryOf(expected));
    // Two bytes hold one character and the terminator, which is too little for any folder but the
    // root.
    char small[2] = "x";
    EXPECT_FALSE(Disk_c::moduleDirectory(small, sizeof small));
}

} // namespace
