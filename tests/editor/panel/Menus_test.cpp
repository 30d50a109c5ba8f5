// The editor's menus over a small product whose list parameters the tests define: entries per
// value, the grouping of "$" names into submenus, what each menu reads back and sends, the wheel,
// the controller-assignment menu's face, and the file-list menu, also while idle rescans its
// folder on another thread.
#include "editor/panel/Menus.h"
#include "framework/engine/Commands.h"
#include "framework/storage/FileList.h"
#include "tests/platform/gui/GuiSupport.h"
#include "tests/platform/os/TestFolder.h"
#include "tests/support/SpySynth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using gui::CColor;
using gui::COptionMenu;
using gui::CRect;

// One list parameter as a test describes it: `text` holds the item names end to end, each padded
// with blanks to `width` characters, with no separator, for the values min to max inclusive. Only
// the pointer is kept, so a test that builds its string declares it before the synth.
struct ListDef {
    const char* text;
    int32_t min, max, width, def;
};

// One list parameter per definition, each a column of its own.
class ListModule : public Part_c {
public:
    explicit ListModule(std::vector<ListDef> defs) : defs(std::move(defs)) {}
    uint32_t getTypeId() const override { return typeCode("LST0"); }
    void defineParameters(ParaSetCell& cell, int32_t rows) override {
        if (!acquireParameterSet(cell, rows, static_cast<int32_t>(defs.size())))
            return;
        Parameter_c* row = parameterSet->getRow(0);
        for (size_t i = 0; i < defs.size(); ++i) {
            const ListDef& d = defs[i];
            row[i].defineList("List", "", d.min, d.max, d.width, d.def, d.text, nullptr);
        }
        parameterSet->replicateFirstRow();
    }

private:
    std::vector<ListDef> defs;
};

// The array travels without a count, so the null pointer marks its end. The test files end in
// ".fxp" and are listed all the same, so case does not matter.
const char* const kPresetExtensions[] = {"FXP", nullptr};

// The spy product with the lists as host rows kFirstList, kFirstList + 1, ... of the current
// part, and its preset and bank lists set up.
class ListSynth : public spy::Product {
public:
    static constexpr int32_t kFirstList = 10;
    // `lists` takes a copy and leaves `defs` whole for the count; moving it there would make
    // listCount 0, since `lists` is declared, and so built, first. open() is called in the body,
    // where a virtual call can reach this class's openProduct and both members exist.
    explicit ListSynth(std::vector<ListDef> defs, int32_t parts = 1)
        : spy::Product(parts), lists(defs), listCount(static_cast<int32_t>(defs.size())) {
        open();
    }
    using Synth::getBankList;
    using Synth::getPresetList;
    using Synth::openPresetFolder;
    void setCurrentPartForTest(int32_t part) { currentPart = part; }

protected:
    // The base product opens first, then the module is registered, and the host rows that lead to
    // it are filled in before loadParameterTable gets `rows`. Row 10 + i stands for column i of
    // the module.
    void openProduct() override {
        spy::Product::openProduct();
        int32_t row = -1;
        registerModuleRow(row, &lists, 9, 1);
        for (int32_t i = 0; i < listCount; ++i)
            rows[kFirstList + i] = HostParamRow{kFirstList + i, "List", 0, -1, 0, &lists, i, 0};
        loadParameterTable(rows);
        setupPartLists(kTextSize, "empty", kPresetExtensions, false);
    }

private:
    ListModule lists;
    int32_t listCount;
};

const CRect kMenuRect(0, 0, 120, 14);
const CColor kInk{250, 200, 40, 255};

