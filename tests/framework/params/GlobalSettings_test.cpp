// Settings sets: golden default records, round trips, list texts and displays, the maxima taken
// from the constructor, the "keyboard" note, and the system settings in a temporary store.
#include "framework/params/GlobalSettings.h"

#include "framework/core/OsLib.h"
#include "tests/platform/os/TestFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using testing_os::ScopedEnv;
using testing_os::TestFolder;

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian record bytes written out by hand. The size word is given, not computed, so a
// wrong entry size shows up as a mismatch.
class Record {
public:
    // Every record opens with twelve bytes: the tag, the size and a zero word. The size counts the
    // whole record with this header. The array type of the tag admits only literals of four
    // letters.
    Record(const char (&tag)[5], uint32_t size) { word(typeCode(tag)).word(size).word(0); }
    Record& word(uint32_t v) {
        // Low byte first, whatever the machine's own order: 4400 is 0x1130 and becomes 30 11 00
        // 00.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Record& words(std::initializer_list<int32_t> values) {
        for (int32_t v : values)
            word(uint32_t(v));
        return *this;
    }
    Record& text(const std::string& t) {
        // Rounds up to a multiple of four that leaves at least one zero byte after the text: 5
        // characters take 8 bytes, 8 take 12, and an empty text still takes 4. The length word
        // holds this padded size, not the length of the text.
        const size_t padded = (t.size() + 4) / 4 * 4;
        word(uint32_t(padded));
        bytes.insert(bytes.end(), t.begin(), t.end());
        bytes.resize(bytes.size() + padded - t.size(), 0);
        return *this;
    }
    Bytes bytes;
};

Bytes recordOf(const Part_c& part, int32_t row) {
    const ParaSet_c* set = part.getParameterSet();
    Bytes out(size_t(set->getChunkSize(row)));
    // The buffer has exactly the announced size, so this also checks that getChunkSize and
    // writeChunk agree. It is an EXPECT because gtest's ASSERT macros cannot be used in a function
    // that returns a value.
    EXPECT_EQ(size_t(set->writeChunk(out.data(), int32_t(out.size()), row)), out.size());
    return out;
}

std::string displayOf(const Part_c& part, int32_t row, int32_t column) {
    char out[kTextSize];
    part.getParameterDisplay(row, column, out, sizeof out);
    return out;
}

std::string textOf(const Part_c& part, int32_t row, int32_t column) {
    // getParameterString is given no buffer length, so the buffer must have the full text size.
    char out[kTextSize];
    part.getParameterString(row, column, out);
    return out;
}

// The default system settings record, from the column table.
Bytes defaultSysGloRecord(const char* fontColour = "Red     ") {
    // The 76 bytes are 12 of header, 20 for the five plain words, and 16 + 12 + 16 for the three
    // texts with their length words. The colours passed in are all eight characters long, so the
    // size holds for each of them.
    return Record("SYPS", 76)
        .words({200, 0})  // Version, reserved
        .text(" Linear ") // Cir/Lin Knob Movement
        .words({0, 1})    // NoteDisplayType, Pad Velocity
        .text("EqPow")    // PanMode
        .words({1})       // Jump To Save Dir
        .text(fontColour) // Font Color
        .bytes;
}

// One complete group of settings parts, each with a cell of its own. Parts defined on the same
// cell share their values, so two Sets objects stay independent only because each brings its own
// cells. The per-part settings get three rows, the other two parts one.
struct Sets {
    Sets() {
        sysGlo.defineGlobalParameters(sysCell);
        synGlo.defineParameters(synCell, 1);
        synGloIns.defineParameters(insCell, 3);
    }
    SysGlo_c sysGlo{"Kovra"};
    SynGlo_c synGlo{1};
    SynGloIns_c synGloIns{128, 1};
    ParaSetCell sysCell, synCell, insCell;
};

} // namespace

TEST(GlobalSettingsRecord, DefaultSystemRecordIsByteExact) {
    Sets sets;
    EXPECT_EQ(recordOf(sets.sysGlo, 0), defaultSysGloRecord());
}

