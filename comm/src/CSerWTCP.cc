#include "tw/comm/CSerWTCP.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "SockErrors.h"
#include "tw/comm/CommErrors.h"
#include "tw/comm/CommEvents.h"
#include "tw/comm/CommLog.h"
#include "tw/comm/TransportErrors.h"

namespace tw::comm {

using namespace detail;

namespace {

#define TW_OFF(f) std::int16_t(offsetof(TcpKeys, f))
const foundation::KeyWord kTcpKeyTable[] = {
    {"TCPLOCPORT", foundation::kKeyInt16, TW_OFF(locPort), 0, 0},
    {"TCPREMPORT", foundation::kKeyInt16, TW_OFF(remPort), 0, 0},
    {"TCPTXWIN", foundation::kKeyInt16, TW_OFF(txWin), 0, 0},
    {"TCPRXBUF", foundation::kKeyInt32, TW_OFF(rxBuf), 0, 0},
    {"TCPLISTEN", foundation::kKeyInt16, TW_OFF(listen), 0, 0},
    {"SERVER", foundation::kKeyPString, TW_OFF(server), 100, 0},
    {"TCPSOCKET", foundation::kKeyInt32, TW_OFF(socket), 0, 0},
    {"PROXYPORT", foundation::kKeyInt32, TW_OFF(proxyPort), 0, 0},
    {"PROXYADDR", foundation::kKeyPString, TW_OFF(proxyAddr), 100, 0},
    {"", 0, 0, 0, 0},
};
#undef TW_OFF

// A Pascal string field as a C string.
void ToCString(const unsigned char* p, char* out) {
    std::memcpy(out, p + 1, p[0]);
    out[p[0]] = 0;
}

Result Mapped(int err) { return MapSocketError(err, "TWP/TCP"); }

}  // namespace

CSerWTCP::CSerWTCP() {
    ReadCommSwitches();
    outputPending_ = &outPendingWord_;
    readStatus_ = &readStatusWord_;
}

CSerWTCP::~CSerWTCP() { CloseSocket(); }

namespace {
// Rounds in a row that pass a socket by: a look for input right after output went out, or
// another offer of output a full socket refused.
constexpr int kRoundsPassed = 7;

// Packets are written whole: each goes at once rather than waiting for
// the peer's acknowledgement of the one before.
void NoDelay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}
}  // namespace

void CSerWTCP::Watch() {
    if (sock_ < 0) return;
    WatchCommFd(sock_, watchWrite_, connected_);
    watched_ = true;
}

