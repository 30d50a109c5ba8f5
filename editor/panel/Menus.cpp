// Value-name menus with their submenus, the controller-assignment menu and the file-list menu.
#include "editor/panel/Menus.h"

#include "editor/panel/Dependency.h"
#include "framework/core/Clamp.h"
#include "framework/core/TextCopy.h"
#include "framework/host/Synth.h"
#include "framework/storage/FileList.h"

#include <algorithm>
#include <cstring>
#include <mutex>

CMenuBase::CMenuBase(const gui::CRect& size, gui::CControlListener* listener, long tag,
                     gui::CBitmap* background, gui::CBitmap* backgroundWhenOpen, long style)
    : gui::COptionMenu(size, listener, tag, background, backgroundWhenOpen, style) {
    // A menu without a picture of its own is made transparent, so the panel behind its text stays
    // visible; one with a picture covers its rectangle.
    setTransparency(background == nullptr);
}

// Submenus.

CSubMenuTr::CSubMenuTr(const gui::CRect& size, CControlListenerTr* listener, long tag,
                       gui::CBitmap* background, const gui::CColor& colour, long style,
                       int32_t firstValue, int32_t valueCount)
    : CMenuBase(size, listener, tag, background, nullptr, style), firstValue(firstValue),
      valueCount(valueCount) {
    setFont(gui::kNormalFontSmall);
    setFontColor(colour);
}

// Turns the submenu's entry back into a value of the whole parameter. valueCount holds maximum -
// minimum as buildSubMenu passes it, not a number of entries: with a range of 20, entry 2 of a
// group starting at value 5 gives 7 / 20 = 0.35.
float CSubMenuTr::getValue() const {
    if (valueCount < 1)
        return 0.f;
    const long current = getCurrent();
    // With no entry selected here, the value comes from the parent menu's wheel position, which is
    // why the parent must be this submenu's listener.
    if (current < 0) {
        const auto* parent = dynamic_cast<const CMenuWithSub*>(listener_);
        return parent ? parent->shownValue() : 0.f;
    }
    return static_cast<float>(current + firstValue) / static_cast<float>(valueCount);
}

void CSubMenuTr::setTitle(const char* text) {
    copyString(title, text, kTextSize);
}

// Plain value-name menus.

CMenuSimple::CMenuSimple(const gui::CRect& size, gui::CControlListener* listener, long tag,
                         Synth* synth, const gui::CColor& colour, bool drawText,
                         gui::CBitmap* background, gui::CBitmap* backgroundWhenOpen, long style,
                         bool build)
    : CMenuBase(size, listener, tag, background, backgroundWhenOpen, style), synth(synth),
      drawText(drawText) {
    if (!synth)
        return;
    setFont(gui::kNormalFontSmall);
    setFontColor(colour);
    if (build)
        CMenuSimple::buildEntries();
}

// Starts from a fresh definition, so nothing of an earlier one survives a lookup that fills
// nothing in. The width is the fixed number of characters per name; holding it below kTextSize
// leaves room for the terminator in the text buffers.
bool CMenuSimple::readDefinition() {
    definition = ParameterDefinition{};
    synth->getParameterDefinition(static_cast<int32_t>(tag_), definition);
    return definition.listText && definition.width >= 1 && definition.width < kTextSize;
}

int32_t CMenuSimple::listedValues() const {
    if (!definition.listText || definition.width < 1 || definition.width >= kTextSize)
        return 0;
    // Counted in 64 bits because the full int range would overflow 32. Both ends count, so 0..7
    // lists 8 values; a reversed range lists none, and kMaxValues caps the count because
    // CMenuWithSub's tables have that size.
    const int64_t n = static_cast<int64_t>(definition.maximum) - definition.minimum + 1;
    return static_cast<int32_t>(std::clamp<int64_t>(n, 0, kMaxValues));
}

// Points item into the list text without a terminator, so callers must go by the returned length.
// With width 8, value 2 covers characters 16 to 23; if the text ends after 20 characters, the
// length is 4.
int32_t CMenuSimple::itemLength(int32_t v, const char*& item) const {
    item = definition.listText;
    if (v < 0 || v >= listedValues())
        return 0;
    // Bounded by the list text's real end: a list text may be shorter than its range.
    const size_t start = static_cast<size_t>(v) * static_cast<size_t>(definition.width);
    const size_t end = strnlen(definition.listText, start + static_cast<size_t>(definition.width));
    if (end <= start)
        return 0;
    item = definition.listText + start;
    return static_cast<int32_t>(end - start);
}

