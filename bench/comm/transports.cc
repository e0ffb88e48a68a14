// Bulk throughput and message rate of the stack over real transports, side
// by side with a plain TCP socket pair moving the same bytes in the same
// write sizes: TCP loopback (stream framing), and the local pipe to a
// second process.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "tw/comm/CSerPipe.h"
#include "tw/comm/CSessWTCP.h"
#include "tw/comm/CTWP.h"
#include "tw/comm/CommLog.h"
#include "tw/comm/TcpListener.h"
#include "tw/comm/Transports.h"
#include "tw/testsupport/ServerEnv.h"

using namespace tw::comm;

namespace {

// Moves one end on by a single idle and poll; false once Idle reports an error, which the callers
// take as a lost connection.
bool Step(CTWP& t) {
    std::int32_t flags = 0;
    if (t.Idle()) return false;
    t.Poll(flags, nullptr);
    return true;
}

// Brings a caller and an answerer up; false when they do not meet.
bool Connect(CTWP& caller, CTWP& answerer) {
    // Both ends are stepped in turn on this one thread, as neither could wait for the other. The
    // bound ends the attempt when they never meet.
    for (int i = 0; i < 200000; ++i) {
        if (!Step(caller) || !Step(answerer)) return false;
        // The caller's parameters arrive as an ordinary message, so the answerer has to receive
        // and answer them itself. Other message types taken here are dropped.
        if (answerer.State() == kTWPConnected) {
            std::uint8_t buf[kMaxMessage];
            int type = 0;
            bool packed = false;
            if (answerer.Receive(type, buf, packed)) return false;
            if (type == kParamsType) answerer.AnswerParams(buf, 3500);
        }
        // A connected caller is not enough: while the answerer still has parameters pending,
        // traffic must not start.
        if (caller.State() == kTWPConnected && !answerer.ParamsPending()) return true;
    }
    return false;
}

// Streams messages of size bytes from a to b, keeping the window full: one
// more is delivered per call. sent counts what a has queued.
bool DeliverOne(CTWP& a, CTWP& b, int size, long& sent, long& got) {
    std::uint8_t rec[kMaxMessage];
    std::memset(rec, 0x5A, std::size_t(size));
    // Waits for at least one message more than the caller has counted so far. A call can take
    // several at once: with got at 10 the target is 11, but the receive loop may leave got at 14,
    // and the next call then waits for 15.
    long target = got + 1;
    for (int i = 0; i < 1000000; ++i) {
        // Fills the window before looking at the other side, so a always has messages under way.
        // What is still in flight on return is picked up by a later call.
        while (a.Link()->TxFree() > 0) {
            if (a.SendWithLength(39, rec, size, true)) return false;
            ++sent;
        }
        std::uint8_t buf[kMaxMessage];
        int type = 0;
        bool packed = false;
        // Takes everything b has ready, until a type of 0 says there is no more.
        do {
            if (b.Receive(type, buf, packed)) return false;
            if (type) ++got;
        } while (type);
        if (got >= target) return true;
        if (a.Idle()) return false;
    }
    return false;
}

void BM_StackTcp(benchmark::State& state) {
    SetCommLogSink([](const char*) {});
    InstallTransports();
    int size = int(state.range(0));
    TcpListener listener;
    // The port is not fixed here; it is read back from the listener for the caller's keys, so the
    // two always agree.
    if (listener.Open(0, 8, "")) {
        state.SkipWithError("listen failed");
        return;
    }
    std::string keys = "SERVER 127.0.0.1 MODEM 0 TCPREMPORT " + std::to_string(listener.Port());
    LinkSettings s;
    s.keys1 = keys.c_str();
    std::unique_ptr<CTWP> caller, server;
    if (CreateTWPConnection(caller, 8, s, {}, 0)) {
        state.SkipWithError("connect failed");
        return;
    }
    // The caller is idled between the tries, since both ends of the connection are made on this
    // thread. server stays null until Accept delivers an object.
    for (int i = 0; i < 200000 && !server; ++i) {
        caller->Idle();
        listener.Accept(server);
    }
    if (!server || !Connect(*caller, *server)) {
        state.SkipWithError("no connection");
        return;
    }
    // Both counts live across iterations, because messages sent in one may arrive in the next.
    long sent = 0, got = 0;
    for (auto _ : state) {
        if (!DeliverOne(*caller, *server, size, sent, got)) {
            state.SkipWithError("delivery failed");
            return;
        }
    }
    // Counted from what arrived and not from the iterations, as one iteration can deliver several
    // messages.
    state.SetItemsProcessed(got);
    state.SetBytesProcessed(got * size);
}
BENCHMARK(BM_StackTcp)->Arg(64)->Arg(512);

void BM_PlainTcp(benchmark::State& state) {
    int size = int(state.range(0));
    int l = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    // The port stays 0 from the initialiser, so bind lets the system choose one and getsockname
    // reads it back for the connect.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(l, 1);
    socklen_t len = sizeof a;
    getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
    int w = socket(AF_INET, SOCK_STREAM, 0);
    // The connection is completed by the kernel through the listen backlog, so connect returns
    // before accept is called and one thread can do both.
    if (connect(w, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        state.SkipWithError("connect failed");
        return;
    }
    int r = accept(l, nullptr, nullptr);
    int one = 1;
    // Turns off the delay that would otherwise gather small writes into larger segments.
    setsockopt(w, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char out[1024], in[1024];
    std::memset(out, 0x5A, sizeof out);
    for (auto _ : state) {
        if (write(w, out, std::size_t(size)) != size) {
            state.SkipWithError("write failed");
            break;
        }
        int got = 0;
        // TCP keeps no message limits, so one write may come back in several reads; the round ends
        // only when all of its bytes are in.
        while (got < size) {
            ssize_t n = read(r, in + got, std::size_t(size - got));
            if (n <= 0) break;
            got += int(n);
        }
        benchmark::DoNotOptimize(in);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * size);
    close(w);
    close(r);
    close(l);
}
BENCHMARK(BM_PlainTcp)->Arg(64)->Arg(512);

// The pipe: this process sends, a forked one takes every message and
// reports the count at the end.
void BM_StackPipe(benchmark::State& state) {
    SetCommLogSink([](const char*) {});
    InstallTransports();
    int size = int(state.range(0));
    const int pipeNum = int(tw::testing::PipeNumberOfThisProcess(8));  // this process's own
    // Carries two numbers from the child: first 0 when its end of the pipe transport is up, or -1
    // when it could not be made, and at the end the count of messages it received.
    int report[2];
    if (pipe(report) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        std::string keys = "MODEM 0 ORIG 0 PIPENUM " + std::to_string(pipeNum);
        LinkSettings s;
        s.keys1 = keys.c_str();
        std::unique_ptr<CTWP> t;
        long count = -1;
        if (CreateTWPConnection(t, 15, s, {}, 1) == 0) {
            count = 0;
            (void)!write(report[1], &count, sizeof count);
            // The child leaves on an error, on message type 40 or after this many rounds, so it
            // does not run for ever if the parent falls silent. Only type 39 counts as payload.
            for (long round = 0; round < 400000000L; ++round) {
                if (t->Idle()) break;
                std::int32_t flags = 0;
                t->Poll(flags, nullptr);
                std::uint8_t buf[kMaxMessage];
                int type = 0;
                bool packed = false;
                if (t->Receive(type, buf, packed)) break;
                if (type == kParamsType) t->AnswerParams(buf, 3500);
                if (type == 39) ++count;
                if (type == 40) break;
            }
        }
        (void)!write(report[1], &count, sizeof count);
        t.reset();  // the creator removes the shared block
        // Leaves without running the exit handlers and stream buffers copied from the parent.
        // Destructors do not run either, which is why t is reset by hand before.
        _exit(0);
    }
    // The parent's copy of the write end has to go, or the read below could not see the end of the
    // pipe when the child dies without a word.
    close(report[1]);
    long ready = -1;
    if (read(report[0], &ready, sizeof ready) != sizeof ready || ready != 0) {
        state.SkipWithError("no server");
        waitpid(child, nullptr, 0);
        return;
    }
    std::string keys = "MODEM 0 ORIG 1 PIPENUM " + std::to_string(pipeNum);
    LinkSettings s;
    s.keys1 = keys.c_str();
    std::unique_ptr<CTWP> t;
    bool ok = CreateTWPConnection(t, 15, s, {}, 0) == 0;
    for (int i = 0; ok && i < 2000000 && t->State() != kTWPConnected; ++i) ok = Step(*t);
    if (!ok || t->State() != kTWPConnected) {
        state.SkipWithError("no connection");
        // The child would go on waiting for a caller, so it is killed before it is waited for.
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return;
    }
    std::uint8_t rec[kMaxMessage];
    std::memset(rec, 0x5A, sizeof rec);
    long sent = 0;
    for (auto _ : state) {
        while (t->Link()->TxFree() == 0)
            if (t->Idle()) break;
        if (t->SendWithLength(39, rec, size, true)) {
            state.SkipWithError("send failed");
            break;
        }
        ++sent;
    }
    // The count is only good once the other side has had every message.
    while (t->Link()->TxFree() == 0) t->Idle();
    // Type 40 tells the child to stop counting and report. It goes through the same link after the
    // payload.
    t->SendWithLength(40, rec, 0, true);
    for (int i = 0; i < 1000; ++i) t->Idle();
    long got = -1;
    pollfd p{report[0], POLLIN, 0};
    // Looks for the report without blocking and keeps idling t in between, because the last
    // messages may still need this end to get across.
    for (int i = 0; i < 100000 && poll(&p, 1, 0) == 0; ++i) t->Idle();
    // The count must match exactly, so a lost or doubled message fails the run instead of
    // flattering the rate.
    if (read(report[0], &got, sizeof got) != sizeof got || got != sent) state.SkipWithError("messages lost");
    close(report[0]);
    waitpid(child, nullptr, 0);
    state.SetItemsProcessed(sent);
    state.SetBytesProcessed(sent * size);
}
BENCHMARK(BM_StackPipe)->Arg(64)->Arg(512);

}  // namespace
