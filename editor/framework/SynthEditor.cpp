// The framework editor: its life from construction to open and close, the slot table, the
// update queue between the plug-in's threads and the opening thread, and the routing of every
// control change into the plug-in.
#include "editor/framework/SynthEditor.h"

#include "editor/framework/HostCall.h"
#include "framework/core/Lock.h"
#include "framework/host/Synth.h"
#include "platform/gui/TextEdit.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// The images of every editor of the process, by resource id, and how many editors exist; both
// only under imageCacheLock(). The first editor finds the table empty, the last one empties it.
struct ImageCache {
    // The index is the resource id; an entry stays null until getBitmap is first asked for it.
    gui::CBitmap* images[SynthEditor_c::kImageCacheSize] = {};
    int32_t editors = 0;
};
// A local static is built on first use, and the language makes that first use safe between
// threads.
ImageCache& imageCache() {
    static ImageCache cache;
    return cache;
}

struct CacheGuard {
    CacheGuard() { imageCacheLock().lock(); }
    ~CacheGuard() { imageCacheLock().unlock(); }
    CacheGuard(const CacheGuard&) = delete;
    CacheGuard& operator=(const CacheGuard&) = delete;
};

// Puts a colour into one word, so that it can pass between threads in a single store and load. Red
// 255, green 0, blue 0, alpha 255 gives 0xFF0000FF.
uint32_t packColour(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return uint32_t{r} << 24 | uint32_t{g} << 16 | uint32_t{b} << 8 | uint32_t{a};
}

gui::CColor unpackColour(uint32_t c) {
    // Each cast keeps the low eight bits: 0x112233FF shifted by 16 is 0x1122, which leaves 0x22
    // for green.
    return gui::CColor{static_cast<uint8_t>(c >> 24), static_cast<uint8_t>(c >> 16),
                       static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
}

// The factor by which a file-list entry becomes a value: entry / 127 in single precision.
constexpr float kFileListStep = 0.007874016f;

} // namespace

void SubPanelSwitch::clear() {
    std::fill(std::begin(values), std::end(values), -1);
}

// A first entry of 0 or more marks the switch as taken, and a taken one refuses until clear. A
// list that starts with a negative number would be copied but leave the switch free.
bool SubPanelSwitch::set(const int32_t (&from)[2 + kIds]) {
    if (values[0] >= 0)
        return false;
    std::copy(std::begin(from), std::end(from), std::begin(values));
    return true;
}

SynthEditor_c::SynthEditor_c(Synth* synth, int32_t slotCount, int32_t mainImageId,
                             int32_t backImageId, EditorWindowFactory windowFactory)
    : AEffGUIEditor(synth, windowFactory), synth(synth), mainImageId(mainImageId),
      backImageId(backImageId), slotCount(std::clamp<int32_t>(slotCount, 0, kSlotTableSize)) {
    {
        // The block releases the lock before the getBitmap calls below, which take the same lock
        // themselves.
        CacheGuard guard;
        ImageCache& cache = imageCache();
        if (++cache.editors == 1)
            std::fill(std::begin(cache.images), std::end(cache.images), nullptr);
    }
    // The image pointers are borrowed: the cache holds the reference, and the editor does not
    // release them itself.
    mainImage = getBitmap(mainImageId);
    if (mainImage && !mainImage->isLoaded())
        mainImage = nullptr;
    if (backImageId >= 0) {
        backImage = getBitmap(backImageId);
        // A back panel that cannot be shown is no back panel: the main panel still opens.
        if (backImage && !backImage->isLoaded())
            backImage = nullptr;
    }
    // Without its main image the editor has no size, and the editor base refuses to open.
    panelWidth = mainImage ? mainImage->getWidth() : 0;
    panelHeight = mainImage ? mainImage->getHeight() : 0;
    // The rectangle has 16-bit fields. Without the limit a width of 40000 would come out as
    // -25536.
    rect = vst::ERect{0, 0, static_cast<int16_t>(std::min(panelHeight, 32767)),
                      static_cast<int16_t>(std::min(panelWidth, 32767))};
    resetSlots();
    if (synth) {
        // The plug-in learns of the editor last, when the slot table and the flags already have
        // their starting state.
        synth->setEditor(this);
        synth->setEditorLink(this);
    }
}

