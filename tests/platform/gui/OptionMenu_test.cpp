// Option menus: their entries and value rules, submenu ownership, the closed face, and the
// popup opened, drawn and driven by scripted keys and pointer events.
#include "platform/gui/OptionMenu.h"
#include "tests/platform/gui/GuiSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace {

using namespace gui;

// Keyed by address because the count is read after the menu is gone. An address can be given out
// again by a later allocation, so a test that compares counts must clear the map first.
std::map<const void*, int> menuEnds; // how often each instrumented menu was destroyed

// A menu with a fixed 60 x 12 rectangle that notes its own end. COptionMenu is its only base, so a
// COptionMenu pointer to it looks up the same key in menuEnds.
class CountedMenu : public COptionMenu {
public:
    explicit CountedMenu(CControlListener* listener = nullptr, long tag = 0, long style = 0)
        : COptionMenu(CRect(0, 0, 60, 12), listener, tag, nullptr, nullptr, style) {}
    ~CountedMenu() override { ++menuEnds[this]; }
};

// One menu is carried through the whole test, so each step starts from the list and the current
// entry that the step before it left.
TEST(GuiOptionMenuTest, EntriesAndTheCurrentEntry) {
    CountedMenu m;
    EXPECT_EQ(m.getNbEntries(), 0);
    EXPECT_EQ(m.getCurrent(), -1);
    EXPECT_EQ(m.getValue(), -1.f) << "an empty menu's value";

    char name[] = "Sine";
    m.addEntry(name);
    // Overwrites the caller's buffer after the call; a menu that had kept the pointer would now
    // show XXXX.
    std::strcpy(name, "XXXX");
    EXPECT_STREQ(m.getEntryText(0), "Sine") << "entries are copies";
    EXPECT_EQ(m.getCurrent(), 0) << "the first entry becomes current";
    m.addEntry("-");
    EXPECT_FALSE(m.isSeparator(1)) << "an entry named \"-\" stays an entry";
    m.addSeparator();
    m.addEntry("Saw");
    // Inserting at 0 gives First, Sine, "-", separator, Saw at indexes 0 to 4. The current index
    // must move from 0 to 1 to stay on Sine.
    m.addEntry("First", 0);
    EXPECT_EQ(m.getNbEntries(), 5);
    EXPECT_STREQ(m.getEntryText(0), "First");
    EXPECT_STREQ(m.getEntryText(1), "Sine") << "the current entry stays the same entry";
    EXPECT_EQ(m.getCurrent(), 1);
    EXPECT_TRUE(m.isSeparator(3));

    EXPECT_TRUE(m.setCurrent(4));
    EXPECT_EQ(m.getCurrent(), 4) << "counted with separators";
    // Index 4 has one separator before it, at 3, so it counts as 3 without separators. Setting 3
    // that way below must lead back to 4.
    EXPECT_EQ(m.getCurrent(nullptr, false), 3) << "counted without";
    char text[256];
    m.getCurrent(text);
    EXPECT_STREQ(text, "Saw");
    EXPECT_TRUE(m.setCurrent(3, false));
    EXPECT_EQ(m.getCurrent(), 4);

    // Fractions are cut off, so 2.7 gives 2. Values off either end (5 and -1) and the separator at
    // 3 fall back to entry 0. The value read back is the entry chosen, not the number passed in.
    // The last case leaves entry 1 current for the checks that follow.
    struct Case {
        float value;
        long current;
    } values[] = {{2.7f, 2}, {0.f, 0}, {5.f, 0}, {-1.f, 0}, {3.f, 0}, {4.0001f, 4}, {1.f, 1}};
    for (const Case& k : values) {
        m.setValue(k.value);
        EXPECT_EQ(m.getCurrent(), k.current) << "value " << k.value;
        EXPECT_EQ(m.getValue(), static_cast<float>(k.current));
    }
    // Unlike setValue, setCurrent refuses a bad index instead of falling back to 0, and entry 1
    // stays current.
    EXPECT_FALSE(m.setCurrent(7));
    EXPECT_FALSE(m.setCurrent(-2));
    EXPECT_FALSE(m.setCurrent(3)) << "a separator is never current";
    EXPECT_EQ(m.getCurrent(), 1);

    // Entry 2 is checked, then 4 as well, so that the second checkEntryAlone has a mark on 2 to
    // take away.
    EXPECT_TRUE(m.checkEntryAlone(2));
    EXPECT_TRUE(m.checkEntry(4, true));
    EXPECT_TRUE(m.checkEntryAlone(4));
    EXPECT_FALSE(m.isCheckEntry(2));
    EXPECT_TRUE(m.isCheckEntry(4));

    CDrawContext ctx(10, 10);
    EXPECT_FALSE(m.onWheel(&ctx, CPoint(1, 1), 1.f)) << "the wheel is ignored";
    EXPECT_EQ(m.getCurrent(), 1);

    // Removing First moves Sine from index 1 to 0, and the current index has to follow it down.
    m.removeEntry(0);
    EXPECT_EQ(m.getCurrent(), 0) << "still Sine";
    m.removeAllEntry();
    EXPECT_EQ(m.getCurrent(), -1);
    EXPECT_EQ(m.getValue(), -1.f);
}