// The owner releases the menu with forget(), as controls are reference counted and not deleted
// directly. `strip` decides whether a submenu's entries lose the prefix that is already its title.
// Tests that look at nothing sent pass a null listener.
std::unique_ptr<CMenuWithSub, void (*)(CMenuWithSub*)> withSub(gui::CControlListener* listener,
                                                               Synth* synth, bool strip,
                                                               long tag = ListSynth::kFirstList) {
    return {
        new CMenuWithSub(kMenuRect, listener, tag, synth, kInk, true, nullptr, nullptr, 0, strip),
        [](CMenuWithSub* m) { m->forget(); }};
}

// A menu's entries as "text" and submenus as "title>[text|text]", separated by blanks.
std::string describe(const COptionMenu& menu) {
    std::string out;
    for (long i = 0; i < menu.getNbEntries(); ++i) {
        if (i)
            out += " ";
        out += menu.getEntryText(i);
        // A plain entry gives null here. Only one level is followed, so a submenu inside a submenu
        // would show as its title alone.
        if (const COptionMenu* sub = menu.getSubMenu(i)) {
            out += ">[";
            for (long k = 0; k < sub->getNbEntries(); ++k)
                out += (k ? "|" : "") + std::string(sub->getEntryText(k));
            out += "]";
        }
    }
    return out;
}

// The matrix sources: 18 items of 16 characters.
constexpr char kSources[] = "      - - -     Note played(log)Note played(lin)Velocity        "
                            "Aftertouch      Pitch Wheel     Modulation WheelBreathController"
                            "Foot Controller ExpressionContr CC16 Controller CC17 Controller "
                            "CC18 Controller CC19 Controller Amp Envelope    Filter Envelope "
                            "LFO 1           Constant        ";

// 289 characters: 18 items of 16 and the terminating zero. An item typed one blank short would
// shift the start of those after it; this stops the build instead.
static_assert(sizeof kSources == 18 * 16 + 1);

TEST(MenusTest, AListFromMinusOneTo16GetsAnEntryPerValue) {
    // The range -1 to 16 has 18 values, so an entry is its value + 1 and its normalised value is
    // entry / 17. Both menu classes go through the same checks.
    ListSynth synth({{kSources, -1, 16, 16, -1}});
    gui_test::RecordingListener listener;
    CMenuSimple* simple = new CMenuSimple(kMenuRect, &listener, ListSynth::kFirstList, &synth, kInk,
                                          true, nullptr, nullptr, 0, true);
    auto sub = withSub(&listener, &synth, true);
    for (CMenuSimple* menu : {simple, static_cast<CMenuSimple*>(sub.get())}) {
        ASSERT_EQ(menu->getNbEntries(), 18);
        EXPECT_STREQ(menu->getEntryText(0), "      - - -") << "value -1 is entry 0";
        EXPECT_STREQ(menu->getEntryText(17), "Constant");
        EXPECT_EQ(menu->getCurrent(), 0) << "the parameter's value -1";
        EXPECT_TRUE(menu->isCheckEntry(0));
        // Positions set from outside. 3/17 lands on entry 3, anything above 1 stops at entry 17
        // and anything below 0 at entry 0. NaN is neither above nor below a limit, so it needs a
        // rule of its own: entry 0. The value read back is the entry's, so 2 comes back as 1.
        struct Case {
            float x;
            long entry;
        } cases[] = {{1.f, 17},
                     {0.f, 0},
                     {3.f / 17.f, 3},
                     {2.f, 17},
                     {-1.f, 0},
                     {std::numeric_limits<float>::quiet_NaN(), 0},
                     {std::numeric_limits<float>::infinity(), 17}};
        for (const Case& c : cases) {
            menu->setNormalizedValue(c.x);
            EXPECT_EQ(menu->getCurrent(), c.entry) << "x " << c.x;
            EXPECT_FLOAT_EQ(menu->getValue(), c.entry / 17.f) << "x " << c.x;
        }
    }
    simple->forget();
}

