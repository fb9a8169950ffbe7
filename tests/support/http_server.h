// Starts tests/support/http_test_server.py on 127.0.0.1 (a free port) for the
// length of a test or benchmark, and stops it again.
#ifndef TREVAN_TESTS_HTTP_SERVER_H
#define TREVAN_TESTS_HTTP_SERVER_H

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

// The constructor spawns a Python child whose standard output is a pipe and blocks until the child
// prints PORT and a number there, so a constructed object is ready for use. Tests then build
// addresses from that port, and the destructor ends the child with SIGTERM and reaps it.
extern char** environ;

class LocalHttpServer {
public:
    // extra: arguments for the server (--cert, --key). Empty base_url() when
    // it could not start.
    explicit LocalHttpServer(std::vector<std::string> extra = {}) {
        std::string here = __FILE__;
        std::string script = here.substr(0, here.find_last_of('/')) + "/http_test_server.py";
        std::vector<std::string> args = {"python3", script};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of args, so args must not change or go away before
        // the spawn.
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        if (pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The child now holds the only write end: if it dies without printing, fscanf meets end of
        // file instead of waiting for ever.
        close(out[1]);
        FILE* f = fdopen(out[0], "r");
        int port = 0;
        if (f && fscanf(f, "PORT %d", &port) == 1)
            port_ = port;
        if (f)
            fclose(f);
    }
    ~LocalHttpServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& scheme, const std::string& path) const {
        return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    pid_t pid_ = -1;
    // Stays 0 when no port was read.
    int port_ = 0;
};

#endif
