// Session memory: blocks the server allocates on a session's behalf carry their
// size and a tag and are charged to the session's quota, so that one client cannot
// starve the others. Unique ids, reserved in the system profile in blocks of 100.
// Private heaps for the console command interpreter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tw/Types.h"

namespace tw::kernel {

inline constexpr std::uint32_t kTWPtrTag = 0x597134CD;

// A block of size bytes charged to the current session; null when the quota refuses
// or memory runs out (a failed allocation gives the charge back).
void* NewTWPtr(std::uint32_t size);
// The block's size; 0, reported as "TWS: Bad TWPtr", for anything that is not a live block.
std::uint32_t CheckTWPtr(const void* block);
// Releases a live block, first taking its size off the current session when uncharge is
// not 0. A null block ("TWS: NULL TWPtr") or one that is not live ("TWS: Dispos TWPtr",
// a double release included) is reported and left alone.
void DisposeTWPtr(void* block, int uncharge);
inline void DisposeTWPtrNow(void* block) { DisposeTWPtr(block, 1); }
// Adds or takes the block's size to or from the current session's bytes in use.
void SessCountTWPtr(const void* block);
void SessUncountTWPtr(const void* block);
// The number of live blocks (for checks at shut-down).
std::size_t LiveTWPtrCount();

// 1 when n more bytes stay below the current session's quota (charged), 0 when
// refused; always 1 without a current session (nothing counted).
int SessCharge(std::int32_t n);
// Add or take n without a check (nothing without a current session).
void SessChargeBytes(std::int32_t n);
void SessReleaseQuota(std::int32_t n);

// Reports a damaged block: a log line and the debug output.
void SessPtrError(const char* format, ...);

// Unique ids. The system profile holds the two stored counters (32-bit at offsets 346
// and 338); writeProfile stores the profile and returns 0 or its code.
using ProfileWriter = Result (*)(void* context);
// Start-up: each next id = its stored counter, which advances by 100 at once. A null
// profile stops handing out ids, as in a tool.
void UniqueIdsStart(std::uint8_t* sysProfile, ProfileWriter writeProfile, void* context);
// Final save: the stored counters go back to the next ids.
void UniqueIdsFinal();
// Whether ids can be handed out: the running server's, not a tool's without a system profile.
bool UniqueIdsStarted();
// The next id of the first (offset 346) or second (offset 338) counter: 0, or the code of
// a failed profile write (then no id is handed out and the next call tries again).
Result NextUniqueID(std::uint32_t* out);
Result NextUniqueID2(std::uint32_t* out);
// The id NextUniqueID hands out next (every item's SysID lies below it): 0xFFFFFFFF while ids
// are not handed out, so that nothing is judged past it.
std::uint32_t PeekUniqueID();

// Private heaps: a heap handle, or null when none can be made; blocks are 16-byte aligned.
void* PrivateHeapCreate(std::uint32_t ignored);
// Frees the heap and every block still in it.
void PrivateHeapDestroy(void* heap);
// A block of the heap, or null.
void* PrivateHeapAlloc(void* heap, std::uint32_t size);
// 1 when the block was freed, 0 when it is not a block of that heap.
int PrivateHeapFree(void* heap, void* block);
// Blocks of the current session's private heap (created on first use) or, without a
// current session, of the server's global one.
void* CliAlloc(std::uint32_t size);
void CliFree(void* block);

}  // namespace tw::kernel