TEST(MenusTest, TheWheelStopsAtBothEndsAndSendsTheValueItSelected) {
    ListSynth synth({{kSources, -1, 16, 16, -1}});
    gui_test::RecordingListener listener;
    auto menu = withSub(&listener, &synth, true);
    gui::CDrawContext ctx(10, 10);
    menu->onWheel(&ctx, {}, -1.f); // at the first entry already
    menu->onWheel(&ctx, {}, 1.f);
    menu->onWheel(&ctx, {}, 1.f);
    // Setting the value from outside moves the selection to entry 17 without a call to the
    // listener, which is why five steps leave four calls. The last wheel step has nowhere to go
    // and still sends entry 17, as the first one did with entry 0.
    menu->setNormalizedValue(1.f);
    menu->onWheel(&ctx, {}, 1.f);
    ASSERT_EQ(listener.calls.size(), 4u);
    const long entries[] = {0, 1, 2, 17};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(listener.calls[i].control, menu.get());
        EXPECT_EQ(listener.calls[i].current, entries[i]) << "selected before it was sent";
        EXPECT_FLOAT_EQ(listener.calls[i].value, entries[i] / 17.f);
    }
}

TEST(MenusTest, NamesThatShareAPrefixBeforeTheirDollarGoIntoASubmenu) {
    // `menu` is the layout as describe() writes it. In the first case the items at width 10 are
    // "Osc$Saw", "Osc$Sqr" and "Noise": values 0 and 1 share "Osc" and go into one submenu, and
    // value 2 becomes the second entry of the menu itself.
    struct Case {
        const char* text;
        int32_t max, width;
        bool strip;
        const char* menu;
    } cases[] = {
        {"Osc$Saw   Osc$Sqr   Noise     ", 2, 10, true, "Osc>[Saw|Sqr] Noise"},
        {"Osc$Saw   Osc$Sqr   Noise     ", 2, 10, false, "Osc>[Osc Saw|Osc Sqr] Noise"},
        // A single "$" name among others is a plain entry, its "$" a blank.
        {"Noise     Lfo$1     Osc$A     Env$2     ", 3, 10, true, "Noise Lfo 1 Osc A Env 2"},
        {"A$1 A$2 B$1 B$2 C   ", 4, 4, true, "A>[1|2] B>[1|2] C"},
        // A name that only begins with the prefix, without its "$" there, is no member.
        {"Osc$A     OscB      Osc$C     ", 2, 10, true, "Osc A OscB Osc C"},
        // A "$" that ends its item leaves nothing to show once the prefix is stripped.
        {"AB$AB$", 1, 3, true, "AB>[|]"},
        // A list text shorter than its range: the values past its end have empty names.
        {"One Two ", 3, 4, true, "One Two  "},
        {"Lead$Soft Lead$Hard", 1, 10, true, "Lead>[Soft|Hard]"},
    };
    for (const Case& c : cases) {
        ListSynth synth({{c.text, 0, c.max, c.width, 0}});
        auto menu = withSub(nullptr, &synth, c.strip);
        EXPECT_EQ(describe(*menu), c.menu) << c.text;
        // Every value selected from outside reads back as itself from the menu that holds it.
        for (int32_t v = 0; v <= c.max; ++v) {
            menu->setNormalizedValue(static_cast<float>(v) / c.max);
            // A submenu reports the parameter's value over the whole list, not a position of its
            // own: in "A$1 A$2 B$1 B$2 C" value 3 is the last entry of B and has to read 3/4, not
            // 1.
            COptionMenu* holder = menu->menuOfValue(v);
            ASSERT_NE(holder, nullptr);
            EXPECT_FLOAT_EQ(holder->getValue(), static_cast<float>(v) / c.max)
                << c.text << " value " << v;
        }
    }
}

