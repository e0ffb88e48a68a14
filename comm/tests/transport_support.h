// Shared pieces of the transport tests: outside programs started and
// stopped by the test, free loopback ports, and a pump that drives stacks
// while waiting on their descriptors (never on time).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tw/comm/CTWP.h"
#include "tw/platform/Clock.h"
#include "tw/testsupport/FreePort.h"

namespace tw::comm::test {

// A child process with its standard output and error on one pipe.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { Stop(); }

    // Starts argv[0] with argv; false when it cannot be started.
    bool Start(const std::vector<std::string>& argv) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(fds[1]);
        out_ = fds[0];
        return true;
    }

    // Reads output until a line holds text; false at end of output or after
    // maxMs without output (a bound, not a pause).
    bool WaitFor(const std::string& text, int maxMs = 20000) {
        while (true) {
            std::size_t nl;
            while ((nl = buffer_.find('\n')) != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                lines_.push_back(line);
                if (line.find(text) != std::string::npos) return true;
            }
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, maxMs) <= 0) return false;
            char buf[4096];
            ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0) return false;
            buffer_.append(buf, std::size_t(n));
        }
    }

    // The last line read by WaitFor.
    std::string LastLine() const { return lines_.empty() ? std::string() : lines_.back(); }
    const std::vector<std::string>& Lines() const { return lines_; }

    void Kill(int sig = SIGKILL) {
        if (pid_ > 0) kill(pid_, sig);
    }
    // Kills the child and waits until it has gone, so that every descriptor it held
    // is closed.
    void KillAndReap() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        int st;
        waitpid(pid_, &st, 0);
        pid_ = -1;
    }
    // Asks the child to end and reaps it; one that has not gone after a
    // generous bound (a peer stuck in its own exit path) is killed outright,
    // so a test never waits for it for ever.
    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            if (!WaitExit(10000)) kill(pid_, SIGKILL);
            int st;
            waitpid(pid_, &st, 0);
            pid_ = -1;
        }
        if (out_ >= 0) close(out_);
        out_ = -1;
    }
    pid_t Pid() const { return pid_; }

private:
    // True once the child has ended (not yet reaped), false after maxMs.
    bool WaitExit(int maxMs) const {
        int pidfd = int(syscall(SYS_pidfd_open, pid_, 0));
        if (pidfd < 0) return false;
        pollfd p{pidfd, POLLIN, 0};
        bool ended = poll(&p, 1, maxMs) > 0;
        close(pidfd);
        return ended;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
    std::vector<std::string> lines_;
};

// A loopback port nobody listens on, which no other test is given while this one runs.
inline int FreePort() { return tw::testing::FreeLoopbackPort(); }

// Waits up to ms for any of fds to become readable (a bound on waiting for
// input, not a pause). Negative descriptors are skipped.
inline void WaitReadable(const std::vector<int>& fds, int ms = 20) {
    std::vector<pollfd> p;
    for (int fd : fds)
        if (fd >= 0) p.push_back({fd, POLLIN, 0});
    if (!p.empty()) poll(p.data(), p.size(), ms);
}

// How long a pump waits for its event before it gives up: a bound that only a
// broken stack reaches, never a pause.
inline constexpr int kPumpCapMs = 60000;

// The end of a wait for a peer: Passed() once kPumpCapMs of real time have gone
// since it was made, however many rounds the peer's timing asked for.
class Deadline {
public:
    Deadline() : end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(kPumpCapMs)) {}
    bool Passed() const { return std::chrono::steady_clock::now() >= end_; }

private:
    std::chrono::steady_clock::time_point end_;
};

// Runs step until it returns true; between rounds waits for input on fds() (a
// few ms at most). However many rounds a peer's timing asks for, it gives up
// only after kPumpCapMs, failing the test with what it waited for. Returns
// whether step finished.
inline bool PumpUntil(const std::function<bool()>& step, const std::function<std::vector<int>()>& fds,
                      const std::string& what = "the pumped condition") {
    const Deadline deadline;
    while (!step()) {
        if (deadline.Passed()) {
            ADD_FAILURE() << "gave up after " << kPumpCapMs / 1000 << " s waiting for " << what;
            return false;
        }
        WaitReadable(fds(), 5);
    }
    return true;
}

