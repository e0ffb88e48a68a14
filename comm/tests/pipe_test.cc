// The local pipe between two real processes: a full stack on each side,
// a peer killed mid-stream, a stale block taken over, and the device's
// limits (second client, heartbeat, a write larger than the ring).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "CommTestSupport.h"
#include "transport_support.h"
#include "tw/comm/CSerPipe.h"
#include "tw/comm/CSessPipe.h"
#include "tw/testsupport/ServerEnv.h"
#include "tw/comm/CTWP.h"
#include "tw/comm/TransportErrors.h"
#include "tw/comm/Transports.h"
#include "tw/testsupport/ChildWait.h"

namespace tw::comm {
namespace {

using test::CommEnv;

// Waits a little for a peer's wake-up and takes it. The processes share
// no clock, so the cross-process tests leave time standing: nothing in a
// pipe stack needs it to move.
void WaitWake() {
    int fd = CSerPipe::WakeFd();
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5) > 0) {
        char b[64];
        while (recv(fd, b, sizeof b, MSG_DONTWAIT) > 0) {
        }
    }
}

// A pipe number of this process's own: no other live process has its id, so test
// runs of other checkouts on the machine never meet its blocks. The servers of the
// tests and benchmarks, the transport benchmark and the fuzz target number theirs
// from the same range.
int PipeNumber(int k) { return int(tw::testing::PipeNumberOfThisProcess(k)); }

