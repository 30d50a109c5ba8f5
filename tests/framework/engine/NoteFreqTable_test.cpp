// The tuning table: TUN lines as they retune notes or fail, the analysis of the octave and the
// step, interpolation between notes, entries a bank may spoil, files that must not be read, the
// load command and the refresh, and a load while the audio thread reads.
#include "framework/engine/NoteFreqTable.h"

#include "framework/host/Synth.h"
#include "framework/params/ParaSet.h"
#include "platform/os/TimerSlots.h"
#include "tests/platform/os/TestFolder.h"
#include "tests/support/FakeSynthSettings.h"
#include "tests/support/Tunings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using testing_os::TestFolder;

namespace {

// One entry more than the 128 notes a file can set: entry 128 closes the last interval for
// interpolation.
constexpr int32_t kNotes = NoteFreqTable_c::kNotes;

// Works in double and apart from the table's own entries, so it can serve as the expected value.
// 6900 cents give 8.1758 * 2^5.75 = 440 Hz.
double centsHz(double cents) {
    return NoteFreqTable_c::kNoteZeroHz * std::exp2(cents / 1200.0);
}

// A defined table and a folder for its files.
class NoteFreqTableTest : public ::testing::Test {
protected:
    // The table has no parameter row until it is defined in a cell, and entries() reads that row.
    void SetUp() override { table.defineGlobalParameters(cell); }

    // Reads the stored row and not noteToFrequency(), so a test can tell a wrong entry from a
    // wrong conversion.
    std::vector<float> entries() const {
        std::vector<float> out(kNotes);
        const Parameter_c* row = table.getParameterRow(0);
        for (int32_t i = 0; i < kNotes; ++i)
            out[i] = row[NoteFreqTable_c::kFrequencies].getFloat(i);
        return out;
    }
    // Writing the same name again replaces the text, which the tests use to change a file on disk.
    std::string file(const std::string& name, const std::string& text) {
        const std::string path = folder / name;
        testing_os::writeFile(path, text);
        return path;
    }
    std::string pathText() const {
        char text[kParamTextSize];
        table.getParameterString(0, NoteFreqTable_c::kPath, text);
        return text;
    }

