// The text entry: its line editor driven by scripted keys, commit and cancel, focus, drawing.
#include "platform/gui/TextEdit.h"
#include "tests/platform/gui/GuiSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace gui;

// The rows share one editor, so each expected state builds on the row before it; inserting or
// reordering a row changes what the later ones must expect.
TEST(GuiLineEditorTest, KeysEditTheLine) {
    struct Step {
        const char* what;
        std::function<void(CLineEditor&)> act;
        const char* text;
        // Caret and selection are byte offsets into UTF-8 text, not character counts. Typing 0xE9
        // stores the two bytes C3 A9, so the caret lands on 2, and one Left, Right or Backspace
        // must cross both bytes.
        size_t caret;
        // The selection is given in ascending order whichever way it was made: Shift+Home from
        // offset 3 puts the caret at 0 and still reports 0 to 3. With nothing selected, both ends
        // equal the caret.
        size_t selFrom, selTo;
    };
    CLineEditor e;
    e.setText("Cutoff");
    const Step steps[] = {
        {"start at the end", [](CLineEditor&) {}, "Cutoff", 6, 6, 6},
        {"Home", [](CLineEditor& l) { l.home(false); }, "Cutoff", 0, 0, 0},
        {"Shift+Right twice", [](CLineEditor& l) { l.right(true), l.right(true); }, "Cutoff", 2, 0,
         2},
        {"Delete takes the selection", [](CLineEditor& l) { l.deleteForward(); }, "toff", 0, 0, 0},
        {"Delete at the caret", [](CLineEditor& l) { l.deleteForward(); }, "off", 0, 0, 0},
        {"Backspace at the start", [](CLineEditor& l) { l.backspace(); }, "off", 0, 0, 0},
        {"type", [](CLineEditor& l) { l.insert('B'); }, "Boff", 1, 1, 1},
        {"End", [](CLineEditor& l) { l.end(false); }, "Boff", 4, 4, 4},
        {"Backspace", [](CLineEditor& l) { l.backspace(); }, "Bof", 3, 3, 3},
        {"Delete at the end", [](CLineEditor& l) { l.deleteForward(); }, "Bof", 3, 3, 3},
        {"Shift+Home", [](CLineEditor& l) { l.home(true); }, "Bof", 0, 0, 3},
        {"typing replaces", [](CLineEditor& l) { l.insert(0xE9); }, "\xc3\xa9", 2, 2, 2},
        {"Left over two bytes", [](CLineEditor& l) { l.left(false); }, "\xc3\xa9", 0, 0, 0},
        {"Right over two bytes", [](CLineEditor& l) { l.right(false); }, "\xc3\xa9", 2, 2, 2},
        {"Backspace takes the whole character", [](CLineEditor& l) { l.backspace(); }, "", 0, 0, 0},
        {"controls are not typed", [](CLineEditor& l) { l.insert(8), l.insert(0x7f); }, "", 0, 0,
         0},
        {"nor surrogates", [](CLineEditor& l) { l.insert(0xD800); }, "", 0, 0, 0},
    };
    for (const Step& s : steps) {
        s.act(e);
        EXPECT_EQ(e.text(), s.text) << s.what;
        EXPECT_EQ(e.caret(), s.caret) << s.what;
        EXPECT_EQ(e.selectionStart(), s.selFrom) << s.what;
        EXPECT_EQ(e.selectionEnd(), s.selTo) << s.what;
    }
}

// The frame takes over the creator's reference to each view added, so the raw pointers here are
// only borrowed. The host, event stream and listener are plain members, still alive when the
// destructor body releases the frame that uses them.
struct EditRig {
    gui_test::RecordingHost host;
    gui::CScriptedEventStream events;
    gui_test::RecordingListener listener;
    CFrame* frame = new CFrame(CRect(0, 0, 200, 60), nullptr, &host);
    CTextEdit* edit = new CTextEdit(CRect(20, 20, 140, 33), &listener, 91, "Sine");
    CView* elsewhere = new CView(CRect(150, 0, 200, 60));
    std::vector<std::string> committed;

