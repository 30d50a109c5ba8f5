// An X server of a test's own, for the tests that open windows: the toolkit's window and the
// render host's editor mode.
#pragma once

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// An Xvfb on a display number it picks itself (-displayfd), so parallel tests never collide.
// A server that cannot be started fails the suite: tools/install-deps.sh installs Xvfb.
struct Xvfb {
    pid_t pid = -1;
    std::string display;
    std::string failure;

    // `screen` is Xvfb's WIDTHxHEIGHTxDEPTH: a window is read back only where it is on screen.
    explicit Xvfb(const char* screen = "640x480x24") {
        int fds[2];
        if (pipe(fds) != 0) {
            failure = "no pipe";
            return;
        }
        const std::string fd = std::to_string(fds[1]);
        // -noreset: by default the server resets whenever its last client goes, and a test
        // that connects during the reset is refused.
        std::vector<std::string> args = {"Xvfb",     "-displayfd", fd,  "-nolisten", "tcp",
                                         "-noreset", "-screen",    "0", screen};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            // The server ends with the test process, however that ends, and keeps off the
            // test's output (a runner waits for every holder of its pipes).
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execvp("Xvfb", argv.data());
            _exit(127);
        }
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            failure = "cannot fork for Xvfb";
            return;
        }
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 10000) > 0) {
            char c;
            if (::read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) {
            failure = "Xvfb could not be started or announced no display (tools/install-deps.sh "
                      "installs the xvfb package)";
            return;
        }
        display = ":" + number;
        setenv("DISPLAY", display.c_str(), 1);
    }
    ~Xvfb() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};
