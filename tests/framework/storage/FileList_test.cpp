// The sorted preset and bank lists over real folders: sorting and extension cutting, the folder
// that holds no presets, the 128 names kept after sorting, bounded full paths, the root folder,
// and locating a file's position.
#include "framework/storage/FileList.h"
#include "tests/platform/os/TestFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using testing_os::TestFolder;

// The null entry ends the list. The extension is given in capitals, yet a.fxp matches, because the
// comparison ignores case.
const char* const kFxp[] = {"FXP", nullptr};

// Returns nothing because ASSERT_EQ needs a void function. A failure ends this helper but not its
// caller.
void makeFolder(const std::string& path) {
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
}

void makeFile(const std::string& path) {
    testing_os::writeFile(path, "x");
}

// The stored names, then a check that the first entry past them is the empty one.
std::vector<std::string> namesOf(const FileList_c& list) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < list.getCount(); ++i)
        names.push_back(list.getName(i));
    // A full list has no free entry to look at: getName() at the capacity gives null, which would
    // fail the comparison.
    if (list.getCount() < list.getCapacity()) {
        EXPECT_STREQ(list.getName(list.getCount()), "empty") << "nothing stored past the names";
    }
    return names;
}

// The extension list decides what is collected: with one the list takes matching files, with null
// it takes folders.
class FileListTest : public ::testing::Test {
protected:
    void SetUp() override {
        presets.setup(kTextSize, "empty", kFxp, false);
        banks.setup(kTextSize, "empty", nullptr, false);
    }
    TestFolder folder;
    FileList_c presets;
    FileList_c banks;
};

TEST(FileListSetupTest, BeforeSetUpTheListAnswersNothing) {
    FileList_c list;
    // A text size of 0 and a missing text for empty entries are each refused. Neither call may
    // leave the list half set up.
    list.setup(0, "empty", kFxp, false);
    list.setup(kTextSize, nullptr, kFxp, false);
    EXPECT_EQ(list.getCapacity(), 0) << "refused set-ups";
    EXPECT_STREQ(list.getName(0), "");
    EXPECT_EQ(list.getFullPath(0), nullptr);
    // The null path is tested before the missing set-up, so -1 wins here although -2 would also
    // apply.
    EXPECT_EQ(list.locate(nullptr, false), -1);
    EXPECT_EQ(list.locate("/tmp/a.fxp", false), -2);
    list.setFolder("/tmp");
    EXPECT_EQ(list.getCount(), 0);
}

TEST_F(FileListTest, PresetFilesSortIgnoringCaseAndLoseTheirExtension) {
    // Only the last extension counts, which rules out a.fxp.bak. The folder named folder.fxp is
    // left out as well, since this list takes files.
    for (const char* name : {"B.FXP", "a.fxp", "v1.2 Lead.Fxp", ".fxp", "notes.txt", "a.fxp.bak"})
        makeFile(folder / name);
    makeFolder(folder / "folder.fxp");
    presets.setFolder(folder.path().c_str());

    // Case is ignored, so a comes before B, whereas plain byte order would put B first. Cutting
    // .fxp down to nothing would leave an empty name, so it is kept whole.
    EXPECT_EQ(namesOf(presets), (std::vector<std::string>{".fxp", "a", "B", "v1.2 Lead"}));
    EXPECT_STREQ(presets.getName(127), "empty");
    EXPECT_EQ(presets.getName(128), nullptr);
    EXPECT_EQ(presets.getName(-1), nullptr);
    // Each path names the file as it is on disk: file names are case-sensitive here.
    EXPECT_EQ(presets.getFullPath(0), folder / ".fxp") << "a name that is only an extension";
    EXPECT_EQ(presets.getFullPath(1), folder / "a.fxp");
    EXPECT_EQ(presets.getFullPath(2), folder / "B.FXP");
    EXPECT_EQ(presets.getFullPath(3), folder / "v1.2 Lead.Fxp");
    // A valid index without a file gives the text fault, while an index outside the 128 entries
    // gives null. Callers have to allow for both.
    EXPECT_STREQ(presets.getFullPath(4), "fault");
    EXPECT_EQ(presets.getFullPath(128), nullptr);

    char kept[kTextSize];
    presets.getFolder(kept, sizeof kept);
    EXPECT_EQ(kept, folder.path());
}

