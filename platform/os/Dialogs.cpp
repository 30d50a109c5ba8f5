// Dialog backends; the desktop one spawns zenity or kdialog and reads its exit status.
#include "platform/os/Dialogs.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace os {
namespace {

std::atomic<Dialogs*> testDialogs{nullptr};

struct Pump {
    DialogPump function = nullptr;
    void* context = nullptr;
};

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] != '\0';
}

// Only absolute folders of $PATH: an empty or relative entry would run whatever lies in the
// host's current folder.
std::string findOnPath(const char* program) {
    const char* path = std::getenv("PATH");
    if (!path)
        return {};
    const std::string_view list(path);
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string_view::npos)
            end = list.size();
        const std::string_view folder = list.substr(start, end - start);
        if (!folder.empty() && folder[0] == '/') {
            std::string candidate(folder);
            candidate += '/';
            candidate += program;
            struct stat st {};
            if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return {};
}

std::string joined(std::string_view a, std::string_view b) {
    std::string text(a);
    text += b;
    return text;
}

// The pattern and, when it differs, its lower-case form: a file system that tells case apart
// would otherwise hide "x.mod" from "*.MOD".
std::string bothCases(std::string_view pattern) {
    std::string lower(pattern);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return lower == pattern ? lower : joined(pattern, joined(" ", lower));
}

// The first line of what a chooser printed: the path, without its line end.
std::string firstLine(const std::string& output) {
    return output.substr(0, output.find('\n'));
}

constexpr size_t kMaxChooserOutput = 65536;
constexpr int kPollMilliseconds = 10;

std::atomic<unsigned long> ownerWindow{0};

std::mutex pumpMutex;
Pump pumpSetting;

Pump currentPump() {
    std::lock_guard<std::mutex> guard(pumpMutex);
    return pumpSetting;
}

// Reads what the non-blocking `fd` holds into `output` (kept to its limit). False at the end of
// the stream or on an error: nothing more will come.
bool drain(int fd, std::string& output) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK;
        if (n == 0)
            return false;
        if (output.size() < kMaxChooserOutput)
            output.append(buffer, std::min(size_t(n), kMaxChooserOutput - output.size()));
    }
}

} // namespace

void HeadlessDialogs::showError(std::string_view caption, std::string_view text) {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                 static_cast<int>(text.size()), text.data());
}

bool HeadlessDialogs::askYesNo(std::string_view caption, std::string_view text) {
    std::fprintf(stderr, "%.*s: %.*s (no display to ask: No)\n", static_cast<int>(caption.size()),
                 caption.data(), static_cast<int>(text.size()), text.data());
    return false;
}

std::string HeadlessDialogs::chooseFile(FileChoice, std::string_view caption, std::string_view,
                                        std::string_view) {
    std::fprintf(stderr, "%.*s: no display to choose a file: cancelled\n",
                 static_cast<int>(caption.size()), caption.data());
    return {};
}

DesktopDialogs::DesktopDialogs(std::string program, Tool tool)
    : program_(std::move(program)), tool_(tool) {}

bool DesktopDialogs::find(std::string& program, Tool& tool) {
    if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY"))
        return false;
    if (std::string found = findOnPath("zenity"); !found.empty()) {
        program = std::move(found);
        tool = Tool::Zenity;
        return true;
    }
    if (std::string found = findOnPath("kdialog"); !found.empty()) {
        program = std::move(found);
        tool = Tool::Kdialog;
        return true;
    }
    return false;
}

int DesktopDialogs::run(const std::vector<std::string>& arguments, std::string* output) const {
    std::vector<std::string> owned;
    if (const unsigned long owner = dialogOwner(); owner != 0) {
        // Both take the window id in decimal; kdialog wants it as a separate argument.
        if (tool_ == Tool::Zenity)
            owned.push_back("--attach=" + std::to_string(owner));
        else
            owned = {"--attach", std::to_string(owner)};
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program_.c_str()));
    for (const std::string& argument : owned)
        argv.push_back(const_cast<char*>(argument.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // Both ends close on exec; the child's copy on its output stream does not.
    int pipeEnds[2] = {-1, -1};
    if (output && pipe2(pipeEnds, O_CLOEXEC) != 0)
        return -1;
    // The tools chatter on their output streams; keep that out of the host's.
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        if (output) {
            ::close(pipeEnds[0]);
            ::close(pipeEnds[1]);
        }
        return -1;
    }
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output)
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int readEnd = -1;
    if (output) {
        ::close(pipeEnds[1]);
        readEnd = pipeEnds[0];
        if (rc != 0 || fcntl(readEnd, F_SETFL, fcntl(readEnd, F_GETFL) | O_NONBLOCK) != 0) {
            ::close(readEnd);
            readEnd = -1;
        }
    }
    if (rc != 0)
        return -1;

    const Pump pump = currentPump();
    int status = 0;
    pid_t waited = 0;
    for (;;) {
        // Emptied on every pass, so that a chooser that prints much never blocks on a full pipe.
        if (readEnd >= 0 && !drain(readEnd, *output)) {
            ::close(readEnd);
            readEnd = -1;
        }
        waited = waitpid(pid, &status, WNOHANG);
        if (waited < 0 && errno == EINTR)
            continue;
        if (waited != 0)
            break;
        if (pump.function)
            pump.function(pump.context);
        struct pollfd ready {
            readEnd, POLLIN, 0
        };
        poll(&ready, readEnd >= 0 ? 1 : 0, kPollMilliseconds);
    }
    // What it printed before it ended; a child of its own that keeps the pipe open is not waited
    // for.
    if (readEnd >= 0) {
        drain(readEnd, *output);
        ::close(readEnd);
    }
    if (waited < 0)
        return -1; // a host that reaps every child took the status: no answer
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// "--option=value" keeps a text that begins with '-' from being read as an option.
void DesktopDialogs::showError(std::string_view caption, std::string_view text) {
    const int status =
        tool_ == Tool::Zenity
            ? run({"--error", "--no-markup", joined("--title=", caption), joined("--text=", text)})
            : run({joined("--title=", caption), joined("--error=", text)});
    if (status < 0)
        HeadlessDialogs().showError(caption, text);
}

