// A parameter binding: one editor slot bound to one host parameter. The record holds the
// parameter's definition, the control it made or was given and optional value and name labels;
// it is its control's listener, so a change goes from the control through the record to the
// plug-in, and the framework editor refreshes a bound slot by handing the record the
// parameter's normalised value.
//
// Positions are shaped by the parameter's curve as the host's are (curvePosition), so a
// control's default sits where the host puts the parameter's default.
//
// Threads: the host's GUI thread, as the controls; every call into the plug-in that sends or
// reads a display text is bracketed as a GUI call (HostCall).
#pragma once

#include "editor/framework/ControlListenerTr.h"
#include "editor/framework/ControlTr.h"
#include "framework/params/Parameter.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/ViewContainer.h"

#include <cstdint>

class CLabelTr;
class CModDepthDisp;
class CRadioButtonTr;
class CMIKnob;
class CMatrixButton;
class CTriggerPad;
class Synth;
class SynthEditor_c;

// What made a record's binding; it decides how the record sends and shows.
enum BindKind : int32_t {
    kBindNone = 0,
    kBindParameter = 1, // bound without a control
    kBindKnob = 3,
    kBindRadio = 6,
    kBindMatrix = 7,
    kBindModDepth = 10,
    kBindPanelFlip = 11, // a change flips the editor's panels; this product makes none
    kBindTrigger = 12,
    kBindControl = 13 // a ready-made control attached
};

class Edit : public CControlListenerTr {
public:
    // Frames of the knob strip and the angle they span.
    static constexpr int kKnobFrames = 55;
    static constexpr float kKnobRange = 300.f;
    static constexpr int kTextSize = 320;
    static constexpr const char* kUnboundText = "- - -";

    Edit();
    ~Edit() override;
    Edit(const Edit&) = delete;
    Edit& operator=(const Edit&) = delete;

    // The control's change: sent to the plug-in (a panel flip instead flips the panels), then
    // the control and the name label are marked dirty.
    void valueChanged(gui::CDrawContext* context, gui::CControl* control) override;
    // Touching a bound control while controller learning is armed makes its parameter the
    // target.
    void controlTouched(gui::CDrawContext* context, gui::CControl* control) override;

    // Binds without a control; nothing without a frame. The definition is read when a plug-in
    // is given.
    void bind(int32_t parameter, SynthEditor_c* editor, Synth* synth, gui::CViewContainer* frame);
    // A ready-made control (kind kBindControl); nothing unless everything is given.
    void attachControl(CControlTr* control, int32_t parameter, SynthEditor_c* editor, Synth* synth,
                       gui::CViewContainer* frame);
    // The makers: each binds, makes its control with this record as listener and the parameter
    // as tag, attaches it and adds it to the frame. Each makes nothing (null) without a plug-in
    // or a frame, or when its control would have no cells.
    // The depth display draws the given background under it, in font 4, centred, with the
    // value colour as its second colour.
    CModDepthDisp* makeModDepthDisplay(int32_t parameter, SynthEditor_c* editor, Synth* synth,
                                       int x, int y, int width, int height,
                                       const gui::CColor& textColour, gui::CBitmap* background,
                                       gui::CViewContainer* frame);
    // The image holds the off grid above the on grid; with rows below 0 it holds one whole
    // grid per value (|rows| rows) one below the other instead. Nothing for columns <= 0 or
    // without an editor or image.
    CRadioButtonTr* makeRadioButtons(int32_t parameter, SynthEditor_c* editor, Synth* synth, int x,
                                     int y, int columns, int rows, bool rowMajor,
                                     gui::CBitmap* image, gui::CViewContainer* frame);
    // A strip knob of the record's knob image over the frame's background.
    CMIKnob* makeKnob(int32_t parameter, SynthEditor_c* editor, Synth* synth, int x, int y,
                      int width, int height, gui::CViewContainer* frame);
    // Cells off above on, as the radio grid's; nothing for columns or rows <= 0 or without an
    // image.
    CMatrixButton* makeMatrixButtons(int32_t parameter, SynthEditor_c* editor, Synth* synth, int x,
                                     int y, int columns, int rows, gui::CBitmap* image,
                                     gui::CViewContainer* frame);
    CTriggerPad* makeTriggerPad(int32_t parameter, SynthEditor_c* editor, Synth* synth, int x,
                                int y, int width, int height, gui::CBitmap* image,
                                gui::CViewContainer* frame);
    // attachControl, then a centred value label in labelRect.
    void bindWithLabel(CControlTr* control, int32_t parameter, SynthEditor_c* editor, Synth* synth,
                       gui::CViewContainer* frame, const gui::CRect& labelRect);
    // Labels beside the control, over the frame's background: the value label shows the
    // parameter's text in the value colour, the name label its name in the label colour. A
    // record without a frame makes none; a second call replaces the first label's place in
    // the record (the frame keeps both).
    CLabelTr* makeValueLabel(const gui::CRect& rect);
    CLabelTr* makeNameLabel(const gui::CRect& rect);
    void setKnobImage(gui::CBitmap* image) { knobImage = image; }

