#pragma once

#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace testsupport {

// The exit code of a forked child, which is given a minute and ended after that (-1, as for a
// child ended by a signal). Only a hang is caught: a busy machine takes its time.
inline int exitCodeOf(pid_t child) {
    int status = 0;
    pid_t ended = 0;
    for (int tenth = 0; tenth < 600 && ended == 0; ++tenth) {
        ended = ::waitpid(child, &status, WNOHANG);
        if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testsupport
