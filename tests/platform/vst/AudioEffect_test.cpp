// The dispatcher's editor key entries: what the host passes as numbers reaches the editor as the
// key record's bytes, whatever the host puts in them.
#include "platform/vst/AudioEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Sends key events through the effect's dispatcher and checks the record that arrives at the
// editor. KeyEffect installs this editor, which keeps a copy of the last key and counts the calls.
// It answers true for a key down and false for a key up, so the dispatcher's 1 or 0 also tells
// which handler was reached.
class KeyEditor : public AEffEditor {
public:
    using AEffEditor::AEffEditor;
    bool onKeyDown(vst::VstKeyCode& key) override {
        last = key;
        ++downs;
        return true;
    }
    bool onKeyUp(vst::VstKeyCode& key) override {
        last = key;
        ++ups;
        return false;
    }
    // Starts with values that no case expects, so a handler that was never called cannot pass for
    // a match.
    vst::VstKeyCode last{-1, 0xEE, 0xEE};
    int downs = 0;
    int ups = 0;
};

class KeyEffect : public AudioEffectX {
public:
    KeyEffect() : AudioEffectX(nullptr, 1, 1) { setEditor(editorForTest = new KeyEditor(this)); }
    void processReplacing(float**, float**, int32_t) override {}
    KeyEditor* editorForTest;
};

TEST(AudioEffectKeys, KeyBytesAreClampedFromAnythingTheHostSends) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // Fractions are cut, so 3.75 gives 3, and NaN of either sign gives 0. Converting NaN or a
    // float out of range to an integer is undefined in C++, so the limits must apply before the
    // conversion. Keeping only the low byte would turn both 267 and -245 into 11; clamping gives
    // 255 and 0.
    const struct {
        intptr_t virt;
        float modifier;
        uint8_t wantVirt, wantModifier;
    } cases[] = {
        {11, 0.0f, 11, 0},
        {13, 5.0f, 13, 5},
        {11, 3.75f, 11, 3},
        {0, 255.0f, 0, 255},
        {11, kNaN, 11, 0},
        {11, -kNaN, 11, 0},
        {11, kInf, 11, 255},
        {11, -kInf, 11, 0},
        {11, 1e30f, 11, 255},
        {11, 256.0f, 11, 255},
        {11, -1.0f, 11, 0},
        // A virtual key beyond a byte is not a key we know, never one that wraps onto an arrow.
        {256 + 11, 0.0f, 255, 0},
        {-245, 0.0f, 0, 0},
    };
    KeyEffect effect;
    for (const auto& c : cases) {
        // The character travels in the index argument, the virtual key in value and the modifier
        // in the float.
        EXPECT_EQ(effect.dispatcher(vst::effEditKeyDown, 'a', c.virt, nullptr, c.modifier), 1);
        EXPECT_EQ(effect.editorForTest->last.character, 'a');
        EXPECT_EQ(effect.editorForTest->last.virt, c.wantVirt) << c.virt << " " << c.modifier;
        EXPECT_EQ(effect.editorForTest->last.modifier, c.wantModifier)
            << c.virt << " " << c.modifier;
        EXPECT_EQ(effect.dispatcher(vst::effEditKeyUp, 'b', c.virt, nullptr, c.modifier), 0);
        EXPECT_EQ(effect.editorForTest->last.virt, c.wantVirt) << c.virt << " " << c.modifier;
        EXPECT_EQ(effect.editorForTest->last.modifier, c.wantModifier)
            << c.virt << " " << c.modifier;
    }
    // One call per row and direction: a key delivered twice would pass the checks above but not
    // this count.
    EXPECT_EQ(effect.editorForTest->downs, int(std::size(cases)));
    EXPECT_EQ(effect.editorForTest->ups, int(std::size(cases)));
}

} // namespace