    EditRig() {
        frame->setEventStream(&events);
        frame->addView(edit);
        frame->addView(elsewhere);
        edit->setFont(kNormalFont);
        edit->setFontColor(CColor{20, 20, 40, 255});
        edit->setBackColor(CColor{240, 240, 255, 255});
        // The cast holds because the text edit is the only control given this listener. Each
        // notification stores the text as it stands at that moment, so the vector is a history of
        // commits.
        listener.also = [&](CControl* c) {
            committed.push_back(static_cast<CTextEdit*>(c)->getText());
        };
    }
    ~EditRig() { frame->forget(); }
    // Press and release are both queued before the dispatch, so the release is already waiting
    // while the press is handled.
    void click(CPoint p) {
        events.press(p, kLButton);
        events.release(p, 0);
        frame->dispatchPending();
    }
    // The whole list is queued first and delivered by a single dispatch, so a key that ends the
    // edit can be followed by keys that arrive after the focus has gone.
    void keys(std::initializer_list<CKeyCode> list) {
        for (const CKeyCode& k : list)
            events.key(k);
        frame->dispatchPending();
    }
};

// A typed character carries no virtual key, and an editing key made by vk carries character 0, so
// each code exercises just one of the two paths.
CKeyCode ch(int32_t c) {
    return CKeyCode{c, kVKeyNone, 0};
}
CKeyCode vk(uint8_t v, uint8_t mod = 0) {
    return CKeyCode{0, v, mod};
}

TEST(GuiTextEditTest, EditedByKeysAndCommittedByEnter) {
    EditRig rig;
    CKeyCode stray = ch('x');
    // The key is handed straight to the entry, because the frame would not route it there without
    // focus; -1 means the key was not used.
    EXPECT_EQ(rig.edit->onKeyDown(stray), -1) << "keys do nothing before the entry is focused";
    rig.click(CPoint(30, 25));
    ASSERT_TRUE(rig.edit->isEditing());
    EXPECT_EQ(rig.frame->getFocusView(), rig.edit);
    EXPECT_TRUE(rig.edit->lineEditor().hasSelection()) << "the whole text selected";
    // The click selected "Sine", so S replaces it and the text grows to "Saw". Home, Shift+Right
    // and Delete leave "aw", R makes "Raw", and End, space, 2, Backspace, 3 give "Raw 3".
    rig.keys({ch('S'), ch('a'), ch('w'), vk(kVKeyHome), vk(kVKeyRight, kKeyShift), vk(kVKeyDelete),
              ch('R'), vk(kVKeyEnd), ch(' '), ch('2'), vk(kVKeyBack), ch('3')});
    EXPECT_EQ(rig.edit->lineEditor().text(), "Raw 3");
    EXPECT_STREQ(rig.edit->getText(), "Sine") << "nothing is committed before Enter";
    EXPECT_TRUE(rig.listener.calls.empty());
    rig.keys({vk(kVKeyReturn)});
    EXPECT_FALSE(rig.edit->isEditing());
    EXPECT_STREQ(rig.edit->getText(), "Raw 3");
    EXPECT_EQ(rig.committed, (std::vector<std::string>{"Raw 3"}));
    EXPECT_EQ(rig.frame->getFocusView(), nullptr);
    rig.keys({ch('z'), vk(kVKeyReturn)});
    EXPECT_EQ(rig.committed.size(), 1u) << "keys after the commit go nowhere";
}

TEST(GuiTextEditTest, EscapeCancelsAndAClickElsewhereCommits) {
    EditRig rig;
    rig.click(CPoint(30, 25));
    rig.keys({ch('T'), ch('r'), ch('i'), vk(kVKeyEscape)});
    EXPECT_FALSE(rig.edit->isEditing());
    EXPECT_STREQ(rig.edit->getText(), "Sine");
    EXPECT_TRUE(rig.listener.calls.empty()) << "a cancelled edit tells no one";

    rig.click(CPoint(30, 25));
    rig.keys({ch('T'), ch('r'), ch('i')});
    // The point lies in the plain view at x 150 to 200, so the edit ends because another view was
    // clicked, with no key involved.
    rig.click(CPoint(170, 30));
    EXPECT_FALSE(rig.edit->isEditing());
    EXPECT_EQ(rig.committed, (std::vector<std::string>{"Tri"}));
}

