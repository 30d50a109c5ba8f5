// Option menus: entries, the closed face, and the popup's layout, drawing and navigation.
#include "platform/gui/OptionMenu.h"

#include <algorithm>
#include <cstring>

namespace gui {

namespace {
constexpr CColor kPopupBack{34, 39, 48, 255};
constexpr CColor kPopupBorder{112, 124, 140, 255};
constexpr CColor kPopupText{226, 231, 238, 255};
constexpr CColor kPopupHighlight{62, 100, 152, 255};
constexpr CColor kPopupHighlightText{255, 255, 255, 255};
constexpr CColor kPopupSeparator{82, 90, 104, 255};
} // namespace

COptionMenu::COptionMenu(const CRect& size, CControlListener* listener, long tag,
                         CBitmap* background, CBitmap* backgroundWhenOpen, long style)
    : CControl(size, listener, tag, background), style_(style),
      backgroundWhenOpen_(backgroundWhenOpen) {
    // The open face is shared, so the menu takes a reference here and gives it back in the
    // destructor.
    if (backgroundWhenOpen_)
        backgroundWhenOpen_->remember();
    // setCurrentIndex keeps value_ equal to the current index, and -1 stands for no current entry.
    value_ = -1.f;
}

COptionMenu::~COptionMenu() {
    for (Entry& e : entries_)
        releaseEntry(e);
    if (backgroundWhenOpen_)
        backgroundWhenOpen_->forget();
}

// Gives back the reference addEntry took on a submenu. Clearing the pointer makes a second call
// harmless.
void COptionMenu::releaseEntry(Entry& entry) {
    if (entry.submenu)
        entry.submenu->forget();
    entry.submenu = nullptr;
}

// Changes the index and the control's value together, so the two cannot drift apart. The range is
// not checked and the view is not marked dirty; both are left to the callers.
void COptionMenu::setCurrentIndex(long index) {
    current_ = index;
    value_ = static_cast<float>(index);
}

bool COptionMenu::insert(Entry entry, long index) {
    if (getNbEntries() >= kMaxMenuEntries)
        return false;
    const long n = getNbEntries();
    // An index outside the present entries, such as -1, appends.
    if (index < 0 || index >= n) {
        entries_.push_back(std::move(entry));
    } else {
        entries_.insert(entries_.begin() + index, std::move(entry));
        // The current entry stays the same one: in A, B, C with B current, an insert at 0 moves
        // the index from 1 to 2.
        if (current_ >= index)
            setCurrentIndex(current_ + 1);
    }
    // The first entry of an empty menu becomes current, unless it is a separator. Later entries do
    // not, even if that first one was a separator.
    if (current_ < 0 && !entries_.back().separator && n == 0)
        setCurrentIndex(0);
    setDirty();
    return true;
}

bool COptionMenu::addEntry(const char* text, long index) {
    Entry e;
    e.text = text ? text : "";
    return insert(std::move(e), index);
}

bool COptionMenu::addEntry(COptionMenu* submenu, const char* title) {
    // The limit is tested here as well as in insert, before the reference is taken; a refusal
    // inside insert would leave that reference with no owner. A menu may not hold itself, or its
    // count would never reach zero.
    if (!submenu || submenu == this || getNbEntries() >= kMaxMenuEntries)
        return false;
    Entry e;
    e.text = title ? title : "";
    submenu->remember();
    e.submenu = submenu;
    return insert(std::move(e), -1);
}

bool COptionMenu::addSeparator(long index) {
    Entry e;
    e.separator = true;
    return insert(std::move(e), index);
}

bool COptionMenu::removeEntry(long index) {
    if (index < 0 || index >= getNbEntries())
        return false;
    releaseEntry(entries_[static_cast<size_t>(index)]);
    entries_.erase(entries_.begin() + index);
    // Of three entries with index 2 current, removing entry 0 or entry 2 gives 1. Removing a
    // current entry that is not the last keeps the index, so the entry after it becomes current.
    if (entries_.empty())
        setCurrentIndex(-1);
    else if (current_ > index || current_ >= getNbEntries())
        setCurrentIndex(current_ - 1);
    setDirty();
    return true;
}

bool COptionMenu::removeAllEntry() {
    std::vector<Entry> old;
    // The menu is already empty and has no current entry when the submenus are let go.
    old.swap(entries_);
    setCurrentIndex(-1);
    for (Entry& e : old)
        releaseEntry(e);
    setDirty();
    return true;
}

// Returns -1 and leaves `text` alone when there is no current entry. Otherwise `text`, if given,
// needs the room getEntry asks for. With A, separator, B and B current, the result is 2 counting
// separators and 1 without them.
long COptionMenu::getCurrent(char* text, bool countSeparator) const {
    if (current_ < 0 || current_ >= getNbEntries())
        return -1;
    if (text)
        getEntry(current_, text);
    if (countSeparator)
        return current_;
    long index = 0;
    for (long i = 0; i < current_; ++i)
        if (!entries_[static_cast<size_t>(i)].separator)
            ++index;
    return index;
}

bool COptionMenu::setCurrent(long index, bool countSeparator) {
    long absolute = index;
    if (!countSeparator) {
        // The reverse of getCurrent: in A, separator, B, index 1 without separators finds absolute
        // entry 2. An index that is negative or too large leaves -1 and is refused below.
        absolute = -1;
        long seen = 0;
        for (long i = 0; i < getNbEntries(); ++i) {
            if (entries_[static_cast<size_t>(i)].separator)
                continue;
            if (seen++ == index) {
                absolute = i;
                break;
            }
        }
    }
    if (absolute < 0 || absolute >= getNbEntries() || isSeparator(absolute))
        return false;
    setCurrentIndex(absolute);
    return true;
}

// The pointer belongs to the entry's own string; it must not be kept across a change to the
// entries.
const char* COptionMenu::getEntryText(long index) const {
    if (index < 0 || index >= getNbEntries())
        return nullptr;
    return entries_[static_cast<size_t>(index)].text.c_str();
}

bool COptionMenu::getEntry(long index, char* text) const {
    const char* t = getEntryText(index);
    if (!t || !text)
        return false;
    // strncpy fills the rest of the 255 bytes with zeros, so the buffer needs 256 bytes even for a
    // short text. Longer text is cut, and the last byte is set by hand because strncpy then writes
    // no terminator.
    std::strncpy(text, t, 255);
    text[255] = 0;
    return true;
}

bool COptionMenu::isSeparator(long index) const {
    return index >= 0 && index < getNbEntries() && entries_[static_cast<size_t>(index)].separator;
}

COptionMenu* COptionMenu::getSubMenu(long index) const {
    if (index < 0 || index >= getNbEntries())
        return nullptr;
    return entries_[static_cast<size_t>(index)].submenu;
}

bool COptionMenu::checkEntry(long index, bool checked) {
    if (index < 0 || index >= getNbEntries() || isSeparator(index))
        return false;
    entries_[static_cast<size_t>(index)].checked = checked;
    return true;
}

// The index is checked before any mark is cleared, so a refused call leaves the marks as they
// were.
bool COptionMenu::checkEntryAlone(long index) {
    if (index < 0 || index >= getNbEntries() || isSeparator(index))
        return false;
    for (Entry& e : entries_)
        e.checked = false;
    entries_[static_cast<size_t>(index)].checked = true;
    return true;
}

bool COptionMenu::isCheckEntry(long index) const {
    return index >= 0 && index < getNbEntries() && entries_[static_cast<size_t>(index)].checked;
}

void COptionMenu::setValue(float value) {
    if (!(value >= 0.f)) // also refuses NaN
        return;
    // The fraction is cut off, so 2.9 selects entry 2. A value past the end or on a separator
    // leaves the current entry unchanged.
    const long index = static_cast<long>(value);
    if (index >= getNbEntries() || isSeparator(index))
        return;
    setCurrentIndex(index);
}

void COptionMenu::draw(CDrawContext* context) {
    // The open face is used only while the popup runs and only if there is one; otherwise the
    // normal background serves both states.
    CBitmap* face = popupOpen_ && backgroundWhenOpen_ ? backgroundWhenOpen_ : background_;
    if (face) {
        face->drawTransparent(context, size_, backOffset_);
    } else if (!transparent_) {
        context->saveState();
        context->setFillColor(backColor_);
        context->fillRect(size_);
        context->restoreState();
    }
    // With no current entry the text is null and only the face is drawn.
    if (const char* text = getEntryText(current_)) {
        context->saveState();
        context->setFont(font_);
        context->setFontColor(fontColor_);
        context->drawString(text, size_, false, align_);
        context->restoreState();
    }
    setDirty(false);
}

// Runs the whole popup inside the click: it returns only after an entry is picked or the popup is
// cancelled. Without a platform or entries nothing opens.
void COptionMenu::mouse(CDrawContext* context, CPoint& where, long buttons) {
    (void)where;
    if (!(buttons & (kLButton | kRButton)) || getNbEntries() == 0)
        return;
    CFrame* frame = getAttachedFrame();
    IPlatformFrame* platform = frame ? frame->getPlatform() : nullptr;
    if (!platform)
        return;
    // runPopup blocks while other code runs, which may release this menu; the reference keeps the
    // members used afterwards valid.
    CKeep<COptionMenu> keep(this);
    CRect anchor = rectInFrame();
    const CPoint origin = platform->frameOriginOnScreen();
    // The popup is laid out in screen coordinates, so the menu's rectangle is moved by the frame's
    // place on the screen.
    anchor.offset(origin.x, origin.y);
    std::unique_ptr<COptionMenuPopup> popup = createPopup(platform->screenBounds(), anchor);
    popupOpen_ = true;
    setDirty();
    platform->runPopup(*popup);
    popupOpen_ = false;
    setDirty();
    finishPopup(*popup, context);
}

bool COptionMenu::onWheel(CDrawContext* context, const CPoint& where, float distance) {
    (void)context;
    (void)where;
    (void)distance;
    return false;
}

std::unique_ptr<COptionMenuPopup> COptionMenu::createPopup(const CRect& screen,
                                                           const CRect& anchor) {
    return std::make_unique<COptionMenuPopup>(this, screen, anchor);
}

// Turns the popup's result into a change of value. A cancelled popup changes nothing and tells
// nobody. Picking the entry that is already current still informs the listener.
void COptionMenu::finishPopup(COptionMenuPopup& popup, CDrawContext* context) {
    COptionMenu* picked = popup.getPickedMenu();
    if (!popup.isDone() || !picked)
        return;
    // The listener may rebuild or drop the menus, so both are held until the edit has ended.
    CKeep<COptionMenu> keepPicked(picked);
    CKeep<COptionMenu> keepSelf(this);
    picked->setCurrent(popup.getPickedIndex());
    if (listener_) {
        beginEdit();
        // The listener gets the menu that holds the entry, which may be a submenu, while the edit
        // is opened and closed on this one.
        listener_->valueChanged(context, picked);
        endEdit();
    }
    setDirty();
}

// The popup.

COptionMenuPopup::COptionMenuPopup(COptionMenu* top, const CRect& screen, const CRect& anchor)
    : screen_(screen) {
    if (!top)
        return;
    // Each level owns one reference to its menu, given back by closeAbove or the destructor.
    top->remember();
    Level l = layout(top);
    const int w = l.rect.width(), h = l.rect.height();
    // Opens below the anchor, or above it when the bottom would not fit: with the screen ending at
    // 1080, an anchor from 980 to 1000 and height 200, y becomes 780. The clamp then keeps it on
    // the screen; if it is too large for that, its left and top edges stay visible.
    int x = anchor.left;
    int y = anchor.bottom;
    if (y + h > screen.bottom)
        y = anchor.top - h;
    x = std::max(screen.left, std::min(x, screen.right - w));
    y = std::max(screen.top, std::min(y, screen.bottom - h));
    l.rect.moveTo(x, y);
    const long current = top->getCurrent();
    l.highlighted = selectable(l, current) ? current : -1;
    levels_.push_back(l);
}

COptionMenuPopup::~COptionMenuPopup() {
    for (Level& l : levels_)
        l.menu->forget();
}

// Sizes a level for its entries and leaves it at (0, 0) for the caller to place. No reference to
// the menu is taken here.
COptionMenuPopup::Level COptionMenuPopup::layout(COptionMenu* menu) const {
    Level l;
    l.menu = menu;
    const int n = static_cast<int>(menu->getNbEntries());
    const int usable = std::max(kEntryHeight, screen_.height() - 2 * kBorder);
    const int maxRows = std::max(1, usable / kEntryHeight);
    // Both divisions round up. 50 entries with room for 20 rows need 3 columns, and spreading them
    // evenly gives 17 rows.
    l.columns = std::max(1, (n + maxRows - 1) / maxRows);
    l.rows = std::max(1, (n + l.columns - 1) / l.columns);
    CDrawContext measure(1, 1);
    measure.setFont(kNormalFont);
    int widest = 40;
    for (int i = 0; i < n; ++i)
        if (!menu->isSeparator(i))
            widest = std::max(widest, measure.getStringWidth(menu->getEntryText(i)));
    l.columnWidth = kMarkWidth + widest + kArrowWidth;
    l.rect = CRect::fromSize(0, 0, l.columns * l.columnWidth + 2 * kBorder,
                             l.rows * kEntryHeight + 2 * kBorder);
    return l;
}

// Entries run down a column before the next one starts: with 17 rows, entry 20 is in column 1, row
// 3. The result is relative to the level's own corner, not to the screen.
CRect COptionMenuPopup::entryRect(int level, int entry) const {
    const Level& l = levels_[static_cast<size_t>(level)];
    const int column = entry / l.rows, row = entry % l.rows;
    return CRect::fromSize(kBorder + column * l.columnWidth, kBorder + row * kEntryHeight,
                           l.columnWidth, kEntryHeight);
}

// An entry with a submenu counts as selectable, so callers that pick must test for the submenu
// themselves. -1, used for no highlight, is refused.
bool COptionMenuPopup::selectable(const Level& l, int entry) const {
    return entry >= 0 && entry < l.menu->getNbEntries() && !l.menu->isSeparator(entry);
}

// Draws with the level's corner at (0, 0); the caller sets the context's offset to place it. An
// index without a level draws nothing.
void COptionMenuPopup::drawLevel(int index, CDrawContext* context) {
    if (index < 0 || index >= levelCount())
        return;
    const Level& l = levels_[static_cast<size_t>(index)];
    const CRect all(0, 0, l.rect.width(), l.rect.height());
    context->saveState();
    context->setClipRect(all);
    context->setFillColor(kPopupBack);
    context->fillRect(all);
    context->setFrameColor(kPopupBorder);
    context->frameRect(all);
    context->setFont(kNormalFont);
    const long n = l.menu->getNbEntries();
    const bool checkCurrent = (l.menu->getStyle() & kCheckStyle) != 0;
    const long current = l.menu->getCurrent();
    for (int i = 0; i < n; ++i) {
        const CRect r = entryRect(index, i);
        if (l.menu->isSeparator(i)) {
            context->setFrameColor(kPopupSeparator);
            const int y = r.top + r.height() / 2;
            context->drawLine(CPoint(r.left + 2, y), CPoint(r.right - 3, y));
            continue;
        }
        const bool lit = i == l.highlighted;
        // The highlight goes first, since the tick, arrow and text are drawn over it.
        if (lit) {
            context->setFillColor(kPopupHighlight);
            context->fillRect(r);
        }
        const CColor ink = lit ? kPopupHighlightText : kPopupText;
        context->setFrameColor(ink);
        if (l.menu->isCheckEntry(i) || (checkCurrent && i == current)) {
            // A tick of two strokes, drawn rather than taken from the font.
            const int x = r.left + 3, y = r.top + r.height() / 2;
            context->drawLine(CPoint(x, y), CPoint(x + 2, y + 2));
            context->drawLine(CPoint(x + 2, y + 2), CPoint(x + 7, y - 3));
        }
        if (l.menu->getSubMenu(i)) {
            const int x = r.right - 9, y = r.top + r.height() / 2;
            // Four upright strokes, from 7 pixels high at k = 0 down to 1 at k = 3, form an arrow
            // pointing right.
            for (int k = 0; k < 4; ++k)
                context->drawLine(CPoint(x + k, y - 3 + k), CPoint(x + k, y + 3 - k));
        }
        context->setFontColor(ink);
        CRect text = r;
        // The same two margins that layout added to the widest text, so that text has its full
        // width here.
        text.left += kMarkWidth;
        text.right -= kArrowWidth;
        context->drawString(l.menu->getEntryText(i), text, false, kLeftText);
    }
    context->restoreState();
}

// Keeps levels 0 to `level` and closes the deeper ones, the deepest first.
void COptionMenuPopup::closeAbove(int level) {
    while (levelCount() > level + 1) {
        levels_.back().menu->forget();
        levels_.pop_back();
        changed();
    }
}

void COptionMenuPopup::openSubmenu(int level, int entry) {
    COptionMenu* sub = levels_[static_cast<size_t>(level)].menu->getSubMenu(entry);
    if (!sub || sub->getNbEntries() == 0)
        return;
    // Already open under this entry: opening it again on every pointer motion would lose its
    // highlight and deeper levels.
    if (levelCount() > level + 1 && levels_[static_cast<size_t>(level) + 1].menu == sub)
        return;
    closeAbove(level);
    sub->remember();
    Level l = layout(sub);
    // This reference is good only until the push_back below, which may move the levels in memory.
    const Level& parent = levels_[static_cast<size_t>(level)];
    const CRect er = entryRect(level, entry);
    const int w = l.rect.width(), h = l.rect.height();
    // Opens to the right of the entry, sharing one pixel column with it, or to the left if the
    // right has no room. With the parent at 700, the entry from 2 to 202 and width 150, x is 901;
    // on a screen ending at 1000 it becomes 553.
    int x = parent.rect.left + er.right - 1;
    if (x + w > screen_.right)
        x = parent.rect.left + er.left - w + 1;
    // Going up by the border puts the submenu's first row level with the entry that opened it.
    int y = parent.rect.top + er.top - kBorder;
    x = std::max(screen_.left, std::min(x, screen_.right - w));
    y = std::max(screen_.top, std::min(y, screen_.bottom - h));
    l.rect.moveTo(x, y);
    levels_.push_back(l);
    changed();
}

void COptionMenuPopup::pick(int level, int entry) {
    done_ = true;
    // Takes no reference of its own: the level keeps the menu alive as long as the popup exists,
    // as the input handlers do nothing more once done_ is set.
    pickedMenu_ = levels_[static_cast<size_t>(level)].menu;
    pickedIndex_ = entry;
    changed();
}

void COptionMenuPopup::cancel() {
    // The first outcome stands, so a late cancel cannot undo a pick.
    if (done_)
        return;
    done_ = true;
    pickedMenu_ = nullptr;
    pickedIndex_ = -1;
    changed();
}

// Moves the deepest level's highlight, skipping separators and wrapping at the ends. It needs at
// least one open level.
void COptionMenuPopup::step(int direction) {
    Level& l = levels_.back();
    const int n = static_cast<int>(l.menu->getNbEntries());
    if (n == 0)
        return;
    int i = l.highlighted;
    // At most n tries, so a menu of nothing but separators ends the loop. Adding n keeps the index
    // from going negative: of 5 entries, up from 0 gives (0 - 1 + 5) % 5 = 4.
    for (int tries = 0; tries < n; ++tries) {
        if (i < 0)
            i = direction > 0 ? 0 : n - 1;
        else
            i = (i + direction + n) % n;
        if (selectable(l, i)) {
            l.highlighted = i;
            changed();
            return;
        }
    }
}

void COptionMenuPopup::onKeyDown(const CKeyCode& key) {
    if (done_ || levels_.empty())
        return;
    const int top = levelCount() - 1;
    Level& l = levels_.back();
    const int n = static_cast<int>(l.menu->getNbEntries());
    switch (key.virt) {
    case kVKeyDown:
        step(1);
        break;
    case kVKeyUp:
        step(-1);
        break;
    case kVKeyHome:
        // From no highlight, step starts at the first entry, or at the last one for End, and
        // passes separators there.
        l.highlighted = -1;
        step(1);
        break;
    case kVKeyEnd:
        l.highlighted = -1;
        step(-1);
        break;
    case kVKeyRight:
        if (l.menu->getSubMenu(l.highlighted)) {
            openSubmenu(top, l.highlighted);
            // An empty submenu opens no level, and then the highlight must not move. `l` may be
            // stale after openSubmenu, so only the count is used and step fetches the last level
            // again.
            if (levelCount() > top + 1)
                step(1);
        } else if (l.highlighted >= 0 && l.highlighted + l.rows < n &&
                   selectable(l, l.highlighted + l.rows)) {
            // One column to the right is `rows` entries further: with 17 rows, entry 3 moves to
            // entry 20.
            l.highlighted += l.rows;
            changed();
        }
        break;
    case kVKeyLeft:
        // In a submenu, Left closes it; in the top menu it goes one column back.
        if (top > 0) {
            closeAbove(top - 1);
        } else if (l.highlighted - l.rows >= 0 && selectable(l, l.highlighted - l.rows)) {
            l.highlighted -= l.rows;
            changed();
        }
        break;
    case kVKeyReturn:
    case kVKeyEnter:
    case kVKeySpace:
        if (!selectable(l, l.highlighted))
            break;
        if (l.menu->getSubMenu(l.highlighted)) {
            openSubmenu(top, l.highlighted);
            if (levelCount() > top + 1)
                step(1);
        } else {
            pick(top, l.highlighted);
        }
        break;
    case kVKeyEscape:
        cancel();
        break;
    default:
        break;
    }
}

bool COptionMenuPopup::hit(const CPoint& where, int& level, int& entry) const {
    // Searched from the deepest level, because a submenu overlaps its parent and lies in front.
    for (int i = levelCount() - 1; i >= 0; --i) {
        const Level& l = levels_[static_cast<size_t>(i)];
        if (!l.rect.pointInside(where))
            continue;
        level = i;
        // A point on the border still hits the level, with entry -1, so a press there is not taken
        // as one outside the menu.
        entry = -1;
        const CPoint local(where.x - l.rect.left, where.y - l.rect.top);
        for (int e = 0; e < l.menu->getNbEntries(); ++e)
            if (entryRect(i, e).pointInside(local))
                entry = e;
        return true;
    }
    return false;
}

void COptionMenuPopup::onMouseMoved(const CPoint& where, long buttons) {
    int level, entry;
    if (done_ || !hit(where, level, entry) || !selectable(levels_[level], entry))
        return;
    // Set only over a selectable entry with a button held. onMouseUp relies on it, so the release
    // of the click that opened the popup picks nothing.
    if (buttons & kButtonMask)
        dragged_ = true;
    Level& l = levels_[static_cast<size_t>(level)];
    if (l.highlighted != entry) {
        l.highlighted = entry;
        changed();
    }
    // Moving onto a plain entry closes the submenus of its neighbours. Borders and separators
    // return earlier and leave them open, so the pointer may cross them.
    if (l.menu->getSubMenu(entry))
        openSubmenu(level, entry);
    else
        closeAbove(level);
}

void COptionMenuPopup::onMouseDown(const CPoint& where, long buttons) {
    (void)buttons;
    if (done_)
        return;
    int level, entry;
    // A press outside all levels cancels, one on a separator or border does nothing, and one on a
    // plain entry picks at once without waiting for the release.
    if (!hit(where, level, entry)) {
        cancel();
        return;
    }
    if (!selectable(levels_[static_cast<size_t>(level)], entry))
        return;
    if (levels_[static_cast<size_t>(level)].menu->getSubMenu(entry))
        openSubmenu(level, entry);
    else
        pick(level, entry);
}

void COptionMenuPopup::onMouseUp(const CPoint& where, long buttons) {
    (void)buttons;
    int level, entry;
    // A press on the menu, a drag onto an entry and a release there picks it, as a click would.
    if (done_ || !dragged_ || !hit(where, level, entry))
        return;
    const Level& l = levels_[static_cast<size_t>(level)];
    if (selectable(l, entry) && !l.menu->getSubMenu(entry))
        pick(level, entry);
}

// Feeds the popup from the stream until it is picked or cancelled, and always leaves it done.
// afterEvent is called after each event read, but not after a silent read or the stream's end.
void COptionMenuPopup::run(CEventStream& stream, const std::function<void()>& afterEvent,
                           uint32_t pollMs, uint32_t silenceLimitMs) {
    uint32_t silent = 0;
    while (!done_) {
        CInputEvent e;
        const CReadResult r = stream.read(e, pollMs);
        if (r == CReadResult::kEnded) {
            cancel();
            break;
        }
        if (r == CReadResult::kTimeout) {
            silent += std::max<uint32_t>(pollMs, 1); // as the frame counts a gesture's silence
            if (silent >= silenceLimitMs)
                cancel();
            continue;
        }
        // Any event ends the silence, including the wheel and key releases that are otherwise
        // ignored.
        silent = 0;
        switch (e.kind) {
        case CInputEvent::kKeyDown:
            onKeyDown(e.key);
            break;
        case CInputEvent::kMotion:
            onMouseMoved(e.where, e.buttons);
            break;
        case CInputEvent::kPress:
            onMouseDown(e.where, e.buttons);
            break;
        case CInputEvent::kRelease:
            onMouseUp(e.where, e.buttons);
            break;
        case CInputEvent::kCancel:
            cancel();
            break;
        default:
            break;
        }
        if (afterEvent)
            afterEvent();
    }
}

COptionMenuPopupView::COptionMenuPopupView(COptionMenuPopup* popup, int level)
    : CView(CRect()), popup_(popup), level_(level) {
    // For a level that does not exist the view keeps its empty rectangle.
    if (popup_ && level_ >= 0 && level_ < popup_->levelCount()) {
        const CRect r = popup_->level(level_).rect;
        size_ = mouseableArea_ = CRect(0, 0, r.width(), r.height());
    }
}

void COptionMenuPopupView::draw(CDrawContext* context) {
    if (popup_) {
        context->saveState();
        CPoint o = context->getOffset();
        // Adds the view's position to the offset already set, because drawLevel draws from (0, 0).
        // A level closed in the meantime is skipped there.
        context->setOffset(o.offset(size_.left, size_.top));
        popup_->drawLevel(level_, context);
        context->restoreState();
    }
    setDirty(false);
}

} // namespace gui
