// The option menu: a control that shows its current entry and, when pressed, a popup of its
// entries, with submenus cascading from it.
//
// Entries are copied. An entry's index counts separators; the control's value is the current
// entry's index (-1 while the menu is empty). Indices out of range are ignored. A submenu is
// remembered while it is an entry and forgotten when it stops being one, so a derived menu that
// also forgets the submenus it made frees each of them exactly once. The wheel is ignored.
//
// The popup (COptionMenuPopup) is laid out, drawn and driven here, without a window: the frame's
// platform puts its levels on screen and feeds it events (IPlatformFrame::runPopup).
#pragma once

#include "platform/gui/Frame.h"
#include "platform/gui/View.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gui {

class COptionMenuPopup;

// Style bit: the popup shows a check mark on the current entry.
inline constexpr long kCheckStyle = 0x400;
inline constexpr int kMaxMenuEntries = 256;

class COptionMenu : public CControl {
public:
    COptionMenu(const CRect& size, CControlListener* listener, long tag,
                CBitmap* background = nullptr, CBitmap* backgroundWhenOpen = nullptr,
                long style = 0);
    ~COptionMenu() override;

    // At the end (index -1 or beyond the last) or before entry `index`; false when the menu
    // already holds kMaxMenuEntries entries.
    bool addEntry(const char* text, long index = -1);
    bool addEntry(COptionMenu* submenu, const char* title);
    bool addSeparator(long index = -1);
    bool removeEntry(long index);
    bool removeAllEntry();
    long getNbEntries() const { return static_cast<long>(entries_.size()); }

    long getCurrent(char* text = nullptr, bool countSeparator = true) const;
    bool setCurrent(long index, bool countSeparator = true);
    // The entry's text (a submenu's title), or null for an index out of range.
    const char* getEntryText(long index) const;
    // Copies the entry's text into `text` (at least 256 bytes); false out of range.
    bool getEntry(long index, char* text) const;
    bool isSeparator(long index) const;
    COptionMenu* getSubMenu(long index) const;
    bool checkEntry(long index, bool checked);
    bool checkEntryAlone(long index);
    bool isCheckEntry(long index) const;
    long getStyle() const { return style_; }

    // The value is an entry index: it is rounded down, and ignored unless it names an entry.
    void setValue(float value) override;

    void setFont(int fontId) {
        font_ = fontId;
        setDirty();
    }
    int getFont() const { return font_; }
    virtual void setFontColor(const CColor& color) {
        fontColor_ = color;
        setDirty();
    }
    CColor getFontColor() const { return fontColor_; }
    void setBackColor(const CColor& color) {
        backColor_ = color;
        setDirty();
    }
    CColor getBackColor() const { return backColor_; }
    void setHoriAlign(CHoriTxtAlign align) {
        align_ = align;
        setDirty();
    }

    // The closed face: the background picture (or colour, unless transparent), then the
    // current entry's text in the menu's rectangle.
    void draw(CDrawContext* context) override;
    // Opens the popup through the frame's platform and reports the pick when it closes.
    void mouse(CDrawContext* context, CPoint& where, long buttons) override;
    bool onWheel(CDrawContext* context, const CPoint& where, float distance) override;

    // The popup for this menu on a screen of `screen`, opening at `anchor` (screen space).
    std::unique_ptr<COptionMenuPopup> createPopup(const CRect& screen, const CRect& anchor);
    // After the popup closed with a pick: the picked menu's current entry is set, then this
    // (top) menu's listener hears valueChanged with the picked menu as the control.
    void finishPopup(COptionMenuPopup& popup, CDrawContext* context);
    bool isPopupOpen() const { return popupOpen_; }

private:
    struct Entry {
        std::string text;
        COptionMenu* submenu = nullptr;
        bool separator = false;
        bool checked = false;
    };
    bool insert(Entry entry, long index);
    void releaseEntry(Entry& entry);
    void setCurrentIndex(long index);

    std::vector<Entry> entries_;
    long current_ = -1;
    long style_;
    CBitmap* backgroundWhenOpen_ = nullptr;
    int font_ = kNormalFont;
    CColor fontColor_ = kWhiteCColor;
    CColor backColor_ = kBlackCColor;
    CHoriTxtAlign align_ = kCenterText;
    bool popupOpen_ = false;
};

// An open popup: one level per menu shown (the top menu, then each open submenu), entries
// laid out in columns that fit the screen. Points are screen coordinates; each level draws
// itself into a context whose origin is the level's top-left corner.
class COptionMenuPopup {
public:
    static constexpr int kEntryHeight = 16;
    static constexpr int kBorder = 1;
    static constexpr int kMarkWidth = 14;  // room for the check mark left of the text
    static constexpr int kArrowWidth = 14; // room for a submenu's arrow right of the text

    struct Level {
        COptionMenu* menu = nullptr;
        CRect rect; // on screen
        int rows = 1;
        int columns = 1;
        int columnWidth = 0;
        int highlighted = -1;
    };

    COptionMenuPopup(COptionMenu* top, const CRect& screen, const CRect& anchor);
    ~COptionMenuPopup();
    COptionMenuPopup(const COptionMenuPopup&) = delete;
    COptionMenuPopup& operator=(const COptionMenuPopup&) = delete;

    int levelCount() const { return static_cast<int>(levels_.size()); }
    const Level& level(int index) const { return levels_[static_cast<size_t>(index)]; }
    CRect entryRect(int level, int entry) const; // in the level's own space
    void drawLevel(int level, CDrawContext* context);
    // Counts every change of what is shown, so a window knows when to repaint.
    int generation() const { return generation_; }

    void onKeyDown(const CKeyCode& key);
    void onMouseMoved(const CPoint& where, long buttons);
    void onMouseDown(const CPoint& where, long buttons);
    void onMouseUp(const CPoint& where, long buttons);
    void cancel();

    // Reads `stream` (screen coordinates) until the popup is done; an ended stream, a cancel
    // event or silence for `silenceLimitMs` cancel it. `afterEvent` runs after each event.
    void run(CEventStream& stream, const std::function<void()>& afterEvent = {},
             uint32_t pollMs = 20, uint32_t silenceLimitMs = 30000);

    bool isDone() const { return done_; }
    COptionMenu* getPickedMenu() const { return pickedMenu_; }
    long getPickedIndex() const { return pickedIndex_; }
    COptionMenu* getTopMenu() const { return levels_.empty() ? nullptr : levels_[0].menu; }

private:
    Level layout(COptionMenu* menu) const;
    void openSubmenu(int level, int entry);
    void closeAbove(int level);
    void pick(int level, int entry);
    bool selectable(const Level& l, int entry) const;
    void step(int direction);
    bool hit(const CPoint& where, int& level, int& entry) const;
    void changed() { ++generation_; }

    std::vector<Level> levels_;
    CRect screen_;
    bool done_ = false;
    bool dragged_ = false;
    COptionMenu* pickedMenu_ = nullptr;
    long pickedIndex_ = -1;
    int generation_ = 0;
};

// One level of an open popup as a view, for a window of its own.
class COptionMenuPopupView : public CView {
public:
    COptionMenuPopupView(COptionMenuPopup* popup, int level);
    void draw(CDrawContext* context) override;

private:
    COptionMenuPopup* popup_;
    int level_;
};

} // namespace gui