TEST(MenusTest, AnEntryLeavesOutTheSkippedCharactersOfItsItem) {
    ListSynth synth({{"Osc$Saw   ", 0, 0, 10, 0}});
    auto menu = withSub(nullptr, &synth, true);
    menu->removeAllEntry();
    // `skip` counts characters of the item, its "$" included: 4 passes over "Osc$" and leaves
    // "Saw". A negative count skips nothing. At 9 only a padding blank is left, 10 is the item's
    // full width and 99 lies past it, and these three give an empty entry.
    const struct {
        int32_t skip;
        const char* text;
    } cases[] = {{4, "Saw"}, {-5, "Osc Saw"}, {9, ""}, {10, ""}, {99, ""}};
    for (const auto& c : cases) {
        ASSERT_TRUE(menu->addNameEntry(menu.get(), 0, menu->getNbEntries(), c.skip));
        EXPECT_STREQ(menu->getEntryText(menu->getNbEntries() - 1), c.text) << "skip " << c.skip;
    }
    EXPECT_FALSE(menu->addNameEntry(menu.get(), 1, 0)) << "past the list";
    EXPECT_FALSE(menu->addNameEntry(menu.get(), 0, -1)) << "no position";
}

TEST(MenusTest, A33rdGroupIsListedAsPlainEntries) {
    // 33 groups of two ("G00$a", "G00$b", ...), then one plain name.
    std::string text;
    // Each name is exactly five characters, the item width given below, so only "Zero" needs a
    // padding blank. Group g has the values 2g and 2g + 1, which puts group 32 at 64 and 65 and
    // "Zero" at 66.
    for (int g = 0; g < 33; ++g)
        for (char m : {'a', 'b'})
            text += "G" + std::string(g < 10 ? "0" : "") + std::to_string(g) + "$" + m;
    text += "Zero ";
    ListSynth synth({{text.c_str(), 0, 66, 5, 0}});
    auto menu = withSub(nullptr, &synth, true);
    EXPECT_EQ(menu->getSubMenuCount(), 32);
    ASSERT_EQ(menu->getNbEntries(), 32 + 2 + 1);
    EXPECT_STREQ(menu->getEntryText(32), "G32 a");
    EXPECT_STREQ(menu->getEntryText(33), "G32 b");
    EXPECT_EQ(menu->getSubMenu(32), nullptr);
    // 63 is the last value that lives in a submenu, 64 and 65 belong to the group left over and 66
    // is "Zero", so both sides of the limit of 32 are read back.
    for (int32_t v : {0, 63, 64, 65, 66}) {
        menu->setNormalizedValue(v / 66.f);
        EXPECT_FLOAT_EQ(menu->menuOfValue(v)->getValue(), v / 66.f) << "value " << v;
    }
    // The leak checker sees whether the menu frees every submenu it made.
}

TEST(MenusTest, ListsThatCannotBeShownLeaveTheMenuEmpty) {
    const std::string wide(320, 'x');
    struct Case {
        const char* what;
        ListDef def;
        // 0 where no entry can be made, 256 where the range is longer than a menu lists. INT32_MIN
        // to INT32_MAX holds 2^32 values, a count that overflows 32 bits, so the span has to be
        // worked out in a wider type before it is cut to 256.
        int entries;
    } cases[] = {
        {"an item width of 320", {wide.c_str(), 0, 0, 320, 0}, 0},
        {"an item width of 0", {"abc", 0, 2, 0, 0}, 0},
        {"more than 256 values: the first 256", {wide.c_str(), 0, 299, 1, 0}, 256},
        {"a range wider than an int", {wide.c_str(), INT32_MIN, INT32_MAX, 1, 0}, 256},
    };
    for (const Case& c : cases) {
        ListSynth synth({c.def});
        gui_test::RecordingListener listener;
        auto menu = withSub(&listener, &synth, true);
        CMenuSimple* simple = new CMenuSimple(kMenuRect, &listener, ListSynth::kFirstList, &synth,
                                              kInk, true, nullptr, nullptr, 0, true);
        EXPECT_EQ(menu->getNbEntries(), c.entries) << c.what;
        EXPECT_EQ(simple->getNbEntries(), c.entries) << c.what;
        // The highest position selects entry 255 of a list cut to 256, and -1, no entry, in an
        // empty menu.
        menu->setNormalizedValue(1.f);
        EXPECT_EQ(menu->getCurrent(), c.entries - 1) << c.what << ": the last entry listed";
        gui::CDrawContext ctx(10, 10);
        menu->onWheel(&ctx, {}, 1.f);
        EXPECT_LE(menu->getValue(), 1.f) << c.what;
        EXPECT_GE(menu->getValue(), 0.f) << c.what;
        EXPECT_EQ(simple->getValue(), 0.f) << c.what;
        EXPECT_EQ(listener.calls.size(), c.entries ? 1u : 0u) << c.what << ": nothing to send";
        simple->forget();
    }
}

