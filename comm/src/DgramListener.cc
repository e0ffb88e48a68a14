/*
 * Waits on one datagram link for service packets and gives each accepted connect request a session
 * link of its own. Open must succeed before Accept or SendService can work. Each Accept call takes
 * at most one datagram, passes notices to a callback, and answers a connect request through the
 * listening link, either with the new link's address or with a refusal. An error while receiving
 * closes the listener, which then needs another Open.
 */
#include "tw/comm/DgramListener.h"

#include <algorithm>
#include <cstring>

#include "tw/comm/CDLDgram.h"
#include "tw/comm/CSessDgram.h"
#include "tw/comm/CommErrors.h"
#include "tw/comm/CommLog.h"
#include "tw/comm/ServicePacket.h"

namespace tw::comm {

DgramListener::~DgramListener() { Close(); }

Result DgramListener::OpenLink() {
    LinkSettings s;
    // The settings hold only a pointer, so the text is kept in a member rather than in a
    // temporary.
    s.keys1 = keys_.c_str();
    return CreateTWPConnection(link_, kind_, s, {}, 0);
}

Result DgramListener::Open(int kind, const std::string& server, const std::string& extraKeys) {
    Close();
    kind_ = kind;
    keys_ = "ORIG 0 SERVER \"" + server + "\" " + extraKeys;
    return OpenLink();
}

Result DgramListener::Accept(std::unique_ptr<CTWP>& accepted) {
    return Accept(accepted, [] { return true; }, nullptr);
}

Result DgramListener::OpenSessionLink(const DgramAddress& client, std::unique_ptr<CTWP>& out) {
    LinkSettings s;
    s.keys1 = "ORIG 0 ACCEPT 1";
    if (Result r = CreateTWPConnection(out, kind_, s, {}, 0)) return r;
    // The cast relies on kind_ naming a datagram transport, for the session link as for the
    // listening one.
    static_cast<CDLDgram*>(out->Link())->SetPeer(client);
    return 0;
}

// A result of 0 does not mean that a session was made: accepted stays empty for a notice, an
// ignored packet, a refusal or a failed session link. The last two are told apart through refused
// and linkError.
Result DgramListener::Accept(std::unique_ptr<CTWP>& accepted, const std::function<bool()>& hasSession,
                             bool* refused, Result* linkError) {
    accepted.reset();
    if (refused) *refused = false;
    if (linkError) *linkError = 0;
    if (!link_) return kLinkFailed;
    auto* listening = static_cast<CDLDgram*>(link_->Link());
    std::uint8_t in[kPacketBufferSize];
    int n = 0;
    DgramAddress from;
    if (Result r = listening->ReceiveDatagram(in, sizeof in, &n, &from)) {
        Close();
        return r;
    }
    ServicePacket request;
    // A packet whose check value is wrong counts as no packet.
    if (n == 0 || !ParseServicePacket(in, std::size_t(n), &request)) return 0;
    if (request.code == kServiceNotice) {
        if (onNotice) onNotice(from, request);
        return 0;
    }
    if (request.code == 0 || request.code == 49) return 0;
    if (request.code != kServiceConnect) {
        CommLog("Unexpected server packet [%d].", int(request.code));
        return 0;
    }
    // The reply starts out as a refusal and is replaced below, so a connect request is answered in
    // each of the three outcomes.
    std::vector<std::uint8_t> reply = NoSessionReply();
    if (!hasSession()) {
        if (refused) *refused = true;
    } else if (Result r = OpenSessionLink(from, accepted)) {
        accepted.reset();
        reply = LinkFailedReply();
        // The failure concerns only this client, so it is reported here while Accept returns 0 and
        // the listener stays open.
        if (linkError) *linkError = r;
    } else {
        // The client is given the session link's address, not the listener's. It goes high byte
        // first, four bytes of net and two of socket: socket 0x1234 is sent as 0x12, 0x34.
        const DgramAddress& at = static_cast<CDLDgram*>(accepted->Link())->Local();
        reply.assign(kConnectReplySize, 0);
        std::uint8_t* a = reply.data() + kConnectReplyAddress;
        a[0] = std::uint8_t(at.net >> 24);
        a[1] = std::uint8_t(at.net >> 16);
        a[2] = std::uint8_t(at.net >> 8);
        a[3] = std::uint8_t(at.net);
        a[4] = std::uint8_t(at.socket >> 8);
        a[5] = std::uint8_t(at.socket);
        if (onConnect) {
            // The callback gets a buffer of fixed size, with short request data padded with zeros
            // and long data cut. It writes its answer straight into the reply and must stay within
            // the bytes that follow kConnectReplyParams.
            std::uint8_t buffer[kServiceRequestSize] = {};
            std::memcpy(buffer, request.data.data(), std::min(request.data.size(), sizeof buffer));
            onConnect(*accepted, buffer, reply.data() + kConnectReplyParams);
        }
    }
    // The request's identifier is sent back so that the client can match the reply to its request.
    std::vector<std::uint8_t> wire = BuildServicePacket({request.identifier, kServiceConnect, reply});
    listening->SendDatagramTo(from, wire.data(), int(wire.size()));
    return 0;
}

Result DgramListener::SendService(const DgramAddress& to, std::uint16_t identifier, std::uint8_t code,
                                  const std::vector<std::uint8_t>& data) {
    if (!link_) return kLinkFailed;
    std::vector<std::uint8_t> wire = BuildServicePacket({identifier, code, data});
    // An empty result means that the data did not fit in a service packet.
    if (wire.empty()) return kMessageTooLarge;
    return static_cast<CDLDgram*>(link_->Link())->SendDatagramTo(to, wire.data(), int(wire.size()));
}

void DgramListener::Close() { link_.reset(); }

int DgramListener::Socket() const {
    if (!link_) return -1;
    return static_cast<CDLDgram*>(link_->Link())->Socket();
}

}  // namespace tw::comm
