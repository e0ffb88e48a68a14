#include "tw/sessions/LinkOps.h"

#include <cstring>

#include "tw/comm/CDLSerial.h"
#include "tw/comm/CDLink.h"
#include "tw/comm/CSerIO.h"
#include "tw/comm/CTWP.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/Task.h"
#include "tw/platform/Clock.h"
#include "tw/sessions/Dispatcher.h"

namespace tw::sessions {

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
}  // namespace

Result WriteLineBytes(comm::CTWP* link, const void* bytes, int count) {
    comm::CSerIO* device = LineDevice(link);
    if (!device || count < 0) return 1017;
    std::int32_t n = count;
    return count ? device->Write(bytes, n) : 0;
}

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
        if (platform::NowTicks() >= deadline) return device->Purge(false, true);
        if (yield)
            yield();
        else
            kernel::TaskYieldIdle(std::uint64_t(platform::NowTicks()) + 1);
    }
}

Result SessGatewayHandshake(const std::uint8_t* body) {
    kernel::SessionRecord* s = kernel::currentSession;
    comm::CTWP* link = s ? LinkOf(*s) : nullptr;
    if (!link) return comm::kLinkFailed;
    if (kernel::DebugLevel() >= 5) kernel::DBPrint("Connreq: %s\n", BuildConnectRequest(body).c_str());
    if (Result r = link->AnswerParams(body, kServerProtocolVersion)) return r;
    link->SetPackedFlag(true);
    return 0;
}

}  // namespace tw::sessions
