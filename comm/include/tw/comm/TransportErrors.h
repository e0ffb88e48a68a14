// Result codes the transports add to those of the stack (CommErrors.h).
#pragma once

#include "tw/Types.h"

namespace tw::comm {

enum : Result {
    kBadSharedBlock = 1001,  // the pipe's shared block lacks its magic or size
    kProxyRefused = 1011,    // the SOCKS proxy refused the connection
    kPipeBusy = 1013,        // the pipe is already open in this process
    kNoFreeEntry = 1018,     // no free pipe-table entry, or no event
    kNoConnection = 1044,    // name not found, connection refused or unreachable, no server
    kNameRegisterFailed = 1045,  // a service name cannot be registered
    kInUse = 1057,           // the port or the pipe is held by someone else
    kPortOpenFailed = 1058,  // the port cannot be opened
    kNoSocket = 1075,        // no socket could be made, or no shared block
};

}  // namespace tw::comm
