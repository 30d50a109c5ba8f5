// The editor base that holds the toolkit's frame: the rectangle the host asks for, the frame
// while the editor is open, the frame's host (edits through the plug-in, the idle work of
// gesture loops) and the window system's half, which a factory makes at open.
//
// The window is not made here: the factory given at construction makes it for the host's parent
// window (the X11 backend on Linux, a recording fake in tests). Without a factory the frame
// opens on its own, without a window. The editor never calls the host's idle: hosts call the
// editor's idle from theirs.
//
// Threads: the host's GUI thread only, as the frame. While open, the editor's window owns the
// desktop dialogs, and a dialog asked on the editor's thread keeps the panel painted while it
// waits; one asked on any other thread leaves the window alone.
#pragma once

#include "platform/gui/Frame.h"
#include "platform/vst/AudioEffect.h"

#include <cstdint>
#include <memory>

// The window system's half of an open editor: it shows the frame's back buffer in a window made
// for the host's parent window, and turns that window's input into the frame's event stream.
class IEditorWindow : public gui::IPlatformFrame {
public:
    // The stream the frame reads; it stays valid while the window lives.
    virtual gui::CEventStream* getEventStream() = 0;
    // Takes what the window system has queued into the event stream; waits on nothing.
    virtual void pump() = 0;
    // Copies what the frame repainted since the last flush to the window.
    virtual void flush() = 0;
    virtual void resize(int width, int height) = 0;
    // The window system's id of the window, which owns the desktop dialogs (0: none).
    virtual unsigned long nativeWindow() const { return 0; }
};

// Makes the window for `frame` inside the host's parent window, or returns null when it cannot.
using EditorWindowFactory = std::unique_ptr<IEditorWindow> (*)(gui::CFrame& frame,
                                                               void* parentWindow);

class AEffGUIEditor : public AEffEditor, public gui::CFrameHost {
public:
    // The least time between two runs of the idle work that doIdleStuff asks for.
    static constexpr uint32_t kIdleIntervalMs = 20;

    explicit AEffGUIEditor(AudioEffect* effect, EditorWindowFactory windowFactory = nullptr);
    ~AEffGUIEditor() override;

    // The rectangle is the editor's own; it answers with it before and after open.
    bool getRect(vst::ERect** rect) override;
    // Makes the frame of the rectangle's size and its window. A second open without a close
    // closes the first editor; a missing parent or a window that cannot be made fails.
    bool open(void* parentWindow) override;
    // Safe twice and before open.
    void close() override;
    // Takes the window's input, repaints what is dirty and shows it. Nothing before open.
    void idle() override;
    // Answered true only when the frame used the key.
    bool onKeyDown(vst::VstKeyCode& key) override;
    bool onKeyUp(vst::VstKeyCode& key) override;
    bool onWheel(float distance) override;
    bool setKnobMode(int32_t mode) override;
    int32_t getKnobMode() const { return knobMode; }

    // Changes the rectangle; while open it resizes the frame and the window and asks the host
    // for the new size. Sizes outside 1..32767 are refused.
    bool setEditorSize(int width, int height);

    // The plug-in's change of one of the editor's own rows; the editor base shows nothing.
    virtual void setParameter(int32_t /*index*/, float /*value*/) {}

    // Gestures on a row, through the plug-in, which may refuse them.
    void beginEdit(long index) override;
    void endEdit(long index) override;
    // Runs idle at most every kIdleIntervalMs, with the in-idle flag set; a call from inside
    // that idle is ignored.
    void doIdleStuff() override;
    // The window's keys take the same way as the host's effEditKeyDown and effEditKeyUp.
    std::optional<bool> windowKey(gui::CKeyCode& key, bool down) override;
    bool isInIdleStuff() const { return inIdleStuff; }

    gui::CFrame* getFrame() const { return frame; }

protected:
    vst::ERect rect{};
    gui::CFrame* frame = nullptr;
    int32_t knobMode = 0;

private:
    // Between the polls of a desktop dialog's wait: the window's news is taken (input is
    // dropped: nothing is dispatched while a dialog runs) and what is dirty is painted.
    void paintDuringDialog();
    static void dialogPump(void* context);
    void claimDialogs();
    void releaseDialogs();

    EditorWindowFactory windowFactory;
    std::unique_ptr<IEditorWindow> window;
    uint32_t lastIdleMs = 0;
    bool idledOnce = false;
    bool inIdleStuff = false;
};
