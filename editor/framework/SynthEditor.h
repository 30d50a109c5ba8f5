// The framework's editor window: the panel images in the host's window, a table of slots that
// holds the controls, every gesture turned into a call on the plug-in, and the controls brought
// up to date when parameters change, whoever changed them. It knows nothing of the product's
// layout: a derived editor places the controls in its own open and then sets controlsReady.
//
// Threads: the thread that opens the editor (the host's GUI thread) is recorded at open, and
// only that thread touches a control or the frame. Of the plug-in's calls (EditorLink_c),
// updateParameter, requestFullRefresh, the font colour and the panel toggle may come on any
// thread (the audio thread for MIDI, the idle timer, the render step's idle): there they only
// queue, or set a flag that the next idle carries out. The update queue's lock is only tried
// from other threads; when the try fails the whole panel is refreshed at the next idle instead,
// so that no update is lost and no thread waits.
#pragma once

#include "editor/controls/ModulFrame.h"
#include "editor/framework/ControlListenerTr.h"
#include "editor/framework/ControlTr.h"
#include "editor/panel/Dependency.h"
#include "editor/panel/Edit.h"
#include "editor/panel/Menus.h"
#include "framework/host/EditorLink.h"
#include "platform/vst/AEffGUIEditor.h"
#include "platform/vst/X11EditorWindow.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

class CDragSource;
class CFileDialog3Tr;
class FileList_c;
class CLabelTr;
class CMIKnob;
class CModDepthDisp;
class COnLightTr;
class COnOffButtonTr;
class COnOffHidden;
class CPlusMinusDisplay;
class CRadioButtonTr;
class CSampleDisplay_c;
class CSliderTr;
class CTouchAreaTr;
class CVarDisplay;
class CWaveDisplay_c;
class Synth;
namespace gui {
class CTextEdit;
}

// How a slot is refreshed and how its changes reach the plug-in.
enum SlotKind : int32_t {
    kSlotPlain = 0,
    kSlotGeneric = 2,
    kSlotSwitch = 5,
    kSlotValueMenu = 9,
    kSlotFileListMenu = 10,
    kSlotNumber = 11,
    kSlotPlusMinus = 12,
    kSlotBound = 13, // through the slot's binding record
    kSlotPanelFlip = 15,
    kSlotTextEntry = 17
};

// A parameter that picks one of a list of sub-panels to show in a container sub-panel: the
// parameter (-1: free), the container's id, then up to 24 ids, ended by the first that is not
// above 0.
struct SubPanelSwitch {
    static constexpr int kIds = 24;
    int32_t values[2 + kIds];
    SubPanelSwitch() { clear(); }
    void clear();
    // Fills a free record; false when it is taken.
    bool set(const int32_t (&from)[2 + kIds]);
    int32_t parameter() const { return values[0]; }
    int32_t containerId() const { return values[1]; }
    const int32_t* ids() const { return values + 2; }
};

class SynthEditor_c : public AEffGUIEditor, public CControlListenerTr, public EditorLink_c {
public:
    static constexpr int32_t kSlotTableSize = 1280;
    static constexpr int32_t kQueueSize = 24;
    static constexpr int32_t kSubPanelCount = 192; // ids 1..191
    static constexpr int32_t kSwitchCount = 64;
    static constexpr int32_t kImageCacheSize = 601; // resource ids 0..600
    static constexpr int32_t kParameterTextSize = 320;
    static constexpr int32_t kDependencyCapacity = 128;

    // Never throws: an image that cannot be made leaves the editor without a size, and its open
    // fails. A negative back id means no back panel.
    SynthEditor_c(Synth* synth, int32_t slotCount, int32_t mainImageId, int32_t backImageId,
                  EditorWindowFactory windowFactory = &makeX11EditorWindow);
    ~SynthEditor_c() override;
    SynthEditor_c(const SynthEditor_c&) = delete;
    SynthEditor_c& operator=(const SynthEditor_c&) = delete;

    // The host's editor calls; GUI thread. An open while open, and a close, tear down the frame
    // there is first.
    bool open(void* parentWindow) override;
    void close() override;
    void idle() override;
    bool onKeyDown(vst::VstKeyCode& key) override;
    bool onKeyUp(vst::VstKeyCode& key) override;
    bool onWheel(float distance) override;
    // The host's knob mode 0 circular, 1 relative circular, 2 linear: every mode but linear
    // makes the controls drag circularly.
    bool setKnobMode(int32_t mode) override;
    // The editor hears of changes through updateParameter.
    void setParameter(int32_t, float) override {}

