/*
 * Serves memory blocks from pages that start on 64-KB boundaries, so that masking a block's
 * address leads to its page header, its kind and its pool. PoolAllocate picks a path by size:
 * class free lists over slot pages, a first-fit heap with boundary tags, or a mapping of its own;
 * when no page can be had, the first path falls back on the second and the second on the third.
 * PoolFree, PoolSize and PoolResize check a bare pointer against the page registry, then branch on
 * the page's kind. Registry, unit cache and handlers are globals used without a lock, so calls
 * must not overlap.
 */
#include "tw/kernel/Pool.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "tw/kernel/Log.h"

// Under AddressSanitizer the free parts of blocks are poisoned, so that a use after
// free of pool memory is caught as it is for the C library's.
#if defined(__SANITIZE_ADDRESS__)
#define TW_POOL_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TW_POOL_POISON 1
#endif
#endif
#if defined(TW_POOL_POISON)
#include <sanitizer/asan_interface.h>
#define POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#define POOL_IS_POISONED(p) __asan_address_is_poisoned(p)
#else
#define POOL_POISON(p, n) ((void)(p), (void)(n))
#define POOL_UNPOISON(p, n) ((void)(p), (void)(n))
// Yields 0, so without the sanitizer the poison tests in MediumBlock drop out and the header
// fields alone tell a live block from a free one.
#define POOL_IS_POISONED(p) ((void)(p), 0)
#endif

