// Shared fixture of the kernel tests: a manual clock, a captured console and a
// fresh task table for every test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "KernelClock.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/Task.h"

namespace tw::kernel {

class KernelTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetKernelTime(&clock);
        SetConsoleSink([](const char* text, void* ctx) { *static_cast<std::string*>(ctx) += text; },
                       &console);
        TaskTimerInit(0, &currentSession, 0);
        // Idle rounds move the manual clock to the next wake-up instead of waiting.
        SetIdleWaitHook(
            [](std::uint64_t wake, void* ctx) {
                auto* self = static_cast<KernelTest*>(ctx);
                ++self->idleWaits;
                if (wake != ~std::uint64_t(0) && wake > self->clock.Ticks())
                    self->clock.SetTicks(wake);
            },
            this);
    }
    void TearDown() override {
        EXPECT_TRUE(TaskKernelReset());
        SetIdleWaitHook(nullptr, nullptr);
        SetConsoleSink(nullptr, nullptr);
        SetKernelTime(nullptr);
        currentSession = nullptr;
    }
    // Runs the scheduler until every task has ended.
    void RunAll() {
        TaskSchedEnable();
        TaskYield();
        TaskSchedDisable();
    }

    ManualTime clock;
    std::string console;
    int idleWaits = 0;
};

}  // namespace tw::kernel
