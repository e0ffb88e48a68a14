// The datagrams of the AppleTalk and IPX emulation as any sender might
// shape them: header checks of both families, SAP responses, and the
// datagram link's receive path on a real loopback socket.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "tw/comm/CDLDgram.h"
#include "tw/comm/CommLog.h"
#include "tw/comm/DatagramNet.h"

using namespace tw::comm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CDLDDP* link = [] {
        SetCommLogSink([](const char*) {});
        SetDdpPortBase(std::uint16_t(20000 + getpid() % 20000));
        auto* l = new CDLDDP;
        LinkSettings s;
        l->Open({}, s, 0);
        return l;
    }();
    static int raw = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    for (DgramFamily f : {DgramFamily::kDdp, DgramFamily::kIpx}) {
        DgramAddress from, to;
        const std::uint8_t* payload = nullptr;
        int n = ParseDatagram(f, data, size, from, to, payload);
        if (n >= 0) {
            std::uint8_t out[1024];
            if (BuildDatagram(f, from, to, payload, n, out, sizeof out) != int(size)) __builtin_trap();
        }
    }
    for (const auto& e : ParseSapResponse(data, size)) (void)AddressText(DgramFamily::kIpx, e.address);
    // The same bytes into the link's socket, taken as a packet or refused.
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(UdpPortOf(DgramFamily::kDdp, link->Local()));
    if (size <= 1024) sendto(raw, data, size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    std::uint8_t* p = nullptr;
    link->GetPacket(p);
    if (p) link->ReleasePacket(p);
    return 0;
}
