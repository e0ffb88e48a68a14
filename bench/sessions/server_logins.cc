// 250 users log in with their directory passwords, poll and log out through the
// real server on TCP (driven by twscript, 250 connections at once), beside
// Dovecot's IMAP LOGIN, NOOP and LOGOUT on 250 connections on the same machine,
// started here in a scratch folder. Sessions per second of each, and memory per
// logged-in session of each.
//
// Measured on the shared 8-core machine (two runs, load 16-27): the server 107 and 292
// sessions/s, Dovecot 121 and 158 (ratio 0.89 and 1.84); memory 49-55 KB per session for the
// server (its whole resident size over 250 sessions), about 5.2 MB per session for Dovecot
// (all of its processes). A round's time includes twscript's own work on its 250
// connections, as Dovecot's includes this program's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tw/testsupport/FreePort.h"
#include "tw/testsupport/ServerEnv.h"

namespace {

// 250 sessions; the test run (TW_BENCH_SMALL) takes 20, so that it stays short.
const int kSessions = getenv("TW_BENCH_SMALL") ? 20 : 250;
constexpr int kLimitSeconds = 120;  // any step that takes longer fails the run loudly

namespace fs = std::filesystem;

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Kilobytes of a /proc/<pid>/status field (VmRSS); 0 when unreadable.
long StatusKb(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field) + 1);
    return 0;
}

// Reads what is waiting on fd (the server's terminal), so that the server never blocks writing.
void Drain(int fd) {
    char buf[65536];
    pollfd p{fd, POLLIN, 0};
    while (fd >= 0 && poll(&p, 1, 0) > 0 && (p.revents & POLLIN) && read(fd, buf, sizeof buf) > 0) {
    }
}

// Runs the program to its end with its output discarded: its exit status, -1 when it did not
// run. Meanwhile the terminal drain is read, and with watch *peakKb gets the largest resident
// size that process had.
int Run(const std::vector<std::string>& args, int drain = -1, pid_t watch = -1, long* peakKb = nullptr) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0) return -1;
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0) return -1;
        Drain(drain);
        if (peakKb) *peakKb = std::max(*peakKb, StatusKb(watch, "VmRSS:"));
        poll(nullptr, 0, 1);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Our server in a pseudo-terminal on a fresh post office with kSessions users added at its console.
struct Tarnwick {
    std::string home;
    int port = 0;
    pid_t pid = -1;
    int fd = -1;
    std::string out;
    std::string error;

    bool Expect(const std::string& text) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kLimitSeconds);
        while (out.find(text) == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            if (std::chrono::steady_clock::now() > deadline || poll(&p, 1, 1000) < 0) break;
            char buf[4096];
            ssize_t n = p.revents ? read(fd, buf, sizeof buf) : 0;
            if (p.revents && n <= 0) break;
            if (n > 0) out.append(buf, std::size_t(n));
        }
        if (out.find(text) != std::string::npos) return true;
        error = "the server did not write \"" + text + "\"";
        return false;
    }
    bool Start(const std::string& scratch) {
        home = scratch + "/tarnwick";
        fs::create_directories(home);
        if (Run({TWPOMAKE, home}) != 0) return error = "twpomake failed", false;
        port = tw::testing::FreeLoopbackPort();
        WriteFile(home + "/PPO/NetInfo", "TCPGUIPORT " + std::to_string(port) + "\nTCPCLUIPORT 0\nNETSESSIONS " +
                                             std::to_string(kSessions + 10) + "\n");
        std::string users;
        for (int i = 1; i <= kSessions; ++i)
            users += "ADD network \"u" + std::to_string(i) + "\" \"User" + std::to_string(i) +
                     "\" \"U\" \"Bench\" \"\" \"pw" + std::to_string(i) + "\" \"\" \"\" \"\"\n";
        WriteFile(home + "/users.txt", users);
        pid = forkpty(&fd, nullptr, nullptr, nullptr);
        if (pid == 0) {
            if (chdir(home.c_str()) != 0) _exit(127);
            // A pipe and a name directory of its own, never another server's on the machine.
            tw::testing::SetOwnServerEnv(home);
            setenv("TW_HOME", home.c_str(), 1);
            setenv("TERM", "dumb", 1);
            execl(TWSPRA, TWSPRA, static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid < 0 || !Expect("started.") || !Expect("> ")) return false;
        const char line[] = "BATCH users.txt\r";
        if (write(fd, line, sizeof line - 1) != ssize_t(sizeof line - 1)) return false;
        return Expect("Batch Admin: Done.");
    }
    // One round: every user logs in, polls and logs out, all at once. With peakKb, the largest
    // resident size of the server during the round.
    bool Round(long* peakKb) {
        std::string script = home + "/round.tw";
        WriteFile(script, "login u%d pw%d expect 0\nrequest 48 expect 0\nlogout expect 0\nclosed\n");
        if (Run({TWSCRIPT, "-n", std::to_string(kSessions), "-t", std::to_string(kLimitSeconds), "127.0.0.1",
                 std::to_string(port), script},
                fd, pid, peakKb) == 0)
            return true;
        error = "twscript failed";
        return false;
    }
    void Stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            while (waitpid(pid, nullptr, WNOHANG) == 0) {
                Drain(fd);
                poll(nullptr, 0, 1);
            }
        }
        if (fd >= 0) close(fd);
        pid = -1;
        fd = -1;
    }
};