// A separator takes up a place like any entry, so a full menu refuses it too, and a refused call
// leaves the count at 256.
TEST(GuiOptionMenuTest, HoldsAtMost256Entries) {
    CountedMenu m;
    for (int i = 0; i < kMaxMenuEntries; ++i)
        ASSERT_TRUE(m.addEntry(std::to_string(i).c_str()));
    EXPECT_FALSE(m.addEntry("one more"));
    EXPECT_FALSE(m.addSeparator());
    EXPECT_EQ(m.getNbEntries(), 256);
}

// A menu that makes its submenus, keeps them and frees them with itself, as the editor's
// submenu-grouping menu does: each submenu ends exactly once, whether the menu's entries were
// cleared before or not.
class OwningMenu : public CountedMenu {
public:
    explicit OwningMenu(int count) {
        for (int i = 0; i < count; ++i) {
            // The new submenu starts with one reference, which belongs to this class. Adding it as
            // an entry below takes a second one for the entry.
            made.push_back(new CountedMenu);
            made.back()->addEntry("x");
            addEntry(made.back(), ("group " + std::to_string(i)).c_str());
        }
    }
    // Gives back only this class's reference. The body runs before the base destructor, so if the
    // entries are still there each submenu drops from 2 to 1 here and ends when the base lets go
    // of its entries. If they were cleared earlier, it ends here.
    ~OwningMenu() override {
        for (COptionMenu* m : made)
            m->forget();
    }
    std::vector<COptionMenu*> made;
};

TEST(GuiOptionMenuTest, SubmenusAreFreedExactlyOnce) {
    for (bool clearFirst : {false, true}) {
        // The second pass may get the same addresses as the first, whose old counts would then be
        // added to the new ones.
        menuEnds.clear();
        auto* menu = new OwningMenu(3);
        EXPECT_EQ(menu->made[0]->getNbReference(), 2) << "the entry remembers its submenu";
        // A copy of the pointers, since the vector inside the menu goes away with it. After the
        // forget they serve only as map keys and must not be dereferenced. A submenu that was
        // never freed reads as 0, one freed twice as 2.
        const std::vector<COptionMenu*> subs = menu->made;
        if (clearFirst) {
            menu->removeAllEntry();
            EXPECT_EQ(subs[1]->getNbReference(), 1);
        }
        menu->forget();
        for (COptionMenu* s : subs)
            EXPECT_EQ(menuEnds[s], 1) << (clearFirst ? "cleared first" : "straight");
    }
}

// A frame with one menu and one submenu, wired to recorders. There are two separate scripts:
// `events` feeds the frame and opens the menu, while `platform.popupEvents` feeds the popup once
// it is open. The recorders are members declared before the frame and menus that take their
// addresses.
struct MenuRig {
    gui_test::RecordingHost host;
    gui_test::FakePlatform platform;
    gui::CScriptedEventStream events;
    gui_test::RecordingListener top;
    gui_test::RecordingListener subListener;
    CFrame* frame = new CFrame(CRect(0, 0, 300, 200), nullptr, &host);
    // Both menus carry tag 77 but have different listeners, so a test can tell which listener was
    // told of a pick.
    COptionMenu* menu =
        new COptionMenu(CRect(40, 30, 100, 42), &top, 77, nullptr, nullptr, kCheckStyle);
    COptionMenu* sub = new COptionMenu(CRect(40, 30, 100, 42), &subListener, 77);

