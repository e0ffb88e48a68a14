// Real X peers for the display tests: an Xvfb server of our own on a free
// display number, and commands run while the window system keeps serving
// its display.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "tw/platform/ui/WindowSystem.h"
#include "ChildWait.h"  // beside this header, for programs that include it by its path

extern char** environ;

namespace tw::platform::ui::test {

// What a process is doing, for the message of a test that waited on it in vain: its state
// (R running, S sleeping, D waiting on the disk), where in the kernel it waits and the system
// call it is in; "pid N: gone" once it has ended.
inline std::string ProcessState(pid_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/";
    std::ifstream stat(dir + "stat");
    std::string line;
    if (pid <= 0 || !std::getline(stat, line)) return "pid " + std::to_string(pid) + ": gone";
    // "pid (name) state ...": the name may hold spaces, so the state follows the last ')'.
    const auto end = line.rfind(')');
    std::string state = end == std::string::npos ? "?" : line.substr(end + 2, 1);
    std::string wchan, call;
    std::getline(std::ifstream(dir + "wchan"), wchan);
    std::getline(std::ifstream(dir + "syscall"), call);
    std::ostringstream out;
    out << "pid " << pid << ": state " << state << ", waits in " << (wchan.empty() ? "-" : wchan) << ", system call "
        << (call.empty() ? "-" : call.substr(0, call.find(' ')));
    return out.str();
}

// Xvfb on the display number it picks itself (-displayfd), 1024 x 768 x 24; stopped at the end.
class Xvfb {
public:
    Xvfb() {
        int fds[2];
        if (pipe(fds) != 0) return;
        std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                              "-noreset", nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        // The server writes its display number when it is ready to take clients.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (pid_ > 0 && std::chrono::steady_clock::now() < until) {
            if (::poll(&p, 1, 1000) <= 0) continue;
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    ~Xvfb() { tw::testing::StopChild(pid_, "Xvfb"); }
    // ":n", empty when the server did not start.
    const std::string& name() const { return name_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// Serves the window system until done() answers true; false after the cap (seconds).
inline bool PumpUntil(const std::function<bool()>& done, int capSeconds = 20) {
    auto& ws = WindowSystem::Get();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(capSeconds);
    while (std::chrono::steady_clock::now() < until) {
        ws.PumpPending();
        if (done()) return true;
        EventLoop::Main().WaitForWork(100);
    }
    ws.PumpPending();
    return done();
}

// Starts a shell command with the display set; the non-blocking read end of its output, -1
// when it could not start.
inline int SpawnWithDisplay(const std::string& display, const std::string& command, pid_t& pid) {
    int out[2];
    if (pipe(out) != 0) return -1;
    std::string full = "export DISPLAY=" + display + "; " + command;
    const char* argv[] = {"/bin/sh", "-c", full.c_str(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addclose(&fa, out[1]);
    int rc = posix_spawn(&pid, "/bin/sh", &fa, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return -1;
    }
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    return out[0];
}

// Runs a shell command with the display set while the window system keeps serving
// (so that a peer asking us for the clipboard is answered); its output, or "<timeout>".
inline std::string RunServing(const std::string& display, const std::string& command, int capSeconds = 20) {
    pid_t pid;
    const int fd = SpawnWithDisplay(display, command, pid);
    if (fd < 0) return "<spawn>";
    std::string text;
    bool eof = false;
    bool ok = PumpUntil(
        [&] {
            char buf[4096];
            for (;;) {
                ssize_t n = read(fd, buf, sizeof buf);
                if (n > 0) text.append(buf, std::size_t(n));
                else {
                    if (n == 0) eof = true;
                    break;
                }
            }
            return eof;
        },
        capSeconds);
    close(fd);
    // Its output has ended; the shell may still be on its way out.
    if (!ok || !tw::testing::WaitChild(pid, capSeconds * 1000)) {
        kill(pid, SIGKILL);
        tw::testing::WaitChild(pid, capSeconds * 1000);
        return "<timeout>";
    }
    return text;
}

// A program started in the background with the display set (a peer window, an input script),
// its output read as it comes while the window system keeps serving; stopped at the end.
class BackgroundPeer {
public:
    BackgroundPeer(const std::string& display, const std::string& command) {
        fd_ = SpawnWithDisplay(display, "exec " + command, pid_);
        if (fd_ < 0) pid_ = -1;
    }
    ~BackgroundPeer() {
        tw::testing::StopChild(pid_, "a background peer");
        if (fd_ >= 0) close(fd_);
    }
    // What the process is doing (see ProcessState).
    std::string State() const { return ProcessState(pid_); }
    // Sends it a signal; false when it has ended.
    bool Signal(int sig) const { return pid_ > 0 && kill(pid_, sig) == 0; }
    // What it wrote so far.
    const std::string& Output() {
        char buf[4096];
        for (ssize_t n; fd_ >= 0 && (n = read(fd_, buf, sizeof buf)) > 0;) out_.append(buf, std::size_t(n));
        return out_;
    }
    // Serves the window system until the output holds text; false after the cap (seconds).
    bool WaitFor(const std::string& text, int capSeconds = 30) {
        return PumpUntil([&] { return Output().find(text) != std::string::npos; }, capSeconds);
    }
    // Serves the window system until the program has ended; false after the cap.
    bool WaitForExit(int capSeconds = 30) {
        return PumpUntil([&] {
            if (pid_ <= 0) return true;
            if (waitpid(pid_, nullptr, WNOHANG) != pid_) return false;
            pid_ = -1;
            return true;
        }, capSeconds);
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string out_;
};

}  // namespace tw::platform::ui::test
