// Waits for a test's child process with a cap, so that a peer that stops answering fails the
// test instead of hanging it.
#pragma once

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace tw::testing {

// Waits up to capMs for the child to end and reaps it (*status gets its wait status); false when
// it still runs at the cap (it is left running) or is no child of ours.
inline bool WaitChild(pid_t pid, int capMs, int* status = nullptr) {
    int st = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(capMs);
    const int fd = int(syscall(SYS_pidfd_open, pid, 0));
    for (;;) {
        const pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) {
            if (fd >= 0) close(fd);
            return false;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            if (fd >= 0) close(fd);
            return false;
        }
        // The process descriptor turns readable when the child ends; without one (an old kernel),
        // waitpid is asked again every few milliseconds.
        pollfd p{fd, POLLIN, 0};
        ::poll(fd >= 0 ? &p : nullptr, fd >= 0 ? 1 : 0, fd >= 0 ? int(left) : int(left < 5 ? left : 5));
    }
    if (fd >= 0) close(fd);
    if (status) *status = st;
    return true;
}

// Ends a child: sig, then SIGKILL when it has not ended within capMs. True when sig ended it;
// false when the SIGKILL was needed (said on stderr, naming what) or it was no child of ours.
inline bool StopChild(pid_t pid, const char* what, int sig = SIGTERM, int capMs = 20000) {
    if (pid <= 0) return false;
    kill(pid, sig);
    if (WaitChild(pid, capMs)) return true;
    std::fprintf(stderr, "%s did not end within %d ms of signal %d: killed\n", what, capMs, sig);
    kill(pid, SIGKILL);
    WaitChild(pid, capMs);
    return false;
}

}  // namespace tw::testing
