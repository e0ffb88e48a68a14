#include "tw/sessions/LinkOps.h"

#include <cstring>

#include "tw/comm/CDLink.h"
#include "tw/comm/CTWP.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/SessionRecord.h"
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