SynthEditor_c::~SynthEditor_c() {
    // Lowered before anything is taken down, so that update calls from other threads turn back at
    // their first test.
    controlsReady.store(false);
    // The frame goes first, with every control in its panels: they still draw from the
    // cached images until then.
    closeFrame();
    AEffGUIEditor::close();
    // The slot table holds no reference of its own: the panels owned its controls.
    for (Slot& s : slots)
        s = Slot{};
    // A newer editor may have put itself in this one's place, and its links must then stay.
    if (synth && synth->getEditor() == this) {
        synth->setEditorLink(nullptr);
        synth->setEditor(nullptr);
    }
    CacheGuard guard;
    ImageCache& cache = imageCache();
    // The last editor gives up the images. This has to come after closeFrame, since controls and
    // panels draw from them until then.
    if (--cache.editors == 0) {
        for (gui::CBitmap*& image : cache.images) {
            if (image)
                image->forget();
            image = nullptr;
        }
    }
}

// Gives a borrowed pointer, null for an id outside the table or when memory runs out. An image
// that failed to load stays cached too, so callers test isLoaded. A failed allocation leaves the
// entry null, and the next call tries again.
gui::CBitmap* SynthEditor_c::getBitmap(int32_t id) {
    if (id < 0 || id >= kImageCacheSize)
        return nullptr;
    CacheGuard guard;
    gui::CBitmap*& entry = imageCache().images[id];
    if (!entry)
        entry = new (std::nothrow) gui::CBitmap(id);
    return entry;
}

int32_t SynthEditor_c::cachedImageCount() {
    CacheGuard guard;
    const ImageCache& cache = imageCache();
    return static_cast<int32_t>(
        std::count_if(std::begin(cache.images), std::end(cache.images),
                      [](const gui::CBitmap* image) { return image != nullptr; }));
}

// A default thread id means that no editor is open. Every thread then gets false, and panel,
// colour and knob mode requests are put off instead of touching controls.
bool SynthEditor_c::onGuiThread() const {
    const std::thread::id gui = guiThread.load();
    return gui != std::thread::id() && gui == std::this_thread::get_id();
}

// With 100 slots, -1 becomes 0 and 250 becomes 99. Without slots the answer is 0, which is still a
// valid index into the table.
int32_t SynthEditor_c::clampSlot(long slot) const {
    if (slotCount <= 0)
        return 0;
    return static_cast<int32_t>(std::clamp<long>(slot, 0, slotCount - 1));
}

bool SynthEditor_c::isOwnControl(const gui::CControl* control) const {
    return dynamic_cast<const CControlTr*>(control) != nullptr;
}

CControlTr* SynthEditor_c::getOwnControl(int32_t slot) const {
    return slot >= 0 && slot < kSlotTableSize ? slots[slot].ownControl : nullptr;
}

gui::CControl* SynthEditor_c::getToolkitControl(int32_t slot) const {
    return slot >= 0 && slot < kSlotTableSize ? slots[slot].toolkitControl : nullptr;
}

int32_t SynthEditor_c::getSlotKind(int32_t slot) const {
    return slot >= 0 && slot < kSlotTableSize ? slots[slot].kind : kSlotPlain;
}

gui::CColor SynthEditor_c::getTextColour() const {
    return gui::CColor{textColour[0], textColour[1], textColour[2], textColour[3]};
}

void SynthEditor_c::resetSlots() {
    // The flag goes down before the tables are cleared, so that new update requests are refused
    // while they change.
    controlsReady.store(false);
    updating.store(false);
    fullRefresh.store(false);
    {
        // Another thread may be appending at this moment, so the count is reset under the queue's
        // lock.
        std::lock_guard<std::mutex> guard(queueLock);
        updateCount = 0;
    }
    for (int32_t i = 0; i < kSlotTableSize; ++i) {
        slots[i] = Slot{};
        // A slot starts out showing the parameter of its own number; addDependency may point it
        // elsewhere afterwards.
        slotParameter[i] = i;
    }
    for (int32_t i = 0; i < slotCount; ++i)
        bindings[i].clearControls();
    std::fill(std::begin(subPanels), std::end(subPanels), nullptr);
}