bool CMenuSimple::addNameEntry(gui::COptionMenu* target, int32_t v, long position, int32_t skip) {
    if (!target || v < 0 || position < 0 || v >= listedValues())
        return false;
    const char* item = nullptr;
    const int32_t length = itemLength(v, item);
    // A skip of the whole item leaves an empty name, so that the entries stay in step with the
    // values.
    skip = std::clamp(skip, 0, length);
    // The name is copied because it has to be terminated, trimmed and altered. "LFO$1" reads "LFO
    // 1" as a plain entry, or "1" with a skip of 4.
    char text[kTextSize];
    const int32_t n = std::min(length - skip, kTextSize - 1);
    std::memcpy(text, item + skip, static_cast<size_t>(n));
    text[n] = 0;
    trimTrailingBlanks(text);
    if (char* dollar = std::strchr(text, '$'))
        *dollar = ' ';
    return target->addEntry(text, position);
}

bool CMenuSimple::addNameEntry(gui::COptionMenu* target, int32_t v, long position) {
    return addNameEntry(target, v, position, 0);
}

// Adds one entry per listed value in order, so an entry's index equals its value less the minimum;
// selectParameterValue and getValue rely on that. If the definition cannot be used, the entries
// already there stay.
void CMenuSimple::buildEntries() {
    if (!synth || !readDefinition())
        return;
    removeAllEntry();
    for (int32_t v = 0; v < listedValues(); ++v)
        addNameEntry(this, v, v);
    selectParameterValue();
}

// The plug-in's integer counts from the parameter's minimum: with a minimum of 1, the value 3
// selects entry 2. A value without an entry leaves the selection alone.
void CMenuSimple::selectParameterValue() {
    const int64_t c = static_cast<int64_t>(synth->getParameterInt(static_cast<int32_t>(tag_))) -
                      definition.minimum;
    if (c < 0 || c >= getNbEntries())
        return;
    setCurrent(static_cast<long>(c));
    checkEntryAlone(static_cast<long>(c));
}

// The 0.1 guards against rounding: a product that comes out just under a whole number would
// otherwise fall to the entry below when cut to an index. A range of 10 at x = 0.3 passes about
// 3.1, meaning entry 3.
void CMenuSimple::setNormalizedValue(float x) {
    setValue(static_cast<float>(span()) * clampNaNToLow(x, 0.f, 1.f) + 0.1f);
}

void CMenuSimple::draw(gui::CDrawContext* context) {
    if (drawText)
        gui::COptionMenu::draw(context);
    // Cleared even when no text is drawn, since the menu would otherwise stay marked for drawing.
    setDirty(false);
}

float CMenuSimple::getValue() const {
    const long current = getCurrent(); // -1 while the menu is empty
    if (span() <= 0 || current < 0)
        return 0.f;
    return static_cast<float>(current) / static_cast<float>(span());
}

// Value-name menus with submenus.

CMenuWithSub::CMenuWithSub(const gui::CRect& size, gui::CControlListener* listener, long tag,
                           Synth* synth, const gui::CColor& colour, bool drawText,
                           gui::CBitmap* background, gui::CBitmap* backgroundWhenOpen, long style,
                           bool stripPrefix)
    : CMenuSimple(size, listener, tag, synth, colour, drawText, background, backgroundWhenOpen,
                  style & ~gui::kCheckStyle, false),
      menuColour(colour), stripPrefix(stripPrefix) {
    // buildEntries returns early without a plug-in or a usable list text, so the tables get their
    // defaults here first. The base class was told not to build, because its entries would bypass
    // these tables.
    clearTables();
    CMenuWithSub::buildEntries();
}

CMenuWithSub::~CMenuWithSub() {
    for (int32_t i = 0; i < submenuCount; ++i)
        submenus[i]->forget();
}

