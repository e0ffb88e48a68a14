// Cost of one task switch through the kernel, beside a bare switch of the context
// primitive it is built on, measured in the same run: the kernel's yield should
// stay within 1.2 times the bare yield.
#include <benchmark/benchmark.h>

#include <boost/context/detail/fcontext.hpp>
#include <sys/mman.h>

#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/Task.h"

namespace fc = boost::context::detail;
using namespace tw::kernel;

namespace {

bool gStop = false;
long gSwitches = 0;

std::int32_t Spinner(std::int32_t) {
    while (!gStop) {
        ++gSwitches;
        TaskYield();
    }
    return 0;
}

struct Driver {
    benchmark::State* state;
};
Driver gDriver;

// Task 0 drives the benchmark loop; task 1 only yields back.
std::int32_t Runner(std::int32_t) {
    for (auto _ : *gDriver.state) TaskYield();  // two switches: to task 1 and back
    gStop = true;
    return 0;
}

void BM_KernelTaskYield(benchmark::State& state) {
    TaskTimerInit(0, &currentSession, 0);
    gStop = false;
    gDriver.state = &state;
    TaskCreate(20000, Runner, nullptr, 0, nullptr);
    TaskCreate(20000, Spinner, nullptr, 0, nullptr);
    TaskSchedEnable();
    TaskYield();
    TaskSchedDisable();
    TaskKernelReset();
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_KernelTaskYield);


void Bouncer(fc::transfer_t t) {
    for (;;) t = fc::jump_fcontext(t.fctx, nullptr);
}

void BM_BareContextSwitch(benchmark::State& state) {
    const std::size_t size = 256 * 1024;
    void* stack = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    fc::fcontext_t other = fc::make_fcontext(static_cast<char*>(stack) + size, size, Bouncer);
    for (auto _ : state) {
        fc::transfer_t t = fc::jump_fcontext(other, nullptr);  // there and back: two switches
        other = t.fctx;
    }
    munmap(stack, size);
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_BareContextSwitch);

// The same primitive used the way tasks use a switch: each side calls one yield
// routine, so the return after each switch goes to a different caller than the
// processor predicts. This is the fair reference for the kernel's TaskYield.
fc::fcontext_t gOther;
__attribute__((noinline)) void BareYield() {
    fc::transfer_t t = fc::jump_fcontext(gOther, nullptr);
    gOther = t.fctx;
}
volatile long gBounces = 0;
void YieldingBouncer(fc::transfer_t t) {
    gOther = t.fctx;
    for (;;) {
        gBounces = gBounces + 1;
        BareYield();
    }
}

void BM_BareContextYield(benchmark::State& state) {
    const std::size_t size = 256 * 1024;
    void* stack = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    gOther = fc::make_fcontext(static_cast<char*>(stack) + size, size, YieldingBouncer);
    for (auto _ : state) BareYield();
    munmap(stack, size);
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_BareContextYield);

}  // namespace