// Builds the frame and both panels, but does not raise controlsReady itself. As long as that flag
// is down, idle and the update calls return at once.
bool SynthEditor_c::open(void* parentWindow) {
    if (!synth)
        return false;
    // A host that opens again without closing: the first frame goes, with its controls.
    if (getFrame()) {
        controlsReady.store(false);
        closeFrame();
    }
    AEffGUIEditor::close();
    if (!mainImage)
        return false;
    HostCall call(*synth);
    // Set before the base opens the window, so that calls coming back from inside that open are
    // already recognised as being on the right thread. A failed open takes it back.
    guiThread.store(std::this_thread::get_id());
    // Flips and knob mode changes left from an earlier session are dropped. A waiting text colour
    // is not: applyFontColour applies it at the end of open.
    togglesPending.store(0);
    knobModePending.store(false);
    // The frame is made at the size of the panel it will show, so that reopening on the back
    // panel asks the host for no size change from inside its open.
    gui::CBitmap* shown = backPanelShown && backImage ? backImage : mainImage;
    // Only two sides are written because the constructor left top and left at 0.
    rect.bottom = static_cast<int16_t>(shown->getHeight());
    rect.right = static_cast<int16_t>(shown->getWidth());
    panelWidth = shown->getWidth();
    panelHeight = shown->getHeight();
    if (!AEffGUIEditor::open(parentWindow)) {
        guiThread.store(std::thread::id());
        return false;
    }
    gui::CFrame* f = getFrame();
    mainPanel =
        new CModulFrameTr(0, 0, mainImage->getWidth(), mainImage->getHeight(), f, mainImage);
    if (backImage)
        backPanel =
            new CModulFrameTr(0, 0, backImage->getWidth(), backImage->getHeight(), f, backImage);
    // The main panel goes in first even when the back panel is to show, because togglePanel
    // chooses the direction by looking whether the main panel is in the frame.
    f->addView(mainPanel);
    if (backPanelShown)
        togglePanel();
    applyFontColour(synth->getFontColourSetting());
    return true;
}

void SynthEditor_c::close() {
    controlsReady.store(false);
    closeFrame();
    // Also a window left from an open that failed half-way.
    AEffGUIEditor::close();
}

// Takes everything down from the inside out: sub-panels, the two panels, the frame, then the
// tables. Without a frame it does nothing, so calling it twice is harmless.
void SynthEditor_c::closeFrame() {
    gui::CFrame* f = getFrame();
    if (!f)
        return;
    // Sub-panels may sit inside the main or back panel. They are detached first, so that removeAll
    // on their parent does not also release them. Ids start at 1.
    for (int32_t id = 1; id < kSubPanelCount; ++id)
        removeSubFrame(id);
    for (CModulFrameTr** panel : {&mainPanel, &backPanel}) {
        CModulFrameTr* p = *panel;
        *panel = nullptr;
        if (!p)
            continue;
        // The panel in the frame is released by the frame. A hidden one was taken out by showPanel
        // without being released, so the editor gives up that reference itself.
        p->removeAll(true);
        if (f->isChild(p))
            f->removeView(p, true);
        else
            p->forget();
    }
    AEffGUIEditor::close();
    // From here on no thread counts as the opening one, and late requests are put off.
    guiThread.store(std::thread::id());
    for (SubPanelSwitch& s : switches)
        s.clear();
    resetSlots();
}

void SynthEditor_c::togglePanel() {
    if (!synth)
        return;
    // The panels are the opening thread's: another thread does not even look at them.
    if (!onGuiThread()) {
        // Requests are counted rather than flagged, because idle needs to know whether their
        // number was odd.
        togglesPending.fetch_add(1);
        return;
    }
    gui::CFrame* f = getFrame();
    // The back panel exists only if its image loaded, so an editor without one has nothing to flip
    // to.
    if (!f || !backPanel)
        return;
    if (f->isChild(mainPanel) && backImage)
        showPanel(true);
    else if (mainImage && mainPanel)
        showPanel(false);
}

// Expects the opening thread, a frame, and both the panel and the image to be shown; togglePanel
// has checked these.
void SynthEditor_c::showPanel(bool back) {
    gui::CFrame* f = getFrame();
    CModulFrameTr* leaving = back ? mainPanel : backPanel;
    CModulFrameTr* coming = back ? backPanel : mainPanel;
    gui::CBitmap* image = back ? backImage : mainImage;
    if (f->isChild(leaving))
        f->removeView(leaving, false); // kept for the next flip
    if (!f->isChild(coming))
        f->addView(coming);
    backPanelShown = back;
    // The size goes last: the host hears of it, and may close or reopen the editor meanwhile.
    setPanelSize(image->getWidth(), image->getHeight());
    // The resize may have closed or reopened the editor. The old frame pointer is used again only
    // if it is still the current frame.
    if (getFrame() == f)
        f->invalidRect(gui::CRect(0, 0, panelWidth, panelHeight));
}

