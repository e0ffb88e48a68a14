// The byte device over one TCP socket: connects to the server, directly or
// through a SOCKS version 4 proxy, or listens and accepts one connection;
// then reads and writes without ever blocking. Writes never raise SIGPIPE.
#pragma once

#include <cstdint>
#include <vector>

#include "tw/comm/CSerIO.h"

namespace tw::comm {

// Settings of the TCP device.
struct TcpKeys {
    std::int16_t locPort = 0;        // TCPLOCPORT: port to listen on (0: any free one)
    std::int16_t remPort = 3000;     // TCPREMPORT: server port
    std::int16_t txWin = 8;          // TCPTXWIN
    std::int32_t rxBuf = 30000;      // TCPRXBUF: socket receive buffer
    std::int16_t listen = 0;         // TCPLISTEN: not 0 listens
    unsigned char server[101] = {};  // SERVER: host name or dotted address
    std::int32_t socket = -1;        // TCPSOCKET: a socket to take over
    std::int32_t proxyPort = 0;      // PROXYPORT
    unsigned char proxyAddr[101] = {};  // PROXYADDR: empty or 0.0.0.0 = none
};

class CSerWTCP : public CSerIO {
public:
    CSerWTCP();
    ~CSerWTCP() override;

    // Reads the keys and starts connecting or listening. With TCPSOCKET the
    // socket is taken over: as the listening socket when TCPLISTEN is set,
    // else as the connection. Returns 0, kNoSocket, kNoConnection (name
    // not found, connect refused at once) or a mapped socket error.
    Result Open(const LinkSettings& settings, int mode) override;
    // Takes count bytes only once all are waiting, else leaves the read
    // pending; kLinkFailed once the peer has closed, kNotSupported when a
    // read is already pending.
    Result Read(void* buffer, std::int32_t& count) override;
    Result Write(const void* data, std::int32_t& count) override;
    Result WriteNotify(const void* data, std::int32_t& count, const std::int16_t*& pending) override;
    Result Purge(bool input, bool output) override;
    // 0x04 while connected and the peer has not closed, 0x10 bytes waiting (the count: the
    // bytes already taken in when there are any, else those the system holds), 0x40 output
    // pending; returns 0.
    Result GetStatus(std::uint16_t& flags, std::int32_t* count) override;
    // Completes a pending read and sends pending output; kLinkFailed when
    // the peer closed before a pending read could complete, or a socket
    // error.
    Result Idle() override;
    void GetAddressText(int which, StringPtr out) override;
    // The connection's peer and local IPv4 addresses; all ones while not connected.
    std::uint32_t PeerAddress() const override;
    std::uint32_t LocalAddress() const override;
    // While on, written packets wait here (each write complete at once); turning it off sends
    // them in one piece. A failed send of the gathering fails the next write or round.
    void GatherOutput(bool on) override;

    // One connection step: mode 0 connecting (and the proxy dialogue), 1
    // accepting, 2 and 3 checking the connection. Returns 1 while in
    // progress, 0 when done, or kNoConnection, kProxyRefused, kLinkFailed.
    Result ConnectStep(int mode);

    // Closes the connection (and a listening socket still held).
    void CloseSocket();
    // After an accept: hands over the listening socket held aside (the
    // device no longer closes it); -1 when there is none.
    int TakeListeningSocket();

    bool Listening() const { return keys_.listen != 0; }
    bool Connected() const { return connected_; }
    int Socket() const { return sock_; }
    // The local port of the socket (listening or connected), 0 when none.
    std::uint16_t LocalPort() const;
    const TcpKeys& Keys() const { return keys_; }

private:
    Result StartConnect();
    Result ProxyStep();
    Result TakeRead();
    Result Fill();
    std::int32_t Buffered() const;
    Result SendPending();
    bool PeerClosed() const;
    void Watch();

    TcpKeys keys_;
    int sock_ = -1;
    int listenSock_ = -1;
    std::uint32_t targetAddr_ = 0;  // network order
    std::uint16_t targetPort_ = 0;  // host order
    std::int16_t outPendingWord_ = 0;
    std::int16_t readStatusWord_ = 0;
    std::int16_t spareWord_ = 0;
    std::uint8_t* readPos_ = nullptr;
    std::int32_t readLeft_ = 0;
    std::vector<std::uint8_t> rxBuf_;  // taken from the socket: [rxHead_, rxTail_) not yet read
    std::size_t rxHead_ = 0;
    std::size_t rxTail_ = 0;
    bool drained_ = false;             // while gathering: the socket had nothing more to give
    // The last look at the socket took everything it held; output went out since; the looks
    // passed over in a row since (Fill).
    bool foundEmpty_ = false;
    bool sentSinceLook_ = false;
    int looksPassed_ = 0;
    // Rounds left before output the full socket held back is offered again (Idle).
    int sendRests_ = 0;
    bool eof_ = false;
    std::vector<std::uint8_t> writeBuf_;
    std::size_t writePos_ = 0;
    bool connecting_ = false;
    bool connected_ = false;
    bool gathering_ = false;             // writes wait in gathered_ for one send
    std::vector<std::uint8_t> gathered_;
    Result gatherFailure_ = 0;           // the send of a gathering failed: the link has gone
    bool useProxy_ = false;
    bool proxySent_ = false;
    bool proxyDone_ = false;
    std::uint32_t proxyAddr_ = 0;  // network order
    std::uint16_t proxyPort_ = 0;
    std::uint8_t proxyReply_[8] = {};
    int proxyGot_ = 0;
    bool watched_ = false;
    bool watchWrite_ = false;
};

}  // namespace tw::comm
