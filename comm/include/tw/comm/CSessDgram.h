// The sessions over emulated datagrams. A calling session finds the server
// by name (AppleTalk: the NBP name of type "TWServer" in a zone; IPX: the
// service of type 0x9422 in a SAP response), asks the server's listener for
// a session with a connection request (a service packet, ServicePacket.h),
// and runs the parameter exchange with the session link the reply names. A
// listening session (ORIG 0) registers the name and takes the service
// packets (DgramListener); a session the listener accepted (ORIG 0 ACCEPT 1)
// has its client set and is connected by its first packet.
#pragma once

#include <cstdint>
#include <string>

#include "tw/comm/CDLDgram.h"
#include "tw/comm/CSessTWP.h"

namespace tw::comm {

// States of the datagram sessions.
enum : std::uint32_t {
    kDgIdle = 0,
    kDgFound = 2,
    kDgNegotiating = 3,
    kDgRequesting = 4,  // the connection request is out; the listener's reply is awaited
    kDgConnected = 18,
    kDgListening = 22,
};

struct DgramKeys {
    unsigned char server[32] = {};   // SERVER: at most 31 characters
    unsigned char zone[32] = {};     // ZONE (AppleTalk) or NETWORK (IPX)
    std::int16_t session = 0;        // SESSION
    std::int16_t agent = 0;          // AGENT
    std::int16_t orig = 1;           // ORIG: 0 serves
    std::int16_t accept = 0;         // ACCEPT: 1 a session the listener made for a client
};

class CSessDgram : public CSessTWP {
public:
    explicit CSessDgram(DgramFamily family) : family_(family) {}
    ~CSessDgram() override;

    // Client: looks the server up (kNoConnection when it is not found) and sends the
    // connection request; server: registers its name (kNameRegisterFailed), or for an
    // accepted session waits for its client. 0 otherwise.
    Result Open(int kind, const LinkSettings& settings, int mode) override;
    // Deregisters a registered name; state 0. 0.
    Result Hangup() override;
    // Bit 0 once connected, 0x20 while listening; the state into the record.
    Result GetStatus(std::int32_t& flags, LinkStatusRecord* record) override;
    // Requesting: takes the listener's reply (kNoConnection when it has no session free or
    // does not answer in time); found: starts the exchange; negotiating: polls it; listening:
    // takes what arrives until a client has spoken. Errors of the exchange.
    Result Step() override;

    // Registers (on) or deregisters the server's name for the link's address.
    Result Register(bool on);
    // Gives up the name to whoever registers it next (a new listener).
    void ForgetRegistration() { registered_ = false; }
    std::uint32_t State() const { return state_; }
    const DgramKeys& Keys() const { return keys_; }

private:
    std::string Key() const;
    CDLDgram* DLink() const { return static_cast<CDLDgram*>(link_); }

    DgramFamily family_;
    DgramKeys keys_;
    std::uint32_t state_ = kDgIdle;
    Result SendRequest();

    std::uint32_t deadline_ = 0;
    std::uint32_t resend_ = 0;
    DgramAddress listener_;
    bool registered_ = false;
};

class CSessDDP : public CSessDgram {
public:
    CSessDDP() : CSessDgram(DgramFamily::kDdp) {}
};

class CSessIPX : public CSessDgram {
public:
    CSessIPX() : CSessDgram(DgramFamily::kIpx) {}
};

}  // namespace tw::comm
