/*
 * Sets up a session over datagrams, with Step moving a small state machine on at each call. With
 * keys_.orig zero, Open starts listening, and the first sender becomes the client. Otherwise Open
 * looks the server up by name and sends it a connection request. Step repeats that request until
 * the reply names the address of the session's own link, then makes this the peer and negotiates
 * parameters. Each client phase runs against deadline_.
 */
#include "tw/comm/CSessDgram.h"

#include <cstddef>
#include <cstring>

#include "tw/comm/CommErrors.h"
#include "tw/comm/CommLog.h"
#include "tw/comm/ServicePacket.h"
#include "tw/comm/Ticks.h"
#include "tw/comm/TransportErrors.h"

namespace tw::comm {

namespace {
#define TW_OFF(f) std::int16_t(offsetof(DgramKeys, f))
const foundation::KeyWord kDdpKeys[] = {
    {"SERVER", foundation::kKeyPString, TW_OFF(server), 31, 1101},
    {"ZONE", foundation::kKeyPString, TW_OFF(zone), 31, 1103},
    {"SESSION", foundation::kKeyInt16, TW_OFF(session), 0, 1105},
    {"ORIG", foundation::kKeyInt16, TW_OFF(orig), 0, 0},
    {"ACCEPT", foundation::kKeyInt16, TW_OFF(accept), 0, 0},
    {"", 0, 0, 0, 0},
};
// NETWORK is stored in the zone field, so both families can share one DgramKeys.
const foundation::KeyWord kIpxKeys[] = {
    {"SERVER", foundation::kKeyPString, TW_OFF(server), 31, 1101},
    {"NETWORK", foundation::kKeyPString, TW_OFF(zone), 31, 1103},
    {"AGENT", foundation::kKeyInt16, TW_OFF(agent), 0, 0},
    {"SESSION", foundation::kKeyInt16, TW_OFF(session), 0, 0},
    {"ORIG", foundation::kKeyInt16, TW_OFF(orig), 0, 0},
    {"ACCEPT", foundation::kKeyInt16, TW_OFF(accept), 0, 0},
    {"", 0, 0, 0, 0},
};

// Ticks between two connection requests, and until the listener is given up.
constexpr std::uint32_t kRequestAgain = 60;
// Against 60 ticks between requests, 720 leaves room for about twelve repeats.
constexpr std::uint32_t kRequestLimit = 720;
// The connection request's form.
constexpr std::uint8_t kRequestForm = 1;
#undef TW_OFF

// The first byte holds the length, so the text needs no closing zero.
std::string Text(const unsigned char* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }
}  // namespace

CSessDgram::~CSessDgram() {
    if (registered_) Register(false);
}

// Registering, deregistering and the AppleTalk lookup build their key here, so server and zone
// must not change while a name is registered. The zone counts only for AppleTalk.
std::string CSessDgram::Key() const {
    std::string server = Text(keys_.server);
    if (family_ == DgramFamily::kDdp) return NbpKey(server, kTwNbpType, Text(keys_.zone));
    return SapKey(kTwServiceType, server);
}

Result CSessDgram::Register(bool on) {
    CDLDgram* l = DLink();
    if (!l) return kBadConnectionKind;
    std::string server = Text(keys_.server);
    if (family_ == DgramFamily::kDdp)
        CommLog("TWP: AppleTalk - %segistering server '%s' ... ", on ? "R" : "Der", server.c_str());
    else
        CommLog("TWP: IPX - %segistering server '%s' at %s", on ? "R" : "Der", server.c_str(),
                AddressText(family_, l->Local()).c_str());
    Result r = on ? RegisterName(Key(), family_, l->Local()) : DeregisterName(Key());
    CommLog(r ? "ERROR" : "OK");
    // Changed only on success: a name that could not be withdrawn stays marked, and the destructor
    // tries again.
    if (r == 0) registered_ = on;
    return r;
}

Result CSessDgram::Open(int, const LinkSettings& settings, int) {
    ReadLinkKeys(settings, family_ == DgramFamily::kDdp ? kDdpKeys : kIpxKeys, &keys_);
    CDLDgram* l = DLink();
    // The link must already have its socket, since registration publishes the local address and
    // the request carries the socket number.
    if (!l || l->Socket() < 0) return kNoSocket;
    if (keys_.orig == 0) {
        // A session the listener accepted has its client set already and no name of its own.
        if (keys_.accept == 0)
            if (Result r = Register(true)) return r;
        state_ = kDgListening;
        return 0;
    }
    std::string server = Text(keys_.server);
    DgramAddress at;
    bool found = false;
    if (family_ == DgramFamily::kDdp) {
        DgramFamily f;
        // A name registered under the other family counts as not found.
        found = LookupName(Key(), f, at) && f == family_;
        if (!found) {
            if (traceSession_)
                CommLog("TWP: AppleTalk - Server '%s' not found in zone '%s'.", server.c_str(), Text(keys_.zone).c_str());
            return kNoConnection;
        }
        if (traceSession_) CommLog("TWP: AppleTalk - Found server '%s' at %s", server.c_str(), AddressText(family_, at).c_str());
    } else {
        // The advertised services, as a SAP response would carry them.
        std::vector<SapEntry> entries;
        for (const auto& k : ListNames(SapKey(kTwServiceType, ""))) {
            DgramFamily f;
            SapEntry e;
            // A name can vanish between listing and lookup, or belong to the other family; both
            // are passed over.
            if (!LookupName(k, f, e.address) || f != family_) continue;
            e.type = kTwServiceType;
            // The key with an empty name is the common prefix, and cutting it off leaves the bare
            // server name.
            e.name = k.substr(SapKey(kTwServiceType, "").size());
            entries.push_back(e);
        }
        std::vector<std::uint8_t> response = BuildSapResponse(entries);
        // Entries are compared with the name in capitals, so a configured "Main" matches an entry
        // "MAIN".
        std::string upper = server;
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        for (const auto& e : ParseSapResponse(response.data(), response.size())) {
            if (traceSession_)
                CommLog("SAP: %d Name=%s Addr=%s", e.type, e.name.c_str(), AddressText(family_, e.address).c_str());
            // The first match wins; the loop runs on so that the trace shows the remaining entries
            // too.
            if (!found && e.name == upper) {
                at = e.address;
                found = true;
            }
        }
        if (!found) return kNoConnection;
    }
    if (traceSession_) CommLog("TWP: Session using socket %02Xh", unsigned(l->Local().socket));
    listener_ = at;
    state_ = kDgRequesting;
    // Set once for the whole phase. SendRequest moves only resend_, so repeats do not extend the
    // wait.
    deadline_ = NowTicks() + kRequestLimit;
    return SendRequest();
}

Result CSessDgram::SendRequest() {
    // The request names this link by its socket; the listener echoes it in the reply.
    std::uint16_t id = DLink()->Local().socket;
    // The socket number goes high byte first: 0x4003 gives the data bytes 01 40 03.
    ServicePacket p{id, kServiceConnect, {kRequestForm, std::uint8_t(id >> 8), std::uint8_t(id)}};
    std::vector<std::uint8_t> wire = BuildServicePacket(p);
    resend_ = NowTicks() + kRequestAgain;
    return DLink()->SendDatagramTo(listener_, wire.data(), int(wire.size()));
}

// Makes at most one state change per call, so the caller has to keep calling until the session is
// connected or an error comes back.
Result CSessDgram::Step() {
    switch (state_) {
        case kDgRequesting: {
            std::uint8_t in[kPacketBufferSize];
            int n = 0;
            DgramAddress from;
            if (Result r = DLink()->ReceiveDatagram(in, sizeof in, &n, &from)) return r;
            ServicePacket reply;
            // Only a connect reply from the listener counts, and it must be long enough for the
            // six address bytes, even when it is a refusal. Anything else is ignored, and the time
            // checks below still run.
            if (n > 0 && from == listener_ && ParseServicePacket(in, std::size_t(n), &reply) &&
                reply.code == kServiceConnect && reply.data.size() >= kConnectReplyAddress + 6) {
                const std::vector<std::uint8_t>& d = reply.data;
                // A nonzero first byte is a refusal, and the second tells a full server from one
                // that failed to open its link.
                if (d[0] != 0) {
                    state_ = kDgIdle;
                    if (d[1] != kNoSessionReason) {
                        // A session was free, but the server could not open its link.
                        if (traceSession_)
                            CommLog("TWP: The server could not open a session (%d, %d).", int(std::int8_t(d[0])), d[1]);
                        return kLinkFailed;
                    }
                    if (traceSession_) CommLog("TWP: The server has no session free (%d, %d).", int(std::int8_t(d[0])), d[1]);
                    return kNoConnection;
                }
                // The session's link: the listener's host, its own network and socket.
                DgramAddress at = listener_;
                const std::uint8_t* a = d.data() + kConnectReplyAddress;
                // Four network bytes and two socket bytes, high byte first: 00 00 12 34 40 05
                // gives network 0x1234 and socket 0x4005.
                at.net = std::uint32_t(a[0]) << 24 | std::uint32_t(a[1]) << 16 | std::uint32_t(a[2]) << 8 | a[3];
                at.socket = std::uint16_t(a[4] << 8 | a[5]);
                // From here on datagrams go to the session's own link and no longer to the
                // listener.
                DLink()->SetPeer(at);
                if (traceSession_) CommLog("TWP: Session at %s", AddressText(family_, at).c_str());
                state_ = kDgFound;
                return 0;
            }
            std::uint32_t now = NowTicks();
            if (TicksReached(now, deadline_ + 1)) {
                state_ = kDgIdle;
                return kNoConnection;
            }
            // Tested after the limit, so no request goes out once the attempt has been given up.
            return TicksReached(now, resend_) ? SendRequest() : 0;
        }
        case kDgFound:
            state_ = kDgNegotiating;
            // Negotiation gets a fresh time limit, whatever the request phase used up.
            deadline_ = NowTicks() + 720;
            return SendParams();
        case kDgNegotiating: {
            bool handled = false;
            // Expiry is passed in as a flag and not acted on here, so a failure shows only in the
            // result of HandleParams.
            if (Result r = HandleParams(handled, TicksReached(NowTicks(), deadline_ + 1))) return r;
            if (handled) state_ = kDgConnected;
            return 0;
        }
        case kDgListening: {
            // Whatever arrives first makes its sender this session's client.
            if (Result r = link_->Idle()) return r;
            // The listening side goes straight to connected without passing through
            // kDgNegotiating.
            if (DLink()->HasPeer()) {
                if (traceSession_)
                    CommLog("TWP: %s client allocated: %s", family_ == DgramFamily::kDdp ? "AppleTalk" : "IPX",
                            AddressText(family_, DLink()->Peer()).c_str());
                state_ = kDgConnected;
            }
            return 0;
        }
        default:
            return 0;
    }
}

// The result of the deregistration is ignored, so hanging up succeeds even if the name could not
// be withdrawn.
Result CSessDgram::Hangup() {
    if (registered_) Register(false);
    state_ = kDgIdle;
    return 0;
}

// Flags are 1 when connected, 0x20 when listening and 0 otherwise. The client's states on the way
// to a connection can be told apart only through record, which may be null.
Result CSessDgram::GetStatus(std::int32_t& flags, LinkStatusRecord* record) {
    flags = 0;
    if (state_ == kDgConnected) flags = 1;
    if (state_ == kDgListening) flags = 0x20;
    if (record) {
        std::memset(record, 0, sizeof *record);
        record->state = std::uint16_t(state_);
    }
    return 0;
}

}  // namespace tw::comm
