// The settings file: persistence, escaping, damaged files, its location and concurrent writers.
#include "platform/os/SettingsStore.h"

#include "tests/platform/os/TestFolder.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using os::SettingsStore;
using testing_os::ScopedEnv;
using testing_os::TestFolder;

namespace {

// Drives the settings store against real files in a fresh folder per test. The fixture points
// XDG_CONFIG_HOME at that folder, a store built with this vendor name settles in a subfolder of
// it, and values go out through the write calls and back through textOf and numberOf. Many tests
// read with a second instance, so that what they see must have come from the file and not from the
// writer's memory.
constexpr const char* kVendor = "Tervane";

// Folds the success flag and the output into one optional: nullopt means the read failed, while a
// stored empty text comes back as "".
std::optional<std::string> textOf(const SettingsStore& store, std::string_view name) {
    std::string text;
    if (!store.readText(name, text))
        return std::nullopt;
    return text;
}

std::optional<uint32_t> numberOf(const SettingsStore& store, std::string_view name) {
    uint32_t number = 0;
    if (!store.readNumber(name, number))
        return std::nullopt;
    return number;
}

class SettingsStoreTest : public ::testing::Test {
protected:
    // Spelled out by hand, so it has to change together with kVendor.
    std::string settingsFile() const { return config / "Tervane/settings.conf"; }

    // Must stay declared before xdg: members are built in order, and xdg takes its value from
    // config.path(). Destruction runs the other way, so the variable is restored before the folder
    // goes.
    TestFolder config;
    ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().c_str()};
};

TEST_F(SettingsStoreTest, ValuesPersistAcrossInstancesAndTellMissingFromEmpty) {
    {
        SettingsStore writer(kVendor);
        ASSERT_TRUE(writer.writeText("Path", "/home/u/presets/a.fxp"));
        ASSERT_TRUE(writer.writeText("Empty", ""));
        ASSERT_TRUE(writer.writeNumber("Outs", 0xFFFFFFFFu));
        ASSERT_TRUE(writer.writeNumber("Zero", 0));
        ASSERT_TRUE(writer.writeText("Path", "/home/u/presets/b.fxp")); // replaces, not adds
    }
    const SettingsStore reader(kVendor);
    EXPECT_EQ(textOf(reader, "Path"), "/home/u/presets/b.fxp");
    EXPECT_EQ(textOf(reader, "Empty"), "");
    EXPECT_EQ(numberOf(reader, "Outs"), 0xFFFFFFFFu);
    EXPECT_EQ(numberOf(reader, "Zero"), 0u);
    EXPECT_EQ(textOf(reader, "Missing"), std::nullopt);
    EXPECT_EQ(numberOf(reader, "Path"), std::nullopt) << "a text is not a number";
    EXPECT_EQ(textOf(reader, "Outs"), std::nullopt) << "a number is not a text";

    // Sentinels show that a failed read leaves the caller's variable as it was, both for a missing
    // name and for a name of the other kind.
    std::string text = "untouched";
    uint32_t number = 7;
    EXPECT_FALSE(reader.readText("Missing", text));
    EXPECT_FALSE(reader.readNumber("Path", number));
    EXPECT_EQ(text, "untouched");
    EXPECT_EQ(number, 7u);
}

TEST_F(SettingsStoreTest, HostileNamesAndValuesChangeNothingElse) {
    // Each string is used once as a value and once as a name. Written raw, the first would end its
    // line after "a" and begin a new one, "t Victim=evil", which would replace the kept value. The
    // string with a zero byte needs its explicit length of 8, since construction from a plain
    // literal would stop after "nul".
    const std::string hostile[] = {
        "a\nt Victim=evil",
        "x=y",
        "\\x41",
        "line\r\n",
        std::string("nul\0byte", 8),
        "n Number=1",
        "==",
        "\\",
        "\x7F\x01",
        "t",
        "caf\xC3\xA9 \xE2\x82\xAC", // UTF-8 passes through
    };
    SettingsStore store(kVendor);
    ASSERT_TRUE(store.writeText("Victim", "kept"));
    ASSERT_TRUE(store.writeNumber("Number", 42));
    for (size_t i = 0; i < std::size(hostile); ++i) {
        ASSERT_TRUE(store.writeText("value" + std::to_string(i), hostile[i]));
        ASSERT_TRUE(store.writeText(hostile[i], "named" + std::to_string(i)));
    }

    // Reading starts only after the last write, so an entry spoilt by any later one is noticed
    // too.
    const SettingsStore reader(kVendor);
    EXPECT_EQ(textOf(reader, "Victim"), "kept");
    EXPECT_EQ(numberOf(reader, "Number"), 42u);
    for (size_t i = 0; i < std::size(hostile); ++i) {
        EXPECT_EQ(textOf(reader, "value" + std::to_string(i)), hostile[i]) << i;
        EXPECT_EQ(textOf(reader, hostile[i]), "named" + std::to_string(i)) << i;
    }
}

