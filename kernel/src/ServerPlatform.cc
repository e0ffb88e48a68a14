/*
 * Measures memory from sysinfo and /proc/meminfo, and adds a warning stub and a search for the
 * first word in a text. MemoryStatus refills one shared record on each call and derives its usable
 * figure through UsableMemory, so a reference it returned earlier shows the new values too.
 */
#include "tw/kernel/ServerPlatform.h"

#include <sys/sysinfo.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "tw/kernel/Log.h"

namespace tw::kernel {
namespace {

// MemAvailable of /proc/meminfo in bytes; 0 when it cannot be read.
std::uint64_t MemAvailable() {
    FILE* f = std::fopen("/proc/meminfo", "r");
    if (!f) return 0;
    char line[128];
    unsigned long long kb = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) break;
    }
    std::fclose(f);
    return std::uint64_t(kb) * 1024;
}

MemoryFigures gFigures;

}  // namespace

// Caps at physical memory, since available includes swap, then holds back a reserve: 8388608 gives
// 7864320, 9437184 gives 8388608, and less than 524288 gives 0.
std::uint64_t UsableMemory(const MemoryFigures& figures) {
    std::uint64_t m = figures.available;
    if (m > figures.totalPhysical) m = figures.totalPhysical;
    if (m < 524288) return 0;
    if (m <= 8388608) return m - 524288;
    return m - 1048576;
}

const MemoryFigures& MemoryStatus() {
    struct sysinfo info{};
    sysinfo(&info);
    // sysinfo counts in units of mem_unit bytes; 0 is taken as 1.
    std::uint64_t unit = info.mem_unit ? info.mem_unit : 1;
    std::uint64_t availablePhysical = MemAvailable();
    if (availablePhysical == 0) availablePhysical = std::uint64_t(info.freeram + info.bufferram) * unit;
    gFigures.totalPhysical = std::uint64_t(info.totalram) * unit;
    gFigures.totalSwap = std::uint64_t(info.totalswap) * unit;
    gFigures.available = availablePhysical + std::uint64_t(info.freeswap) * unit;
    gFigures.usable = UsableMemory(gFigures);
    return gFigures;
}

std::uint64_t FreeMemory() { return MemoryStatus().usable; }

Result StubRoutine(const char* name) {
    ConsolePrintf("Warning: Stub routine %s called.\n", name);
    return 1017;
}

// Gives the word's start and the offset just past it: "  ab c" yields 2 and 4. Blank or empty text
// yields length twice.
void SplitBlankWord(const std::uint8_t* text, std::uint16_t length, std::uint16_t out[2]) {
    std::uint16_t i = 0;
    while (i < length && std::isspace(text[i])) ++i;
    out[0] = i;
    while (i < length && !std::isspace(text[i])) ++i;
    out[1] = i;
}

}  // namespace tw::kernel