TEST(MenusTest, AListOfOneValueReadsZero) {
    // With min equal to max the span is 0, and dividing by it would give 0 / 0. The value has to
    // be a plain 0 whatever position is set.
    ListSynth synth({{"Only", 3, 3, 4, 3}});
    auto menu = withSub(nullptr, &synth, true);
    ASSERT_EQ(menu->getNbEntries(), 1);
    menu->setNormalizedValue(1.f);
    EXPECT_EQ(menu->getValue(), 0.f);
}

TEST(MenusTest, ASubmenuWithoutACurrentEntrySendsNothing) {
    ListSynth synth({{"Osc$A Osc$B Noise ", 0, 2, 6, 2}});
    gui_test::RecordingListener listener;
    auto menu = withSub(&listener, &synth, true);
    COptionMenu* group = menu->getSubMenu(0);
    ASSERT_NE(group, nullptr);
    // The submenu stays in the menu but has no entries, so value 1 still leads to it and finds
    // nothing to select there.
    group->removeAllEntry();
    gui::CDrawContext ctx(10, 10);
    menu->onWheel(&ctx, {}, -1.f); // from Noise onto Osc B, which is gone
    EXPECT_TRUE(listener.calls.empty());
    EXPECT_FLOAT_EQ(group->getValue(), menu->shownValue()) << "what it would send is shown";
}

TEST(MenusTest, SubmenusTakeTheMenusFontColour) {
    ListSynth synth({{"Osc$A Osc$B ", 0, 1, 6, 0}});
    auto menu = withSub(nullptr, &synth, true);
    const CColor red{255, 0, 0, 255};
    menu->setFontColor(red);
    EXPECT_EQ(menu->getSubMenu(0)->getFontColor(), red);
}

// The controller-assignment menu over a picture of two cells, the upper for "Off".
TEST(MenusTest, TheAssignmentMenuShowsTheLowerHalfForEveryModeButOff) {
    gui_test::ImageShelf shelf;
    // One column and two rows of 20 by 10 cells: the picture is 20 high and the control 10, so one
    // cell is visible at a time.
    shelf.put(500, gui_test::makeCellPng(1, 2, 20, 10, gui_test::cellColour));
    ListSynth synth(
        {{"Off      Learn    Clear    Clear AllLoad     Save     Rest.Fact", 0, 6, 9, 0}});
    auto* image = new gui::CBitmap(500);
    ASSERT_TRUE(image->isLoaded());
    auto* menu = new CMenuHVX(CRect(0, 0, 20, 10), nullptr, ListSynth::kFirstList, &synth, kInk);
    menu->setStateImage(image);
    image->forget();
    for (int32_t mode = 0; mode <= 6; ++mode) {
        menu->setNormalizedValue(mode / 6.f);
        gui::CDrawContext ctx(20, 10);
        menu->draw(&ctx);
        EXPECT_EQ(ctx.getPixel(10, 5), gui_test::cellColour(0, mode == 0 ? 0 : 1))
            << "mode " << mode;
        EXPECT_FALSE(menu->isDirty());
    }
    menu->forget();
}

