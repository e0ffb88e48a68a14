// The session of a TCP connection: drives the device's connect (with its
// proxy dialogue) or accept, then hands over to the byte-device session's
// script and link start.
#pragma once

#include "tw/comm/CSerWTCP.h"
#include "tw/comm/CSessMdm.h"

namespace tw::comm {

// Session states of the network sessions, beside the byte-device session's.
enum : std::uint32_t {
    kNetClosing = 16,    // socket closed, finishing
    kNetConnecting = 17, // calling side: connecting
    kNetListening = 22,  // answering side: waiting for the peer
};

// Puts a network session's state into the status flags and the record's
// state word: 2 while connecting or listening (0x20 set while listening), 0
// with bit 0 once closing, 3 while the link starts, else the state itself.
void NetSessionStatus(std::uint32_t state, std::int32_t& flags, LinkStatusRecord* record);

class CSessWTCP : public CSessMdm {
public:
    // The byte-device session's Open, then state 22 when the device listens,
    // else 17. Returns its error.
    Result Open(int kind, const LinkSettings& settings, int mode) override;
    // Closes the socket from states 17, 22, 23 (then 16); nothing in 16;
    // otherwise the byte-device session's Hangup. 0.
    Result Hangup() override;
    // Reports 2 while connecting or listening (0x20 set while listening), 0
    // with bit 0 once closing, 3 while the link starts; the value also goes
    // to the record's state word. Returns 0.
    Result GetStatus(std::int32_t& flags, LinkStatusRecord* record) override;
    // One step: the device's connect or accept, or the byte-device
    // session's step. Returns its error (kNoConnection, kProxyRefused,
    // kLinkFailed, ...).
    Result Step() override;

    CSerWTCP* Tcp() const { return static_cast<CSerWTCP*>(device_.get()); }

private:
    void Connected();
};

}  // namespace tw::comm
