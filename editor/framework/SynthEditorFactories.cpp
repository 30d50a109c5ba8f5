// The framework editor's control factories: each makes one control for a slot, gives it what
// it draws from (the slot parameter's definition, the container's picture, the text colour),
// sets the slot's kind and registers the control, which refreshes the slot.
#include "editor/controls/DragSource.h"
#include "editor/controls/FileDialogControl.h"
#include "editor/controls/Knob.h"
#include "editor/controls/Label.h"
#include "editor/controls/OnLight.h"
#include "editor/controls/OnOffButton.h"
#include "editor/controls/PlusMinusDisplay.h"
#include "editor/controls/SampleDisplay.h"
#include "editor/controls/Slider.h"
#include "editor/controls/TextEntry.h"
#include "editor/controls/TouchArea.h"
#include "editor/controls/VarDisplay.h"
#include "editor/controls/WaveDisplay.h"
#include "editor/framework/SynthEditor.h"
#include "framework/engine/Commands.h"
#include "framework/host/Synth.h"
#include "framework/params/Parameter.h"
#include "framework/storage/FileList.h"

#include <cstdint>
#include <limits>

namespace {

// The toolkit's font ids as the editor uses them.
constexpr int kDisplayFont = gui::kNormalFontSmall;
constexpr int kMenuFont = gui::kNormalFont;
// Alignment codes handed to setAlignment and to the label constructor: number displays and
// parameter names use kCentred, plain labels use kLeft.
constexpr int kCentred = 1;
constexpr int kLeft = 0;
// A strip knob's arc, in degrees.
constexpr float kStripKnobRange = 300.f;

// maximum - minimum + 1, the parameter's count of values; 0 when there is no usable count
// (a range turned round, or one wider than a control can count).
int valueCount(const ParameterDefinition& d) {
    // The minimum is subtracted in 64 bits because a full int32_t range would overflow int. A
    // range of 0 to 127 gives 128 and 5 to 5 gives 1. A range of 10 to 3 gives -6, and the full
    // 32-bit range gives 4294967296; both come back as 0, which callers treat as a refusal.
    const int64_t n = int64_t{d.maximum} - d.minimum + 1;
    return n > 0 && n <= std::numeric_limits<int>::max() ? static_cast<int>(n) : 0;
}

// Takes a size rather than an opposite corner, so a picture's width and height can be passed
// straight in.
gui::CRect rectAt(int x, int y, int width, int height) {
    return gui::CRect::fromSize(x, y, width, height);
}

} // namespace

// The slot's binding does the work: it builds the grid, binds the parameter and adds the view to
// the container, so neither addControl nor the slot's kind is touched here. A negative row count
// is passed through on purpose, since the binding reads it as single-image mode. Null also comes
// back when the binding finds the grid unusable.
CRadioButtonTr* SynthEditor_c::addRadioButtons(gui::CViewContainer* container, int32_t slot, int x,
                                               int y, int32_t columns, int32_t rows,
                                               gui::CBitmap* image, bool rowMajor) {
    if (!synth || !container || !image)
        return nullptr;
    // One clamped index serves both arrays, so the binding and the parameter it is given belong to
    // the same slot.
    slot = clampSlot(slot);
    return bindings[slot].makeRadioButtons(slotParameter[slot], this, synth, x, y, columns, rows,
                                           rowMajor, image, container);
}

// Like the radio buttons, the display is made and added to the container by the slot's binding.
// Here the slot's kind is marked as well, but only once a display exists, so a refusal leaves the
// slot as it was.
CModDepthDisp* SynthEditor_c::addModDepthDisplay(gui::CViewContainer* container, int32_t slot,
                                                 int x, int y, int width, int height) {
    if (!synth || !container)
        return nullptr;
    slot = clampSlot(slot);
    CModDepthDisp* display =
        bindings[slot].makeModDepthDisplay(slotParameter[slot], this, synth, x, y, width, height,
                                           getTextColour(), container->getBackground(), container);
    if (display)
        slots[slot].kind = kSlotBound;
    return display;
}

// Builds a text-only menu: both picture arguments are null and the size comes from the caller.
// Menus join through attachToolkitControl, not addControl, which serves the editor's own controls.
CMenuWithSub* SynthEditor_c::addValueMenu(gui::CViewContainer* container, const gui::CColor& colour,
                                          int32_t slot, int x, int y, int width, int height,
                                          bool styleFlag, bool visible) {
    if (!synth || !container)
        return nullptr;
    slot = clampSlot(slot);
    auto* menu = new CMenuWithSub(rectAt(x, y, width, height), this, slot, synth, colour, visible,
                                  nullptr, nullptr, styleFlag ? gui::kCheckStyle : 0, false);
    // The kind is set before attaching because attaching refreshes the slot, and that refresh
    // should already find a value menu.
    slots[slot].kind = kSlotValueMenu;
    attachToolkitControl(menu, slot, container);
    return menu;
}

