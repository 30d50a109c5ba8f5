// The parameter bindings: binding, the makers of bound controls, sending a control's change
// and showing the parameter's value.
#include "editor/panel/Edit.h"

#include "editor/controls/Knob.h"
#include "editor/controls/Label.h"
#include "editor/controls/MatrixButton.h"
#include "editor/controls/ModDepthDisplay.h"
#include "editor/controls/RadioButton.h"
#include "editor/controls/TriggerPad.h"
#include "editor/framework/HostCall.h"
#include "editor/framework/SynthEditor.h"
#include "framework/core/TextCopy.h"
#include "framework/host/Synth.h"
#include "platform/gui/Text.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kAlignCentre = 1;

gui::CRect rectOf(int x, int y, int width, int height) {
    return gui::CRect(x, y, x + width, y + height);
}

} // namespace

Edit::Edit() = default;

Edit::~Edit() = default;

gui::CBitmap* Edit::frameBackground() const {
    return frame ? frame->getBackground() : nullptr;
}

// Points the binding at a parameter and forgets the controls of an earlier binding. A null frame
// changes nothing at all. The definition is read last because it needs the new parameter and
// synth, and the makers rely on it being filled when they build their controls.
void Edit::bind(int32_t newParameter, SynthEditor_c* newEditor, Synth* newSynth,
                gui::CViewContainer* newFrame) {
    if (!newFrame)
        return;
    editor = newEditor;
    kind = kBindParameter;
    control = nullptr;
    valueLabel = nameLabel = nullptr;
    parameter = newParameter;
    synth = newSynth;
    frame = newFrame;
    bound = true;
    if (synth)
        synth->getParameterDefinition(parameter, definition);
}

// Only the pointers are dropped: parameter, synth and kind remain, so refresh and showValue can
// still run and simply find no control or label to update.
void Edit::clearControls() {
    control = nullptr;
    valueLabel = nameLabel = nullptr;
    // The panel goes with its controls; a label made now would have nowhere to go.
    frame = nullptr;
}

void Edit::attachControl(CControlTr* newControl, int32_t newParameter, SynthEditor_c* newEditor,
                         Synth* newSynth, gui::CViewContainer* newFrame) {
    if (!newControl || !newEditor || !newSynth || !newFrame)
        return;
    bind(newParameter, newEditor, newSynth, newFrame);
    // bind resets the kind to kBindParameter, so the real kind has to be set after it and before
    // attach, whose showValue call depends on it. The makers below follow the same order.
    kind = kBindControl;
    attach(newControl);
}

// Expects bind to have run, since it uses the definition and the frame. The control gets its
// default and current value before it joins the frame.
void Edit::attach(CControlTr* newControl) {
    if (!newControl || !synth)
        return;
    control = newControl;
    // The default's linear place in the range, in the host's own arithmetic.
    const int32_t lo = definition.minimum;
    // With a range of -64 to 63 and a default of 0, p is 64 / 127, about 0.504. The width is taken
    // in 64 bits to avoid overflow, and an empty or reversed range keeps 0.5 instead of dividing
    // by zero. positionOf then applies the parameter's curve.
    const int32_t hi = definition.maximum;
    float p = 0.5f;
    if (lo < hi)
        p = (float(definition.defaultValue) - float(lo)) / float(int64_t(hi) - lo);
    control->setDefaultValue(positionOf(p));
    showValue(synth->getParameterNormalized(parameter));
    frame->addView(control);
}

CModDepthDisp* Edit::makeModDepthDisplay(int32_t newParameter, SynthEditor_c* newEditor,
                                         Synth* newSynth, int x, int y, int width, int height,
                                         const gui::CColor& textColour, gui::CBitmap* background,
                                         gui::CViewContainer* newFrame) {
    // Without a plug-in the display would join no frame and belong to no one.
    if (!newSynth || !newFrame)
        return nullptr;
    // bind comes before construction because the display's arguments are read from the definition
    // it fills.
    bind(newParameter, newEditor, newSynth, newFrame);
    kind = kBindModDepth;
    auto* display =
        new CModDepthDisp(rectOf(x, y, width, height), this, parameter, background, definition.kind,
                          definition.minimum, definition.maximum, definition.defaultValue,
                          definition.listText, definition.width, definition.curve);
    attach(display);
    display->setFont(gui::kNormalFontSmall);
    display->setSecondColour(valueColour);
    display->setColour(textColour);
    display->setAlignment(kAlignCentre);
    return display;
}