TEST_F(SettingsStoreTest, LargeValuesRoundTrip) {
    std::string big;
    for (size_t i = 0; big.size() < 100000; ++i)
        big += static_cast<char>(i % 251 + 1); // every byte but zero, escapes included
    SettingsStore store(kVendor);
    ASSERT_TRUE(store.writeText("Big", big));
    // The second write has to carry the big value along, and both must still read back whole.
    ASSERT_TRUE(store.writeText("After", "small"));
    EXPECT_EQ(textOf(SettingsStore(kVendor), "Big"), big);
    EXPECT_EQ(textOf(SettingsStore(kVendor), "After"), "small");
}

TEST_F(SettingsStoreTest, DamagedLinesCostOnlyTheirOwnValue) {
    ASSERT_EQ(mkdir((config / "Tervane").c_str(), 0700), 0);
    // A line is a kind letter, a space, the name, "=" and the value. Huge is 2^32, one more than a
    // uint32_t holds; Bad has no hex digits after its escape, and Cut has one where two are
    // needed. The last line has no line end and still counts.
    testing_os::writeFile(settingsFile(), "t Good=yes\n"
                                          "garbage without form\n"
                                          "t Bad=\\xZZ\n"
                                          "t Cut=\\x4\n"
                                          "n Huge=4294967296\n"
                                          "n Word=12ab\n"
                                          "x Kind=1\n"
                                          "t =no name\n"
                                          "n Count=3\n"
                                          "t Last=no line end");
    SettingsStore store(kVendor);
    EXPECT_EQ(textOf(store, "Good"), "yes");
    EXPECT_EQ(numberOf(store, "Count"), 3u);
    EXPECT_EQ(textOf(store, "Last"), "no line end");
    // Both kinds are asked, so a bad number must not turn up as a text either.
    for (const char* name : {"Bad", "Cut", "Huge", "Word", "Kind"}) {
        EXPECT_EQ(textOf(store, name), std::nullopt) << name;
        EXPECT_EQ(numberOf(store, name), std::nullopt) << name;
    }

    // A write keeps the lines that could be read and drops the rest, so the damage is gone from
    // the file afterwards.
    ASSERT_TRUE(store.writeNumber("New", 1));
    EXPECT_EQ(testing_os::readFile(settingsFile()).find("garbage"), std::string::npos);
    EXPECT_EQ(textOf(store, "Good"), "yes");
    EXPECT_EQ(textOf(store, "Last"), "no line end");
}

