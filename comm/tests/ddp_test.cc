// The stack over emulated AppleTalk and IPX datagrams on loopback: a client
// finds a listening server by name and talks to it; the datagram link's
// buffers, its refusal of unsound datagrams, its error translation.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "CommTestSupport.h"
#include "transport_support.h"
#include "tw/comm/CDLDgram.h"
#include "tw/comm/CSessDgram.h"
#include "tw/comm/CTWP.h"
#include "tw/comm/DgramListener.h"
#include "tw/comm/ServicePacket.h"
#include "tw/comm/TransportErrors.h"
#include "tw/comm/Transports.h"

namespace tw::comm {
namespace {

using test::CommEnv;
using test::Dial;
using test::AcceptCaller;
using test::PumpUntil;

// A name directory and a range of DDP ports of the test's own.
struct DgramEnv : CommEnv {
    std::string dir;
    DgramEnv() {
        InstallTransports();
        char tmpl[] = "/tmp/tw-names-test-XXXXXX";
        dir = mkdtemp(tmpl);
        SetNameDirectory(dir);
        SetDdpPortBase(std::uint16_t(test::FreePort() & 0xFF00));
    }
    ~DgramEnv() {
        for (const auto& k : ListNames("")) DeregisterName(k);
        rmdir(dir.c_str());
        SetNameDirectory("");
    }
};

int Sock(CTWP* t) { return t ? static_cast<CDLDgram*>(t->Link())->Socket() : -1; }

TEST(DatagramTransport, ClientFindsListeningServerByNameAndTalks) {
    struct Case {
        int kind;
        const char* extra;
    } cases[] = {{6, "ZONE Lab"}, {5, "NETWORK 00000001 AGENT 1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        DgramEnv env;
        DgramListener listener;
        ASSERT_EQ(listener.Open(c.kind, "Main Office", c.extra), 0);
        Result r = 0;
        auto caller = Dial(c.kind, std::string("SERVER \"Main Office\" ") + c.extra, &r);
        ASSERT_EQ(r, 0);
        ASSERT_TRUE(caller);
        auto server = AcceptCaller(
            *caller, listener, [&] { return std::vector<int>{listener.Socket(), Sock(caller.get())}; },
            [&] { env.clock.AdvanceTicks(1); });
        ASSERT_TRUE(server);
        auto fds = [&] { return std::vector<int>{Sock(caller.get()), Sock(server.get())}; };
        EXPECT_EQ(test::Converse(*caller, *server, 300, fds, [&] { env.clock.AdvanceTicks(1); }), "");
        PString text;
        server->Link()->GetDeviceText(0, text);
        std::string want = AddressText(c.kind == 5 ? DgramFamily::kIpx : DgramFamily::kDdp,
                                       static_cast<CDLDgram*>(caller->Link())->Local());
        EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), want);

        // The next client finds the new listener under the same name.
        auto second = Dial(c.kind, std::string("SERVER \"Main Office\" ") + c.extra, &r);
        EXPECT_EQ(r, 0);
        // A name nobody registered is not found.
        EXPECT_FALSE(Dial(c.kind, std::string("SERVER Nobody ") + c.extra, &r));
        EXPECT_EQ(r, kNoConnection);
    }
}

// A name belongs to the program that registered it while that program lives. Once it has
// died, even without giving the name up and even when its process id has gone to another
// live process, the name counts as free: lookups do not find it and the next server takes it.
TEST(DatagramTransport, ANameIsHeldWhileItsProgramLivesAndFreeOnceItDies) {
    DgramEnv env;
    const std::string key = NbpKey("Taken", kTwNbpType, "");
    int up[2];
    ASSERT_EQ(pipe(up), 0);
    pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        Result r = RegisterName(key, DgramFamily::kDdp, LocalAddress(DgramFamily::kDdp, 130));
        (void)!write(up[1], &r, sizeof r);
        for (;;) pause();
    }
    close(up[1]);
    Result registered = -1;
    pollfd p{up[0], POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 20000), 0) << "the holder did not report its registration";
    ASSERT_EQ(read(up[0], &registered, sizeof registered), ssize_t(sizeof registered));
    close(up[0]);
    ASSERT_EQ(registered, 0);

    DgramFamily family;
    DgramAddress at;
    EXPECT_TRUE(LookupName(key, family, at));
    {
        DgramListener listener;
        EXPECT_EQ(listener.Open(6, "Taken", ""), kNameRegisterFailed);
    }
    kill(holder, SIGKILL);
    ASSERT_EQ(waitpid(holder, nullptr, 0), holder);

    // The dead holder's entry now names a process that lives (process 1 always does).
    std::string path = env.dir + "/";
    for (unsigned char ch : key) {
        char b[3];
        std::snprintf(b, sizeof b, "%02x", ch);
        path += b;
    }
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    std::fprintf(f, "0 1 1 0 0 0 0 0 130 1\n");
    std::fclose(f);
    EXPECT_FALSE(LookupName(key, family, at)) << "a lookup found the name of a dead program";
    DgramListener listener;
    EXPECT_EQ(listener.Open(6, "Taken", ""), 0) << "the name of a dead program could not be taken";
    EXPECT_TRUE(LookupName(key, family, at));
}