namespace tw::kernel {

namespace {

constexpr std::uintptr_t kUnit = 64 * 1024;      // page alignment and small/fixed page size
// Clears the low 16 bits: a block at 0x7F1234563240 belongs to the page at 0x7F1234560000. A block
// must therefore start within the first 64 KB of its page, as a large block does at offset 64.
constexpr std::uintptr_t kUnitMask = ~(kUnit - 1);
constexpr std::size_t kSysPage = 4096;
constexpr std::size_t kHeaderBytes = 64;         // page header of medium and large pages
constexpr std::size_t kSlotFirst = 576;          // first block of small and fixed pages
// One bit for each slot. Blocks of 16 bytes, the smallest size, give (65536 - 576) / 16 = 4060
// slots, which fit in 4096 bits.
constexpr std::size_t kSlotBits = 4096;          // in-use bitmap of small and fixed pages
constexpr int kMaxClasses = 63;                  // small classes of 16 bytes, up to 1008
constexpr std::size_t kCachedUnits = 8;          // empty units kept for reuse

enum PageKind : std::uint16_t {
    kKindMedium = 0,
    kKindFixed = 1,
    kKindLarge = 3,
    kKindSmall = 4,
};

// Must stay 64 bytes long: a large block starts right behind it, the bitmap of slot pages is found
// at that offset, and medium blocks take their 16-byte alignment from it.
struct PageHeader {
    Pool* pool;
    // Blocks handed out. FreeMedium and PoolFreeFixed look for 0 here to give a page back; small
    // pages stay until PoolDestroy.
    std::uint16_t inUse;
    std::uint16_t signature;      // kPageSignature | kind
    // A medium page records the pool's page size here, 16384 by default, although its mapping is a
    // full 64 KB. GiveBack therefore needs its unit argument to know how much to unmap.
    std::uint32_t bytes;          // bytes of the page (the whole mapping of a large block)
    PageHeader* next;             // the pool's list or ring of pages of this kind
    PageHeader* prev;
    // For a medium page this is an upper bound: never below the largest free block, but possibly
    // above it until a full scan in AllocMedium lowers it.
    std::uint32_t blockSize;      // small and fixed: block size; medium: largest-free hint
    std::uint32_t carve;          // small and fixed: offset of the next block never used
    void* freeList;               // medium and fixed pages: free blocks
    std::uint8_t reserved[16];
    // Small and fixed pages: the in-use bitmap of their blocks follows.
};
static_assert(sizeof(PageHeader) == kHeaderBytes);
static_assert(kHeaderBytes + kSlotBits / 8 == kSlotFirst);

// Medium blocks: a 16-byte header; a free block also holds its list links and, in its
// last 8 bytes, its size (the trailer) so that the block after it can find its start.
constexpr std::uint32_t kInUse = 1;
// When clear, the 8 bytes before this block are the trailer of a free block. When set, they are
// user data or the page header and must not be read as a size.
constexpr std::uint32_t kPrevInUse = 2;
constexpr std::uint32_t kLiveMagic = 0x4B4C424Du;  // "MBLK"
constexpr std::uint32_t kFreeMagic = 0x45455246u;  // "FREE"
constexpr std::uint32_t kEndMagic = 0x444E4545u;   // page end sentinel
// The links end at byte 32 and the trailer takes 8 more; 40 rounded up to a multiple of 16 gives
// 48, the least a block needs so that it can become free later.
constexpr std::uint32_t kMinMedium = 48;

// User memory starts at byte 16, on top of the two links, so these hold only while the block is
// free. Two free blocks never lie side by side: MakeFree joins the one after and FreeMedium the
// one before.
struct MBlock {
    std::uint32_t size;  // whole block, a multiple of 16
    std::uint32_t bits;
    std::uint32_t magic;
    std::uint32_t pad;
    MBlock* nextFree;    // free blocks only
    MBlock* prevFree;
};

// The free list runs through blocks of all pages of the class, while carvePage is the one page
// that may still have blocks never used.
struct SmallClass {
    void* freeList;
    PageHeader* carvePage;
};

}  // namespace

struct Pool {
    std::uint16_t magic;
    std::uint16_t flags;
    std::uint16_t fixedSize;
    std::uint16_t smallLimit;
    std::uint32_t pageSize;
    std::uint16_t mediumLimit;
    std::uint16_t splitThreshold;
    // Charged against the ceiling: 4096 from PoolCreate plus the bytes field of each page held.
    // Cached units belong to no pool and are not counted.
    std::uint32_t total;
    std::uint32_t reserve;
    std::uint32_t ceiling;
    PageHeader* mediumRing;  // head: the page used last
    PageHeader* fixedRing;
    PageHeader* smallPages;
    PageHeader* largePages;
    // Indexed by block size / 16, so entry 7 serves blocks of 112 bytes. Entry 0 stays unused
    // because PoolAllocate raises a size of 0 to 1.
    SmallClass classes[kMaxClasses + 1];
    Pool* next;
};

namespace {

// ---- Page registry: one bit per 64-KB unit of the address space ----

constexpr int kLeafBits = 16;
constexpr int kTopEntries = 1 << 15;  // 47-bit addresses
// Two levels: a leaf of 1024 words, 8 KB, covers 4 GB of addresses. Leaves are allocated when
// their range is first used and then kept.
std::uint64_t* gRegistry[kTopEntries];

// For the unit 0x7F1234560000, n is 0x7F123456, which gives top 0x7F12 and leaf 0x3456: bit 22 of
// word 209 in that leaf. Addresses of 2^47 and above give false.
bool RegistryIndex(std::uintptr_t unit, std::size_t& top, std::size_t& leaf) {
    std::uintptr_t n = unit >> 16;
    top = n >> kLeafBits;
    leaf = n & ((1u << kLeafBits) - 1);
    return top < std::size_t(kTopEntries);
}

// Fails for an address out of range or when the leaf cannot be allocated; TakeFromSystem then
// drops the page and goes on as if out of memory.
bool Register(std::uintptr_t unit) {
    std::size_t top, leaf;
    if (!RegistryIndex(unit, top, leaf)) return false;
    if (!gRegistry[top]) {
        gRegistry[top] = static_cast<std::uint64_t*>(std::calloc((1u << kLeafBits) / 64, 8));
        if (!gRegistry[top]) return false;
    }
    gRegistry[top][leaf / 64] |= std::uint64_t(1) << (leaf % 64);
    return true;
}

void Unregister(std::uintptr_t unit) {
    std::size_t top, leaf;
    if (RegistryIndex(unit, top, leaf) && gRegistry[top])
        gRegistry[top][leaf / 64] &= ~(std::uint64_t(1) << (leaf % 64));
}

// Reads nothing from the unit itself, which lets FindPage and PoolOf ask about any address before
// they touch a page header.
bool Registered(std::uintptr_t unit) {
    std::size_t top, leaf;
    if (!RegistryIndex(unit, top, leaf) || !gRegistry[top]) return false;
    return (gRegistry[top][leaf / 64] >> (leaf % 64)) & 1;
}

// ---- System memory ----

std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// A mapping of bytes (a multiple of 4 KB) starting on a 64-KB boundary; null on failure.
char* MapAligned(std::size_t bytes, bool lock) {
    // The extra 64 KB guarantee an aligned start inside the mapping. If mmap returns an address
    // ending in 0x1000, the first 0xF000 bytes and the last 0x1000 are unmapped again; if the
    // start is aligned already, the whole extra unit goes from the end.
    std::size_t span = bytes + kUnit;
    void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    std::uintptr_t start = reinterpret_cast<std::uintptr_t>(p);
    std::uintptr_t aligned = (start + kUnit - 1) & kUnitMask;
    if (aligned > start) munmap(p, aligned - start);
    std::uintptr_t end = start + span;
    if (end > aligned + bytes) munmap(reinterpret_cast<void*>(aligned + bytes), end - aligned - bytes);
    if (lock) mlock(reinterpret_cast<void*>(aligned), bytes);
    return reinterpret_cast<char*>(aligned);
}

// Empty units shared by all pools, still mapped but no longer registered. They keep their old
// contents, so whoever takes one must clear what it relies on. At most 8, or 512 KB, are kept.
char* gUnitCache[kCachedUnits];
std::size_t gCachedUnits = 0;

void DropUnitCache() {
    while (gCachedUnits) munmap(gUnitCache[--gCachedUnits], kUnit);
}

// ---- Errors ----

const char* const kErrorTexts[] = {
    nullptr,
    "POOL_INTERNAL_ERROR",
    "Out of memory.  Please free some memory, then choose retry.",
    "POOL_BLOCK_TOO_BIG",
    "POOL_ALLOC_ZERO",
    "POOL_RESIZE_FAILED",
    "POOL_LOCK_ERROR",
    "POOL_EXCEEDED_CEILING",
    "POOL_TOO_MANY_PAGES",
    "POOL_TOO_MANY_TASKS",
    "POOL_BAD_MEM_POOL",
    "POOL_BAD_BLOCK",
    "POOL_BAD_FREE_BLOCK",
    "POOL_BAD_HANDLE",
    "POOL_BAD_POINTER",
};

PoolAnswer DefaultHandler(int code, const char* text, void*) {
    ConsolePrintf("Heap Library: %s\n", text);
    return code == kPoolOutOfMemory ? kPoolAnswerRetry : kPoolAnswerIgnore;
}

PoolErrorHandler gHandler = DefaultHandler;
void* gHandlerContext = nullptr;
int gHandlerDepth = 0;
Pool* gPools = nullptr;
Pool* gDefaultPool = nullptr;
AllocFailureHandler gFailureHandler = nullptr;
void* gFailureContext = nullptr;

bool BadPool(const Pool* pool) {
    if (pool && pool->magic == kPoolMagic) return false;
    PoolReportError(kPoolBadMemPool);
    return true;
}

// Takes bytes for the pool from the system within its ceiling; null when refused.
// Out of memory gives back the cached pages and asks the handler, retrying on retry.
char* TakeFromSystem(Pool* pool, std::size_t bytes, bool unit) {
    // The sum is taken in 64 bits so that a total near 4 GB cannot wrap round and pass. A medium
    // page is tested at its full 64 KB here, though NewPage then charges just the page size.
    if (std::uint64_t(pool->total) + bytes > pool->ceiling) {
        PoolReportError(kPoolExceededCeiling);
        return nullptr;
    }
    for (int attempt = 0;; ++attempt) {
        char* p = nullptr;
        if (unit && gCachedUnits) {
            p = gUnitCache[--gCachedUnits];
        } else {
            p = MapAligned(bytes, !unit && (pool->flags & kPoolLockPages));
        }
        // A page has to be registered before its blocks go out, or FindPage would refuse them when
        // they come back.
        if (p && !Register(reinterpret_cast<std::uintptr_t>(p))) {
            munmap(p, bytes);
            p = nullptr;
        }
        if (p) {
            pool->total += std::uint32_t(bytes);
            return p;
        }
        DropUnitCache();
        // Attempts count from 0, so there are at most kPoolMaxRetries + 1. If an error handler is
        // already running, PoolReportError answers ignore and the loop ends here.
        if (attempt >= kPoolMaxRetries || PoolReportError(kPoolOutOfMemory) != kPoolAnswerRetry)
            return nullptr;
    }
}

// The page must be off its list or ring before this call, since its links may be unmapped here.
void GiveBack(Pool* pool, PageHeader* page, bool unit) {
    std::size_t bytes = unit ? kUnit : page->bytes;
    pool->total -= std::uint32_t(unit ? page->bytes : bytes);
    // From here on FindPage refuses pointers into the page, also while the unit waits in the
    // cache.
    Unregister(reinterpret_cast<std::uintptr_t>(page));
    // Covers the whole mapping, because poison left behind would outlast the page and trip the
    // next user of these addresses.
    POOL_UNPOISON(page, bytes);
    page->signature = 0;
    if (unit && gCachedUnits < kCachedUnits) {
        gUnitCache[gCachedUnits++] = reinterpret_cast<char*>(page);
    } else {
        munmap(page, bytes);
    }
}

PageHeader* NewPage(Pool* pool, PageKind kind, std::uint32_t bytes) {
    bool unit = kind != kKindLarge;
    char* p = TakeFromSystem(pool, unit ? kUnit : bytes, unit);
    if (!p) return nullptr;
    auto* page = reinterpret_cast<PageHeader*>(p);
    // Units from the cache hold old data. Slot pages clear 576 bytes, header and bitmap, so that
    // no slot starts out as in use; the other kinds clear the 64-byte header.
    std::memset(page, 0, kind == kKindSmall || kind == kKindFixed ? kSlotFirst : kHeaderBytes);
    page->pool = pool;
    page->signature = std::uint16_t(kPageSignature | kind);
    page->bytes = bytes;
    // TakeFromSystem charged a full unit. For a medium page of 16384 bytes, 49152 come off again,
    // so that total holds the same page->bytes that GiveBack will subtract.
    if (unit && bytes != kUnit) pool->total -= std::uint32_t(kUnit - bytes);
    return page;
}

void ListPush(PageHeader*& head, PageHeader* page) {
    page->prev = nullptr;
    page->next = head;
    if (head) head->prev = page;
    head = page;
}

void ListRemove(PageHeader*& head, PageHeader* page) {
    if (page->prev) page->prev->next = page->next;
    else head = page->next;
    if (page->next) page->next->prev = page->prev;
}

// The ring of medium pages: head is the page used last.
void RingInsert(PageHeader*& ring, PageHeader* page) {
    // A page alone in the ring points to itself both ways, which is how RingRemove and FreeMedium
    // recognise the last page.
    if (!ring) {
        page->next = page->prev = page;
    } else {
        page->next = ring;
        page->prev = ring->prev;
        ring->prev->next = page;
        ring->prev = page;
    }
    ring = page;
}

void RingRemove(PageHeader*& ring, PageHeader* page) {
    if (page->next == page) {
        ring = nullptr;
    } else {
        page->prev->next = page->next;
        page->next->prev = page->prev;
        if (ring == page) ring = page->next;
    }
}

std::uint8_t* Bitmap(PageHeader* page) { return reinterpret_cast<std::uint8_t*>(page) + kHeaderBytes; }
bool SlotInUse(PageHeader* page, std::size_t i) { return (Bitmap(page)[i / 8] >> (i % 8)) & 1; }
void SetSlot(PageHeader* page, std::size_t i, bool on) {
    if (on) Bitmap(page)[i / 8] |= std::uint8_t(1u << (i % 8));
    else Bitmap(page)[i / 8] &= std::uint8_t(~(1u << (i % 8)));
}

PageHeader* PageOf(const void* block) {
    return reinterpret_cast<PageHeader*>(reinterpret_cast<std::uintptr_t>(block) & kUnitMask);
}

// The page of a block handed out by some pool, or null (error 14 reported).
PageHeader* FindPage(const void* block) {
    std::uintptr_t unit = reinterpret_cast<std::uintptr_t>(block) & kUnitMask;
    // The registry is asked first because the header of a foreign address may not be mapped at
    // all. Of a large block just the first 64 KB are registered, so a pointer further in is
    // refused here too.
    if (!block || !Registered(unit)) {
        PoolReportError(kPoolBadPointer);
        return nullptr;
    }
    PageHeader* page = PageOf(block);
    // The low 3 bits carry the kind and are left out of the comparison.
    if ((page->signature & 0xFFF8) != kPageSignature) {
        PoolReportError(kPoolBadPointer);
        return nullptr;
    }
    return page;
}

PageKind KindOf(const PageHeader* page) { return PageKind(page->signature & 7); }

// Slot index of a small or fixed block; -1 (error 11) when block is no slot of the page.
long SlotIndex(PageHeader* page, const void* block) {
    std::uintptr_t off = reinterpret_cast<std::uintptr_t>(block) - reinterpret_cast<std::uintptr_t>(page);
    // Offsets at or past carve were never handed out. With blocks of 32 bytes, offset 640 is slot
    // (640 - 576) / 32 = 2, while 650 leaves a remainder of 10 and is refused.
    if (off < kSlotFirst || off >= page->carve || (off - kSlotFirst) % page->blockSize != 0) {
        PoolReportError(kPoolBadBlock);
        return -1;
    }
    return long((off - kSlotFirst) / page->blockSize);
}

// ---- Medium blocks ----

MBlock* BlockAt(void* p, std::size_t off) {
    return reinterpret_cast<MBlock*>(static_cast<char*>(p) + off);
}
MBlock* NextBlock(MBlock* b) { return BlockAt(b, b->size); }
void SetTrailer(MBlock* b) {
    POOL_UNPOISON(reinterpret_cast<char*>(b) + b->size - 8, 8);
    *reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(b) + b->size - 8) = b->size;
}

void FreeListPush(PageHeader* page, MBlock* b) {
    auto* head = static_cast<MBlock*>(page->freeList);
    b->prevFree = nullptr;
    b->nextFree = head;
    if (head) head->prevFree = b;
    page->freeList = b;
}

void FreeListRemove(PageHeader* page, MBlock* b) {
    if (b->prevFree) b->prevFree->nextFree = b->nextFree;
    else page->freeList = b->nextFree;
    if (b->nextFree) b->nextFree->prevFree = b->prevFree;
}

// Makes [b, b + size) a free block after an in-use one, joined with a free block after it.
void MakeFree(PageHeader* page, MBlock* b, std::uint32_t size) {
    POOL_UNPOISON(b, sizeof(MBlock));
    MBlock* after = BlockAt(b, size);
    // The end sentinel counts as in use, so joining stops at the page end. One join is enough,
    // because the block after a free block is never free itself.
    if (!(after->bits & kInUse)) {
        FreeListRemove(page, after);
        size += after->size;
        after = BlockAt(b, size);
    }
    b->size = size;
    // Written without looking at the block before, which must be in use or absent; FreeMedium sees
    // to that by joining backwards first.
    b->bits = kPrevInUse;
    b->magic = kFreeMagic;
    SetTrailer(b);
    // The block after must know that its predecessor is free, since its own release then reads the
    // trailer just written.
    after->bits &= ~kPrevInUse;
    FreeListPush(page, b);
    // Were the hint below the largest free block, AllocMedium would skip a page that has room.
    if (size > page->blockSize) page->blockSize = size;
    POOL_UNPOISON(reinterpret_cast<char*>(b) + size - 8, 8);
    // The first 32 bytes and the trailer stay readable; a free block of 48 bytes has just 8
    // poisoned bytes in between.
    POOL_POISON(reinterpret_cast<char*>(b) + sizeof(MBlock), size - sizeof(MBlock) - 8);
}

// Adds the 16-byte header and rounds up: 300 bytes make 316 and so 320; 1 byte makes 32, which is
// raised to 48.
std::uint32_t MediumNeed(std::size_t size) {
    std::size_t need = RoundUp(size + 16, 16);
    return std::uint32_t(need < kMinMedium ? kMinMedium : need);
}

// The largest block a page can hold, its header included: 16384 - 64 - 16 = 16304, where the last
// 16 bytes are the end sentinel.
std::uint32_t MediumCapacity(const Pool* pool) {
    return std::uint32_t(pool->pageSize - kHeaderBytes - 16);
}

PageHeader* NewMediumPage(Pool* pool) {
    PageHeader* page = NewPage(pool, kKindMedium, pool->pageSize);
    if (!page) return nullptr;
    // The sentinel has to be in place before MakeFree, which reads the bits of whatever follows
    // the new free block.
    MBlock* end = BlockAt(page, pool->pageSize - 16);
    end->size = 0;
    end->bits = kInUse;
    end->magic = kEndMagic;
    MBlock* first = BlockAt(page, kHeaderBytes);
    page->blockSize = 0;
    first->bits = kPrevInUse;
    MakeFree(page, first, MediumCapacity(pool));
    RingInsert(pool->mediumRing, page);
    return page;
}

// Cuts need bytes off the front of free block b and marks it in use.
void* UseBlock(Pool* pool, PageHeader* page, MBlock* b, std::uint32_t need, unsigned flags) {
    FreeListRemove(page, b);
    POOL_UNPOISON(b, b->size);
    // A free block of 16304 and a need of 320 leave 15984, which becomes a free block again. With
    // a free block of 352 the remaining 32 bytes would stay in the block handed out, as they could
    // not hold the fields of a free block.
    std::uint32_t rest = b->size - need;
    std::uint32_t threshold = (flags & kPoolExactFit) ? kMinMedium : pool->splitThreshold;
    if (rest >= threshold && rest >= kMinMedium) {
        b->size = need;
        MBlock* r = BlockAt(b, need);
        r->bits = kPrevInUse;
        MakeFree(page, r, rest);
    } else {
        // Nothing was split off, so the predecessor of the next block has gone from free to in
        // use. Without this bit FreeMedium would later read user data as a trailer.
        NextBlock(b)->bits |= kPrevInUse;
    }
    b->bits = kInUse | (b->bits & kPrevInUse);
    b->magic = kLiveMagic;
    ++page->inUse;
    // Makes this page the head of the ring, where the next AllocMedium starts to search.
    pool->mediumRing = page;
    void* user = reinterpret_cast<char*>(b) + 16;
    // Clears the full capacity and not just the size asked for; links, a trailer or old user data
    // may lie anywhere in it.
    if (flags & kPoolZeroInit) std::memset(user, 0, b->size - 16);
    return user;
}

void* AllocLarge(Pool* pool, std::size_t size, unsigned flags);

void* AllocMedium(Pool* pool, std::size_t size, unsigned flags) {
    std::uint32_t need = MediumNeed(size);
    if (need > MediumCapacity(pool)) return AllocLarge(pool, size, flags);
    if (PageHeader* start = pool->mediumRing) {
        PageHeader* page = start;
        do {
            // The hint saves walking the free lists of pages that cannot serve the request. A walk
            // that finds nothing has seen each free block, so it can set the exact value.
            if (page->blockSize >= need) {
                std::uint32_t largest = 0;
                for (auto* b = static_cast<MBlock*>(page->freeList); b; b = b->nextFree) {
                    if (b->size >= need) return UseBlock(pool, page, b, need, flags);
                    if (b->size > largest) largest = b->size;
                }
                page->blockSize = largest;
            }
            page = page->next;
        } while (page != start);
    }
    PageHeader* page = NewMediumPage(pool);
    // A page needs 64 KB below the ceiling, while a mapping for 300 bytes takes 4096, so this can
    // succeed where the page was refused.
    if (!page) return AllocLarge(pool, size, flags);
    return UseBlock(pool, page, static_cast<MBlock*>(page->freeList), need, flags);
}

// The medium block of a user pointer; null with error 11 or 12 when it is none.
MBlock* MediumBlock(PageHeader* page, const void* block) {
    std::uintptr_t off = reinterpret_cast<std::uintptr_t>(block) - reinterpret_cast<std::uintptr_t>(page);
    // The first user pointer of a page is at 64 + 16 = 80 and the sentinel begins 16 bytes before
    // the page end.
    if (off < kHeaderBytes + 16 || off >= page->bytes - 16 || off % 16 != 0) {
        PoolReportError(kPoolBadBlock);
        return nullptr;
    }
    MBlock* b = BlockAt(page, off - 16);
    // Tested before a field is read, since touching a poisoned header would make the sanitizer
    // stop the program instead of letting the error be reported.
    if (POOL_IS_POISONED(b) || POOL_IS_POISONED(&b->magic)) {  // inside a free block
        PoolReportError(kPoolBadFreeBlock);
        return nullptr;
    }
    if (b->magic == kLiveMagic && (b->bits & kInUse)) return b;
    PoolReportError(b->magic == kFreeMagic ? kPoolBadFreeBlock : kPoolBadBlock);
    return nullptr;
}

void FreeMedium(Pool* pool, PageHeader* page, MBlock* b) {
    --page->inUse;
    std::uint32_t size = b->size;
    // Set before any joining: if b disappears into the block before it, its old header still says
    // free until the memory is reused, and a second release is reported as kPoolBadFreeBlock.
    b->magic = kFreeMagic;
    if (!(b->bits & kPrevInUse)) {
        // The trailer lies 8 bytes before b. If it reads 480 and b has 320 bytes, the result is
        // one free block of 800 that starts 480 bytes earlier.
        std::uint32_t prevSize = *reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(b) - 8);
        MBlock* prev = reinterpret_cast<MBlock*>(reinterpret_cast<char*>(b) - prevSize);
        FreeListRemove(page, prev);
        b = prev;
        size += prevSize;
    }
    MakeFree(page, b, size);
    // The last page of the ring stays even when empty, so that a pool which allocates and frees a
    // single block does not take and return a page each time.
    if (page->inUse == 0 && page->next != page) {
        RingRemove(pool->mediumRing, page);
        GiveBack(pool, page, true);
    }
}

