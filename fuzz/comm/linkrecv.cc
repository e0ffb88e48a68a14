// Drives the packet layer's received-packet processing with well-framed
// packets of arbitrary sequence numbers, commands and checks, interleaved
// with its own sends: the window, duplicate and acknowledgement logic.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tw/comm/CDLSerial.h"
#include "tw/comm/CSerMem.h"
#include "tw/comm/CommLog.h"
#include "tw/comm/PacketChecks.h"
#include "tw/platform/Clock.h"

using namespace tw::comm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static tw::platform::ManualClock clock;
    static tw::platform::ScopedClock scope(clock);
    static bool quiet = [] {
        SetCommLogSink([](const char*) {});
        return true;
    }();
    (void)quiet;
    if (size < 1) return 0;
    static const char* keys[] = {"TWPWINSZ 2 TWPENCRYPT 0", "TWPWINSZ 4 TWPENCRYPT 0", "TWPWINSZ 8 TWPENCRYPT 0",
                                 "TWPWINSZ 16 TWPENCRYPT 0"};
    LinkSettings s;
    s.keys1 = keys[data[0] & 3];
    MemPair mem = MakeMemPair();
    CDLSerial link;
    if (link.Open([] { return 1; }, s, 0)) return 0;
    link.SetDevice(mem.b.get());
    std::size_t i = 1;
    std::uint8_t buf[kMaxMessage];
    // Each record: sq, cm, length, flags, then length bytes of data.
    while (i + 4 <= size) {
        std::uint8_t sq = data[i], cm = data[i + 1], len = data[i + 2], flags = data[i + 3];
        i += 4;
        std::size_t n = len;
        if (n > size - i) n = size - i;
        std::vector<std::uint8_t> f = {0xEA, 0xEA, sq, cm, 0, 0, 0, std::uint8_t(n)};
        f.insert(f.end(), data + i, data + i + n);
        i += n;
        std::uint16_t ck = CheckCRC(f.data(), f.size());
        if (flags & 1) ck ^= 0x1234;  // a bad check now and then
        f[4] = std::uint8_t(ck >> 8);
        f[5] = std::uint8_t(ck);
        mem.wire->queue[1].insert(mem.wire->queue[1].end(), f.begin(), f.end());
        if (flags & 2) {
            std::uint8_t rec[kMaxMessage] = {};
            link.Send(39, flags >> 2, rec, {}, true);
        }
        for (int k = 0; k < 8; ++k) {
            int type = 0;
            bool packed = false;
            if (link.Receive(type, buf, packed)) return 0;
        }
        clock.AdvanceTicks(flags & 0x80 ? 400 : 1);
        mem.wire->queue[0].clear();
    }
    return 0;
}
