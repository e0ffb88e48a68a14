// Small platform routines of the server: memory figures, the stub reporter and the
// blank-word splitter.
#pragma once

#include <cstdint>

#include "tw/Types.h"

namespace tw::kernel {

// The memory figures of the system, in bytes.
struct MemoryFigures {
    std::uint64_t usable;         // what the server may count on (UsableMemory)
    std::uint64_t totalPhysical;
    std::uint64_t available;      // available physical memory plus free swap
    std::uint64_t totalSwap;
};

// Usable memory from the figures: available (at most the physical total) less a
// margin: 0 below 512 KB, less 512 KB up to 8 MB, less 1 MB above.
std::uint64_t UsableMemory(const MemoryFigures& figures);
// The system's figures now, usable included.
const MemoryFigures& MemoryStatus();
// UsableMemory of the system now.
std::uint64_t FreeMemory();

// Prints "Warning: Stub routine <name> called.\n" on the console; always 1017.
Result StubRoutine(const char* name);

// Over the first length bytes of text: out[0] = the number of leading blanks, out[1] =
// the offset at which the word after them ends.
void SplitBlankWord(const std::uint8_t* text, std::uint16_t length, std::uint16_t out[2]);

}  // namespace tw::kernel
