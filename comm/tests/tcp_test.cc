// The TCP transport against real peers: a listening stack of our own,
// dante as a SOCKS v4 proxy, socat as a relay that splits writes and
// closes abruptly, and plain sockets.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "CommTestSupport.h"
#include "SockErrors.h"
#include "transport_support.h"
#include "tw/comm/CSerWTCP.h"
#include "tw/comm/CSessWTCP.h"
#include "tw/comm/CDLStrm.h"
#include "tw/comm/CTWP.h"
#include "tw/comm/MessagePack.h"
#include "tw/comm/CommEvents.h"
#include "tw/comm/TcpListener.h"
#include "tw/comm/TransportErrors.h"
#include "tw/comm/Transports.h"
#include "tw/foundation/Shell.h"

namespace tw::comm {
namespace {

using test::Child;
using test::CommEnv;
using test::FreePort;
using test::AcceptCaller;
using test::PumpUntil;

int Fd(CTWP* t) {
    if (!t) return -1;
    auto* s = dynamic_cast<CSessWTCP*>(t->Session());
    return s && s->Tcp() ? s->Tcp()->Socket() : -1;
}

struct TcpEnv : CommEnv {
    TcpEnv() { InstallTransports(); }
};

std::unique_ptr<CTWP> Dial(const std::string& keys, Result* error = nullptr, int kind = 8) {
    return test::Dial(kind, keys, error);
}

// Steps a caller until it is connected or fails; returns the failure (0 connected).
Result RunCaller(CommEnv& env, CTWP& caller, TcpListener* listener, std::unique_ptr<CTWP>* accepted) {
    Result result = 1;
    PumpUntil(
        [&] {
            if (Result r = caller.Idle()) {
                result = r;
                return true;
            }
            std::int32_t flags = 0;
            caller.Poll(flags, nullptr);
            if (listener && accepted && !*accepted) listener->Accept(*accepted);
            if (accepted && *accepted) {
                std::uint8_t buf[kMaxMessage];
                int type = 0;
                bool packed = false;
                (*accepted)->Idle();
                (*accepted)->Receive(type, buf, packed);
                if (type == kParamsType) (*accepted)->AnswerParams(buf, 3500);
            }
            env.clock.AdvanceTicks(1);
            if (caller.State() == kTWPConnected) result = 0;
            return result == 0;
        },
        [&] { return std::vector<int>{Fd(&caller), accepted ? Fd(accepted->get()) : -1}; });
    return result;
}

// A listener and a caller exchange many messages both ways, with stream
// framing (kind 8) and serial framing (kind 9), and through a real relay.
TEST(TcpTransport, LosslessExchangeWithListeningStack) {
    for (int kind : {8, 9}) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        TcpEnv env;
        TcpListener listener;
        ASSERT_EQ(listener.Open(0, kind, "TWPWINSZ 8"), 0);
        ASSERT_NE(listener.Port(), 0);
        LinkSettings s;
        std::string keys = "SERVER 127.0.0.1 MODEM 0 TCPREMPORT " + std::to_string(listener.Port());
        s.keys1 = keys.c_str();
        std::unique_ptr<CTWP> caller;
        ASSERT_EQ(CreateTWPConnection(caller, kind, s, {}, 0), 0);
        auto server = AcceptCaller(*caller, listener, [&] { return std::vector<int>{Fd(caller.get())}; });
        ASSERT_TRUE(server);
        PString peer;
        server->Link()->GetDeviceText(0, peer);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(peer + 1), peer[0]), "127.0.0.1");
        EXPECT_EQ(test::Converse(
                      *caller, *server, 600, [&] { return std::vector<int>{Fd(caller.get()), Fd(server.get())}; },
                      [&] { env.clock.AdvanceTicks(1); }),
                  "");
        // The listener goes on listening on the same port for the next caller.
        auto second = Dial("SERVER localhost MODEM 0 TCPREMPORT " + std::to_string(listener.Port()), nullptr, kind);
        ASSERT_TRUE(second);
        std::unique_ptr<CTWP> server2;
        EXPECT_EQ(RunCaller(env, *second, &listener, &server2), 0);
        EXPECT_TRUE(server2);
    }
}

