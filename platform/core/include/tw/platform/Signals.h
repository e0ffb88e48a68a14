// Signals of the process: SIGTERM and SIGINT become orderly shutdown
// requests of the event loop, never an exit that skips saving.
#pragma once

#include "tw/platform/EventLoop.h"

namespace tw::platform {

// Routes SIGTERM and SIGINT to loop.RequestShutdown (the loop then queues
// kMsgShutdownRequest) and ignores SIGPIPE, so that writing to a closed
// peer is an error result. Returns false when a handler cannot be set.
bool InstallShutdownSignals(EventLoop& loop);

// Puts SIGTERM, SIGINT and SIGPIPE back to their default actions.
void RemoveShutdownSignals();

}  // namespace tw::platform