// Steps the caller and the listener until the listener hands over the
// answering side (between runs after each round); null when none arrives.
template <class Listener>
std::unique_ptr<CTWP> AcceptCaller(CTWP& caller, Listener& listener, const std::function<std::vector<int>()>& fds,
                                   const std::function<void()>& between = {}) {
    std::unique_ptr<CTWP> server;
    PumpUntil(
        [&] {
            caller.Idle();
            listener.Accept(server);
            if (between) between();
            return server != nullptr;
        },
        fds, "the listener to hand over the answering side");
    return server;
}

// Two protocol objects talking: drives both until the caller is connected
// (the answerer answers the parameters request as a server does), then
// sends count messages each way, of every size, and checks that each side
// receives them all, in order and intact. fds gives the descriptors to wait
// on; advance moves the clock one tick per round. Returns "" or what went wrong.
inline std::string Converse(CTWP& caller, CTWP& answerer, int count, const std::function<std::vector<int>()>& fds,
                            const std::function<void()>& advance) {
    std::string error;
    int sent[2] = {0, 0}, got[2] = {0, 0};
    auto progress = [&] {
        return " (sent " + std::to_string(sent[0]) + "/" + std::to_string(sent[1]) + ", got " + std::to_string(got[0]) +
               "/" + std::to_string(got[1]) + ")";
    };
    auto fail = [&](const std::string& what, Result r) {
        if (error.empty()) error = what + " " + std::to_string(r) + progress();
        return true;
    };
    // Connect.
    bool ok = PumpUntil(
        [&] {
            std::int32_t flags = 0;
            if (Result r = caller.Idle()) return fail("caller idle", r);
            caller.Poll(flags, nullptr);
            if (Result r = answerer.Idle()) return fail("answerer idle", r);
            answerer.Poll(flags, nullptr);
            if (answerer.State() == kTWPConnected) {
                std::uint8_t buf[kMaxMessage];
                int type = 0;
                bool packed = false;
                if (Result r = answerer.Receive(type, buf, packed)) return fail("answerer receive", r);
                if (type == kParamsType) {
                    if (Result r = answerer.AnswerParams(buf, 3500)) return fail("answer", r);
                }
            }
            advance();
            return caller.State() == kTWPConnected && !answerer.ParamsPending();
        },
        fds, "the caller to connect");
    if (!error.empty()) return error;
    if (!ok) return "no connection";
    auto sizeOf = [](int i) { return (i * 37) % (kMaxMessage + 1); };
    auto byteOf = [](int i, int k, int side) { return std::uint8_t(i * 131 + k * 17 + side * 89); };
    CTWP* sides[2] = {&caller, &answerer};
    ok = PumpUntil(
        [&] {
            for (int s = 0; s < 2; ++s) {
                CTWP& me = *sides[s];
                while (sent[s] < count && me.Link()->TxFree() > 0) {
                    std::uint8_t rec[kMaxMessage];
                    int i = sent[s];
                    for (int k = 0; k < sizeOf(i); ++k) rec[k] = byteOf(i, k, s);
                    if (Result r = me.SendWithLength(39, rec, sizeOf(i), true)) return fail("send", r);
                    ++sent[s];
                }
                if (Result r = me.Idle()) return fail("idle", r);
                while (true) {
                    std::uint8_t buf[kMaxMessage];
                    int type = 0;
                    bool packed = false;
                    if (Result r = me.Receive(type, buf, packed)) return fail("receive", r);
                    if (type == 0) break;
                    int i = got[s]++;
                    if (type != 39 || i >= count) return fail("unexpected message, type", type);
                    for (int k = 0; k < sizeOf(i); ++k)
                        if (buf[k] != byteOf(i, k, 1 - s)) return fail("corrupt message", i);
                }
            }
            advance();
            return got[0] == count && got[1] == count;
        },
        fds, "every message both ways");
    if (!error.empty()) return error;
    if (!ok) return "stalled at " + std::to_string(got[0]) + "/" + std::to_string(got[1]);
    return "";
}

// A connection of that kind made from its setup keys; nullptr (the code in *error) when it cannot
// be made.
inline std::unique_ptr<CTWP> Dial(int kind, const std::string& keys, Result* error = nullptr) {
    LinkSettings s;
    s.keys1 = keys.c_str();
    std::unique_ptr<CTWP> t;
    Result r = CreateTWPConnection(t, kind, s, {}, 0);
    if (error) *error = r;
    return t;
}

}  // namespace tw::comm::test