// A forked process running body; it reports results through a pipe and
// waits for word from the test through another.
class Peer {
public:
    using Body = std::function<void(Peer&)>;
    explicit Peer(const Body& body) {
        int up[2], down[2];
        if (pipe(up) != 0 || pipe(down) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(up[0]);
            close(down[1]);
            up_ = up[1];
            down_ = down[0];
            body(*this);
            _exit(0);
        }
        close(up[1]);
        close(down[0]);
        up_ = up[0];
        down_ = down[1];
    }
    ~Peer() {
        Kill();
        close(up_);
        close(down_);
    }
    // Child: sends one value to the test.
    void Report(int value) { (void)!write(up_, &value, sizeof value); }
    // Child: true once the test has said go (or has gone).
    bool Told() {
        pollfd p{down_, POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    }
    // Child: waits (bounded) for word from the test and takes it, so the
    // next wait waits for the next word.
    void WaitTold() {
        pollfd p{down_, POLLIN, 0};
        char word;
        if (poll(&p, 1, 20000) > 0) (void)!read(down_, &word, 1);
    }
    // Test: the child's next value (-99999 when none comes).
    int Next() {
        pollfd p{up_, POLLIN, 0};
        int v = -99999;
        if (poll(&p, 1, 20000) > 0 && read(up_, &v, sizeof v) != sizeof v) v = -99999;
        return v;
    }
    void Tell() { (void)!write(down_, "x", 1); }
    void Kill() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    // Test: waits for the child to finish its body; a child still running at the cap fails the
    // test and is killed.
    void Join() {
        if (pid_ > 0) {
            if (tw::testing::WaitChild(pid_, 60000)) {
                pid_ = -1;
                return;
            }
            ADD_FAILURE() << "the forked peer did not finish its part within 60 s";
            Kill();
        }
    }

private:
    pid_t pid_ = -1;
    int up_ = -1;
    int down_ = -1;
};

// Opens dev on pipe n: orig 0 creates the block, 1 joins it.
Result OpenDevice(CSerPipe& dev, int n, int orig, int mode) {
    std::string keys = "PIPENUM " + std::to_string(n) + " ORIG " + std::to_string(orig);
    LinkSettings s;
    s.keys1 = keys.c_str();
    return dev.Open(s, mode);
}

// A peer that joins pipe n as its client and reports the result; with hold it then waits for word.
std::function<void(Peer&)> Joiner(int n, bool hold) {
    return [n, hold](Peer& self) {
        CSerPipe c;
        self.Report(OpenDevice(c, n, 1, 0));
        if (hold) self.WaitTold();
    };
}

// A peer that creates pipe n as its server, reports the result and holds it until told.
std::function<void(Peer&)> HoldingServer(int n) {
    return [n](Peer& self) {
        CSerPipe dev;
        self.Report(OpenDevice(dev, n, 0, 1));
        self.WaitTold();
    };
}

std::unique_ptr<CTWP> MakePipe(int pipeNum, int orig, int mode, Result* error = nullptr) {
    std::string keys = "MODEM 0 PIPENUM " + std::to_string(pipeNum) + " ORIG " + std::to_string(orig);
    LinkSettings s;
    s.keys1 = keys.c_str();
    std::unique_ptr<CTWP> t;
    Result r = CreateTWPConnection(t, 15, s, {}, mode);
    if (error) *error = r;
    return t;
}

// Child body: a stack that answers the parameters request and echoes every
// message back, until told to stop or its stack fails.
void EchoPeer(Peer& self, CommEnv& env, int pipeNum, int orig) {
    Result r = 0;
    auto t = MakePipe(pipeNum, orig, orig == 0 ? 1 : 0, &r);
    self.Report(r);
    if (!t) return;
    for (test::Deadline d; !self.Told() && !d.Passed();) {
        if (t->Idle()) return;
        std::int32_t flags = 0;
        t->Poll(flags, nullptr);
        while (t->State() == kTWPConnected) {
            std::uint8_t buf[kMaxMessage];
            int type = 0, length = 0;
            bool packed = false;
            if (t->Receive(type, buf, packed)) return;
            if (type == 0) break;
            if (type == kParamsType) {
                t->AnswerParams(buf, 3500);
                continue;
            }
            length = buf[0] | (buf[1] << 8);
            for (int k = 0; k < 1000 && t->Link()->TxFree() == 0; ++k) t->Idle();
            if (t->SendWithLength(type, buf, length, true)) return;
        }
        WaitWake();
    }
}

int SizeOf(int i) { return 2 + (i * 37) % (kMaxMessage - 1); }

// Sends count messages through t and checks each echo; returns how many
// came back, and the first error in error.
int SendAndCheckEchoes(CommEnv& env, CTWP& t, int count, Result& error, int stopAfter = -1, bool server = false) {
    int sent = 0, got = 0;
    // A server speaks only once it has answered the client's parameters.
    bool answered = !server;
    error = 0;
    for (test::Deadline d; got < count;) {
        if (d.Passed()) {
            ADD_FAILURE() << "gave up waiting for the echoes: " << got << " of " << count;
            return got;
        }
        if (stopAfter >= 0 && got >= stopAfter) return got;
        if ((error = t.Idle())) return got;
        std::int32_t flags = 0;
        t.Poll(flags, nullptr);
        if (t.State() == kTWPConnected && !t.ParamsPending()) {
            while (answered && sent < count && sent - got < 6 && t.Link()->TxFree() > 0) {
                std::uint8_t rec[kMaxMessage];
                int n = SizeOf(sent);
                rec[0] = std::uint8_t(n);
                rec[1] = std::uint8_t(n >> 8);
                for (int k = 2; k < n; ++k) rec[k] = std::uint8_t(sent * 13 + k);
                if ((error = t.SendWithLength(39, rec, n, true))) return got;
                ++sent;
            }
            while (true) {
                std::uint8_t buf[kMaxMessage];
                int type = 0;
                bool packed = false;
                if ((error = t.Receive(type, buf, packed))) return got;
                if (type == 0) break;
                if (type == kParamsType) {
                    t.AnswerParams(buf, 3500);
                    answered = true;
                    continue;
                }
                int n = SizeOf(got);
                for (int k = 2; k < n; ++k)
                    if (buf[k] != std::uint8_t(got * 13 + k)) {
                        error = -1;
                        return got;
                    }
                ++got;
            }
        }
        WaitWake();
    }
    return got;
}

// Drives t, dropping what arrives, until it fails; returns the failure.
Result DrainUntilError(CommEnv& env, CTWP& t) {
    for (test::Deadline d; !d.Passed();) {
        if (Result r = t.Idle()) return r;
        std::uint8_t buf[kMaxMessage];
        int type = 0;
        bool packed = false;
        if (Result r = t.Receive(type, buf, packed)) return r;
        if (type == 0) WaitWake();
    }
    ADD_FAILURE() << "gave up waiting for the link to fail";
    return 0;
}

struct PipeEnv : CommEnv {
    PipeEnv() { InstallTransports(); }
};

// A client stack talks to a server stack in another process; the server is
// killed mid-stream, the client sees the link fail, and the next server
// takes over the block the dead one left.
TEST(PipeTransport, ServerKilledMidStreamAndBlockRecovered) {
    PipeEnv env;
    const int n = PipeNumber(1);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Peer server([&](Peer& self) { EchoPeer(self, env, n, 0); });
        ASSERT_EQ(server.Next(), 0);
        Result r = 0;
        auto client = MakePipe(n, 1, 0, &r);
        ASSERT_EQ(r, 0);
        ASSERT_TRUE(client);
        if (run == 0) {
            EXPECT_GE(SendAndCheckEchoes(env, *client, 300, r, 120), 120);
            EXPECT_EQ(r, 0);
            server.Kill();
            EXPECT_EQ(DrainUntilError(env, *client), kLinkFailed);
        } else {
            EXPECT_EQ(SendAndCheckEchoes(env, *client, 1500, r), 1500);
            EXPECT_EQ(r, 0);
            server.Tell();
            server.Join();
        }
    }
}

