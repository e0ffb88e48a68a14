// A cap on a loop the test cannot step itself (a modal dialog's, a drag's): when the loop has not
// returned within the cap, the test process ends at once with a line naming what it waited for,
// instead of hanging until the suite's own time-out.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace tw::testing {

class LoopCap {
public:
    LoopCap(unsigned seconds, const char* what) {
        Waiting(what);
        signal(SIGALRM, &Reached);
        alarm(seconds);
    }
    ~LoopCap() {
        alarm(0);
        signal(SIGALRM, SIG_DFL);
    }
    LoopCap(const LoopCap&) = delete;
    LoopCap& operator=(const LoopCap&) = delete;

    // What the loop waits for from now on (text that outlives the wait, a literal say).
    static void Waiting(const char* what) { Current() = what; }

private:
    static const char*& Current() {
        static const char* what = "";
        return what;
    }
    static void Say(const char* text) {
        ssize_t ignored = write(2, text, std::strlen(text));
        (void)ignored;
    }
    static void Reached(int) {
        Say("\ncap reached: the loop waited for ");
        Say(Current());
        Say("\n");
        EndChildren();
        _exit(3);
    }
    // The programs the test started (an X server, a peer) go with it: left running they would
    // keep the test's output open, and whoever runs the test would wait on them in turn.
    static void EndChildren() {
        const int fd = open("/proc/thread-self/children", O_RDONLY);
        if (fd < 0) return;
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf - 1);
        close(fd);
        pid_t pid = 0;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] >= '0' && buf[i] <= '9') {
                pid = pid * 10 + (buf[i] - '0');
            } else {
                if (pid > 0) kill(pid, SIGKILL);
                pid = 0;
            }
        }
        if (pid > 0) kill(pid, SIGKILL);
    }
};

}  // namespace tw::testing