// The same menu with a picture. The picture also sets the size, so there are no width and height
// arguments and a missing image is refused before its dimensions are read.
CMenuWithSub* SynthEditor_c::addValueMenuWithImage(gui::CViewContainer* container,
                                                   const gui::CColor& colour, gui::CBitmap* image,
                                                   int32_t slot, int x, int y, bool styleFlag,
                                                   bool visible) {
    if (!synth || !container || !image)
        return nullptr;
    slot = clampSlot(slot);
    auto* menu =
        new CMenuWithSub(rectAt(x, y, image->getWidth(), image->getHeight()), this, slot, synth,
                         colour, visible, image, nullptr, styleFlag ? gui::kCheckStyle : 0, false);
    slots[slot].kind = kSlotValueMenu;
    attachToolkitControl(menu, slot, container);
    return menu;
}

// The control is half as high as its picture: an image of 40 by 60 makes a control of 40 by 30.
// With an odd height the division rounds down, so 61 rows also give 30.
CMenuHVX* SynthEditor_c::addHVXMenu(gui::CViewContainer* container, const gui::CColor& colour,
                                    gui::CBitmap* image, int32_t slot, int x, int y) {
    if (!synth || !container || !image)
        return nullptr;
    slot = clampSlot(slot);
    auto* menu = new CMenuHVX(rectAt(x, y, image->getWidth(), image->getHeight() / 2), this, slot,
                              synth, colour);
    // The picture is not a constructor argument here, so it has to be set before the menu is
    // attached and refreshed.
    menu->setStateImage(image);
    slots[slot].kind = kSlotValueMenu;
    attachToolkitControl(menu, slot, container);
    return menu;
}

// Picks the list and may rewrite the caller's part. For multis the part becomes 0 whatever came
// in, and it is not range-checked. Otherwise, with 16 parts, 0 to 15 are accepted while 16 and -2
// return null. The synth must be non-null; the public factories check that before they get here.
FileList_c* SynthEditor_c::chooseFileList(int32_t& part, bool firstList, bool multiList) const {
    if (multiList) {
        part = 0;
        return firstList ? synth->getMultiBankList() : synth->getMultiList();
    }
    // -1 follows the current part: the menu then picks from the whole array.
    if (part < -1 || part >= synth->getPartCount())
        return nullptr;
    // Only the local index turns -1 into 0. The caller's part stays -1, so the menu is still told
    // to follow the current part although it receives the first part's list.
    const int32_t index = part < 0 ? 0 : part;
    return firstList ? synth->getBankList(index) : synth->getPresetList(index);
}

// Shared by both file list factories, which have already checked the synth and container. The part
// is this function's own copy: chooseFileList may change it, and the changed value is what the
// menu receives. The list is chosen before the slot is touched, so a bad part leaves the slot's
// kind alone.
CMenuFileList* SynthEditor_c::makeFileListMenu(gui::CViewContainer* container, int32_t slot,
                                               int32_t part, const gui::CRect& at,
                                               gui::CBitmap* image, bool firstList, bool multiList,
                                               const char* emptyText) {
    FileList_c* list = chooseFileList(part, firstList, multiList);
    if (!list)
        return nullptr;
    slot = clampSlot(slot);
    auto* menu = new CMenuFileList(at, this, slot, image, list, part, synth, emptyText);
    menu->setFont(kMenuFont);
    menu->setFontColor(getTextColour());
    slots[slot].kind = kSlotFileListMenu;
    attachFileListMenu(menu, slot, container);
    return menu;
}

// The variant without a picture: it passes a null image and takes its size from the caller.
CMenuFileList* SynthEditor_c::addFileListMenu(gui::CViewContainer* container, int32_t slot,
                                              int32_t part, int x, int y, int width, int height,
                                              bool firstList, bool multiList,
                                              const char* emptyText) {
    if (!synth || !container)
        return nullptr;
    return makeFileListMenu(container, slot, part, rectAt(x, y, width, height), nullptr, firstList,
                            multiList, emptyText);
}