TEST(GlobalSettingsRecord, DefaultSynthWideRecordIsByteExact) {
    Sets sets;
    // The entries must stand in column order. A column added, removed or changed from word to text
    // shifts all that follows and changes the 224, so both the size and the list have to be
    // updated together.
    const Bytes expected = Record("SYG0", 224)
                               // Version, Edit Ins, Undo/Redo, Glo Tune, CCAssignActive, Dummy,
                               // CPU Load, SRFactor, VelCurve, Automatik 1, keyboard, Stereo Outs,
                               // Mono Outs
                               .words({200, 0, 0, 4400, 0, 0, 0, 100, 5, 0, 0, 1, 0})
                               .text("Pan  ")        // RM Ins MPD
                               .text("Circular")     // 14, no name
                               .words({0, 5})        // 15 no name, Generation Range
                               .text("")             // HVX Save Path
                               .text("")             // HVX Load Path
                               .text("")             // Unused, use the one in SynGloIns
                               .words({0, 0, 1})     // System Error Code, SynthEdited, Choke
                               .text("Off ")         // Sample Display
                               .text("")             // Kit Name Display
                               .words({0, 0, 0, 0})  // Edit Page, Program, Bank, Master Vol
                               .text("")             // Multi Save
                               .text("")             // Multi Load
                               .words({2})           // Pitch Bend Up Amount
                               .text("link")         // Pitch Bend Down Amount
                               .text("receive+send") // MIDI CC Mode
                               .bytes;
    EXPECT_EQ(recordOf(sets.synGlo, 0), expected);
}

TEST(GlobalSettingsRecord, DefaultPerPartRecordIsByteExactInEveryRow) {
    Sets sets;
    const Bytes expected =
        Record("SYG1", 164)
            .words({200, 0, 1, 0, 0, 0, 0}) // Version, Program, Unused, Output, Mute, Solo, NotesOn
            .text(" - ")                    // Choke
            .words({16, 0, 0, 0, 2})        // InsChIdx, undefined, Edited, Legato, PB Up
            .text("all")                    // Unused channel list
            .text("")                       // Preset Load Path
            .text("")                       // Preset Save Path
            .text("")                       // Global Display
            // Trigger, Bank, Note Lo, Note Lo (high), Velo Lo, Velo Hi, Note Fade, Velo Fade
            .words({36, 0, 0, 127, 1, 127, 0, 0})
            .text("link")           // Pitch Bend Down Amount
            .words({1, 1, 1, 1, 0}) // the four receive switches, Master Vol
            .bytes;
    // One expected record serves all rows: the defaults do not depend on the row, and the record
    // does not contain the row number.
    for (int32_t row = 0; row < 3; ++row)
        EXPECT_EQ(recordOf(sets.synGloIns, row), expected) << "row " << row;
}