TEST_F(SettingsStoreTest, FolderComesFromTheEnvironmentEachTime) {
    TestFolder home;
    {
        ScopedEnv homeEnv("HOME", home.path().c_str());
        ScopedEnv noXdg("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(SettingsStore(kVendor).folder(), home / ".config/Tervane");
        // Three scopes now overlap and unwind in reverse: this one puts back "unset", noXdg puts
        // back the fixture's folder, and homeEnv the real home. The code after the block relies on
        // that order.
        ScopedEnv relative("XDG_CONFIG_HOME", "relative/config"); // invalid by the XDG rule
        SettingsStore store(kVendor);
        EXPECT_EQ(store.folder(), home / ".config/Tervane");
        ASSERT_TRUE(store.writeNumber("Outs", 2));
        struct stat st {};
        ASSERT_EQ(stat((home / ".config/Tervane/settings.conf").c_str(), &st), 0);
        ASSERT_EQ(stat((home / ".config/Tervane").c_str(), &st), 0);
        // The mask strips the file type bits from st_mode. The home folder started empty, so the
        // store itself made this folder, open to its owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    SettingsStore store(kVendor);
    EXPECT_EQ(store.folder(), config / "Tervane");
    EXPECT_EQ(numberOf(store, "Outs"), std::nullopt) << "the other folder's value must not show";
}

TEST_F(SettingsStoreTest, WritesLeaveOnlyTheFileAndItsLock) {
    SettingsStore store(kVendor);
    for (uint32_t i = 0; i < 5; ++i)
        ASSERT_TRUE(store.writeNumber("N" + std::to_string(i), i));
    std::set<std::string> names;
    DIR* dir = opendir(store.folder().c_str());
    ASSERT_NE(dir, nullptr);
    while (const dirent* e = readdir(dir))
        names.insert(e->d_name);
    closedir(dir);
    // readdir reports "." and ".." as well. A temporary file left by any of the five writes would
    // be an extra name here.
    EXPECT_EQ(names, (std::set<std::string>{".", "..", "settings.conf", "settings.lock"}));
}

TEST_F(SettingsStoreTest, AFileThatCannotBeReplacedFailsTheWrite) {
    ASSERT_EQ(mkdir((config / "Tervane").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(settingsFile().c_str(), 0700), 0); // a folder where the file belongs
    SettingsStore store(kVendor);
    EXPECT_FALSE(store.writeText("Name", "value"));
    EXPECT_EQ(textOf(store, "Name"), std::nullopt);

    TestFolder other;
    testing_os::writeFile(other / "file", "x");
    // No folder can be made below a regular file, whatever the user's rights, so this fails even
    // for root, where permission bits would not stop the write.
    ScopedEnv xdgFile("XDG_CONFIG_HOME", (other / "file").c_str()); // not a folder
    EXPECT_FALSE(SettingsStore(kVendor).writeNumber("Outs", 1));
}

// A settings file kept elsewhere and linked into place (as dotfile managers do) stays linked:
// the values reach the file the link names.
TEST_F(SettingsStoreTest, ALinkedFileIsWrittenThroughItsLink) {
    TestFolder elsewhere;
    testing_os::writeFile(elsewhere / "kovra.conf", "");
    ASSERT_EQ(mkdir((config / "Tervane").c_str(), 0700), 0);
    ASSERT_EQ(symlink((elsewhere / "kovra.conf").c_str(), settingsFile().c_str()), 0);
    SettingsStore store(kVendor);
    ASSERT_TRUE(store.writeText("Name", "value"));
    EXPECT_EQ(textOf(SettingsStore(kVendor), "Name"), "value");
    struct stat st {};
    // lstat looks at the link itself, where stat would follow it. Had the write put a new file in
    // the link's place, this would report a regular file.
    ASSERT_EQ(lstat(settingsFile().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(testing_os::readFile(elsewhere / "kovra.conf").find("value"), std::string::npos);
}

TEST_F(SettingsStoreTest, TwoThreadsWritingAtOnceLoseNothing) {
    constexpr int kEach = 60;
    // Each thread has its own store, so the two meet only at the file. A write has to keep the
    // other thread's entries: if both started from the same old contents, the later one would drop
    // the earlier one's value. A failed ASSERT_TRUE leaves only this lambda, not the test.
    auto writer = [](const char* prefix) {
        SettingsStore store(kVendor);
        for (int i = 0; i < kEach; ++i)
            ASSERT_TRUE(store.writeNumber(prefix + std::to_string(i), static_cast<uint32_t>(i)));
    };
    std::thread a(writer, "a");
    std::thread b(writer, "b");
    a.join();
    b.join();
    const SettingsStore reader(kVendor);
    for (const char* prefix : {"a", "b"})
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(numberOf(reader, prefix + std::to_string(i)), static_cast<uint32_t>(i))
                << prefix << i;
}

TEST_F(SettingsStoreTest, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kEach = 60;
    // Returns a flag and asserts nothing, because a failure recorded in the child would stay in
    // the child's copy of the test state. The write stands before "&& ok", so one failure does not
    // skip the writes after it.
    auto writeAll = [](const char* prefix) {
        SettingsStore store(kVendor);
        bool ok = true;
        for (int i = 0; i < kEach; ++i)
            ok = store.writeText(prefix + std::to_string(i), std::string(200, prefix[0])) && ok;
        return ok;
    };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit ends the child without running destructors or exit handlers. A normal return would run
    // the fixture's cleanup there and remove the folder while the parent still writes to it.
    if (child == 0)
        _exit(writeAll("child") ? 0 : 1);
    // The parent writes before it waits, so that the two processes can overlap.
    const bool parentOk = writeAll("parent");
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status has a meaning only if the child ended by exiting, not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(parentOk);

    const SettingsStore reader(kVendor);
    for (const char* prefix : {"child", "parent"})
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(textOf(reader, prefix + std::to_string(i)), std::string(200, prefix[0]))
                << prefix << i;
}

} // namespace
