/*
 * Catches fault signals, writes a report with a stack trace and lets the user decide in a message
 * box how to go on. GuardedCall runs a function with a recovery point on the stack, linked to the
 * outer ones through gGuard, and the signal handler jumps to such a point when the answer is
 * Abort. Retry returns to the faulting code, while Ignore moves outward along the chain until the
 * system's default action takes over. The first guarded call installs the handlers if nothing did
 * so before.
 */
#include "tw/foundation/Crash.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

#include <cstdio>
#include <cstring>

#include "tw/foundation/Assert.h"
#include "tw/foundation/Debug.h"
#include "tw/foundation/DialogProvider.h"

namespace tw::foundation {

namespace {

// Lives in the stack frame of GuardedCall, so it must leave the gGuard chain before that call
// returns.
struct Guard {
    sigjmp_buf jump;
    Guard* outer;
};

Guard* gGuard = nullptr;
bool gInstalled = false;
volatile sig_atomic_t gInReport = 0;
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Both to the debugger output and through DebugPrintf.
void Report(const char* text) {
    DebugOutput(text);
    DebugPrintf("%s", text);
}

struct Walk {
    std::uintptr_t faultPc;
    bool started;
    unsigned frame;
};

_Unwind_Reason_Code WalkFrame(struct _Unwind_Context* ctx, void* arg) {
    auto* w = static_cast<Walk*>(arg);
    int beforeInsn = 0;
    std::uintptr_t ip = _Unwind_GetIPInfo(ctx, &beforeInsn);
    if (ip == 0) return _URC_END_OF_STACK;
    if (!w->started) {
        // The handler's own frames come first; they are skipped until the faulting address shows
        // up.
        if (ip != w->faultPc) return _URC_NO_REASON;
        w->started = true;
    }
    char line[96];
    std::snprintf(line, sizeof line, "  Frame %6u EIP=%.8lX EBP=%.8lX\n", ++w->frame, (unsigned long)ip,
                  (unsigned long)_Unwind_GetCFA(ctx));
    Report(line);
    return w->frame >= 64 ? _URC_END_OF_STACK : _URC_NO_REASON;
}

void WalkStack(std::uintptr_t faultPc) {
    Walk w{faultPc, false, 0};
    _Unwind_Backtrace(WalkFrame, &w);
    if (!w.started) {
        // The fault's frame was not found from here: show the whole chain.
        w.started = true;
        _Unwind_Backtrace(WalkFrame, &w);
    }
    std::fflush(stdout);
}

void RestoreDefault(int sig) {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

void OnFault(int sig, siginfo_t* info, void* context) {
    if (gInReport) {
        // A fault inside the report itself: let the system have it.
        RestoreDefault(sig);
        return;
    }
    gInReport = 1;
    auto* uc = static_cast<ucontext_t*>(context);
    std::uintptr_t pc = 0;
    unsigned cs = 0;
    bool write = false;
#if defined(__x86_64__)
    pc = std::uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
    cs = unsigned(uc->uc_mcontext.gregs[REG_CSGSFS] & 0xFFFF);
    write = (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#elif defined(__aarch64__)
    pc = std::uintptr_t(uc->uc_mcontext.pc);
#endif
    if (sig == SIGABRT || pc == 0) pc = std::uintptr_t(info->si_addr);

    bool fatal = sig == SIGABRT;
    bool access = sig == SIGSEGV;
    const char* kind = fatal ? "Fatal exception" : "Exception detected";
    const char* name = ExceptionName(sig, info->si_code);
    const char* rw = write ? "Write" : "Read";
    auto address = (unsigned long)std::uintptr_t(info->si_addr);

    char line[256];
    std::snprintf(line, sizeof line, "*** %s: %s at %.4X:%08lX\n", kind, name, cs, (unsigned long)pc);
    Report(line);
    if (access) {
        std::snprintf(line, sizeof line, "    %s attempted at address %08lX\n", rw, address);
        Report(line);
    }
    WalkStack(pc);

    char box[512];
    if (access)
        std::snprintf(box, sizeof box, "%s: %s\n%s attempted at address %08lX\nfrom code at %.4X:%08lX", kind,
                      name, rw, address, cs, (unsigned long)pc);
    else
        std::snprintf(box, sizeof box, "%s: %s\nfrom code at %.4X:%08lX", kind, name, cs, (unsigned long)pc);

    // While this depth is above zero, Console::Interacted leaves its timeout alone; every way out
    // below lowers it again.
    RaiseReportDepth();
    if (fatal) {
        ShowMessageBox("Fatal Exception", box, BoxButtons::kOk, BoxIcon::kStop);
        LowerReportDepth();
        gInReport = 0;
        RestoreDefault(sig);
        return;  // abort() raises it again with the default action
    }
    // Ask on behalf of each guard from the innermost outward: Ignore passes
    // the fault to the next one, and past the last to the system.
    for (Guard* g = gGuard;; g = g->outer) {
        int answer = ShowMessageBox("Exception Detected -- Ignore to Debug", box, BoxButtons::kAbortRetryIgnore,
                                    BoxIcon::kStop);
        if (answer == kIdRetry) {
            Report("    Attempting retry...\n");
            LowerReportDepth();
            gInReport = 0;
            return;
        }
        if (answer == kIdAbort && g) {
            // siglongjmp never returns, so the report state is cleared first. Unlinking the guard
            // beforehand means a fault during its cleanup goes to the outer guard.
            LowerReportDepth();
            gInReport = 0;
            gGuard = g->outer;
            siglongjmp(g->jump, 1);
        }
        if (answer == kIdAbort || !g || !g->outer) break;
    }
    LowerReportDepth();
    gInReport = 0;
    // Returning runs the instruction again, now under the default action.
    RestoreDefault(sig);
}

}  // namespace

// The result is a string literal and never null; signals outside kFaultSignals, such as SIGTRAP
// and SIGINT, have names too.
const char* ExceptionName(int signal, int code) {
    switch (signal) {
        case SIGSEGV: return "access violation";
        case SIGBUS: return code == BUS_ADRALN ? "data misalignment" : "access violation";
        case SIGTRAP: return code == TRAP_TRACE ? "single step breakpoint" : "breakpoint";
        case SIGILL: return code == ILL_PRVOPC || code == ILL_PRVREG ? "privileged instruction" : "Unknown exception type";
        case SIGABRT: return "noncontinuable exception";
        case SIGINT: return "ctrl-c break";
        case SIGFPE:
            switch (code) {
                case FPE_INTDIV: return "divide by zero";
                case FPE_INTOVF: return "integer overflow";
                case FPE_FLTDIV: return "floating point divide by zero";
                case FPE_FLTOVF: return "floating point overflow";
                case FPE_FLTUND: return "floating point underflow";
                case FPE_FLTRES: return "floating point inexact result";
                case FPE_FLTINV: return "floating point invalid operation";
                case FPE_FLTSUB: return "array subscript out of range";
            }
            return "Unknown exception type";
    }
    return "Unknown exception type";
}

bool InstallCrashHandler() {
    if (gInstalled) return true;
    // The handler gets a stack of its own, because after a stack overflow the normal one has no
    // room for it. sigaltstack applies to the calling thread alone, and the mapping must last as
    // long as the handlers, so it is not unmapped on success.
    std::size_t size = 256 * 1024;
    void* mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) return false;
    stack_t ss{};
    ss.ss_sp = mem;
    ss.ss_size = size;
    if (sigaltstack(&ss, nullptr) != 0) {
        munmap(mem, size);
        return false;
    }
    for (int sig : kFaultSignals) {
        struct sigaction sa {};
        sa.sa_sigaction = OnFault;
        sigemptyset(&sa.sa_mask);
        // SA_SIGINFO delivers the address and register context OnFault reads; SA_ONSTACK selects
        // the stack set above.
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        if (sigaction(sig, &sa, nullptr) != 0) return false;
    }
    gInstalled = true;
    return true;
}

// Returns the function's own result, or -1 after an Abort, so a function that itself returns -1
// looks the same. The cleanup runs only on the Abort path and may be null; the jump runs no
// destructors in the frames it leaves, so releasing what they held is up to it.
int GuardedCall(int (*function)(void*), void (*cleanup)(void*), void* argument) {
    InstallCrashHandler();
    Guard guard;
    guard.outer = gGuard;
    // The 1 saves the signal mask; restoring it on the jump unblocks the signal being handled, so
    // a later fault can be caught again.
    if (sigsetjmp(guard.jump, 1) != 0) {
        // The report chose Abort: gGuard is already the outer one.
        if (cleanup) cleanup(argument);
        return -1;
    }
    // Published only after the jump buffer is filled, since a fault may use it from here on.
    gGuard = &guard;
    int result = function(argument);
    gGuard = guard.outer;
    return result;
}

}  // namespace tw::foundation
