/*
 * Provides small services: ticks and waiting on the main event loop, beeps, key state, scaled
 * arithmetic, free memory, buffered characters and hex digits. Beeps and key queries go through
 * process-wide function pointers that may be null, in which case the console beeps and keys read
 * as 0.
 */
#include "tw/foundation/Services.h"

#include <sys/sysinfo.h>

#include <cstdio>
#include <cstring>

#include "tw/foundation/Console.h"
#include "tw/platform/EventLoop.h"

namespace tw::foundation {

using platform::EventLoop;

namespace {
KeyStateQuery gKeyQuery = nullptr;
BeepHook gBeepHook = nullptr;
}

std::uint32_t TickCount() { return std::uint32_t(EventLoop::Main().Now() / 16); }

bool PeekTimerMessage() {
    platform::Message m;
    return EventLoop::Main().PeekMessage(m, platform::PeekMode::kRemove, platform::kMsgTimer, platform::kMsgTimer);
}

void WaitTicks(std::uint32_t ticks) {
    EventLoop& loop = EventLoop::Main();
    std::uint64_t end = loop.Now() + std::uint64_t(ticks) * 16;
    while (loop.Now() < end) {
        PeekTimerMessage();
        // A Sleep that returns early is simply followed by another pass. The signed cast makes a
        // deadline that passed since the loop test a small negative number rather than a huge one.
        loop.Sleep(std::int64_t(end - loop.Now()));
    }
    PeekTimerMessage();
}

void SysBeep() {
    if (gBeepHook && gBeepHook()) return;
    ConsoleBeep();
}

void SetBeepHook(BeepHook hook) { gBeepHook = hook; }

int IsKeyPressed(int virtualKey) { return gKeyQuery ? gKeyQuery(virtualKey) : 0; }
void SetKeyStateQuery(KeyStateQuery query) { gKeyQuery = query; }

std::int32_t MulDivLong(std::int32_t a, std::int32_t b, std::int32_t c) {
    if (c == 0) return -1;
    std::int64_t p = std::int64_t(a) * b;
    bool negative = (p < 0) != (c < 0);
    std::uint64_t up = p < 0 ? std::uint64_t(-p) : std::uint64_t(p);
    // Widened before negating, so the smallest 32-bit value does not overflow.
    std::uint64_t uc = c < 0 ? std::uint64_t(-std::int64_t(c)) : std::uint64_t(c);
    // Adding half the divisor rounds halves away from zero: 7 / 2 gives (7 + 1) / 2 = 4, and -7 /
    // 2 gives -4.
    std::uint64_t q = (up + uc / 2) / uc;
    // The negative range reaches one further than the positive.
    if (q > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return -1;
    return negative ? std::int32_t(-std::int64_t(q)) : std::int32_t(q);
}

std::uint64_t GetFreeMemory() {
    std::uint64_t availKb = 0, swapKb = 0;
    std::FILE* f = std::fopen("/proc/meminfo", "r");
    if (!f) return 0;
    char line[128];
    bool haveAvail = false;
    while (std::fgets(line, sizeof line, f)) {
        unsigned long long v;
        if (std::sscanf(line, "MemAvailable: %llu", &v) == 1) availKb = v, haveAvail = true;
        else if (std::sscanf(line, "SwapFree: %llu", &v) == 1) swapKb = v;
    }
    std::fclose(f);
    if (!haveAvail) return 0;
    std::uint64_t a = availKb * 1024, b = (availKb + swapKb) * 1024;
    return a < b ? a : b;
}

void FlushCharBuffer(CharBuffer* r) {
    if (!r || r->count <= 0) return;
    // A flush that returns 0 sets error, yet the buffer is emptied all the same.
    if (r->flush && r->flush(r->buffer, r->count, r->user) == 0) r->error = 1;
    r->count = 0;
}

void PutCharBuffered(char c, CharBuffer* r) {
    if (!r) return;
    // A full buffer is sent when the next character arrives, so the caller must call
    // FlushCharBuffer for the tail.
    if (r->count >= int(sizeof r->buffer)) FlushCharBuffer(r);
    r->buffer[r->count++] = c;
    ++r->total;
}

// Writes exactly eight digits and no terminator: 0x1A gives "0000001A".
void HexLong(std::uint32_t value, char* dest) {
    static const char kDigits[] = "0123456789ABCDEF";
    for (int i = 7; i >= 0; --i) {
        dest[i] = kDigits[value & 0xF];
        value >>= 4;
    }
}

}  // namespace tw::foundation
