// Cost of handle operations with few and with very many handles in use.
// Each operation should cost the same whatever the number of live handles:
// compare the per-item times of the /100 and /61184 runs (61,184 is the most
// handles the table holds).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "tw/foundation/Handles.h"

using namespace tw::foundation;

namespace {

// Keeps `live` handles in a ring; every iteration disposes of the oldest and
// allocates, locks, writes and unlocks a new one in its place.
void BM_AllocateLockDispose(benchmark::State& state) {
    const std::size_t live = std::size_t(state.range(0));
    std::vector<tw::LBHandle> ring(live);
    for (auto& h : ring) h = NewHandle(32);
    std::size_t next = 0;
    for (auto _ : state) {
        DisposeHandle(&ring[next]);
        tw::LBHandle h = NewHandle(32);
        HandleState st;
        auto* p = static_cast<unsigned char*>(HLock(h, &st));
        p[0] = std::uint8_t(next);
        HUnlock(h, st);
        ring[next] = h;
        if (++next == live) next = 0;
    }
    for (auto& h : ring) DisposeHandle(&h);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AllocateLockDispose)->Arg(100)->Arg(kMaxHandles - 1);

// Locks and unlocks live handles spread over the whole table.
void BM_LockUnlock(benchmark::State& state) {
    const std::size_t live = std::size_t(state.range(0));
    std::vector<tw::LBHandle> handles(live);
    for (auto& h : handles) h = NewHandle(16);
    std::size_t i = 0;
    for (auto _ : state) {
        HandleState st;
        benchmark::DoNotOptimize(HLock(handles[i], &st));
        HUnlock(handles[i], st);
        i = (i + 7919) % live;
    }
    for (auto& h : handles) DisposeHandle(&h);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LockUnlock)->Arg(100)->Arg(kMaxHandles - 1);

// A million allocations and disposals in a row, against a hundred.
void BM_AllocateDisposeBurst(benchmark::State& state) {
    const std::size_t count = std::size_t(state.range(0));
    for (auto _ : state) {
        for (std::size_t i = 0; i < count; ++i) {
            tw::LBHandle h = NewHandle(8);
            DisposeHandle(&h);
        }
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(count));
}
BENCHMARK(BM_AllocateDisposeBurst)->Arg(100)->Arg(1000000);

}  // namespace
