#include "tw/sessions/DatagramModule.h"

#include <cstring>

#include "tw/comm/CommErrors.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/Statistics.h"
#include "tw/kernel/Task.h"
#include "tw/sessions/LinkOps.h"
#include "tw/sessions/NotifyTable.h"

namespace tw::sessions {

namespace {
constexpr int kAppleTalkKind = 6;
constexpr int kIpxKind = 5;
const char* FamilyName(bool ipx) { return ipx ? "IPX" : "AppleTalk"; }

// A notification client's address as the notify table keeps it: the listener (0 AppleTalk,
// 1 IPX), then the network (32-bit), node (6 bytes) and socket (16-bit), most significant
// byte first.
constexpr int kNoticeAddressSize = 13;
void PutAddress(bool ipx, const comm::DgramAddress& a, std::uint8_t* out) {
    out[0] = ipx ? 1 : 0;
    for (int i = 0; i < 4; ++i) out[1 + i] = std::uint8_t(a.net >> (24 - 8 * i));
    std::memcpy(out + 5, a.node, 6);
    out[11] = std::uint8_t(a.socket >> 8);
    out[12] = std::uint8_t(a.socket);
}
bool GetAddress(const std::uint8_t* in, int length, bool* ipx, comm::DgramAddress* a) {
    if (length != kNoticeAddressSize || in[0] > 1) return false;
    *ipx = in[0] == 1;
    a->net = std::uint32_t(in[1]) << 24 | std::uint32_t(in[2]) << 16 | std::uint32_t(in[3]) << 8 | in[4];
    std::memcpy(a->node, in + 5, 6);
    a->socket = std::uint16_t(in[11] << 8 | in[12]);
    return true;
}
// The connect reply's session parameters. The request's fields are those of a parameters
// request (the option byte at 8, packet and window size at 10 and 12, a 32-bit value at 14,
// a 16-bit one at 18), most significant byte first as everything in a service packet; the
// session link is handed their record and the reply carries what it takes: options, packet
// and window size, version (16-bit each), the link's seed (32-bit), the request's 16-bit value.
std::uint32_t Wire(const std::uint8_t* p, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}
void PutWire(std::uint8_t* p, int n, std::uint32_t v) {
    for (int i = n - 1; i >= 0; --i, v >>= 8) p[i] = std::uint8_t(v);
}
void FillConnectParams(comm::CTWP& link, const std::uint8_t* request, std::uint8_t* params) {
    std::uint8_t body[comm::kServiceRequestSize] = {};
    body[8] = request[8];
    const struct {
        int at, size;
    } fields[] = {{10, 2}, {12, 2}, {14, 4}, {18, 2}};
    for (const auto& f : fields) {
        std::uint32_t v = Wire(request + f.at, f.size);
        std::memcpy(body + f.at, &v, std::size_t(f.size));  // host order (little-endian)
    }
    std::uint8_t record[kLinkParamsSize];
    SetLinkParamsFromRequest(&link, body, record, kServerProtocolVersion);
    auto host = [&](int at, int size) {
        std::uint32_t v = 0;
        std::memcpy(&v, record + at, std::size_t(size));
        return v;
    };
    PutWire(params, 2, host(8, 2));
    PutWire(params + 2, 2, host(10, 2));
    PutWire(params + 4, 2, host(12, 2));
    PutWire(params + 6, 2, host(14, 2));
    PutWire(params + 8, 4, host(16, 4));
    PutWire(params + 12, 2, host(20, 2));
}
}  // namespace

DatagramModule& DatagramModule::Server() {
    static DatagramModule module;
    return module;
}

void DatagramModule::Open(const NetInfo& info, const std::string& server) {
    Shutdown();
    stopped_ = false;
    struct Want {
        bool on;
        bool ipx;
        std::unique_ptr<comm::DgramListener>* slot;
    } wants[] = {{info.appleTalk != 0, false, &appleTalk_}, {info.ipx != 0, true, &ipx_}};
    for (const Want& w : wants) {
        if (!w.on) continue;
        kernel::ConsolePrintf(w.ipx ? "TWP: IPX Protocol Module v1.20\n" : "TWP: AppleTalk Protocol Module v1.10\n");
        auto listener = std::make_unique<comm::DgramListener>();
        if (Result r = listener->Open(w.ipx ? kIpxKind : kAppleTalkKind, server, "")) {
            // The server runs on without the listener.
            kernel::ErrorLog(w.ipx ? "IPX not loaded" : "AppleTalk", r);
            continue;
        }
        listener->onConnect = FillConnectParams;
        bool ipx = w.ipx;
        listener->onNotice = [this, ipx](const comm::DgramAddress& from, const comm::ServicePacket& packet) {
            TakeNotice(ipx, from, packet);
        };
        *w.slot = std::move(listener);
    }
    NotifyTable::Server().SetSender([this](const NotifyEntry& to, int code, const std::uint8_t* body, int length) {
        return SendNotice(to, code, body, length);
    });
}

void DatagramModule::TakeNotice(bool ipx, const comm::DgramAddress& from, const comm::ServicePacket& packet) {
    const std::vector<std::uint8_t>& d = packet.data;
    if (d.empty() || d[0] == 0 || d[0] > 31 || std::size_t(d[0]) + 1 > d.size()) {
        kernel::ErrorLog("Notify registration", 1017);
        return;
    }
    PString name = {0};
    std::memcpy(name, d.data(), std::size_t(d[0]) + 1);
    std::uint8_t address[kNoticeAddressSize];
    PutAddress(ipx, from, address);
    if (Result r = NotifyTable::Server().Register(address, kNoticeAddressSize, name, packet.identifier)) {
        char text[64];
        kernel::FormatTextf(text, sizeof text, "Notify registration of %#s", name);
        kernel::ErrorLog(text, r);
    }
}

Result DatagramModule::SendNotice(const NotifyEntry& to, int code, const std::uint8_t* body, int length) {
    bool ipx = false;
    comm::DgramAddress a;
    if (!GetAddress(to.address + 6, NotifyTable::AddressLength(to), &ipx, &a) || length < 0) return 1017;
    std::unique_ptr<comm::DgramListener>& listener = ipx ? ipx_ : appleTalk_;
    if (!listener || !listener->IsOpen()) return comm::kLinkFailed;
    return listener->SendService(a, std::uint16_t(NotifyTable::Tag(to)), std::uint8_t(code),
                                 std::vector<std::uint8_t>(body, body + length));
}

bool DatagramModule::Listening(bool ipx) const {
    const auto& l = ipx ? ipx_ : appleTalk_;
    return l && l->IsOpen();
}

void DatagramModule::Accept() {
    if (stopped_) return;
    Poll(appleTalk_, false);
    if (!stopped_) Poll(ipx_, true);
}

void DatagramModule::Poll(std::unique_ptr<comm::DgramListener>& listener, bool ipx) {
    if (!listener || !listener->IsOpen()) return;
    // A caller waits while a session is still getting ready.
    if (!FindFreeNetSession() && NetSessionAboutToWait()) return;
    std::unique_ptr<comm::CTWP> accepted;
    bool refused = false;
    Result linkError = 0;
    if (Result r = listener->Accept(accepted, [] { return FindFreeNetSession() != nullptr; }, &refused, &linkError)) {
        // A listener that fails stays down until the server restarts the service.
        kernel::ErrorLogf("GetATConnect: %d", long(r), 0);
        Shutdown();
        stopped_ = true;
        return;
    }
    if (refused) {
        // The client was told no session is free.
        ++refused_;
        kernel::StatAddServer(kernel::kStatRejected, 1);
        kernel::ErrorLog("No network sessions available.", 0);
    }
    if (linkError) {
        // A session was free, but its link could not be opened: the session stays free.
        char text[48];
        kernel::FormatTextf(text, sizeof text, "Could not open %s session:", FamilyName(ipx));
        kernel::ErrorLog(text, linkError);
    }
    if (!accepted) return;
    kernel::SessionRecord* s = FindFreeNetSession();
    if (!s) return;
    s->link = accepted.release();
    s->lineKind = kernel::kLineNetwork;
    s->protocol = ipx ? 5 : 1;
    s->connectClass = kernel::kSessConnHold;
    kernel::TaskNoteWork();
}

void DatagramModule::Shutdown() {
    appleTalk_.reset();
    ipx_.reset();
}

}  // namespace tw::sessions
