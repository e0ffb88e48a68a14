/*
 * Runs the program shell from start to end in a throwaway home directory and checks the logs,
 * settings and quit behaviour. The fixture points TW_HOME at that directory, scripts the dialogs
 * and hands WinMain a fixed entry function, which calls whatever the test stored in a static body.
 * Shell state outlives a WinMain call, so ResetShell must come between two runs in one test. The
 * last test instead starts a separate demo program on a pseudo terminal and talks to it as a user
 * would.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tw/foundation/Console.h"
#include "tw/foundation/Debug.h"
#include "tw/foundation/DialogProvider.h"
#include "tw/foundation/Shell.h"
#include "tw/platform/EventLoop.h"
#include "tw/platform/Profile.h"
#include "tw/testsupport/ChildWait.h"

using namespace tw::foundation;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened yields an empty string, so a comparison with expected text fails
// without a separate check.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The temporary stream is closed at the end of the statement, so the text is on disk before the
// shell starts. An existing file is overwritten.
void Spit(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

struct ShellTest : ::testing::Test {
    fs::path home;
    ScriptedDialogs dialogs;
    // Static because Entry is a plain function without a context argument and can reach only
    // static data.
    static std::function<void()> body;

    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array. Afterwards
        // it holds the real directory name.
        char tmpl[] = "/tmp/tw-shell-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        home = tmpl;
        setenv("TW_HOME", tmpl, 1);
        SetDialogProvider(&dialogs);
        // The static body would otherwise keep the lambda of the test before, with references to
        // locals that are gone.
        body = [] {};
    }
    void TearDown() override {
        ResetShell();
        SetShellStringSource({});
        // The scripted provider is a member of the fixture and dies with it, so the global pointer
        // must go first.
        SetDialogProvider(nullptr);
        unsetenv("TW_HOME");
        fs::remove_all(home);
        // The shell posts the quit message when it ends.
        tw::platform::Message m;
        // Empties the whole queue of the shared main loop, so that no leftover quit reaches the
        // next test.
        while (tw::platform::EventLoop::Main().PeekMessage(m, tw::platform::PeekMode::kRemove)) {
        }
    }
    // Returns 0, yet the tests expect 1 from Run, so that value comes from WinMain and not from
    // the entry.
    static int Entry() {
        body();
        return 0;
    }
    // Captures standard output for the length of the run. Google Test allows one such capture at a
    // time, so a body that wants to look at the output must first end this one and leave a new one
    // open for Run to collect.
    int Run(const char* ini = "TWCLIENT.INI", const char* log = "TWCLIENT.LOG") {
        ShellProgram p{"Tarnwick Client 3.5", "TWCLIENT", ini, log, "TWCLIENT.HLP", Entry};
        ::testing::internal::CaptureStdout();
        int rc = WinMain(ShellArguments{}, p);
        ::testing::internal::GetCapturedStdout();
        return rc;
    }
};
std::function<void()> ShellTest::body;

TEST_F(ShellTest, WithoutDebugThereIsNoLog) {
    // Logging is off both when there is no INI file at all, which is the first round, and when
    // DEBUG is 0.
    for (const char* ini : {"", "[TWSetup]\nDEBUG=0\n"}) {
        SCOPED_TRACE(ini);
        if (*ini) Spit(home / "TWCLIENT.INI", ini);
        bool ran = false;
        body = [&] {
            ran = true;
            DebugPrintf("not logged\n");
        };
        EXPECT_EQ(Run(), 1);
        EXPECT_TRUE(ran);
        EXPECT_FALSE(fs::exists(home / "TWCLIENT.LOG"));
        EXPECT_EQ(DebugLevel(), 0);
        // Makes the second round start afresh and read the INI file just written.
        ResetShell();
    }
}

TEST_F(ShellTest, DebugRotatesTheOldLogAndLogsTheRun) {
    Spit(home / "TWCLIENT.INI", "[TWSetup]\nDEBUG=1\n");
    Spit(home / "TWCLIENT.LOG", "previous run\n");
    // This older file must disappear: rotation keeps one generation, so the previous log replaces
    // it.
    Spit(home / "TWCLIENT.OLD", "the run before\n");
    body = [] { DebugPrintf("working %d\n", 42); };
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(Slurp(home / "TWCLIENT.OLD"), "previous run\n");
    EXPECT_EQ(Slurp(home / "TWCLIENT.LOG"), "Console logging ON.\nworking 42\nConsole logging OFF.\n");
    // The program's strings name its files: a name without extension gets ".OLD" added.
    ResetShell();
    Spit(home / "SRV.INI", "[TWSetup]\nDEBUG=1\n");
    Spit(home / "SRVLOG", "x\n");
    EXPECT_EQ(Run("SRV.INI", "SRVLOG"), 1);
    EXPECT_EQ(Slurp(home / "SRVLOG.OLD"), "x\n");
}

TEST_F(ShellTest, TogglingAppendsWithoutRotating) {
    Spit(home / "TWSPRA.INI", "[TWSetup]\nDEBUG=1\n");
    Spit(home / "TWSPRA.LOG", "old\n");
    std::string shown;
    body = [&] {
        // Off while DEBUG is set: the log stays, saying where it is enabled.
        ::testing::internal::GetCapturedStdout();
        ::testing::internal::CaptureStdout();
        ToggleConsoleLogging(0);
        // Collects only what the toggle printed. The capture opened right after it is the one that
        // Run ends.
        shown = ::testing::internal::GetCapturedStdout();
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(ConsoleLogOpen());
        DebugPrintf("a\n");
        // Once the setting is 0, the same call that was refused above closes the log, so the line
        // b is not recorded.
        WriteAppIniString("TWSetup", "DEBUG", "0");
        ToggleConsoleLogging(0);
        EXPECT_FALSE(ConsoleLogOpen());
        DebugPrintf("b\n");
        ToggleConsoleLogging(1);
        // The second switch-on finds the log open and does nothing, which is why the expected text
        // has one ON line before c.
        ToggleConsoleLogging(1);
        DebugPrintf("c\n");
    };
    EXPECT_EQ(Run("TWSPRA.INI", "TWSPRA.LOG"), 1);
    EXPECT_NE(shown.find("Console logging enabled in TWSPRA.INI.\n"), std::string::npos) << shown;
    // Still the log from before the run: reopening within a run appends, and only the start
    // rotates.
    EXPECT_EQ(Slurp(home / "TWSPRA.OLD"), "old\n");
    EXPECT_EQ(Slurp(home / "TWSPRA.LOG"),
              "Console logging ON.\nConsole logging enabled in TWSPRA.INI.\na\nConsole logging OFF.\n"
              "Console logging ON.\nc\nConsole logging OFF.\n");
}

TEST_F(ShellTest, StringsComeFromTheResourceHook) {
    SetShellStringSource([](int id, std::string& text) {
        // Returning false makes the shell fall back on the string in ShellProgram, as the program
        // name checked below shows.
        if (id != kStrIniName) return false;
        text = "OTHER.INI";
        return true;
    });
    Spit(home / "OTHER.INI", "[TWSetup]\nDEBUG=1\n");
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(AppIniPath(), "OTHER.INI");
    EXPECT_EQ(ProgramName(), "TWCLIENT");
    EXPECT_TRUE(fs::exists(home / "TWCLIENT.LOG"));

    // An empty INI name fails the assertion.
    ResetShell();
    SetShellStringSource([](int id, std::string& text) {
        text.clear();
        // The text is cleared for each id, but true is returned for the INI name alone, so the
        // other strings still come from ShellProgram.
        return id == kStrIniName;
    });
    // Answers the assertion box so that the run goes on.
    dialogs.Push(kIdNo);
    ::testing::internal::CaptureStderr();
    Run();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Assertion failed: IniPath[0] != '\\0', file WINMAIN, line "), std::string::npos) << err;
}

TEST_F(ShellTest, ACrashInTheEntryStillClosesTheLog) {
    Spit(home / "TWCLIENT.INI", "[TWSetup]\nDEBUG=1\n");
    static char* page;
    // A mapped page without access rights makes the write in the body fault reliably, at an
    // address this test owns.
    page = static_cast<char*>(mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    body = [] { page[1] = 1; };
    // Even with Abort as the answer, Run returns 1 and the test process lives on.
    dialogs.Push(kIdAbort);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Run(), 1);
    ::testing::internal::GetCapturedStderr();
    std::string log = Slurp(home / "TWCLIENT.LOG");
    EXPECT_NE(log.find("*** Exception detected: access violation at "), std::string::npos) << log;
    EXPECT_NE(log.find("    Write attempted at address "), std::string::npos);
    EXPECT_NE(log.find("  Frame      1 EIP="), std::string::npos);
    // The closing line is 21 characters long and must be the very last thing in the log, after the
    // exception report.
    EXPECT_EQ(log.substr(log.size() - 21), "Console logging OFF.\n");
    munmap(page, 4096);
}

TEST_F(ShellTest, TheServerTurnsAQuitIntoAShutdownRequest) {
    auto& loop = tw::platform::EventLoop::Main();
    bool survived = false;
    body = [&] {
        // The quit is already waiting when the pump runs. With the server flag set, the pump
        // returns to the body and records a shutdown request.
        loop.PostQuit(0);
        ConsolePumpMessages();
        survived = true;
    };
    // Built by hand because Run has no parameter for the last field, the true that selects the
    // server behaviour.
    ShellProgram p{"Tarnwick Personal", "TWSPRA", "TWSPRA.INI", "TWSPRA.LOG", nullptr, Entry, true};
    EXPECT_EQ(WinMain(ShellArguments{}, p), 1);
    EXPECT_TRUE(survived);
    EXPECT_TRUE(loop.ShutdownRequested());
    // The request and the quit handler belong to process-wide objects that the fixture does not
    // reset, so they are cleared here.
    loop.ClearShutdownRequest();
    Console::Process().SetQuitHandler({});
}

// --- End to end: a program on the shell in a terminal ----------------------

struct Pty {
    int fd;
    // Holds all output so far and is never trimmed, so WaitFor also finds text that arrived during
    // an earlier wait.
    std::string seen;
    // Reads until text appears; false when the program ends first or
    // nothing comes for a long while (a hang, not a timing check).
    bool WaitFor(const std::string& text) {
        while (seen.find(text) == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            // The 30 seconds apply to each wait for more input, not to the whole search.
            if (poll(&p, 1, 30000) <= 0) return false;
            char buf[512];
            ssize_t n = read(fd, buf, sizeof buf);
            // Zero and an error both mean the end: on Linux, reading the master fails once the
            // other side has been closed.
            if (n <= 0) return false;
            seen.append(buf, std::size_t(n));
        }
        return true;
    }
};

TEST_F(ShellTest, AProgramStartsPrintsReadsAndStopsOnSigterm) {
    Spit(home / "SHDEMO.INI", "[TWSetup]\nDEBUG=1\n");
    Spit(home / "SHDEMO.LOG", "last time\n");
    int master;
    // The child gets the terminal as its standard streams and inherits TW_HOME, so the demo works
    // in this test's directory.
    pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl(TW_SHELL_DEMO, TW_SHELL_DEMO, "-x", static_cast<char*>(nullptr));
        // Reached only if the demo could not be started. _exit leaves without running the exit
        // handlers copied from the test process.
        _exit(127);
    }
    Pty pty{master, {}};
    ASSERT_TRUE(pty.WaitFor("Shell demo ready.\r\n")) << pty.seen;
    ASSERT_TRUE(pty.WaitFor("demo started\r\n")) << pty.seen;
    ASSERT_EQ(write(master, "helx\x7flo caf\xC3\xA9\r", 15), 15);
    // The rubout takes back the x, so "helx" followed by "lo" arrives as "hello". On screen the
    // same step shows as backspace, blank, backspace.
    ASSERT_TRUE(pty.WaitFor("You typed: hello caf\xC3\xA9\r\n")) << pty.seen;
    // The typed line was echoed by the console, the rubout included.
    EXPECT_NE(pty.seen.find("helx\b \blo caf\xC3\xA9\r\n"), std::string::npos) << pty.seen;
    kill(child, SIGTERM);
    ASSERT_TRUE(pty.WaitFor("Shutting down.\r\n")) << pty.seen;
    int status = 0;
    ASSERT_TRUE(tw::testing::WaitChild(child, 30000, &status)) << "the demo did not end after it said so";
    // A normal exit shows that the program handled SIGTERM itself and was not killed by it.
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Closed only after the child has ended, since closing the master earlier would hang up its
    // terminal.
    close(master);
    EXPECT_EQ(Slurp(home / "SHDEMO.OLD"), "last time\n");
    EXPECT_EQ(Slurp(home / "SHDEMO.LOG"), "Console logging ON.\ndemo started\nConsole logging OFF.\n");
}

}  // namespace