// Every column away from its default, through values, list texts and texts; a fresh set reads
// them all back.
TEST(GlobalSettingsRecord, NonDefaultValuesRoundTrip) {
    Sets a;
    a.synGlo.setParameterValue(0, SynGlo_c::kGloTune, 4662);
    a.synGlo.setParameterValue(0, SynGlo_c::kKeyboard, 60100);
    a.synGlo.setParameterValue(0, SynGlo_c::kStereoOuts, 0);
    // List columns are set by text here and by number elsewhere, so both ways in are covered. The
    // text must carry its padding blanks, as the list entries have a fixed width.
    a.synGlo.setParameterString(0, SynGlo_c::kRmInsMpd, "Tune ");
    a.synGlo.setParameterString(0, SynGlo_c::kKnobMovement, " Linear ");
    a.synGlo.setParameterValue(0, SynGlo_c::kGenerationRange, 100);
    a.synGlo.setParameterString(0, SynGlo_c::kHvxSavePath, "/home/me/cc.mod");
    a.synGlo.setParameterString(0, SynGlo_c::kKitNameDisplay, "/kits/Deep Kit.kit");
    a.synGlo.setParameterValue(0, SynGlo_c::kMasterVol, -121);
    a.synGlo.setParameterValue(0, SynGlo_c::kPitchBendDown, 24);
    a.synGlo.setParameterValue(0, SynGlo_c::kMidiCcMode, 0);
    // Only row 2 is changed, so that a mix-up of rows shows in the checks at the end.
    a.synGloIns.setParameterValue(2, SynGloIns_c::kProgram, 127);
    a.synGloIns.setParameterString(2, SynGloIns_c::kChoke, "nxt");
    a.synGloIns.setParameterValue(2, SynGloIns_c::kInsChIdx, 3);
    a.synGloIns.setParameterValue(2, SynGloIns_c::kUnusedChannel, 1);
    a.synGloIns.setParameterString(2, SynGloIns_c::kPresetLoadPath, "/presets/Bright Lead.fxp");
    a.synGloIns.setParameterValue(2, SynGloIns_c::kNoteFade, -24);
    a.synGloIns.setParameterValue(2, SynGloIns_c::kPitchBendDown, 0);
    a.sysGlo.setParameterString(0, SysGlo_c::kFontColor, "LightRed");
    a.sysGlo.setParameterValue(0, SysGlo_c::kPanMode, 0);

    // This group still has its defaults, so whatever matches the first group below has come
    // through the record.
    Sets b;
    // The references to the base class let one loop handle three different part types.
    const struct {
        Part_c& from;
        Part_c& to;
        int32_t row;
        int32_t columns;
    } sets[] = {
        {a.sysGlo, b.sysGlo, 0, SysGlo_c::kColumnCount},
        {a.synGlo, b.synGlo, 0, SynGlo_c::kColumnCount},
        {a.synGloIns, b.synGloIns, 2, SynGloIns_c::kColumnCount},
    };
    for (const auto& s : sets) {
        const Bytes record = recordOf(s.from, s.row);
        s.to.getParameterSet()->readChunk(record.data(), int32_t(record.size()), s.row);
        for (int32_t c = 0; c < s.columns; ++c) {
            // Value and text are compared separately, since a list or path column could agree in
            // one and differ in the other.
            EXPECT_EQ(s.to.getParameterValue(s.row, c), s.from.getParameterValue(s.row, c))
                << s.from.getTypeId() << " column " << c;
            EXPECT_EQ(textOf(s.to, s.row, c), textOf(s.from, s.row, c)) << "column " << c;
        }
        // Writing the set that was read must give the same bytes again, which also covers sizes
        // and padding.
        EXPECT_EQ(recordOf(s.to, s.row), record);
    }
    // The loop only compares the two groups with each other. Had setParameterString found no
    // entry, both would hold the default and still agree, so fixed indices are checked here.
    EXPECT_EQ(b.synGlo.getParameterValue(0, SynGlo_c::kRmInsMpd), 2);
    EXPECT_EQ(b.synGloIns.getParameterValue(2, SynGloIns_c::kChoke), 3);
    EXPECT_EQ(b.synGloIns.getParameterValue(1, SynGloIns_c::kChoke), 0); // other rows untouched
}