TEST_F(FileListTest, AFolderOfNoPresetsIsLeftOutWhereverItSorts) {
    struct Case {
        const char* where;
        std::vector<std::string> folders;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {"last", {"Pads", "z patterns arp", "Bass"}, {"Bass", "Pads"}},
        {"first", {"zz Pads", "z patterns arp", "zz Keys"}, {"zz Keys", "zz Pads"}},
        {"middle", {"zz Pads", "Z Patterns Arp", "Bass"}, {"Bass", "zz Pads"}},
    };
    for (const Case& c : cases) {
        TestFolder root;
        for (const std::string& name : c.folders)
            makeFolder(root / name);
        banks.setFolder(root.path().c_str());
        EXPECT_EQ(namesOf(banks), c.listed) << c.where;
        // Checks the path of the last entry, so names and paths that slipped apart when the folder
        // was removed would show.
        EXPECT_EQ(banks.getFullPath(banks.getCount() - 1), root / c.listed.back()) << c.where;
    }
}

TEST_F(FileListTest, TheFirst128NamesAreKeptInSortedOrder) {
    // Created so that neither the creation order nor its reverse puts the first 128 names first.
    std::vector<int> creation;
    // The order is 0..63, 128, 129, 64..127. Keeping the first 128 as created would lose 126 and
    // 127, and in reverse order 0 and 1, so a list that stops collecting at 128 fails either way.
    for (int i = 0; i < 64; ++i)
        creation.push_back(i);
    creation.insert(creation.end(), {128, 129});
    for (int i = 64; i < 128; ++i)
        creation.push_back(i);
    std::vector<std::string> expected;
    // Adding 1000 gives all numbers four digits, so sorting them as text matches their numeric
    // order.
    for (int i = 0; i < 128; ++i)
        expected.push_back("p" + std::to_string(1000 + i));
    for (int i : creation)
        makeFile(folder / ("p" + std::to_string(1000 + i) + ".fxp"));
    presets.setFolder(folder.path().c_str());
    EXPECT_EQ(namesOf(presets), expected);
    EXPECT_STREQ(presets.getName(127), "p1127") << "not one of the names created last";

    // The folder of no presets takes no place of its own.
    TestFolder root;
    // A space sorts before z, so this folder comes ahead of zz1000. If it were removed after the
    // cut to 128, 127 names would remain and zz1127 would be missing.
    makeFolder(root / "z patterns arp");
    for (int i = 0; i < 128; ++i)
        makeFolder(root / ("zz" + std::to_string(1000 + i)));
    banks.setFolder(root.path().c_str());
    EXPECT_EQ(banks.getCount(), 128);
    EXPECT_STREQ(banks.getName(0), "zz1000");
    EXPECT_STREQ(banks.getName(127), "zz1127");
}

TEST_F(FileListTest, AFullPathThatWouldNotFitIsAFault) {
    // A folder of 300 characters: a name of 18 characters makes a path of 319, which fits.
    std::string deep = folder.path();
    while (deep.size() < 300) {
        // The path grows by at most 100 characters per folder to keep each name within file system
        // limits. mkdir() makes one level at a time, so each is created before the next.
        deep += "/" + std::string(std::min<size_t>(100, 300 - deep.size() - 1), 'd');
        makeFolder(deep);
    }
    ASSERT_EQ(deep.size(), 300u);
    // 300 + 1 + 18 = 319 characters, or 320 bytes with the end mark. The second name is one
    // character longer and no longer fits.
    const std::string fits = std::string(14, 'a') + ".fxp";
    const std::string tooLong = std::string(15, 'b') + ".fxp";
    makeFile(deep + "/" + fits);
    makeFile(deep + "/" + tooLong);
    presets.setFolder(deep.c_str());
    ASSERT_EQ(presets.getCount(), 2);
    EXPECT_EQ(presets.getFullPath(0), deep + "/" + fits);
    EXPECT_STREQ(presets.getFullPath(1), "fault") << "a cut path would name another file";
    // Asked again after the fault, to show that a failed path does not spoil a later good one.
    EXPECT_EQ(presets.getFullPath(0), deep + "/" + fits);
}

TEST_F(FileListTest, AFolderTooLongForTheListIsRefusedNotCut) {
    makeFile(folder / "a.fxp");
    presets.setFolder(folder.path().c_str());
    ASSERT_EQ(presets.getCount(), 1);
    const std::string tooLong = folder.path() + "/" + std::string(kTextSize, 'x');
    // Exactly kTextSize characters, the shortest path that leaves no room for the end mark. The
    // refusal also empties the list, so names from the previous folder are not shown under the
    // wrong one.
    presets.setFolder(tooLong.substr(0, kTextSize).c_str());
    EXPECT_EQ(presets.getCount(), 0);
    char kept[kTextSize] = "unset";
    presets.getFolder(kept, sizeof kept);
    EXPECT_STREQ(kept, "");
}