    MenuRig() {
        frame->setPlatform(&platform);
        frame->setEventStream(&events);
        // The frame takes over the menu's reference; nothing in the rig forgets the menu itself.
        frame->addView(menu);
        // The first entry added becomes current, so each rig starts on Off. The indexes are Off 0,
        // Saw 1, separator 2 and Square 3.
        menu->addEntry("Off");
        menu->addEntry(sub, "Saw");
        menu->addSeparator();
        menu->addEntry("Square");
        sub->addEntry("Saw 1");
        sub->addEntry("Saw 2");
        sub->addEntry("Saw 3");
        sub->forget(); // the menu's entry holds it now
    }
    // Runs before the members are destroyed, so the host, platform, event stream and listeners are
    // still there while the frame and its menus go.
    ~MenuRig() { frame->forget(); }
    // Clicks at (50, 35), inside the menu's (40, 30)-(100, 42). FakePlatform runs the popup within
    // the dispatch, so popup events must be scripted before this call, and the popup has ended
    // when it returns.
    void open() {
        events.press(CPoint(50, 35), kLButton);
        events.release(CPoint(50, 35), 0);
        frame->dispatchPending();
    }
};

TEST(GuiOptionMenuPopupTest, ASubmenuPickByKeysReachesTheTopListener) {
    MenuRig rig;
    int shots = 0;
    // Called while the popup runs, possibly more than once in the same state, hence the `shots`
    // guard. Level 1 with entry 1 highlighted is the submenu on Saw 2.
    rig.platform.whilePopupOpen = [&](COptionMenuPopup& popup) {
        EXPECT_TRUE(rig.menu->isPopupOpen());
        if (popup.levelCount() == 2 && popup.level(1).highlighted == 1 && shots == 0) {
            gui_test::savePopupShot(popup, "menu-popup");
            ++shots;
        }
    };
    rig.platform.popupEvents.virtualKey(kVKeyDown);  // Off -> Saw
    rig.platform.popupEvents.virtualKey(kVKeyRight); // opens Saw, on Saw 1
    rig.platform.popupEvents.virtualKey(kVKeyDown);  // Saw 2
    rig.platform.popupEvents.virtualKey(kVKeyReturn);
    rig.open();

    EXPECT_EQ(rig.platform.popups, 1);
    ASSERT_EQ(rig.top.calls.size(), 1u);
    EXPECT_EQ(rig.top.calls[0].control, rig.sub) << "the submenu is the control";
    EXPECT_EQ(rig.top.calls[0].current, 1) << "the pick was set before the listener was told";
    EXPECT_TRUE(rig.subListener.calls.empty()) << "the submenu's own listener is not told";
    EXPECT_EQ(rig.menu->getCurrent(), 0) << "the top menu keeps its entry";
    // Exactly one edit is opened and closed around the pick. As both menus have tag 77, this
    // doesn't show which of them reported it; the control checked above does.
    EXPECT_EQ(rig.host.calls, (std::vector<std::string>{"begin 77", "end 77"}));
    EXPECT_FALSE(rig.menu->isPopupOpen());
    EXPECT_EQ(shots, 1);
}

TEST(GuiOptionMenuPopupTest, EscapeAnOutsideClickAGrabLossOrAnEndedStreamCancel) {
    for (int way = 0; way < 5; ++way) {
        MenuRig rig;
        auto& ev = rig.platform.popupEvents;
        // Up from Off at index 0 wraps to the last entry. With the highlight off the current
        // entry, a cancel that wrongly picked would show in the checks below.
        ev.virtualKey(kVKeyUp); // onto "Square": a Return now would pick it
        switch (way) {
        case 0:
            ev.virtualKey(kVKeyEscape);
            break;
        case 1:
            ev.press(CPoint(5, 5), kLButton);
            break;
        case 2:
            ev.cancel();
            break;
        case 3:
            ev.endAfterScript(true);
            break;
        case 4:
            break; // never answers again: the silence limit ends it
        }
        // In ways 0 to 2 the Return is bait: if the popup read on after its cancel, the event
        // would be consumed and the pending count below would be 0 instead of 1.
        if (way < 3)
            ev.virtualKey(kVKeyReturn); // never read: the popup is gone
        else
            ev.push(CInputEvent{}); // a motion nowhere, so the script has something left
        rig.open();
        EXPECT_TRUE(rig.top.calls.empty()) << "way " << way;
        EXPECT_EQ(rig.menu->getCurrent(), 0);
        EXPECT_FALSE(rig.menu->isPopupOpen());
        if (way < 3) {
            EXPECT_EQ(ev.pending(), 1u) << "way " << way << ": read on after it ended";
        }
    }
}

