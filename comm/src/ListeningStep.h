// The step both listeners share: drive the connection that waits for a peer.
#pragma once

#include <memory>

#include "tw/comm/CTWP.h"

namespace tw::comm {

// Steps a listening connection once. Its error drops the connection and is
// returned; otherwise 0, with arrived set once a peer is connected.
inline Result StepListening(std::unique_ptr<CTWP>& link, bool& arrived) {
    arrived = false;
    Result r = link->Idle();
    std::int32_t flags = 0;
    if (r == 0) r = link->Poll(flags, nullptr);
    if (r) {
        link.reset();
        return r;
    }
    arrived = (flags & 1) != 0;
    return 0;
}

}  // namespace tw::comm
