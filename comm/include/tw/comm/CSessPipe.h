// The session of the local pipe: checks the shared block in place of a
// modem dialogue, then hands over to the byte-device session's script and
// link start. Hanging up waits until the peer has read what was written.
#pragma once

#include "tw/comm/CSerPipe.h"
#include "tw/comm/CSessMdm.h"
#include "tw/comm/CSessWTCP.h"

namespace tw::comm {

class CSessPipe : public CSessMdm {
public:
    // The byte-device session's Open (kind 15), then state 22 on the
    // creating side with a non-zero mode, else 17. Returns its error.
    Result Open(int kind, const LinkSettings& settings, int mode) override;
    // From 17, 22, 23 to 16; nothing in 16; otherwise the byte-device
    // session's Hangup, then the device refuses further writes. 0.
    Result Hangup() override;
    // As the TCP session's status, with the record's line flag cleared. 0.
    Result GetStatus(std::int32_t& flags, LinkStatusRecord* record) override;
    // One step: kNoConnection (no server) or kLinkFailed (block closed)
    // while connecting, else the byte-device session's step.
    Result Step() override;

    CSerPipe* Pipe() const { return static_cast<CSerPipe*>(device_.get()); }

private:
    void Connected();
};

}  // namespace tw::comm
