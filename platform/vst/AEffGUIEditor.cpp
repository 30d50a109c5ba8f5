// The editor base: the frame's life from open to close, and the host's editor calls on it.
#include "platform/vst/AEffGUIEditor.h"

#include "platform/os/Clock.h"
#include "platform/os/Dialogs.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <thread>
#include <utility>

namespace {

int32_t clampToInt32(long v) {
    return static_cast<int32_t>(std::clamp<long>(v, INT32_MIN, INT32_MAX));
}

gui::CKeyCode toolkitKey(const vst::VstKeyCode& key) {
    gui::CKeyCode k;
    k.character = key.character;
    k.virt = key.virt;
    k.modifier = key.modifier;
    return k;
}

// The editor whose window owns the dialogs now (the last one opened), and its thread. A dialog
// may be asked on any thread that is not the audio thread; only the editor's own may paint.
struct DialogClaim {
    std::mutex lock;
    AEffGUIEditor* editor = nullptr;
    std::thread::id thread;
};
DialogClaim& dialogClaim() {
    static DialogClaim claim;
    return claim;
}

} // namespace

AEffGUIEditor::AEffGUIEditor(AudioEffect* effect, EditorWindowFactory windowFactory)
    : AEffEditor(effect), windowFactory(windowFactory) {}

AEffGUIEditor::~AEffGUIEditor() {
    AEffGUIEditor::close();
}

bool AEffGUIEditor::getRect(vst::ERect** r) {
    *r = &rect;
    return true;
}

bool AEffGUIEditor::open(void* parentWindow) {
    // Some hosts open again without closing: the first editor goes before the second comes.
    if (systemWindow || frame)
        close();
    if (!parentWindow)
        return false;
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0)
        return false;
    frame = new gui::CFrame(gui::CRect(0, 0, width, height), parentWindow, this);
    if (windowFactory) {
        window = windowFactory(*frame, parentWindow);
        if (!window) {
            frame->forget();
            frame = nullptr;
            return false;
        }
        frame->setPlatform(window.get());
        frame->setEventStream(window->getEventStream());
        claimDialogs();
    }
    systemWindow = parentWindow;
    return true;
}

void AEffGUIEditor::claimDialogs() {
    DialogClaim& claim = dialogClaim();
    std::lock_guard<std::mutex> guard(claim.lock);
    claim.editor = this;
    claim.thread = std::this_thread::get_id();
    os::setDialogOwner(window->nativeWindow());
    os::setDialogPump(&AEffGUIEditor::dialogPump, nullptr);
}

void AEffGUIEditor::releaseDialogs() {
    DialogClaim& claim = dialogClaim();
    std::lock_guard<std::mutex> guard(claim.lock);
    if (claim.editor != this)
        return; // an editor opened later holds them
    claim.editor = nullptr;
    os::setDialogOwner(0);
    os::setDialogPump(nullptr, nullptr);
}

void AEffGUIEditor::dialogPump(void*) {
    AEffGUIEditor* editor = nullptr;
    {
        DialogClaim& claim = dialogClaim();
        std::lock_guard<std::mutex> guard(claim.lock);
        if (claim.thread != std::this_thread::get_id())
            return;
        editor = claim.editor;
    }
    // On the editor's own thread nothing can close it while the dialog waits.
    if (editor)
        editor->paintDuringDialog();
}

void AEffGUIEditor::paintDuringDialog() {
    if (!frame || !window)
        return;
    window->pump();
    if (gui::CEventStream* stream = window->getEventStream()) {
        gui::CInputEvent dropped;
        while (stream->read(dropped, 0) == gui::CReadResult::kEvent) {
        }
    }
    frame->idle();
    window->flush();
}

void AEffGUIEditor::close() {
    releaseDialogs();
    // The host hears the frame's open edits end as it lets the frame go, and may open, close or
    // idle the editor from there: the editor is closed by then.
    gui::CFrame* f = std::exchange(frame, nullptr);
    std::unique_ptr<IEditorWindow> w = std::move(window);
    systemWindow = nullptr;
    if (f) {
        // A gesture that is still running may keep the frame alive: it must not reach the
        // window after this.
        f->setEventStream(nullptr);
        f->setPlatform(nullptr);
        f->setHost(nullptr);
        f->forget();
    }
}

void AEffGUIEditor::idle() {
    if (!frame)
        return;
    // The frame may go while its views run (a view that closes the editor): it stays alive
    // until this pass is done.
    gui::CKeep<gui::CView> keep(frame);
    gui::CFrame* f = frame;
    if (window)
        window->pump();
    f->dispatchPending();
    f->idle();
    if (window && frame == f)
        window->flush();
}

bool AEffGUIEditor::onKeyDown(vst::VstKeyCode& key) {
    if (!frame)
        return false;
    gui::CKeyCode k = toolkitKey(key);
    return frame->onKeyDown(k) >= 0;
}

bool AEffGUIEditor::onKeyUp(vst::VstKeyCode& key) {
    if (!frame)
        return false;
    gui::CKeyCode k = toolkitKey(key);
    return frame->onKeyUp(k) >= 0;
}

std::optional<bool> AEffGUIEditor::windowKey(gui::CKeyCode& key, bool down) {
    vst::VstKeyCode k{key.character, key.virt, key.modifier};
    return down ? onKeyDown(k) : onKeyUp(k);
}

bool AEffGUIEditor::onWheel(float distance) {
    return frame ? frame->onWheel(distance) : false;
}

bool AEffGUIEditor::setKnobMode(int32_t mode) {
    knobMode = std::clamp<int32_t>(mode, 0, 2);
    return true;
}

bool AEffGUIEditor::setEditorSize(int width, int height) {
    if (width <= 0 || height <= 0 || width > INT16_MAX - rect.left || height > INT16_MAX - rect.top)
        return false;
    rect.right = static_cast<int16_t>(rect.left + width);
    rect.bottom = static_cast<int16_t>(rect.top + height);
    if (!frame)
        return true;
    frame->setSize(width, height);
    if (window)
        window->resize(width, height);
    if (auto* fx = dynamic_cast<AudioEffectX*>(effect))
        fx->sizeWindow(width, height);
    return true;
}

void AEffGUIEditor::beginEdit(long index) {
    if (effect)
        effect->beginEdit(clampToInt32(index));
}

void AEffGUIEditor::endEdit(long index) {
    if (effect)
        effect->endEdit(clampToInt32(index));
}

void AEffGUIEditor::doIdleStuff() {
    if (inIdleStuff)
        return;
    const uint32_t now = os::nowMs();
    if (idledOnce && os::elapsedMs(now, lastIdleMs) < kIdleIntervalMs)
        return;
    idledOnce = true;
    lastIdleMs = now;
    inIdleStuff = true;
    idle();
    inIdleStuff = false;
}