// Here the picture gives the menu its full width and height, so it must exist before the rectangle
// is worked out.
CMenuFileList* SynthEditor_c::addFileListMenuWithImage(gui::CViewContainer* container, int32_t slot,
                                                       int32_t part, gui::CBitmap* image, int x,
                                                       int y, bool firstList, bool multiList,
                                                       const char* emptyText) {
    if (!synth || !container || !image)
        return nullptr;
    return makeFileListMenu(container, slot, part,
                            rectAt(x, y, image->getWidth(), image->getHeight()), image, firstList,
                            multiList, emptyText);
}

// Starts the field with the parameter's current text, so the user edits the present value rather
// than an empty box. Sizes of zero or less are refused before anything is read or changed.
gui::CTextEdit* SynthEditor_c::addTextEntry(gui::CViewContainer* container, int32_t slot, int x,
                                            int y, int width, int height,
                                            const gui::CColor& colour) {
    if (!synth || !container || width <= 0 || height <= 0)
        return nullptr;
    slot = clampSlot(slot);
    // The buffer starts as zeros and the call is told one byte less than its size, so the last
    // byte stays zero and ends even a text that fills the rest.
    char text[kParameterTextSize] = {};
    synth->getParameterText(slotParameter[slot], text, kParameterTextSize - 1);
    auto* entry = new gui::CTextEdit(rectAt(x, y, width, height), this, slot, text);
    // Colours and background are applied before attaching, so the entry is already styled when the
    // slot is refreshed.
    styleTextEntry(*entry, colour, container->getBackground());
    slots[slot].kind = kSlotTextEntry;
    attachToolkitControl(entry, slot, container);
    return entry;
}

// The command, part and value travel in the control itself. The slot's kind is left as it was,
// because nothing about the slot's parameter is read here.
CTouchAreaTr* SynthEditor_c::addTouchArea(gui::CViewContainer* container, int32_t slot,
                                          int32_t command, int32_t part, int32_t value, int x,
                                          int y, int width, int height, bool repeat) {
    if (!synth || !container)
        return nullptr;
    slot = clampSlot(slot);
    auto* area = new CTouchAreaTr(rectAt(x, y, width, height), this, slot, synth, command, part,
                                  value, repeat);
    addControl(area, slot, container);
    return area;
}

// A touch area with its command fixed to the panel toggle, part -1, value 0 and no repeat. Both
// the control and the slot are marked as a panel flip, and both marks must be in place before
// addControl.
CTouchAreaTr* SynthEditor_c::addPanelSwitch(gui::CViewContainer* container, int32_t slot, int x,
                                            int y, int width, int height) {
    if (!synth || !container)
        return nullptr;
    slot = clampSlot(slot);
    auto* area = new CTouchAreaTr(rectAt(x, y, width, height), this, slot, synth, kCmdTogglePanel,
                                  -1, 0, false);
    area->setKind(kControlPanelFlip);
    slots[slot].kind = kSlotPanelFlip;
    addControl(area, slot, container);
    return area;
}

CFileDialog3Tr* SynthEditor_c::addFileControl(gui::CViewContainer* container, int32_t slot,
                                              const char* title, const char* description,
                                              const char* const* patterns, const char* folderKey,
                                              int32_t saveMode, int x, int y, int width,
                                              int height) {
    if (!synth || !container)
        return nullptr;
    slot = clampSlot(slot);
    auto* control = new CFileDialog3Tr(rectAt(x, y, width, height), this, slot, synth);
    // Titles, patterns, folder key and save mode are set before registration, so the control does
    // not join the container half configured. The slot's kind is not changed.
    control->configure(title, description, patterns, folderKey, saveMode);
    addControl(control, slot, container);
    return control;
}

// The display receives the whole definition, including list text and curve, so it has what it
// needs to format values by itself. The definition is read once, when the control is made.
CVarDisplay* SynthEditor_c::addVarDisplay(gui::CViewContainer* container, int32_t slot, int x,
                                          int y, int width, int height, const gui::CColor& colour) {
    if (!synth || !container || width <= 0 || height <= 0)
        return nullptr;
    slot = clampSlot(slot);
    ParameterDefinition d;
    synth->getParameterDefinition(slotParameter[slot], d);
    auto* display =
        new CVarDisplay(rectAt(x, y, width, height), this, slot, container->getBackground(), d.kind,
                        d.minimum, d.maximum, d.defaultValue, d.listText, d.width, d.curve);
    display->setFont(kDisplayFont);
    display->setColour(colour);
    display->setAlignment(kCentred);
    slots[slot].kind = kSlotNumber;
    addControl(display, slot, container);
    return display;
}

