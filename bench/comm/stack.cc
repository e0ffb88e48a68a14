// Messages and bytes per second through the whole stack (protocol object,
// packet link, byte order) between two protocol objects of one process:
// over the in-process link, and over the stream-framed link on an
// in-memory wire as the baseline the transports add their cost to.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "tw/comm/CSerMem.h"
#include "tw/comm/CSessMdm.h"
#include "tw/comm/CTWP.h"
#include "tw/comm/CommLog.h"

using namespace tw::comm;

namespace {

// Creates one protocol object of the given kind and polls it once before handing it over. Returns
// null when creation fails, which the callers test before they use it.
std::unique_ptr<CTWP> Make(int kind, const char* keys) {
    LinkSettings s;
    s.keys1 = keys;
    std::unique_ptr<CTWP> t;
    if (CreateTWPConnection(t, kind, s, {}, 0)) return nullptr;
    std::int32_t flags = 0;
    t->Poll(flags, nullptr);
    return t;
}

// Sends one message at a time and waits for it at b before sending the next, so the figure is for
// single deliveries and not for a full window. The record is refilled in each round, inside the
// timed part. size must not exceed kMaxMessage.
void Pump(benchmark::State& state, CTWP& a, CTWP& b, int size) {
    std::uint8_t rec[kMaxMessage];
    std::uint8_t buf[kMaxMessage];
    for (auto _ : state) {
        std::memset(rec, 0x5A, sizeof rec);
        if (a.SendWithLength(39, rec, size, true)) {
            state.SkipWithError("send failed");
            return;
        }
        int type = 0;
        bool packed = false;
        // Type 0 means nothing has arrived yet; a is idled between tries so that its side of the
        // link keeps moving.
        while (type == 0) {
            if (b.Receive(type, buf, packed)) {
                state.SkipWithError("receive failed");
                return;
            }
            a.Idle();
        }
        benchmark::DoNotOptimize(buf);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * size);
}

void BM_InProcess(benchmark::State& state) {
    SetCommLogSink([](const char*) {});
    auto a = Make(0, "TWPWINSZ 8");
    auto b = Make(0, "TWPWINSZ 8");
    // The tests run left to right, so the join is reached only when both objects exist.
    if (!a || !b || JoinInProcess(*a, *b, 2500)) {
        state.SkipWithError("set-up failed");
        return;
    }
    Pump(state, *a, *b, int(state.range(0)));
}
BENCHMARK(BM_InProcess)->Arg(32)->Arg(512);

void BM_StreamOnMemoryWire(benchmark::State& state) {
    SetCommLogSink([](const char*) {});
    MemPair mem = MakeMemPair();
    std::unique_ptr<CSerIO> ends[2] = {std::move(mem.a), std::move(mem.b)};
    int next = 0;
    // Hands out the two ends of the wire in the order of the Make calls: a gets the first, b the
    // second. There are only two, so a third request would index past the array. The lambda refers
    // to locals, and the factory is therefore cleared right after both objects are made.
    SetDeviceFactory([&](int, const LinkSettings&) { return std::move(ends[next++]); });
    auto a = Make(8, "TWPWINSZ 8 TWPENCRYPT 1 ORIG 0");
    auto b = Make(8, "TWPWINSZ 8 TWPENCRYPT 1 ORIG 0");
    SetDeviceFactory({});
    if (!a || !b) {
        state.SkipWithError("set-up failed");
        return;
    }
    std::int32_t flags = 0;
    // The ends take turns because both live on one thread and neither can go on until the other
    // has handled what is on the wire.
    for (int i = 0; i < 10; ++i) {
        a->Idle();
        b->Idle();
    }
    a->Poll(flags, nullptr);
    b->Poll(flags, nullptr);
    Pump(state, *a, *b, int(state.range(0)));
}
BENCHMARK(BM_StreamOnMemoryWire)->Arg(32)->Arg(512);

}  // namespace
