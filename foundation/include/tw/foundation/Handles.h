// Relocatable memory handles and plain heap blocks.
//
// Variable-length data lives in blocks reached through a 32-bit handle value
// (tw::LBHandle) rather than a pointer. Lock a handle to get a pointer, work on
// the bytes, unlock it; while unlocked, a block may be resized or, when marked
// purgeable, freed by PurgeHandles. A value kept after its handle was disposed
// of is refused by every operation, even after its table entry is reused.
//
// Locking saves state: HLock writes the handle's previous lock state into the
// caller's byte and HUnlock restores that state, so nested lock/unlock pairs
// leave an outer lock in place:
//
//     std::uint8_t state;
//     auto* p = static_cast<char*>(HLock(h, &state));
//     if (p) { ...; HUnlock(h, state); }
//
// One process-wide table, single-threaded. Sizes are unsigned 32-bit byte counts.
#pragma once

#include <cstdint>

#include "tw/Types.h"

namespace tw::foundation {

// Result codes of the handle operations (0 is success).
inline constexpr Result kErrInvalidHandle = 4801;  // invalid, stale or unlockable handle
inline constexpr Result kErrHandleNoMemory = 4802; // no memory for the block
inline constexpr Result kErrHandleLocked = 4804;   // the handle is locked and cannot be resized

// Lock state saved by HLock and restored by HUnlock: 1 locked, 0 not locked.
using HandleState = std::uint8_t;

// The table grows by this many entries and never reaches kHandleTableLimit entries.
inline constexpr std::uint32_t kHandleTableStep = 256;
inline constexpr std::uint32_t kHandleTableLimit = 61440;
// Most handles that can be in use at once (239 steps of 256).
inline constexpr std::uint32_t kMaxHandles = kHandleTableLimit - kHandleTableStep;

// New handle of size bytes (contents unset; size 0 gives a null block); 0 when the table cannot grow or no memory.
LBHandle NewHandle(std::uint32_t size);
// As NewHandle with the data zero-filled; 0 on failure.
LBHandle NewHandleClear(std::uint32_t size);
// Locks h and returns its data, saving the previous lock state in *state (may be null); null for an invalid or purged handle (h left as it was). A size-0 handle gives a shared zeroed location that must not be written.
void* HLock(LBHandle h, HandleState* state);
// Restores the lock state saved by HLock (0 unlocks); nothing for an invalid handle.
void HUnlock(LBHandle h, HandleState state);
// Current lock state of h (1 locked, 0 not), for a later HUnlock; 0 for an invalid handle.
HandleState HGetState(LBHandle h);
// Frees the block, even of a locked handle, and sets *h to 0; 0, or kErrInvalidHandle (and *h unchanged) for a non-null invalid handle.
Result DisposeHandle(LBHandle* h);
// Resizes the block, keeping the contents up to the smaller size; 0, kErrInvalidHandle, kErrHandleLocked, or kErrHandleNoMemory (handle unchanged).
Result SetHandleSize(LBHandle h, std::uint32_t size);
// Data size of h (a purged handle keeps its last size); 0 for an invalid handle.
std::uint32_t GetHandleSize(LBHandle h);
// SetHandleSize that also gives a purged handle a block again and clears its purged flag; the SetHandleSize result.
Result ReallocHandle(LBHandle h, std::uint32_t size);
// Marks h purgeable; nothing for an invalid handle.
void HPurge(LBHandle h);
// Clears the purgeable mark of h; nothing for an invalid handle.
void HNoPurge(LBHandle h);
// 1 when h is locked, else 0 (0 for an invalid handle).
int HIsLocked(LBHandle h);
// 1 when h's block was purged, else 0 (0 for an invalid handle).
int HIsPurged(LBHandle h);
// Frees the blocks of all purgeable, unlocked handles (they become purged); 1 when at least bytesWanted were freed, else 0.
int PurgeHandles(std::uint32_t bytesWanted);
// New handle holding a copy of h's data, leaving h's lock state as it was; 0 when h cannot be locked or no memory.
LBHandle CopyHandle(LBHandle h);
// Sets *result to a new handle holding size bytes from src (zeroed when src is null); 0, kErrHandleNoMemory (*result 0), or kErrInvalidHandle.
Result PtrToHand(const void* src, LBHandle* result, std::uint32_t size);
// Resizes h to size and copies size bytes from src into it; 0, the resize error, or kErrInvalidHandle.
Result PtrToXHand(const void* src, LBHandle h, std::uint32_t size);
// Appends size bytes from src to h's data; 0, the resize error, or kErrInvalidHandle.
Result PtrAndHand(const void* src, LBHandle h, std::uint32_t size);
// Copies the smaller of h's size and *capacity bytes into dst, leaving *capacity as it was; 0, or kErrInvalidHandle.
Result GetHandleData(LBHandle h, void* dst, std::uint32_t* capacity);
// Removes count bytes at offset and shrinks h; 0, kErrHandleLocked, the resize error, or -1 for an unlockable handle or a range past the end (nothing changed).
Result DeleteFromHandle(LBHandle h, std::uint32_t offset, std::uint32_t count);

// Plain heap block of size bytes outside the table; null when there is no memory.
void* NewPtr(std::uint32_t size);
// Zero-filled heap block of size bytes; null when there is no memory.
void* NewClearPtr(std::uint32_t size);
// Frees a block of NewPtr or NewClearPtr; nothing for null.
void DisposePtr(void* p);

}  // namespace tw::foundation