    // The own controls' listener; GUI thread.
    void valueChanged(gui::CDrawContext* context, gui::CControl* control) override;
    void controlTouched(gui::CDrawContext* context, gui::CControl* control) override;

    // What the plug-in tells its editor; any thread (see the top).
    void updateParameter(int32_t parameter, bool immediate) override;
    void requestFullRefresh() override;
    // The "Font Color" value is not used: every control gets the stored text colour again.
    void applyFontColour(int32_t value) override;
    void togglePanel() override;
    void setCommandFlag(bool) override {}
    void noteToMonitors(int32_t part, NoteC_c note) override;
    void resetNoteMonitors() override;

    virtual void resetSlots();
    // Removes the panels with their controls, then the frame; the slot table is empty after.
    virtual void closeFrame();
    virtual void showSubPanel(gui::CViewContainer* container, const int32_t* idList, int32_t index);
    virtual void showPanelView(gui::CViewContainer* container, gui::CView* const* viewList,
                               int32_t index);
    virtual void setTextColour(uint8_t red, uint8_t green, uint8_t blue, uint8_t opacity);
    virtual int32_t slotOfParameter(int32_t) { return -1; }
    virtual void requestRefresh() { requestFullRefresh(); }
    virtual void parameterHook(int32_t, int32_t) {}
    // Slots outside 0..slotCount - 1 are refused. Only the opening thread refreshes at once.
    virtual void queueParameterUpdate(int32_t slot, bool immediate);
    virtual void refreshAll();
    virtual void updateSlot(int32_t slot);
    virtual void removeSubFrame(int32_t entry);
    void applyKnobMode();