TEST(GuiTextEditTest, RemovingTheEntryWhileEditingLeavesNoFocusBehind) {
    EditRig rig;
    rig.click(CPoint(30, 25));
    // The removal below also releases the container's reference. This extra one keeps the entry
    // alive for the checks after it, and the forget at the end balances it.
    rig.edit->remember();
    rig.frame->removeView(rig.edit, true);
    EXPECT_EQ(rig.frame->getFocusView(), nullptr);
    rig.keys({ch('a'), vk(kVKeyReturn)});
    EXPECT_TRUE(rig.committed.empty());
    EXPECT_FALSE(rig.edit->isEditing()) << "the edit was dropped";
    EXPECT_STREQ(rig.edit->getText(), "Sine");
    rig.edit->forget();
}

TEST(GuiTextEditTest, InvalidTextIsReplacedWhenSet) {
    // The byte FF never occurs in UTF-8, and C3 alone is a lead byte without its continuation.
    // Each becomes U+FFFD, stored as EF BF BD.
    CTextEdit e(CRect(0, 0, 50, 13), nullptr, 0, "a\xff");
    EXPECT_STREQ(e.getText(), "a\xef\xbf\xbd");
    e.setText("\xc3");
    EXPECT_STREQ(e.getText(), "\xef\xbf\xbd");
    char small[3];
    e.setText("abcdef");
    // Three bytes hold two characters and the terminator, so "abcdef" is cut to "ab" and stays
    // terminated.
    e.getText(small, sizeof small);
    EXPECT_STREQ(small, "ab");
}

// Drawn while editing: the background, the text and a caret, all inside the entry.
TEST(GuiTextEditTest, DrawsTextSelectionAndCaretInsideItself) {
    EditRig rig;
    rig.click(CPoint(30, 25));
    // "Lowpass" replaces the selected text, then four Shift+Left steps move the caret from 7 to 3,
    // leaving "pass" selected.
    rig.keys({ch('L'), ch('o'), ch('w'), ch('p'), ch('a'), ch('s'), ch('s'),
              vk(kVKeyLeft, kKeyShift), vk(kVKeyLeft, kKeyShift), vk(kVKeyLeft, kKeyShift),
              vk(kVKeyLeft, kKeyShift)});
    // The keys only change state; the pixels read below exist in the back buffer once idle has
    // painted.
    rig.frame->idle();
    CDrawContext* ctx = rig.frame->getBackBuffer();
    const CRect box(20, 20, 140, 33);
    EXPECT_FALSE(gui_test::inkOutside(*ctx, box, kBlackCColor));
    // Right and bottom edges are exclusive, so x 139 is the last column of the entry and must
    // already show its background.
    EXPECT_EQ(ctx->getPixel(139, 20), (CColor{240, 240, 255, 255}));
    const CRect ink = gui_test::inkBounds(*ctx, box, CColor{240, 240, 255, 255});
    EXPECT_GT(ink.width(), 30);
    // The caret: a full column of the font colour before "pass".
    const int caret = ctx->getCaretX("Lowpass", 3, CRect(22, 20, 138, 33), kLeftText);
    int dark = 0;
    // The entry is 13 rows high, 20 to 32. At least 10 of them must have the exact font colour in
    // the caret's column, which leaves room for a caret a little shorter than the box.
    for (int y = 20; y < 33; ++y)
        dark += ctx->getPixel(caret, y) == CColor{20, 20, 40, 255} ? 1 : 0;
    EXPECT_GE(dark, 10) << "at x " << caret;

    gui_test::saveShot(*ctx, "text-edit");
}

} // namespace
