// Feeds arbitrary bytes to a framed link's receive path: frame hunting,
// header checks, watch strings and the packet layer above them.
#include <cstddef>
#include <cstdint>

#include "tw/comm/CDLSerial.h"
#include "tw/comm/CDLStrm.h"
#include "tw/comm/CSerMem.h"
#include "tw/comm/CommLog.h"
#include "tw/platform/Clock.h"

using namespace tw::comm;

// Queues the whole input on an in-memory wire and calls Receive on one end until it fails or the
// step limit is reached. The first byte is taken off as a mode: bits 0-1 pick the key string, bit
// 2 the stream or serial link, bit 3 the clock step and bits 4-6 the largest chunk. Mode 0x5D thus
// gives the second key string, CDLStrm, 7 ticks a step and chunks of 5.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static tw::platform::ManualClock clock;
    static tw::platform::ScopedClock scope(clock);
    static bool quiet = [] {
        SetCommLogSink([](const char*) {});
        return true;
    }();
    (void)quiet;
    if (size < 1) return 0;
    std::uint8_t mode = data[0];
    ++data;
    --size;
    MemFaults faults;
    faults.maxChunk = (mode >> 4) & 7;
    MemPair mem = MakeMemPair(faults);
    static const char* keys[] = {
        "TWP2 1 TWPENCRYPT 0 DLRCV 1 DLERRS 1 DLSEND 1",
        "TWP2 0 TWPWINSZ 2",
        "TWP2 1 TWPWINSZ 16 L1 CONNECT L2 RING L3 BUSY L5 NO",
        "TWP2 1 CD 1 TWPWINSZ 4",
    };
    LinkSettings s;
    s.keys1 = keys[mode & 3];
    CDLSerial serial;
    CDLStrm stream;
    CDLSerial& link = (mode & 4) ? stream : serial;
    if (link.Open({}, s, 0)) return 0;
    link.SetDevice(mem.b.get());
    mem.wire->queue[1].insert(mem.wire->queue[1].end(), data, data + size);
    std::uint8_t buf[kMaxMessage];
    // The limit grows with the input: 10 bytes allow 104 steps, so a link that keeps returning
    // zero cannot loop for ever.
    for (std::size_t step = 0; step < size * 4 + 64; ++step) {
        int type = 0;
        bool packed = false;
        if (link.Receive(type, buf, packed)) break;
        clock.AdvanceTicks((mode & 8) ? 7 : 1);
        // Discards what the link itself sent, since nobody reads that side.
        mem.wire->queue[0].clear();
    }
    return 0;
}