    // Registration; GUI thread. Slots are clamped into 0..slotCount - 1; nothing happens
    // without a plug-in, a control or a container.
    void addControl(CControlTr* control, int32_t slot, gui::CViewContainer* container);
    void addGenericControl(CControlTr* control, int32_t slot, gui::CViewContainer* container);
    void addMultiChannelControl(CControlTr* control, const int32_t* slotList, int32_t count,
                                gui::CViewContainer* container);
    // A toolkit control (menu, file-list menu, text entry) as the slot's; the caller sets the
    // slot's kind first.
    void attachToolkitControl(gui::CControl* control, int32_t slot, gui::CViewContainer* container);
    void attachFileListMenu(CMenuFileList* menu, int32_t slot, gui::CViewContainer* container);
    void setSlotKind(int32_t slot, int32_t kind);
    void bindParameter(int32_t slot);
    bool addDependency(int32_t parameter, int32_t slot);
    // The control factories with which a derived editor makes and places its controls; GUI
    // thread, after the editor's own open. Positions are panel pixels; each makes the rectangle
    // (x, y, x + width, y + height) and hands the slot's parameter's definition to the controls
    // that draw from it. Slots are clamped into 0..slotCount - 1 and become the control's tag.
    // A factory makes nothing, and leaves the slot as it was, without a plug-in or a container,
    // without an image it needs, for a width or height that must be above 0 and is not, or for
    // a parameter whose count of values (maximum - minimum + 1) is below 1 where the control
    // draws or steps by it. Each returns the control it placed, or null.
    //
    // Made by the slot's binding record, which adds them to the container itself.
    CRadioButtonTr* addRadioButtons(gui::CViewContainer* container, int32_t slot, int x, int y,
                                    int32_t columns, int32_t rows, gui::CBitmap* image,
                                    bool rowMajor);
    CModDepthDisp* addModDepthDisplay(gui::CViewContainer* container, int32_t slot, int x, int y,
                                      int width, int height);
    // Menus of the toolkit. styleFlag asks for the check-mark style; visible draws the text.
    CMenuWithSub* addValueMenu(gui::CViewContainer* container, const gui::CColor& colour,
                               int32_t slot, int x, int y, int width, int height, bool styleFlag,
                               bool visible);
    CMenuWithSub* addValueMenuWithImage(gui::CViewContainer* container, const gui::CColor& colour,
                                        gui::CBitmap* image, int32_t slot, int x, int y,
                                        bool styleFlag, bool visible);
    // The two-state picture's width and half its height.
    CMenuHVX* addHVXMenu(gui::CViewContainer* container, const gui::CColor& colour,
                         gui::CBitmap* image, int32_t slot, int x, int y);
    // Which list: with multiList the plug-in's multi-bank list (firstList) or multi list, the
    // part then being 0; otherwise the part's bank list (firstList) or preset list. Part -1
    // follows the plug-in's current part; any other part the plug-in has not is refused, as is
    // a list the plug-in does not keep.
    CMenuFileList* addFileListMenu(gui::CViewContainer* container, int32_t slot, int32_t part,
                                   int x, int y, int width, int height, bool firstList,
                                   bool multiList, const char* emptyText);
    CMenuFileList* addFileListMenuWithImage(gui::CViewContainer* container, int32_t slot,
                                            int32_t part, gui::CBitmap* image, int x, int y,
                                            bool firstList, bool multiList, const char* emptyText);
    gui::CTextEdit* addTextEntry(gui::CViewContainer* container, int32_t slot, int x, int y,
                                 int width, int height, const gui::CColor& colour);
    // Own controls.
    CTouchAreaTr* addTouchArea(gui::CViewContainer* container, int32_t slot, int32_t command,
                               int32_t part, int32_t value, int x, int y, int width, int height,
                               bool repeat);
    // A touch area that flips the panels.
    CTouchAreaTr* addPanelSwitch(gui::CViewContainer* container, int32_t slot, int x, int y,
                                 int width, int height);
    // patterns: null-ended, at most 16 kept; saveMode 0 opens, 1 saves. The chosen path is sent
    // as the parameter's text.
    CFileDialog3Tr* addFileControl(gui::CViewContainer* container, int32_t slot, const char* title,
                                   const char* description, const char* const* patterns,
                                   const char* folderKey, int32_t saveMode, int x, int y, int width,
                                   int height);
    CVarDisplay* addVarDisplay(gui::CViewContainer* container, int32_t slot, int x, int y,
                               int width, int height, const gui::CColor& colour);
    // The three areas are panel pixels, as the control's own rectangle.
    CPlusMinusDisplay* addPlusMinusDisplay(gui::CViewContainer* container, int32_t slot, int x,
                                           int y, int width, int height, const gui::CRect& textRect,
                                           const gui::CRect& plusRect, const gui::CRect& minusRect,
                                           gui::CBitmap* image, int font,
                                           const gui::CColor& colour);
    CLabelTr* addLabel(gui::CViewContainer* container, int32_t slot, int x, int y, int width,
                       int height, const gui::CColor& colour);
    // The parameter's name in the inverse of the text colour; in the container only, in no slot.
    CLabelTr* addParameterNameLabel(gui::CViewContainer* container, int32_t slot, int x, int y,
                                    int width, int height);
    // One state per value of the parameter, each a 1/n slice of the picture's height; a picture
    // lower than its states is refused.
    COnOffButtonTr* addOnOffButton(gui::CViewContainer* container, int32_t slot, int x, int y,
                                   gui::CBitmap* image, bool transparent);
    COnOffHidden* addHiddenSwitch(gui::CViewContainer* container, int32_t slot, int x, int y,
                                  int width, int height);
    // The picture's width and half its height.
    COnLightTr* addOnLight(gui::CViewContainer* container, int32_t slot, int x, int y,
                           gui::CBitmap* image);
    // One frame per value of the parameter, 300 degrees, in the strip's columns.
    CMIKnob* addStripKnob(gui::CViewContainer* container, int32_t slot, int x, int y, int width,
                          int height, gui::CBitmap* image);
    // The handle over the container's picture.
    CSliderTr* addSlider(gui::CViewContainer* container, int32_t slot, int x, int y, int width,
                         int height, gui::CBitmap* handleImage);
    // Drags the plug-in's MIDI source out as a file; without a source the control does nothing.
    CDragSource* addDragSource(gui::CViewContainer* container, int32_t slot, int x, int y,
                               int width, int height);
    // The buffer must outlive the display.
    CWaveDisplay_c* addWaveDisplay(gui::CViewContainer* container, int32_t slot, int x, int y,
                                   int width, int height, const float* samples, int32_t count,
                                   bool differences);
    // One marker per slot of the list, ended by -1 (at most 64).
    CSampleDisplay_c* addSampleDisplay(gui::CViewContainer* container, const int32_t* slotList,
                                       int x, int y, int width, int height);
    // Both controls of the slot.
    void setSlotMouseEnabled(int32_t slot, bool enabled);

