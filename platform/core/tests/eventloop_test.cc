#include "tw/platform/EventLoop.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <vector>

#include "tw/platform/Signals.h"

using namespace tw::platform;

namespace {

struct LoopTest : ::testing::Test {
    LoopTest() { clock.AdvanceMs(1000); }
    ManualClock clock;
    EventLoop loop{clock};
};

TEST_F(LoopTest, PostedMessagesComeOutInOrderAndGoToTheirTarget) {
    std::vector<std::uint32_t> seen;
    WindowHandle w = loop.AddWindow([&](const Message& m) {
        seen.push_back(m.code);
        return std::intptr_t(m.code + 1);
    });
    ASSERT_NE(w, 0u);
    std::vector<std::uint32_t> thread;
    loop.SetThreadHandler([&](const Message& m) {
        thread.push_back(m.code);
        return 0;
    });
    loop.Post(w, kMsgUser + 1);
    loop.Post(0, kMsgUser + 2);
    loop.Post(w, kMsgUser + 3, 7, -9);
    loop.Post(w + 1000, kMsgUser + 4);  // unknown target: dropped at dispatch
    loop.PostQuit(42);

    Message m;
    ASSERT_TRUE(loop.PeekMessage(m, PeekMode::kKeep));
    EXPECT_EQ(m.code, kMsgUser + 1u);
    EXPECT_EQ(loop.QueuedCount(), 5u);
    // A filtered peek skips ahead and leaves the others in order.
    ASSERT_TRUE(loop.PeekMessage(m, PeekMode::kRemove, kMsgUser + 3, kMsgUser + 3));
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_EQ(m.lParam, -9);
    EXPECT_EQ(m.time, 1000u);
    EXPECT_EQ(loop.Dispatch(m), std::intptr_t(kMsgUser + 4));
    EXPECT_FALSE(loop.PeekMessage(m, PeekMode::kKeep, kMsgTimer, kMsgTimer));

    EXPECT_EQ(loop.Run(), 42);
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{kMsgUser + 3, kMsgUser + 1}));
    EXPECT_EQ(thread, (std::vector<std::uint32_t>{kMsgUser + 2}));
    EXPECT_EQ(loop.QueuedCount(), 0u);
    EXPECT_FALSE(loop.PeekMessage(m, PeekMode::kRemove));
}

TEST_F(LoopTest, CommEventIsNeverQueuedTwiceForOneWindow) {
    WindowHandle a = loop.AddWindow([](const Message&) { return 0; });
    WindowHandle b = loop.AddWindow([](const Message&) { return 0; });
    EXPECT_TRUE(loop.Post(a, kMsgCommEvent, 0, 1));
    EXPECT_FALSE(loop.Post(a, kMsgCommEvent, 0, 2));
    EXPECT_TRUE(loop.Post(b, kMsgCommEvent, 0, 2));
    EXPECT_TRUE(loop.Post(a, kMsgUser));
    EXPECT_TRUE(loop.Post(a, kMsgUser));  // other messages may repeat
    EXPECT_EQ(loop.QueuedCount(), 4u);
    Message m;
    ASSERT_TRUE(loop.GetMessage(m));
    EXPECT_EQ(m.code, kMsgCommEvent);
    EXPECT_EQ(m.lParam, 1);  // the first one stays
    // Once taken, the next wake-up is queued again.
    EXPECT_TRUE(loop.Post(a, kMsgCommEvent, 0, 2));
}

