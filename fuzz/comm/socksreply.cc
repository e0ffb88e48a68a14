// The TCP device's SOCKS v4 dialogue on a real loopback connection: the
// proxy's reply arrives in arbitrary pieces, followed by stream data that
// the device reads in arbitrary counts.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "tw/comm/CSerWTCP.h"
#include "tw/comm/CommLog.h"

using namespace tw::comm;
using tw::Result;

namespace {
// Plays a SOCKS proxy on loopback against the TCP device, using input bytes as the proxy's side of
// the connection. Listener binds to port 0, so the system picks a free port, which getsockname
// reads back for the PROXYPORT key. The listening socket is made once and serves each input in
// turn. After accepting the device's connection, the entry point alternates small writes with
// ConnectStep, and goes on to reading stream data only if that returns 0.
int Listener(int& port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(s, 4);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return s;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int port = 0;
    static int lsock = [] {
        SetCommLogSink([](const char*) {});
        return Listener(port);
    }();
    if (size < 2) return 0;
    CSerWTCP dev;
    std::string keys = "SERVER 127.0.0.1 TCPREMPORT 3000 PROXYADDR 127.0.0.1 PROXYPORT " + std::to_string(port);
    LinkSettings s;
    s.keys1 = keys.c_str();
    if (dev.Open(s, 0)) return 0;
    int peer = -1;
    // Waits at most one second for the device's connection, so that accept is not called with
    // nothing to take.
    pollfd p{lsock, POLLIN, 0};
    if (poll(&p, 1, 1000) > 0) peer = accept(lsock, nullptr, nullptr);
    if (peer < 0) return 0;
    std::size_t at = 2;
    // Pieces are 1 to 9 bytes long, so a reply can be split across several steps.
    int piece = 1 + data[0] % 9;
    // The loop goes on while ConnectStep returns 1; 0 leads to the data phase, and other values
    // end the run.
    Result r = 1;
    for (int round = 0; round < 200 && r == 1; ++round) {
        if (at < size) {
            std::size_t n = std::min<std::size_t>(piece, size - at);
            if (write(peer, data + at, n) > 0) at += n;
        } else if (round > 20) {
            // Once the input is used up and more than 20 rounds have passed, the proxy closes its
            // sending side, so the device meets end of stream instead of a silent peer.
            shutdown(peer, SHUT_WR);
        }
        pollfd q{dev.Socket(), POLLIN | POLLOUT, 0};
        poll(&q, 1, 2);
        r = dev.ConnectStep(0);
    }
    if (r == 0) {
        // Granted: what follows the reply is data, read in counts of the second byte.
        std::uint8_t buf[256];
        // Between 1 and 256, so the largest request just fills buf.
        std::int32_t want = 1 + data[1];
        for (int round = 0; round < 100; ++round) {
            // Read is called only while the status word is zero; otherwise Idle gets the turn.
            if (*dev.ReadStatusWord() == 0) {
                std::int32_t n = want;
                if (dev.Read(buf, n)) break;
            } else if (dev.Idle()) {
                break;
            }
            if (at < size) {
                std::size_t n = std::min<std::size_t>(piece, size - at);
                if (write(peer, data + at, n) > 0) at += n;
            } else {
                shutdown(peer, SHUT_WR);
            }
        }
    }
    close(peer);
    return 0;
}