    // Sub-panel ids 1..191.
    CModulFrameTr* createSubPanel(int32_t id, int x, int y, gui::CBitmap* image);
    CModulFrameTr* subPanel(int32_t id) const;

    // The shared image of a resource id 0..600 (null outside), made at its first request.
    static gui::CBitmap* getBitmap(int32_t id);
    // Images the process-wide cache holds now (tests).
    static int32_t cachedImageCount();

    bool areControlsReady() const { return controlsReady.load(); }
    bool isBackPanelShown() const { return backPanelShown.load(); }
    int32_t getPanelWidth() const { return panelWidth; }
    int32_t getPanelHeight() const { return panelHeight; }
    int32_t getSlotCount() const { return slotCount; }
    CControlTr* getOwnControl(int32_t slot) const;
    gui::CControl* getToolkitControl(int32_t slot) const;
    int32_t getSlotKind(int32_t slot) const;
    CModulFrameTr* getMainPanel() const { return mainPanel; }
    CModulFrameTr* getBackPanel() const { return backPanel; }
    gui::CColor getTextColour() const;
    void setKnobModeParameter(int32_t parameter) { knobModeParameter = parameter; }

protected:
    struct Slot {
        CControlTr* ownControl = nullptr;
        gui::CControl* toolkitControl = nullptr;
        int32_t kind = kSlotPlain;
    };

    // Whether the calling thread is the one that opened the editor.
    bool onGuiThread() const;
    int32_t clampSlot(long slot) const;
    bool isOwnControl(const gui::CControl* control) const;
    void controlChanged(gui::CDrawContext* context, CControlTr* control);
    // The list a file-list menu shows (see addFileListMenu); null for a part the plug-in has
    // not or a list it does not keep. A multi list sets the part to 0.
    FileList_c* chooseFileList(int32_t& part, bool firstList, bool multiList) const;
    CMenuFileList* makeFileListMenu(gui::CViewContainer* container, int32_t slot, int32_t part,
                                    const gui::CRect& at, gui::CBitmap* image, bool firstList,
                                    bool multiList, const char* emptyText);
    void applyControlValues(CControlTr* control);
    // What other threads asked of the controls, carried out on the opening thread.
    void runDeferredWork();
    void drainUpdates();
    void showPanel(bool back);
    void setPanelSize(int32_t width, int32_t height);

    Synth* synth;
    CModulFrameTr* mainPanel = nullptr;
    CModulFrameTr* backPanel = nullptr;
    gui::CBitmap* mainImage = nullptr;
    gui::CBitmap* backImage = nullptr;
    int32_t mainImageId;
    int32_t backImageId;
    int32_t panelWidth = 0;
    int32_t panelHeight = 0;
    // Red, green, blue, opacity; the framework reads only the text colour.
    uint8_t textColour[4] = {255, 255, 255, 255};
    uint8_t secondColour[4] = {255, 255, 255, 255};
    uint8_t thirdColour[4] = {0, 0, 0, 255};
    uint8_t fourthColour[4] = {0, 0, 0, 255};
    // Set by the derived editor at the end of its open, once the controls are placed.
    std::atomic<bool> controlsReady{false};
    int32_t slotCount;
    Slot slots[kSlotTableSize];
    int32_t slotParameter[kSlotTableSize];
    Edit bindings[kSlotTableSize];
    CModulFrameTr* subPanels[kSubPanelCount] = {};
    SubPanelSwitch switches[kSwitchCount];
    Dependency_c dependencies{kDependencyCapacity};
    // The tags of the three note monitors (-1: none); nothing in this product sets them.
    int32_t noteMonitorTags[3] = {-1, -1, -1};
    // Both also read on the audio thread (the note monitors, updateParameter).
    std::atomic<bool> backPanelShown{false};
    std::atomic<int32_t> knobModeParameter{-1};

private:
    // The update queue: appended from any thread, drained by idle. The lock is held only to
    // search, store and count, and to copy and reset; refreshes run outside it.
    std::mutex queueLock;
    int32_t updateQueue[kQueueSize] = {};
    int32_t updateCount = 0;
    std::atomic<bool> fullRefresh{false};
    std::atomic<bool> updating{false};
    // Work that another thread asked for; the next idle does it.
    std::atomic<bool> coloursPending{false};
    std::atomic<bool> knobModePending{false};
    std::atomic<int32_t> togglesPending{0};
    std::atomic<uint32_t> pendingTextColour{0xffffffffu};
    std::atomic<std::thread::id> guiThread{};
};
