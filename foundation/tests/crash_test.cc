/*
 * Checks how failed assertions and hardware faults are reported and what each dialog answer does
 * next. A scripted dialog provider replaces the real one: tests push answers beforehand, the code
 * under test takes them, and the boxes shown are kept for inspection. The faults come from small
 * functions that touch an inaccessible page or divide by zero inside GuardedCall. Cases that end
 * the process run in a child process.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "tw/foundation/Assert.h"
#include "tw/foundation/Crash.h"
#include "tw/foundation/Debug.h"
#include "tw/foundation/DialogProvider.h"

using namespace tw::foundation;

namespace {

// The provider is set as a bare pointer to this fixture's member, so it must be taken back before
// the fixture is destroyed.
struct Scripted : ::testing::Test {
    ScriptedDialogs dialogs;
    void SetUp() override { SetDialogProvider(&dialogs); }
    void TearDown() override { SetDialogProvider(nullptr); }
};

using AssertTest = Scripted;

TEST_F(AssertTest, PrintsTheLineAndHonoursGoOn) {
    // No and Cancel both let execution go on after the assertion, which the variable reached
    // proves.
    for (int answer : {int(kIdNo), int(kIdCancel)}) {
        dialogs.Push(answer);
        int reached = 0;
        ::testing::internal::CaptureStderr();
        TW_ASSERT_IN(1 + 1 == 3, "WINMAIN");
        reached = 1;
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(reached, 1);
        EXPECT_NE(err.find("Assertion failed: 1 + 1 == 3, file WINMAIN, line "), std::string::npos) << err;
        ASSERT_FALSE(dialogs.shown().empty());
        const auto& box = dialogs.shown().back();
        EXPECT_EQ(box.title, "Assertion Failure");
        EXPECT_NE(box.text.find("\n\nDo you want to exit the application now? Press cancel for the debugger."),
                  std::string::npos);
        EXPECT_EQ(ReportDepth(), 0);
    }
    // The macro names the file.
    dialogs.Push(kIdNo);
    ::testing::internal::CaptureStderr();
    // The expected line number is the one directly below, so nothing may be put between this line
    // and the assertion. The report is to name the file without its directory.
    int line = __LINE__ + 1;
    TW_ASSERT(sizeof(int) == 3);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Assertion failed: sizeof(int) == 3, file crash_test.cc, line " + std::to_string(line) + "\n"),
              std::string::npos)
        << err;
}

TEST_F(AssertTest, YesEndsTheProcess) {
    // The debug level is raised only inside the child process, so it does not carry over to later
    // tests.
    EXPECT_EXIT(
        {
            dialogs.Push(kIdYes);
            SetDebugLevel(1);
            AssertFailed("x", "UD", 7);
        },
        ::testing::ExitedWithCode(3), "");
}

// Faults of different kinds, each in a guarded call.
char* gPage;
// The volatile access keeps the compiler from dropping the read. The offset differs from the one
// in WritePage, so the reported addresses tell the two faults apart.
int ReadPage(void*) { return *static_cast<volatile char*>(gPage + 8); }
int WritePage(void*) {
    *static_cast<volatile char*>(gPage + 16) = 5;
    return 2;
}
#if defined(__x86_64__)
// Written in assembly because dividing by zero in C++ is undefined and the compiler could remove
// it. The first instruction spreads the sign of eax into edx, and naming rdx as changed keeps the
// divisor out of that register.
int DivideByZero(void*) {
    int q = 7, d = 0;
    asm volatile("cltd\n\tidivl %2" : "+a"(q) : "a"(q), "r"(d) : "rdx");
    return q;
}
#endif
int cleanups = 0;
// Needs a pointer to an int whenever it runs. Tests that pass null therefore rely on the clean-up
// not being called.
void Cleanup(void* arg) {
    ++cleanups;
    *static_cast<int*>(arg) = 99;
}

// Each test maps its own page without access rights, because a test may open it up, and starts
// with no clean-ups counted.
struct CrashTest : Scripted {
    void SetUp() override {
        Scripted::SetUp();
        ASSERT_TRUE(InstallCrashHandler());
        gPage = static_cast<char*>(mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        ASSERT_NE(gPage, MAP_FAILED);
        cleanups = 0;
    }
    void TearDown() override {
        munmap(gPage, 4096);
        Scripted::TearDown();
    }
};

TEST_F(CrashTest, AbortLeavesTheGuardedCallAfterItsCleanUp) {
    struct Case {
        const char* name;
        int (*fn)(void*);
        std::string expectLine;  // in the report
    };
    char addr[64];
    std::vector<Case> cases;
    // The report prints addresses as at least 8 uppercase hex digits, so the expectation uses the
    // same format. The buffer can be reused, as each case copies it into a string.
    std::snprintf(addr, sizeof addr, "    Read attempted at address %.8lX\n", (unsigned long)(gPage + 8));
    cases.push_back({"read", ReadPage, addr});
    std::snprintf(addr, sizeof addr, "    Write attempted at address %.8lX\n", (unsigned long)(gPage + 16));
    cases.push_back({"write", WritePage, addr});
#if defined(__x86_64__)
    cases.push_back({"divide", DivideByZero, "*** Exception detected: divide by zero at "});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.Push(kIdAbort);
        int arg = 0;
        ::testing::internal::CaptureStderr();
        // Abort makes the guarded call return -1 after its clean-up has turned arg from 0 into 99.
        int rc = GuardedCall(c.fn, Cleanup, &arg);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(arg, 99);
        EXPECT_NE(err.find(c.expectLine), std::string::npos) << err;
        EXPECT_NE(err.find("  Frame      1 EIP="), std::string::npos) << err;
        EXPECT_NE(err.find("  Frame      2 EIP="), std::string::npos) << err;
        ASSERT_FALSE(dialogs.shown().empty());
        EXPECT_EQ(dialogs.shown().back().title, "Exception Detected -- Ignore to Debug");
        EXPECT_NE(dialogs.shown().back().text.find("from code at "), std::string::npos);
        EXPECT_EQ(ReportDepth(), 0);
    }
    // Compared before the next call, which passes null as its argument and must return 17 without
    // running the clean-up.
    EXPECT_EQ(cleanups, int(cases.size()));
    // A call that does not fault returns its own result.
    EXPECT_EQ(GuardedCall([](void*) { return 17; }, Cleanup, nullptr), 17);
}

TEST_F(CrashTest, RetryRunsTheFaultingInstructionAgain) {
    // The user mends the cause (the page becomes writable) and retries.
    dialogs.Push(kIdRetry, [](Dialog*) { mprotect(gPage, 4096, PROT_READ | PROT_WRITE); });
    ::testing::internal::CaptureStderr();
    int rc = GuardedCall(WritePage, Cleanup, nullptr);
    std::string err = ::testing::internal::GetCapturedStderr();
    // The result 2 shows that WritePage ran on to its end after the retry; the call was not
    // abandoned, so no clean-up was due.
    EXPECT_EQ(rc, 2);
    EXPECT_EQ(gPage[16], 5);
    EXPECT_EQ(cleanups, 0);
    EXPECT_NE(err.find("    Attempting retry...\n"), std::string::npos);
}

// Passes null to its clean-up, which would itself fault if the ignored inner call ran it.
int Inner(void*) { return GuardedCall(ReadPage, Cleanup, nullptr); }

TEST_F(CrashTest, IgnorePassesTheFaultOutward) {
    // Ignore at the inner call, Abort at the outer one.
    dialogs.Push(kIdIgnore);
    dialogs.Push(kIdAbort);
    int arg = 0;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(GuardedCall(Inner, Cleanup, &arg), -1);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(arg, 99);
    EXPECT_EQ(cleanups, 1);  // only the outer call's clean-up ran
    EXPECT_EQ(dialogs.shown().size(), 2u);
}

TEST_F(CrashTest, IgnoreWithoutAnOuterGuardLeavesItToTheSystem) {
    EXPECT_EXIT(
        {
            dialogs.Push(kIdIgnore);
            GuardedCall(ReadPage, nullptr, nullptr);
        },
        ::testing::KilledBySignal(SIGSEGV), "Exception detected: access violation");
}

TEST(CrashNames, SignalsAndCodesHaveTheirNames) {
    // The signal alone is not enough: SIGFPE yields four different names here depending on the
    // code. An unlisted signal falls back to the general name.
    struct Case {
        int sig, code;
        const char* name;
    } cases[] = {
        {SIGSEGV, SEGV_MAPERR, "access violation"},
        {SIGBUS, BUS_ADRALN, "data misalignment"},
        {SIGFPE, FPE_INTDIV, "divide by zero"},
        {SIGFPE, FPE_FLTDIV, "floating point divide by zero"},
        {SIGFPE, FPE_FLTINV, "floating point invalid operation"},
        {SIGFPE, FPE_FLTSUB, "array subscript out of range"},
        {SIGILL, ILL_PRVOPC, "privileged instruction"},
        {SIGTRAP, TRAP_TRACE, "single step breakpoint"},
        {SIGABRT, 0, "noncontinuable exception"},
        {SIGUSR1, 0, "Unknown exception type"},
    };
    for (const auto& c : cases) EXPECT_STREQ(ExceptionName(c.sig, c.code), c.name);
}

TEST(DebugBreakPrintf, OnlyLogsWithoutADebugger) {
    // Stops the test when it is run under a debugger, since the call would not merely log there.
    ASSERT_FALSE(IsDebuggerAttached());
    ::testing::internal::CaptureStderr();
    int n = DebugBreakPrintf("bad field %d from server\n", 12);
    std::string err = ::testing::internal::GetCapturedStderr();
    // The return value is the length of the formatted text, 25 here, not of the format string.
    EXPECT_EQ(n, int(err.size()));
    EXPECT_EQ(err, "bad field 12 from server\n");
}

}  // namespace