// ---- Small blocks ----

void* AllocSmall(Pool* pool, std::size_t size, unsigned flags) {
    // Classes step by 16 bytes: size 100 gives c = 115 >> 4 = 7, a block of 112.
    // PoolSetSmallBlockSize caps the limit at 1000, which keeps c at 63 or below.
    std::size_t c = (size + 15) >> 4;
    SmallClass& k = pool->classes[c];
    void* block = k.freeList;
    PageHeader* page;
    if (block) {
        // The link lies in the first 8 bytes, which PoolFree leaves unpoisoned, so it can be read
        // before the block is opened.
        k.freeList = *static_cast<void**>(block);
        page = PageOf(block);
        POOL_UNPOISON(block, page->blockSize);
    } else {
        page = k.carvePage;
        std::uint32_t bs = std::uint32_t(c * 16);
        // Blocks never used are cut off one at a time. A page of 112-byte blocks yields (65536 -
        // 576) / 112 = 580; then a new page becomes carvePage.
        if (!page || page->carve + bs > kUnit) {
            page = NewPage(pool, kKindSmall, kUnit);
            // A medium page the pool already holds may still have room when no new page can be
            // had.
            if (!page) return AllocMedium(pool, size, flags);
            page->blockSize = bs;
            page->carve = kSlotFirst;
            ListPush(pool->smallPages, page);
            k.carvePage = page;
        }
        block = reinterpret_cast<char*>(page) + page->carve;
        page->carve += bs;
    }
    SetSlot(page, (reinterpret_cast<char*>(block) - reinterpret_cast<char*>(page) - kSlotFirst) /
                      page->blockSize,
            true);
    ++page->inUse;
    if (flags & kPoolZeroInit) std::memset(block, 0, page->blockSize);
    return block;
}