TEST(TcpTransport, ThroughSocatRelayThatSplitsWritesAndClosesAbruptly) {
    TcpEnv env;
    TcpListener listener;
    ASSERT_EQ(listener.Open(0, 8, ""), 0);
    // The relay listens on a port the system picks and names it.
    Child socat;
    ASSERT_TRUE(socat.Start({"/usr/bin/socat", "-d", "-d", "-b", "7", "TCP-LISTEN:0,bind=127.0.0.1",
                             "TCP:127.0.0.1:" + std::to_string(listener.Port())}));
    ASSERT_TRUE(socat.WaitFor("listening on"));
    const std::string listening = socat.LastLine();
    const int relayPort = std::atoi(listening.c_str() + listening.rfind(':') + 1);
    ASSERT_GT(relayPort, 0) << listening;
    auto caller = Dial("SERVER 127.0.0.1 MODEM 0 TCPREMPORT " + std::to_string(relayPort));
    ASSERT_TRUE(caller);
    auto server = AcceptCaller(*caller, listener, [&] { return std::vector<int>{Fd(caller.get())}; });
    ASSERT_TRUE(server);
    auto fds = [&] { return std::vector<int>{Fd(caller.get()), Fd(server.get())}; };
    EXPECT_EQ(test::Converse(*caller, *server, 200, fds, [&] { env.clock.AdvanceTicks(1); }), "");

    // The relay dies (and is gone, its ends closed): both ends see the link fail
    // with 1027.
    socat.KillAndReap();
    for (CTWP* side : {caller.get(), server.get()}) {
        SCOPED_TRACE(side == caller.get() ? "caller" : "answerer");
        Result seen = 0;
        PumpUntil(
            [&] {
                std::uint8_t buf[kMaxMessage];
                int type = 0;
                bool packed = false;
                if (Result r = side->Idle()) seen = r;
                if (!seen) seen = side->Receive(type, buf, packed);
                return seen != 0;
            },
            [&] { return std::vector<int>{Fd(side)}; }, "the link to fail after the relay died");
        EXPECT_EQ(seen, kLinkFailed);
    }
}

struct Dante {
    Child child;
    int port = 0;
    std::string dir;
    // Starts dante on a free loopback port; connections to blockedPort are refused.
    // A port found free may be taken by another program before dante binds it:
    // then dante stops at once and another port is tried.
    bool Start(int blockedPort) {
        char tmpl[] = "/tmp/tw-dante-XXXXXX";
        if (!mkdtemp(tmpl)) return false;
        dir = tmpl;
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (TryPort(blockedPort, FreePort())) return true;
            child.Stop();
        }
        return false;
    }
    bool TryPort(int blockedPort, int freePort) {
        port = freePort;
        std::ofstream conf(dir + "/danted.conf");
        conf << "logoutput: stderr\n"
             << "internal: 127.0.0.1 port = " << port << "\n"
             << "external: 127.0.0.1\n"
             << "clientmethod: none\nsocksmethod: none\n"
             << "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
             << "socks block {\n  from: 0.0.0.0/0 to: 127.0.0.1/32 port = " << blockedPort << "\n}\n"
             << "socks pass {\n  from: 127.0.0.0/8 to: 127.0.0.0/8\n  command: connect\n  protocol: tcp\n}\n";
        conf.close();
        if (!child.Start({"/usr/sbin/danted", "-f", dir + "/danted.conf", "-N", "1", "-p", dir + "/pid"}))
            return false;
        return child.WaitFor(" running");
    }
    ~Dante() {
        child.Stop();
        if (!dir.empty()) {
            unlink((dir + "/danted.conf").c_str());
            unlink((dir + "/pid").c_str());
            rmdir(dir.c_str());
        }
    }
};

