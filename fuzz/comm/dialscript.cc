// Dial scripts of any text run by the byte-device session over an
// in-memory line, with the far end answering from the same input.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tw/comm/CSerMem.h"
#include "tw/comm/CSessMdm.h"
#include "tw/comm/CTWP.h"
#include "tw/comm/CommLog.h"
#include "tw/platform/Clock.h"

using namespace tw::comm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool quiet = [] {
        SetCommLogSink([](const char*) {});
        return true;
    }();
    (void)quiet;
    if (size < 1) return 0;
    std::string script(reinterpret_cast<const char*>(data), size);
    tw::platform::ManualClock clock;
    tw::platform::ScopedClock scope(clock);
    MemPair pair = MakeMemPair({});
    std::shared_ptr<MemWire> wire = pair.wire;
    std::unique_ptr<CSerIO> dev = std::move(pair.a);
    SetDeviceFactory([&](int, const LinkSettings&) { return std::move(dev); });
    LinkSettings s;
    s.keys1 = "MODEM 0 MDMDBG 1";
    s.script = script.c_str();
    std::unique_ptr<CTWP> t;
    if (CreateTWPConnection(t, 4, s, {}, 0) == 0) {
        t->Configure("MDMDBG 1");
        for (int round = 0; round < 2000; ++round) {
            // The far end says the script back, so that its WAITFORs can match.
            if (round % 5 == 0) wire->Put(0, data + (round / 5) % size, 1);
            wire->queue[1].clear();
            if (t->Idle()) break;
            clock.AdvanceTicks(3);
        }
    }
    t.reset();
    SetDeviceFactory({});
    return 0;
}