// The server stack is here; a client in another process is killed
// mid-stream and the server's link fails; a new client can join the same
// server block afterwards.
TEST(PipeTransport, ClientKilledMidStream) {
    PipeEnv env;
    const int n = PipeNumber(2);
    Result r = 0;
    auto server = MakePipe(n, 0, 1, &r);
    ASSERT_EQ(r, 0);
    Peer client([&](Peer& self) { EchoPeer(self, env, n, 1); });
    ASSERT_EQ(client.Next(), 0);
    EXPECT_GE(SendAndCheckEchoes(env, *server, 300, r, 80, true), 80);
    EXPECT_EQ(r, 0);
    client.Kill();
    EXPECT_EQ(DrainUntilError(env, *server), kLinkFailed);

    // The dead client's mark does not keep the next one out.
    CSerPipe dev;
    server.reset();
    ASSERT_EQ(OpenDevice(dev, n, 0, 1), 0);
    Peer first(Joiner(n, true));
    EXPECT_EQ(first.Next(), 0);
    first.Kill();
    Peer second(Joiner(n, false));
    EXPECT_EQ(second.Next(), 0);
}

TEST(PipeDevice, OpenRules) {
    PipeEnv env;
    const int n = PipeNumber(3);
    CSerPipe server;
    std::string keys = "PIPENUM " + std::to_string(n) + " ORIG 0";
    LinkSettings s;
    s.keys1 = keys.c_str();

    {
        // No server yet: nothing to join.
        Peer early(Joiner(n, false));
        EXPECT_EQ(early.Next(), kNoConnection);
    }
    ASSERT_EQ(server.Open(s, 1), 0);
    // The same pipe twice in one process, and a negative pipe number.
    CSerPipe again;
    EXPECT_EQ(again.Open(s, 1), kPipeBusy);
    LinkSettings bad;
    bad.keys1 = "PIPENUM -4";
    EXPECT_EQ(again.Open(bad, 1), kBadConnectionKind);
    // A second server while the first lives.
    {
        Peer rival([&](Peer& self) {
            CSerPipe c;
            self.Report(c.Open(s, 1));
        });
        EXPECT_EQ(rival.Next(), kInUse);
    }
    // One client at a time.
    Peer first(Joiner(n, true));
    EXPECT_EQ(first.Next(), 0);
    {
        Peer second(Joiner(n, false));
        EXPECT_EQ(second.Next(), kInUse);
    }
    // The client holds still: its heartbeat ages and it counts as gone.
    std::uint16_t flags = kDevLineUp;
    server.GetStatus(flags, nullptr);
    EXPECT_EQ(flags, kDevLineUp);
    EXPECT_EQ(server.Control(2), 0);
    env.clock.AdvanceTicks(kPipeHeartbeatLimit + 1);
    flags = kDevLineUp;
    server.GetStatus(flags, nullptr);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(server.Control(2), kLinkFailed);
    first.Tell();
    first.Join();
}