TEST(GuiOptionMenuPopupTest, AZeroPollTimeStillEndsASilentPopup) {
    // Ends what would otherwise never end.
    struct Bounded : gui::CScriptedEventStream {
        int reads = 0;
        // Gives up after 1000 reads, so a popup that never times out fails the test instead of
        // hanging it.
        CReadResult read(CInputEvent& e, uint32_t timeoutMs) override {
            return ++reads > 1000 ? CReadResult::kEnded : CScriptedEventStream::read(e, timeoutMs);
        }
    } silent;
    MenuRig rig;
    COptionMenuPopup popup(rig.menu, CRect(0, 0, 800, 600), CRect(140, 80, 200, 92));
    // Poll time 0 with a silence limit of 100. Adding up poll times alone would stay at 0 for
    // good, so each empty read has to count for at least 1.
    popup.run(silent, {}, 0, 100);
    EXPECT_TRUE(popup.isDone());
    // This check is the one that tells the limit from the rescue: a popup ended by the stream's
    // kEnded would also be done, but only after 1001 reads.
    EXPECT_LE(silent.reads, 100) << "the silence limit never came";
}

TEST(GuiOptionMenuPopupTest, PointerNavigationOpensSubmenusAndPicks) {
    MenuRig rig;
    // The second rectangle is the menu's (40, 30)-(100, 42) moved by FakePlatform's origin of
    // (100, 50). Here the test calls the popup's handlers directly, with no event stream.
    auto popup = rig.menu->createPopup(CRect(0, 0, 800, 600), CRect(140, 80, 200, 92));
    ASSERT_EQ(popup->levelCount(), 1);
    // A copy, so it keeps the state at opening while later events change the popup's levels.
    const COptionMenuPopup::Level top = popup->level(0);
    EXPECT_EQ(top.rect.left, 140);
    EXPECT_EQ(top.rect.top, 92) << "opens under the menu";
    EXPECT_EQ(top.highlighted, 0) << "on the current entry";
    // entryRect is relative to its level, while the mouse handlers take the coordinates the level
    // rectangles are in, so the level's corner is added.
    auto centre = [&](int level, int entry) {
        CRect r = popup->entryRect(level, entry);
        const CRect lr = popup->level(level).rect;
        r.offset(lr.left, lr.top);
        return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    };
    popup->onMouseMoved(centre(0, 1), 0);
    ASSERT_EQ(popup->levelCount(), 2) << "hovering a submenu entry opens it";
    EXPECT_GE(popup->level(1).rect.left, top.rect.right - 2) << "to the right";
    popup->onMouseDown(centre(0, 2), kLButton); // the separator: nothing
    EXPECT_FALSE(popup->isDone());
    popup->onMouseMoved(centre(0, 3), 0);
    EXPECT_EQ(popup->levelCount(), 1) << "moving to a plain entry closes the submenu";
    // Opens the submenu again, because the previous move closed it and the next line needs level 1
    // to find its entry.
    popup->onMouseMoved(centre(0, 1), 0);
    popup->onMouseDown(centre(1, 2), kLButton);
    ASSERT_TRUE(popup->isDone());
    // A finished popup only holds the pick; this call applies it to the submenu and tells the top
    // menu's listener.
    rig.menu->finishPopup(*popup, nullptr);
    ASSERT_EQ(rig.top.calls.size(), 1u);
    EXPECT_EQ(rig.top.calls[0].control, rig.sub);
    EXPECT_EQ(rig.sub->getCurrent(), 2);

    // No room below or to the right: above the menu, and the submenu to the left.
    auto cramped = rig.menu->createPopup(CRect(0, 0, 220, 110), CRect(150, 90, 210, 102));
    // The menu ends at 102 on a screen 110 high, leaving 8 pixels below it, so the popup must end
    // at or above the menu's top, 90.
    EXPECT_LE(cramped->level(0).rect.bottom, 90);
    // The earlier pick went to the submenu, so the top menu is still on Off and one Down reaches
    // Saw.
    cramped->onKeyDown(CKeyCode{0, kVKeyDown, 0});
    cramped->onKeyDown(CKeyCode{0, kVKeyRight, 0});
    ASSERT_EQ(cramped->levelCount(), 2);
    EXPECT_LE(cramped->level(1).rect.right, cramped->level(0).rect.left + 2);
    cramped->onKeyDown(CKeyCode{0, kVKeyLeft, 0});
    EXPECT_EQ(cramped->levelCount(), 1) << "Left closes the submenu";
}

