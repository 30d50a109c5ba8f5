// Everything that asks the user something, behind one interface with three backends: the
// desktop (zenity or kdialog), headless (stderr; questions answer No, file choices cancel) and
// recording (tests).
// Never called from the audio thread: every call blocks until it is answered.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace os {

enum class FileChoice { Open, Save };

class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void showError(std::string_view caption, std::string_view text) = 0;
    // True only for an explicit Yes; closing the box counts as No.
    virtual bool askYesNo(std::string_view caption, std::string_view text) = 0;
    // A file to open, or a name to save under, matching `pattern` ("*.MOD"), starting in
    // `folder` (empty: the tool's own choice). Empty when cancelled. Save does not ask about an
    // existing file: its caller does. A backend that cannot choose cancels.
    virtual std::string chooseFile(FileChoice /*choice*/, std::string_view /*caption*/,
                                   std::string_view /*folder*/, std::string_view /*pattern*/) {
        return {};
    }
};

class HeadlessDialogs final : public Dialogs {
public:
    void showError(std::string_view caption, std::string_view text) override;
    bool askYesNo(std::string_view caption, std::string_view text) override;
    std::string chooseFile(FileChoice choice, std::string_view caption, std::string_view folder,
                           std::string_view pattern) override;
};

// Runs the program with an argument vector, never through a shell.
class DesktopDialogs final : public Dialogs {
public:
    enum class Tool { Zenity, Kdialog };
    DesktopDialogs(std::string program, Tool tool);

    // A display ($DISPLAY or $WAYLAND_DISPLAY) and zenity or kdialog on $PATH; null otherwise.
    static bool find(std::string& program, Tool& tool);

    void showError(std::string_view caption, std::string_view text) override;
    bool askYesNo(std::string_view caption, std::string_view text) override;
    std::string chooseFile(FileChoice choice, std::string_view caption, std::string_view folder,
                           std::string_view pattern) override;

private:
    // The program's exit status, or -1 when it could not be run or was killed. With `output` its
    // standard output is collected there (at most 64 KiB); otherwise it goes nowhere. The owner,
    // when set, goes first; the pump runs while it waits.
    int run(const std::vector<std::string>& arguments, std::string* output = nullptr) const;

    std::string program_;
    Tool tool_;
};

class RecordingDialogs final : public Dialogs {
public:
    enum class Kind { Error, YesNo, OpenFile, SaveFile };
    // For a file choice the text is the pattern and the folder the one it starts in.
    struct Call {
        Kind kind;
        std::string caption;
        std::string text;
        std::string folder;
    };

    // Answers for the coming questions in order; with none queued a question answers No.
    void queueAnswer(bool yes);
    // Paths for the coming file choices in order ("" cancels); with none queued one cancels.
    void queueFile(std::string path);
    std::vector<Call> calls() const;

    void showError(std::string_view caption, std::string_view text) override;
    bool askYesNo(std::string_view caption, std::string_view text) override;
    std::string chooseFile(FileChoice choice, std::string_view caption, std::string_view folder,
                           std::string_view pattern) override;

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::deque<bool> answers_;
    std::deque<std::string> files_;
};

// Not on the audio thread. The backend is the test's, else the desktop when a display and one of
// the programs exist, else headless.
void showError(std::string_view caption, std::string_view text);
bool askYesNo(std::string_view caption, std::string_view text);
std::string chooseFile(FileChoice choice, std::string_view caption, std::string_view folder,
                       std::string_view pattern);

// The editor's window, which owns the desktop dialogs while it is open (an X window id; 0, the
// default: none). Passed to the dialog program only when set.
void setDialogOwner(unsigned long window);
unsigned long dialogOwner();

// Run between polls while a desktop dialog is open, so the editor keeps repainting; the default
// is none. It runs on the thread that asked (never the audio thread) and may not open a dialog.
using DialogPump = void (*)(void* context);
void setDialogPump(DialogPump pump, void* context);

// Tests only: route every call to `dialogs` (nullptr restores the normal choice).
void setDialogsForTest(Dialogs* dialogs);

} // namespace os