    // A depth display's range (48 for a pitch destination, else 0); other kinds ignore it.
    void setDepthMode(int32_t mode);
    // Reads the definition and the name again; the name label shows `text`, or the name when
    // there is none; then the value as the plug-in has it.
    void refresh(const char* text = nullptr);
    // Shows the normalised value x and the parameter's text in the control and the value label.
    void showValue(float x);
    // The control's change as the plug-in takes it: a step request, a text, or x in 0..1.
    void send(float x);
    void markDirty();
    // Forgets the controls, the labels and the frame (the panels own them, and go on close) and
    // keeps the binding.
    void clearControls();

    // The position of a linear fraction v of the range, and back, on the parameter's curve.
    float positionOf(float v) const;
    float valueOf(float x) const;

    bool isBound() const { return parameter >= 0; }
    bool hasBinding() const { return bound; }
    int32_t getParameter() const { return parameter; }
    int32_t getKind() const { return kind; }
    CControlTr* getControl() const { return control; }
    CLabelTr* getValueLabel() const { return valueLabel; }
    CLabelTr* getNameLabel() const { return nameLabel; }
    const ParameterDefinition& getDefinition() const { return definition; }

private:
    // The control becomes the record's, takes the default and the value, and joins the frame.
    void attach(CControlTr* newControl);
    // A made grid bound as newKind, or given back when it has no cells.
    bool attachGrid(CControlTr* grid, bool usable, int32_t newKind, gui::CBitmap* image,
                    int32_t newParameter, SynthEditor_c* newEditor, Synth* newSynth,
                    gui::CViewContainer* newFrame);
    // Whether the kind shows values in its control and labels.
    bool showsValues() const;
    // The frame's background picture, for controls that draw the panel under them.
    gui::CBitmap* frameBackground() const;
    CLabelTr* makeLabel(const gui::CRect& rect, const gui::CColor& colour, CLabelTr*& slot);

    bool bound = false;
    int32_t parameter = -1;
    int32_t kind = kBindNone;
    ParameterDefinition definition;
    CControlTr* control = nullptr;
    CLabelTr* valueLabel = nullptr;
    CLabelTr* nameLabel = nullptr;
    gui::CViewContainer* frame = nullptr;
    SynthEditor_c* editor = nullptr;
    Synth* synth = nullptr;
    gui::CBitmap* radioImage = nullptr;
    gui::CBitmap* knobImage = nullptr;
    gui::CColor labelColour{180, 220, 250, 255};
    gui::CColor secondColour{16, 0, 0, 255};
    gui::CColor valueColour{172, 255, 177, 255};
    gui::CColor fourthColour{0, 0, 64, 255};
};