// The closed face: the shown value's entry, from the submenu that holds it when it lives in one.
TEST(MenusTest, TheFaceShowsTheValueWhereverItLives) {
    ListSynth synth({{"Sine      Osc$Saw   Osc$SquareOsc$Pulse Noise     ", 0, 4, 10, 0}});
    auto menu = withSub(nullptr, &synth, true);
    // The order goes from the submenu, which holds the values 1 to 3, to the menu's own entries
    // and back, so a face that stayed with the last submenu would be noticed.
    const struct {
        int32_t value;
        const char* shown;
    } cases[] = {{2, "Square"}, {4, "Noise"}, {0, "Sine"}, {1, "Saw"}};
    for (const auto& c : cases) {
        menu->setNormalizedValue(c.value / 4.f);
        gui::CDrawContext face(120, 14), expected(120, 14);
        menu->draw(&face);
        EXPECT_FALSE(menu->isDirty());
        // A plain menu with a single entry, in the same rectangle and colour, draws what the face
        // should look like; the two pictures are then compared pixel by pixel.
        COptionMenu reference(kMenuRect, nullptr, 0);
        reference.setTransparency(true);
        reference.setFont(gui::kNormalFontSmall);
        reference.setFontColor(kInk);
        reference.addEntry(c.shown);
        reference.draw(&expected);
        // Without this check two blank pictures would count as equal.
        ASSERT_FALSE(gui_test::inkBounds(expected, kMenuRect, CColor{0, 0, 0, 0}).isEmpty());
        bool same = true;
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 120; ++x)
                same = same && face.getPixel(x, y) == expected.getPixel(x, y);
        EXPECT_TRUE(same) << c.shown;
    }
}

TEST(MenusTest, AnOpenValueMenuWithASubmenu) {
    // The parameter starts at its default 2, Square, which is entry 1 of the submenu because Osc
    // begins at value 1.
    ListSynth synth({{"Sine      Osc$Saw   Osc$SquareOsc$Pulse Noise     ", 0, 4, 10, 2}});
    auto menu = withSub(nullptr, &synth, true);
    gui::COptionMenuPopup popup(menu.get(), CRect(0, 0, 400, 300), CRect(20, 20, 140, 34));
    popup.onKeyDown({0, gui::kVKeyDown});  // Sine -> Osc
    popup.onKeyDown({0, gui::kVKeyRight}); // opens Osc
    popup.onKeyDown({0, gui::kVKeyDown});  // Square
    ASSERT_EQ(popup.levelCount(), 2);
    EXPECT_EQ(describe(*menu), "Sine Osc>[Saw|Square|Pulse] Noise");
    EXPECT_EQ(popup.level(1).menu->getCurrent(), 1) << "the parameter's value, Square";
    EXPECT_TRUE(popup.level(1).menu->isCheckEntry(1));
    gui_test::savePopupShot(popup, "value-menu-with-submenu");
}

// Preset folders: a bank folder per name, each holding its presets.
struct Banks {
    testing_os::TestFolder root;
    // Makes one bank folder under the root and returns its full path. Each preset is a file of one
    // character, enough for lists that show names. An empty list leaves an empty folder.
    std::string bank(const std::string& name, const std::vector<std::string>& presets) {
        const std::string folder = root / name;
        mkdir(folder.c_str(), 0700);
        for (const std::string& p : presets)
            std::ofstream(folder + "/" + p + ".fxp") << "x";
        return folder;
    }
};

const ListDef kOneName{"x", 0, 0, 1, 0};

std::string entries(const COptionMenu& menu) {
    std::string out;
    for (long i = 0; i < menu.getNbEntries(); ++i)
        out += std::string(i ? "|" : "") + (menu.isCheckEntry(i) ? "*" : "") + menu.getEntryText(i);
    return out;
}

