// What unit tests that drive a window with real X events share: running
// xdotool, reading a command's output, and pumping frames until the engine
// has seen an event.
#ifndef TREVAN_TESTS_XDOTOOL_INPUT_H
#define TREVAN_TESTS_XDOTOOL_INPUT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "sys_misc_sdl.h"

// The standard output of a shell command, trailing newlines and spaces cut.
inline std::string command_output(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[128];
        while (fgets(buf, sizeof(buf), p))
            out += buf;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// Runs xdotool with args; a fatal failure of the calling test when it fails.
inline void xdo(const std::string& args) {
    ASSERT_EQ(system(("xdotool " + args).c_str()), 0) << args;
}

// Pumps frames until `seen` holds, at most about two seconds.
inline bool pump_until(const std::function<bool()>& seen) {
    for (int frame = 0; frame < 120; ++frame) {
        if (!system_update())
            return false;
        if (seen())
            return true;
    }
    return false;
}

#endif