TEST(GlobalSettings, DisplaysShowTheListedTexts) {
    Sets sets;
    // Each case sets its value first, so the cases do not depend on one another. The values are
    // stored as whole numbers and scaled for display: 4153 shows as 415.3, and 10 as 0.10 for the
    // SRFactor column. Channel indices count from 0 but show from 01, with 16 meaning all. Note 36
    // is C1 and 127 is G8, so the octave is the note divided by 12, less 2.
    const struct {
        Part_c& part;
        int32_t row;
        int32_t column;
        int32_t value;
        const char* shown;
    } cases[] = {
        {sets.synGloIns, 0, SynGloIns_c::kInsChIdx, 16, "all"},
        {sets.synGloIns, 0, SynGloIns_c::kInsChIdx, 0, "01"},
        {sets.synGloIns, 0, SynGloIns_c::kInsChIdx, 15, "16"},
        {sets.synGloIns, 1, SynGloIns_c::kTrigger, 36, "C1"},
        {sets.synGloIns, 1, SynGloIns_c::kNoteHigh, 127, "G8"},
        {sets.synGloIns, 1, SynGloIns_c::kChoke, 1, "me "},
        {sets.synGloIns, 1, SynGloIns_c::kUnusedChannel, 1, " 1 "},
        {sets.synGloIns, 2, SynGloIns_c::kPitchBendDown, -1, "link"},
        {sets.synGloIns, 2, SynGloIns_c::kPitchBendDown, 24, " 24 "},
        {sets.synGloIns, 2, SynGloIns_c::kMasterVol, -121, "-oo"},
        {sets.synGloIns, 2, SynGloIns_c::kReceiveModWheel, 1, "On "},
        {sets.synGlo, 0, SynGlo_c::kGloTune, 4400, "440.0"},
        {sets.synGlo, 0, SynGlo_c::kGloTune, 4153, "415.3"},
        {sets.synGlo, 0, SynGlo_c::kGenerationRange, 5, "5"},
        {sets.synGlo, 0, SynGlo_c::kSrFactor, 10, "0.10"},
        {sets.synGlo, 0, SynGlo_c::kCpuLoad, 1000, "100.0"},
        {sets.synGlo, 0, SynGlo_c::kMasterVol, 0, "0.0"},
        {sets.synGlo, 0, SynGlo_c::kPitchBendDown, 0, "  0 "},
        {sets.synGlo, 0, SynGlo_c::kMidiCcMode, 0, "receive only"},
        {sets.synGlo, 0, SynGlo_c::kVersion, 200, "2.00"},
        {sets.sysGlo, 0, SysGlo_c::kKnobMovement, 1, " Linear "},
        {sets.sysGlo, 0, SysGlo_c::kFontColor, 2, "White   "},
        {sets.sysGlo, 0, SysGlo_c::kNoteDisplayType, 0, "Off"},
    };
    for (const auto& c : cases) {
        c.part.setParameterValue(c.row, c.column, c.value);
        EXPECT_EQ(displayOf(c.part, c.row, c.column), c.shown)
            << Part_c::typeIdToText(c.part.getTypeId()) << " column " << c.column;
    }
}

TEST(GlobalSettings, TextColumnsShowAsDefined) {
    Sets sets;
    sets.synGlo.setParameterString(0, SynGlo_c::kKitNameDisplay, "/kits/Deep Kit.kit");
    // The kit column shows the file name without folder and extension, while the preset path
    // column below shows its text unchanged.
    EXPECT_EQ(displayOf(sets.synGlo, 0, SynGlo_c::kKitNameDisplay), "Deep Kit");
    sets.synGloIns.setParameterString(1, SynGloIns_c::kPresetLoadPath, "/p/Bright Lead.fxp");
    EXPECT_EQ(displayOf(sets.synGloIns, 1, SynGloIns_c::kPresetLoadPath), "/p/Bright Lead.fxp");
    // Row 0 was never set, so the text stored in row 1 must not appear in it.
    EXPECT_EQ(textOf(sets.synGloIns, 0, SynGloIns_c::kPresetLoadPath), "");
}

TEST(GlobalSettings, ChokeFindsEntriesByAlias) {
    Sets sets;
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {{"prv", 2}, {"X  ", 1}, {"N  ", 3}, {"4  ", 7}, {"xxx", 8}, {"zzz", 8}};
    for (const auto& c : cases) {
        sets.synGloIns.setParameterString(0, SynGloIns_c::kChoke, c.text);
        EXPECT_EQ(sets.synGloIns.getParameterValue(0, SynGloIns_c::kChoke), c.value) << c.text;
    }
}