Result CSerWTCP::Open(const LinkSettings& settings, int) {
    CloseSocket();
    ReadLinkKeys(settings, kTcpKeyTable, &keys_);
    if (keys_.socket >= 0) {
        sock_ = keys_.socket;
        if (!MakeNonBlocking(sock_)) {
            sock_ = -1;
            return kNoSocket;
        }
        connected_ = keys_.listen == 0;
        if (connected_) NoDelay(sock_);
        Watch();
        return 0;
    }
    sock_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (sock_ < 0) return kNoSocket;
    if (keys_.rxBuf <= 0) {
        CommLog("Warning: Invalid value for TCP receive buffer size (%u bytes).", unsigned(keys_.rxBuf));
    } else {
        int v = keys_.rxBuf;
        if (setsockopt(sock_, SOL_SOCKET, SO_RCVBUF, &v, sizeof v) != 0)
            CommLog("Warning: Could not initialize TCP receive buffer size to %u bytes.", unsigned(keys_.rxBuf));
    }
    NoDelay(sock_);
    if (keys_.listen) {
        int one = 1;
        setsockopt(sock_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(std::uint16_t(keys_.locPort));
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        if (bind(sock_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(sock_, SOMAXCONN) != 0) {
            int err = errno;
            CloseSocket();
            return Mapped(err);
        }
        Watch();
        return 0;
    }
    return StartConnect();
}

Result CSerWTCP::StartConnect() {
    char server[101];
    ToCString(keys_.server, server);
    if (server[0] >= '0' && server[0] <= '9') {
        in_addr a{};
        if (inet_aton(server, &a) == 0) {
            CloseSocket();
            return kNoConnection;
        }
        targetAddr_ = a.s_addr;
    } else {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* res = nullptr;
        if (server[0] == 0 || getaddrinfo(server, nullptr, &hints, &res) != 0 || !res) {
            if (res) freeaddrinfo(res);
            CommLog("TWP/TCP: Cannot resolve server name '%s'", server);
            CloseSocket();
            return kNoConnection;
        }
        targetAddr_ = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
        freeaddrinfo(res);
    }
    targetPort_ = std::uint16_t(keys_.remPort);
    char proxy[101];
    ToCString(keys_.proxyAddr, proxy);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    useProxy_ = proxy[0] != 0 && std::strcmp(proxy, "0.0.0.0") != 0;
    if (useProxy_) {
        if (!ParseDotted(proxy, proxyAddr_)) {
            CommLog("TWP/TCP: Bad proxy address '%s'", proxy);
            CloseSocket();
            return kNoConnection;
        }
        proxyPort_ = std::uint16_t(keys_.proxyPort);
        to.sin_addr.s_addr = proxyAddr_;
        to.sin_port = htons(proxyPort_);
    } else {
        to.sin_addr.s_addr = targetAddr_;
        to.sin_port = htons(targetPort_);
    }
    if (connect(sock_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        connected_ = true;
        Watch();
        return 0;
    }
    if (errno == EINPROGRESS) {
        connecting_ = true;
        watchWrite_ = true;
        Watch();
        return 0;
    }
    int err = errno;
    CloseSocket();
    return Mapped(err);
}

Result CSerWTCP::ConnectStep(int mode) {
    if (mode == 0) {
        if (sock_ < 0) return kLinkFailed;
        if (connecting_) {
            pollfd p{sock_, POLLOUT, 0};
            if (poll(&p, 1, 0) < 0) return 1;
            if (!(p.revents & (POLLOUT | POLLERR | POLLHUP))) return 1;
            int err = 0;
            socklen_t len = sizeof err;
            if (getsockopt(sock_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
            if (err != 0 || (p.revents & POLLERR)) {
                CommLog("TWP/TCP: Connection failed (error %d)", err);
                CloseSocket();
                return kNoConnection;
            }
            connecting_ = false;
            connected_ = true;
            watchWrite_ = false;
            Watch();
        }
        if (useProxy_ && !proxyDone_) return ProxyStep();
        return 0;
    }
    if (mode == 1) {
        if (sock_ < 0) return kLinkFailed;
        if (connected_) return 0;
        pollfd p{sock_, POLLIN, 0};
        if (poll(&p, 1, 0) < 0) return 1;
        if (p.revents & (POLLERR | POLLNVAL)) return kLinkFailed;
        if (!(p.revents & POLLIN)) return 1;
        int fd = accept4(sock_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EINTR) return 1;
            return Mapped(errno);
        }
        UnwatchCommFd(sock_);
        listenSock_ = sock_;
        sock_ = fd;
        NoDelay(sock_);
        connected_ = true;
        Watch();
        return 0;
    }
    // Checking an established connection.
    if (sock_ < 0) return 0;
    if (!connected_) return connecting_ ? 1 : 0;
    pollfd p{sock_, short(POLLIN | POLLRDHUP), 0};
    if (poll(&p, 1, 0) > 0) {
        if (p.revents & (POLLERR | POLLNVAL)) return kLinkFailed;
        if (p.revents & (POLLRDHUP | POLLHUP)) return kLinkFailed;
    }
    if (mode == 3 && outPendingWord_) {
        if (Result r = SendPending()) return r;
        return outPendingWord_ ? 1 : 0;
    }
    return 0;
}

Result CSerWTCP::ProxyStep() {
    if (!proxySent_) {
        std::uint8_t req[9];
        req[0] = 4;
        req[1] = 1;
        req[2] = std::uint8_t(targetPort_ >> 8);
        req[3] = std::uint8_t(targetPort_);
        std::memcpy(req + 4, &targetAddr_, 4);
        req[8] = 0;
        std::int32_t n = 9;
        if (Result r = Write(req, n)) return r;
        proxySent_ = true;
    }
    if (outPendingWord_) {
        if (Result r = SendPending()) return r;
        if (outPendingWord_) return 1;
    }
    ssize_t n = recv(sock_, proxyReply_ + proxyGot_, std::size_t(8 - proxyGot_), 0);
    if (n == 0) {
        CommLog("TWP/TCP: Proxy closed the connection");
        return kLinkFailed;
    }
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 1;
        return Mapped(errno);
    }
    proxyGot_ += int(n);
    if (proxyGot_ < 8) return 1;
    if (proxyReply_[1] != 90) {
        CommLog("TWP/TCP: Proxy refused the connection (%d)", proxyReply_[1]);
        return kProxyRefused;
    }
    proxyDone_ = true;
    return 0;
}

bool CSerWTCP::PeerClosed() const {
    if (sock_ < 0 || eof_) return true;
    pollfd p{sock_, short(POLLIN | POLLRDHUP), 0};
    if (poll(&p, 1, 0) <= 0) return false;
    return (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

Result CSerWTCP::Fill() {
    // Everything the socket holds is taken in at once, so that the peer's
    // window stays open however large the read waiting for it.
    if (rxHead_ == rxTail_) rxHead_ = rxTail_ = 0;
    // While a turn gathers its output (a download streaming), a socket found empty is not
    // asked again until the turn ends: a request that comes meanwhile waits for the next
    // turn, and every block of this one saves a call that finds nothing.
    if (gathering_ && drained_) return 0;
    // A socket the last look emptied is not asked again right after output went out, while
    // the main loop still watches it for input: a peer's answer takes longer than that, and
    // a streaming sender would otherwise pay a call that finds nothing for every packet. A
    // look with no output before it asks, and so does every eighth in a row.
    // Output a full socket holds back counts as output: the peer is busy taking in what came
    // before.
    const bool pass = foundEmpty_ && (sentSinceLook_ || outPendingWord_) && looksPassed_ < kRoundsPassed &&
                      !eof_ && (!watched_ || CommFdArmed(sock_));
    sentSinceLook_ = false;
    if (pass) {
        ++looksPassed_;
        return 0;
    }
    looksPassed_ = 0;
    foundEmpty_ = false;
    // Input arriving from here on is noticed again by the main loop.
    if (watched_ && connected_) RearmCommFd(sock_, watchWrite_);
    constexpr std::size_t kChunk = 16384;
    while (!eof_) {
        // The bytes go straight into the buffer, behind what is still unread.
        if (rxHead_ > 0 && rxHead_ >= rxTail_ / 2) {
            std::memmove(rxBuf_.data(), rxBuf_.data() + rxHead_, rxTail_ - rxHead_);
            rxTail_ -= rxHead_;
            rxHead_ = 0;
        }
        if (rxBuf_.size() - rxTail_ < kChunk) rxBuf_.resize(rxTail_ + kChunk);
        ssize_t n = recv(sock_, rxBuf_.data() + rxTail_, kChunk, 0);
        if (n == 0) {
            eof_ = true;
            break;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                drained_ = gathering_;
                foundEmpty_ = true;
                break;
            }
            return Mapped(errno);
        }
        rxTail_ += std::size_t(n);
        if (std::size_t(n) < kChunk) {
            foundEmpty_ = true;
            break;
        }
    }
    return 0;
}

std::int32_t CSerWTCP::Buffered() const { return std::int32_t(rxTail_ - rxHead_); }

Result CSerWTCP::TakeRead() {
    if (Buffered() >= readLeft_) {
        // Already taken in: no call on the socket.
    } else if (Result r = Fill()) {
        readPos_ = nullptr;
        readStatusWord_ = 0;
        return r;
    }
    if (Buffered() < readLeft_) {
        if (!eof_) return 0;
        CommLog("TWP/TCP: Connection closed by peer");
        readPos_ = nullptr;
        readStatusWord_ = 0;
        return kLinkFailed;
    }
    std::memcpy(readPos_, rxBuf_.data() + rxHead_, std::size_t(readLeft_));
    rxHead_ += std::size_t(readLeft_);
    readLeft_ = 0;
    readPos_ = nullptr;
    readStatusWord_ = 0;
    return 0;
}

Result CSerWTCP::Read(void* buffer, std::int32_t& count) {
    if (sock_ < 0 || !connected_) return kLinkFailed;
    if (readPos_) return kNotSupported;
    if (count <= 0) return 0;
    readPos_ = static_cast<std::uint8_t*>(buffer);
    readLeft_ = count;
    readStatusWord_ = 1;
    return TakeRead();
}

Result CSerWTCP::SendPending() {
    while (writePos_ < writeBuf_.size()) {
        ssize_t n = send(sock_, writeBuf_.data() + writePos_, writeBuf_.size() - writePos_, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                sendRests_ = kRoundsPassed;
                return 0;
            }
            return Mapped(errno);
        }
        writePos_ += std::size_t(n);
        sentSinceLook_ = true;
    }
    writeBuf_.clear();
    writePos_ = 0;
    outPendingWord_ = 0;
    if (watchWrite_) {
        watchWrite_ = false;
        Watch();
    }
    PostCommEvent(1);
    return 0;
}

Result CSerWTCP::WriteNotify(const void* data, std::int32_t& count, const std::int16_t*& pending) {
    pending = &spareWord_;
    if (sock_ < 0 || !connected_) return kLinkFailed;
    if (gatherFailure_) return gatherFailure_;
    if (count <= 0) return 0;
    const auto* p = static_cast<const std::uint8_t*>(data);
    if (gathering_) {
        // Taken: it leaves with the rest of the gathering.
        gathered_.insert(gathered_.end(), p, p + count);
        return 0;
    }
    if (outPendingWord_) {
        // Behind output still waiting: queue after it, keeping the order.
        writeBuf_.insert(writeBuf_.end(), p, p + count);
        pending = &outPendingWord_;
        return 0;
    }
    std::size_t sent = 0;
    while (sent < std::size_t(count)) {
        ssize_t n = send(sock_, p + sent, std::size_t(count) - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            return Mapped(errno);
        }
        sent += std::size_t(n);
        sentSinceLook_ = true;
    }
    if (sent < std::size_t(count)) {
        writeBuf_.assign(p + sent, p + count);
        writePos_ = 0;
        outPendingWord_ = 1;
        sendRests_ = kRoundsPassed;
        pending = &outPendingWord_;
        if (!watchWrite_) {
            watchWrite_ = true;
            Watch();
        }
    }
    return 0;
}

Result CSerWTCP::Write(const void* data, std::int32_t& count) {
    const std::int16_t* pending = nullptr;
    return WriteNotify(data, count, pending);
}

Result CSerWTCP::Purge(bool input, bool output) {
    if (input) {
        readPos_ = nullptr;
        readLeft_ = 0;
        readStatusWord_ = 0;
    }
    if (output) {
        gathered_.clear();
        writeBuf_.clear();
        writePos_ = 0;
        outPendingWord_ = 0;
    }
    return 0;
}

Result CSerWTCP::GetStatus(std::uint16_t& flags, std::int32_t* count) {
    if (flags & kDevLineUp) {
        if (!(connected_ && sock_ >= 0 && !PeerClosed())) flags &= std::uint16_t(~kDevLineUp);
    }
    if (flags & kDevInputWaiting) {
        // Bytes already taken in answer the question without asking the system: the count
        // is then at least what waits.
        int n = connected_ ? Buffered() : 0;
        if (connected_ && n == 0) n = BytesWaiting(sock_);
        if (count) *count = n;
        if (n == 0) flags &= std::uint16_t(~kDevInputWaiting);
    }
    if (flags & kDevOutputPending) {
        std::int32_t n = std::int32_t(writeBuf_.size() - writePos_);
        if (count) *count = n;
        if (n == 0) flags &= std::uint16_t(~kDevOutputPending);
    }
    return 0;
}

Result CSerWTCP::Idle() {
    if (sock_ < 0 || !connected_) return 0;
    if (gatherFailure_) return gatherFailure_;
    if (outPendingWord_) {
        // A socket found full takes nothing for a while (its peer reads a buffer's worth at a
        // time): the rounds between pass without a call that would only be refused.
        if (sendRests_ > 0) {
            --sendRests_;
        } else if (Result r = SendPending()) {
            return r;
        }
    }
    if (readPos_) {
        if (Result r = TakeRead()) return r;
        if (!readPos_) PostCommEvent(2);
    }
    return 0;
}

void CSerWTCP::GatherOutput(bool on) {
    drained_ = false;
    if (on) {
        gathering_ = sock_ >= 0 && connected_;
        return;
    }
    if (!gathering_) return;
    gathering_ = false;
    if (gathered_.empty()) return;
    // One send for all of it, behind any output still waiting.
    std::vector<std::uint8_t> out;
    out.swap(gathered_);
    std::int32_t count = std::int32_t(out.size());
    const std::int16_t* pending = nullptr;
    if (Result r = WriteNotify(out.data(), count, pending)) gatherFailure_ = r;
    out.clear();
    gathered_.swap(out);
}

namespace {
// An IPv4 address of a socket's end in host order: getpeername or getsockname; all ones for none.
std::uint32_t EndAddress(int sock, int (*get)(int, sockaddr*, socklen_t*)) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (sock < 0 || get(sock, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET) return 0xFFFFFFFFu;
    return ntohl(a.sin_addr.s_addr);
}
}  // namespace

std::uint32_t CSerWTCP::PeerAddress() const { return connected_ ? EndAddress(sock_, getpeername) : 0xFFFFFFFFu; }
std::uint32_t CSerWTCP::LocalAddress() const { return connected_ ? EndAddress(sock_, getsockname) : 0xFFFFFFFFu; }

void CSerWTCP::GetAddressText(int, StringPtr out) {
    out[0] = 0;
    if (sock_ < 0 || !connected_) return;
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getpeername(sock_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    std::size_t n = std::strlen(text);
    if (n > 20) n = 20;
    out[0] = std::uint8_t(n);
    std::memcpy(out + 1, text, n);
}

void CSerWTCP::CloseSocket() {
    if (sock_ >= 0) {
        if (watched_) UnwatchCommFd(sock_);
        ::close(sock_);
    }
    if (listenSock_ >= 0) ::close(listenSock_);
    sock_ = listenSock_ = -1;
    watched_ = watchWrite_ = false;
    foundEmpty_ = sentSinceLook_ = false;
    looksPassed_ = sendRests_ = 0;
    connecting_ = connected_ = false;
    gathering_ = false;
    gathered_.clear();
    gatherFailure_ = 0;
    proxySent_ = proxyDone_ = false;
    proxyGot_ = 0;
    eof_ = false;
    rxBuf_.clear();
    rxHead_ = rxTail_ = 0;
    drained_ = false;
    Purge(true, true);
}

int CSerWTCP::TakeListeningSocket() {
    int fd = listenSock_;
    listenSock_ = -1;
    return fd;
}

std::uint16_t CSerWTCP::LocalPort() const {
    if (sock_ < 0) return 0;
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getsockname(sock_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    return ntohs(a.sin_port);
}

}  // namespace tw::comm
