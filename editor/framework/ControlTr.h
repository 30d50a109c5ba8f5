// The base of the editor's own controls: a table of value channels in place of the toolkit's one
// value, a display text, a text colour, a kind code, and the mouse model every own control shares.
//
// Each value channel is keyed by an editor slot, so one control can show and edit several
// parameters. A control never shows the value under the mouse itself: a gesture writes a
// channel's value and tells the listener, the listener sets the parameter, and the parameter's
// change comes back through setValueByKey / setValue, which set what the control draws. All
// values are normalised 0..1; a value that is not a finite number is drawn as 0 and never sent.
//
// The mouse model (mouse): the listener hears controlTouched first; then Control-click restores
// the default, a double click (where enabled) runs onDoubleClick, Alt-click asks the listener for
// one step up (upper half) or down (lower half) at once and then every 200 ms while the button
// is held, and otherwise dragging turns each mouse position into a value (valueFromMouse, with
// Shift for fine). The wheel asks for one step per event. Every gesture but a text-sending one is
// bracketed by beginEditing / endEditing, however it ends (a release, a lost grab or focus, or
// the window going away).
//
// Threads: the host's GUI thread, as the toolkit.
#pragma once

#include "editor/framework/ControlListenerTr.h"
#include "platform/gui/Frame.h"

#include <cstdint>
#include <memory>
#include <string>

// What a control is to the editor: how the wheel, a change and a refresh treat it.
enum ControlKind : int {
    kControlPlain = 0, // labels, touch areas, the file-dialog control: the wheel does nothing
    kControlKnob = 2,
    kControlSlider = 4,
    kControlSwitch = 5,
    kControlRadio = 7,
    kControlMatrix = 8,
    kControlNumber = 11,
    kControlPlusMinus = 12,
    kControlModDepth = 13,
    kControlPanelFlip = 15,   // a change flips the editor's panels; never sends a value
    kControlTrigger = 16,     // trigger pads, the drag source: no wheel, never sends a value
    kControlMultiChannel = 18 // built with several channels
};

struct ValueChannel {
    long key = -1;        // the editor slot this channel shows
    float value = 0.f;    // made by the last gesture
    float reported = 0.f; // last handed to the listener
    float pending = 0.f;  // last set from outside, to be drawn
    float drawn = 0.f;    // at the last draw
    float defaultValue = 0.5f;
};

class CControlTr : public gui::CControl {
public:
    // Auto-repeat of a held step: one step every kStepRepeatTicks x kStepTickMs.
    static constexpr uint32_t kStepTickMs = 40;
    static constexpr int kStepRepeatTicks = 5;

    // One channel keyed by the tag, kind kControlPlain.
    CControlTr(const gui::CRect& size, CControlListenerTr* listener, long tag);
    // channelCount channels (none for a count below 1), channel 0 keyed by the tag, kind
    // kControlMultiChannel.
    CControlTr(const gui::CRect& size, CControlListenerTr* listener, long tag, int channelCount);
    ~CControlTr() override;

    void draw(gui::CDrawContext* context) override;
    void update(gui::CDrawContext* context) override;
    void mouse(gui::CDrawContext* context, gui::CPoint& where, long buttons) override;
    bool onWheel(gui::CDrawContext* context, const gui::CPoint& where, float distance) override;
    using gui::CControl::onWheel;
    // The own controls keep their pictures in fields of their own.
    void setBackground(gui::CBitmap* background) override { (void)background; }
    gui::CBitmap* getBackground() const override { return nullptr; }
    bool isDirty() const override { return dirty; }
    void setDirty(bool flag = true) override { dirty = flag; }

    // Channel 0: setValue stores the value as given (drawing clamps it); getValue gives the
    // gesture's value and counts it as reported.
    void setValue(float x) override;
    float getValue() const override;
    // The own controls always work in 0..1: the toolkit's range and old value are inert.
    void setMin(float) override {}
    float getMin() const override { return 0.f; }
    void setMax(float) override {}
    float getMax() const override { return 0.f; }
    void setOldValue(float) override {}
    float getOldValue() const override { return 0.f; }
    // Channel 0's default, clamped into 0..1; a value that is not finite is refused.
    void setDefaultValue(float x) override;
    float getDefaultValue() const override { return 0.f; }
    // Channel 0's key.
    void setTag(long tag) override;
    long getTag() const override;