// The text, plus and minus rectangles are passed on exactly as given; nothing here shifts them by
// x and y. Font and colour are the caller's choice, unlike the other displays here, which use
// kDisplayFont.
CPlusMinusDisplay*
SynthEditor_c::addPlusMinusDisplay(gui::CViewContainer* container, int32_t slot, int x, int y,
                                   int width, int height, const gui::CRect& textRect,
                                   const gui::CRect& plusRect, const gui::CRect& minusRect,
                                   gui::CBitmap* image, int font, const gui::CColor& colour) {
    if (!synth || !container)
        return nullptr;
    slot = clampSlot(slot);
    auto* display = new CPlusMinusDisplay(rectAt(x, y, width, height), this, slot, textRect,
                                          plusRect, minusRect, image, font, colour);
    slots[slot].kind = kSlotPlusMinus;
    addControl(display, slot, container);
    return display;
}

// Makes an empty, left-aligned label registered under the slot. No text is set here and the slot's
// kind stays as it was.
CLabelTr* SynthEditor_c::addLabel(gui::CViewContainer* container, int32_t slot, int x, int y,
                                  int width, int height, const gui::CColor& colour) {
    if (!synth || !container)
        return nullptr;
    slot = clampSlot(slot);
    auto* label = new CLabelTr(rectAt(x, y, width, height), this, slot, container->getBackground(),
                               kDisplayFont, colour, kLeft);
    addControl(label, slot, container);
    return label;
}

// This label is not registered: it carries tag 0 instead of the slot and goes to the container
// through addView. The slot therefore keeps no pointer to it, and its text is the parameter's name
// as read at this moment.
CLabelTr* SynthEditor_c::addParameterNameLabel(gui::CViewContainer* container, int32_t slot, int x,
                                               int y, int width, int height) {
    if (!synth || !container)
        return nullptr;
    slot = clampSlot(slot);
    // Each channel is mirrored so the name stands out from the normal text: 200, 30, 0 becomes 55,
    // 225, 255, fully opaque. The casts are needed because the subtraction yields int, which
    // braces will not narrow to a byte.
    const gui::CColor inverse{static_cast<uint8_t>(255 - textColour[0]),
                              static_cast<uint8_t>(255 - textColour[1]),
                              static_cast<uint8_t>(255 - textColour[2]), 255};
    auto* label = new CLabelTr(rectAt(x, y, width, height), this, 0, container->getBackground(),
                               kDisplayFont, inverse, kCentred);
    char name[kParameterTextSize] = {};
    synth->getParameterName(slotParameter[slot], name);
    label->setText(name);
    container->addView(label);
    return label;
}

// The picture is a vertical strip with one slice for each value of the parameter. The slot is
// changed only after the strip has proved tall enough.
COnOffButtonTr* SynthEditor_c::addOnOffButton(gui::CViewContainer* container, int32_t slot, int x,
                                              int y, gui::CBitmap* image, bool transparent) {
    if (!synth || !container || !image)
        return nullptr;
    slot = clampSlot(slot);
    ParameterDefinition d;
    synth->getParameterDefinition(slotParameter[slot], d);
    const int states = valueCount(d);
    // Each state needs a slice of at least one pixel row.
    if (states < 1 || image->getHeight() < states)
        return nullptr;
    // The button shows one slice, so its height is the strip's divided by the states. A range of 0
    // to 2 with 60 rows gives three states of 20 rows; 61 rows still give 20.
    auto* button = new COnOffButtonTr(rectAt(x, y, image->getWidth(), image->getHeight() / states),
                                      this, slot, image, states);
    button->setTransparent(transparent);
    slots[slot].kind = kSlotSwitch;
    addControl(button, slot, container);
    return button;
}

// A switch without a picture, so its size comes from the caller and the only demand on the
// definition is a usable count of values.
COnOffHidden* SynthEditor_c::addHiddenSwitch(gui::CViewContainer* container, int32_t slot, int x,
                                             int y, int width, int height) {
    if (!synth || !container)
        return nullptr;
    slot = clampSlot(slot);
    ParameterDefinition d;
    synth->getParameterDefinition(slotParameter[slot], d);
    const int states = valueCount(d);
    if (states < 1)
        return nullptr;
    auto* hidden = new COnOffHidden(rectAt(x, y, width, height), this, slot, states);
    slots[slot].kind = kSlotSwitch;
    addControl(hidden, slot, container);
    return hidden;
}

