// The packet link over emulated datagrams (DatagramNet.h): one protocol
// packet per datagram, twelve receive buffers and one transmit buffer,
// the sliding window and retries of the packet link above. The peer is
// set by the session (a client's server) or taken from the first packet
// that arrives (a server's new client).
#pragma once

#include <cstdint>

#include "tw/comm/CDLink.h"
#include "tw/comm/DatagramNet.h"

namespace tw::comm {

class CDLDgram : public CDLink {
public:
    static constexpr int kRxBuffers = 12;

    explicit CDLDgram(DgramFamily family);
    ~CDLDgram() override;

    // Allocates the buffers and opens a datagram socket on a free address;
    // 0, kNoMemory or kNoSocket.
    Result OpenExtra(const LinkSettings& settings, std::intptr_t arg) override;
    // Sends one packet to the peer; a failure is counted and logged, never
    // fatal: 0.
    Result TransmitRaw(const std::uint8_t* packet, int length) override;
    // Takes one datagram into a free buffer; packet null when none is
    // there, no buffer is free, or it is not sound. 0.
    Result GetPacket(std::uint8_t*& packet) override;
    void ReleasePacket(std::uint8_t* packet) override;
    void ApplySettings() override;
    void Negotiate(std::uint8_t* record, bool apply, bool useDefaults, bool log) override;
    void GetDeviceText(int which, StringPtr out) override;

    // Sends data (a service packet) as one datagram from this link's address to an address of
    // this host: 0, or kNoConnection when the address is not reachable here.
    Result SendDatagramTo(const DgramAddress& to, const std::uint8_t* data, int n);
    // Takes the next sound datagram addressed to this link, whatever it carries (a service
    // packet), into out (size bytes at most): 0 with *length (0 when none waits) and *from.
    Result ReceiveDatagram(std::uint8_t* out, int size, int* length, DgramAddress* from);

    void SetPeer(const DgramAddress& peer);
    bool HasPeer() const { return hasPeer_; }
    const DgramAddress& Peer() const { return peer_; }
    const DgramAddress& Local() const { return local_; }
    int Socket() const { return sock_; }
    DgramFamily Family() const { return family_; }
    // Datagrams lost to errors or refused as unsound.
    std::uint32_t ErrorCount() const { return errors_; }
    // Buffers in use (for tests).
    int BuffersInUse() const;

private:
    struct Buffer {
        std::int16_t length;  // -1: free
        DgramAddress from;
        std::uint8_t data[kPacketBufferSize];
        std::uint8_t spare[kIpxHeaderSize];  // the transmit buffer's datagram header
    };

    DgramFamily family_;
    int sock_ = -1;
    DgramAddress local_;
    DgramAddress peer_;
    bool hasPeer_ = false;
    bool negotiated_ = false;
    Buffer* buffers_ = nullptr;  // kRxBuffers receive buffers, then the transmit buffer
    std::uint32_t errors_ = 0;
};

class CDLDDP : public CDLDgram {
public:
    CDLDDP() : CDLDgram(DgramFamily::kDdp) {}
};

class CDLIPX : public CDLDgram {
public:
    CDLIPX() : CDLDgram(DgramFamily::kIpx) {}
};

// Maps a socket errno of the datagram transports: would block 1012; the
// network or peer gone 1027; unreachable or timed out 1044; a bad socket
// 1075 (logged once per run); anything else 1075, logged.
Result MapDatagramError(int err, DgramFamily family);

}  // namespace tw::comm
