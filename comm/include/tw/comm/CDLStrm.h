// Framed packet link over a reliable byte stream.
#pragma once

#include "tw/comm/CDLSerial.h"

namespace tw::comm {

// The framed link over a reliable stream (TCP, the local pipe): no ACK or
// NACK, no retransmission; every framing or check error ends the link.
class CDLStrm : public CDLSerial {
public:
    CDLStrm();

    Result Reset(bool flush) override;
    Result GetLineStatus(std::int32_t& flags, LinkStatusRecord* record) override;
    Result Idle() override;
    void ApplySettings() override;

private:
    int sendPos_ = 0;
    int recvPos_ = 0;
    int releasePos_ = 0;
    int completePos_ = 0;
};

}  // namespace tw::comm