TEST(GlobalSettings, MaximaFollowTheConstructorArguments) {
    SynGlo_c synGlo(4);
    SynGloIns_c synGloIns(16, 4);
    ParaSetCell synCell, insCell;
    synGlo.defineGlobalParameters(synCell);
    synGloIns.defineParameters(insCell, 2);
    const struct {
        Part_c& part;
        int32_t column;
        int32_t maximum;
    } cases[] = {
        {synGlo, SynGlo_c::kStereoOuts, 4},
        {synGlo, SynGlo_c::kMonoOuts, 4},
        {synGloIns, SynGloIns_c::kProgram, 15},
        {synGloIns, SynGloIns_c::kOutput, 3},
    };
    for (const auto& c : cases) {
        ParameterDefinition d;
        c.part.getParameterDefinition(0, c.column, d);
        EXPECT_EQ(d.maximum, c.maximum) << "column " << c.column;
        // A value far above every maximum is cut to the maximum rather than refused.
        c.part.setParameterValue(0, c.column, 1000);
        EXPECT_EQ(c.part.getParameterValue(0, c.column), c.maximum) << "column " << c.column;
    }
    EXPECT_EQ(synGloIns.getParameterSet()->getRows(), 2);
}

// The cell holds the set. The second part finds it already there and takes it over, so the 9
// written through the first part survives the second definition instead of being reset to a
// default.
TEST(GlobalSettings, SecondDefinitionSharesTheSet) {
    SynGloIns_c first(128, 1), second(128, 1);
    ParaSetCell cell;
    first.defineParameters(cell, 2);
    first.setParameterValue(1, SynGloIns_c::kBank, 9);
    second.defineParameters(cell, 2);
    EXPECT_EQ(second.getParameterSet(), first.getParameterSet());
    EXPECT_EQ(second.getParameterValue(1, SynGloIns_c::kBank), 9);
}

TEST(GlobalSettings, KeyboardValueGivesAClampedNote) {
    // The value packs key * 1000 + velocity, so 60100 is key 60 with velocity 100. Both are
    // limited to 127 on their own: 199999 splits into 199 and 999 and gives 127 and 127. From
    // 200000 on the value is turned down.
    const struct {
        int32_t value;
        bool queued;
        int32_t key;
        int32_t velocity;
    } cases[] = {
        {60 * 1000 + 100, true, 60, 100}, {0, true, 0, 0},
        {199999, true, 127, 127}, // key 199, velocity 999
        {127127, true, 127, 127},         {200000, false, 0, 0},
        {1000000, false, 0, 0},
    };
    for (const auto& c : cases) {
        // The fives are a marker: after a refused value the key must still be 5, and after an
        // accepted one the channel must have been replaced by 0.
        NoteC_c note(5, 5, 5);
        EXPECT_EQ(SynGlo_c::keyboardNote(c.value, note), c.queued) << c.value;
        if (!c.queued) {
            EXPECT_EQ(note.key, 5);
            continue;
        }
        EXPECT_EQ(note.key, c.key) << c.value;
        EXPECT_EQ(note.velocity, c.velocity) << c.value;
        EXPECT_EQ(note.channel, 0);
    }
}

namespace {

// Gives each test an empty settings store in a temporary folder and a system settings part that is
// defined but not yet loaded. Loading is left to the tests, because it is the step that allows
// saving. The helpers reach the store through OsLib_c directly, so they see what was really
// written and not what the part holds in memory.
class SysGloStore : public ::testing::Test {
protected:
    SysGloStore() { sysGlo.defineGlobalParameters(cell); }

    bool stored(Bytes& out) const { return osLib.readRegHex("KovraSysGlo", out); }
    bool hasStoredValue() const {
        Bytes ignored;
        return stored(ignored);
    }
    void store(const Bytes& bytes) {
        // In a helper, ASSERT_TRUE leaves only the helper; the calling test runs on after a
        // failure.
        ASSERT_TRUE(osLib.writeRegHex("KovraSysGlo", bytes.data(), bytes.size()));
    }

    // The order of these members matters, as they are built from top to bottom: the folder must
    // exist before the variable can point to it, and the variable must be set before OsLib_c and
    // SysGlo_c are built. Destruction runs the other way, so the variable is restored before the
    // folder object goes.
    TestFolder config;
    ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().c_str()};
    OsLib_c osLib;
    SysGlo_c sysGlo{"Kovra"};
    ParaSetCell cell;
};

} // namespace