TEST(MenusTest, TheFileListMenuListsEveryFileAndChecksTheSelectedOne) {
    Banks banks;
    const std::string a = banks.bank("A", {"Bass", "Lead", "Pad"});
    banks.bank("B", {});
    ListSynth synth({kOneName}, 2);
    // Opening folder A gives part 0 its presets and also fills its bank list with the folders
    // beside it, which is why the banks menu below shows both A and B.
    synth.openPresetFolder(a.c_str());
    // Part 1's banks where there are none.
    synth.getBankList(1)->setFolder((banks.root / "B").c_str());
    // The number after the list is the part the menu belongs to. This one stays with part 0, while
    // the -1 of the second menu makes it read the list of whichever part is current at a reload.
    auto* presets = new CMenuFileList(kMenuRect, nullptr, 72, nullptr, synth.getPresetList(0), 0,
                                      &synth, "- - -");
    auto* banksMenu = new CMenuFileList(kMenuRect, nullptr, 73, nullptr, synth.getBankList(0), -1,
                                        &synth, "- - -");
    // -1 selects no file, 3 is the first number past the three files and 127 lies far past them.
    // None of these may leave the mark of the case before standing.
    struct Case {
        int32_t selected;
        const char* shown;
    } cases[] = {{1, "Bass|*Lead|Pad"},
                 {0, "*Bass|Lead|Pad"},
                 {-1, "Bass|Lead|Pad"},
                 {3, "Bass|Lead|Pad"},
                 {127, "Bass|Lead|Pad"}};
    for (const Case& c : cases) {
        presets->reload(c.selected);
        EXPECT_EQ(entries(*presets), c.shown) << "selected " << c.selected;
    }
    banksMenu->reload(0);
    EXPECT_EQ(entries(*banksMenu), "*A|B");
    // The menu of the current part follows the part.
    synth.setCurrentPartForTest(1);
    // Folder B has no folders in it, so part 1's bank list is empty and the menu shows one entry
    // with the text given at construction, which selection 0 checks like a real one.
    banksMenu->reload(0);
    EXPECT_EQ(entries(*banksMenu), "*- - -") << "the empty list shows the empty text";
    banksMenu->reload(1);
    EXPECT_EQ(entries(*banksMenu), "- - -") << "a selection past it checks nothing";
    synth.setCurrentPartForTest(0);
    presets->forget();
    banksMenu->forget();
}

// Idle selects the banks in turn on a thread of its own, each selection rescanning the preset
// folder, while the GUI thread reloads the preset menu (ThreadSanitizer: build/tsan).
TEST(MenusTest, TheFileListMenuReadsItsListWhileIdleRescansIt) {
    Banks banks;
    const std::string a = banks.bank("A", {"Bass", "Lead"});
    banks.bank("B", {"Bell", "Brass", "Pluck"});
    ListSynth synth({kOneName});
    synth.openPresetFolder(a.c_str());
    auto* menu = new CMenuFileList(kMenuRect, nullptr, 72, nullptr, synth.getPresetList(0), 0,
                                   &synth, "- - -");
    std::atomic<bool> done{false};
    std::thread idle([&] {
        for (int i = 0; i < 200; ++i) {
            // Even rounds pick bank A and odd ones B. The command is only queued here; idle() on
            // this same thread carries it out and rescans.
            synth.postIdleCommand(kCmdSelectPartBank, 0, i % 2);
            synth.idle();
        }
        done = true;
    });
    int reloads = 0;
    // The second condition forces one reload even when the thread is through before the loop
    // starts.
    while (!done || reloads == 0) {
        menu->reload(0);
        const std::string shown = entries(*menu);
        // Either folder is right, a mixture such as "*Bass|Brass" is not. EXPECT is needed here:
        // ASSERT would return with the thread still joinable, and its destructor would then end
        // the process.
        EXPECT_TRUE(shown == "*Bass|Lead" || shown == "*Bell|Brass|Pluck") << shown;
        ++reloads;
    }
    idle.join();
    menu->forget();
}

} // namespace
