// A private X display for unit tests and benchmarks that open a window:
// started on first use and stopped when the process that started it exits.
#ifndef TREVAN_TESTS_XVFB_ENV_H
#define TREVAN_TESTS_XVFB_ENV_H

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace xvfb_env {

inline pid_t server_pid;
inline pid_t server_owner;

inline void stop_server() {
    // Forked children (death tests) inherit this handler: only the starter stops it.
    if (server_pid > 0 && getpid() == server_owner) {
        kill(server_pid, SIGTERM);
        waitpid(server_pid, nullptr, 0);
        server_pid = 0;
    }
}

// Sets DISPLAY to a private Xvfb server (1024x768x24) and SDL to use it.
// False when the server did not start.
inline bool start_display() {
    if (server_pid > 0)
        return true;
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        // The server must not outlive a process that crashes.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
        close(fds[0]);
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        char fd_text[16];
        snprintf(fd_text, sizeof(fd_text), "%d", fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd_text, "-screen", "0", "1024x768x24", "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty()) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return false;
    }
    server_pid = pid;
    server_owner = getpid();
    atexit(stop_server);
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    return true;
}

}  // namespace xvfb_env

#endif