// Dovecot with an IMAP listener and a password file of kSessions users, in the scratch folder.
struct Dovecot {
    std::string dir;
    int port = 0;
    pid_t pid = -1;
    std::string error;

    bool Start(const std::string& scratch) {
        dir = scratch + "/dovecot";
        fs::create_directories(dir + "/run");
        fs::create_directories(dir + "/state");
        fs::create_directories(dir + "/mail");
        if (chown((dir + "/mail").c_str(), 65534, 65534) != 0 && geteuid() == 0) return error = "chown", false;
        std::string passwd;
        for (int i = 1; i <= kSessions; ++i)
            passwd += "u" + std::to_string(i) + ":{PLAIN}pw" + std::to_string(i) + "\n";
        WriteFile(dir + "/passwd", passwd);
        port = tw::testing::FreeLoopbackPort();
        std::ostringstream c;
        c << "base_dir = " << dir << "/run\nstate_dir = " << dir << "/state\nlog_path = " << dir
          << "/dovecot.log\nprotocols = imap\nlisten = 127.0.0.1\nssl = no\ndisable_plaintext_auth = no\n"
          << "auth_mechanisms = plain\nmail_location = maildir:" << dir << "/mail/%u\nfirst_valid_uid = 1\n"
          << "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " << dir << "/passwd\n}\n"
          << "userdb {\n  driver = static\n  args = uid=65534 gid=65534 home=" << dir << "/mail/%u\n}\n"
          << "default_process_limit = 1024\ndefault_client_limit = 4096\n"
          << "service imap-login {\n  inet_listener imap {\n    port = " << port << "\n  }\n"
          << "  service_count = 0\n  process_min_avail = 4\n}\n"
          << "service imap {\n  process_limit = 1024\n}\n";
        WriteFile(dir + "/dovecot.conf", c.str());
        pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execl("/usr/sbin/dovecot", "dovecot", "-F", "-c", (dir + "/dovecot.conf").c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid < 0) return error = "no fork", false;
        // Ready once a whole session goes through.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kLimitSeconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) return error = "dovecot ended (is dovecot-imapd installed?)", false;
            error.clear();
            if (RoundOf(1, nullptr)) return true;
            poll(nullptr, 0, 50);
        }
        error = "dovecot did not answer: " + error;
        return false;
    }
    // One round on n connections at once: greeting, LOGIN, NOOP, LOGOUT. With held (not null),
    // each waits after its LOGIN until all are logged in; then *held gets the kilobytes of all
    // of Dovecot's processes, and they go on.
    bool Round(long* held) { return RoundOf(kSessions, held); }
    bool RoundOf(int n, long* held) {
        struct Conn {
            int fd = -1;
            int step = 0;  // 0 greeting, 1 login, 2 noop, 3 logout, 4 done
            std::string in;
        };
        std::vector<Conn> conns(static_cast<std::size_t>(n));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(std::uint16_t(port));
        for (int i = 0; i < n; ++i) {
            conns[std::size_t(i)].fd = socket(AF_INET, SOCK_STREAM, 0);
            if (connect(conns[std::size_t(i)].fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                for (Conn& c : conns)
                    if (c.fd >= 0) close(c.fd);
                return false;
            }
        }
        int done = 0, loggedIn = 0;
        bool ok = true;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kLimitSeconds);
        while (done < n && ok) {
            if (std::chrono::steady_clock::now() > deadline) ok = false;
            std::vector<pollfd> fds;
            for (Conn& c : conns)
                if (c.step < 4) fds.push_back({c.fd, POLLIN, 0});
            if (poll(fds.data(), fds.size(), 1000) < 0) ok = false;
            std::size_t k = 0;
            for (int i = 0; i < n && ok; ++i) {
                Conn& c = conns[std::size_t(i)];
                if (c.step >= 4) continue;
                const pollfd& p = fds[k++];
                if (!p.revents) continue;
                char buf[4096];
                ssize_t r = read(c.fd, buf, sizeof buf);
                if (r <= 0) {
                    ok = false;
                    error = "an IMAP connection closed at step " + std::to_string(c.step);
                    break;
                }
                c.in.append(buf, std::size_t(r));
                static const char* const kWant[] = {"* OK", "a OK", "b OK", "c OK"};
                static const char* const kNext[] = {"a LOGIN u%d pw%d\r\n", "b NOOP\r\n", "c LOGOUT\r\n", nullptr};
                std::size_t line;
                while ((line = c.in.find("\r\n")) != std::string::npos && c.step < 4) {
                    std::string l = c.in.substr(0, line);
                    c.in.erase(0, line + 2);
                    if (l.rfind(kWant[c.step], 0) != 0) {
                        if (l[0] != '*' || c.step == 0) {
                            ok = false;
                            error = "IMAP answered: " + l;
                        }
                        continue;
                    }
                    if (c.step == 1) ++loggedIn;
                    if (c.step == 1 && held) {
                        c.step = 2;  // its NOOP goes once all are in
                        break;
                    }
                    if (c.step == 3) {
                        ++c.step;
                        ++done;
                        close(c.fd);
                        break;
                    }
                    char cmd[64];
                    std::snprintf(cmd, sizeof cmd, kNext[c.step], i + 1, i + 1);
                    if (write(c.fd, cmd, std::strlen(cmd)) < 0) ok = false;
                    ++c.step;
                }
            }
            if (held && loggedIn == n) {
                *held = DovecotKb();
                held = nullptr;
                for (Conn& c : conns)
                    if (write(c.fd, "b NOOP\r\n", 8) < 0) ok = false;
            }
        }
        for (Conn& c : conns)
            if (c.step < 4) close(c.fd);
        if (!ok && error.empty()) error = "an IMAP session failed";
        return ok;
    }
    // The resident kilobytes of Dovecot: its master and every process it started ("dovecot/...").
    long DovecotKb() {
        long kb = 0;
        for (const auto& e : fs::directory_iterator("/proc")) {
            std::ifstream cmd(e.path() / "cmdline");
            std::string line;
            if (!std::getline(cmd, line, '\0') || line.rfind("dovecot", 0) != 0) continue;
            kb += StatusKb(pid_t(std::atol(e.path().filename().c_str())), "VmRSS:");
        }
        return kb;
    }
    void Stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
};

