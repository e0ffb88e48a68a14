// Modem answers of every shape into the modem dialogue: the session runs
// over an in-memory line whose far end says whatever the input holds, in
// whatever pieces, while time passes.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "tw/comm/CSerMem.h"
#include "tw/comm/CSessMdm.h"
#include "tw/comm/CTWP.h"
#include "tw/comm/CommLog.h"
#include "tw/comm/ModemDialogue.h"
#include "tw/platform/Clock.h"

using namespace tw::comm;

// Classifies the input as modem answers, then plays it to a modem session over an in-memory line.
// The classifier sees all the bytes, while the session gets them only from the fourth on. The
// first three steer the run: the key string, the rounds between pieces and the piece size. Each
// round may deliver a piece, drops the session's own output, calls Idle and advances the manual
// clock by one tick.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool quiet = [] {
        SetCommLogSink([](const char*) {});
        return true;
    }();
    (void)quiet;
    if (size < 3) return 0;
    // The classification alone, line by line.
    std::string text(reinterpret_cast<const char*>(data), size);
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\r', at);
        // A last line without a carriage return runs to the end of the text; at then becomes size
        // + 1, which ends the loop. Two returns in a row give an empty line, which is classified
        // too.
        if (end == std::string::npos) end = text.size();
        ConnectSpeedCode(ClassifyModemResponse(text.substr(at, end - at)));
        at = end + 1;
    }
    tw::platform::ManualClock clock;
    tw::platform::ScopedClock scope(clock);
    MemPair pair = MakeMemPair({});
    std::shared_ptr<MemWire> wire = pair.wire;
    std::unique_ptr<CSerIO> dev = std::move(pair.a);
    // The device is moved out, so only the first call of the factory yields one.
    SetDeviceFactory([&](int, const LinkSettings&) { return std::move(dev); });
    LinkSettings s;
    s.keys1 = (data[0] & 1) ? "MODEM 1 ORIG 0 CD 1 DTRHANGUP 1" : "MODEM 1 PHONE 5551234 SPKR 1";
    s.modemText =
        "MDMRESET 'ATZ\\r' MDMINIT 'ATE1\\r' MDMDIAL 'ATD%s\\r' MDMTONE T MDMHUP 'ATH\\r' MDMATT '+++' "
        "MDMANS 'ATA\\r' MDMOPT 'AT%s\\r' MDMSPKR M1 MDMCD '&C1' MSTO 20 MGTO 5 MLTO 200";
    std::unique_ptr<CTWP> t;
    if (CreateTWPConnection(t, 4, s, {}, 0) == 0) {
        std::size_t at = 3;
        for (int round = 0; round < 3000; ++round) {
            // With data[1] = 9 a piece goes out every third round (1 + 9 % 7), and with data[2] =
            // 20 it holds 5 bytes (1 + 20 % 16).
            if (at < size && round % (1 + data[1] % 7) == 0) {
                std::size_t n = 1 + data[2] % 16;
                if (n > size - at) n = size - at;
                wire->Put(1 - 1, data + at, n);
                at += n;
            }
            wire->queue[1].clear();
            if (t->Idle()) break;
            // Hanging up here leaves up to 999 further rounds for the hang-up dialogue to run.
            if (round == 2000) static_cast<CSessMdm*>(t->Session())->Hangup();
            clock.AdvanceTicks(1);
        }
    }
    t.reset();
    // The factory refers to the local dev, so it must not stay installed after this function
    // returns.
    SetDeviceFactory({});
    return 0;
}
