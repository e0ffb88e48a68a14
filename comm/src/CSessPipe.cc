/*
 * Puts a connect or listen phase for a pipe in front of the modem session, and a closing phase
 * behind it. Step polls the pipe through Control until it is joined, then Connected picks the
 * state from which CSessMdm::Step carries on.
 */
#include "tw/comm/CSessPipe.h"

#include "tw/comm/CommErrors.h"

namespace tw::comm {

Result CSessPipe::Open(int kind, const LinkSettings& settings, int mode) {
    if (Result r = CSessMdm::Open(kind, settings, mode)) return r;
    // The rest of the class uses the device as a CSerPipe, so another type is refused here.
    if (!dynamic_cast<CSerPipe*>(device_.get())) return kBadConnectionKind;
    // Replaces the state chosen by CSessMdm::Open, which must not start before the pipe is joined;
    // Connected makes that choice again.
    state_ = (mode != 0 && Pipe()->Creator()) ? kNetListening : kNetConnecting;
    return 0;
}

void CSessPipe::Connected() {
    if (keys_.modem)
        state_ = kMdmReset;
    else
        state_ = script_ ? kMdmScript : kMdmStartLink;
}

Result CSessPipe::Step() {
    if (!device_) return kBadConnectionKind;
    switch (state_) {
        case kMdmIdle:
            return 0;
        case kNetClosing:
            if (Pipe()->Control(3) != 1) state_ = kMdmIdle;
            return 0;
        case kNetConnecting: {
            if (Result r = Pipe()->Control(0)) return r;
            Connected();
            return 0;
        }
        case kNetListening: {
            Result r = Pipe()->Control(1);
            if (r == 1) return 0;
            if (r) return r;
            Connected();
            return 0;
        }
        case kMdmHungUp:
            return Hangup();
        default:
            return CSessMdm::Step();
    }
}

Result CSessPipe::Hangup() {
    switch (state_) {
        case kNetClosing:
            return 0;
        case kNetConnecting:
        case kNetListening:
        case kMdmHungUp:
            state_ = kNetClosing;
            return 0;
        default:
            // Without a modem this gives kMdmHungUp, and the next Step calls Hangup again to enter
            // kNetClosing.
            CSessMdm::Hangup();
            if (device_) Pipe()->RequestClose();
            return 0;
    }
}

Result CSessPipe::GetStatus(std::int32_t& flags, LinkStatusRecord* record) {
    if (Result r = CSessMdm::GetStatus(flags, record)) return r;
    NetSessionStatus(state_, flags, record);
    if (record) record->lineFlag = 0;
    return 0;
}

}  // namespace tw::comm
