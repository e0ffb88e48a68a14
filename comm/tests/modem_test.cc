// The modem dialogue against a fake modem on a pseudo-terminal (a small
// script that answers AT commands), and the classification of responses.
#include <gtest/gtest.h>

#include <poll.h>

#include <functional>
#include <memory>
#include <string>

#include "CommTestSupport.h"
#include "SerialSpeed.h"
#include "transport_support.h"
#include "tw/comm/CSerWin.h"
#include "tw/comm/CSessMdm.h"
#include "tw/comm/CSessWTCP.h"
#include "tw/comm/CTWP.h"
#include "tw/comm/ModemDialogue.h"
#include "tw/comm/TcpListener.h"
#include "tw/comm/Transports.h"

namespace tw::comm {
namespace {

using test::Child;
using test::CommEnv;
using test::PumpUntil;

const char* kDescription =
    "MDMRESET 'ATZ\\r' MDMINIT 'AT&F E1\\r' MDMDIAL 'ATD%s\\r' MDMTONE T MDMPULSE P "
    "MDMHUP 'ATH0\\r' MDMATT '+++' MDMANS 'ATA\\r' MDMOPT '' MSTO 30 MGTO 10";

struct Modem {
    Child child;
    std::string pty;
    bool Start(const std::vector<std::string>& flags = {}) {
        std::vector<std::string> argv = {"/usr/bin/python3", std::string(TW_SOURCE_DIR) + "/comm/tests/modem_fake.py"};
        argv.insert(argv.end(), flags.begin(), flags.end());
        if (!child.Start(argv) || !child.WaitFor("PTY ")) return false;
        pty = child.LastLine().substr(4);
        return true;
    }
};

struct ModemEnv : CommEnv {
    ModemEnv() { InstallTransports(); }
};

std::unique_ptr<CTWP> OpenModemLine(const Modem& m, const std::string& keys, Result* error = nullptr) {
    std::string all = "PORT \"" + m.pty + "\" MODEM 1 " + keys;
    LinkSettings s;
    s.keys1 = all.c_str();
    s.modemText = kDescription;
    std::unique_ptr<CTWP> t;
    Result r = CreateTWPConnection(t, 4, s, {}, 0);
    if (error) *error = r;
    return t;
}

CSessMdm& Sess(CTWP& t) { return *static_cast<CSessMdm*>(t.Session()); }
int DevFd(CTWP* t) {
    if (!t) return -1;
    if (auto* w = dynamic_cast<CSerWin*>(Sess(*t).Device())) return w->Fd();
    if (auto* c = dynamic_cast<CSerWTCP*>(Sess(*t).Device())) return c->Socket();
    return -1;
}

// Steps t until done() or an error, and returns the error. Time moves
// while the line is silent (and every few rounds, for a byte left unread),
// so that the modem's answers are never outrun by the session's time-outs.
Result Drive(CommEnv& env, CTWP& t, const std::function<bool()>& done, CTWP* other = nullptr) {
    for (int round = 0; round < 20000; ++round) {
        Result r = t.Idle();
        std::int32_t flags = 0;
        t.Poll(flags, nullptr);
        if (other) other->Idle();
        if (r) return r;
        if (done()) return 0;
        pollfd p{DevFd(&t), POLLIN, 0};
        if (poll(&p, 1, 30) == 0 || round % 8 == 0) env.clock.AdvanceTicks(1);
    }
    return 0;
}

// Steps t until its session reaches one of the states or fails.
Result StepUntil(CommEnv& env, CTWP& t, std::initializer_list<std::uint32_t> states, CTWP* other = nullptr) {
    return Drive(
        env, t,
        [&] {
            for (auto s : states)
                if (Sess(t).State() == s) return true;
            return false;
        },
        other);
}

TEST(ModemSession, DialsThroughFakeModemToListeningStackAndHangsUp) {
    ModemEnv env;
    TcpListener listener;
    ASSERT_EQ(listener.Open(0, 9, ""), 0);
    Modem modem;
    ASSERT_TRUE(modem.Start());
    Result r = 0;
    auto caller = OpenModemLine(modem, "PHONE " + std::to_string(listener.Port()), &r);
    ASSERT_EQ(r, 0);
    ASSERT_TRUE(caller);
    std::unique_ptr<CTWP> server;
    ASSERT_EQ(Drive(env, *caller, [&] {
                  listener.Accept(server);
                  return server != nullptr;
              }),
              0);
    ASSERT_TRUE(server);
    auto fds = [&] { return std::vector<int>{DevFd(caller.get()), DevFd(server.get())}; };
    EXPECT_EQ(test::Converse(*caller, *server, 150, fds, [&] { env.clock.AdvanceTicks(1); }), "");
    // CONNECT 9600 set the line to 9600.
    EXPECT_EQ(detail::GetLineRate(DevFd(caller.get())), 9600);

    // Hanging up: the hang-up command goes into the data stream unanswered,
    // the attention string brings the modem back, and the hang-up is
    // repeated until the modem says OK.
    ASSERT_EQ(caller->Disconnect(), 0);
    bool sawHangup = false, sawAttention = false;
    // The server is left alone, so that only the modem speaks.
    Result r2 = Drive(env, *caller, [&] {
        sawHangup |= Sess(*caller).State() == kMdmHangup;
        sawAttention |= Sess(*caller).State() == 4;
        return sawHangup && Sess(*caller).State() == kMdmIdle;
    });
    EXPECT_EQ(r2, 0);
    EXPECT_TRUE(sawHangup);
    EXPECT_TRUE(sawAttention);
    EXPECT_EQ(Sess(*caller).State(), kMdmIdle);
}

TEST(ModemSession, FailedCalls) {
    struct Case {
        const char* number;
        std::uint32_t state;
        Result result;
    } cases[] = {
        {"1", 10, 0},  // BUSY
        {"2", 13, 0},  // NO CARRIER
        {"4", 11, 0},  // NO DIALTONE
        {"3", 7 + 1, kModemError},
    };
    ModemEnv env;
    Modem modem;
    ASSERT_TRUE(modem.Start());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        auto t = OpenModemLine(modem, std::string("PHONE ") + c.number);
        ASSERT_TRUE(t);
        Result r = StepUntil(env, *t, {c.state == 8 ? 99u : c.state});
        EXPECT_EQ(r, c.result);
        if (!c.result) {
            EXPECT_EQ(Sess(*t).State(), c.state);
            std::int32_t flags = 0;
            LinkStatusRecord rec;
            Sess(*t).GetStatus(flags, &rec);
            EXPECT_EQ(rec.state, c.state);
        }
    }
}

TEST(ModemSession, AnswersARingAndTakesTheConnectSpeed) {
    ModemEnv env;
    Modem modem;
    ASSERT_TRUE(modem.Start({"--ring"}));
    auto t = OpenModemLine(modem, "ORIG 0");
    ASSERT_TRUE(t);
    EXPECT_EQ(StepUntil(env, *t, {kMdmConnected}), 0);
    EXPECT_EQ(Sess(*t).State(), kMdmConnected);
    // CONNECT 38400: speed code 6 on the line.
    EXPECT_EQ(detail::GetLineRate(DevFd(t.get())), 38400);
}

TEST(ModemSession, SilentModemGetsTheAttentionStringFirst) {
    ModemEnv env;
    Modem modem;
    ASSERT_TRUE(modem.Start({"--deaf"}));
    auto t = OpenModemLine(modem, "PHONE 1");
    ASSERT_TRUE(t);
    bool sawAttention = false;
    Result r = Drive(env, *t, [&] {
        sawAttention |= Sess(*t).State() == 4;
        return Sess(*t).State() == 10;
    });
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(sawAttention);
    EXPECT_EQ(Sess(*t).State(), 10u);
}

TEST(ModemResponses, Classification) {
    struct Case {
        const char* line;
        int code;
        int speed;  // connect speed code, -1 none
    } cases[] = {
        {"OK", 0, -1},          {"ok", 0, -1},           {"CONNECT", 1, 0},       {"CONNECT 9600", 12, 4},
        {"CONNECT 38400", 16, 6}, {"CONNECT 14400/ARQ", 25, 7}, {"RINGING", -1, -1}, {"RING", 2, -1},
        {"NO DIALTONE", 6, -1}, {"NO ANSWER", 8, -1},    {"NO CARRIER", 3, -1},   {"NOTHING", 3, -1},
        {"ATZ", -1, -1},        {"", -1, -1},            {"VOICE", -1, -1},       {"CARRIER 28800", 53, -1},
        {"CARRIER", 47, -1},    {"CARRIER 12345678", 54, -1}, {"10", 10, 2},      {"PROTOCOL: LAPM", 77, -1},
        {"BUSY", 7, -1},        {"ERROR", 4, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClassifyModemResponse(c.line), c.code) << c.line;
        EXPECT_EQ(ConnectSpeedCode(ClassifyModemResponse(c.line)), c.speed) << c.line;
    }
    // Description texts are data, never formats.
    EXPECT_EQ(FormatModemCommand("ATD%s\r", "T5551234"), "ATDT5551234\r");
    EXPECT_EQ(FormatModemCommand("AT%n%x%%%s%s", "Q"), "AT%n%x%Q%s");
    EXPECT_EQ(FormatModemCommand("ATD%s", std::string(300, '9')).size(), 151u);
}

}  // namespace
}  // namespace tw::comm
