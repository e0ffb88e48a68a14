// The gateway client over any sequence of partner packets: each record of the input is a
// reply code, a length and that many bytes. Nothing the partner sends may read past its
// packet, push the walk past its levels or end the client in a state it cannot leave.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tw/mta/GWClient.h"
#include "tw/platform/Clock.h"

namespace {

class NullLink : public tw::mta::GWLink {
public:
    tw::Result Send(int, const std::uint8_t*, int) override { return 0; }
};

class Sink : public tw::mta::GWReceiver {
public:
    tw::Result TreeCreate(const tw::mta::GWLoginInfo&) override { return 0; }
    void BeginMessage(int) override { ++open; }
    tw::Result Part(int, const std::uint8_t* data, int length, bool) override {
        if (length < 0 || (length > 0 && !data)) std::abort();
        // Touch every byte handed on, so a bad range shows under the sanitizer.
        for (int i = 0; i < length; ++i) sum += data[i];
        return 0;
    }
    tw::Result MessageDone(tw::Result) override { return 0; }
    int open = 0;
    unsigned sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tw::platform::ManualClock clock;
    tw::platform::ScopedClock scoped(clock);
    NullLink link;
    Sink sink;
    tw::mta::GWClient client;
    std::uint32_t options = size ? 0x20000u | (std::uint32_t(data[0]) << 10) : 0x28000u;
    client.Open(&link, &sink, "gw", "pw", options);
    std::size_t at = size ? 1 : 0;
    while (at + 3 <= size) {
        int code = data[at];
        std::size_t n = std::size_t(data[at + 1]) | (std::size_t(data[at + 2] & 1) << 8);
        at += 3;
        if (n > size - at) n = size - at;
        std::vector<std::uint8_t> packet(data + at, data + at + n);
        client.Dispatch(code, packet.data(), int(packet.size()));
        at += n;
        if (client.Depth() < 0 || client.Depth() > tw::mta::kGWMaxDepth + 1) std::abort();
        clock.AdvanceTicks(100);
        client.CheckTimeouts();
    }
    client.Close();
    if (client.State() != tw::mta::kGWFinished) std::abort();
    return 0;
}
