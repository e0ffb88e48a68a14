// The serial port on pseudo-terminals joined by socat: the serial-framed
// stack end to end, a serial client reaching a TCP server through a real
// pty-to-TCP relay, carrier loss when the line goes, and the port's rules.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "CommTestSupport.h"
#include "SerialSpeed.h"
#include "transport_support.h"
#include "tw/comm/CSerWin.h"
#include "tw/comm/CSessMdm.h"
#include "tw/comm/CSessWTCP.h"
#include "tw/comm/CTWP.h"
#include "tw/comm/TcpListener.h"
#include "tw/comm/TransportErrors.h"
#include "tw/comm/Transports.h"

namespace tw::comm {
namespace {

using test::Child;
using test::CommEnv;
using test::AcceptCaller;
using test::PumpUntil;

struct SerialEnv : CommEnv {
    std::string dir;
    SerialEnv() {
        InstallTransports();
        char tmpl[] = "/tmp/twsXXXXXX";  // port names hold 19 characters
        dir = mkdtemp(tmpl);
    }
    ~SerialEnv() {
        for (const char* leaf : {"/a", "/b", "/c"}) unlink((dir + leaf).c_str());
        rmdir(dir.c_str());
    }
    // A pair of joined pseudo-terminals at dir/a and dir/b.
    bool StartPair(Child& socat) {
        return socat.Start({"/usr/bin/socat", "-d", "-d", "pty,raw,echo=0,link=" + dir + "/a",
                            "pty,raw,echo=0,link=" + dir + "/b"}) &&
               socat.WaitFor("starting data transfer loop");
    }
};

int DevFd(CTWP* t) {
    auto* s = t ? dynamic_cast<CSessMdm*>(t->Session()) : nullptr;
    if (!s || !s->Device()) return -1;
    if (auto* w = dynamic_cast<CSerWin*>(s->Device())) return w->Fd();
    if (auto* c = dynamic_cast<CSerWTCP*>(s->Device())) return c->Socket();
    return -1;
}

std::unique_ptr<CTWP> OpenLine(int kind, const std::string& keys, Result* error = nullptr) {
    LinkSettings s;
    s.keys1 = keys.c_str();
    std::unique_ptr<CTWP> t;
    Result r = CreateTWPConnection(t, kind, s, {}, 0);
    if (error) *error = r;
    return t;
}

TEST(SerialTransport, FramedStackOverPtyPair) {
    SerialEnv env;
    Child socat;
    ASSERT_TRUE(env.StartPair(socat)) << socat.LastLine();
    auto a = OpenLine(4, "PORT \"" + env.dir + "/a\" MODEM 0 ORIG 1 CONFIG 115200");
    auto b = OpenLine(4, "PORT \"" + env.dir + "/b\" MODEM 0 ORIG 0 CONFIG 115200");
    ASSERT_TRUE(a && b);
    auto fds = [&] { return std::vector<int>{DevFd(a.get()), DevFd(b.get())}; };
    EXPECT_EQ(test::Converse(*a, *b, 400, fds, [&] { env.clock.AdvanceTicks(1); }), "");

    // The line goes: with carrier checking on, the link fails with 1061.
    static_cast<CSessMdm*>(a->Session())->Device()->Control(2);
    socat.KillAndReap();
    Result seen = 0;
    PumpUntil(
        [&] {
            std::uint8_t buf[kMaxMessage];
            int type = 0;
            bool packed = false;
            std::int32_t flags = 0;
            if (Result r = a->Idle()) seen = r;
            if (!seen) seen = a->Receive(type, buf, packed);
            if (!seen) seen = a->Poll(flags, nullptr);
            env.clock.AdvanceTicks(1);
            return seen != 0;
        },
        fds, "the link to fail after the line went");
    EXPECT_EQ(seen, kCarrierLost);
}

TEST(SerialTransport, SerialClientReachesTcpServerThroughRelay) {
    SerialEnv env;
    TcpListener listener;
    ASSERT_EQ(listener.Open(0, 9, ""), 0);
    Child socat;
    ASSERT_TRUE(socat.Start({"/usr/bin/socat", "-d", "-d", "pty,raw,echo=0,link=" + env.dir + "/c",
                             "TCP:127.0.0.1:" + std::to_string(listener.Port())}));
    ASSERT_TRUE(socat.WaitFor("starting data transfer loop")) << socat.LastLine();
    auto client = OpenLine(4, "PORT \"" + env.dir + "/c\" MODEM 0 CONFIG 6");
    ASSERT_TRUE(client);
    auto server = AcceptCaller(*client, listener, [&] { return std::vector<int>{DevFd(client.get())}; });
    ASSERT_TRUE(server);
    auto fds = [&] { return std::vector<int>{DevFd(client.get()), DevFd(server.get())}; };
    EXPECT_EQ(test::Converse(*client, *server, 300, fds, [&] { env.clock.AdvanceTicks(1); }), "");
}

TEST(SerialDevice, SpeedsAndPortNames) {
    struct Case {
        std::int32_t config, rate;
    } cases[] = {{115200, 115200}, {100000, 57600}, {7, 14400}, {6, 38400}, {0, 300},
                 {4, 9600},        {300000, 256000}, {5000, 5000}, {-3, 0}};
    for (auto c : cases) EXPECT_EQ(SerialRateForCode(c.config), c.rate) << c.config;

    EXPECT_EQ(SerialPortPath("/dev/ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(SerialPortPath("COM2"), "/dev/ttyS1");
    SetComPortPath(3, "/tmp/elsewhere");
    EXPECT_EQ(SerialPortPath("COM3"), "/tmp/elsewhere");
    SetComPortPath(3, "");
    EXPECT_EQ(SerialPortPath("COM3"), "/dev/ttyS2");
}

TEST(SerialDevice, PortRulesOnAPty) {
    SerialEnv env;
    Child socat;
    ASSERT_TRUE(env.StartPair(socat)) << socat.LastLine();
    CSerWin port;
    SetComPortPath(7, env.dir + "/a");
    LinkSettings s;
    s.keys1 = "PORT COM7 CONFIG 7";
    ASSERT_EQ(port.Open(s, 0), 0);
    SetComPortPath(7, "");
    // The configured code's rate is on the line.
    EXPECT_EQ(detail::GetLineRate(port.Fd()), 14400);
    EXPECT_EQ(port.SetSpeed(100000), 0);
    EXPECT_EQ(detail::GetLineRate(port.Fd()), 57600);
    EXPECT_EQ(port.SetSpeed(-1), kBadConnectionKind);
    // The port is ours alone.
    CSerWin second;
    std::string keys = "PORT \"" + env.dir + "/a\"";
    LinkSettings s2;
    s2.keys1 = keys.c_str();
    EXPECT_EQ(second.Open(s2, 0), kInUse);
    CSerWin missing;
    s2.keys1 = "PORT \"/nonexist/tty\"";  // a path is quoted: a bare \"/\" opens a comment
    EXPECT_EQ(missing.Open(s2, 0), kPortOpenFailed);

    // A read of 100 bytes that arrives as 30 and then 70 completes once,
    // after the 70; a second read meanwhile is refused.
    int far = open((env.dir + "/b").c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(far, 0);
    std::uint8_t in[100] = {}, out[100];
    for (int i = 0; i < 100; ++i) out[i] = std::uint8_t(200 - i);
    std::int32_t n = 100;
    ASSERT_EQ(port.Read(in, n), 0);
    ASSERT_EQ(write(far, out, 30), 30);
    PumpUntil([&] { return port.Idle() != 0 || in[29] == out[29]; }, [&] { return std::vector<int>{port.Fd()}; });
    EXPECT_EQ(*port.ReadStatusWord(), 1);
    std::uint8_t other[4];
    std::int32_t four = 4;
    EXPECT_EQ(port.Read(other, four), kNotSupported);
    ASSERT_EQ(write(far, out + 30, 70), 70);
    PumpUntil([&] { return port.Idle() != 0 || *port.ReadStatusWord() == 0; },
              [&] { return std::vector<int>{port.Fd()}; });
    EXPECT_EQ(*port.ReadStatusWord(), 0);
    EXPECT_EQ(std::memcmp(in, out, 100), 0);
    close(far);

    // With the relay stopped the line fills and a write stays pending:
    // Control 4 leaves it, any other code discards it first.
    socat.Kill(SIGSTOP);
    std::vector<std::uint8_t> bulk(256 * 1024, 0x55);
    std::int32_t count = std::int32_t(bulk.size());
    ASSERT_EQ(port.Write(bulk.data(), count), 0);
    EXPECT_EQ(*port.OutputPendingWord(), 1);
    std::int32_t pendingBytes = 0;
    std::uint16_t flags = kDevOutputPending;
    port.GetStatus(flags, &pendingBytes);
    EXPECT_GT(pendingBytes, 0);
    EXPECT_EQ(port.Control(4), 0);
    EXPECT_EQ(*port.OutputPendingWord(), 1);
    EXPECT_EQ(port.Control(3), 0);
    EXPECT_EQ(*port.OutputPendingWord(), 0);
    // The stopped relay still holds the far end's unread bytes: it goes
    // outright rather than being asked to flush them into a line nobody reads.
    socat.KillAndReap();
}

}  // namespace
}  // namespace tw::comm
