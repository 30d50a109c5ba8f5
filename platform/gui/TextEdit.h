// A one-line text entry: it shows its text and, once focused, edits it with keys of its own
// (no system widget): typing, caret moves, a selection with Shift, Backspace, Delete, Home and
// End. Enter commits the edited text and tells the listener; Escape drops the edit; losing the
// focus (a click elsewhere) commits like Enter.
#pragma once

#include "platform/gui/View.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace gui {

// The edited text with a caret and a selection, in bytes of UTF-8, moved by whole characters.
class CLineEditor {
public:
    void setText(const std::string& text);
    const std::string& text() const { return text_; }
    size_t caret() const { return caret_; }
    size_t selectionStart() const { return std::min(anchor_, caret_); }
    size_t selectionEnd() const { return std::max(anchor_, caret_); }
    bool hasSelection() const { return anchor_ != caret_; }

    void selectAll();
    void insert(int32_t codePoint);
    void backspace();
    void deleteForward();
    void left(bool extend);
    void right(bool extend);
    void home(bool extend);
    void end(bool extend);
    void setCaret(size_t index, bool extend);

private:
    void eraseSelection();
    size_t previous(size_t index) const;
    size_t next(size_t index) const;

    std::string text_;
    size_t caret_ = 0;
    size_t anchor_ = 0;
};

class CTextEdit : public CControl {
public:
    CTextEdit(const CRect& size, CControlListener* listener, long tag, const char* text = nullptr,
              CBitmap* background = nullptr, long style = 0);

    // Invalid UTF-8 is replaced when the text is set. While editing, the edit goes on with the
    // text it started from; the new text shows once editing ends.
    void setText(const char* text);
    const char* getText() const { return text_.c_str(); }
    void getText(char* out, size_t capacity) const;

    void setFont(int fontId) {
        font_ = fontId;
        setDirty();
    }
    int getFont() const { return font_; }
    void setFontColor(const CColor& c) {
        fontColor_ = c;
        setDirty();
    }
    CColor getFontColor() const { return fontColor_; }
    void setBackColor(const CColor& c) {
        backColor_ = c;
        setDirty();
    }
    CColor getBackColor() const { return backColor_; }
    void setFrameColor(const CColor& c) {
        frameColor_ = c;
        setDirty();
    }
    void setHoriAlign(CHoriTxtAlign align) {
        align_ = align;
        setDirty();
    }
    CHoriTxtAlign getHoriAlign() const { return align_; }
    long getStyle() const { return style_; }

    bool isEditing() const { return editing_; }
    const CLineEditor& lineEditor() const { return editor_; }

    void draw(CDrawContext* context) override;
    void mouse(CDrawContext* context, CPoint& where, long buttons) override;
    long onKeyDown(CKeyCode& key) override;
    void takeFocus() override;
    void looseFocus() override;
    // An entry taken out of its container while editing drops the edit and tells no one.
    void removed(CViewContainer* parent) override;

private:
    CRect textRect() const;
    void stopEditing(bool commit);

    std::string text_;
    long style_;
    CLineEditor editor_;
    bool editing_ = false;
    int font_ = kNormalFont;
    CColor fontColor_ = kBlackCColor;
    CColor backColor_ = kWhiteCColor;
    CColor frameColor_ = kTransparentCColor;
    CHoriTxtAlign align_ = kLeftText;
};

} // namespace gui