// A server killed without closing leaves its block marked attached with its process id as
// reader, and the system soon gives that id to another process (here: this test). The block
// still counts as left: a client is refused rather than left waiting on a dead server, a new
// server replaces it, and a client that was attached to the dead server sees it gone even
// after the new server has started.
TEST(PipeDevice, ABlockLeftByAKilledServerIsReplacedThoughItsProcessIdLivesAgain) {
    PipeEnv env;
    const int n = PipeNumber(10);
    Peer dead(HoldingServer(n));
    ASSERT_EQ(dead.Next(), 0);
    CSerPipe old;
    ASSERT_EQ(OpenDevice(old, n, 1, 0), 0);
    dead.Kill();

    // The dead server's id goes to a live process.
    char name[64];
    CSerPipe::BlockName(n, name, sizeof name);
    int fd = shm_open(name, O_RDWR, 0);
    ASSERT_GE(fd, 0);
    void* map = mmap(nullptr, kPipeBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    ASSERT_NE(map, MAP_FAILED);
    auto* serverRing = static_cast<PipeRing*>(map) + 1;
    ASSERT_TRUE(serverRing->flags & 1) << "the killed server's ring should still read as attached";
    serverRing->readerId = std::uint32_t(getpid());
    munmap(map, kPipeBlockSize);

    {
        Peer late(Joiner(n, false));
        EXPECT_EQ(late.Next(), kNoConnection) << "a client joined a block no server holds";
    }
    Peer next(HoldingServer(n));
    EXPECT_EQ(next.Next(), 0) << "the new server did not take over the left block";
    EXPECT_EQ(old.Control(2), kLinkFailed) << "the old client did not see its server gone";
    old.Close();
    CSerPipe fresh;
    EXPECT_EQ(OpenDevice(fresh, n, 1, 0), 0);
    next.Tell();
    next.Join();
}

// Each process counts its ticks from its own start, so two ends' clocks may lie far apart: a
// server that has run for hours meets a client just started, or the other way round. Neither
// takes the other for gone while its heartbeat moves; one that holds still is gone after the
// limit, as before.
TEST(PipeDevice, EndsWhoseClocksLieFarApartSeeEachOtherAliveUntilOneHoldsStill) {
    struct Case {
        const char* name;
        std::int64_t serverAhead, clientAhead;
    };
    for (const Case& c : {Case{"server far ahead", 10 * kPipeHeartbeatLimit, 0},
                          Case{"client far ahead", 0, 10 * kPipeHeartbeatLimit}}) {
        SCOPED_TRACE(c.name);
        PipeEnv env;
        const int n = PipeNumber(9);
        CSerPipe server;
        ASSERT_EQ(OpenDevice(server, n, 0, 1), 0);
        env.clock.AdvanceTicks(c.serverAhead);
        Peer client([&](Peer& self) {
            tw::platform::ManualClock own;
            tw::platform::ScopedClock scope(own);
            own.AdvanceTicks(c.clientAhead);
            CSerPipe dev;
            self.Report(OpenDevice(dev, n, 1, 0));
            dev.Idle();  // its first beat
            std::uint16_t flags = kDevLineUp;
            dev.GetStatus(flags, nullptr);
            self.Report(flags);
            // The server has not beaten since: after the limit it is gone.
            own.AdvanceTicks(kPipeHeartbeatLimit + 1);
            flags = kDevLineUp;
            dev.GetStatus(flags, nullptr);
            self.Report(flags);
            self.WaitTold();
        });
        ASSERT_EQ(client.Next(), 0);
        EXPECT_EQ(client.Next(), kDevLineUp) << "the client took the server for gone";
        EXPECT_EQ(client.Next(), 0) << "the client missed a server that held still";
        std::uint16_t flags = kDevLineUp;
        server.GetStatus(flags, nullptr);
        EXPECT_EQ(flags, kDevLineUp) << "the server took the client for gone";
        EXPECT_EQ(server.Control(2), 0);
        env.clock.AdvanceTicks(kPipeHeartbeatLimit + 1);
        flags = kDevLineUp;
        server.GetStatus(flags, nullptr);
        EXPECT_EQ(flags, 0) << "the server missed a client that held still";
        client.Tell();
        client.Join();
    }
}

TEST(PipeDevice, WriteLargerThanTheRingDrainsThroughTheReader) {
    PipeEnv env;
    const int n = PipeNumber(4);
    CSerPipe server;
    ASSERT_EQ(OpenDevice(server, n, 0, 1), 0);
    std::vector<std::uint8_t> big(kPipeRingSize + 1000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = std::uint8_t(i * 7 + i / 251);
    std::int32_t count = std::int32_t(big.size());
    const std::int16_t* pending = nullptr;
    ASSERT_EQ(server.WriteNotify(big.data(), count, pending), 0);
    EXPECT_EQ(*pending, 1);
    std::uint16_t flags = kDevOutputPending;
    std::int32_t inRing = 0;
    server.GetStatus(flags, &inRing);
    EXPECT_EQ(inRing, std::int32_t(kPipeRingSize - 1));

    Peer reader([&](Peer& self) {
        CSerPipe c;
        if (Result r = OpenDevice(c, n, 1, 0)) {
            self.Report(r);
            return;
        }
        std::vector<std::uint8_t> in(big.size());
        std::size_t at = 0;
        // Reads in pieces of 4000 bytes, the last one short.
        for (test::Deadline d; at < in.size() && !d.Passed();) {
            std::int32_t want = std::int32_t(std::min<std::size_t>(4000, in.size() - at));
            if (*c.ReadStatusWord() == 0) {
                if (c.Read(in.data() + at, want)) break;
            } else if (c.Idle()) {
                break;
            }
            if (*c.ReadStatusWord() == 0) at += std::size_t(want);
            else WaitWake();
        }
        self.Report(at == in.size() && in == big ? 0 : -1);
    });
    for (test::Deadline d; *pending == 1 && !d.Passed();) {
        ASSERT_EQ(server.Idle(), 0);
        WaitWake();
    }
    EXPECT_EQ(*pending, 0);
    EXPECT_EQ(reader.Next(), 0);
}

// A reader waiting for more than the ring holds is woken by the write that brings
// the rest, however much the ring held before that write.
TEST(PipeDevice, EveryWriteWakesAWaitingReader) {
    PipeEnv env;
    const int n = PipeNumber(7);
    CSerPipe server;
    ASSERT_EQ(OpenDevice(server, n, 0, 1), 0);
    Peer reader([&](Peer& self) {
        CSerPipe c;
        if (Result r = OpenDevice(c, n, 1, 0)) {
            self.Report(r);
            return;
        }
        std::uint8_t in[100] = {};
        std::int32_t want = 100;
        c.Read(in, want);
        for (int part = 0; part < 2; ++part) {
            self.Report(*c.ReadStatusWord());  // waiting
            // Reports 1 when a wake-up came (bounded well below the test's own wait).
            pollfd p{CSerPipe::WakeFd(), POLLIN, 0};
            bool woken = poll(&p, 1, 10000) > 0;
            char b[64];
            while (recv(p.fd, b, sizeof b, MSG_DONTWAIT) > 0) {
            }
            c.Idle();
            self.Report(woken ? 1 : 0);
        }
        self.Report(*c.ReadStatusWord() == 0 && in[0] == 0 && in[99] == 99 ? 0 : -1);
    });
    std::uint8_t out[100];
    for (int i = 0; i < 100; ++i) out[i] = std::uint8_t(i);
    for (int part = 0; part < 2; ++part) {
        SCOPED_TRACE(part == 0 ? "into an empty ring" : "the rest, behind bytes not yet taken");
        ASSERT_EQ(reader.Next(), 1);
        std::int32_t count = part == 0 ? 40 : 60;
        ASSERT_EQ(server.Write(out + (part == 0 ? 0 : 40), count), 0);
        EXPECT_EQ(reader.Next(), 1) << "no wake-up";
    }
    EXPECT_EQ(reader.Next(), 0);
}

// True when a wake-up is waiting on this process's wake socket (taken, so the next
// look sees only later ones).
bool TakeWake(int waitMs) {
    pollfd p{CSerPipe::WakeFd(), POLLIN, 0};
    bool woken = poll(&p, 1, waitMs) > 0;
    char b[64];
    while (recv(p.fd, b, sizeof b, MSG_DONTWAIT) > 0) {
    }
    return woken;
}

// The body of a forked client of pipe n: its end opened (a failure is its only report).
Peer::Body ClientOf(int n, std::function<void(Peer&, CSerPipe&)> body) {
    return [n, body](Peer& self) {
        CSerPipe c;
        if (Result r = OpenDevice(c, n, 1, 0)) {
            self.Report(r);
            return;
        }
        body(self, c);
    };
}

// Wake-ups go only to a reader that found too few bytes: bytes written while the reader is
// busy are there when it looks, with no wake-up sent for them.
TEST(PipeDevice, OnlyAReaderThatWaitsIsWoken) {
    PipeEnv env;
    const int n = PipeNumber(5);
    CSerPipe server;
    ASSERT_EQ(OpenDevice(server, n, 0, 1), 0);
    Peer reader(ClientOf(n, [](Peer& self, CSerPipe& c) {
        self.Report(0);
        self.WaitTold();  // the server wrote 40 bytes meanwhile
        self.Report(TakeWake(0) ? 1 : 0);
        std::uint8_t in[100] = {};
        std::int32_t want = 40;
        c.Read(in, want);
        self.Report(*c.ReadStatusWord() == 0 && in[39] == 39 ? 0 : -1);
        want = 60;
        c.Read(in + 40, want);
        self.Report(*c.ReadStatusWord());  // waiting
        bool woken = TakeWake(10000);
        c.Idle();
        self.Report(woken ? 1 : 0);
        self.Report(*c.ReadStatusWord() == 0 && in[99] == 99 ? 0 : -1);
    }));
    std::uint8_t out[100];
    for (int i = 0; i < 100; ++i) out[i] = std::uint8_t(i);
    ASSERT_EQ(reader.Next(), 0);
    std::int32_t count = 40;
    ASSERT_EQ(server.Write(out, count), 0);
    reader.Tell();
    EXPECT_EQ(reader.Next(), 0) << "a busy reader was woken";
    EXPECT_EQ(reader.Next(), 0);
    ASSERT_EQ(reader.Next(), 1);
    count = 60;
    ASSERT_EQ(server.Write(out + 40, count), 0);
    EXPECT_EQ(reader.Next(), 1) << "the waiting reader was not woken";
    EXPECT_EQ(reader.Next(), 0);
}

// A writer whose bytes did not all fit is woken once the reader has freed half the ring, not
// for every piece it takes (a writer woken for a packet's room fills the ring again at once);
// a reader taking bytes while no writer waits wakes nobody.
TEST(PipeDevice, AWriterWaitingForRoomIsWokenOnceHalfTheRingIsFree) {
    PipeEnv env;
    const int n = PipeNumber(6);
    CSerPipe server;
    ASSERT_EQ(OpenDevice(server, n, 0, 1), 0);
    std::vector<std::uint8_t> big(kPipeRingSize + 1000, 7);
    std::int32_t count = std::int32_t(big.size());
    const std::int16_t* pending = nullptr;
    ASSERT_EQ(server.WriteNotify(big.data(), count, pending), 0);
    ASSERT_EQ(*pending, 1);
    TakeWake(0);
    // The pieces the reader takes, and whether the writer is woken after each: the ring held
    // 65,535 bytes, so the writer wakes once 32,768 of them are taken.
    struct Piece {
        std::int32_t bytes;
        bool wakes;
    };
    static constexpr Piece kPieces[] = {{8000, false}, {8000, false}, {8000, false}, {8000, false}, {8000, true}};
    constexpr int kPieceCount = int(std::size(kPieces));
    Peer reader(ClientOf(n, [](Peer& self, CSerPipe& c) {
        std::vector<std::uint8_t> in(8000);
        for (int part = 0; part <= kPieceCount; ++part) {
            if (part > 0) self.WaitTold();
            std::int32_t want = part < kPieceCount ? kPieces[part].bytes : 4000;
            c.Read(in.data(), want);
            self.Report(*c.ReadStatusWord());
        }
        self.WaitTold();
    }));
    for (int part = 0; part < kPieceCount; ++part) {
        ASSERT_EQ(reader.Next(), 0) << "piece " << part;
        EXPECT_EQ(TakeWake(kPieces[part].wakes ? 10000 : 0), kPieces[part].wakes) << "after piece " << part;
        reader.Tell();
    }
    ASSERT_EQ(server.Idle(), 0);
    EXPECT_EQ(*pending, 0) << "the rest did not go into the freed ring";
    ASSERT_EQ(reader.Next(), 0);
    EXPECT_FALSE(TakeWake(0)) << "a writer that does not wait was woken";
    reader.Tell();
}

// Output that fits in half the ring waits until it fits whole, so a reader never finds part of
// a packet; larger output goes in as far as there is room. Once the reader has freed half the
// ring, the waiting output goes in.
TEST(PipeDevice, OutputThatFitsHalfTheRingGoesInWhole) {
    struct Case {
        std::int32_t bytes;   // written while 100 bytes of room are left
        std::int32_t movedAtOnce;
    };
    static constexpr Case kCases[] = {{500, 0}, {std::int32_t(kPipeRingSize / 2), 0}, {40000, 100}};
    for (const Case& k : kCases) {
        SCOPED_TRACE("a write of " + std::to_string(k.bytes) + " bytes");
        PipeEnv env;
        const int n = PipeNumber(7);
        CSerPipe server;
        ASSERT_EQ(OpenDevice(server, n, 0, 1), 0);
        std::vector<std::uint8_t> fill(kPipeRingSize - 1 - 100, 1), out(std::size_t(k.bytes), 2);
        std::int32_t count = std::int32_t(fill.size());
        const std::int16_t* pending = nullptr;
        ASSERT_EQ(server.WriteNotify(fill.data(), count, pending), 0);
        ASSERT_EQ(*pending, 0);
        count = k.bytes;
        ASSERT_EQ(server.WriteNotify(out.data(), count, pending), 0);
        EXPECT_EQ(*pending, 1);
        std::uint16_t flags = kDevOutputPending;
        std::int32_t inRing = 0;
        server.GetStatus(flags, &inRing);
        EXPECT_EQ(inRing, std::int32_t(fill.size()) + k.movedAtOnce);
        TakeWake(0);
        Peer reader(ClientOf(n, [](Peer& self, CSerPipe& c) {
            std::vector<std::uint8_t> in(kPipeRingSize / 2);
            std::int32_t want = std::int32_t(in.size());
            c.Read(in.data(), want);
            self.Report(*c.ReadStatusWord());
            self.WaitTold();
        }));
        ASSERT_EQ(reader.Next(), 0);
        EXPECT_TRUE(TakeWake(10000)) << "the writer was not woken for the room";
        ASSERT_EQ(server.Idle(), 0);
        const std::int32_t left = k.bytes - k.movedAtOnce;
        const std::int32_t room = std::int32_t(kPipeRingSize / 2) + 100 - k.movedAtOnce;
        EXPECT_EQ(*pending, left <= room ? 0 : 1);
        flags = kDevOutputPending;
        server.GetStatus(flags, &inRing);
        EXPECT_EQ(inRing, std::int32_t(fill.size()) + k.movedAtOnce - std::int32_t(kPipeRingSize / 2) +
                              std::min(left, room));
        reader.Tell();
        reader.Join();
    }
}

// While gathering, a writer wakes a reader that waits once the ring holds a share worth
// waking for, not for every packet; a wake still owed goes when the gathering ends.
TEST(PipeDevice, AGatheringWriterWakesAWaitingReaderForAShareOfTheRing) {
    PipeEnv env;
    const int n = PipeNumber(8);
    constexpr std::int32_t kPacket = 512;
    constexpr int kShare = int(kPipeGatherWake / kPacket);
    constexpr int kPackets = kShare + 2;
    CSerPipe server;
    ASSERT_EQ(OpenDevice(server, n, 0, 1), 0);
    Peer reader(ClientOf(n, [](Peer& self, CSerPipe& c) {
        std::vector<std::uint8_t> in(kPacket * kPackets);
        std::int32_t want = std::int32_t(in.size());
        c.Read(in.data(), want);
        self.Report(*c.ReadStatusWord());  // waits for all the packets
        for (int i = 0; i <= kPackets; ++i) {
            self.WaitTold();
            self.Report(TakeWake(0) ? 1 : 0);
        }
        c.Idle();
        self.Report(*c.ReadStatusWord() == 0 && in.back() == 3 ? 0 : -1);
        want = kPacket;
        c.Read(in.data(), want);
        self.Report(*c.ReadStatusWord());  // waits for one more
        self.WaitTold();
        self.Report(TakeWake(0) ? 1 : 0);
        self.WaitTold();
        self.Report(TakeWake(10000) ? 1 : 0);
    }));
    ASSERT_EQ(reader.Next(), 1);
    std::vector<std::uint8_t> packet(kPacket, 3);
    server.GatherOutput(true);
    for (int i = 1; i <= kPackets; ++i) {
        std::int32_t count = kPacket;
        ASSERT_EQ(server.Write(packet.data(), count), 0);
        reader.Tell();
        EXPECT_EQ(reader.Next(), i == kShare ? 1 : 0) << "after packet " << i;
    }
    server.GatherOutput(false);
    reader.Tell();
    EXPECT_EQ(reader.Next(), 0) << "the end of the gathering woke the reader again";
    ASSERT_EQ(reader.Next(), 0) << "the reader did not get every packet";
    ASSERT_EQ(reader.Next(), 1);
    // Below the share, the wake waits for the end of the gathering.
    server.GatherOutput(true);
    std::int32_t count = kPacket;
    ASSERT_EQ(server.Write(packet.data(), count), 0);
    reader.Tell();
    EXPECT_EQ(reader.Next(), 0) << "woken for one packet while gathering";
    server.GatherOutput(false);
    reader.Tell();
    EXPECT_EQ(reader.Next(), 1) << "the wake owed was not sent when the gathering ended";
    reader.Join();
}

// A client session whose server closes the block after the client opened
// ends from its connecting state with 1027.
// What the server wrote before it closed its end still reaches the client, which then
// finds the server gone.
TEST(PipeDevice, BytesWrittenBeforeTheServerClosesAreRead) {
    PipeEnv env;
    const int n = PipeNumber(8);
    std::vector<std::uint8_t> sent(100);
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = std::uint8_t(i * 3 + 1);
    auto server = std::make_unique<CSerPipe>();
    ASSERT_EQ(OpenDevice(*server, n, 0, 1), 0);
    Peer client([&](Peer& self) {
        CSerPipe c;
        if (Result r = OpenDevice(c, n, 1, 0)) {
            self.Report(r);
            return;
        }
        self.Report(0);
        self.WaitTold();
        std::vector<std::uint8_t> in(sent.size());
        std::int32_t want = std::int32_t(in.size());
        Result r = c.Read(in.data(), want);
        for (test::Deadline d; r == 0 && *c.ReadStatusWord() != 0 && !d.Passed();) r = c.Idle();
        self.Report(r == 0 && in == sent ? 0 : -1);
        std::int32_t more = 1;
        r = c.Read(in.data(), more);
        for (test::Deadline d; r == 0 && *c.ReadStatusWord() != 0 && !d.Passed();) r = c.Idle();
        self.Report(r);
    });
    ASSERT_EQ(client.Next(), 0);
    std::int32_t count = std::int32_t(sent.size());
    const std::int16_t* pending = nullptr;
    ASSERT_EQ(server->WriteNotify(sent.data(), count, pending), 0);
    for (test::Deadline d; *pending == 1 && !d.Passed();) ASSERT_EQ(server->Idle(), 0);
    server.reset();
    client.Tell();
    EXPECT_EQ(client.Next(), 0) << "the bytes written before the close";
    EXPECT_EQ(client.Next(), kLinkFailed) << "then the server is gone";
}

TEST(PipeSession, ServerGoneBeforeConnect) {
    PipeEnv env;
    const int n = PipeNumber(5);
    Peer server(HoldingServer(n));
    ASSERT_EQ(server.Next(), 0);
    Result r = 0;
    auto client = MakePipe(n, 1, 0, &r);
    ASSERT_EQ(r, 0);
    auto* sess = static_cast<CSessPipe*>(client->Session());
    EXPECT_EQ(sess->State(), kNetConnecting);
    server.Tell();
    server.Join();
    EXPECT_EQ(client->Idle(), kLinkFailed);
}

// A client hung up while the server has not yet read what it wrote stays
// closing until the server has read it, then goes idle.
TEST(PipeSession, HangupWaitsUntilThePeerHasRead) {
    PipeEnv env;
    const int n = PipeNumber(6);
    Peer server([&](Peer& self) {
        CSerPipe c;
        self.Report(OpenDevice(c, n, 0, 1));
        self.WaitTold();
        // Takes the 5000 bytes the client left.
        std::vector<std::uint8_t> in(5000);
        std::int32_t want = 5000;
        c.Read(in.data(), want);
        for (test::Deadline d; *c.ReadStatusWord() == 1 && !d.Passed();) {
            if (c.Idle()) break;
            WaitWake();
        }
        self.Report(*c.ReadStatusWord() == 0 && in[4999] == 0x33 ? 0 : -1);
        self.WaitTold();
    });
    ASSERT_EQ(server.Next(), 0);
    Result r = 0;
    auto client = MakePipe(n, 1, 0, &r);
    ASSERT_EQ(r, 0);
    auto& sess = *static_cast<CSessPipe*>(client->Session());
    std::vector<std::uint8_t> out(5000, 0x33);
    std::int32_t count = 5000;
    ASSERT_EQ(sess.Pipe()->Write(out.data(), count), 0);
    // Hung up from its connecting state: straight to closing.
    ASSERT_EQ(sess.Hangup(), 0);
    EXPECT_EQ(sess.State(), kNetClosing);
    for (int i = 0; i < 20; ++i) client->Idle();
    EXPECT_EQ(sess.State(), kNetClosing) << "left before the peer read";
    server.Tell();
    EXPECT_EQ(server.Next(), 0);
    for (test::Deadline d; sess.State() != kMdmIdle && !d.Passed();) {
        client->Idle();
        WaitWake();
    }
    EXPECT_EQ(sess.State(), kMdmIdle);
    server.Tell();
    server.Join();
}

}  // namespace
}  // namespace tw::comm
