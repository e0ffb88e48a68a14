// The connection part of line sessions: a direct serial line answered over a
// socat pty pair, and the retry timing and reporting of failed set-ups.
#include <gtest/gtest.h>

#include <string>

#include "../../comm/tests/transport_support.h"
#include "tw/comm/CSerPipe.h"
#include "tw/comm/CSerWin.h"
#include "tw/comm/CSessMdm.h"
#include "tw/comm/Transports.h"
#include "tw/kernel/Log.h"
#include "tw/platform/Clock.h"
#include "tw/sessions/LineConnector.h"
#include "tw/sessions/LineSessions.h"

namespace tw::sessions {
namespace {

// Steps a LineConnector by hand and checks when it connects, waits or fails. A serial line is
// joined over a pty pair within this process, a pipe by a forked child, and a port that does not
// exist gives repeated failures. LineEnv installs the transports, replaces the clock with one that
// moves when a test advances it, and collects the console text. Each test creates its LineEnv
// before its connector, so the connector is destroyed while that environment still stands.
struct LineEnv {
    platform::ManualClock clock{978307200};
    // Declared after clock because it refers to it: members are built in this order and destroyed
    // in reverse.
    platform::ScopedClock scope{clock};
    std::string console;
    LineEnv() {
        comm::InstallTransports();
        kernel::SetConsoleSink([](const char* text, void* ctx) { *static_cast<std::string*>(ctx) += text; }, &console);
        kernel::SetErrorLogging(0);
    }
    ~LineEnv() {
        // The sink holds the address of console, so it must be removed before that member is
        // destroyed.
        kernel::SetConsoleSink(nullptr, nullptr);
        kernel::SetErrorLogging(1);
    }
    int Count(const std::string& text) const {
        int n = 0;
        // The search resumes one character after each match, so overlapping matches count too:
        // "aa" is found twice in "aaa".
        for (auto at = console.find(text); at != std::string::npos; at = console.find(text, at + 1)) ++n;
        return n;
    }
};

int DevFd(comm::CTWP* t) {
    // The descriptor is reached through the session and its device. A link that is missing or of
    // another kind at either step gives -1.
    auto* s = t ? dynamic_cast<comm::CSessMdm*>(t->Session()) : nullptr;
    auto* w = s ? dynamic_cast<comm::CSerWin*>(s->Device()) : nullptr;
    return w ? w->Fd() : -1;
}

TEST(LineConnector, DirectSerialLineAnswersACaller) {
    LineEnv env;
    char tmpl[] = "/tmp/twlXXXXXX";
    std::string dir = mkdtemp(tmpl);
    comm::test::Child socat;
    // Waiting for the transfer loop makes sure both pty links exist before either end opens its
    // port.
    ASSERT_TRUE(socat.Start({"/usr/bin/socat", "-d", "-d", "pty,raw,echo=0,link=" + dir + "/a",
                             "pty,raw,echo=0,link=" + dir + "/b"}) &&
                socat.WaitFor("starting data transfer loop"))
        << socat.LastLine();

    std::string file = "SESSID 1 PORT \"" + dir + "/a\" CONNTYPE 4 CONFIG 115200";
    SessionDescription d = ParseSessionFile(file.c_str());
    // The file names no script, so the set-up text gets ORIG 0 and this end answers; the caller's
    // own keys say ORIG 1.
    std::string setup = BuildConnectText(d, file, false);
    LineConnector server(kConnSerial, setup, false);

    comm::LinkSettings s;
    std::string keys = "PORT \"" + dir + "/b\" MODEM 0 ORIG 1 CONFIG 115200";
    s.keys1 = keys.c_str();
    std::unique_ptr<comm::CTWP> caller;
    ASSERT_EQ(comm::CreateTWPConnection(caller, 4, s, {}, 0), 0);

    // Both ends live in this thread, so each round must drive both. Only the caller's descriptor
    // is waited on, because the server's line stays inside the connector until Take.
    ASSERT_TRUE(comm::test::PumpUntil(
        [&] {
            caller->Idle();
            return server.Step() == LineConnector::kConnected;
        },
        [&] { return std::vector<int>{DevFd(caller.get())}; }))
        << "waited for the server's line to connect";
    std::unique_ptr<comm::CTWP> line = server.Take();
    ASSERT_TRUE(line);
    EXPECT_EQ(server.Failures(), 0);
    auto fds = [&] { return std::vector<int>{DevFd(caller.get()), DevFd(line.get())}; };
    EXPECT_EQ(comm::test::Converse(*caller, *line, 40, fds, [&] { env.clock.AdvanceTicks(1); }), "");
    // Both lines close before socat stops, and the links go before the directory, since rmdir
    // removes only an empty one.
    line.reset();
    caller.reset();
    socat.Stop();
    for (const char* leaf : {"/a", "/b"}) unlink((dir + leaf).c_str());
    rmdir(dir.c_str());
}

// The local pipe: a client in a second process joins the server's end.
TEST(LineConnector, PipeTakesAClientFromAnotherProcess) {
    LineEnv env;
    // The number is derived from the process ID to keep concurrent runs apart: process 12345 gives
    // 200000 + 23450...
    const int pipeNum = 200000 + (getpid() % 100000) * 10;
    std::string setup = "CONNTYPE 15 SESSID 3 MODEM 0 PIPENUM " + std::to_string(pipeNum) + " ORIG 0";
    LineConnector server(kConnPipe, setup, false);
    // The server's end is open before the client looks for it.
    ASSERT_EQ(server.Step(), LineConnector::kWaiting);
    ASSERT_EQ(server.Failures(), 0);

    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit or a signal, so it never runs the parent's test cleanup or
    // reports results of its own.
    if (child == 0) {
        std::string keys = "MODEM 0 PIPENUM " + std::to_string(pipeNum) + " ORIG 1";
        comm::LinkSettings s;
        s.keys1 = keys.c_str();
        std::unique_ptr<comm::CTWP> caller;
        if (comm::CreateTWPConnection(caller, kConnPipe, s, {}, 0) != 0) _exit(3);
        // Runs until the test ends it.
        for (;;) {
            if (caller->Idle()) _exit(4);
            comm::test::WaitReadable({comm::CSerPipe::WakeFd()}, 5);
        }
    }
    bool connected = comm::test::PumpUntil([&] { return server.Step() == LineConnector::kConnected; },
                                           [&] { return std::vector<int>{comm::CSerPipe::WakeFd()}; });
    // The child is killed and reaped before the assertion, so a failed join leaves no process
    // behind.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(connected) << "waited for the pipe client to join";
    EXPECT_TRUE(server.Take());
    EXPECT_EQ(server.Failures(), 0);
}

TEST(LineConnector, FailedSetUpsRetryEveryFourSecondsAndReportTheFiftieth) {
    struct Case {
        bool modem;
        int notice;
    } cases[] = {{false, 1180}, {true, 1170}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modem ? "modem line" : "direct line");
        LineEnv env;
        LineConnector line(kConnSerial, "PORT \"/nonexistent-tw/tty\" MODEM 0 ORIG 0", c.modem);
        std::vector<int> notices;
        line.onReportedFailure = [&](int text) { notices.push_back(text); };
        ASSERT_EQ(line.Step(), LineConnector::kFailed);
        EXPECT_EQ(line.RetryAt(), platform::NowTicks() + LineConnector::kRetryTicks);
        for (int n = 2; n <= 60; ++n) {
            // One tick short of the delay must still wait, and the next tick must try again, which
            // pins the retry time exactly.
            env.clock.AdvanceTicks(LineConnector::kRetryTicks - 1);
            ASSERT_EQ(line.Step(), LineConnector::kWaiting) << "try " << n << " came early";
            env.clock.AdvanceTicks(1);
            ASSERT_EQ(line.Step(), LineConnector::kFailed);
            ASSERT_EQ(line.Failures(), n);
            // No notice is expected up to the 49th failure and one from the 50th on, so the ten
            // further failures must not repeat it.
            EXPECT_EQ(notices.size(), n < 50 ? 0u : 1u);
        }
        EXPECT_EQ(notices, std::vector<int>{c.notice});
        EXPECT_EQ(env.Count("Init session"), 1);
    }
}

}  // namespace
}  // namespace tw::sessions