TEST(TcpTransport, SocksProxyGrantsRefusesAndDrops) {
    TcpEnv env;
    TcpListener listener;
    ASSERT_EQ(listener.Open(0, 8, ""), 0);
    int blocked = FreePort();
    Dante dante;
    ASSERT_TRUE(dante.Start(blocked)) << dante.child.LastLine();

    // Granted: the stack reaches the listener through the proxy and talks.
    auto caller = Dial("SERVER 127.0.0.1 MODEM 0 TCPREMPORT " + std::to_string(listener.Port()) +
                       " PROXYADDR 127.0.0.1 PROXYPORT " + std::to_string(dante.port));
    ASSERT_TRUE(caller);
    std::unique_ptr<CTWP> server;
    ASSERT_EQ(RunCaller(env, *caller, &listener, &server), 0);
    ASSERT_TRUE(server);
    EXPECT_EQ(test::Converse(
                  *caller, *server, 100, [&] { return std::vector<int>{Fd(caller.get()), Fd(server.get())}; },
                  [&] { env.clock.AdvanceTicks(1); }),
              "");

    // Refused by the proxy's rules: 1011.
    auto refused = Dial("SERVER 127.0.0.1 MODEM 0 TCPREMPORT " + std::to_string(blocked) +
                        " PROXYADDR 127.0.0.1 PROXYPORT " + std::to_string(dante.port));
    ASSERT_TRUE(refused);
    EXPECT_EQ(RunCaller(env, *refused, nullptr, nullptr), kProxyRefused);

    // A proxy that accepts and hangs up before replying: 1027. Its socket does not block, so a
    // round with no connection waiting goes on to step the link.
    int drop = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(drop, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(drop, 1), 0);
    socklen_t len = sizeof a;
    getsockname(drop, reinterpret_cast<sockaddr*>(&a), &len);
    auto dropped = Dial("SERVER 127.0.0.1 MODEM 0 TCPREMPORT 1 PROXYADDR 127.0.0.1 PROXYPORT " +
                        std::to_string(ntohs(a.sin_port)));
    ASSERT_TRUE(dropped);
    Result r = 1;
    PumpUntil(
        [&] {
            int c = accept(drop, nullptr, nullptr);
            if (c >= 0) close(c);
            r = dropped->Idle();
            env.clock.AdvanceTicks(1);
            return r != 0;
        },
        [&] { return std::vector<int>{drop, Fd(dropped.get())}; }, "the link to fail after the proxy dropped it");
    EXPECT_EQ(r, kLinkFailed);
    close(drop);
}

TEST(TcpTransport, ConnectFailures) {
    TcpEnv env;
    // Nobody listens: the refusal, read through SO_ERROR, gives 1044.
    // (A loopback refusal may already come back from the open.)
    Result r = 0;
    auto refused = Dial("SERVER 127.0.0.1 MODEM 0 TCPREMPORT " + std::to_string(FreePort()), &r);
    EXPECT_EQ(refused ? RunCaller(env, *refused, nullptr, nullptr) : r, kNoConnection);
    // No server name at all: 1044 from the open.
    EXPECT_FALSE(Dial("MODEM 0 TCPREMPORT 9", &r));
    EXPECT_EQ(r, kNoConnection);
    // A port already listened on: 1072.
    TcpListener first, second;
    ASSERT_EQ(first.Open(0, 8, ""), 0);
    EXPECT_EQ(second.Open(first.Port(), 8, ""), kBadConnectionKind);
}

// Connects dev to a plain socket listening on loopback: the accepted peer's descriptor (the
// listener's in *lsock), or -1.
int ConnectToPlainSocket(CSerWTCP& dev, int* lsock) {
    *lsock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(*lsock, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(*lsock, 1) != 0) return -1;
    socklen_t len = sizeof a;
    getsockname(*lsock, reinterpret_cast<sockaddr*>(&a), &len);
    std::string keys = "SERVER 127.0.0.1 TCPREMPORT " + std::to_string(ntohs(a.sin_port));
    LinkSettings s;
    s.keys1 = keys.c_str();
    if (dev.Open(s, 0) != 0) return -1;
    Result step = 1;
    if (!PumpUntil([&] { return (step = dev.ConnectStep(0)) != 1; }, [] { return std::vector<int>{}; }) || step != 0)
        return -1;
    return accept(*lsock, nullptr, nullptr);
}

// A device connected to a plain socket on loopback (peer -1 when it could not connect); the
// plain ends close with it.
struct PlainPeer {
    TcpEnv env;
    CSerWTCP dev;
    int lsock = -1;
    int peer = ConnectToPlainSocket(dev, &lsock);
    ~PlainPeer() {
        if (peer >= 0) close(peer);
        if (lsock >= 0) close(lsock);
    }
};