TEST_F(FileListTest, EntriesOfTheRootFolderHaveOneSeparator) {
    banks.setFolder("/");
    ASSERT_GT(banks.getCount(), 0);
    // The root already ends in a separator, so adding another would give paths starting with two.
    for (int32_t i = 0; i < banks.getCount(); ++i)
        EXPECT_EQ(banks.getFullPath(i), "/" + std::string(banks.getName(i)));

    // A bank directly below the root is found among the root's folders.
    const std::string top = folder.path().substr(0, folder.path().find('/', 1));
    const int32_t at = banks.locate((top + "/a.fxp").c_str(), true);
    ASSERT_GE(at, 0);
    EXPECT_EQ("/" + std::string(banks.getName(at)), top);
}

TEST_F(FileListTest, LocateAnswersTheFilesPositionInItsFolder) {
    const std::string root = folder / "R";
    makeFolder(root);
    makeFolder(root + "/P");
    makeFolder(root + "/Q");
    makeFolder(root + "/z patterns arp");
    for (const char* name : {"P/y.fxp", "P/x.fxp", "Q/w.fxp"})
        makeFile(root + "/" + name);

    struct Case {
        // True asks for the position of the file's folder among its neighbours, false for the
        // position of the file in its own folder. The list is left showing whichever folder was
        // searched.
        bool folders;
        std::string path;
        int32_t index;
        std::vector<std::string> listed;
    };
    const std::vector<std::string> bankNames{"P", "Q"};
    const std::vector<std::string> inP{"x", "y"};
    // A path that is not found gives -3, but the list still shows the folder searched if there is
    // one. An empty path gives -4 and leaves the list empty.
    const Case cases[] = {
        {true, root + "/P/y.fxp", 0, bankNames},     {true, root + "/Q/w.fxp", 1, bankNames},
        {true, root + "/Gone/w.fxp", -3, bankNames}, {false, root + "/P/y.fxp", 1, inP},
        {false, root + "/P/Y.FXP", 1, inP},          {false, root + "/P/gone.fxp", -3, inP},
        {false, root + "/Gone/x.fxp", -3, {}},       {false, "", -4, {}},
    };
    for (const Case& c : cases) {
        FileList_c& list = c.folders ? banks : presets;
        list.setFolder((root + "/Q").c_str()); // something to clear
        EXPECT_EQ(list.locate(c.path.c_str(), c.folders), c.index) << c.path;
        EXPECT_EQ(namesOf(list), c.listed) << c.path;
    }
    presets.setFolder((root + "/P").c_str());
    // Unlike the empty path, a null one is turned away before the list is touched.
    EXPECT_EQ(presets.locate(nullptr, false), -1);
    EXPECT_EQ(presets.getCount(), 2) << "a missing path leaves the list as it was";
}

TEST_F(FileListTest, NamesThatDifferOnlyInCaseAreLocatedAsTheFilesTheyAre) {
    for (const char* name : {"a.fxp", "A.fxp", "a.FXP", "b.fxp"})
        makeFile(folder / name);
    for (const char* name : {"pads", "Pads"})
        makeFolder(folder / name);
    presets.setFolder(folder.path().c_str());
    // Both a entries are different files, a.fxp and a.FXP, whose names look alike once the
    // extension is cut. Locating by the shown name could not tell them apart, so an exact match on
    // the file name has to come first.
    ASSERT_EQ(namesOf(presets), (std::vector<std::string>{"A", "a", "a", "b"}));
    for (int32_t i = 0; i < presets.getCount(); ++i) {
        const std::string path = presets.getFullPath(i);
        EXPECT_EQ(presets.locate(path.c_str(), false), i) << path;
    }
    EXPECT_EQ(presets.locate((folder / "B.FXP").c_str(), false), 3) << "else ignoring case";
    EXPECT_EQ(banks.locate((folder / "pads/x.fxp").c_str(), true), 1);
    EXPECT_EQ(banks.locate((folder / "Pads/x.fxp").c_str(), true), 0);
    // PADS matches neither folder exactly. Ignoring case both fit, and the answer is the later
    // one, at 1.
    EXPECT_EQ(banks.locate((folder / "PADS/x.fxp").c_str(), true), 1);
}

TEST_F(FileListTest, ALayerEntryFollowsTheScannedNames) {
    FileList_c layered;
    // The last argument adds an entry named Layer after the scanned files. It is included in the
    // count, so two files give 3, and clear() removes it along with them.
    layered.setup(kTextSize, "none", kFxp, true);
    makeFile(folder / "b.fxp");
    makeFile(folder / "a.fxp");
    layered.setFolder(folder.path().c_str());
    ASSERT_EQ(layered.getCount(), 3);
    EXPECT_STREQ(layered.getName(0), "a");
    EXPECT_STREQ(layered.getName(2), "Layer");
    EXPECT_STREQ(layered.getName(3), "none");
    layered.clear();
    EXPECT_EQ(layered.getCount(), 0);
    EXPECT_STREQ(layered.getName(0), "none");
}

} // namespace
