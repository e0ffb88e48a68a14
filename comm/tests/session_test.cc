/*
 * Exercises the dial script, modem configuration, status and hangup of a CSessMdm session sitting
 * under a CTWP connection. The tests call Idle to move the session on and advance the clock by
 * hand, so script waits are measured in ticks they control. Feed puts bytes on the wire and Take
 * collects what the session sent. State is checked on both layers, the connection's and the
 * session's.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CommTestSupport.h"
#include "tw/comm/CSessMdm.h"
#include "tw/comm/CTWP.h"

namespace tw::comm {
namespace {

using test::CommEnv;
using test::Devices;
using test::Feed;
using test::Take;

std::unique_ptr<CTWP> Make(const char* keys, const char* script, const char* modem = nullptr) {
    LinkSettings s;
    s.keys1 = keys;
    s.script = script;
    s.modemText = modem;
    std::unique_ptr<CTWP> t;
    EXPECT_EQ(CreateTWPConnection(t, 4, s, {}, 0), 0);
    return t;
}

// The cast is unchecked, so it holds only for a connection whose session really is a CSessMdm.
CSessMdm& Session(CTWP& t) { return *static_cast<CSessMdm*>(t.Session()); }

std::string Text(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

TEST(DialScript, RunsWithoutAModemThenStartsTheLink) {
    CommEnv env;
    Devices devices;
    auto t = Make("MODEM 0 ORIG 1",
                  "send 'ATDT555\\r' / dial\r\n"
                  "\r\n"
                  "WAITFOR -t300 BUSY connect\r\n"
                  "bogus words here\r\n"
                  "DELAY 5\r\n"
                  "DISPLAY -d ready now\r\n");
    ASSERT_TRUE(t);
    EXPECT_EQ(Session(*t).State(), kMdmScript) << "the script starts at once";
    std::string sent;
    // The clock stands still here, so none of WAITFOR's 300 ticks are used up while the SEND
    // output is collected. The text after the slash is a script comment and must not reach the
    // wire.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(t->Idle(), 0);
        sent += Text(Take(*devices.wire, 1));
    }
    EXPECT_EQ(sent, "ATDT555\r");
    // Waiting: the pattern CONNECT (stored in capitals) is found in CONCONNECT.
    Feed(*devices.wire, 0, {'C', 'O', 'N', 'c', 'o', 'n', 'n', 'e', 'c', 't'});
    // At most 200 ticks pass, fewer than WAITFOR's 300, so the wait must end by a match and not by
    // its timeout.
    int steps = 0;
    for (; steps < 200 && Session(*t).State() != kMdmNegotiating; ++steps) {
        ASSERT_EQ(t->Idle(), 0);
        env.clock.AdvanceTicks(1);
    }
    EXPECT_EQ(Session(*t).State(), kMdmNegotiating);
    EXPECT_TRUE(env.Logged("TWP: Script: Unknown command: BOGUS"));
    EXPECT_TRUE(env.Logged("\t$ ready"));
    EXPECT_TRUE(env.Logged("\t$ now"));
    // The request of the parameter exchange is on the wire.
    auto req = Take(*devices.wire, 1);
    ASSERT_EQ(req.size(), 8u + kParamsRequestSize);
    EXPECT_EQ(req[3], kParamsType);
}

TEST(DialScript, WaitForTimesOut) {
    CommEnv env;
    Devices devices;
    auto t = Make("MODEM 0", "WAITFOR -t50 OK\r");
    Result r = 0;
    int ticks = 0;
    // The count includes the Idle call that fails: a timeout seen after 50 clock advances gives
    // 51.
    for (; ticks < 200 && r == 0; ++ticks) {
        r = t->Idle();
        env.clock.AdvanceTicks(1);
    }
    EXPECT_EQ(r, kScriptTimeout);
    EXPECT_GE(ticks, 50);
    EXPECT_LE(ticks, 55);
}

TEST(ModemSession, ConfigurationByKindAndDescription) {
    CommEnv env;
    {
        Devices devices;
        auto t = Make("MODEM 1", nullptr);
        EXPECT_EQ(Session(*t).State(), kMdmReset);
        EXPECT_EQ(t->Idle(), 0) << "the modem dialogue starts with the reset";
    }
    {
        Devices devices;
        // An empty STDSER in the modem description means no modem.
        auto t = Make("MODEM 1", nullptr, "STDSER '' MDELAY 10");
        EXPECT_EQ(Session(*t).State(), kMdmStartLink);
        EXPECT_EQ(Session(*t).Keys().modem, 0);
    }
    {
        Devices devices;
        // TCP and pipe kinds never use a modem.
        LinkSettings s;
        s.keys1 = "MODEM 1 ORIG 0";
        std::unique_ptr<CTWP> t;
        ASSERT_EQ(CreateTWPConnection(t, 8, s, {}, 0), 0);
        EXPECT_EQ(Session(*t).State(), kMdmStartLink);
    }
    // Kind 2 is refused, and stepping the session after that failed Open reports the same error.
    CSessMdm bare;
    EXPECT_EQ(bare.Open(2, {}, 0), kBadConnectionKind);
    EXPECT_EQ(bare.Step(), kBadConnectionKind);
}

TEST(ModemSession, StatusAndHangup) {
    CommEnv env;
    Devices devices;
    auto t = Make("MODEM 0 ORIG 0", nullptr);
    std::int32_t flags = 0;
    EXPECT_EQ(t->Poll(flags, nullptr), 0);
    EXPECT_EQ(t->State(), kTWPConnecting);
    // With ORIG 0 one Idle is enough to connect although nothing was fed; the ORIG 1 session of
    // the script test sends its request and is then still negotiating.
    t->Idle();
    LinkStatusRecord rec;
    EXPECT_EQ(t->Session()->GetStatus(flags, &rec), 0);
    EXPECT_EQ(flags & 1, 1);
    EXPECT_EQ(int(rec.state), int(kMdmConnected));
    t->Poll(flags, nullptr);
    EXPECT_EQ(t->State(), kTWPConnected);
    // Disconnect with nothing outstanding: hung up, then idle.
    t->Disconnect();
    t->Idle();
    EXPECT_EQ(t->State(), kTWPDisconnected);
    EXPECT_EQ(Session(*t).State(), kMdmHungUp);
    t->Idle();
    EXPECT_EQ(Session(*t).State(), kMdmIdle);
}

}  // namespace
}  // namespace tw::comm
