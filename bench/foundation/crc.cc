// CalcCRC16 throughput over a 64 KiB buffer (goal: 1 GB/s on one core).
#include <benchmark/benchmark.h>

#include <vector>

#include "tw/foundation/CRC16.h"

static void BM_CalcCRC16_64KiB(benchmark::State& state) {
    std::vector<unsigned char> data(64 * 1024);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 131 + 7);
    for (auto _ : state) benchmark::DoNotOptimize(tw::foundation::CalcCRC16(data.data(), data.size(), 0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_CalcCRC16_64KiB);