int FreeSlot(PageHeader* page, void* block) {
    long i = SlotIndex(page, block);
    if (i < 0) return 0;
    // The bitmap shows a second release before the free list is touched; a block linked in twice
    // would be handed out twice.
    if (!SlotInUse(page, std::size_t(i))) {
        PoolReportError(kPoolBadFreeBlock);
        return 0;
    }
    SetSlot(page, std::size_t(i), false);
    --page->inUse;
    return 1;
}

// ---- Large blocks ----

void* AllocLarge(Pool* pool, std::size_t size, unsigned flags) {
    // Keeps the addition and rounding below from wrapping. The second bound is needed because
    // page->bytes has 32 bits.
    if (size > (std::size_t(1) << 40)) {
        PoolReportError(kPoolBlockTooBig);
        return nullptr;
    }
    // 5000 bytes become 5064 with the header and 8192 after rounding, of which PoolSize reports
    // 8128.
    std::size_t bytes = RoundUp(kHeaderBytes + size, kSysPage);
    if (bytes > 0xFFFFFFFFu) {
        PoolReportError(kPoolBlockTooBig);
        return nullptr;
    }
    PageHeader* page = NewPage(pool, kKindLarge, std::uint32_t(bytes));
    if (!page) return nullptr;
    page->inUse = 1;
    ListPush(pool->largePages, page);
    (void)flags;  // fresh mappings are zero-filled
    return reinterpret_cast<char*>(page) + kHeaderBytes;
}