TEST(GuiOptionMenuPopupTest, ManyEntriesGoIntoColumnsThatFitTheScreen) {
    CountedMenu m;
    for (int i = 0; i < 100; ++i)
        m.addEntry(("Entry " + std::to_string(i)).c_str());
    // Sets where the highlight starts, which the Right key check below counts from.
    m.setCurrent(5);
    const CRect screen(0, 0, 1000, 400);
    COptionMenuPopup popup(&m, screen, CRect(10, 10, 70, 22));
    const COptionMenuPopup::Level& l = popup.level(0);
    EXPECT_TRUE(screen.contains(l.rect));
    EXPECT_GT(l.columns, 1);
    EXPECT_GE(l.rows * l.columns, 100);
    // Entry rectangles are relative to the level, so they are held against the level's size placed
    // at (0, 0), not against its place on screen.
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(CRect(0, 0, l.rect.width(), l.rect.height()).contains(popup.entryRect(0, i)));
    // Entries run down a column before starting the next, so the entry with index `rows` heads the
    // second column.
    EXPECT_EQ(popup.entryRect(0, l.rows).top, popup.entryRect(0, 0).top) << "next column";
    popup.onKeyDown(CKeyCode{0, kVKeyRight, 0});
    EXPECT_EQ(popup.level(0).highlighted, 5 + l.rows) << "Right moves one column over";
    popup.onKeyDown(CKeyCode{0, kVKeyEnd, 0});
    EXPECT_EQ(popup.level(0).highlighted, 99);
    popup.onKeyDown(CKeyCode{0, kVKeyDown, 0});
    EXPECT_EQ(popup.level(0).highlighted, 0) << "wraps round";
}

// A level as a view of its own, for a window: its size is the level's, and it draws the level.
TEST(GuiOptionMenuPopupTest, ALevelDrawsAsAViewOfItsOwn) {
    MenuRig rig;
    COptionMenuPopup popup(rig.menu, CRect(0, 0, 800, 600), CRect(10, 10, 70, 22));
    const CRect r = popup.level(0).rect;
    auto* view = new COptionMenuPopupView(&popup, 0);
    EXPECT_EQ(view->getViewSize(), CRect(0, 0, r.width(), r.height()));
    CFrame* window = new CFrame(CRect(0, 0, r.width(), r.height()), nullptr, nullptr);
    window->addView(view);
    // Paints the view into the window's back buffer, which is compared below.
    window->idle();
    // drawLevel puts the level at the context's origin, as the view does in its window, so the two
    // can be compared pixel for pixel with no offset.
    CDrawContext direct(r.width(), r.height());
    popup.drawLevel(0, &direct);
    for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < r.width(); ++x)
            ASSERT_EQ(window->getBackBuffer()->getPixel(x, y), direct.getPixel(x, y))
                << x << "," << y;
    // Must come while the popup still exists, since the view the window holds was given a pointer
    // to it.
    window->forget();
}

// With style 1024 the current entry carries a check mark, drawn in the room left of the text.
TEST(GuiOptionMenuPopupTest, CheckStyleMarksTheCurrentEntry) {
    for (long style : {0L, kCheckStyle}) {
        CountedMenu m(nullptr, 0, style);
        m.addEntry("One");
        m.addEntry("Two");
        m.addEntry("Three");
        m.setCurrent(1);
        COptionMenuPopup popup(&m, CRect(0, 0, 400, 400), CRect(0, 0, 60, 12));
        // Moves from Two to Three, so that the marked entry is drawn without the highlight.
        popup.onKeyDown(CKeyCode{0, kVKeyDown, 0}); // the highlight away from the current entry
        const CRect lr = popup.level(0).rect;
        CDrawContext ctx(lr.width(), lr.height());
        popup.drawLevel(0, &ctx);
        for (int e = 0; e < 3; ++e) {
            CRect mark = popup.entryRect(0, e);
            mark.right = mark.left + COptionMenuPopup::kMarkWidth;
            // Read from each entry's own corner, because the highlighted entry may have another
            // ground than the rest. Any pixel in the mark column that differs from it counts as
            // ink.
            const CColor ground = ctx.getPixel(mark.left, mark.top);
            const bool inked = !gui_test::inkBounds(ctx, mark, ground).isEmpty();
            EXPECT_EQ(inked, style == kCheckStyle && e == 1) << "style " << style << " entry " << e;
        }
    }
}

