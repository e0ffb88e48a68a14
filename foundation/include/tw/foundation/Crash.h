// The crash report: a processor fault (bad memory access, division by
// zero, illegal instruction, abort) is reported with a stack walk, and the
// user chooses through a box: Abort leaves the guarded call, Retry runs the
// faulting instruction again, Ignore passes the fault on (to an outer
// guarded call, else to the system, which ends the process).
#pragma once

#include <cstdint>

namespace tw::foundation {

// Installs the crash report for the fault signals, on an alternate signal
// stack, so that it runs even when the stack overflowed. Returns false when
// the signal stack or a handler cannot be set. Safe to call again.
bool InstallCrashHandler();

// Calls function(argument) under the crash report. When the report chooses
// to handle a fault (Abort), calls cleanup(argument) if given and returns
// -1; otherwise returns the function's result.
int GuardedCall(int (*function)(void*), void (*cleanup)(void*), void* argument);

// The name of a fault for a signal and its si_code ("access violation",
// "divide by zero", ..., "Unknown exception type").
const char* ExceptionName(int signal, int code);

}  // namespace tw::foundation
