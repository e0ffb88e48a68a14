// The gateway client on a protocol object: its requests go out laid out, as every
// client's do, and what the partner sends is taken in one message at a time. The
// connection wait maps a failed line to the run's result.
#pragma once

#include <cstdint>
#include <functional>

#include "tw/Types.h"
#include "tw/comm/CTWP.h"
#include "tw/mta/GWClient.h"

namespace tw::mta {

class GWTWPLink : public GWLink {
public:
    explicit GWTWPLink(comm::CTWP& twp) : twp_(twp) {}
    // Sends a copy of the request (the link converts it in place): 0 or the link's error.
    Result Send(int code, const std::uint8_t* body, int length) override;
    // Runs the link's time slice and hands the next message, if any, to the client: true when
    // one was handled. A link error is kept in *error (may be null).
    bool Pump(GWClient& client, Result* error);

private:
    comm::CTWP& twp_;
};

// One look at a connecting line (its status flags and state word): 0 connected, 1 still
// connecting, 4006 (busy, state 10), 4008 (no answer, 11), 4007 (refused, 12) or 4009.
Result GWConnectionState(std::int32_t flags, int stateWord);
// Waits until the protocol object is connected: 0, the failure above, or 3010 when idle
// answers false (the run was stopped). idle runs between looks.
Result GWConnectionWait(comm::CTWP& twp, const std::function<bool()>& idle);

}  // namespace tw::mta