TEST_F(LoopTest, TimersFireOnTheInjectedClock) {
    int calls = 0;
    WindowHandle w = loop.AddWindow([&](const Message& m) {
        if (m.code == kMsgTimer && m.wParam == 5) ++calls;
        return 0;
    });
    EXPECT_EQ(loop.SetTimer(w, 5, 100), 5u);
    EXPECT_EQ(loop.SetTimer(w + 4000, 1, 100), 0u);  // unknown window
    EXPECT_EQ(loop.NextTimerDelay(), 100);
    Message m;
    clock.AdvanceMs(99);
    EXPECT_FALSE(loop.PeekMessage(m, PeekMode::kRemove));
    clock.AdvanceMs(1);
    ASSERT_TRUE(loop.PeekMessage(m, PeekMode::kRemove));
    EXPECT_EQ(m.code, kMsgTimer);
    EXPECT_EQ(m.window, w);
    loop.Dispatch(m);
    EXPECT_EQ(calls, 1);

    // Several periods without taking: one message waits, not several.
    clock.AdvanceMs(1000);
    EXPECT_TRUE(loop.PeekMessage(m, PeekMode::kKeep));
    clock.AdvanceMs(1000);
    EXPECT_TRUE(loop.PeekMessage(m, PeekMode::kKeep));
    EXPECT_EQ(loop.QueuedCount(), 1u);

    // Killing the timer drops its waiting message.
    EXPECT_TRUE(loop.KillTimer(w, 5));
    EXPECT_FALSE(loop.KillTimer(w, 5));
    EXPECT_EQ(loop.QueuedCount(), 0u);
    EXPECT_EQ(loop.NextTimerDelay(), -1);
}

TEST_F(LoopTest, WaitsMoveTheManualClockInsteadOfSleeping) {
    std::vector<std::int64_t> fired;
    loop.SetTimer(0, 1, 250, [&](WindowHandle, std::uintptr_t id) { fired.push_back(clock.NowMs()); });
    Message m;
    // GetMessage would block until the timer: it returns at once, the
    // clock standing at the timer's moment.
    ASSERT_TRUE(loop.GetMessage(m));
    EXPECT_EQ(m.code, kMsgTimer);
    EXPECT_EQ(clock.NowMs(), 1250);
    loop.Dispatch(m);
    EXPECT_EQ(fired, (std::vector<std::int64_t>{1250}));

    // WaitForWork ends at its limit when the timer is later...
    EXPECT_FALSE(loop.WaitForWork(100));
    EXPECT_EQ(clock.NowMs(), 1350);
    // ...and at the timer when it comes first.
    EXPECT_TRUE(loop.WaitForWork(1000));
    EXPECT_EQ(clock.NowMs(), 1500);
    // Work already queued: no wait at all.
    EXPECT_TRUE(loop.WaitForWork(1000));
    EXPECT_EQ(clock.NowMs(), 1500);
    loop.KillTimer(0, 1);
    EXPECT_FALSE(loop.WaitForWork(0));
    EXPECT_FALSE(loop.WaitForWork(40));
    EXPECT_EQ(clock.NowMs(), 1540);
}

TEST_F(LoopTest, RemovingAWindowDropsItsMessagesAndTimers) {
    WindowHandle w = loop.AddWindow([](const Message&) { return 0; });
    WindowHandle keep = loop.AddWindow([](const Message&) { return 0; });
    loop.SetTimer(w, 1, 10);
    loop.Post(w, kMsgUser);
    loop.Post(keep, kMsgUser);
    EXPECT_TRUE(loop.RemoveWindow(w));
    EXPECT_FALSE(loop.RemoveWindow(w));
    EXPECT_FALSE(loop.IsWindow(w));
    EXPECT_EQ(loop.QueuedCount(), 1u);
    EXPECT_EQ(loop.NextTimerDelay(), -1);
}