// ---- Fixed-size blocks ----

void* AllocFixedFrom(Pool* pool) {
    // Sizes are kept in steps of 4 but blocks in steps of 16, so a size of 20 gives blocks of 32.
    std::uint32_t bs = std::uint32_t(RoundUp(pool->fixedSize ? pool->fixedSize : 16, 16));
    PageHeader* page = pool->fixedRing;
    if (page) {
        PageHeader* start = page;
        do {
            if (page->freeList || page->carve + bs <= kUnit) break;
            page = page->next;
        } while (page != start);
        // The loop also ends after a full round, with page back at a start that is full; testing
        // again tells that case from a page that was found.
        if (!page->freeList && page->carve + bs > kUnit) page = nullptr;
    }
    if (!page) {
        page = NewPage(pool, kKindFixed, kUnit);
        if (!page) return nullptr;
        page->blockSize = bs;
        page->carve = kSlotFirst;
        RingInsert(pool->fixedRing, page);
    }
    void* block = page->freeList;
    if (block) {
        page->freeList = *static_cast<void**>(block);
        POOL_UNPOISON(block, bs);
    } else {
        block = reinterpret_cast<char*>(page) + page->carve;
        page->carve += bs;
    }
    SetSlot(page, (reinterpret_cast<char*>(block) - reinterpret_cast<char*>(page) - kSlotFirst) / bs, true);
    ++page->inUse;
    pool->fixedRing = page;
    return block;
}

