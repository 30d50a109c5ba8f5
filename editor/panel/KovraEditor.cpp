// The product panel: where every control sits, what it is bound to, and the refreshes that the
// product's rows need beyond the framework's.
#include "editor/panel/KovraEditor.h"

#include "editor/controls/FileDialogControl.h"
#include "editor/controls/Knob.h"
#include "editor/controls/TouchArea.h"
#include "editor/framework/HostCall.h"
#include "framework/engine/Commands.h"
#include "framework/host/Synth.h"
#include "platform/gui/DrawContext.h"

#include <iterator>

namespace {

constexpr int32_t kLoadedImages[] = {4, 5, 8, 9, 10, 11, 12, 13, 20, 22, 23, 24};

// Rows whose changes the panel carries further than the framework does.
constexpr int32_t kRowSpread = 59;
constexpr int32_t kRowSpreadAlias = 104;
constexpr int32_t kRowChorusWet = 64;
constexpr int32_t kRowChorusWetAlias = 105;

constexpr int kKnobSize = 25;
constexpr int kKnobFrames = 55;
constexpr float kKnobRange = 330.f; // degrees

constexpr gui::CColor kTextColour{204, 219, 237, 255};
constexpr uint8_t kThirdColour[4] = {8, 16, 66, 255};

// The version of the product on the back panel, in black in the small font, centred in its box.
class VersionText : public gui::CView {
public:
    VersionText(const gui::CRect& size, const char* text) : gui::CView(size), text(text) {
        setMouseEnabled(false);
    }
    void draw(gui::CDrawContext* context) override {
        context->setFont(gui::kNormalFontSmall);
        context->setFontColor(gui::kBlackCColor);
        context->drawString(text, getViewSize(), false, gui::kCenterText);
        setDirty(false);
    }

private:
    const char* text;
};

} // namespace

KovraEditor_c::KovraEditor_c(Synth* synth, MatrixDepthRange depthRange,
                             EditorWindowFactory windowFactory)
    : SynthEditor_c(synth, kSlots, kMainPanelImage, kBackPanelImage, windowFactory),
      depthRange(depthRange) {
    textColour[0] = kTextColour.red;
    textColour[1] = kTextColour.green;
    textColour[2] = kTextColour.blue;
    textColour[3] = kTextColour.alpha;
    std::copy(std::begin(kThirdColour), std::end(kThirdColour), thirdColour);
    // The framework gives every control the stored text colour again at each open.
    setTextColour(kTextColour.red, kTextColour.green, kTextColour.blue, kTextColour.alpha);
    for (int32_t id : kLoadedImages)
        images[id] = getBitmap(id);
    setKnobModeParameter(kKnobModeParameter);
}

KovraEditor_c::~KovraEditor_c() = default;

bool KovraEditor_c::open(void* parentWindow) {
    if (!synth || !synth->isAllocated())
        return false;
    labelsDirty.store(false);
    if (!SynthEditor_c::open(parentWindow))
        return false;
    HostCall call(*synth);
    buildControls();
    controlsReady.store(true);
    applyKnobMode();
    updateMatrixLabels();
    return true;
}

void KovraEditor_c::close() {
    labelsDirty.store(false);
    // Whenever a frame exists, also one whose controls were never marked ready.
    SynthEditor_c::close();
}

void KovraEditor_c::idle() {
    // Before the framework's idle paints, so that the switched scales show at once.
    if (controlsReady.load() && labelsDirty.exchange(false))
        updateMatrixLabels();
    SynthEditor_c::idle();
}

bool KovraEditor_c::isToldWith(int32_t parameter, int32_t alias) const {
    const int32_t* aliases = synth ? synth->getParameterAliases(parameter) : nullptr;
    for (int32_t i = 0; aliases && i < HostParameterTable_c::kAliasCount && aliases[i] != -1; ++i)
        if (aliases[i] == alias)
            return true;
    return false;
}

void KovraEditor_c::updateParameter(int32_t parameter, bool immediate) {
    // The plug-in tells of both rows of an alias pair already; each is refreshed once.
    if (parameter == kRowSpread && !isToldWith(kRowSpread, kRowSpreadAlias))
        SynthEditor_c::updateParameter(kRowSpreadAlias, immediate);
    if (parameter == kRowChorusWet && !isToldWith(kRowChorusWet, kRowChorusWetAlias))
        SynthEditor_c::updateParameter(kRowChorusWetAlias, immediate);
    if (parameter >= kFirstMatrixDestination &&
        parameter < kFirstMatrixDestination + kMatrixSlots && controlsReady.load()) {
        if (onGuiThread())
            updateMatrixLabels();
        else
            labelsDirty.store(true);
    }
    SynthEditor_c::updateParameter(parameter, immediate);
}

