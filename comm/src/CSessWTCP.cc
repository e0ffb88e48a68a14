/*
 * Runs a modem session over a TCP device: Step first repeats ConnectStep until the socket is
 * connected or a caller has come in, then leaves the work to CSessMdm. Hanging up ends in
 * kNetClosing, which leads to kMdmIdle. The status mapping here also serves CSessPipe.
 */
#include "tw/comm/CSessWTCP.h"

#include "tw/comm/CommErrors.h"

namespace tw::comm {

Result CSessWTCP::Open(int kind, const LinkSettings& settings, int mode) {
    if (Result r = CSessMdm::Open(kind, settings, mode)) return r;
    if (!dynamic_cast<CSerWTCP*>(device_.get())) return kBadConnectionKind;
    state_ = Tcp()->Listening() ? kNetListening : kNetConnecting;
    return 0;
}

void CSessWTCP::Connected() {
    if (keys_.modem)
        state_ = kMdmReset;
    else
        state_ = script_ ? kMdmScript : kMdmStartLink;
}

Result CSessWTCP::Step() {
    if (!device_) return kBadConnectionKind;
    switch (state_) {
        case kNetConnecting: {
            if (Result r = device_->Idle()) return r;
            Result r = Tcp()->ConnectStep(0);
            // A result of 1 means not ready yet, so state_ stays and the next Step asks again;
            // other non-zero results go to the caller as errors.
            if (r == 1) return 0;
            if (r) return r;
            Connected();
            return 0;
        }
        case kNetListening: {
            Result r = Tcp()->ConnectStep(1);
            if (r == 1) return 0;
            if (r) return r;
            Connected();
            return 0;
        }
        case kNetClosing: {
            Result r = Tcp()->ConnectStep(3);
            // An error ends the closing phase just as success does, so a failed close cannot keep
            // the session from becoming idle.
            if (r != 1) state_ = kMdmIdle;
            return 0;
        }
        case kMdmHungUp:
            return Hangup();
        default:
            return CSessMdm::Step();
    }
}

Result CSessWTCP::Hangup() {
    switch (state_) {
        case kNetClosing:
            return 0;
        case kNetConnecting:
        case kNetListening:
        case kMdmHungUp:
            // The socket is closed only here, so a modem hangup still has its connection until
            // kMdmHungUp is reached.
            if (device_) Tcp()->CloseSocket();
            state_ = kNetClosing;
            return 0;
        default:
            return CSessMdm::Hangup();
    }
}

// Corrects what CSessMdm::GetStatus reported, so it must run after it. Listening with flags 1
// becomes 0x20 and state 2: bit 0 is cleared because CTWP::Poll would take it as connected.
void NetSessionStatus(std::uint32_t state, std::int32_t& flags, LinkStatusRecord* record) {
    int value = int(state);
    switch (state) {
        case kNetClosing:
            flags |= 1;
            value = 0;
            break;
        case kNetConnecting:
            flags &= ~1;
            value = 2;
            break;
        case kNetListening:
            flags = (flags & ~1) | 0x20;
            value = 2;
            break;
        case kMdmStartLink:
        case kMdmNegotiating:
            value = 3;
            break;
        default:
            break;
    }
    if (record) record->state = std::uint16_t(value);
}

Result CSessWTCP::GetStatus(std::int32_t& flags, LinkStatusRecord* record) {
    if (Result r = CSessMdm::GetStatus(flags, record)) return r;
    NetSessionStatus(state_, flags, record);
    return 0;
}

}  // namespace tw::comm