// While the device gathers, its writes are complete at once and nothing leaves; when the
// gathering ends, all of it arrives, in order.
TEST(TcpDevice, GatheredWritesLeaveTogetherWhenTheGatheringEnds) {
    PlainPeer plain;
    ASSERT_GE(plain.peer, 0);
    CSerWTCP& dev = plain.dev;
    const int peer = plain.peer;
    std::uint8_t out[300];
    for (int i = 0; i < 300; ++i) out[i] = std::uint8_t(i * 5 + 1);
    dev.GatherOutput(true);
    for (int part = 0; part < 3; ++part) {
        std::int32_t n = 100;
        const std::int16_t* pending = nullptr;
        ASSERT_EQ(dev.WriteNotify(out + part * 100, n, pending), 0);
        EXPECT_EQ(*pending, 0) << "a gathered write waits";
    }
    pollfd p{peer, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0) << "bytes left before the gathering ended";
    dev.GatherOutput(false);
    std::uint8_t in[300] = {};
    std::size_t got = 0;
    for (test::Deadline d; got < sizeof in && !d.Passed();) {
        test::WaitReadable({peer}, 2000);
        ssize_t r = recv(peer, in + got, sizeof in - got, MSG_DONTWAIT);
        if (r > 0) got += std::size_t(r);
    }
    ASSERT_EQ(got, sizeof in) << "waited for the gathered bytes";
    EXPECT_EQ(std::memcmp(in, out, sizeof in), 0);
}

// A stream link takes a message a round, so several may wait in its window when it finds that
// the peer has closed: every one of them is delivered, in order, before the failure (1027) is
// reported. The cases are how many the peer sent before it closed.
TEST(TcpDevice, AStreamDeliversEveryMessageThatCameBeforeThePeerClosed) {
    for (int count : {1, 3, 6}) {
        SCOPED_TRACE(std::to_string(count) + " messages");
        PlainPeer plain;
        ASSERT_GE(plain.peer, 0);
        CDLStrm link;
        LinkSettings settings;
        settings.keys1 = "TWP2 1 TWPENCRYPT 0 TWPWINSZ 8";
        ASSERT_EQ(link.Open({}, settings, 0), 0);
        link.SetDevice(&plain.dev);
        std::vector<std::uint8_t> wire;
        std::vector<std::vector<std::uint8_t>> sent;
        for (int sq = 0; sq < count; ++sq) {
            std::vector<std::uint8_t> data(30 + sq);
            for (std::size_t k = 0; k < data.size(); ++k) data[k] = std::uint8_t(k * 5 + sq);
            std::vector<std::uint8_t> frame = test::MakeFrame(2, sq, 39, data, CheckKind::kWordSum);
            wire.insert(wire.end(), frame.begin(), frame.end());
            ConvertLaidOutIn(39, data.data(), int(data.size()));
            sent.push_back(data);
        }
        ASSERT_EQ(write(plain.peer, wire.data(), wire.size()), ssize_t(wire.size()));
        close(plain.peer);
        plain.peer = -1;
        // The link's own rounds take the messages in until it meets the end of the stream.
        Result end = 0;
        ASSERT_TRUE(PumpUntil([&] { return (end = link.Idle()) != 0; },
                              [&] { return std::vector<int>{plain.dev.Socket()}; }, "the end of the stream"));
        EXPECT_EQ(end, kLinkFailed);
        std::uint8_t buf[kMaxMessage];
        for (int sq = 0; sq < count; ++sq) {
            int type = 0;
            bool packed = false;
            ASSERT_EQ(link.Receive(type, buf, packed), 0) << "message " << sq;
            ASSERT_EQ(type, 39) << "message " << sq;
            EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + link.LastLength()), sent[std::size_t(sq)]) << "message " << sq;
        }
        int type = 0;
        bool packed = false;
        EXPECT_EQ(link.Receive(type, buf, packed), kLinkFailed) << "the failure after the messages";
        EXPECT_EQ(link.Receive(type, buf, packed), kLinkFailed) << "and on every later call";
        link.SetDevice(nullptr);
    }
}