Pool* CreateDefault() {
    Pool* pool = PoolCreate(kPoolDefaultFlags, 0);
    if (pool) PoolSetFixedSize(pool, 16);
    return pool;
}

}  // namespace

// ---- Public operations ----

const char* PoolErrorText(int code) {
    // Keeps the index within the table and away from its null entry 0.
    if (code < 2 || code > 14) code = 1;
    return kErrorTexts[code];
}

void PoolSetErrorHandler(PoolErrorHandler handler, void* context) {
    gHandler = handler ? handler : DefaultHandler;
    gHandlerContext = handler ? context : nullptr;
}

PoolAnswer PoolReportError(int code) {
    if (code < 2 || code > 14) code = 1;
    // An error raised while the handler runs is not passed to it again, which could recurse
    // without end.
    if (gHandlerDepth > 0) {
        ConsoleWrite("\n\rHeap error handler recursively re-entered.\n\r");
        return kPoolAnswerIgnore;
    }
    ++gHandlerDepth;
    PoolAnswer answer = gHandler(code, kErrorTexts[code], gHandlerContext);
    --gHandlerDepth;
    return answer;
}

Pool* PoolCreate(std::uint16_t flags, std::uint32_t initialSize) {
    (void)initialSize;
    if (flags & (kPoolShared | kPoolSerialised)) return nullptr;
    // Zeroed memory gives empty rings, lists and classes; the first page is taken by the first
    // allocation.
    Pool* pool = static_cast<Pool*>(std::calloc(1, sizeof(Pool)));
    if (!pool) return nullptr;
    pool->magic = kPoolMagic;
    pool->flags = flags;
    pool->fixedSize = 16;
    pool->smallLimit = 256;
    pool->pageSize = 16384;
    pool->mediumLimit = 4096;
    pool->splitThreshold = 64;
    pool->total = 4096;
    pool->reserve = 0x40000;
    pool->ceiling = 0xFFFFFFFEu;
    pool->next = gPools;
    gPools = pool;
    return pool;
}

bool PoolDestroy(Pool* pool) {
    if (BadPool(pool)) return false;
    for (Pool** p = &gPools; *p; p = &(*p)->next) {
        if (*p == pool) {
            *p = pool->next;
            break;
        }
    }
    pool->magic = 0;
    // Pages go back whether or not blocks are still in use, so pointers into the pool end with it.
    // Each page leaves its list before GiveBack.
    while (PageHeader* page = pool->smallPages) {
        ListRemove(pool->smallPages, page);
        GiveBack(pool, page, true);
    }
    while (PageHeader* page = pool->largePages) {
        ListRemove(pool->largePages, page);
        GiveBack(pool, page, false);
    }
    while (PageHeader* page = pool->mediumRing) {
        RingRemove(pool->mediumRing, page);
        GiveBack(pool, page, true);
    }
    while (PageHeader* page = pool->fixedRing) {
        RingRemove(pool->fixedRing, page);
        GiveBack(pool, page, true);
    }
    // The next DefaultPool call then makes a new pool instead of returning the freed one.
    if (pool == gDefaultPool) gDefaultPool = nullptr;
    std::free(pool);
    return true;
}

Pool* DefaultPool() {
    if (!gDefaultPool) gDefaultPool = CreateDefault();
    return gDefaultPool;
}

void* PoolAllocate(Pool* pool, std::size_t size, unsigned flags) {
    if (BadPool(pool)) return nullptr;
    if (size == 0) size = 1;
    if (pool->flags & kPoolZeroAlloc) flags |= kPoolZeroInit;
    // With the limits set by PoolCreate, 256 bytes go to a small class, 257 to a medium block of
    // 288 and 4097 to a mapping of 8192.
    if (size <= pool->smallLimit) return AllocSmall(pool, size, flags);
    if (size <= pool->mediumLimit) return AllocMedium(pool, size, flags);
    return AllocLarge(pool, size, flags);
}

