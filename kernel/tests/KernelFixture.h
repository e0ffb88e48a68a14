// Shared fixture of the kernel tests: a manual clock, a captured console and a
// fresh task table for every test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Doubles.h"
#include "KernelClock.h"
#include "tw/kernel/ServerState.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/Task.h"
#include "tw/foundation/Console.h"
#include "tw/platform/EventLoop.h"

namespace tw::kernel {

class KernelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A server run leaves its console (with the slice timer) and its quit
        // message in the process's loop; an idle round that finds a message
        // waiting returns at once, so every test starts on an empty loop.
        foundation::ConsoleClose();
        platform::Message left;
        while (platform::EventLoop::Main().PeekMessage(left, platform::PeekMode::kRemove)) {
        }
        platform::EventLoop::Main().ClearShutdownRequest();
        SetConsoleSink([](const char* text, void* ctx) { *static_cast<std::string*>(ctx) += text; },
                       &console);
        TaskTimerInit(0, &currentSession, 0);
        SetSessionServices(&sessions);
        SetTransferServices(&transfer);
        SetMessageLookup([](int list, int index, char* out, std::size_t size) {
            std::snprintf(out, size, "L%d/%d", list, index);
        });
        SetErrorLogging(0);
        serverRunning = 1;
        // Idle rounds move the manual clock to the next wake-up instead of waiting.
        SetIdleWaitHook(
            [](std::uint64_t wake, void* ctx) {
                auto* self = static_cast<KernelTest*>(ctx);
                ++self->idleWaits;
                std::uint64_t now = std::uint64_t(self->clock.Ticks());
                if (wake != ~std::uint64_t(0) && wake > now)
                    self->clock.AdvanceTicks(std::int64_t(wake - now));
            },
            this);
    }
    void TearDown() override {
        EXPECT_TRUE(TaskKernelReset());
        SetIdleWaitHook(nullptr, nullptr);
        SetConsoleSink(nullptr, nullptr);
        SetSessionServices(nullptr);
        SetTransferServices(nullptr);
        SetMessageLookup(nullptr);
        SetErrorLogging(1);
        SetDebugLevel(2);
        serverRunning = 0;
        currentSession = nullptr;
    }
    // Runs the scheduler until every task has ended.
    void RunAll() {
        TaskSchedEnable();
        TaskYield();
        TaskSchedDisable();
    }

    platform::ManualClock clock;
    platform::ScopedClock useClock{clock};
    std::string console;
    FakeSessions sessions;
    FakeTransfer transfer;
    int idleWaits = 0;
};

}  // namespace tw::kernel
