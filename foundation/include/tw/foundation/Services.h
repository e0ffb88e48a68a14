// Small services: ticks, waits, beeps, key state, arithmetic, memory
// figures and buffered character output.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tw::foundation {

// Milliseconds of the process clock divided by 16.
std::uint32_t TickCount();
// Waits until ticks ticks have passed, running the event loop's sources and
// removing one waiting timer message at each turn.
void WaitTicks(std::uint32_t ticks);
// Removes one waiting timer message; returns true when there was one.
bool PeekTimerMessage();
// The user's attention sound: the screen's bell when a program with a display has set one
// (SetBeepHook), else the console's bell.
void SysBeep();
// A bell of the screen: true when it rang. Null takes it away.
using BeepHook = bool (*)();
void SetBeepHook(BeepHook hook);
// 1 when the key is down at this moment; terminals cannot tell, so 0
// unless the window front end answers.
int IsKeyPressed(int virtualKey);
using KeyStateQuery = int (*)(int virtualKey);
void SetKeyStateQuery(KeyStateQuery query);
// a * b / c, rounded half away from zero, with a 64-bit product; -1 when c
// is 0 or the result does not fit in 32 bits.
std::int32_t MulDivLong(std::int32_t a, std::int32_t b, std::int32_t c);
// The smaller of the available physical memory and the available physical
// memory plus free swap, in bytes; 0 when it cannot be read.
std::uint64_t GetFreeMemory();

// Buffered character output: 80 bytes, then the flush function.
struct CharBuffer {
    char buffer[80];
    int count;
    // Takes count bytes of data; a 0 answer sets the error flag.
    int (*flush)(const char* data, int count, void* user);
    void* user;
    long total;
    int error;
};
// Flushes first when 80 bytes are waiting, then stores c.
void PutCharBuffered(char c, CharBuffer* record);
// Hands the waiting bytes to the flush function; the count becomes 0.
void FlushCharBuffer(CharBuffer* record);
// Eight upper-case hexadecimal digits of value, no terminator.
void HexLong(std::uint32_t value, char* dest);

}  // namespace tw::foundation