// Returns 1 on release and 0 after reporting an error. The owning pool comes from the page header,
// so the caller need not know it.
int PoolFree(void* block) {
    PageHeader* page = FindPage(block);
    if (!page) return 0;
    Pool* pool = page->pool;
    switch (KindOf(page)) {
    case kKindSmall: {
        if (!FreeSlot(page, block)) return 0;
        SmallClass& k = pool->classes[page->blockSize / 16];
        *static_cast<void**>(block) = k.freeList;
        k.freeList = block;
        POOL_POISON(static_cast<char*>(block) + 8, page->blockSize - 8);
        return 1;
    }
    case kKindMedium: {
        MBlock* b = MediumBlock(page, block);
        if (!b) return 0;
        FreeMedium(pool, page, b);
        return 1;
    }
    case kKindLarge:
        if (block != reinterpret_cast<char*>(page) + kHeaderBytes) {
            PoolReportError(kPoolBadBlock);
            return 0;
        }
        ListRemove(pool->largePages, page);
        GiveBack(pool, page, false);
        return 1;
    case kKindFixed:
        return PoolFreeFixed(block);
    default:
        PoolReportError(kPoolBadPointer);
        return 0;
    }
}

// Gives the capacity, not the size once asked for: a request for 100 bytes reports 112 and one for
// 300 reports 304.
std::size_t PoolSize(const void* block) {
    PageHeader* page = FindPage(block);
    if (!page) return 0;
    switch (KindOf(page)) {
    case kKindSmall:
    case kKindFixed:
        return page->blockSize;
    case kKindMedium: {
        MBlock* b = MediumBlock(page, block);
        return b ? b->size - 16 : 0;
    }
    case kKindLarge:
        return page->bytes - kHeaderBytes;
    default:
        return 0;
    }
}

// Unlike FindPage it reports no error; an address in no registered unit just gives null.
Pool* PoolOf(const void* block) {
    std::uintptr_t unit = reinterpret_cast<std::uintptr_t>(block) & kUnitMask;
    return block && Registered(unit) ? PageOf(block)->pool : nullptr;
}

// A null result leaves the old block valid and still owned by the caller. Any other result
// replaces the old pointer, which may have been freed.
void* PoolResize(void* block, std::size_t size, unsigned flags) {
    PageHeader* page = FindPage(block);
    if (!page) return nullptr;
    Pool* pool = page->pool;
    std::size_t oldSize = 0;
    switch (KindOf(page)) {
    case kKindSmall: {
        long i = SlotIndex(page, block);
        if (i < 0) return nullptr;
        if (!SlotInUse(page, std::size_t(i))) {
            PoolReportError(kPoolBadFreeBlock);
            return nullptr;
        }
        oldSize = page->blockSize;
        std::size_t want = size ? size : 1;
        // A block of 112 bytes stays for sizes 97 to 112. A size of 96 moves to a smaller block
        // unless kPoolResizeInPlace is set.
        bool sameClass = want <= pool->smallLimit && ((want + 15) >> 4) * 16 == oldSize;
        if (sameClass || ((flags & kPoolResizeInPlace) && want <= oldSize)) return block;
        break;
    }
    case kKindFixed: {
        long i = SlotIndex(page, block);
        if (i < 0) return nullptr;
        oldSize = page->blockSize;
        if (size <= oldSize) return block;
        break;
    }
    case kKindMedium: {
        MBlock* b = MediumBlock(page, block);
        if (!b) return nullptr;
        oldSize = b->size - 16;
        std::uint32_t need = MediumNeed(size ? size : 1);
        if (need <= b->size) {
            // Here the least block size decides, not the pool's split threshold, and MakeFree
            // joins the tail with a free block behind it.
            std::uint32_t rest = b->size - need;
            if (rest >= kMinMedium) {  // give the tail back
                b->size = need;
                MakeFree(page, BlockAt(b, need), rest);
            }
            return block;
        }
        MBlock* after = NextBlock(b);
        // Grows into a free block behind: with 320 in use, 480 free and 600 bytes wanted, need is
        // 624, so the joined 800 are split again and 176 stay free.
        if (!(after->bits & kInUse) && b->size + after->size >= need) {
            FreeListRemove(page, after);
            std::uint32_t old = b->size;
            b->size += after->size;
            POOL_UNPOISON(b, b->size);
            std::uint32_t rest = b->size - need;
            if (rest >= kMinMedium) {
                b->size = need;
                MBlock* r = BlockAt(b, need);
                MakeFree(page, r, rest);
            } else {
                NextBlock(b)->bits |= kPrevInUse;
            }
            // Starts at the old block end, since the bytes before it may hold the caller's data.
            if (flags & kPoolZeroInit) std::memset(reinterpret_cast<char*>(b) + old, 0, b->size - old);
            return block;
        }
        break;
    }
    case kKindLarge:
        if (block != reinterpret_cast<char*>(page) + kHeaderBytes) {
            PoolReportError(kPoolBadBlock);
            return nullptr;
        }
        oldSize = page->bytes - kHeaderBytes;
        if (size <= oldSize) return block;
        break;
    default:
        PoolReportError(kPoolBadPointer);
        return nullptr;
    }
    // Reached when the block cannot stay where it is. A size of 0 gives null without an error
    // report.
    if (flags & kPoolResizeInPlace) {
        if (size != 0) PoolReportError(kPoolResizeFailed);
        return nullptr;
    }
    void* moved = PoolAllocate(pool, size, flags & kPoolZeroInit);
    if (!moved) return nullptr;
    // The copy comes before the release, because freeing writes links into the old block or unmaps
    // it.
    std::memcpy(moved, block, oldSize < size ? oldSize : size);
    PoolFree(block);
    return moved;
}

