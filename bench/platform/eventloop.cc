#include <benchmark/benchmark.h>

#include "tw/platform/EventLoop.h"

using namespace tw::platform;

// One non-waiting pass over an empty queue: the cost of a pump pass that
// finds nothing to do.
static void BM_EmptyPumpPass(benchmark::State& state) {
    EventLoop loop;
    Message m;
    for (auto _ : state) benchmark::DoNotOptimize(loop.PeekMessage(m, PeekMode::kRemove));
}
BENCHMARK(BM_EmptyPumpPass);

// Posting 100,000 messages to a window and dispatching them all.
static void BM_PostAndDispatch100k(benchmark::State& state) {
    EventLoop loop;
    std::uint64_t sum = 0;
    WindowHandle w = loop.AddWindow([&](const Message& msg) {
        sum += msg.wParam;
        return 0;
    });
    Message m;
    for (auto _ : state) {
        for (int i = 0; i < 100000; ++i) loop.Post(w, kMsgUser, std::uintptr_t(i));
        while (loop.PeekMessage(m, PeekMode::kRemove)) loop.Dispatch(m);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_PostAndDispatch100k)->Unit(benchmark::kMillisecond);