// Until a load has been tried, neither a reset, a change nor a flush may write. Otherwise the
// defaults set up at start would replace the stored settings before they had been read.
TEST_F(SysGloStore, NothingIsWrittenBeforeTheFirstLoad) {
    sysGlo.resetParameters();
    sysGlo.setParameterValue(0, SysGlo_c::kFontColor, 2);
    EXPECT_FALSE(sysGlo.flushIfDirty());
    EXPECT_FALSE(hasStoredValue());
    EXPECT_FALSE(sysGlo.isSavingEnabled());
}

TEST_F(SysGloStore, EmptyStoreLoadsFalseAndTheFirstChangeCreatesTheValue) {
    EXPECT_STREQ(sysGlo.getRegistryName(), "KovraSysGlo");
    // The result tells whether a record was found, not whether the part is usable: with an empty
    // store the load returns false and isLoaded stays false, yet saving is on from here.
    EXPECT_FALSE(sysGlo.loadFromRegistry());
    EXPECT_FALSE(sysGlo.isLoaded());
    EXPECT_TRUE(sysGlo.isSavingEnabled());
    EXPECT_FALSE(hasStoredValue());

    // Outside an audio scope the change is written at once, with no flush call, and the part is
    // clean again afterwards.
    sysGlo.setParameterString(0, SysGlo_c::kFontColor, "White   ");
    Bytes bytes;
    ASSERT_TRUE(stored(bytes));
    EXPECT_EQ(bytes, defaultSysGloRecord("White   "));
    EXPECT_FALSE(sysGlo.isDirty());

    // The second part gets its own cell. On the shared cell it would see the colour without
    // reading the store, and the test would prove nothing.
    SysGlo_c next("Kovra");
    ParaSetCell nextCell;
    next.defineGlobalParameters(nextCell);
    EXPECT_TRUE(next.loadFromRegistry());
    EXPECT_TRUE(next.isLoaded());
    EXPECT_EQ(next.getParameterValue(0, SysGlo_c::kFontColor), 2);
}

TEST_F(SysGloStore, EveryChangeRewritesTheWholeRecord) {
    sysGlo.loadFromRegistry();
    sysGlo.setParameterValue(0, SysGlo_c::kFontColor, 1);
    // The second change must not lose the first: the record is written as a whole, so the value
    // loaded below has both.
    sysGlo.setParameterValue(0, SysGlo_c::kPadVelocity, 0);
    Bytes bytes;
    ASSERT_TRUE(stored(bytes));
    SysGlo_c next("Kovra");
    ParaSetCell nextCell;
    next.defineGlobalParameters(nextCell);
    ASSERT_TRUE(next.loadFromRegistry());
    EXPECT_EQ(next.getParameterValue(0, SysGlo_c::kFontColor), 1);
    EXPECT_FALSE(next.isParameterOn(0, SysGlo_c::kPadVelocity));
    EXPECT_EQ(recordOf(next, 0), bytes);
}

TEST_F(SysGloStore, BlobWithWrongTagOrSizeIsIgnored) {
    Bytes wrongTag = defaultSysGloRecord("White   ");
    // Words are stored low byte first, so byte 0 is the last letter of the tag.
    wrongTag[0] = '0'; // "SYPS" becomes "SYP0"
    Bytes sizeTooSmall = defaultSysGloRecord("White   ");
    // Byte 4 is the low byte of the size word. A size of 8 is less than the 12 byte header alone,
    // while the 80 set below claims four bytes more than the 76 present.
    sizeTooSmall[4] = 8;
    Bytes sizeTooLarge = defaultSysGloRecord("White   ");
    sizeTooLarge[4] = 80;
    Bytes cutShort = defaultSysGloRecord("White   ");
    // The size word still says 76 but only 60 bytes follow. The ten bytes taken from it next do
    // not even hold a full header.
    cutShort.resize(60);
    const Bytes headerOnlyPart = Bytes(cutShort.begin(), cutShort.begin() + 10);
    for (const Bytes& blob : {wrongTag, sizeTooSmall, sizeTooLarge, cutShort, headerOnlyPart}) {
        store(blob);
        SysGlo_c fresh("Kovra");
        // A new part and cell for each blob, so no value can carry over from the one before.
        ParaSetCell freshCell;
        fresh.defineGlobalParameters(freshCell);
        EXPECT_FALSE(fresh.loadFromRegistry());
        // The blobs say White, which is 2. A 0 shows that the default stayed and that nothing was
        // taken from the damaged record.
        EXPECT_EQ(fresh.getParameterValue(0, SysGlo_c::kFontColor), 0);
        // A rejected record does not block saving, so a later change can still be stored.
        EXPECT_TRUE(fresh.isSavingEnabled());
    }
}