void SynthEditor_c::setPanelSize(int32_t width, int32_t height) {
    // Stored before the resize is requested, so that code called back from it reads the new size.
    // If the rectangle already fits, as when open sized it for the back panel, no resize is
    // requested.
    panelWidth = width;
    panelHeight = height;
    // The frame, the window and the host's window follow the rectangle.
    if (rect.right - rect.left != width || rect.bottom - rect.top != height)
        setEditorSize(width, height);
}

void SynthEditor_c::idle() {
    if (!synth || !controlsReady.load())
        return;
    {
        // The block ends the counted host call before the base class does its own idle work.
        HostCall call(*synth);
        synth->idle();
        if (!controlsReady.load())
            return; // the idle work closed the editor
        // Panel flips and colours come before the slot updates.
        runDeferredWork();
        drainUpdates();
    }
    AEffGUIEditor::idle();
}

// Each request is taken and cleared in one atomic exchange, so one that arrives during the work
// stays for the next idle. Three waiting flips make one flip, two make none.
void SynthEditor_c::runDeferredWork() {
    // Two flips asked for meanwhile leave the panel as it was.
    if (togglesPending.exchange(0) % 2 != 0)
        togglePanel();
    if (coloursPending.exchange(false)) {
        const gui::CColor c = unpackColour(pendingTextColour.load());
        setTextColour(c.red, c.green, c.blue, c.alpha);
    }
    if (knobModePending.exchange(false))
        applyKnobMode();
}

// Copies the queue under the lock and updates the controls after letting it go. Updating with the
// lock held would block any path that leads back to queueParameterUpdate on this thread, since
// std::mutex cannot be locked twice by one thread.
void SynthEditor_c::drainUpdates() {
    int32_t taken[kQueueSize];
    int32_t count = 0;
    bool all = false;
    {
        // What another thread appends from here on waits in the queue (or, when its try
        // fails, in the flag) for the next idle.
        std::lock_guard<std::mutex> guard(queueLock);
        count = updateCount;
        std::copy(updateQueue, updateQueue + count, taken);
        updateCount = 0;
        // The flag is taken together with the queue. When it was set, the copied slots are
        // ignored, since refreshAll goes through all slots anyway.
        all = fullRefresh.exchange(false);
    }
    if (!all && count == 0)
        return;
    updating.store(true);
    if (all) {
        refreshAll();
    } else {
        // Works from the newest entry back to the oldest.
        for (int32_t i = count - 1; i >= 0; --i)
            updateSlot(taken[i]);
    }
    updating.store(false);
}

// Notes that a slot needs redrawing. A slot already waiting is not added again, so a parameter
// moved many times between two idles takes one place. No value is stored: updateSlot reads the
// current one later.
void SynthEditor_c::queueParameterUpdate(int32_t slot, bool immediate) {
    if (!controlsReady.load() || slot < 0 || slot >= slotCount)
        return;
    const bool gui = onGuiThread();
    {
        std::unique_lock<std::mutex> guard(queueLock, std::defer_lock);
        if (gui) {
            // The opening thread may wait here, because the lock is held just for a short copy or
            // search.
            guard.lock();
        } else if (!guard.try_lock()) {
            // The opening thread is draining or another thread appending: never wait.
            fullRefresh.store(true);
            return;
        }
        if (updateCount >= kQueueSize) {
            // A full queue loses no update: the next idle refreshes all slots instead.
            fullRefresh.store(true);
        } else if (std::find(updateQueue, updateQueue + updateCount, slot) ==
                   updateQueue + updateCount) {
            updateQueue[updateCount++] = slot;
        }
    }
    // The slot stays in the queue as well, so the next idle updates it once more. Other threads
    // get no immediate update, whatever they ask for.
    if (immediate && gui && controlsReady.load())
        updateSlot(slot);
}

void SynthEditor_c::updateParameter(int32_t parameter, bool immediate) {
    if (!controlsReady.load() || parameter < 0)
        return;
    // The slot with the parameter's own number comes first, then those listed as depending on it.
    // If slots 12 and 30 depend on parameter 5, slots 5, 12 and 30 are queued.
    queueParameterUpdate(parameter, immediate);
    Dependency_c::Cursor cursor;
    for (int32_t slot = dependencies.first(parameter, cursor); slot >= 0;
         slot = dependencies.next(cursor))
        queueParameterUpdate(slot, immediate);
    if (parameter == knobModeParameter)
        applyKnobMode();
}

