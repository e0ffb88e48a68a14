/*
 * Carries out the link side of a session's connection: reading a connect request, moving raw bytes
 * on a serial line and settling the link's parameters. SessGatewayHandshake ties the parameter
 * steps together: it builds a record from the request, offers it to the link, sends the answer and
 * then applies the settings. The functions that need the line's device get it from LineDevice,
 * which gives null for a link that is not serial.
 */
#include "tw/sessions/LinkOps.h"

#include <cstring>

#include "tw/comm/CDLSerial.h"
#include "tw/comm/CDLink.h"
#include "tw/comm/CSerIO.h"
#include "tw/comm/CTWP.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ServerOptions.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/Task.h"
#include "tw/platform/Clock.h"
#include "tw/sessions/Dispatcher.h"

namespace tw::sessions {

// Zero sizes take the defaults, window 4 and packet 232. Options 0xC0 with both sizes zero give
// SESSION 1 TWPWINSZ 4 TWPPKTSZ 232 TWP2 1 TWPENCRYPT 1.
std::string BuildConnectRequest(const std::uint8_t* body) {
    BodyReader in(body);
    int options = in.Byte(8);
    int packet = std::uint16_t(in.Word(10));
    int window = std::uint16_t(in.Word(12));
    if (window == 0) window = 4;
    if (packet == 0) packet = 232;
    char text[128];
    kernel::FormatTextf(text, sizeof text, "SESSION 1 TWPWINSZ %d TWPPKTSZ %d TWP2 %d TWPENCRYPT %d", window, packet,
                        (options & 0x40) ? 1 : 0, options >= 128 ? 1 : 0);
    return text;
}

std::string LinkPeerText(comm::CTWP* link) {
    if (!link || !link->Link()) return {};
    unsigned char text[256] = {0};
    link->Link()->GetDeviceText(0, text);
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

void ResetLinkParams(comm::CTWP* link) {
    if (link) link->ResetParams();
}

namespace {
comm::CSerIO* LineDevice(comm::CTWP* link) {
    auto* serial = link ? dynamic_cast<comm::CDLSerial*>(link->Link()) : nullptr;
    return serial ? serial->Device() : nullptr;
}
constexpr std::int64_t kDrainTicks = 30 * 60;
constexpr std::uint8_t kSerialLinkTrace = 0x20;  // SLDBG among the connection-trace categories
}  // namespace

Result WriteLineBytes(comm::CTWP* link, const void* bytes, int count) {
    comm::CSerIO* device = LineDevice(link);
    if (!device || count < 0) return 1017;
    std::int32_t n = count;
    return count ? device->Write(bytes, n) : 0;
}

// Waits until the output still waiting is no more than count, so a count of 0 waits for all of it.
Result WaitLineDrained(comm::CTWP* link, int (*yield)(), int count) {
    comm::CSerIO* device = LineDevice(link);
    if (!device) return 1017;
    std::int64_t deadline = platform::NowTicks() + kDrainTicks;
    for (;;) {
        if (Result r = device->Idle()) return r;
        std::uint16_t flags = comm::kDevOutputPending;
        std::int32_t waiting = 0;
        if (Result r = device->GetStatus(flags, &waiting)) return r;
        if (!(flags & comm::kDevOutputPending) || waiting <= count) return 0;
        // After 1800 ticks the device is purged and the purge's result returned, so 0 does not
        // prove that the output went out.
        if (platform::NowTicks() >= deadline) return device->Purge(false, true);
        if (yield)
            yield();
        else
            kernel::TaskYieldIdle(std::uint64_t(platform::NowTicks()) + 1);
    }
}

void SetLinkParamsFromRequest(comm::CTWP* link, const std::uint8_t* body, std::uint8_t* record, int version) {
    // Bytes 16 to 19 are not filled from the request here: SessGatewayHandshake puts the four
    // bytes from body + 14 there just before it applies the record.
    std::memset(record, 0, kLinkParamsSize);
    std::memcpy(record + 8, body + 8, 6);    // options, packet size, window size
    std::int16_t v = std::int16_t(version);
    std::memcpy(record + 14, &v, 2);
    std::memcpy(record + 20, body + 18, 2);  // the peer's 16-bit value
    if (link) link->OfferParams(record);
}

void ApplyLinkParams(comm::CTWP* link, const std::uint8_t* record) {
    if (link) link->ApplyParams(record, kernel::Switches().categories & kSerialLinkTrace);
}

bool LinkPeerAddress(comm::CTWP* link, std::uint32_t* value) {
    comm::CSerIO* device = LineDevice(link);
    if (!device) return false;
    const std::uint32_t word = device->PeerAddress();
    // All bits set stands for no address; the caller's value is then left untouched.
    if (word == 0xFFFFFFFFu) return false;
    *value = word;
    return true;
}

bool LinkFromServerAddress(comm::CTWP* link) {
    std::uint32_t peer = 0;
    // LineDevice cannot give null here, as LinkPeerAddress succeeds only with a device.
    return LinkPeerAddress(link, &peer) && LineDevice(link)->LocalAddress() == peer;
}

Result SessGatewayHandshake(const std::uint8_t* body) {
    kernel::SessionRecord* s = kernel::currentSession;
    comm::CTWP* link = s ? LinkOf(*s) : nullptr;
    if (!link) return comm::kLinkFailed;
    if (kernel::DebugLevel() >= 5) kernel::DBPrint("Connreq: %s\n", BuildConnectRequest(body).c_str());
    std::uint8_t record[kLinkParamsSize];
    SetLinkParamsFromRequest(link, body, record, kServerProtocolVersion);
    // The answer carries the link's own seed; the settings applied carry the peer's.
    std::uint8_t kept[kLinkParamsSize];
    std::memcpy(kept, record, sizeof kept);
    // The answer goes out before the new settings are applied; if sending fails, they are not
    // applied and the packed flag is not set.
    if (Result r = link->SendParamsAnswer(record)) return r;
    std::memcpy(record, kept, sizeof record);
    std::memcpy(record + 16, body + 14, 4);
    ApplyLinkParams(link, record);
    link->SetPackedFlag(true);
    return 0;
}

}  // namespace tw::sessions
