// The server's memory-pool allocator. A pool hands out small blocks of fixed size
// classes from per-class free lists, medium blocks of any size from pages with
// boundary tags, large blocks straight from the system, and fixed-size blocks from
// pages of their own. Pages are aligned on 64 KB, so a block's page is found from its
// address; a page registry tells the pool's pages from any other memory, so freeing a
// pointer the pool did not hand out is reported and never read through.
//
// Blocks are 16-byte aligned. The server's own allocations opt in through MemAlloc
// and its companions; the C library's malloc is left alone.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tw::kernel {

struct Pool;

// Error codes of the error handler.
enum PoolError : int {
    kPoolInternalError = 1,
    kPoolOutOfMemory = 2,
    kPoolBlockTooBig = 3,
    kPoolAllocZero = 4,
    kPoolResizeFailed = 5,
    kPoolLockError = 6,
    kPoolExceededCeiling = 7,
    kPoolTooManyPages = 8,
    kPoolTooManyTasks = 9,
    kPoolBadMemPool = 10,
    kPoolBadBlock = 11,
    kPoolBadFreeBlock = 12,
    kPoolBadHandle = 13,
    kPoolBadPointer = 14,
};

// Pool creation flags.
enum PoolFlags : std::uint16_t {
    kPoolShared = 0x0001,      // shared between processes (not supported: creation fails)
    kPoolSerialised = 0x0002,  // for several threads (not supported: creation fails)
    kPoolLockPages = 0x0004,   // lock large blocks in memory
    kPoolZeroAlloc = 0x0008,   // every allocation is zero-filled
    kPoolDefaultFlags = 0x8000,
};

// Flags of one call.
enum PoolCallFlags : unsigned {
    kPoolZeroInit = 0x0001,    // zero-fill the block (or the grown part)
    kPoolExactFit = 0x0002,    // split off any remainder of 16 bytes or more
    kPoolResizeInPlace = 0x0008,
};

// What the error handler answers.
enum PoolAnswer : int {
    kPoolAnswerIgnore = 0,
    kPoolAnswerRetry = 1,
    kPoolAnswerAbort = 2,
};

inline constexpr std::uint16_t kPoolMagic = 0xBEAD;
inline constexpr std::uint16_t kPageSignature = 0xCAD0;
// How often one failing operation is retried on a retry answer.
inline constexpr int kPoolMaxRetries = 8;

// The text of an error code ("POOL_BAD_POINTER", ...); codes outside 2..14 read as 1.
const char* PoolErrorText(int code);
// The handler of pool errors: code and text, returns an answer. Null installs the
// default, which writes "Heap Library: <text>" to the console and answers retry to
// out of memory (bounded by kPoolMaxRetries), ignore to anything else.
using PoolErrorHandler = PoolAnswer (*)(int code, const char* text, void* context);
void PoolSetErrorHandler(PoolErrorHandler handler, void* context);
// Reports code through the handler; its answer. A report from inside the handler is
// refused ("Heap error handler recursively re-entered.") and answered ignore.
PoolAnswer PoolReportError(int code);

// A private pool; null when flags ask for a shared or serialised pool or no memory.
Pool* PoolCreate(std::uint16_t flags, std::uint32_t initialSize);
// Gives back every page of the pool and the pool itself; false (error 10) for a bad pool.
bool PoolDestroy(Pool* pool);
// The pool of the standard entry points, created on first use; null when that fails.
Pool* DefaultPool();

// A block of at least size bytes (0 counts as 1); null (error 10) for a bad pool or
// when memory runs out.
void* PoolAllocate(Pool* pool, std::size_t size, unsigned flags);
// 1 when freed; 0 with error 14 for a pointer no pool handed out, 11 for one inside a
// pool page that is no block, 12 for a block already free.
int PoolFree(void* block);
// Resizes in place when it can, else moves (the contents up to the smaller size are
// kept); with kPoolResizeInPlace a block that cannot stay is refused (error 5, null).
// Null with error 14 for a foreign pointer.
void* PoolResize(void* block, std::size_t size, unsigned flags);
// Usable bytes of a block; 0 with error 14 for a foreign pointer.
std::size_t PoolSize(const void* block);
// The pool a block belongs to; null for a foreign pointer.
Pool* PoolOf(const void* block);

// Fixed-size blocks of the pool's fixed-block size.
void* PoolAllocFixed(Pool* pool);
int PoolFreeFixed(void* block);

// Settings. Each returns the old value, or all bits set when refused (error 10 for a
// bad pool, 3 for a size out of range).
std::uint32_t PoolSetFixedSize(Pool* pool, std::uint32_t size);
std::uint32_t PoolSetPageSize(Pool* pool, std::uint32_t size);
std::uint32_t PoolSetSmallBlockSize(Pool* pool, std::uint32_t size);
std::uint32_t PoolSetReserve(Pool* pool, std::uint32_t bytes);
std::uint32_t PoolSetCeiling(Pool* pool, std::uint32_t bytes);
// Bytes the pool has taken from the system.
std::uint32_t PoolTotalSize(const Pool* pool);

// The server's allocation entry points, on the default pool.
// size 0 is taken as 1; null when no memory is left.
void* MemAlloc(std::size_t size);
// count * size zero-filled bytes (0 taken as 1); null on overflow or no memory.
void* MemAllocZero(std::size_t count, std::size_t size);
// Null block: MemAlloc; size 0: frees and returns null; else the pool's resize.
void* MemResize(void* block, std::size_t size);
// Null is ignored.
void MemFree(void* block);
// As MemFree, with the pool's result (1 freed, 0 refused; 1 for null).
int MemFreeResult(void* block);
// Called when an allocation fails: true asks for a retry.
using AllocFailureHandler = bool (*)(std::size_t size, void* context);
void MemSetAllocFailureHandler(AllocFailureHandler handler, void* context);
// As PoolAllocate, retried while the failure handler asks (at most kPoolMaxRetries times).
void* MemAllocRetry(std::size_t size, unsigned flags, Pool* pool);

}  // namespace tw::kernel