void SynthEditor_c::requestFullRefresh() {
    if (!controlsReady.load())
        return;
    // Sets a flag and touches no control, so it can be called from any thread and from inside an
    // update.
    fullRefresh.store(true);
    if (knobModeParameter >= 0)
        applyKnobMode();
}

void SynthEditor_c::refreshAll() {
    if (!onGuiThread()) {
        requestFullRefresh();
        return;
    }
    for (int32_t i = 0; i < slotCount; ++i)
        updateSlot(i);
    if (knobModeParameter >= 0)
        applyKnobMode();
}

// Brings one slot up to date in three stages: sub-panels switched by this slot, then a binding if
// there is one, then the controls in the table. From another thread it only queues the slot.
void SynthEditor_c::updateSlot(int32_t slot) {
    if (!synth || slot < 0 || slot >= slotCount)
        return;
    if (!onGuiThread()) {
        queueParameterUpdate(slot, false);
        return;
    }
    if (controlsReady.load()) {
        // The switch's parameter is compared with the slot number, so the sub-panel changes when
        // the slot of that same number is updated.
        for (const SubPanelSwitch& s : switches)
            if (s.parameter() >= 0 && s.parameter() == slot)
                showSubPanel(subPanel(s.containerId()), s.ids(),
                             synth->getParameterInt(s.parameter()));
    }
    Edit& binding = bindings[slot];
    // A bound slot is shown through its binding alone; controls in the table for the same slot are
    // not updated.
    if (binding.isBound()) {
        binding.showValue(synth->getParameterNormalized(binding.getParameter()));
        return;
    }
    const Slot& s = slots[slot];
    if (!s.ownControl && !s.toolkitControl)
        return;
    const int32_t parameter = slotParameter[slot];
    char text[kParameterTextSize] = {};
    // The buffer starts as zeros and its last byte is held back, so the text stays terminated even
    // if it fills the rest.
    synth->getParameterText(parameter, text, kParameterTextSize - 1);
    const float value = synth->getParameterNormalized(parameter);
    if (s.toolkitControl) {
        // The kind chooses how to show the value and the cast checks that the control fits it. A
        // control that does not match its slot's kind is left as it is.
        switch (s.kind) {
        case kSlotValueMenu:
            if (auto* menu = dynamic_cast<CMenuWithSub*>(s.toolkitControl))
                menu->setNormalizedValue(value);
            break;
        case kSlotFileListMenu:
            if (auto* menu = dynamic_cast<CMenuFileList*>(s.toolkitControl))
                menu->reload(synth->getParameterInt(parameter));
            break;
        case kSlotTextEntry:
            if (auto* entry = dynamic_cast<gui::CTextEdit*>(s.toolkitControl)) {
                entry->setText(text);
                entry->setValue(value);
            }
            break;
        default:
            break;
        }
    }
    if (s.ownControl) {
        s.ownControl->setText(text);
        // Channels are keyed by slot, not by parameter. Slot 12 showing parameter 5 is still
        // addressed with key 12.
        s.ownControl->setValueByKey(slot, value);
    }
}

void SynthEditor_c::applyKnobMode() {
    if (!controlsReady.load() || knobModeParameter < 0 || !synth)
        return;
    if (!onGuiThread()) {
        knobModePending.store(true);
        return;
    }
    // Below one half means circular. Controls whose mode was locked through lockMode ignore the
    // call.
    const bool circular = synth->getParameterNormalized(knobModeParameter) < 0.5f;
    for (int32_t i = 0; i < slotCount; ++i) {
        if (CControlTr* bound = bindings[i].getControl())
            bound->setCircularMode(circular);
        if (slots[i].ownControl)
            slots[i].ownControl->setCircularMode(circular);
    }
}

bool SynthEditor_c::setKnobMode(int32_t mode) {
    AEffGUIEditor::setKnobMode(mode);
    if (!synth || !synth->isAllocated())
        return true;
    mode = std::clamp<int32_t>(mode, 0, 2);
    HostCall call(*synth);
    if (knobModeParameter >= 0) {
        // Only mode 2 turns circular movement off. A mode of 7 is clamped to 2 and stores 1; modes
        // 0 and 1 store 0.
        synth->setParameterInt(knobModeParameter, mode == 2 ? 1 : 0);
        applyKnobMode();
        updateParameter(knobModeParameter, true);
    }
    return true;
}

