#pragma once

// A virtual X server of our own (Xvfb) for the benchmarks that measure a program on a display:
// started on a free display number, ended with the benchmark.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

class XServer {
  public:
    // `tcp`: it also listens on TCP, port 6000 + its display number.
    explicit XServer(bool tcp = false, const char* screen = "800x600x24") {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            if (const int null = ::open("/dev/null", O_WRONLY); null >= 0) ::dup2(null, STDERR_FILENO);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-listen", tcp ? "tcp" : "unix", "-ac",
                     "-noreset", "-screen", "0", screen, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        pollfd wait{fds[0], POLLIN, 0};
        char c = 0;
        while (number.find('\n') == std::string::npos && ::poll(&wait, 1, 20000) > 0 &&
               ::read(fds[0], &c, 1) == 1)
            number += c;
        ::close(fds[0]);
        if (number.empty()) return;
        display_ = std::atoi(number.c_str());
        ready_ = true;
    }
    ~XServer() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool isReady() const { return ready_; }
    std::string local() const {
        std::string name = ":";
        name += std::to_string(display_);
        return name;
    }
    int tcpPort() const { return 6000 + display_; }

  private:
    pid_t pid_ = -1;
    int display_ = 0;
    bool ready_ = false;
};
