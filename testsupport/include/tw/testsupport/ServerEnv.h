// The machine-wide things a server takes, of this process's own: its local pipe (TW_PIPENUM;
// pipe 0 unless set) and the name directory of the emulated AppleTalk and IPX (TW_NAMEDIR;
// one per user unless set). Numbered as testsupport/python/serverenv.py numbers the tests'
// pipes, from the process id, so that benchmarks and tests running at once on the machine,
// from this tree or another, never meet.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace tw::testing {

inline constexpr long kPipeBase = 1L << 20;
inline constexpr long kPipesPerProcess = 64;

// Pipe k (0-63) of this process's own range (process ids stay below 2**22, so the number
// stays below 2**31).
inline long PipeNumberOfThisProcess(int k) { return kPipeBase + long(getpid()) * kPipesPerProcess + k % kPipesPerProcess; }

// A pipe number of this process's own range, another at each call.
inline long OwnPipeNumber() {
    static int next = 0;
    return PipeNumberOfThisProcess(next++);
}

// Gives a server on the post office in home, and the clients this process starts, a pipe of
// their own and a name directory in home, where the environment does not name them already.
inline void SetOwnServerEnv(const std::string& home) {
    const char* pipe = getenv("TW_PIPENUM");
    if (!pipe || !*pipe) setenv("TW_PIPENUM", std::to_string(OwnPipeNumber()).c_str(), 1);
    const char* names = getenv("TW_NAMEDIR");
    if (!names || !*names) setenv("TW_NAMEDIR", (home + "/names").c_str(), 1);
}

}  // namespace tw::testing