void* PoolAllocFixed(Pool* pool) {
    if (BadPool(pool)) return nullptr;
    return AllocFixedFrom(pool);
}

int PoolFreeFixed(void* block) {
    PageHeader* page = FindPage(block);
    if (!page) return 0;
    if (KindOf(page) != kKindFixed) {
        PoolReportError(kPoolBadPointer);
        return 0;
    }
    if (!FreeSlot(page, block)) return 0;
    *static_cast<void**>(block) = page->freeList;
    page->freeList = block;
    POOL_POISON(static_cast<char*>(block) + 8, page->blockSize - 8);
    // An empty fixed page goes back at once, even the last one, and its free list goes with it
    // because the list head is in the page header.
    if (page->inUse == 0) {
        Pool* pool = page->pool;
        RingRemove(pool->fixedRing, page);
        GiveBack(pool, page, true);
    }
    return 1;
}

std::uint32_t PoolSetFixedSize(Pool* pool, std::uint32_t size) {
    if (BadPool(pool)) return ~0u;
    std::uint32_t rounded = std::uint32_t(RoundUp(size, 4));
    // A size close to 4 GB rounds up to 2^32, which is 0 in 32 bits, and is refused along with 0
    // itself.
    if (rounded == 0 || rounded > pool->pageSize - 28 || rounded > kUnit - kSlotFirst) {
        PoolReportError(kPoolBlockTooBig);
        return ~0u;
    }
    // Pages in the ring were cut for the old size; AllocFixedFrom would step through them with the
    // new one.
    if (pool->fixedRing) return ~0u;
    std::uint32_t old = pool->fixedSize;
    pool->fixedSize = std::uint16_t(rounded);
    return old;
}

std::uint32_t PoolSetPageSize(Pool* pool, std::uint32_t size) {
    if (BadPool(pool)) return ~0u;
    std::uint32_t rounded = std::uint32_t(RoundUp(size, kSysPage));
    // Has to be set before the first medium page: FreeMedium keeps the last page of the ring, so
    // the size is then fixed for the life of the pool.
    if (rounded < kSysPage || rounded > kUnit || pool->mediumRing) {
        PoolReportError(kPoolBlockTooBig);
        return ~0u;
    }
    std::uint32_t old = pool->pageSize;
    pool->pageSize = rounded;
    return old;
}

std::uint32_t PoolSetSmallBlockSize(Pool* pool, std::uint32_t size) {
    if (BadPool(pool)) return ~0u;
    if (size > 1000) {
        PoolReportError(kPoolBlockTooBig);
        return ~0u;
    }
    std::uint32_t old = pool->smallLimit;
    pool->smallLimit = std::uint16_t(size);
    // A limit of 256 gives a threshold of 64; 100 gives 25, rounded to 32 and raised to 48. Blocks
    // already out are not affected, as PoolFree goes by the kind of page.
    std::uint32_t quarter = std::uint32_t(RoundUp(size / 4, 16));
    pool->splitThreshold = std::uint16_t(quarter > kMinMedium ? quarter : kMinMedium);
    return old;
}

std::uint32_t PoolSetReserve(Pool* pool, std::uint32_t bytes) {
    if (BadPool(pool)) return ~0u;
    if (bytes > pool->ceiling) return ~0u;
    std::uint32_t old = pool->reserve;
    pool->reserve = bytes;
    return old;
}

std::uint32_t PoolSetCeiling(Pool* pool, std::uint32_t bytes) {
    if (BadPool(pool)) return ~0u;
    // Keeps the reserve within the ceiling, as PoolSetReserve does from its side, and refuses a
    // ceiling below what the pool already holds.
    if (bytes < pool->reserve || bytes < pool->total) return ~0u;
    std::uint32_t old = pool->ceiling;
    pool->ceiling = bytes;
    return old;
}

std::uint32_t PoolTotalSize(const Pool* pool) { return pool ? pool->total : 0; }

// ---- The server's entry points ----

void* MemAlloc(std::size_t size) {
    Pool* pool = DefaultPool();
    return pool ? PoolAllocate(pool, size, 0) : nullptr;
}

void* MemAllocZero(std::size_t count, std::size_t size) {
    if (count == 0) count = 1;
    if (size == 0) size = 1;
    // Tests the product without forming it; a wrapped product would give a small block for a huge
    // request.
    if (count > SIZE_MAX / size) return nullptr;
    Pool* pool = DefaultPool();
    return pool ? PoolAllocate(pool, count * size, kPoolZeroInit) : nullptr;
}

void* MemResize(void* block, std::size_t size) {
    // Behaves like realloc at the edges: null allocates, and size 0 frees and returns null.
    if (!block) return MemAlloc(size);
    if (size == 0) {
        PoolFree(block);
        return nullptr;
    }
    return PoolResize(block, size, 0);
}

void MemFree(void* block) {
    if (block) PoolFree(block);
}

// Null counts as released and gives 1.
int MemFreeResult(void* block) { return block ? PoolFree(block) : 1; }

void MemSetAllocFailureHandler(AllocFailureHandler handler, void* context) {
    gFailureHandler = handler;
    gFailureContext = context;
}

void* MemAllocRetry(std::size_t size, unsigned flags, Pool* pool) {
    if (!pool) pool = DefaultPool();
    for (int attempt = 0;; ++attempt) {
        void* block = PoolAllocate(pool, size, flags);
        if (block || !gFailureHandler || attempt >= kPoolMaxRetries) return block;
        // A true answer leads to another try, up to kPoolMaxRetries + 1 in all; without a handler
        // the first failure is final.
        if (!gFailureHandler(size, gFailureContext)) return nullptr;
    }
}

}  // namespace tw::kernel
