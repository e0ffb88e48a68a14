/*
 * Turns SIGTERM and SIGINT into shutdown requests on one event loop, which must stay alive until
 * the handlers are removed, and ignores SIGPIPE.
 */
#include "tw/platform/Signals.h"

#include <atomic>
#include <csignal>

namespace tw::platform {

namespace {

std::atomic<EventLoop*> gShutdownLoop{nullptr};

extern "C" void OnShutdownSignal(int sig) {
    if (EventLoop* loop = gShutdownLoop.load(std::memory_order_relaxed)) loop->RequestShutdown(sig);
}

bool SetAction(int sig, void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return sigaction(sig, &sa, nullptr) == 0;
}

}  // namespace

bool InstallShutdownSignals(EventLoop& loop) {
    // Stored before the handlers go in, so that a signal arriving at once finds the loop.
    gShutdownLoop.store(&loop);
    bool ok = SetAction(SIGTERM, OnShutdownSignal);
    // ok comes last so that a failure does not skip this call.
    ok = SetAction(SIGINT, OnShutdownSignal) && ok;
    ok = SetAction(SIGPIPE, SIG_IGN) && ok;
    return ok;
}

void RemoveShutdownSignals() {
    SetAction(SIGTERM, SIG_DFL);
    SetAction(SIGINT, SIG_DFL);
    SetAction(SIGPIPE, SIG_DFL);
    gShutdownLoop.store(nullptr);
}

}  // namespace tw::platform