// Descriptors of each kind the programs watch: pipes (standard input),
// sockets and terminals.
TEST_F(LoopTest, WatchedDescriptorsRunTheirCallbacks) {
    struct Kind {
        const char* name;
        int readFd, writeFd;
    };
    std::vector<Kind> kinds;
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    kinds.push_back({"pipe", p[0], p[1]});
    int s[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, s), 0);
    kinds.push_back({"socket", s[0], s[1]});
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    kinds.push_back({"tty", slave, master});

    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        std::string got;
        loop.WatchFd(k.readFd, kFdReadable, [&](int fd, unsigned ev) {
            ASSERT_TRUE(ev & kFdReadable);
            char buf[64];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) got.append(buf, size_t(n));
            loop.Post(0, kMsgCommEvent, 0, 2);
        });
        Message m;
        EXPECT_FALSE(loop.PeekMessage(m, PeekMode::kRemove));
        ASSERT_EQ(write(k.writeFd, "hi\n", 3), 3);
        // A blocking wait wakes for the descriptor.
        ASSERT_TRUE(loop.GetMessage(m));
        EXPECT_EQ(m.code, kMsgCommEvent);
        EXPECT_EQ(got.substr(0, 2), "hi");
        EXPECT_TRUE(loop.UnwatchFd(k.readFd));
        EXPECT_FALSE(loop.UnwatchFd(k.readFd));
    }
    // Writable interest and hang-up.
    unsigned last = 0;
    loop.WatchFd(s[1], kFdWritable, [&](int, unsigned ev) { last = ev; });
    Message m;
    loop.PeekMessage(m, PeekMode::kRemove);
    EXPECT_TRUE(last & kFdWritable);
    EXPECT_TRUE(loop.SetFdEvents(s[1], kFdReadable));
    close(s[0]);
    last = 0;
    loop.PeekMessage(m, PeekMode::kRemove);
    EXPECT_TRUE(last & (kFdHangup | kFdReadable));
    loop.UnwatchFd(s[1]);
    for (int fd : {p[0], p[1], s[1], master, slave}) close(fd);
}

// A library that reads its descriptor ahead (events queued while it waited for a
// reply) leaves that descriptor quiet: the wait still serves what it holds.
TEST_F(LoopTest, InputHeldByAWatchedSourceIsServedThoughItsDescriptorStaysQuiet) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    int held = 2;  // items the source read ahead
    int served = 0;
    loop.WatchFd(
        p[0], kFdReadable,
        [&](int, unsigned ev) {
            EXPECT_TRUE(ev & kFdReadable);
            if (held > 0) --held, ++served;
            loop.Post(0, kMsgCommEvent, 0, served);
        },
        [&] { return held > 0; });
    for (int want = 1; want <= 2; ++want) {
        std::uint64_t before = loop.Now();
        ASSERT_TRUE(loop.WaitForWork(5000)) << "the held item " << want << " was not served";
        EXPECT_EQ(loop.Now(), before);  // at once, not after the time-out
        Message m;
        ASSERT_TRUE(loop.PeekMessage(m, PeekMode::kRemove));
        EXPECT_EQ(m.lParam, want);
    }
    // Nothing held and nothing written: the wait runs its full time.
    std::uint64_t before = loop.Now();
    EXPECT_FALSE(loop.WaitForWork(5000));
    EXPECT_EQ(loop.Now(), before + 5000);
    EXPECT_EQ(served, 2);
    loop.UnwatchFd(p[0]);
    close(p[0]);
    close(p[1]);
}

TEST(LoopSignals, TermAndIntBecomeShutdownRequests) {
    SystemClock clock;
    EventLoop loop(clock);
    ASSERT_TRUE(InstallShutdownSignals(loop));
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        // Another process sends the signal while the loop is blocked in its
        // wait with nothing else to wake it.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            kill(getppid(), sig);
            _exit(0);
        }
        Message m;
        ASSERT_TRUE(loop.GetMessage(m));
        EXPECT_EQ(m.code, kMsgShutdownRequest);
        EXPECT_EQ(m.wParam, std::uintptr_t(sig));
        EXPECT_TRUE(loop.ShutdownRequested());
        waitpid(child, nullptr, 0);
        // One request gives one message, however often it is peeked for.
        EXPECT_FALSE(loop.PeekMessage(m, PeekMode::kRemove));
        loop.ClearShutdownRequest();
        EXPECT_FALSE(loop.ShutdownRequested());
    }
    // SIGPIPE does not end the process: the write fails instead.
    int s[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, s), 0);
    close(s[0]);
    EXPECT_EQ(write(s[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(s[1]);
    RemoveShutdownSignals();
}

}  // namespace