void SynthEditor_c::applyFontColour(int32_t value) {
    (void)value; // the framework's panel keeps its own text colour
    if (!onGuiThread()) {
        coloursPending.store(true);
        return;
    }
    // The colour comes from the last setTextColour call, or from the starting value if there was
    // none.
    const gui::CColor c = unpackColour(pendingTextColour.load());
    setTextColour(c.red, c.green, c.blue, c.alpha);
}

void SynthEditor_c::setTextColour(uint8_t red, uint8_t green, uint8_t blue, uint8_t opacity) {
    // Stored before the thread test, so a call from another thread leaves its colour for the next
    // idle. Of several such calls the last one wins.
    pendingTextColour.store(packColour(red, green, blue, opacity));
    if (!onGuiThread()) {
        coloursPending.store(true);
        return;
    }
    textColour[0] = red;
    textColour[1] = green;
    textColour[2] = blue;
    textColour[3] = opacity;
    const gui::CColor colour = getTextColour();
    for (int32_t i = 0; i < kSlotTableSize; ++i) {
        const Slot& s = slots[i];
        // An own control takes precedence, and the slot's kind is looked at only without one. Text
        // entries fall to the default and keep their colour.
        if (s.ownControl) {
            s.ownControl->setColour(colour);
            continue;
        }
        switch (s.kind) {
        case kSlotValueMenu:
        case kSlotFileListMenu:
            if (auto* menu = dynamic_cast<gui::COptionMenu*>(s.toolkitControl))
                menu->setFontColor(colour);
            break;
        case kSlotBound:
            if (CControlTr* bound = bindings[i].getControl())
                bound->setColour(colour);
            break;
        default:
            break;
        }
    }
}

// The control's tag leads to the slot, the slot's kind decides how the change is read, and
// slotParameter names the parameter to set. A tag outside the table is clamped to the nearest
// slot.
void SynthEditor_c::valueChanged(gui::CDrawContext* context, gui::CControl* control) {
    if (!synth || !control)
        return;
    HostCall call(*synth);
    const int32_t slot = clampSlot(control->getTag());
    const int32_t parameter = slotParameter[slot];
    switch (slots[slot].kind) {
    case kSlotValueMenu: {
        // A menu without a chosen entry reads -1: nothing is sent.
        const float value = control->getValue();
        // The comparison is also false for a NaN, so neither that nor -1 reaches the plug-in.
        if (value >= 0.f)
            synth->setParameterAutomated(parameter, std::min(value, 1.f));
        break;
    }
    case kSlotFileListMenu:
        if (auto* menu = dynamic_cast<gui::COptionMenu*>(control)) {
            // Entry 64 becomes about 0.504. A negative entry sends nothing, and neither does a
            // menu with a single entry.
            const long entry = menu->getCurrent(nullptr, true);
            if (entry >= 0 && menu->getNbEntries() != 1)
                synth->setParameterAutomated(parameter, static_cast<float>(entry) * kFileListStep);
        }
        break;
    case kSlotTextEntry:
        if (auto* entry = dynamic_cast<gui::CTextEdit*>(control)) {
            char text[kParameterTextSize] = {};
            entry->getText(text, sizeof(text));
            synth->setParameterString(parameter, text);
        }
        break;
    default:
        // Plain, generic and any other kinds end up here; a toolkit control without a special kind
        // is ignored.
        if (auto* own = dynamic_cast<CControlTr*>(control))
            controlChanged(context, own);
        break;
    }
}

void SynthEditor_c::controlChanged(gui::CDrawContext* context, CControlTr* control) {
    (void)context;
    if (!isOwnControl(control))
        return;
    if (control->getKind() == kControlPanelFlip)
        togglePanel();
    else
        applyControlValues(control);
    // Asks for a redraw even if the plug-in left the parameter as it was, so that the control
    // shows the actual value again.
    control->setDirty();
}

void SynthEditor_c::applyControlValues(CControlTr* control) {
    HostCall call(*synth);
    const int32_t parameter = slotParameter[clampSlot(control->getTag())];
    // Steps are tested before values, so a step leaves changed channels unsent. Steps and texts go
    // to the parameter behind the control's tag, while values go to the one behind each channel's
    // key.
    if (control->isStepUp()) {
        synth->stepParameter(parameter, +1);
    } else if (control->isStepDown()) {
        synth->stepParameter(parameter, -1);
    } else if (control->isSendingText()) {
        synth->setParameterString(parameter, control->getText());
    } else {
        long key = 0;
        float value = 0.f;
        // A channel is marked reported as it is handed out, so the ones skipped below do not come
        // round again and the loop ends.
        while (control->nextChangedChannel(key, value)) {
            if (key < 0 || key >= slotCount || !std::isfinite(value))
                continue;
            if (control->getKind() == kControlPanelFlip || control->getKind() == kControlTrigger)
                continue;
            // The key is a slot number and has to be translated: if slot 12 shows parameter 5, a
            // change under key 12 sets parameter 5.
            synth->setParameterAutomated(slotParameter[key], std::clamp(value, 0.f, 1.f));
        }
    }
}