    // The channel keyed `key` is to show x (clamped into 0..1, a value that is not finite as 0);
    // no such channel: nothing.
    virtual void setValueByKey(long key, float x);
    // The first channel whose value was not reported yet: its key and value, now reported.
    virtual bool nextChangedChannel(long& key, float& value);
    virtual void setCircularMode(bool isCircular);
    virtual void lockMode(bool locked);
    // Channels 0..channelCount - 1; other indices are refused.
    virtual void setChannelKey(int index, long key);
    virtual void setDefaultByKey(long key, float x);
    virtual void enableDoubleClick(bool enabled);
    virtual void onDoubleClick() {}
    // A mouse position (the control's own space) as a value; `fine` with Shift.
    virtual float valueFromMouse(const gui::CPoint& point, bool fine);
    virtual float valueFromPosition(const gui::CPoint& point);
    // A press on a text-sending control: true when the listener is to hear of it.
    virtual bool handlePress(const gui::CPoint& point);
    // The text the control sends.
    virtual const char* getText() const { return outputText.c_str(); }
    // The text to show; taken only by controls that send or show text.
    virtual void setText(const char* text);
    virtual void setKind(int newKind) { kind = newKind; }
    virtual void setColour(const gui::CColor& newColour);
    // Whether the control's picture is drawn with transparency.
    void setTransparent(bool flag) { transparent = flag; }

    // What the editor reads of a change.
    int getKind() const { return kind; }
    bool isStepUp() const { return stepUp; }
    bool isStepDown() const { return stepDown; }
    bool isSendingText() const { return sendsText; }
    bool isCircular() const { return circular; }
    const std::string& getDisplayText() const { return displayText; }
    const gui::CColor& getColour() const { return colour; }
    int getChannelCount() const { return channelCount; }
    // Channel i's key (-1 without channels); a negative i gives channel 0, one past the table
    // the last channel.
    long channelKey(int index) const;
    float channelPending(int index) const;

protected:
    // What channel 0 shows: its pending value clamped into 0..1, a non-finite one as 0.
    float shownValue() const;
    static float shown(float x);
    float channelValue() const;
    // Channel index's value := x (when finite), then the listener's valueChanged.
    void setChannelValueAndNotify(gui::CDrawContext* context, int index, float x);
    // Every channel's reported := pending.
    void markPendingReported();
    // The frame takes this control as its focus and the host hears that editing of the tag
    // begins; endEditing ends it on the same frame and tag, even when the control has left the
    // frame meanwhile.
    void beginEditing();
    void endEditing();
    void sleep(uint32_t ms);

    std::unique_ptr<ValueChannel[]> valueChannels;
    int channelCount = 0;
    int kind = kControlPlain;
    std::string displayText;
    std::string outputText;
    gui::CColor colour{255, 0, 0, 255};
    bool stepUp = false;
    bool stepDown = false;
    bool sendsText = false;
    bool showsText = false;
    bool transparent = false;
    bool dirty = true;
    bool circular = true;
    bool modeLocked = false;
    bool doubleClickEnabled = false;
    float startValue = 0.f;
    int mouseDownX = 0;
    int mouseDownY = 0;
    bool busy = false;
    CControlListenerTr* listener;

private:
    ValueChannel* channel0() const { return channelCount > 0 ? &valueChannels[0] : nullptr; }
    ValueChannel* channelByKey(long key) const;
    void notify(gui::CDrawContext* context);
    void stepWhileHeld(gui::CDrawContext* context, long buttons);
    void drag(gui::CDrawContext* context, long buttons);
    // After a step sent at `since`: waits out one repeat period in ticks, reading the buttons
    // at the start of each; false as soon as no button is pressed.
    bool holdForRepeat(uint32_t since, long& buttons, bool idle);
    void doIdleStuff();

    gui::CFrame* editingFrame = nullptr;
    long editingTag = 0;
};
