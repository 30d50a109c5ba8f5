// The product's editor: the framework editor with every control of the 724 x 282 main panel and
// of the back panel placed and bound to its host parameter, the two alias rows and the
// modulation matrix's depth displays kept up to date, and the version text on the back panel.
//
// The depth displays of the matrix show a slot's amount on the 48-semitone scale while the
// slot's destination is a pitch. A destination change on the opening thread switches the scale
// at once; one from any other thread (a controller on the audio thread, a load) only marks the
// labels dirty, and the next idle switches them, since a queued slot refresh shows the value
// but never the scale.
//
// Threads: the host's GUI thread, except updateParameter (any thread, see above).
#pragma once

#include "editor/framework/SynthEditor.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>

class CMIKnob;

class KovraEditor_c : public SynthEditor_c {
public:
    static constexpr int32_t kSlots = 106;
    static constexpr int32_t kMainPanelImage = 1;
    static constexpr int32_t kBackPanelImage = 25;
    static constexpr int32_t kKnobModeParameter = 98; // "Cir/Lin Knob Movement"

    // The images the panel loads, by resource number; 9, 11, 13, 20 and 22 to 24 are loaded
    // and not placed.
    enum Image : int32_t {
        kImageControllerMenu = 4, // two states, one above the other
        kImageKnobStrip = 5,
        kImageFilterType = 8,
        kImageGlideMode = 10,
        kImageChorusLight = 12
    };

    // The matrix slots whose amount the depth displays show, and where their rows start.
    static constexpr int32_t kMatrixSlots = 7;
    static constexpr int32_t kFirstMatrixAmount = 41;      // "Mod Amount" 1
    static constexpr int32_t kFirstMatrixSource = 77;      // "Mod.Source" 1
    static constexpr int32_t kFirstMatrixDestination = 84; // "Mod.Dest." 1

    // The product's answer to how far a matrix slot's amount reaches (48 for a pitch, else 0),
    // given the row of the first destination; the editor cannot name the product's class.
    using MatrixDepthRange = int32_t (*)(const Synth& synth, int32_t firstDestinationRow,
                                         int32_t slot);

    KovraEditor_c(Synth* synth, MatrixDepthRange depthRange,
                  EditorWindowFactory windowFactory = &makeX11EditorWindow);
    ~KovraEditor_c() override;

    // False without a plug-in, before the plug-in's tables exist, or when the frame cannot be
    // made. An open while open builds on a new frame: the first one goes with its controls.
    bool open(void* parentWindow) override;
    void close() override;
    void idle() override;

    // "Spread" and "Chorus Wet" also refresh their alias rows (104, 105) unless the plug-in
    // tells of those rows itself; a matrix destination also switches the depth scales.
    void updateParameter(int32_t parameter, bool immediate) override;
    void refreshAll() override;

    // Each depth display of the matrix takes its slot's range and shows its value again. Only
    // while the controls are ready, and only on the opening thread (elsewhere: at the next
    // idle).
    void updateMatrixLabels();

    // A knob of the strip image (55 frames over 330 degrees) at (x, y), bound to the parameter
    // through the slot's record.
    CMIKnob* addKnob(gui::CViewContainer* container, int32_t parameter, int x, int y);

    bool areLabelsDirty() const { return labelsDirty.load(); }
    Edit& getBinding(int32_t slot) { return bindings[clampSlot(slot)]; }

protected:
    virtual void buildControls();

private:
    void buildOscillator(int32_t k, int y);
    void buildFilter();
    void buildAmplifier();
    void buildLfo();
    void buildMatrix();
    void buildGlide();
    void buildProgramArea();
    void buildBackPanel();
    void bindAll(std::initializer_list<int32_t> slots);
    // A value-name menu in the text colour that draws its text.
    void addMenu(int32_t slot, int x, int y, int width, int height);
    // Whether the plug-in already tells the editor of `alias` whenever `parameter` changes.
    bool isToldWith(int32_t parameter, int32_t alias) const;

    MatrixDepthRange depthRange;
    gui::CBitmap* images[25] = {};
    std::atomic<bool> labelsDirty{false};
};
