// Small-block churn: the pool allocator beside the C library's malloc, the same
// pattern of sizes and frees in both.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "tw/kernel/Pool.h"

using namespace tw::kernel;

namespace {

// Churn keeps a table of 1,024 block pointers and, on each timed step, frees the block in one slot
// and allocates a new one there. The allocator is passed in as two callables, so the pool and
// malloc go through identical steps and sizes.
constexpr int kSlots = 1024;

std::vector<std::size_t> Sizes() {
    std::mt19937 rng(7);
    std::vector<std::size_t> sizes(4096);
    // Sizes run from 8 to 127 bytes, and the fixed seed makes them the same for each allocator.
    for (auto& s : sizes) s = 8 + rng() % 120;  // typical small server records
    return sizes;
}

template <typename Alloc, typename Free>
void Churn(benchmark::State& state, Alloc alloc, Free free) {
    static const std::vector<std::size_t> sizes = Sizes();
    std::vector<void*> slots(kSlots, nullptr);
    std::size_t i = 0;
    for (auto _ : state) {
        // 7919 is odd and so shares no factor with 1024: the walk starts 0, 751, 478 and touches
        // every slot once per 1,024 steps.
        std::size_t slot = (i * 7919) % kSlots;
        if (slots[slot]) free(slots[slot]);
        slots[slot] = alloc(sizes[i % sizes.size()]);
        benchmark::DoNotOptimize(slots[slot]);
        ++i;
    }
    // Blocks still held are released here, outside the timed loop.
    for (void* p : slots) {
        if (p) free(p);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PoolSmallChurn(benchmark::State& state) {
    Churn(state, [](std::size_t n) { return MemAlloc(n); }, [](void* p) { MemFree(p); });
}
BENCHMARK(BM_PoolSmallChurn);

void BM_MallocSmallChurn(benchmark::State& state) {
    Churn(state, [](std::size_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}
BENCHMARK(BM_MallocSmallChurn);

void BM_PoolMediumChurn(benchmark::State& state) {
    // Scaling by 24 turns the sizes into 192 to 3,048 bytes.
    Churn(state, [](std::size_t n) { return MemAlloc(n * 24); }, [](void* p) { MemFree(p); });
}
BENCHMARK(BM_PoolMediumChurn);

void BM_MallocMediumChurn(benchmark::State& state) {
    Churn(state, [](std::size_t n) { return std::malloc(n * 24); }, [](void* p) { std::free(p); });
}
BENCHMARK(BM_MallocMediumChurn);

}  // namespace