struct Scratch {
    std::string path;
    Scratch() {
        char tmpl[] = "/tmp/twbench-logins-XXXXXX";
        // Dovecot's own users read its files here.
        if (mkdtemp(tmpl) && chmod(tmpl, 0755) == 0) path = tmpl;
    }
    ~Scratch() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

// Starts the peer, runs one round that measures its memory (kilobytes during the round), then
// the timed rounds.
template <class Peer>
void Measure(benchmark::State& state, Peer& peer) {
    Scratch scratch;
    long kb = 0;
    if (!peer.Start(scratch.path) || !peer.Round(&kb)) {
        peer.Stop();
        state.SkipWithError(peer.error.c_str());
        return;
    }
    std::int64_t sessions = 0;
    for (auto _ : state) {
        if (!peer.Round(nullptr)) {
            state.SkipWithError(peer.error.c_str());
            break;
        }
        sessions += kSessions;
    }
    peer.Stop();
    state.counters["sessions_per_s"] = benchmark::Counter(double(sessions), benchmark::Counter::kIsRate);
    state.counters["kb_per_session"] = double(kb) / kSessions;
}

// Our server: its whole resident size at the round's peak (its session records are made at
// start-up, so what a round adds is less).
void BM_ServerLogins(benchmark::State& state) {
    Tarnwick server;
    Measure(state, server);
}
BENCHMARK(BM_ServerLogins)->Unit(benchmark::kMillisecond)->UseRealTime();

// Dovecot: all of its processes while the 250 sessions are logged in at once.
void BM_DovecotImapLogins(benchmark::State& state) {
    Dovecot dovecot;
    Measure(state, dovecot);
}
BENCHMARK(BM_DovecotImapLogins)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