void KovraEditor_c::refreshAll() {
    SynthEditor_c::refreshAll();
    updateMatrixLabels();
}

void KovraEditor_c::updateMatrixLabels() {
    if (!controlsReady.load() || !synth)
        return;
    if (!onGuiThread()) {
        labelsDirty.store(true);
        return;
    }
    for (int32_t i = 0; i < kMatrixSlots; ++i) {
        Edit& record = bindings[kFirstMatrixAmount + i];
        record.setDepthMode(depthRange ? depthRange(*synth, kFirstMatrixDestination, i) : 0);
        record.refresh();
    }
}

CMIKnob* KovraEditor_c::addKnob(gui::CViewContainer* container, int32_t parameter, int x, int y) {
    if (!synth || !container)
        return nullptr;
    const int32_t slot = clampSlot(parameter);
    Edit& record = bindings[slot];
    auto* knob =
        new CMIKnob(x, y, x + kKnobSize, y + kKnobSize, &record, slot, container->getBackground(),
                    images[kImageKnobStrip], kKnobFrames, kKnobRange, 0.f, false);
    record.attachControl(knob, slotParameter[slot], this, synth, container);
    return knob;
}

void KovraEditor_c::bindAll(std::initializer_list<int32_t> list) {
    for (int32_t slot : list)
        bindParameter(slot);
}

void KovraEditor_c::buildControls() {
    buildOscillator(0, 0);
    buildOscillator(1, 104);
    addKnob(mainPanel, 61, 120, 66); // "Detune"
    buildFilter();
    buildAmplifier();
    buildLfo();
    buildMatrix();
    buildGlide();
    buildProgramArea();
    buildBackPanel();
    addKnob(mainPanel, 62, 120, 171); // "Osc Balance"
    // LFO 2 and LFO 3, the mono switches, "Noise Level" and "Osc2 Ringmod": the host's only.
    bindAll({33, 27, 30, 39, 36, 34, 28, 31, 40, 37, 54, 60});
}

void KovraEditor_c::addMenu(int32_t slot, int x, int y, int width, int height) {
    addValueMenu(mainPanel, getTextColour(), slot, x, y, width, height, true, true);
}

void KovraEditor_c::buildOscillator(int32_t k, int y) {
    addMenu(k, 73, y + 20, 53, 11);        // "Wave 1"
    addMenu(k + 2, 73, y + 36, 53, 11);    // "Wave 2"
    addMenu(k + 4, 127, y + 20, 21, 11);   // "Range 1"
    addMenu(k + 6, 127, y + 36, 21, 11);   // "Range 2"
    addKnob(mainPanel, k + 8, 70, y + 66); // "Mix"
    bindParameter(k + 57);                 // "Freerun"
}

void KovraEditor_c::buildFilter() {
    addKnob(mainPanel, 11, 221, 24);  // "Filter Cutoff"
    addKnob(mainPanel, 12, 271, 24);  // "Filter Resonance"
    addKnob(mainPanel, 17, 221, 86);  // "Fil-Env Attack"
    addKnob(mainPanel, 19, 271, 86);  // "Fil-Env Decay"
    addKnob(mainPanel, 21, 221, 128); // "Fil-Env Sustain"
    addKnob(mainPanel, 25, 271, 128); // "Fil-Env Release"
    addKnob(mainPanel, 23, 221, 170); // "Fil-Env Fade"
    addKnob(mainPanel, 13, 271, 170); // "Filter Env-Depth"
    addRadioButtons(mainPanel, 10, 213, 65, 4, 1, images[kImageFilterType], true); // "Filter Type"
    bindAll({56, 14, 15});
}

void KovraEditor_c::buildAmplifier() {
    addKnob(mainPanel, 48, 321, 24);  // "Main Volume"
    addKnob(mainPanel, 49, 371, 24);  // "Velocity"
    addKnob(mainPanel, 16, 321, 86);  // "Amp-Env Attack"
    addKnob(mainPanel, 18, 371, 86);  // "Amp-Env Decay"
    addKnob(mainPanel, 20, 321, 128); // "Amp-Env Sustain"
    addKnob(mainPanel, 24, 371, 128); // "Amp-Env Release"
    addKnob(mainPanel, 22, 321, 170); // "Amp-Env Fade"
    bindAll({59, 104});
}

