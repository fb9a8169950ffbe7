// A private X display for tests that open a window: started by the first
// test that needs it and stopped when the process that started it exits.
#ifndef TREVAN_TESTS_XVFB_ENV_H
#define TREVAN_TESTS_XVFB_ENV_H

#include <gtest/gtest.h>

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
    // Forked death-test children inherit this handler: only the starter stops it.
    if (server_pid > 0 && getpid() == server_owner) {
        kill(server_pid, SIGTERM);
        waitpid(server_pid, nullptr, 0);
        server_pid = 0;
    }
}

}  // namespace xvfb_env

// Sets DISPLAY to a private Xvfb server (1024x768x24) and SDL to use it.
inline void start_xvfb_display() {
    using namespace xvfb_env;
    if (server_pid > 0)
        return;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t parent = getpid();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The server must not outlive a test process that crashes.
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
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    server_pid = pid;
    server_owner = getpid();
    atexit(stop_server);
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
}

#endif
