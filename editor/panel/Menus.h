// The editor's pop-up menus: option menus of the toolkit that the plug-in fills.
//
// A value-name menu (CMenuSimple, CMenuWithSub) lists the value names of a list parameter, whose
// list text is a row of fixed-width items, and selects the parameter's current value. A run of
// two or more consecutive names that share the prefix before their "$" goes into a submenu
// (CSubMenuTr) titled by the prefix; any other "$" shows as a blank. The controller-assignment
// menu (CMenuHVX) draws a two-state picture instead of text. The file-list menu (CMenuFileList)
// lists the names of a preset or bank list.
//
// Entries of the main menu are appended in value order, a submenu taking one entry for its whole
// group, so main-menu entry k always stands for entryValue[k] and the toolkit's current entry
// reads back as the value it shows.
//
// Threads: the host's GUI thread, as the toolkit. A file-list menu reads its list under the
// plug-in lock: idle rescans the lists, on the idle timer's thread where the host gives no idle.
#pragma once

#include "editor/framework/ControlListenerTr.h"
#include "framework/core/Rates.h"
#include "framework/params/Parameter.h"
#include "platform/gui/OptionMenu.h"

#include <cstdint>

class FileList_c;
class Synth;

// Transparent while it has no background picture.
class CMenuBase : public gui::COptionMenu {
public:
    CMenuBase(const gui::CRect& size, gui::CControlListener* listener, long tag,
              gui::CBitmap* background = nullptr, gui::CBitmap* backgroundWhenOpen = nullptr,
              long style = 0);

protected:
    int32_t valueOffset = 0;
};

// One group of a CMenuWithSub: its entries are the values firstValue, firstValue + 1, ...
class CSubMenuTr : public CMenuBase {
public:
    // valueCount: the parent's maximum - minimum, the divisor of the value this menu sends.
    CSubMenuTr(const gui::CRect& size, CControlListenerTr* listener, long tag,
               gui::CBitmap* background, const gui::CColor& colour, long style, int32_t firstValue,
               int32_t valueCount);

    // The picked value, normalised; without a current entry, the value its parent shows, so
    // that sending it changes nothing.
    float getValue() const override;

    void setTitle(const char* text);
    const char* getTitle() const { return title; }
    int32_t getFirstValue() const { return firstValue; }

private:
    char title[kTextSize] = {};
    int32_t firstValue;
    int32_t valueCount;
};

class CMenuSimple : public CMenuBase {
public:
    // With a synth: font 4 and the colour, and built at once when `build` is set.
    CMenuSimple(const gui::CRect& size, gui::CControlListener* listener, long tag, Synth* synth,
                const gui::CColor& colour, bool drawText, gui::CBitmap* background,
                gui::CBitmap* backgroundWhenOpen, long style, bool build);

    // x (clamped into 0..1) as the entry of its value.
    virtual void setNormalizedValue(float x);
    // Value v's name (its "$" as a blank, trailing blanks cut), leaving out the first `skip`
    // characters of its item, as entry `position` of `target`. False when nothing was added:
    // a value outside the list, a negative position, or a full menu.
    virtual bool addNameEntry(gui::COptionMenu* target, int32_t v, long position, int32_t skip);
    virtual bool addNameEntry(gui::COptionMenu* target, int32_t v, long position);
    // One entry per value from the tag's parameter; the parameter's value current and checked.
    virtual void buildEntries();

    // Only when the menu draws its text.
    void draw(gui::CDrawContext* context) override;
    // The current entry's value normalised; 0 while the menu is empty.
    float getValue() const override;

    // At most this many values are listed: the toolkit's limit of entries, and the tables'.
    static constexpr int32_t kMaxValues = gui::kMaxMenuEntries;

protected:
    // Reads the definition; false when it lists nothing (no list text, an item width outside
    // 1..319).
    bool readDefinition();
    // maximum - minimum.
    int64_t span() const { return static_cast<int64_t>(definition.maximum) - definition.minimum; }
    // How many values are listed: maximum - minimum + 1, at most kMaxValues.
    int32_t listedValues() const;
    // Value v's item: where it starts in the list text and how many of its characters the list
    // text really holds (fewer than the width at a short list text's end).
    int32_t itemLength(int32_t v, const char*& item) const;
    // The parameter's integer value as an entry index, after the entries are made.
    void selectParameterValue();