// The closed face: the current entry's text inside the menu's rectangle, in the font colour;
// a transparent menu leaves the ground around the text alone.
TEST(GuiOptionMenuTest, TheClosedFaceShowsTheCurrentEntry) {
    constexpr CColor ground{20, 24, 40, 255};
    constexpr CColor ink{204, 219, 237, 255};
    for (bool transparent : {true, false}) {
        CountedMenu m;
        m.setViewSize(CRect(10, 5, 63, 16)); // a 53 x 11 menu
        m.setFont(kNormalFontSmall);
        m.setFontColor(ink);
        m.setBackColor(CColor{0, 80, 0, 255});
        m.setTransparency(transparent);
        m.addEntry("Sawtooth");
        CDrawContext ctx(80, 24);
        ctx.setFillColor(ground);
        ctx.fillRect(CRect(0, 0, 80, 24));
        m.draw(&ctx);
        const CColor surround = transparent ? ground : CColor{0, 80, 0, 255};
        EXPECT_FALSE(gui_test::inkOutside(ctx, CRect(10, 5, 63, 16), ground));
        // The corner pixel is taken to be free of text, so it shows whether the menu painted its
        // back colour or left the ground.
        EXPECT_EQ(ctx.getPixel(10, 5), surround);
        const CRect text = gui_test::inkBounds(ctx, CRect(10, 5, 63, 16), surround);
        EXPECT_GT(text.width(), 25) << "the entry's text is there";
        // The most inked pixel lies far along the way from the ground to the font colour.
        auto distance = [](CColor a, CColor b) {
            return std::abs(a.red - b.red) + std::abs(a.green - b.green) +
                   std::abs(a.blue - b.blue);
        };
        // Starts at distance 0 from the surround, so any inked pixel replaces it.
        CColor strongest = surround;
        for (int y = text.top; y < text.bottom; ++y)
            for (int x = text.left; x < text.right; ++x)
                if (distance(ctx.getPixel(x, y), surround) > distance(strongest, surround))
                    strongest = ctx.getPixel(x, y);
        // Antialiased strokes may never reach the full font colour, so a quarter of the way is
        // allowed. For the transparent menu the full distance is 184 + 195 + 197 = 576, so the
        // strongest pixel must be less than 144 from the ink.
        EXPECT_LT(distance(strongest, ink), distance(surround, ink) / 4)
            << "in the font colour: " << gui_test::describe(strongest);
        EXPECT_FALSE(m.isDirty());
    }
}

TEST(GuiOptionMenuTest, AMenuWithABackgroundPictureDrawsItUnderTheText) {
    // Has to be in place before the bitmap is made, as the bitmap gets its picture by id from this
    // source.
    gui_test::ImageShelf shelf;
    shelf.put(4, gui_test::makeCellPng(1, 2, 30, 13, gui_test::cellColour));
    auto* face = new CBitmap(4);
    COptionMenu m(CRect(0, 0, 30, 13), nullptr, 0, face);
    // Drops the creator's reference; the menu keeps its own and can still draw the picture.
    face->forget();
    m.setBackOffset(CPoint(0, 13)); // the lower half
    CDrawContext ctx(30, 13);
    m.draw(&ctx);
    // The picture is 30 x 26, and an offset of 13 selects its second cell, (40, 70, 190) rather
    // than (40, 30, 200). The menu has no entries, so no text covers the corners.
    EXPECT_EQ(ctx.getPixel(0, 0), gui_test::cellColour(0, 1));
    EXPECT_EQ(ctx.getPixel(29, 12), gui_test::cellColour(0, 1));
}

} // namespace