// While the device gathers (a turn streaming its output), a socket found empty is not asked
// again: bytes that come meanwhile wait for the end of the gathering, while bytes already taken
// in are read at once.
TEST(TcpDevice, AGatheringDeviceAsksAnEmptySocketOnce) {
    PlainPeer plain;
    ASSERT_GE(plain.peer, 0);
    CSerWTCP& dev = plain.dev;
    const int peer = plain.peer;
    std::uint8_t out[40];
    for (int i = 0; i < 40; ++i) out[i] = std::uint8_t(i * 3 + 1);
    ASSERT_EQ(write(peer, out, 20), 20);
    test::WaitReadable({dev.Socket()}, 2000);
    std::uint8_t in[40] = {};
    dev.GatherOutput(true);
    // Taken in with the first read: both halves complete.
    for (int half = 0; half < 2; ++half) {
        std::int32_t n = 10;
        ASSERT_EQ(dev.Read(in + half * 10, n), 0);
        ASSERT_TRUE(PumpUntil(
            [&] {
                EXPECT_EQ(dev.Idle(), 0);
                return *dev.ReadStatusWord() == 0;
            },
            [&] { return std::vector<int>{dev.Socket()}; }, "the bytes the peer sent first"));
    }
    std::int32_t n = 20;
    ASSERT_EQ(dev.Read(in + 20, n), 0);
    EXPECT_EQ(*dev.ReadStatusWord(), 1) << "read with nothing sent";
    ASSERT_EQ(write(peer, out + 20, 20), 20);
    test::WaitReadable({dev.Socket()}, 2000);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(dev.Idle(), 0);
        EXPECT_EQ(*dev.ReadStatusWord(), 1) << "asked the drained socket again while gathering";
    }
    dev.GatherOutput(false);
    ASSERT_EQ(dev.Idle(), 0);
    EXPECT_EQ(*dev.ReadStatusWord(), 0) << "the bytes that came were not read after the gathering";
    EXPECT_EQ(std::memcmp(in, out, sizeof in), 0);
}