    Synth* synth;
    bool drawText;
    ParameterDefinition definition;
};

class CMenuWithSub : public CMenuSimple, public CControlListenerTr {
public:
    static constexpr int32_t kMaxSubMenus = 32;

    CMenuWithSub(const gui::CRect& size, gui::CControlListener* listener, long tag, Synth* synth,
                 const gui::CColor& colour, bool drawText, gui::CBitmap* background,
                 gui::CBitmap* backgroundWhenOpen, long style, bool stripPrefix);
    ~CMenuWithSub() override;

    // The position of the first "$" in value v's item; 0 when it has none.
    virtual int32_t groupPrefixLength(int32_t v) const;
    virtual void setSubMenuTitle(CSubMenuTr* submenu, int32_t v, int32_t length);
    // Values v and v + 1 (below n) share the prefix before value v's "$", and that "$".
    virtual bool sameGroupAsNext(int32_t v, int32_t n) const;
    // The group that starts at value i in a submenu of its own; i goes past the group. Null,
    // with i where it was, once kMaxSubMenus submenus exist.
    virtual CSubMenuTr* buildSubMenu(int32_t& i, int32_t n, int32_t prefixLength, bool strip);
    // The entry or submenu for value i; i goes past what it took.
    virtual void addNextEntry(int32_t& i, int32_t n);

    void setNormalizedValue(float x) override;
    bool addNameEntry(gui::COptionMenu* target, int32_t v, long position, int32_t skip) override;
    bool addNameEntry(gui::COptionMenu* target, int32_t v, long position) override;
    void buildEntries() override;

    // When the shown value lives in a submenu, the submenu draws its entry.
    void draw(gui::CDrawContext* context) override;
    // One value up or down, selected where it lives; the listener is told with that menu.
    bool onWheel(gui::CDrawContext* context, const gui::CPoint& where, float distance) override;
    using gui::COptionMenu::onWheel;
    float getValue() const override;
    void setFontColor(const gui::CColor& colour) override;

    // The submenus ask their parent for nothing.
    void valueChanged(gui::CDrawContext*, gui::CControl*) override {}

    // The value last selected by setNormalizedValue or the wheel, normalised.
    float shownValue() const;
    int32_t getSubMenuCount() const { return submenuCount; }
    // The menu that holds value v's entry (itself or a submenu); null outside the list.
    gui::COptionMenu* menuOfValue(int32_t v) const;
    int32_t getWheelPosition() const { return wheelPosition; }

protected:
    void clearTables();
    // Value v selected in the menu that holds it.
    gui::COptionMenu* selectValue(int32_t v);

    CSubMenuTr* submenus[kMaxSubMenus] = {};
    gui::COptionMenu* valueMenu[kMaxValues] = {};
    float entryValue[kMaxValues] = {};
    int32_t valueEntry[kMaxValues] = {};
    int32_t entryCount = 0;
    int32_t mainEntryCount = 0;
    int32_t submenuCount = 0;
    gui::CColor menuColour;
    bool stripPrefix;
    int32_t wheelPosition = 0;
};

// The controller-assignment menu: the upper half of its picture while the mode is the first
// ("Off"), the lower half for every other mode.
class CMenuHVX : public CMenuWithSub {
public:
    CMenuHVX(const gui::CRect& size, gui::CControlListener* listener, long tag, Synth* synth,
             const gui::CColor& colour);
    ~CMenuHVX() override;

    void setStateImage(gui::CBitmap* image);
    void draw(gui::CDrawContext* context) override;

private:
    gui::CBitmap* stateImage = nullptr;
};

class CMenuFileList : public CMenuBase {
public:
    // part -1: the entry of `lists` for the plug-in's current part; otherwise lists[0].
    CMenuFileList(const gui::CRect& size, gui::CControlListener* listener, long tag,
                  gui::CBitmap* background, FileList_c* lists, int32_t part, Synth* synth,
                  const char* emptyText);

    // Every name of the list, entry `selected` current and checked; an empty list shows the
    // empty text. A selection outside the list checks nothing.
    virtual void reload(int32_t selected);

private:
    FileList_c* lists;
    int32_t part;
    Synth* synth;
    char emptyText[kTextSize] = {};
};
