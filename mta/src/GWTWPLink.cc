/*
 * Moves messages over a CTWP link: one call sends a body, another runs a time slice and hands at
 * most one received message to the client. The connection wait alternates slices and polls until
 * the state mapping returns something other than 1, its value for still undecided.
 */
#include "tw/mta/GWTWPLink.h"

#include <cstring>

#include "tw/comm/LinkStatus.h"

namespace tw::mta {

Result GWTWPLink::Send(int code, const std::uint8_t* body, int length) {
    std::uint8_t buffer[comm::kMaxMessage] = {};
    if (length < 0 || length > comm::kMaxMessage) return comm::kMessageTooLarge;
    if (length) std::memcpy(buffer, body, std::size_t(length));
    return twp_.SendWithLength(code, buffer, length, false);
}

// False means either nothing arrived or the receive failed; error is written only on failure, so
// clear it beforehand.
bool GWTWPLink::Pump(GWClient& client, Result* error) {
    twp_.Idle();
    std::uint8_t buffer[comm::kMaxMessage] = {};
    int type = 0;
    bool packed = false;
    Result r = twp_.Receive(type, buffer, packed);
    if (r) {
        if (error) *error = r;
        return false;
    }
    if (type == 0) return false;
    int length = twp_.LastLength();
    // An out-of-range length still dispatches the type, with an empty body.
    if (length < 0 || length > comm::kMaxMessage) length = 0;
    client.Dispatch(type, buffer, length);
    return true;
}

Result GWConnectionState(std::int32_t flags, int stateWord) {
    // Bit 1 wins over bit 8: flags 9 give 0, while flags 8 with state 12 give 4007.
    if (flags & 1) return 0;
    if (!(flags & 8)) return 1;
    switch (stateWord) {
        case 10: return 4006;
        case 11: return 4008;
        case 12: return 4007;
        default: return 4009;
    }
}

Result GWConnectionWait(comm::CTWP& twp, const std::function<bool()>& idle) {
    for (;;) {
        // The link makes its way to connected only in its time slices.
        if (twp.Idle()) return 4009;
        std::int32_t flags = 0;
        comm::LinkStatusRecord status{};
        Result r = twp.Poll(flags, &status);
        if (r) return 4009;
        Result state = GWConnectionState(flags, status.state);
        if (state != 1) return state;
        // Asked only while undecided; without a callback nothing here bounds the wait.
        if (idle && !idle()) return 3010;
    }
}

}  // namespace tw::mta