void SynthEditor_c::controlTouched(gui::CDrawContext* context, gui::CControl* control) {
    (void)context;
    if (!synth || !control)
        return;
    // The plug-in is told the parameter behind the control at the press, before the gesture
    // changes a value.
    synth->checkControllerLearn(slotParameter[clampSlot(control->getTag())]);
}

bool SynthEditor_c::onKeyDown(vst::VstKeyCode& key) {
    // The plug-in is offered the key first, and the base gets it only if the plug-in declines. Key
    // and modifier share one number: virtual key 3 with modifier 2 gives 515.
    if (synth &&
        synth->handleCommand(kCmdKeyDown, key.character, key.virt + 256 * key.modifier, nullptr))
        return true;
    return AEffGUIEditor::onKeyDown(key);
}

bool SynthEditor_c::onKeyUp(vst::VstKeyCode& key) {
    if (synth &&
        synth->handleCommand(kCmdKeyUp, key.character, key.virt + 256 * key.modifier, nullptr))
        return true;
    return AEffGUIEditor::onKeyUp(key);
}

bool SynthEditor_c::onWheel(float distance) {
    return AEffGUIEditor::onWheel(distance);
}

void SynthEditor_c::noteToMonitors(int32_t part, NoteC_c note) {
    // Monitors are refreshed through the queue only: this comes on the audio thread.
    if (!synth || !controlsReady.load() || backPanelShown)
        return;
    const int32_t index = synth->noteMonitorOf(part, note.key);
    if (index < 0 || index > 2 || noteMonitorTags[index] < 0)
        return;
    // False keeps this to queueing. The queue does not wait for its lock on a thread other than
    // the opening one, as the audio thread requires.
    updateParameter(noteMonitorTags[index], false);
}

void SynthEditor_c::resetNoteMonitors() {
    if (!controlsReady.load())
        return;
    for (int32_t tag : noteMonitorTags)
        if (tag >= 0)
            updateParameter(tag, false);
}

void SynthEditor_c::setSlotKind(int32_t slot, int32_t kind) {
    slots[clampSlot(slot)].kind = kind;
}

// Expects a control whose tag equals the slot: updateSlot finds the channel by that number, and
// valueChanged finds the way back by the tag. The table keeps a bare pointer; the container owns
// the control.
void SynthEditor_c::addControl(CControlTr* control, int32_t slot, gui::CViewContainer* container) {
    if (!synth || !control || !container)
        return;
    slot = clampSlot(slot);
    slots[slot].ownControl = control;
    control->setDefaultValue(synth->getParameterDefaultNormalized(slotParameter[slot]));
    // The value is set before the control joins the container, so its first draw already shows it.
    updateSlot(slot);
    container->addView(control);
}

void SynthEditor_c::addGenericControl(CControlTr* control, int32_t slot,
                                      gui::CViewContainer* container) {
    if (!synth || !control || !container)
        return;
    addControl(control, slot, container);
    slots[clampSlot(slot)].kind = kSlotGeneric;
}

void SynthEditor_c::addMultiChannelControl(CControlTr* control, const int32_t* slotList,
                                           int32_t count, gui::CViewContainer* container) {
    if (!synth || !control || !container || !slotList)
        return;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t slot = clampSlot(slotList[i]);
        // The key must be set before the two calls below, since both look the channel up by it.
        // Entries beyond the control's channels get no key, so their slots find no channel to show
        // a value in.
        control->setChannelKey(i, slot);
        slots[slot].ownControl = control;
        control->setDefaultByKey(slot, synth->getParameterDefaultNormalized(slotParameter[slot]));
        updateSlot(slot);
    }
    container->addView(control);
}