TEST_F(SysGloStore, TrailingBytesAfterTheRecordAreIgnored) {
    Bytes blob = defaultSysGloRecord("White   ");
    // The blob grows to 84 bytes while its size word stays at 76. More bytes than announced are
    // accepted; fewer, as in the test above, are not.
    blob.insert(blob.end(), {1, 0, 0, 0, 2, 0, 0, 0});
    store(blob);
    EXPECT_TRUE(sysGlo.loadFromRegistry());
    EXPECT_EQ(sysGlo.getParameterValue(0, SysGlo_c::kFontColor), 2);
}

TEST_F(SysGloStore, AudioThreadChangesWaitForTheFlush) {
    sysGlo.loadFromRegistry();
    {
        // The inner block ends the scope before the flush that is expected to write. Inside it a
        // change only marks the part dirty, and a flush returns false without touching the store.
        SysGlo_c::AudioScope audio(sysGlo);
        // The normalized 1.0 selects the last colour, White, as the stored record below confirms.
        sysGlo.setParameterNormalized(0, SysGlo_c::kFontColor, 1.0f);
        EXPECT_TRUE(sysGlo.isDirty());
        EXPECT_FALSE(sysGlo.flushIfDirty());
        EXPECT_FALSE(hasStoredValue());
    }
    EXPECT_TRUE(sysGlo.flushIfDirty());
    EXPECT_FALSE(sysGlo.flushIfDirty()); // nothing changed since
    Bytes bytes;
    ASSERT_TRUE(stored(bytes));
    EXPECT_EQ(bytes, defaultSysGloRecord("White   "));
}

// Audio threads held inside their scopes at once, released together: more of them than the set
// keeps slots for, threads that come after others have left (their slots taken again), and the
// host's GUI thread asking meanwhile. A thread inside counts as audio side, slot or not, so no
// store write runs on it; the GUI thread counts as audio side only while a thread without a slot
// is inside, and never once they have all left.
TEST_F(SysGloStore, EveryThreadInsideAnAudioScopeCountsAsAudioSide) {
    sysGlo.loadFromRegistry();
    struct Case {
        int threads;
        bool guiCountsAsAudio; // while they are inside
    };
    // Up to four threads the outside thread is not counted; with five it is. The closing round of
    // four comes after the one of eight, so it fails if a slot or the count of threads without one
    // was not given back.
    for (const Case& c :
         {Case{1, false}, Case{4, false}, Case{5, true}, Case{8, true}, Case{4, false}}) {
        SCOPED_TRACE(testing::Message() << c.threads << " audio threads");
        std::atomic<int> inside{0}, audioSide{0};
        std::atomic<bool> leave{false};
        std::vector<std::thread> audio;
        for (int i = 0; i < c.threads; ++i)
            audio.emplace_back([&] {
                SysGlo_c::AudioScope scope(sysGlo);
                {
                    // Scopes can be nested on one thread. The check after this block shows that
                    // leaving the inner scope does not end the outer one.
                    SysGlo_c::AudioScope nested(sysGlo);
                    audioSide += sysGlo.isAudioSide() ? 1 : 0;
                }
                audioSide += sysGlo.isAudioSide() ? 1 : 0;
                sysGlo.setParameterValue(0, SysGlo_c::kFontColor, 1);
                // This must stay an EXPECT: a failing ASSERT would return from the lambda before
                // inside is counted, and the main thread would wait for it forever.
                EXPECT_FALSE(sysGlo.flushIfDirty()) << "a store write on an audio thread";
                // Counted only after the thread's checks are done, so once the main thread sees
                // the full number, audioSide is final too. The thread then stays in its scope
                // until it is released.
                ++inside;
                while (!leave.load())
                    std::this_thread::yield();
            });
        while (inside.load() < c.threads)
            std::this_thread::yield();
        // Each thread adds one inside the nested scope and one after it, so eight threads give 16.
        EXPECT_EQ(audioSide.load(), 2 * c.threads);
        // Asked from the test's own thread, which has opened no scope and stands for the GUI
        // thread.
        EXPECT_EQ(sysGlo.isAudioSide(), c.guiCountsAsAudio);
        leave = true;
        // Each scope closes as its thread's function returns, so the joins must come before the
        // checks below. They also keep the locals captured by reference alive long enough.
        for (std::thread& t : audio)
            t.join();
        EXPECT_FALSE(sysGlo.isAudioSide()) << "after every audio thread left";
        // From the second round on the threads set the value the part already has, and the flush
        // is still expected to write. Setting a value therefore marks the part dirty without
        // comparing it with the old one.
        EXPECT_TRUE(sysGlo.flushIfDirty()) << "the GUI thread writes what they changed";
    }
}

