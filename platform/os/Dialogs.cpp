// Dialog backends; the desktop one spawns zenity or kdialog and reads its exit status.
#include "platform/os/Dialogs.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace os {
namespace {

std::atomic<Dialogs*> testDialogs{nullptr};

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

int DesktopDialogs::run(const std::vector<std::string>& arguments) const {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program_.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // The tools chatter on their output streams; keep that out of the host's.
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1; // a host that reaps every child took the status: no answer
    }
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

void RecordingDialogs::queueAnswer(bool yes) {
    std::lock_guard<std::mutex> guard(mutex_);
    answers_.push_back(yes);
}

std::vector<RecordingDialogs::Call> RecordingDialogs::calls() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return calls_;
}

void RecordingDialogs::showError(std::string_view caption, std::string_view text) {
    std::lock_guard<std::mutex> guard(mutex_);
    calls_.push_back({Kind::Error, std::string(caption), std::string(text)});
}

bool RecordingDialogs::askYesNo(std::string_view caption, std::string_view text) {
    std::lock_guard<std::mutex> guard(mutex_);
    calls_.push_back({Kind::YesNo, std::string(caption), std::string(text)});
    if (answers_.empty())
        return false;
    const bool yes = answers_.front();
    answers_.pop_front();
    return yes;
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

void setDialogsForTest(Dialogs* dialogs) {
    testDialogs.store(dialogs, std::memory_order_release);
}

} // namespace os