void SynthEditor_c::attachToolkitControl(gui::CControl* control, int32_t slot,
                                         gui::CViewContainer* container) {
    if (!synth || !control || !container)
        return;
    slot = clampSlot(slot);
    // Without this, an own control from earlier would still be updated, and would receive the text
    // colour in place of the toolkit control.
    slots[slot].ownControl = nullptr;
    slots[slot].toolkitControl = control;
    control->setDefaultValue(synth->getParameterDefaultNormalized(slotParameter[slot]));
    // The update goes by the slot's kind, so setSlotKind has to come first. With a kind that has
    // no case there, the control would open without its value.
    updateSlot(slot);
    container->addView(control);
}

void SynthEditor_c::attachFileListMenu(CMenuFileList* menu, int32_t slot,
                                       gui::CViewContainer* container) {
    attachToolkitControl(menu, slot, container);
}

void SynthEditor_c::bindParameter(int32_t slot) {
    slot = clampSlot(slot);
    // The binding is given the parameter the slot has now, so an addDependency for the same slot
    // belongs before this call.
    bindings[slot].bind(slotParameter[slot], this, synth, mainPanel);
}

// After addDependency(5, 12), slot 12 shows and edits parameter 5, and a change of 5 updates it
// too. The slot is redirected only if the list accepted the pair, so the two stay in agreement.
bool SynthEditor_c::addDependency(int32_t parameter, int32_t slot) {
    if (parameter < 0 || slot < 0 || parameter >= slotCount || slot >= slotCount)
        return false;
    if (!dependencies.insert(parameter, slot))
        return false;
    slotParameter[slot] = parameter;
    return true;
}

CModulFrameTr* SynthEditor_c::createSubPanel(int32_t id, int x, int y, gui::CBitmap* image) {
    if (id < 1 || id >= kSubPanelCount || subPanels[id] || !image || !getFrame())
        return nullptr;
    // The new panel is not put into any container yet. The editor holds its reference until
    // removeSubFrame; showSubPanel puts it in and takes it out without releasing it.
    subPanels[id] =
        new CModulFrameTr(x, y, image->getWidth(), image->getHeight(), getFrame(), image);
    return subPanels[id];
}

CModulFrameTr* SynthEditor_c::subPanel(int32_t id) const {
    return id >= 1 && id < kSubPanelCount ? subPanels[id] : nullptr;
}

void SynthEditor_c::showSubPanel(gui::CViewContainer* container, const int32_t* idList,
                                 int32_t index) {
    if (!container || !idList)
        return;
    int32_t count = 0;
    // The list ends at the first id that is not positive, or when it is full. With {3, 4, 0} the
    // count is 2, so an index of 5 is clamped to 1 and chooses panel 4.
    while (count < SubPanelSwitch::kIds && idList[count] > 0)
        ++count;
    if (count == 0)
        return;
    CModulFrameTr* chosen = subPanel(idList[std::clamp(index, 0, count - 1)]);
    // Leaving early when the panel is already shown also prevents an endless cycle: the full
    // refresh requested below runs updateSlot again, which calls this method again.
    if (!chosen || container->isChild(chosen))
        return;
    for (int32_t i = 0; i < count; ++i) {
        CModulFrameTr* listed = subPanel(idList[i]);
        if (listed && container->isChild(listed))
            container->removeView(listed, false);
    }
    container->addView(chosen);
    chosen->setDirty();
    // The controls on the new panel may hold old values. A flag is enough, since this can run
    // inside updateSlot, and the next idle does the refresh.
    requestFullRefresh();
}

void SynthEditor_c::showPanelView(gui::CViewContainer* container, gui::CView* const* viewList,
                                  int32_t index) {
    if (!container || !viewList)
        return;
    int32_t count = 0;
    // The list must end with a null pointer, as nothing else limits the count.
    while (viewList[count])
        ++count;
    if (count == 0)
        return;
    gui::CView* chosen = viewList[std::clamp(index, 0, count - 1)];
    if (container->isChild(chosen))
        return;
    // The views come out without being released, so they can be shown again later.
    for (int32_t i = 0; i < count; ++i)
        if (container->isChild(viewList[i]))
            container->removeView(viewList[i], false);
    container->addView(chosen);
    chosen->setDirty();
    requestFullRefresh();
}

void SynthEditor_c::removeSubFrame(int32_t entry) {
    CModulFrameTr* panel = subPanel(entry);
    if (!panel)
        return;
    // The entry is cleared first, so nothing reached from the calls below can find the panel by
    // its id. A panel inside a container is released by that container, a hidden one by the
    // editor.
    subPanels[entry] = nullptr;
    panel->removeAll(true);
    if (gui::CViewContainer* parent = panel->getParentView())
        parent->removeView(panel, true);
    else
        panel->forget();
}