bool Edit::attachGrid(CControlTr* grid, bool usable, int32_t newKind, gui::CBitmap* image,
                      int32_t newParameter, SynthEditor_c* newEditor, Synth* newSynth,
                      gui::CViewContainer* newFrame) {
    // A grid without cells would neither draw nor send: the slot stays as it was.
    if (!usable) {
        // The grid was created by the maker and has not joined a frame, so its reference must be
        // given up here. The maker then returns null.
        grid->forget();
        return false;
    }
    bind(newParameter, newEditor, newSynth, newFrame);
    kind = newKind;
    radioImage = image;
    attach(grid);
    return true;
}

// The grid is built before binding, so that an unusable one can be refused without disturbing the
// present binding. That is why the constructor receives newParameter rather than the member. With
// 4 columns and -2 rows the picture holds 8 grids, so 160 rows make a control 20 high; with 2 rows
// it holds two grids of 80.
CRadioButtonTr* Edit::makeRadioButtons(int32_t newParameter, SynthEditor_c* newEditor,
                                       Synth* newSynth, int x, int y, int columns, int rows,
                                       bool rowMajor, gui::CBitmap* image,
                                       gui::CViewContainer* newFrame) {
    if (columns <= 0 || !newSynth || !newEditor || !image || !newFrame)
        return nullptr;
    // One whole grid per value in single-image mode, else the off grid above the on grid.
    const int64_t grids = rows < 0 ? -(int64_t{columns} * rows) : 2;
    const int height = static_cast<int>(image->getHeight() / grids);
    auto* grid = new CRadioButtonTr(rectOf(x, y, image->getWidth(), height), this, newParameter,
                                    columns, rows, rowMajor, image, false);
    return attachGrid(grid, grid->isUsable(), kBindRadio, image, newParameter, newEditor, newSynth,
                      newFrame)
               ? grid
               : nullptr;
}

CMIKnob* Edit::makeKnob(int32_t newParameter, SynthEditor_c* newEditor, Synth* newSynth, int x,
                        int y, int width, int height, gui::CViewContainer* newFrame) {
    if (!newSynth || !newFrame)
        return nullptr;
    // Binding first matters here: frameBackground reads the frame that bind stores. The frame
    // count is the fixed kKnobFrames, not the parameter's count of values.
    bind(newParameter, newEditor, newSynth, newFrame);
    kind = kBindKnob;
    auto* knob = new CMIKnob(x, y, x + width, y + height, this, parameter, frameBackground(),
                             knobImage, kKnobFrames, kKnobRange, 0.f, false);
    attach(knob);
    return knob;
}

// Only positive row counts are accepted, so the picture is split into two halves and the control
// takes the height of one. As with the radio buttons, the binding changes only if the grid is
// usable.
CMatrixButton* Edit::makeMatrixButtons(int32_t newParameter, SynthEditor_c* newEditor,
                                       Synth* newSynth, int x, int y, int columns, int rows,
                                       gui::CBitmap* image, gui::CViewContainer* newFrame) {
    if (columns <= 0 || rows <= 0 || !newSynth || !image || !newFrame)
        return nullptr;
    auto* grid = new CMatrixButton(rectOf(x, y, image->getWidth(), image->getHeight() / 2), this,
                                   newParameter, columns, rows, image);
    return attachGrid(grid, grid->isUsable(), kBindMatrix, image, newParameter, newEditor, newSynth,
                      newFrame)
               ? grid
               : nullptr;
}

CTriggerPad* Edit::makeTriggerPad(int32_t newParameter, SynthEditor_c* newEditor, Synth* newSynth,
                                  int x, int y, int width, int height, gui::CBitmap* image,
                                  gui::CViewContainer* newFrame) {
    if (!newSynth || !newFrame)
        return nullptr;
    bind(newParameter, newEditor, newSynth, newFrame);
    kind = kBindTrigger;
    auto* pad = new CTriggerPad(rectOf(x, y, width, height), this, parameter, synth, image);
    attach(pad);
    return pad;
}

void Edit::bindWithLabel(CControlTr* newControl, int32_t newParameter, SynthEditor_c* newEditor,
                         Synth* newSynth, gui::CViewContainer* newFrame,
                         const gui::CRect& labelRect) {
    attachControl(newControl, newParameter, newEditor, newSynth, newFrame);
    // attachControl returns nothing, so success is recognised by the control having been taken
    // over. Without this test a refused call could put a label on the previous binding.
    if (control != newControl || !control)
        return;
    makeValueLabel(labelRect);
}

// The slot reference lets one routine fill either valueLabel or nameLabel. It is stored before the
// caller refreshes, so the new label receives its text at once.
CLabelTr* Edit::makeLabel(const gui::CRect& rect, const gui::CColor& colour, CLabelTr*& slot) {
    if (!frame)
        return nullptr;
    auto* label = new CLabelTr(rect, this, parameter, frameBackground(), gui::kNormalFontSmall,
                               colour, kAlignCentre);
    slot = label;
    frame->addView(label);
    return label;
}