// The listener's service packets: a connection request with a wrong check value is not
// answered; a sound one gets a session link and a reply naming it, or, with no session free,
// the refusal (status 0xFA, reason 3).
TEST(DatagramTransport, ListenerAnswersConnectionRequests) {
    DgramEnv env;
    DgramListener listener;
    ASSERT_EQ(listener.Open(6, "Service Test", ""), 0);
    DgramFamily family;
    DgramAddress at;
    ASSERT_TRUE(LookupName(NbpKey("Service Test", kTwNbpType, ""), family, at));
    CDLDDP client;
    LinkSettings s;
    client.Open({}, s, 0);
    auto request = [&](std::uint16_t id, bool spoil) {
        std::vector<std::uint8_t> wire = BuildServicePacket({id, kServiceConnect, {1, 0, 7}});
        if (spoil) wire[4] ^= 1;
        ASSERT_EQ(client.SendDatagramTo(at, wire.data(), int(wire.size())), 0);
    };
    // Polls the listener until the client has a reply: the reply.
    auto answer = [&](bool free, std::unique_ptr<CTWP>& accepted, bool& refused) {
        ServicePacket reply;
        PumpUntil(
            [&] {
                if (!accepted && !refused) {
                    EXPECT_EQ(listener.Accept(accepted, [&] { return free; }, &refused), 0);
                }
                std::uint8_t in[600];
                int n = 0;
                DgramAddress from;
                EXPECT_EQ(client.ReceiveDatagram(in, sizeof in, &n, &from), 0);
                return n > 0 && from == at && ParseServicePacket(in, std::size_t(n), &reply);
            },
            [&] { return std::vector<int>{listener.Socket(), client.Socket()}; }, "the listener's reply");
        return reply;
    };
    request(0x1111, true);
    request(0x2222, false);
    std::unique_ptr<CTWP> accepted;
    bool refused = false;
    ServicePacket reply = answer(true, accepted, refused);
    EXPECT_EQ(reply.identifier, 0x2222) << "the spoilt request is answered";
    EXPECT_EQ(reply.code, kServiceConnect);
    ASSERT_EQ(reply.data.size(), kConnectReplySize);
    EXPECT_EQ(reply.data[0], 0);
    ASSERT_TRUE(accepted);
    EXPECT_FALSE(refused);
    auto* link = static_cast<CDLDgram*>(accepted->Link());
    EXPECT_TRUE(link->Peer() == client.Local()) << "the session link's client is the one who asked";
    const std::uint8_t* a = reply.data.data() + kConnectReplyAddress;
    EXPECT_EQ(std::uint32_t(a[0] << 24 | a[1] << 16 | a[2] << 8 | a[3]), link->Local().net);
    EXPECT_EQ(std::uint16_t(a[4] << 8 | a[5]), link->Local().socket);
    EXPECT_NE(link->Local().socket, at.socket) << "the session has a link of its own";

    request(0x3333, false);
    std::unique_ptr<CTWP> none;
    refused = false;
    reply = answer(false, none, refused);
    EXPECT_EQ(reply.identifier, 0x3333);
    EXPECT_EQ(reply.data, NoSessionReply());
    EXPECT_EQ(reply.data[0], 0xFA);
    EXPECT_EQ(reply.data[1], 3);
    EXPECT_TRUE(refused);
    EXPECT_FALSE(none);

    // A free session whose link cannot be made: the client hears of a failure, not of a full
    // server, and the caller gets the link's code.
    SetLinkFactory([](int, std::unique_ptr<CDLink>& link, std::unique_ptr<CSessTWP>& session) {
        link.reset();
        session.reset();
        return true;
    });
    request(0x4444, false);
    std::unique_ptr<CTWP> failed;
    refused = false;
    Result linkError = 0;
    ServicePacket failure;
    PumpUntil(
        [&] {
            if (!linkError) {
                EXPECT_EQ(listener.Accept(failed, [] { return true; }, &refused, &linkError), 0);
            }
            std::uint8_t in[600];
            int n = 0;
            DgramAddress from;
            EXPECT_EQ(client.ReceiveDatagram(in, sizeof in, &n, &from), 0);
            return n > 0 && from == at && ParseServicePacket(in, std::size_t(n), &failure);
        },
        [&] { return std::vector<int>{listener.Socket(), client.Socket()}; }, "the listener's failure reply");
    InstallTransports();
    EXPECT_EQ(failure.identifier, 0x4444);
    EXPECT_EQ(failure.data, LinkFailedReply());
    EXPECT_EQ(failure.data[0], 0xFF);
    EXPECT_EQ(failure.data[1], kLinkFailedReason);
    EXPECT_EQ(linkError, kNoMemory);
    EXPECT_FALSE(refused);
    EXPECT_FALSE(failed);
}

