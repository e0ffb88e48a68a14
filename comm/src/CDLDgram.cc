/*
 * Carries link packets as AppleTalk or IPX datagrams inside UDP on the loopback interface.
 * OpenExtra sets up the buffers and a bound socket, which the sending and receiving methods need.
 * TransmitRaw and GetPacket serve a link with one peer, while SendDatagramTo and ReceiveDatagram
 * exchange single datagrams with any address over the same socket. Received link packets stay in a
 * small pool of buffers until ReleasePacket frees them.
 */
#include "tw/comm/CDLDgram.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <new>
#include <sys/socket.h>
#include <unistd.h>

#include "tw/comm/CommEvents.h"
#include "tw/comm/CommLog.h"
#include "tw/comm/TransportErrors.h"

namespace tw::comm {

namespace {
// Shared by all links of the process and never reset, so a bad socket is logged once, whichever
// family meets it first.
bool gBadSocketReported = false;

const char* Name(DgramFamily f) { return f == DgramFamily::kDdp ? "AppleTalk" : "IPX"; }

// Port 0 lets the system choose. On failure errno is left for the caller to read.
bool Bind(int fd, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}
}  // namespace

// Turns an errno value into a link result. kNothingYet only says that the call would have had to
// wait; both receiving methods treat it as no error.
Result MapDatagramError(int err, DgramFamily family) {
    switch (err) {
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        // Where both names have the same value, a second case label would not compile.
        case EWOULDBLOCK:
#endif
            return kNothingYet;
        case ENETDOWN:
        case ENETRESET:
        case ECONNABORTED:
        case ECONNRESET:
        case ENOTCONN:
        case ESHUTDOWN:
            return kLinkFailed;
        case ENETUNREACH:
        case ETIMEDOUT:
        case ECONNREFUSED:
            return kNoConnection;
        case EBADF:
        case ENOTSOCK:
            if (!gBadSocketReported) {
                gBadSocketReported = true;
                if (family == DgramFamily::kDdp)
                    CommLog("TWP/AppleTalk: Session failed -- BAD SOCKET (%lu)", static_cast<unsigned long>(err));
                else
                    CommLog("TWP/IPX: BAD SOCKET (%lu)", static_cast<unsigned long>(err));
            }
            return kNoSocket;
        // The EMSGSIZE that the senders substitute for a short send ends up here too.
        default:
            CommLog("TWP/%s: Untranslated socket error %lu", Name(family), static_cast<unsigned long>(err));
            return kNoSocket;
    }
}

CDLDgram::CDLDgram(DgramFamily family) : family_(family) { ReadCommSwitches(); }

CDLDgram::~CDLDgram() {
    if (sock_ >= 0) {
        UnwatchCommFd(sock_);
        ::close(sock_);
    }
    delete[] buffers_;
}

// May be called again: the buffers are kept but emptied, which invalidates packets still held, and
// an open socket stays as it is.
Result CDLDgram::OpenExtra(const LinkSettings&, std::intptr_t) {
    if (!buffers_) {
        // The extra buffer, at index kRxBuffers, is the transmit buffer; the receive loops stop
        // before it.
        buffers_ = new (std::nothrow) Buffer[kRxBuffers + 1];
        if (!buffers_) return kNoMemory;
    }
    std::memset(static_cast<void*>(buffers_), 0, sizeof(Buffer) * (kRxBuffers + 1));
    // A negative length marks a free buffer. The zeros from memset would count as in use.
    for (int i = 0; i < kRxBuffers; ++i) buffers_[i].length = -1;
    if (sock_ >= 0) return 0;
    sock_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (sock_ < 0) return kNoSocket;
    // A dynamic socket: DDP takes the first free of 128..254, IPX any port.
    bool bound = false;
    if (family_ == DgramFamily::kDdp) {
        // Each DDP socket number s stands for UDP port DdpPortBase() + s, so a failed bind moves
        // on to the next number: with 128 taken, 129 is tried.
        for (int s = 128; s <= 254 && !bound; ++s)
            if (Bind(sock_, std::uint16_t(DdpPortBase() + s))) {
                local_ = LocalAddress(family_, std::uint16_t(s));
                bound = true;
            }
    } else if (Bind(sock_, 0)) {
        // The system chose the port, so it is read back; local_ must hold it because incoming
        // datagrams are compared with that address.
        sockaddr_in a{};
        socklen_t len = sizeof a;
        getsockname(sock_, reinterpret_cast<sockaddr*>(&a), &len);
        local_ = LocalAddress(family_, ntohs(a.sin_port));
        bound = true;
    }
    if (!bound) {
        // Saved first, since logging and close may change errno.
        int err = errno;
        if (family_ == DgramFamily::kDdp)
            CommLog("TWP: AppleTalk - Could not bind DDP socket.");
        else
            CommLog("TW/IPX: Could not bind IPX socket.");
        ::close(sock_);
        // Lets a later OpenExtra try again and keeps the destructor from closing the descriptor
        // twice.
        sock_ = -1;
        return MapDatagramError(err, family_);
    }
    WatchCommFd(sock_, false);
    return 0;
}

void CDLDgram::SetPeer(const DgramAddress& peer) {
    peer_ = peer;
    hasPeer_ = true;
}

void CDLDgram::ApplySettings() {
    // The header size selects the packet form: 8 gives identifier 0xEA with CRC, any other size
    // 0xED with the byte sum and no scrambling.
    control_[kHdrId] = control_[kHdrId2] = headerSize_ == 8 ? 0xEA : 0xED;
    // Data are scrambled only once both ends have agreed on their seeds.
    SetChecks(headerSize_ == 8 ? CheckKind::kCRC : CheckKind::kByteSum, negotiated_ && headerSize_ == 8 && scramble_ != 0);
}

void CDLDgram::Negotiate(std::uint8_t* record, bool apply, bool useDefaults, bool log) {
    // The base class goes first, and negotiated_ is set before ApplySettings, which reads it to
    // decide on scrambling.
    CDLink::Negotiate(record, apply, useDefaults, log);
    if (apply) {
        negotiated_ = true;
        ApplySettings();
    }
}

// Returns 0 on every path; a failure shows only in errors_ and, with trace_.errs on, in the log.
Result CDLDgram::TransmitRaw(const std::uint8_t* packet, int length) {
    if (sock_ < 0 || !hasPeer_) return 0;
    Buffer& tx = buffers_[kRxBuffers];
    // The size spans data and spare, so the built datagram may run from one into the other; the
    // two must stay adjacent in Buffer.
    int n = BuildDatagram(family_, local_, peer_, packet, length, tx.data, sizeof tx.data + sizeof tx.spare);
    std::uint16_t port = UdpPortOf(family_, peer_);
    if (n < 0 || port == 0) {
        ++errors_;
        return 0;
    }
    tx.length = std::int16_t(n);
    tx.from = peer_;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    ssize_t sent = sendto(sock_, tx.data, std::size_t(n), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (sent != n) {
        // A short send sets no errno, so EMSGSIZE takes its place.
        int err = sent < 0 ? errno : EMSGSIZE;
        Result r = MapDatagramError(err, family_);
        if (trace_.errs) {
            if (family_ == DgramFamily::kDdp)
                CommLog("TWP: AppleTalk - DDP transmit error %d", int(r));
            else
                CommLog("TWP: IPX transmit error %d", int(r));
        }
        ++errors_;
        return 0;
    }
    PostCommEvent(1);
    return 0;
}

// On success packet points into a pool buffer that stays taken until ReleasePacket; null with
// result 0 means nothing was delivered.
Result CDLDgram::GetPacket(std::uint8_t*& packet) {
    packet = nullptr;
    if (sock_ < 0 || !buffers_) return 0;
    Buffer* free = nullptr;
    for (int i = 0; i < kRxBuffers && !free; ++i)
        if (buffers_[i].length < 0) free = &buffers_[i];
    // Checked before recvfrom, so with a full pool the datagram stays queued in the socket.
    if (!free) {
        if (family_ == DgramFamily::kDdp)
            CommLog("TWP: AppleTalk - No buffers!");
        else
            CommLog("TW/IPX: No buffers!");
        return 0;
    }
    std::uint8_t in[1024];
    sockaddr_in src{};
    socklen_t len = sizeof src;
    ssize_t n = recvfrom(sock_, in, sizeof in, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&src), &len);
    if (n < 0) {
        Result r = MapDatagramError(errno, family_);
        if (r != kNothingYet) {
            if (trace_.errs) {
                if (family_ == DgramFamily::kDdp)
                    CommLog("TWP: AppleTalk - DDP receive error %d", int(r));
                else
                    CommLog("TWP: IPX receive error %d", int(r));
            }
            ++errors_;
        }
        return 0;
    }
    DgramAddress from, to;
    const std::uint8_t* data = nullptr;
    int dataLen = ParseDatagram(family_, in, std::size_t(n), from, to, data);
    // The sender must be who its header says, and the datagram for us.
    int l = dataLen >= headerSize_ ? (headerSize_ == 8 ? (data[kHdrL] << 8) | data[kHdrL + 1] : data[kHdrL]) : -1;
    // The length stated in the packet must account for every byte: with an 8-byte header and
    // length bytes 0 and 100, dataLen must be 108. A rejected datagram is used up and counted, but
    // its buffer stays free because length is not yet set.
    if (dataLen < 0 || dataLen > kPacketBufferSize || l < 0 || headerSize_ + l != dataLen || !(to == local_) || UdpPortOf(family_, from) != ntohs(src.sin_port) ||
        (hasPeer_ && !(from == peer_))) {
        ++errors_;
        return 0;
    }
    // Without a set peer, the first valid sender becomes it, and packets from others are rejected
    // from then on.
    if (!hasPeer_) SetPeer(from);
    free->length = std::int16_t(dataLen);
    free->from = from;
    std::memcpy(free->data, data, std::size_t(dataLen));
    packet = free->data;
    PostCommEvent(2);
    return 0;
}

// Needs no peer and builds in a local array, leaving the transmit buffer alone. Unlike
// TransmitRaw, it returns its errors.
Result CDLDgram::SendDatagramTo(const DgramAddress& to, const std::uint8_t* data, int n) {
    if (sock_ < 0) return kNoSocket;
    std::uint8_t out[kIpxHeaderSize + kIpxMaxData];
    int size = BuildDatagram(family_, local_, to, data, n, out, sizeof out);
    std::uint16_t port = UdpPortOf(family_, to);
    if (size < 0 || port == 0) return kNoConnection;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    ssize_t sent = sendto(sock_, out, std::size_t(size), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (sent != size) {
        ++errors_;
        return MapDatagramError(sent < 0 ? errno : EMSGSIZE, family_);
    }
    return 0;
}

// Accepts any sender, even when a peer is set. With nothing waiting it returns 0 and leaves the
// length at 0.
Result CDLDgram::ReceiveDatagram(std::uint8_t* out, int size, int* length, DgramAddress* from) {
    *length = 0;
    if (sock_ < 0) return kNoSocket;
    // Repeats past rejected datagrams until one is accepted, the queue is empty or an error
    // occurs.
    for (;;) {
        std::uint8_t in[1024];
        sockaddr_in src{};
        socklen_t len = sizeof src;
        ssize_t n = recvfrom(sock_, in, sizeof in, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&src), &len);
        if (n < 0) {
            Result r = MapDatagramError(errno, family_);
            return r == kNothingYet ? 0 : r;
        }
        DgramAddress sender, to;
        const std::uint8_t* data = nullptr;
        int dataLen = ParseDatagram(family_, in, std::size_t(n), sender, to, data);
        // The sender must be who its header says, and the datagram for us; others are dropped.
        if (dataLen < 0 || dataLen > size || !(to == local_) || UdpPortOf(family_, sender) != ntohs(src.sin_port)) {
            ++errors_;
            continue;
        }
        std::memcpy(out, data, std::size_t(dataLen));
        *length = dataLen;
        *from = sender;
        return 0;
    }
}

// Finds the buffer by address; a pointer from elsewhere matches none and changes nothing.
void CDLDgram::ReleasePacket(std::uint8_t* packet) {
    for (int i = 0; i < kRxBuffers; ++i)
        if (buffers_[i].data == packet) buffers_[i].length = -1;
}

// Gives 0 before the buffers exist, as the null test comes ahead of each access.
int CDLDgram::BuffersInUse() const {
    int n = 0;
    for (int i = 0; i < kRxBuffers; ++i) n += buffers_ && buffers_[i].length >= 0;
    return n;
}

// Writes a Pascal string cut at 80 characters, so out needs room for 81 bytes; without a peer it
// is empty.
void CDLDgram::GetDeviceText(int, StringPtr out) {
    std::string t = hasPeer_ ? AddressText(family_, peer_) : std::string();
    std::size_t n = t.size() > 80 ? 80 : t.size();
    out[0] = std::uint8_t(n);
    std::memcpy(out + 1, t.data(), n);
}

}  // namespace tw::comm