CLabelTr* Edit::makeValueLabel(const gui::CRect& rect) {
    CLabelTr* label = makeLabel(rect, valueColour, valueLabel);
    if (label && synth)
        showValue(synth->getParameterNormalized(parameter));
    return label;
}

CLabelTr* Edit::makeNameLabel(const gui::CRect& rect) {
    CLabelTr* label = makeLabel(rect, labelColour, nameLabel);
    if (label && synth)
        refresh();
    return label;
}

void Edit::setDepthMode(int32_t mode) {
    if (kind != kBindModDepth)
        return;
    if (auto* display = dynamic_cast<CModDepthDisp*>(control))
        display->setDepthRange(mode); // marks it dirty only when the range changes
}

// Reads the definition again, so a changed range or curve is picked up. A given text replaces the
// parameter's name in the name label only; the value shown still comes from the synth.
void Edit::refresh(const char* text) {
    if (kind == kBindPanelFlip || !synth)
        return;
    synth->getParameterDefinition(parameter, definition);
    char name[kTextSize] = {};
    synth->getParameterName(parameter, name);
    name[kTextSize - 1] = 0;
    if (nameLabel) {
        nameLabel->setText(text ? text : name);
        nameLabel->setDirty();
    }
    showValue(synth->getParameterNormalized(parameter));
}

bool Edit::showsValues() const {
    // No maker binds kind 8; a panel flip shows nothing.
    return kind >= kBindKnob && kind <= kBindControl && kind != 8 && kind != kBindPanelFlip;
}

void Edit::showValue(float x) {
    if (!synth)
        return;
    char text[kTextSize] = {};
    if (!isBound() || kind == kBindPanelFlip) {
        copyString(text, kUnboundText, kTextSize);
        x = 0.f;
    } else {
        // The HostCall lasts only for this block, so it has ended before the labels and the
        // control are updated.
        HostCall call(*synth);
        synth->getParameterText(parameter, text, kTextSize - 1);
        text[kTextSize - 1] = 0;
    }
    if (!showsValues())
        return;
    if (valueLabel) {
        valueLabel->setText(text);
        valueLabel->setDirty();
    }
    if (control) {
        control->setValue(x);
        control->setText(text);
        control->setDirty();
    }
}

// The order decides what is sent. A step request wins over everything, then text from a bound
// control, and only then the value x. Each of the first two returns, so one change does not reach
// the parameter twice.
void Edit::send(float x) {
    if (!synth)
        return;
    HostCall call(*synth);
    // Kinds 4 and 9 step as knobs do; no maker here binds them.
    const bool steps = kind == kBindKnob || kind == 4 || kind == 9 || kind == kBindModDepth ||
                       kind == kBindControl;
    if (steps && control) {
        if (control->isStepUp()) {
            synth->stepParameter(parameter, +1);
            return;
        }
        if (control->isStepDown()) {
            synth->stepParameter(parameter, -1);
            return;
        }
    }
    if (kind == kBindControl && control && control->isSendingText()) {
        synth->setParameterString(parameter, control->getText());
        return;
    }
    // A value that is no number moves no parameter.
    if (!std::isfinite(x))
        return;
    // Clamping keeps the value within 0 to 1, so 1.2 is sent as 1. The finite test has to come
    // before it because std::clamp lets a NaN through. Other kinds send nothing.
    if ((kind >= kBindKnob && kind <= kBindModDepth) || kind == kBindControl)
        synth->setParameterAutomated(parameter, std::clamp(x, 0.f, 1.f));
}

void Edit::markDirty() {
    if (!showsValues())
        return;
    if (nameLabel)
        nameLabel->setDirty();
    if (control)
        control->setDirty();
}

// A panel flip toggles the panel instead of sending its value, and for that kind markDirty returns
// at once. Every other kind goes through send, and the controls are then marked for redrawing.
void Edit::valueChanged(gui::CDrawContext* context, gui::CControl* changed) {
    (void)context;
    if (!changed)
        return;
    const float x = changed->getValue();
    if (editor && kind == kBindPanelFlip)
        editor->togglePanel();
    else
        send(x);
    markDirty();
}

// A touch changes no value; it only offers this binding's parameter to the synth's controller
// learning.
void Edit::controlTouched(gui::CDrawContext* context, gui::CControl* touched) {
    (void)context;
    (void)touched;
    if (synth)
        synth->checkControllerLearn(parameter);
}

// Uses the curve from the definition as last read by bind or refresh, so the result is only
// meaningful once a parameter is bound.
float Edit::positionOf(float v) const {
    return curvePosition(v, definition.curve);
}

float Edit::valueOf(float x) const {
    return curveValue(x, definition.curve);
}