// Two bare datagram links of one family, joined by address.
struct LinkPair {
    CDLDDP a, b;
    LinkPair() {
        LinkSettings s;
        s.keys1 = "TWP2 1";
        a.Open({}, s, 0);
        b.Open({}, s, 0);
        a.SetPeer(b.Local());
        b.SetPeer(a.Local());
    }
    std::vector<std::uint8_t> Packet(int sq, int n) {
        std::vector<std::uint8_t> p(std::size_t(8 + n), 0);
        p[0] = p[1] = 0xEA;
        p[2] = std::uint8_t(sq);
        p[3] = 39;
        p[6] = std::uint8_t(n >> 8);
        p[7] = std::uint8_t(n);
        return p;
    }
};

TEST(DatagramLink, TwelveBuffersThenNoneUntilOneIsReleased) {
    DgramEnv env;
    LinkPair pair;
    for (int i = 0; i < 13; ++i) {
        auto p = pair.Packet(i, 10 + i);
        ASSERT_EQ(pair.a.TransmitRaw(p.data(), int(p.size())), 0);
    }
    std::uint8_t* held[12] = {};
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(PumpUntil(
            [&] {
                pair.b.GetPacket(held[i]);
                return held[i] != nullptr;
            },
            [&] { return std::vector<int>{pair.b.Socket()}; }));
        EXPECT_EQ(held[i][2], i);
    }
    EXPECT_EQ(pair.b.BuffersInUse(), 12);
    std::uint8_t* none = nullptr;
    pair.b.GetPacket(none);
    EXPECT_EQ(none, nullptr);
    EXPECT_TRUE(env.Logged("TWP: AppleTalk - No buffers!"));
    pair.b.ReleasePacket(held[0]);
    std::uint8_t* last = nullptr;
    pair.b.GetPacket(last);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last[2], 12);
}

TEST(DatagramLink, RefusesUnsoundDatagramsAndCountsFailedSends) {
    DgramEnv env;
    LinkPair pair;
    int raw = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(UdpPortOf(DgramFamily::kDdp, pair.b.Local()));
    auto good = pair.Packet(0, 4);
    std::uint8_t dgram[600];
    int n = BuildDatagram(DgramFamily::kDdp, pair.a.Local(), pair.b.Local(), good.data(), int(good.size()), dgram,
                          sizeof dgram);
    ASSERT_GT(n, 0);
    struct Case {
        const char* what;
        int offset;  // byte changed, -1 none
        std::uint8_t value;
        int length;
    } cases[] = {
        {"from a port that is not the sender's", -1, 0, n},  // sent from raw's own port
        {"length field", 1, std::uint8_t(n + 1), n},
        {"type", 12, 3, n},
        {"truncated", -1, 0, 7},
        {"packet length", 13 + 7, 99, n},
    };
    std::uint32_t errors = pair.b.ErrorCount();
    for (const auto& c : cases) {
        std::uint8_t bad[600];
        std::memcpy(bad, dgram, std::size_t(n));
        if (c.offset >= 0) bad[c.offset] = c.value;
        ASSERT_EQ(sendto(raw, bad, std::size_t(c.length), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  c.length);
        test::WaitReadable({pair.b.Socket()}, 2000);
        std::uint8_t* p = nullptr;
        pair.b.GetPacket(p);
        EXPECT_EQ(p, nullptr) << c.what;
        EXPECT_EQ(pair.b.ErrorCount(), ++errors) << c.what;
    }
    close(raw);
    // A peer that is not on this host cannot be sent to: counted, not fatal.
    DgramAddress far = LocalAddress(DgramFamily::kDdp, 200);
    far.net = 5;
    pair.a.SetPeer(far);
    std::uint32_t before = pair.a.ErrorCount();
    EXPECT_EQ(pair.a.TransmitRaw(good.data(), int(good.size())), 0);
    EXPECT_EQ(pair.a.ErrorCount(), before + 1);
}

TEST(DatagramLink, ErrorTranslation) {
    CommEnv env;
    struct Case {
        int err;
        Result result;
    } cases[] = {{EAGAIN, kNothingYet}, {ECONNRESET, kLinkFailed}, {ENETDOWN, kLinkFailed},
                 {ENETUNREACH, kNoConnection}, {ETIMEDOUT, kNoConnection}, {EBADF, kNoSocket}, {EIO, kNoSocket}};
    for (auto c : cases) EXPECT_EQ(MapDatagramError(c.err, DgramFamily::kDdp), c.result) << c.err;
    // A bad socket is reported once, however often it recurs.
    MapDatagramError(ENOTSOCK, DgramFamily::kDdp);
    MapDatagramError(EBADF, DgramFamily::kIpx);
    int reports = 0;
    for (const auto& l : env.log) reports += l.find("BAD SOCKET") != std::string::npos;
    EXPECT_LE(reports, 1);
    EXPECT_TRUE(env.Logged("Untranslated socket error"));
}

TEST(DatagramAddresses, Texts) {
    DgramAddress d;
    d.net = 5;
    d.node[0] = 12;
    d.socket = 128;
    EXPECT_EQ(AddressText(DgramFamily::kDdp, d), "5.12.128");
    DgramAddress i = LocalAddress(DgramFamily::kIpx, 0x4001);
    EXPECT_EQ(AddressText(DgramFamily::kIpx, i), "00000001.00-00-7F-00-00-01.4001");
}

}  // namespace
}  // namespace tw::comm