    // Members are destroyed in reverse order: the table goes first, then the cell it was defined
    // in, and the folder last.
    TestFolder folder;
    ParaSetCell cell;
    NoteFreqTable_c table;
};

TEST_F(NoteFreqTableTest, StartsEqualTemperedAndInterpolatesBetweenNotes) {
    EXPECT_EQ(Part_c::typeIdToText(table.getTypeId()), "TUN0");
    EXPECT_EQ(pathText(), "12 Tone Equal");
    char name[24];
    table.getParameterName(0, NoteFreqTable_c::kLoadCommand, name);
    EXPECT_STREQ(name, "Load Command ");
    EXPECT_EQ(table.getNotesPerOctave(), 12);
    EXPECT_NEAR(table.getStepSize(), 1.0f, 1e-5f);

    // The expected values come from the entries themselves. For 69.5 that is the mean of 440 and
    // 466.16, about 453.08 Hz, where halfway in pitch would be about 452.89 Hz.
    const std::vector<float> f = entries();
    const struct {
        float note, hz;
    } cases[] = {
        {69.0f, 440.0f},
        {0.0f, 8.175799f},
        {69.5f, 0.5f * (440.0f + f[70])}, // halfway in frequency, not in pitch
        {60.25f, f[60] + 0.25f * (f[61] - f[60])},
        {128.0f, f[128]},
        {130.0f, f[128] + 2.0f * (f[128] - f[127])}, // the last interval extended
        {-1.0f, f[0] - (f[1] - f[0])},               // and the first
        {std::numeric_limits<float>::quiet_NaN(), f[0]},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(table.noteToFrequency(c.note), c.hz) << "note " << c.note;
    EXPECT_FLOAT_EQ(f[69], 440.0f);
    // Near 13290 Hz neighbouring floats lie just under 0.001 Hz apart, so the tolerance is about
    // one float step.
    EXPECT_NEAR(f[128], centsHz(12800.0), 1e-3);
}

TEST(NoteFreqTable, WithoutATableGivesNothing) {
    // Not defined in any cell, so there is no row to read: a note gives 0 Hz, while the analysis
    // still answers with its 12-note defaults.
    NoteFreqTable_c table;
    EXPECT_EQ(table.noteToFrequency(69.0f), 0.0f);
    EXPECT_EQ(table.getNotesPerOctave(), 12);
    EXPECT_EQ(table.getStepSize(), 1.0f);
    EXPECT_FALSE(table.loadTunFile("/dev/null"));
}

TEST_F(NoteFreqTableTest, TonewheelTableDeviatesByItsCents) {
    table.buildTable(true);
    EXPECT_EQ(pathText(), "Tonewheel");
    const std::vector<float> f = entries();
    // 0.883 cents are about 0.14 Hz here and the 0.023 cents of note 67 about 0.005 Hz, so a
    // tolerance of 0.001 Hz still tells both from equal temperament.
    EXPECT_NEAR(f[61], centsHz(6100.883), 1e-3);
    EXPECT_NEAR(f[67], centsHz(6700.0 - 0.023), 1e-3);
    EXPECT_NEAR(f[72], centsHz(7200.0), 1e-3);
}

// Each line alone in a file loaded over a quarter-tone table, so that every equal-tempered value
// it writes shows as a change.
TEST_F(NoteFreqTableTest, NoteLinesSetTheirNoteOrFail) {
    // Pads two cases beyond the length of a line that is read whole. The note line must fail,
    // since its last digit would be lost. The comment line must pass, and its tail must not be
    // taken for a line of its own.
    const std::string blanks(320, ' ');
    // A line that fails changes no entry, so every case with ok false has note -1. Note numbers
    // above 127 are held at 127 and do not fail. 16300 cents come to about 100350 Hz, just over
    // the limit.
    const struct {
        std::string line;
        bool ok;
        int32_t note; // -1: no entry changes
        double cents;
    } cases[] = {
        {"Note 69 = 6900", true, 69, 6900.0},
        {"NOTE 69=6900,0", true, 69, 6900.0}, // any case, no blanks, a comma fraction
        {"  note 6 0 = 6000", true, 60, 6000.0},
        {"\tnote 60 = 6000.25\r", true, 60, 6000.25},
        {"note 60 = .5", true, 60, 0.5},
        {"note 200 = 100", true, 127, 100.0},
        {"note 99999999999999999999999 = 100", true, 127, 100.0}, // saturates
        {"note 60 = 6000 ; middle C", false, -1, 0.0},
        {"note -60 = 6000", false, -1, 0.0},
        {"note 60 = -6000", false, -1, 0.0},
        {"note 60 = 60.0.0", false, -1, 0.0},
        {"note 60 = 6000" + std::string(300, '0'), false, -1, 0.0}, // infinite
        {"note 60 = 16300", false, -1, 0.0},                        // above 100 kHz
        {"note 60 6000", false, -1, 0.0},
        {"note 60", false, -1, 0.0},
        {"note 60 =", false, -1, 0.0},
        {"note = 6000", false, -1, 0.0},
        {"notes: none", false, -1, 0.0},
        // Too long to read whole: the head alone would give 6000 cents.
        {"note 60 = 6000" + blanks + "5", false, -1, 0.0},
        {"; " + blanks + "note 61 = 100", true, -1, 0.0},
        {"! note 60 = 6000", true, -1, 0.0},
        {"[Tuning]", true, -1, 0.0},
        {"", true, -1, 0.0},
    };
    for (const auto& c : cases) {
        // A load changes only the notes its file names, so without this reset each case would
        // start from the entries left by the one before.
        setEqualSteps(table, 0.5);
        std::vector<float> want = entries();
        if (c.note >= 0)
            want[c.note] = float(centsHz(c.cents));
        // The comment line in front is accepted and changes nothing, so the result depends on the
        // tested line alone.
        const std::string path = file("one.tun", "; one line\n" + c.line + "\n");
        EXPECT_EQ(table.loadTunFile(path.c_str()), c.ok) << c.line;
        const std::vector<float> got = entries();
        for (int32_t i = 0; i < kNotes; ++i)
            ASSERT_FLOAT_EQ(got[i], want[i]) << "note " << i << " after: " << c.line;
    }
}

TEST_F(NoteFreqTableTest, GoodLinesStayWhenOthersFailAndNoteOneTwentyEightIsKept) {
    const std::vector<float> before = entries();
    // Lines end in CR LF here, and the line for note 61 has no number. It makes the load return
    // false but neither stops the lines after it nor takes back the one before it.
    const std::string path = file("some.tun", "[Tuning]\r\nnote 60 = 6050\r\nnote 61 = x\r\n"
                                              "note 127 = 100\r\nnote 128 = 200\r\n");
    EXPECT_FALSE(table.loadTunFile(path.c_str()));
    const std::vector<float> after = entries();
    EXPECT_FLOAT_EQ(after[60], float(centsHz(6050.0)));
    EXPECT_FLOAT_EQ(after[61], before[61]);
    EXPECT_FLOAT_EQ(after[127], float(centsHz(200.0))) << "128 means 127, written last";
    // Entry 128 cannot be reached from a file: the line for note 128 went to entry 127.
    EXPECT_FLOAT_EQ(after[128], before[128]);
    EXPECT_FLOAT_EQ(after[59], before[59]);
    EXPECT_FLOAT_EQ(table.noteToFrequency(60.0f), float(centsHz(6050.0))) << "published";
}

TEST_F(NoteFreqTableTest, AnalysisFindsTheOctaveAndTheEqualStep) {
    // An uneven pentatonic scale around note 60 (whole tones and minor thirds, 5 notes to the
    // octave), written for notes 40..100 only: the others would lie outside 0 Hz..100 kHz.
    const int32_t pentatonic[5] = {0, 200, 400, 700, 900};
    // Returns cents above note 0, or -1 for a note to leave out of the file. Note 62 gives k =
    // 102, which is octave 20 and degree 2, so 6000 + 0 + 400 = 6400 cents.
    const auto unevenCents = [&](int32_t i) {
        const int32_t k = i + 40; // a multiple of 5 above note 60
        return i < 40 || i > 100 ? -1.0 : 6000.0 + 1200.0 * (k / 5 - 20) + pentatonic[k % 5];
    };
    const struct {
        const char* name;
        double step; // semitones per note; 0 for the pentatonic scale
        int32_t perOctave;
        float stepSize;
    } cases[] = {
        {"24 tones", 0.5, 24, 0.5f},
        {"19 notes", 12.0 / 19.0, 19, float(12.0 / 19.0)},
        {"12 tones", 1.0, 12, 1.0f},
        {"pentatonic", 0.0, 5, 1.0f}, // not equal-stepped: the step stays 1
    };
    // The table carries over from case to case, so the notes the pentatonic file leaves out keep
    // the 12-tone values loaded just before. The analysis has to find 5 notes to the octave in
    // spite of them.
    for (const auto& c : cases) {
        // Through a file, as a user would tune it; note 128 is never in a file.
        std::string text = "! " + std::string(c.name) + "\n[Tuning]\n";
        for (int32_t i = 0; i < NoteFreqTable_c::kFileNotes; ++i) {
            // With 19 notes the step is 63.157895 cents, and note 19 lands on 1200 cents, the
            // octave. The six decimals that std::to_string writes are far finer than the 1e-4
            // tolerance on the step.
            const double cents = c.step > 0.0 ? 100.0 * c.step * i : unevenCents(i);
            if (cents >= 0.0)
                text += "note " + std::to_string(i) + " = " + std::to_string(cents) + "\n";
        }
        const std::string path = file("scale.tun", text);
        EXPECT_TRUE(table.loadTunFile(path.c_str())) << c.name;
        EXPECT_EQ(table.getNotesPerOctave(), c.perOctave) << c.name;
        EXPECT_NEAR(table.getStepSize(), c.stepSize, 1e-4f) << c.name;
    }
}

TEST_F(NoteFreqTableTest, EntriesThatAreNoFrequencyAreReplacedAfterARestore) {
    // Over quarter tones a replaced entry stands out: note 60 is 46.25 Hz here and 261.63 Hz in
    // equal temperament.
    setEqualSteps(table, 0.5);
    const std::vector<float> quarter = entries();
    // The row as a bank carries it, with bad entries written into its frequency array.
    std::vector<uint8_t> record(4096);
    ParaSet_c* set = table.getParameterSet();
    const int32_t size = set->writeChunk(record.data(), int32_t(record.size()), 0);
    ASSERT_GT(size, 0);
    // Each entry takes four bytes, so note 60 starts at byte 24 + 4 * 60 = 264.
    const size_t firstFloat = 12 + 4 + 4 + 4; // header, version, on/off, count
    // One value for each way to be no frequency: not a number, infinite, negative, zero and above
    // 100 kHz. The first and last entries are among them, so a check that skips either end fails.
    const struct {
        int32_t note;
        float value;
    } bad[] = {{60, std::numeric_limits<float>::quiet_NaN()},
               {61, std::numeric_limits<float>::infinity()},
               {0, -5.0f},
               {128, 0.0f},
               {100, 2e5f}};
    for (const auto& b : bad)
        std::memcpy(&record[firstFloat + 4 * size_t(b.note)], &b.value, 4);

    // The repair has to happen both when the whole row is reported as changed (-1) and when only
    // the frequency column is.
    for (const int32_t column : {-1, int32_t(NoteFreqTable_c::kFrequencies)}) {
        // Read again on each pass, because the first pass has already replaced the bad entries in
        // the row.
        ASSERT_EQ(set->readChunk(record.data(), size, 0), size);
        table.parameterChanged(0, column);
        std::vector<float> want = quarter;
        for (const auto& b : bad)
            want[b.note] = NoteFreqTable_c::equalTempered(b.note);
        const std::vector<float> got = entries();
        for (int32_t i = 0; i < kNotes; ++i)
            EXPECT_FLOAT_EQ(got[i], want[i]) << "note " << i << ", column " << column;
        // Both neighbours of 60.5 were bad, so this shows that the conversion uses the repaired
        // entries too.
        EXPECT_FLOAT_EQ(table.noteToFrequency(60.5f), 0.5f * (want[60] + want[61]));
    }
}

TEST_F(NoteFreqTableTest, OnlyRegularFilesOfBoundedSizeAreRead) {
    const std::string fifo = folder / "fifo.tun";
    // Nobody writes to this pipe, so a plain blocking open for reading would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = file("big.tun", "note 60 = 6050\n");
    // Grows the file to one byte over the limit. Its first line stays valid, so note 60 would
    // change if the file were read up to the limit.
    ASSERT_EQ(truncate(big.c_str(), NoteFreqTable_c::kMaxFileBytes + 1), 0);
    const std::string subfolder = folder / "sub.tun";
    ASSERT_EQ(mkdir(subfolder.c_str(), 0700), 0);
    const std::string tooLong = "/" + std::string(kParamTextSize, 'a');

    setEqualSteps(table, 0.5);
    const std::vector<float> before = entries();
    // /dev/zero never ends, so reading it to the end would not return. The long path does not fit
    // a parameter text.
    for (const std::string& path : {std::string("/dev/zero"), fifo, big, subfolder,
                                    folder / "missing.tun", tooLong, std::string("")}) {
        EXPECT_FALSE(table.loadTunFile(path.c_str())) << path;
        EXPECT_EQ(entries(), before) << path;
    }
    EXPECT_FALSE(table.loadTunFile(nullptr));
    // The failed loads leave the analysis alone as well as the entries.
    EXPECT_EQ(table.getNotesPerOctave(), 24);
}

TEST_F(NoteFreqTableTest, WindowsSeparatorsOfAStoredPathAreNormalised) {
    ASSERT_EQ(mkdir((folder / "tunings").c_str(), 0700), 0);
    file("tunings/a.tun", "note 60 = 6050\n");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // A backslash is an ordinary character in a POSIX file name, so without the conversion the
    // load would look for a single file called "tunings\a.tun" in this folder and miss it.
    ASSERT_EQ(chdir(folder.path().c_str()), 0);
    const bool loaded = table.loadTunFile("tunings\\a.tun");
    // The working directory belongs to the whole process, so it is put back before the result is
    // checked.
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_TRUE(loaded);
    EXPECT_FLOAT_EQ(entries()[60], float(centsHz(6050.0)));
}

TEST_F(NoteFreqTableTest, CommandLoadsAndARefreshReadsNoFileUnlessThePathChanged) {
    const std::string a = file("a.tun", "note 60 = 6050\n");
    const std::string b = file("b.tun", "note 60 = 6075\n");
    const auto note60 = [this] { return entries()[60]; };

    // Text set on the load command is copied to the path and loaded at once.
    table.setParameterString(0, NoteFreqTable_c::kLoadCommand, a.c_str());
    EXPECT_EQ(pathText(), a);
    EXPECT_FLOAT_EQ(note60(), float(centsHz(6050.0)));
    char display[64];
    table.getParameterDisplay(0, NoteFreqTable_c::kPath, display, sizeof display);
    EXPECT_STREQ(display, "a.tun");
    char command[kParamTextSize];
    table.getParameterString(0, NoteFreqTable_c::kLoadCommand, command);
    EXPECT_EQ(command, a) << "the command stays";

    file("a.tun", "note 60 = 6025\n"); // changed on disk
    table.parameterChanged(0, -1);
    EXPECT_FLOAT_EQ(note60(), float(centsHz(6050.0))) << "a refresh of the same path reads nothing";
    // Numbers set on the two text parameters must not start a load. The file on disk now says
    // 6025, so a load would show.
    table.setParameterNormalized(0, NoteFreqTable_c::kLoadCommand, 1.0f);
    table.setParameterValue(0, NoteFreqTable_c::kPath, 1);
    EXPECT_FLOAT_EQ(note60(), float(centsHz(6050.0))) << "a value is no text";
    table.parameterChanged(0, NoteFreqTable_c::kPath);
    EXPECT_FLOAT_EQ(note60(), float(centsHz(6025.0))) << "a change of the path reads it again";

    // A restored bank names another file: the refresh reads it.
    table.getParameterSet()->setString(0, NoteFreqTable_c::kPath, b.c_str());
    // setString() wrote to the parameter set directly, so the table learns of the new path only
    // through this refresh.
    table.parameterChanged(0, -1);
    EXPECT_FLOAT_EQ(note60(), float(centsHz(6075.0)));

    // "12 Tone Equal" names no file: nothing changes but the analysis.
    setEqualSteps(table, 0.5);
    const std::vector<float> quarter = entries();
    // Setting the path normally loads it. A load here would fail to find a file, and building the
    // equal table would overwrite the quarter tones; neither may touch the entries.
    table.setParameterString(0, NoteFreqTable_c::kPath, NoteFreqTable_c::kEqualName);
    EXPECT_EQ(entries(), quarter);
    EXPECT_EQ(table.getNotesPerOctave(), 24);
    // An empty command loads nothing.
    table.setParameterString(0, NoteFreqTable_c::kLoadCommand, "");
    EXPECT_EQ(pathText(), NoteFreqTable_c::kEqualName);
}

// The audio thread reads while another thread loads two tunings in turn: every value it reads
// is one of a whole table, never a mix of the two.
TEST_F(NoteFreqTableTest, AudioThreadNeverSeesAHalfLoadedTable) {
    std::string equal, quarter;
    for (int32_t i = 0; i < NoteFreqTable_c::kFileNotes; ++i) {
        equal += "note " + std::to_string(i) + " = " + std::to_string(100 * i) + "\n";
        quarter += "note " + std::to_string(i) + " = " + std::to_string(50 * i) + "\n";
    }
    const std::string paths[2] = {file("equal.tun", equal), file("quarter.tun", quarter)};
    // Halfway between two notes the result depends on both entries: about 269.40 Hz in the equal
    // table and 46.93 Hz in the quarter-tone one. An old entry 60 beside a new entry 61 would give
    // a third value.
    float mid[2];
    for (int32_t k : {1, 0}) {
        ASSERT_TRUE(table.loadTunFile(paths[k].c_str()));
        mid[k] = table.noteToFrequency(60.5f);
    }
    ASSERT_NE(mid[0], mid[1]);

    std::atomic<bool> done{false};
    std::atomic<int32_t> mixed{0};
    std::thread audio([&] {
        while (!done.load()) {
            const float hz = table.noteToFrequency(60.5f);
            const int32_t perOctave = table.getNotesPerOctave();
            // Exact comparison works because the same entries give the same float. The octave is
            // not matched to the frequency, since a load may fall between the two calls.
            if ((hz != mid[0] && hz != mid[1]) || (perOctave != 12 && perOctave != 24))
                mixed.fetch_add(1);
        }
    });
    // No ASSERT may stand between here and join(): it would return early and destroy a thread that
    // is still joinable, which ends the program.
    for (int32_t n = 0; n < 60; ++n)
        table.setParameterString(0, NoteFreqTable_c::kPath, paths[n % 2].c_str());
    done.store(true);
    audio.join();
    EXPECT_EQ(mixed.load(), 0);
}

// A plug-in that registers one module: the module converts notes through the plug-in's table.
class ProbeModule : public Part_c {
public:
    void defineParameters(ParaSetCell& cell, int32_t rows) override {
        if (acquireParameterSet(cell, rows, 1)) {
            parameterSet->getRow(0)[0].defineOnOff("Probe", 0);
            parameterSet->replicateFirstRow();
        }
    }
};

class ProbeSynth : public Synth {
public:
    ProbeSynth() : Synth(fakeSynthSettings()) {}
    // Torn down here, while module and instrument still exist; by the time the base destructor
    // runs they are gone.
    ~ProbeSynth() override { teardown(); }
    ProbeModule module;
    Instrument_c instrument;
    NoteFreqTable_c& tuning() { return tuningTable; }

protected:
    // initialised is set last, once the module is registered and the instrument is set up, and
    // only if allocation succeeded.
    void openProduct() override {
        int32_t row = -1;
        registerModuleRow(row, &module, 0, 1);
        parts[0] = &instrument;
        instrument.init(this, 0, 8, false);
        initialised.store(isAllocated());
    }
};

TEST(NoteFreqTablePlugin, DefinedAtOpenAndHandedToEveryModule) {
    TestFolder config;
    // Keeps configuration looked up through this variable inside the temporary folder.
    testing_os::ScopedEnv xdg("XDG_CONFIG_HOME", config.path().c_str());
    os::ManualTimerBackend timers;
    timers.refuseStarts = true;
    os::setTimerBackendForTest(&timers);
    {
        // The inner block destroys the plug-in before the timer backend is taken away and before
        // timers itself goes.
        ProbeSynth synth;
        // A module without a table falls back to equal temperament, unlike an undefined table,
        // which answers 0.
        EXPECT_EQ(synth.module.noteToHz(69.0f), 440.0f) << "no table before open";
        synth.open();
        ASSERT_TRUE(synth.isInitialised());
        char path[kParamTextSize];
        synth.tuning().getParameterString(0, NoteFreqTable_c::kPath, path);
        EXPECT_STREQ(path, "12 Tone Equal");
        EXPECT_FLOAT_EQ(synth.module.noteToHz(69.0f), 440.0f);
        EXPECT_NEAR(synth.module.noteToHz(60.0f), 261.6256f, 1e-3f);
        setEqualSteps(synth.tuning(), 0.5);
        // At 50 cents a note, note 120 lies at 6000 cents, the pitch note 60 had before. The
        // module follows the retuning without being opened again.
        EXPECT_NEAR(synth.module.noteToHz(120.0f), 261.6256f, 1e-3f) << "quarter tones";
    }
    os::setTimerBackendForTest(nullptr);
}

} // namespace