// Unlike the on/off button this does not read the definition: the picture is taken as two halves,
// and the control is one half high.
COnLightTr* SynthEditor_c::addOnLight(gui::CViewContainer* container, int32_t slot, int x, int y,
                                      gui::CBitmap* image) {
    if (!synth || !container || !image)
        return nullptr;
    slot = clampSlot(slot);
    auto* light =
        new COnLightTr(rectAt(x, y, image->getWidth(), image->getHeight() / 2), this, slot, image);
    light->setKind(kControlSwitch);
    slots[slot].kind = kSlotSwitch;
    addControl(light, slot, container);
    return light;
}

// The picture needs one frame for each parameter value, so a range of 0 to 127 calls for 128
// frames. A range without a usable count is refused before the knob is built.
CMIKnob* SynthEditor_c::addStripKnob(gui::CViewContainer* container, int32_t slot, int x, int y,
                                     int width, int height, gui::CBitmap* image) {
    if (!synth || !container || !image || width <= 0 || height <= 0)
        return nullptr;
    slot = clampSlot(slot);
    ParameterDefinition d;
    synth->getParameterDefinition(slotParameter[slot], d);
    const int frames = valueCount(d);
    if (frames < 1)
        return nullptr;
    // CMIKnob takes two corners, not a size, hence the sums.
    auto* knob = new CMIKnob(x, y, x + width, y + height, this, slot, container->getBackground(),
                             image, frames, kStripKnobRange, 0.f, false);
    addControl(knob, slot, container);
    return knob;
}

CSliderTr* SynthEditor_c::addSlider(gui::CViewContainer* container, int32_t slot, int x, int y,
                                    int width, int height, gui::CBitmap* handleImage) {
    if (!synth || !container)
        return nullptr;
    slot = clampSlot(slot);
    auto* slider = new CSliderTr(rectAt(x, y, width, height), this, slot,
                                 container->getBackground(), handleImage);
    addControl(slider, slot, container);
    return slider;
}

// The MIDI source is fetched from the synth while the control is built, so the synth check above
// has to come first.
CDragSource* SynthEditor_c::addDragSource(gui::CViewContainer* container, int32_t slot, int x,
                                          int y, int width, int height) {
    if (!synth || !container)
        return nullptr;
    slot = clampSlot(slot);
    auto* source = new CDragSource(rectAt(x, y, width, height), this, slot, synth->getMidiSource());
    addControl(source, slot, container);
    return source;
}

// Draws from the caller's samples instead of a parameter, so no definition is read and the slot's
// kind stays as it was.
CWaveDisplay_c* SynthEditor_c::addWaveDisplay(gui::CViewContainer* container, int32_t slot, int x,
                                              int y, int width, int height, const float* samples,
                                              int32_t count, bool differences) {
    if (!synth || !container)
        return nullptr;
    slot = clampSlot(slot);
    auto* display =
        new CWaveDisplay_c(rectAt(x, y, width, height), this, slot, samples, count, differences);
    addControl(display, slot, container);
    return display;
}

// Puts one control under several slots. The list ends at -1 or after kMaxChannels entries,
// whichever comes first: 3, 5, -1 gives two channels with the keys 3, 5, -1.
CSampleDisplay_c* SynthEditor_c::addSampleDisplay(gui::CViewContainer* container,
                                                  const int32_t* slotList, int x, int y, int width,
                                                  int height) {
    if (!synth || !container || !slotList)
        return nullptr;
    int32_t clamped[CSampleDisplay_c::kMaxChannels];
    long keys[CSampleDisplay_c::kMaxChannels + 1];
    int32_t count = 0;
    // The bound is tested before the entry is read, so a full list needs no -1. The end mark is
    // looked for in the raw value, because clamping would turn -1 into a real slot.
    while (count < CSampleDisplay_c::kMaxChannels && slotList[count] != -1) {
        clamped[count] = clampSlot(slotList[count]);
        keys[count] = clamped[count];
        ++count;
    }
    if (count == 0)
        return nullptr;
    // The array has one element more than kMaxChannels, so the end mark fits even when every
    // channel is used.
    keys[count] = -1;
    auto* display = new CSampleDisplay_c(rectAt(x, y, width, height), this, keys);
    addMultiChannelControl(display, clamped, count, container);
    return display;
}

// A slot can hold a control of the editor's own, a toolkit control, both or neither; each pointer
// is tested separately, and an empty slot is simply left alone.
void SynthEditor_c::setSlotMouseEnabled(int32_t slot, bool enabled) {
    const Slot& s = slots[clampSlot(slot)];
    if (s.ownControl)
        s.ownControl->setMouseEnabled(enabled);
    if (s.toolkitControl)
        s.toolkitControl->setMouseEnabled(enabled);
}