// The defaults put each value in the main menu with no entry: -1 in valueEntry makes selectValue
// fail, and -1 in entryValue is read as 0 by getValue.
void CMenuWithSub::clearTables() {
    for (int32_t i = 0; i < kMaxValues; ++i) {
        valueMenu[i] = this;
        entryValue[i] = -1.f;
        valueEntry[i] = -1;
    }
    // The main menu's entries hold references of their own; these are the menu's.
    for (int32_t i = 0; i < submenuCount; ++i) {
        submenus[i]->forget();
        submenus[i] = nullptr;
    }
    entryCount = mainEntryCount = submenuCount = 0;
}

// wheelPosition is the value being shown, counted from the minimum, whether its entry lies in the
// main menu or in a submenu.
float CMenuWithSub::shownValue() const {
    return span() > 0 ? static_cast<float>(wheelPosition) / static_cast<float>(span()) : 0.f;
}

gui::COptionMenu* CMenuWithSub::menuOfValue(int32_t v) const {
    return v >= 0 && v < listedValues() ? valueMenu[v] : nullptr;
}

// The length of the text before the first "$": 3 for "LFO$1". A name without "$" and one that
// begins with it both give 0, which means no group.
int32_t CMenuWithSub::groupPrefixLength(int32_t v) const {
    const char* item = nullptr;
    const int32_t length = itemLength(v, item);
    const void* dollar = length > 0 ? std::memchr(item, '$', static_cast<size_t>(length)) : nullptr;
    return dollar ? static_cast<int32_t>(static_cast<const char*>(dollar) - item) : 0;
}

// Compares neighbours only, so a group is an unbroken run of values; the same prefix further down
// the list starts another submenu. "LFO$1" and "LFO$2" match on their first four characters, the
// "$" included.
bool CMenuWithSub::sameGroupAsNext(int32_t v, int32_t n) const {
    if (v < 0 || v + 1 >= n)
        return false;
    const int32_t g = groupPrefixLength(v);
    if (g <= 0)
        return false;
    const char* a = nullptr;
    const char* b = nullptr;
    itemLength(v, a);
    // The next name must have its "$" where this one has: a name that only begins with the
    // prefix is no member of the group.
    return itemLength(v + 1, b) > g && std::memcmp(a, b, static_cast<size_t>(g) + 1) == 0;
}

void CMenuWithSub::setSubMenuTitle(CSubMenuTr* submenu, int32_t v, int32_t length) {
    if (!submenu)
        return;
    const char* item = nullptr;
    // The prefix length is held to the name's real length and to the buffer, so the copy stays
    // within both.
    const int32_t n = std::clamp(std::min(length, itemLength(v, item)), 0, kTextSize - 1);
    char text[kTextSize];
    std::memcpy(text, item, static_cast<size_t>(n));
    text[n] = 0;
    submenu->setTitle(text);
}

// Takes the whole group starting at i and leaves i on the first value after it: a group at 4, 5
// and 6 gets submenu entries 0, 1 and 2, and i ends at 7. Stripping drops the prefix together with
// its "$".
CSubMenuTr* CMenuWithSub::buildSubMenu(int32_t& i, int32_t n, int32_t prefixLength, bool strip) {
    // A submenu that could not be kept would never be freed.
    if (submenuCount >= kMaxSubMenus)
        return nullptr;
    const int32_t f = i;
    // Despite its name this is the divisor for the submenu's normalised value, held to what an
    // int32_t can carry.
    const auto valueCount = static_cast<int32_t>(std::min<int64_t>(span(), INT32_MAX));
    auto* submenu = new CSubMenuTr(getViewSize(), this, tag_, getBackground(), menuColour,
                                   getStyle(), f, valueCount);
    bool more = true;
    while (more && i < n) {
        addNameEntry(submenu, i, i - f, strip ? prefixLength + 1 : 0);
        more = sameGroupAsNext(i, n);
        ++i;
    }
    // The reference from the creation is kept here until clearTables or the destructor gives it
    // back.
    submenus[submenuCount++] = submenu;
    return submenu;
}