void KovraEditor_c::buildLfo() {
    addKnob(mainPanel, 32, 487, 128); // "LFO 1 Frequency"
    addKnob(mainPanel, 26, 537, 128); // "LFO 1 Attack"
    addMenu(29, 431, 124, 45, 11);    // "LFO 1 Wave"
    addMenu(38, 431, 140, 45, 11);    // "LFO 1 Sync"
    bindParameter(35);
}

void KovraEditor_c::buildMatrix() {
    for (int32_t i = 0; i < kMatrixSlots; ++i) {
        const int y = 23 + 11 * i;
        addMenu(kFirstMatrixSource + i, 417, y, 106, 11);
        addModDepthDisplay(mainPanel, kFirstMatrixAmount + i, 523, y, 36, 11);
        addMenu(kFirstMatrixDestination + i, 559, y, 106, 11);
    }
}

void KovraEditor_c::buildGlide() {
    addKnob(mainPanel, 50, 637, 128);                                        // "Glide Time"
    addOnOffButton(mainPanel, 51, 587, 123, images[kImageGlideMode], false); // "Glide Mode"
    addVarDisplay(mainPanel, 52, 585, 139, 33, 11, getTextColour());         // "Glide Bend"
    bindParameter(53);
}

void KovraEditor_c::buildProgramArea() {
    static const char* const kPatterns[] = {"*.fxp", nullptr};
    static constexpr const char* kDescription = "Standard FXP format";
    static constexpr const char* kFolderKey = "KovraPresets";
    static constexpr const char* kEmptyList = "- - -";
    addPanelSwitch(mainPanel, 69, 48, 250, 205, 25);
    bindAll({67, 68});
    addFileListMenu(mainPanel, 72, 0, 298, 231, 122, 13, true, false, kEmptyList);  // "Bank"
    addFileListMenu(mainPanel, 73, 0, 298, 246, 122, 13, false, false, kEmptyList); // "Program"
    addTouchArea(mainPanel, 93, kCmdPreviousPreset, -1, 0, 270, 225, 15, 13, true);
    addFileControl(mainPanel, 91, "Import Kovra Sound Program", kDescription, kPatterns, kFolderKey,
                   0, 270, 238, 15, 13); // "Preset Load Path"
    addTouchArea(mainPanel, 94, kCmdNextPreset, -1, 0, 270, 251, 15, 13, true);
    addKnob(mainPanel, 64, 537, 232);                                // "Chorus Wet"
    addOnLight(mainPanel, 105, 531, 226, images[kImageChorusLight]); // its alias row
    addKnob(mainPanel, 65, 587, 232);                                // "Chorus Time"
    addKnob(mainPanel, 66, 637, 232);                                // "Chorus Rate"
    // With Alt and Shift the export saves over the file last loaded, without a dialog.
    if (CFileDialog3Tr* save =
            addFileControl(mainPanel, 92, "Export Kovra Sound Program", kDescription, kPatterns,
                           kFolderKey, 1, 429, 226, 30, 12)) // "Preset Save Path"
        save->setAltCommand(kCmdApplyLoadPath, 92, 0);
    addHVXMenu(mainPanel, getTextColour(), images[kImageControllerMenu], 70, 429, 239);
    // GEN: a touch area that its record holds, so that touching it offers it to learning.
    Edit& gen = bindings[101];
    auto* area = new CTouchAreaTr(gui::CRect(429, 252, 459, 264), &gen, 101, synth, kCmdGenerate,
                                  -1, 0, false);
    gen.attachControl(area, 101, this, synth, mainPanel);
    addPanelSwitch(mainPanel, 95, 408, 168, 140, 46);
    bindParameter(63);
}

void KovraEditor_c::buildBackPanel() {
    addPanelSwitch(backPanel, 96, 70, 20, 300, 50);
    addPanelSwitch(backPanel, 97, 420, 12, 133, 44);
    if (backPanel)
        backPanel->addView(new VersionText(gui::CRect(387, 35, 417, 45), synth->getVersionText()));
    bindAll({98, 99, 71, 100, 102, 103, 55, 74, 75});
}