TEST_F(SysGloStore, FailedWriteStaysDirty) {
    // Without a prefix the registry name is empty as a whole, not just the suffix. There is
    // nowhere to write, so the change stays pending and each flush reports false.
    SysGlo_c unnamed(nullptr);
    ParaSetCell unnamedCell;
    unnamed.defineGlobalParameters(unnamedCell);
    EXPECT_STREQ(unnamed.getRegistryName(), "");
    EXPECT_FALSE(unnamed.loadFromRegistry());
    unnamed.setParameterValue(0, SysGlo_c::kFontColor, 2);
    EXPECT_TRUE(unnamed.isDirty());
    EXPECT_FALSE(unnamed.flushIfDirty());
}

// The store's folder is taken by a file, so writes fail until it is moved away; the change waits
// in the set and the next flush writes it.
TEST_F(SysGloStore, FailedWriteIsRetriedByTheNextFlush) {
    // The load comes first because it turns saving on; without it the flush would return false for
    // that reason and not because of the blocked folder.
    sysGlo.loadFromRegistry();
    const std::string folder = config / "Tervane";
    // The temporary stream creates the file and closes it at the end of this statement, so it is
    // in place before the change below tries to write.
    ASSERT_TRUE(std::ofstream(folder).good());
    sysGlo.setParameterValue(0, SysGlo_c::kFontColor, 2);
    EXPECT_TRUE(sysGlo.isDirty());
    EXPECT_FALSE(sysGlo.flushIfDirty());
    EXPECT_TRUE(sysGlo.isDirty());
    // The rest depends on the way being free again, so a failure here ends the test.
    ASSERT_EQ(std::remove(folder.c_str()), 0);
    // No value is set in between: the flush writes the change left over from the failed attempt.
    EXPECT_TRUE(sysGlo.flushIfDirty());
    EXPECT_FALSE(sysGlo.isDirty());
    Bytes bytes;
    ASSERT_TRUE(stored(bytes));
    EXPECT_EQ(bytes, defaultSysGloRecord("White   "));
}

TEST_F(SysGloStore, LongPrefixIsCutToTheTextLimit) {
    const std::string prefix(400, 'p');
    SysGlo_c longName(prefix.c_str());
    // The limit applies to the complete name, so with 400 letters in front the usual suffix is cut
    // off and only letters of the prefix remain.
    EXPECT_EQ(std::string(longName.getRegistryName()), prefix.substr(0, kParamTextMax));
}

TEST(SysGlo, LoadWithoutSetIsFalse) {
    SysGlo_c sysGlo("Kovra");
    // No set was defined, so there is nothing to load into. Unlike the load from an empty store,
    // this one leaves saving off.
    EXPECT_FALSE(sysGlo.loadFromRegistry());
    EXPECT_FALSE(sysGlo.isSavingEnabled());
}