// Right after output went out, a socket the last look emptied is passed over while the main
// loop watches it: seven such rounds in a row at most, a round that sent nothing looks at once,
// and input the loop has seen is read in the next round whatever went out.
TEST(TcpDevice, ASocketFoundEmptyIsPassedOverRightAfterOutputOnlyForAWhile) {
    PlainPeer plain;
    ASSERT_GE(plain.peer, 0);
    CSerWTCP& dev = plain.dev;
    const int peer = plain.peer;
    auto& loop = platform::EventLoop::Main();
    std::uint8_t in[10] = {}, out[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, sink[64];
    // Each case: whether a round sends before it looks, whether the loop runs first, and in
    // which round (1-based) the peer's bytes are read.
    struct Case {
        bool send;
        bool loopRuns;
        int readIn;
    } cases[] = {{true, false, 8}, {false, false, 1}, {true, true, 1}};
    for (const Case& c : cases) {
        std::int32_t n = 10;
        ASSERT_EQ(dev.Read(in, n), 0);
        ASSERT_EQ(dev.Idle(), 0);
        ASSERT_EQ(*dev.ReadStatusWord(), 1) << "nothing sent yet";
        ASSERT_EQ(write(peer, out, 10), 10);
        test::WaitReadable({dev.Socket()}, 2000);
        if (c.loopRuns) {
            // The loop's poll step sees the input and rests the watch until the next look.
            platform::Message m;
            for (int i = 0; i < 100 && CommFdArmed(dev.Socket()); ++i) loop.PeekMessage(m, platform::PeekMode::kRemove);
            ASSERT_FALSE(CommFdArmed(dev.Socket()));
        }
        int round = 0;
        while (*dev.ReadStatusWord() == 1 && round < 20) {
            ++round;
            if (c.send) {
                std::int32_t one = 1;
                ASSERT_EQ(dev.Write(out, one), 0);
                ASSERT_EQ(read(peer, sink, sizeof sink), 1);
            }
            ASSERT_EQ(dev.Idle(), 0);
        }
        EXPECT_EQ(round, c.readIn) << "send " << c.send << ", loop " << c.loopRuns;
        EXPECT_EQ(std::memcmp(in, out, sizeof in), 0);
    }
}

// The device against a plain socket: reads wait for their whole count,
// a closed peer fails the read and the write (without SIGPIPE), and input
// wakes the event loop once.
TEST(TcpDevice, ReadsWholeCountsAndSeesThePeerClose) {
    TcpEnv env;
    CSerWTCP dev;
    int lsock = -1;
    int peer = ConnectToPlainSocket(dev, &lsock);
    ASSERT_GE(peer, 0);

    auto& loop = platform::EventLoop::Main();
    platform::Message m;
    for (int i = 0; i < 100 && loop.PeekMessage(m, platform::PeekMode::kRemove); ++i) {
    }
    std::uint8_t out[100];
    for (int i = 0; i < 100; ++i) out[i] = std::uint8_t(i * 7);
    ASSERT_EQ(write(peer, out, 60), 60);
    test::WaitReadable({dev.Socket()}, 2000);
    // Input waiting wakes the loop with message 9912 (lParam 2), queued once
    // however often the loop polls.
    for (int i = 0; i < 3; ++i) loop.PeekMessage(m, platform::PeekMode::kKeep);
    EXPECT_EQ(loop.QueuedCount(), 1u);
    ASSERT_TRUE(loop.PeekMessage(m, platform::PeekMode::kKeep, platform::kMsgCommEvent, platform::kMsgCommEvent));
    EXPECT_EQ(m.lParam, 2);
    UnwatchCommFd(dev.Socket());

    std::uint8_t in[100] = {};
    std::int32_t n = 100;
    ASSERT_EQ(dev.Read(in, n), 0);
    EXPECT_EQ(*dev.ReadStatusWord(), 1);
    ASSERT_EQ(dev.Idle(), 0);
    EXPECT_EQ(*dev.ReadStatusWord(), 1) << "took part of a read";
    std::uint16_t flags = kDevInputWaiting | kDevLineUp;
    std::int32_t waiting = 0;
    dev.GetStatus(flags, &waiting);
    EXPECT_EQ(waiting, 60);
    EXPECT_EQ(flags, kDevInputWaiting | kDevLineUp);
    ASSERT_EQ(write(peer, out + 60, 40), 40);
    ASSERT_TRUE(PumpUntil(
        [&] {
            EXPECT_EQ(dev.Idle(), 0);
            return *dev.ReadStatusWord() == 0;
        },
        [&] { return std::vector<int>{dev.Socket()}; }));
    EXPECT_EQ(std::memcmp(in, out, 100), 0);

    // The peer goes away while a read waits: the device fails with 1027.
    n = 10;
    ASSERT_EQ(dev.Read(in, n), 0);
    close(peer);
    Result r = 0;
    PumpUntil([&] { return (r = dev.Idle()) != 0; }, [&] { return std::vector<int>{dev.Socket()}; },
              "the read to fail after the peer closed");
    EXPECT_EQ(r, kLinkFailed);
    flags = kDevLineUp;
    dev.GetStatus(flags, nullptr);
    EXPECT_EQ(flags, 0);
    // Writing into the closed connection fails without a signal.
    Result w = 0;
    for (int i = 0; i < 50 && w == 0; ++i) {
        n = 100;
        w = dev.Write(out, n);
    }
    EXPECT_EQ(w, kLinkFailed);
    close(lsock);
}

// The devices take the TWPEvents switch from section DEBUG of the
// program's INI file when they are made.
TEST(TcpDevice, EventSwitchFromTheProgramIni) {
    char tmpl[] = "/tmp/tw-ini-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string ini = dir + "/TWCLIENT.INI";
    for (int on : {0, 1}) {
        {
            std::ofstream f(ini);
            f << "[DEBUG]\nTWPEvents=" << on << "\n";
        }
        foundation::SetShellStringSource([&](int id, std::string& text) {
            if (id != foundation::kStrIniName) return false;
            text = ini;
            return true;
        });
        CSerWTCP dev;
        EXPECT_EQ(CommEventsEnabled(), on == 1);
    }
    foundation::SetShellStringSource({});
    SetCommEventsEnabled(true);
    unlink(ini.c_str());
    rmdir(dir.c_str());
}

TEST(TcpDevice, DottedAddressesCountMissingPartsAsZero) {
    struct Case {
        const char* text;
        bool ok;
        std::uint32_t host;
    } cases[] = {
        {"10.1", true, 0x0A010000}, {"127.0.0.1", true, 0x7F000001}, {"10", true, 0x0A000000},
        {"10.1.2.3.4", false, 0},   {"256.1", false, 0},            {"1.x", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        std::uint32_t net = 0;
        EXPECT_EQ(detail::ParseDotted(c.text, net), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(ntohl(net), c.host) << c.text;
        }
    }
}

}  // namespace
}  // namespace tw::comm
