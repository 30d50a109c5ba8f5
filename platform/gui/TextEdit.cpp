// The text entry and its line editor.
#include "platform/gui/TextEdit.h"

#include "platform/gui/Frame.h"

#include <cstdlib>
#include <cstring>

namespace gui {

namespace {
// A line editor keeps UTF-8 text with two byte offsets, caret and anchor, and the span between
// them is the selection; the text entry draws it and feeds it keys and clicks. Taking the focus
// copies the entry's text into the editor, and the stored text is replaced only when a commit
// copies the edit back and calls the listener. Both offsets must stay within the text and on
// character starts, so moves skip continuation bytes. The editing flag decides which of the two
// texts is drawn and whether keys are used.
bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// The lead byte holds the top bits of the code point and each later byte six more: U+00E9 takes
// the second branch and gives C3 A9. The range is not checked here, so insert filters first.
void appendUtf8(std::string& out, int32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}
} // namespace

void CLineEditor::setText(const std::string& text) {
    text_ = text;
    caret_ = anchor_ = text_.size();
}

void CLineEditor::selectAll() {
    anchor_ = 0;
    caret_ = text_.size();
}

// Steps back one byte, then over continuation bytes to the lead byte. In the bytes 61 C3 A9, index
// 3 goes to 2, which is a continuation byte, and then to 1.
size_t CLineEditor::previous(size_t index) const {
    if (index == 0)
        return 0;
    --index;
    while (index > 0 && isContinuation(static_cast<unsigned char>(text_[index])))
        --index;
    return index;
}

size_t CLineEditor::next(size_t index) const {
    if (index >= text_.size())
        return text_.size();
    ++index;
    while (index < text_.size() && isContinuation(static_cast<unsigned char>(text_[index])))
        ++index;
    return index;
}

void CLineEditor::eraseSelection() {
    const size_t from = selectionStart(), to = selectionEnd();
    text_.erase(from, to - from);
    caret_ = anchor_ = from;
}

void CLineEditor::insert(int32_t codePoint) {
    // Control characters, surrogates and values beyond Unicode are not text.
    if (codePoint < 0x20 || codePoint == 0x7F || (codePoint >= 0xD800 && codePoint <= 0xDFFF) ||
        codePoint > 0x10FFFF)
        return;
    eraseSelection();
    std::string bytes;
    appendUtf8(bytes, codePoint);
    text_.insert(caret_, bytes);
    // Both offsets move past the new bytes; moving the caret alone would leave the inserted
    // character selected.
    caret_ = anchor_ = caret_ + bytes.size();
}

void CLineEditor::backspace() {
    // With nothing selected, the anchor moves back one character so that the erase below removes
    // it. At the start of the text previous returns 0 and the erase is empty.
    if (!hasSelection())
        anchor_ = previous(caret_);
    eraseSelection();
}

void CLineEditor::deleteForward() {
    if (!hasSelection())
        anchor_ = next(caret_);
    eraseSelection();
}

void CLineEditor::setCaret(size_t index, bool extend) {
    caret_ = std::min(index, text_.size());
    // An index inside a character moves back to its lead byte, or a later insert or erase would
    // split the character. The end of the text is a valid position and stays as it is.
    while (caret_ > 0 && caret_ < text_.size() &&
           isContinuation(static_cast<unsigned char>(text_[caret_])))
        --caret_;
    if (!extend)
        anchor_ = caret_;
}

void CLineEditor::left(bool extend) {
    // Without extending, a selection collapses to its left edge and the caret goes no further.
    if (hasSelection() && !extend)
        setCaret(selectionStart(), false);
    else
        setCaret(previous(caret_), extend);
}

void CLineEditor::right(bool extend) {
    if (hasSelection() && !extend)
        setCaret(selectionEnd(), false);
    else
        setCaret(next(caret_), extend);
}

void CLineEditor::home(bool extend) {
    setCaret(0, extend);
}

void CLineEditor::end(bool extend) {
    setCaret(text_.size(), extend);
}

CTextEdit::CTextEdit(const CRect& size, CControlListener* listener, long tag, const char* text,
                     CBitmap* background, long style)
    : CControl(size, listener, tag, background), text_(validUtf8(text)), style_(style) {}

void CTextEdit::setText(const char* text) {
    std::string valid = validUtf8(text);
    if (valid == text_)
        return;
    text_ = std::move(valid);
    setDirty();
}

void CTextEdit::getText(char* out, size_t capacity) const {
    if (!out || capacity == 0)
        return;
    // One byte of the capacity is kept for the terminator: with capacity 4, "hello" gives "hel".
    const size_t n = std::min(capacity - 1, text_.size());
    std::memcpy(out, text_.data(), n);
    out[n] = 0;
}

CRect CTextEdit::textRect() const {
    CRect r = size_;
    return r.inset(2, 0);
}

void CTextEdit::draw(CDrawContext* context) {
    context->saveState();
    if (background_) {
        background_->draw(context, size_, backOffset_);
    } else if (!transparent_) {
        context->setFillColor(backColor_);
        context->fillRect(size_);
    }
    if (frameColor_.alpha > 0) {
        context->setFrameColor(frameColor_);
        context->frameRect(size_);
    }
    context->setFont(font_);
    context->setFontColor(fontColor_);
    const CRect tr = textRect();
    const char* shown = editing_ ? editor_.text().c_str() : text_.c_str();
    if (editing_) {
        const int h = context->getFontHeight();
        const int top = tr.top + (tr.height() - h) / 2;
        if (editor_.hasSelection()) {
            // The edges are measured with the same rectangle and alignment as the text drawn
            // below, so the highlight lines up with the letters. It is filled first so that the
            // text lies on top.
            const int x0 = context->getCaretX(shown, editor_.selectionStart(), tr, align_);
            const int x1 = context->getCaretX(shown, editor_.selectionEnd(), tr, align_);
            CColor sel = fontColor_;
            sel.alpha = 72;
            context->setFillColor(sel);
            context->setClipRect(size_);
            context->fillRect(
                CRect(x0, std::max(top, size_.top), x1, std::min(top + h, size_.bottom)));
        }
    }
    context->drawString(shown, tr, false, align_);
    if (editing_) {
        const int x = context->getCaretX(shown, editor_.caret(), tr, align_);
        const int h = std::min(context->getFontHeight(), size_.height());
        const int top = size_.top + (size_.height() - h) / 2;
        context->setClipRect(size_);
        context->setFrameColor(fontColor_);
        context->drawLine(CPoint(x, top), CPoint(x, top + h - 1));
    }
    context->restoreState();
    setDirty(false);
}

void CTextEdit::mouse(CDrawContext* context, CPoint& where, long buttons) {
    if (!(buttons & kLButton))
        return;
    // The press that starts editing only takes the focus, which selects the whole text; placing
    // the caret takes another press.
    if (!editing_) {
        takeFocus();
        return;
    }
    // A click inside the entry while editing puts the caret at the nearest gap.
    CDrawContext measure(1, 1);
    measure.setFont(font_);
    const CRect tr = textRect();
    const std::string& t = editor_.text();
    size_t best = 0;
    int bestDistance = 1 << 30;
    // Tries the gaps between characters, the end included, and keeps the nearest; on a tie the
    // earlier one stays. With gaps at x 2, 9 and 16, a click at 13 is 4 from the second and 3 from
    // the third, so the third is taken.
    for (size_t i = 0; i <= t.size(); ++i) {
        if (i < t.size() && i > 0 && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80)
            continue;
        const int d = std::abs(measure.getCaretX(t.c_str(), i, tr, align_) - where.x);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    editor_.setCaret(best, (buttons & kShift) != 0);
    (void)context;
    setDirty();
}

void CTextEdit::takeFocus() {
    if (editing_)
        return;
    // Set before the frame is told, so that a nested call returns at the check above instead of
    // restarting the edit.
    editing_ = true;
    editor_.setText(text_);
    editor_.selectAll();
    setDirty();
    if (CFrame* frame = getAttachedFrame())
        frame->setFocusView(this);
}

void CTextEdit::looseFocus() {
    if (editing_)
        stopEditing(true);
}

void CTextEdit::removed(CViewContainer* parent) {
    editing_ = false;
    CControl::removed(parent);
}

void CTextEdit::stopEditing(bool commit) {
    if (!editing_)
        return;
    // Cleared before the focus is given up: if that leads back here through looseFocus, the nested
    // call returns at once and the listener is not told twice.
    editing_ = false;
    setDirty();
    // Holds the entry until this function ends, since the listener may release it.
    CKeep<CTextEdit> keep(this);
    CFrame* frame = getAttachedFrame();
    if (frame && frame->getFocusView() == this)
        frame->setFocusView(nullptr);
    if (commit) {
        // Stored before the listener runs, so that getText already gives it the new text. This
        // also overwrites a text passed to setText during the edit, while a dropped edit leaves
        // that text in place.
        text_ = editor_.text();
        if (listener_)
            listener_->valueChanged(frame ? frame->getBackBuffer() : nullptr, this);
    }
}

long CTextEdit::onKeyDown(CKeyCode& key) {
    if (!editing_)
        return -1;
    const bool shift = (key.modifier & kKeyShift) != 0;
    switch (key.virt) {
    case kVKeyReturn:
    case kVKeyEnter:
        stopEditing(true);
        return 1;
    case kVKeyEscape:
        stopEditing(false);
        return 1;
    case kVKeyBack:
        editor_.backspace();
        break;
    case kVKeyDelete:
        editor_.deleteForward();
        break;
    case kVKeyLeft:
        editor_.left(shift);
        break;
    case kVKeyRight:
        editor_.right(shift);
        break;
    case kVKeyHome:
        editor_.home(shift);
        break;
    case kVKeyEnd:
        editor_.end(shift);
        break;
    case kVKeySpace:
        editor_.insert(' ');
        break;
    default:
        // Characters typed with Control or Command held are handed back as unused, so that
        // shortcuts do not end up in the text.
        if (key.character == 0 || (key.modifier & (kKeyControl | kKeyCommand)))
            return -1;
        editor_.insert(key.character);
        break;
    }
    setDirty();
    return 1;
}

} // namespace gui
