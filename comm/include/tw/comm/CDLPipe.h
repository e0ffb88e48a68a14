// Packet link without a device: joins two links of one process back to
// back, so that the packets one link queues are the packets the other
// receives. No control packets, no retransmission, no checks.
#pragma once

#include "tw/comm/CDLink.h"

namespace tw::comm {

class CDLPipe : public CDLink {
public:
    CDLPipe();
    ~CDLPipe() override;

    // Joins this link to peer (both opened); receiveVersion becomes the
    // version messages are unpacked with. Returns 0, or kNotSupported when
    // the two windows differ in size (their entries could not be matched).
    Result AttachPeer(CDLPipe* peer, int receiveVersion);

    // One hand-over and one release per call; result always 0.
    Result Idle() override;
    // As the base, keeping the window the pair was joined with.
    void Negotiate(std::uint8_t* record, bool apply, bool useDefaults, bool log) override;

private:
    TxWindow* peerTx_ = nullptr;
    int* peerTxFree_ = nullptr;
    CDLPipe* peer_ = nullptr;
    int takePos_ = 0;
    int releasePos_ = 0;
};

}  // namespace tw::comm