void CMenuWithSub::addNextEntry(int32_t& i, int32_t n) {
    // Saved because buildSubMenu moves i past the group, while the title and the entry's value
    // come from its first member.
    const int32_t first = i;
    const int32_t g = groupPrefixLength(i);
    // Past the 32nd group, the members of a group are plain entries.
    if (CSubMenuTr* submenu =
            sameGroupAsNext(i, n) ? buildSubMenu(i, n, g, stripPrefix) : nullptr) {
        setSubMenuTitle(submenu, first, g);
        if (addEntry(submenu, submenu->getTitle())) {
            // The submenu's entry stands for the first value of its group.
            entryValue[mainEntryCount++] = span() > 0 ? static_cast<float>(first) / span() : 0.f;
            ++entryCount;
        }
        return;
    }
    if (addNameEntry(this, i, entryCount))
        ++entryCount;
    // i moves on even when the entry was refused; the loop in buildEntries would not end
    // otherwise.
    ++i;
}

bool CMenuWithSub::addNameEntry(gui::COptionMenu* target, int32_t v, long position, int32_t skip) {
    if (!CMenuSimple::addNameEntry(target, v, position, skip))
        return false;
    // Recorded only once the entry exists. Entries in a submenu set just valueMenu, since their
    // position follows from the submenu's first value; main entries also fill both index tables.
    valueMenu[v] = target;
    if (target == this && mainEntryCount < kMaxValues) {
        // v / (maximum - minimum); a list of one value has only the value 0.
        entryValue[mainEntryCount] = span() > 0 ? static_cast<float>(v) / span() : 0.f;
        valueEntry[v] = mainEntryCount++;
    }
    return true;
}

bool CMenuWithSub::addNameEntry(gui::COptionMenu* target, int32_t v, long position) {
    return CMenuWithSub::addNameEntry(target, v, position, 0);
}

// For "Off", "LFO$1", "LFO$2", "Env" the main menu gets three entries, Off, LFO and Env, with the
// values 0, 1/3 and 1. Values 1 and 2 belong to the submenu, and value 3 is main entry 2.
void CMenuWithSub::buildEntries() {
    if (!synth || !readDefinition())
        return;
    removeAllEntry();
    clearTables();
    const int32_t n = listedValues();
    int32_t i = 0;
    while (i < n)
        addNextEntry(i, n);
    // Without values the clamp below would have an upper bound of -1, under its lower one.
    if (n == 0)
        return;
    // The value is an index into the values, not into the main menu's entries.
    const int64_t c = static_cast<int64_t>(synth->getParameterInt(static_cast<int32_t>(tag_))) -
                      definition.minimum;
    // Unlike the plain menu, a value outside the list is held to its nearest end, so there is a
    // value to show.
    wheelPosition = static_cast<int32_t>(std::clamp<int64_t>(c, 0, n - 1));
    if (gui::COptionMenu* menu = selectValue(wheelPosition))
        menu->checkEntryAlone(menu->getCurrent());
}

gui::COptionMenu* CMenuWithSub::selectValue(int32_t v) {
    gui::COptionMenu* menu = menuOfValue(v);
    if (!menu)
        return nullptr;
    // Groups shift the main menu's entries, so these need the table; in a submenu the entry is the
    // distance from its first value.
    const long entry =
        menu == this ? valueEntry[v] : v - static_cast<CSubMenuTr*>(menu)->getFirstValue();
    menu->setValue(static_cast<float>(entry));
    // Reading the selection back tells callers whether the menu took the entry; null means nothing
    // was selected.
    return entry >= 0 && menu->getCurrent() == entry ? menu : nullptr;
}

void CMenuWithSub::setNormalizedValue(float x) {
    // The selection may change only a submenu, whose text this menu draws, so the menu marks
    // itself.
    setDirty();
    if (span() > 0) {
        // Held to the last value listed before it becomes an index: the position in a range
        // wider than an int would not fit one.
        const float v = static_cast<float>(span()) * clampNaNToLow(x, 0.f, 1.f) + 0.1f;
        const auto last = static_cast<float>(std::max(0, listedValues() - 1));
        wheelPosition = static_cast<int32_t>(std::min(v, last));
    }
    selectValue(wheelPosition);
}

void CMenuWithSub::draw(gui::CDrawContext* context) {
    gui::COptionMenu* menu = menuOfValue(wheelPosition);
    // The submenu was made with this menu's rectangle, picture and colour, so its current name
    // appears exactly where this menu's text would.
    if (drawText && menu && menu != this) {
        menu->draw(context);
        setDirty(false);
        return;
    }
    CMenuSimple::draw(context);
}