bool DesktopDialogs::askYesNo(std::string_view caption, std::string_view text) {
    const int status = tool_ == Tool::Zenity
                           ? run({"--question", "--no-markup", joined("--title=", caption),
                                  joined("--text=", text)})
                           : run({joined("--title=", caption), joined("--yesno=", text)});
    if (status < 0)
        return HeadlessDialogs().askYesNo(caption, text);
    return status == 0;
}

std::string DesktopDialogs::chooseFile(FileChoice choice, std::string_view caption,
                                       std::string_view folder, std::string_view pattern) {
    const bool save = choice == FileChoice::Save;
    std::vector<std::string> arguments;
    if (tool_ == Tool::Zenity) {
        arguments = {"--file-selection", joined("--title=", caption)};
        if (save)
            arguments.push_back("--save");
        if (!folder.empty())
            arguments.push_back(joined("--filename=", joined(folder, "/")));
        arguments.push_back(joined("--file-filter=", bothCases(pattern)));
    } else {
        const char* home = std::getenv("HOME");
        arguments = {joined("--title=", caption), save ? "--getsavefilename" : "--getopenfilename",
                     folder.empty() ? std::string(home && home[0] == '/' ? home : "/")
                                    : std::string(folder),
                     bothCases(pattern)};
    }
    std::string output;
    const int status = run(arguments, &output);
    if (status < 0)
        return HeadlessDialogs().chooseFile(choice, caption, folder, pattern);
    return status == 0 ? firstLine(output) : std::string();
}

void RecordingDialogs::queueAnswer(bool yes) {
    std::lock_guard<std::mutex> guard(mutex_);
    answers_.push_back(yes);
}

void RecordingDialogs::queueFile(std::string path) {
    std::lock_guard<std::mutex> guard(mutex_);
    files_.push_back(std::move(path));
}

std::vector<RecordingDialogs::Call> RecordingDialogs::calls() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return calls_;
}

void RecordingDialogs::showError(std::string_view caption, std::string_view text) {
    std::lock_guard<std::mutex> guard(mutex_);
    calls_.push_back({Kind::Error, std::string(caption), std::string(text), {}});
}

bool RecordingDialogs::askYesNo(std::string_view caption, std::string_view text) {
    std::lock_guard<std::mutex> guard(mutex_);
    calls_.push_back({Kind::YesNo, std::string(caption), std::string(text), {}});
    if (answers_.empty())
        return false;
    const bool yes = answers_.front();
    answers_.pop_front();
    return yes;
}

std::string RecordingDialogs::chooseFile(FileChoice choice, std::string_view caption,
                                         std::string_view folder, std::string_view pattern) {
    std::lock_guard<std::mutex> guard(mutex_);
    calls_.push_back({choice == FileChoice::Save ? Kind::SaveFile : Kind::OpenFile,
                      std::string(caption), std::string(pattern), std::string(folder)});
    if (files_.empty())
        return {};
    std::string path = std::move(files_.front());
    files_.pop_front();
    return path;
}

namespace {

// The test's backend, else the desktop when it is usable, else headless; chosen at each call, so
// a display that appears or goes away is followed.
template <typename Ask> auto withBackend(Ask ask) {
    if (Dialogs* test = testDialogs.load(std::memory_order_acquire))
        return ask(*test);
    std::string program;
    DesktopDialogs::Tool tool{};
    if (DesktopDialogs::find(program, tool)) {
        DesktopDialogs desktop(std::move(program), tool);
        return ask(desktop);
    }
    HeadlessDialogs headless;
    return ask(headless);
}

} // namespace

void showError(std::string_view caption, std::string_view text) {
    withBackend([&](Dialogs& d) { d.showError(caption, text); });
}

bool askYesNo(std::string_view caption, std::string_view text) {
    return withBackend([&](Dialogs& d) { return d.askYesNo(caption, text); });
}

std::string chooseFile(FileChoice choice, std::string_view caption, std::string_view folder,
                       std::string_view pattern) {
    return withBackend([&](Dialogs& d) { return d.chooseFile(choice, caption, folder, pattern); });
}

void setDialogOwner(unsigned long window) {
    ownerWindow.store(window, std::memory_order_relaxed);
}

unsigned long dialogOwner() {
    return ownerWindow.load(std::memory_order_relaxed);
}

void setDialogPump(DialogPump pump, void* context) {
    std::lock_guard<std::mutex> guard(pumpMutex);
    pumpSetting = {pump, context};
}

void setDialogsForTest(Dialogs* dialogs) {
    testDialogs.store(dialogs, std::memory_order_release);
}

} // namespace os