bool CMenuWithSub::onWheel(gui::CDrawContext* context, const gui::CPoint& where, float distance) {
    (void)where;
    // Only the direction counts: one event moves one value, passing through the members of a group
    // instead of jumping over their submenu.
    if (distance > 0.f)
        ++wheelPosition;
    else if (distance < 0.f)
        --wheelPosition;
    // An index into the values: 0 is the minimum.
    wheelPosition = std::clamp(wheelPosition, 0, std::max(0, listedValues() - 1));
    beginEdit();
    // A value whose entry could not be selected sends nothing.
    if (gui::COptionMenu* menu = selectValue(wheelPosition); menu && listener_)
        listener_->valueChanged(context, menu);
    setDirty();
    endEdit();
    return true;
}

// A lookup, since an entry's index is not its value once groups exist; a submenu's entry gives the
// first value of its group.
float CMenuWithSub::getValue() const {
    const long current = getCurrent(); // -1 while the menu is empty
    if (current < 0 || current >= kMaxValues)
        return 0.f;
    return std::max(0.f, entryValue[current]);
}

void CMenuWithSub::setFontColor(const gui::CColor& colour) {
    gui::COptionMenu::setFontColor(colour);
    // Kept for submenus built later; those that exist are recoloured too, because they draw the
    // shown name for this menu.
    menuColour = colour;
    for (int32_t i = 0; i < submenuCount; ++i)
        submenus[i]->setFontColor(colour);
}

// The controller-assignment menu.

CMenuHVX::CMenuHVX(const gui::CRect& size, gui::CControlListener* listener, long tag, Synth* synth,
                   const gui::CColor& colour)
    : CMenuWithSub(size, listener, tag, synth, colour, false, nullptr, nullptr, 0, false) {}

CMenuHVX::~CMenuHVX() {
    if (stateImage)
        stateImage->forget();
}

void CMenuHVX::setStateImage(gui::CBitmap* image) {
    // The new image is taken before the old one is released, so setting the same image again
    // cannot drop its last reference in between.
    if (image)
        image->remember();
    if (stateImage)
        stateImage->forget();
    stateImage = image;
    setDirty();
}

void CMenuHVX::draw(gui::CDrawContext* context) {
    if (stateImage) {
        // The entry, not the normalised value: every mode after "Off" lights the menu.
        const bool off = getCurrent() <= 0;
        // The two states lie one above the other, each as high as the menu: at a height of 13, the
        // lit state is read from row 13 down.
        stateImage->draw(context, size_, gui::CPoint(0, off ? 0 : size_.height()));
    }
    setDirty(false);
}

// The file-list menu.

CMenuFileList::CMenuFileList(const gui::CRect& size, gui::CControlListener* listener, long tag,
                             gui::CBitmap* background, FileList_c* lists, int32_t part,
                             Synth* synth, const char* emptyText)
    : CMenuBase(size, listener, tag, background, nullptr, gui::kCheckStyle), lists(lists),
      part(part), synth(synth) {
    // The parameter hides the member of the same name, hence this->. The text is copied, so the
    // caller's string need not outlive the call.
    copyString(this->emptyText, emptyText, kTextSize);
}

void CMenuFileList::reload(int32_t selected) {
    if (!lists || !synth)
        return;
    // Idle's selections rescan the lists, on the idle timer's thread where the host gives none.
    std::lock_guard<Lock_c> listsStill(synth->getPluginLock());
    const FileList_c* list = lists;
    // A negative part follows the current part, with lists as an array of one list per part;
    // otherwise lists is used as given. The inner maximum keeps the clamp's bounds in order when
    // there are no parts.
    if (part < 0)
        list += std::clamp(synth->getCurrentPart(), 0, std::max(0, synth->getPartCount() - 1));
    removeAllEntry();
    const int32_t count = list->getCount();
    if (count <= 0)
        addEntry(emptyText);
    for (int32_t i = 0; i < count; ++i) {
        // A missing name still gets an entry, so that entry indices stay equal to list indices for
        // the selection below.
        const char* name = list->getName(i);
        addEntry(name ? name : "unknown");
    }
    // A selection beyond the list (a program past its files) lists them all and checks none; the
    // empty text stands for the first entry.
    if (selected < 0 || selected >= getNbEntries())
        return;
    setCurrent(selected);
    checkEntryAlone(selected);
}
