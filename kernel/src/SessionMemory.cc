/*
 * Provides the memory that is counted against a session's quota, the two unique-id counters and
 * the private heaps. NewTWPtr charges the running session, puts a header before the block and
 * records its address, and the other block functions look the address up before they read that
 * header. Ids come from blocks of 100 reserved in the system profile, so UniqueIdsStart has to run
 * before NextUniqueID. CliAlloc and CliFree choose the session's heap or a global one by
 * currentSession.
 */
#include "tw/kernel/SessionMemory.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "tw/kernel/Log.h"
#include "tw/kernel/Pool.h"
#include "tw/kernel/SessionRecord.h"

namespace tw::kernel {
namespace {

// The header before the caller's bytes: size and tag, padded so that the caller's
// part stays 16-byte aligned.
struct TWPtrHeader {
    std::uint32_t size;
    std::uint32_t tag;
    std::uint32_t pad[2];
};
static_assert(sizeof(TWPtrHeader) == 16);

// Live blocks: a release is checked here before the block is touched.
std::unordered_set<const void*>& Live() {
    static std::unordered_set<const void*> live;
    return live;
}

TWPtrHeader* HeaderOf(const void* block) {
    return reinterpret_cast<TWPtrHeader*>(const_cast<char*>(static_cast<const char*>(block)) -
                                          sizeof(TWPtrHeader));
}

// Unique ids.
struct IdCounter {
    std::size_t offset;
    std::uint32_t next;
};
IdCounter gIds[2] = {{346, 0}, {338, 0}};
std::uint8_t* gProfile = nullptr;
ProfileWriter gWriteProfile = nullptr;
void* gWriteContext = nullptr;

std::uint32_t Stored(const IdCounter& c) {
    std::uint32_t v;
    std::memcpy(&v, gProfile + c.offset, 4);
    return v;
}

void SetStored(const IdCounter& c, std::uint32_t v) { std::memcpy(gProfile + c.offset, &v, 4); }

Result NextId(IdCounter& c, std::uint32_t* out) {
    if (!gProfile) return 1017;
    if (c.next == Stored(c)) {
        // The reserved block is used up: reserve the next one on disk first. When the
        // write fails the counter goes back, so no id is ever handed out that the
        // profile on disk does not cover.
        std::uint32_t old = Stored(c);
        // With next and the stored value both at 200, the profile goes to 300, and ids 200 to 299
        // can then be handed out without another write.
        SetStored(c, old + 100);
        Result rc = gWriteProfile ? gWriteProfile(gWriteContext) : 0;
        if (rc != 0) {
            SetStored(c, old);
            return rc;
        }
    }
    *out = c.next++;
    return 0;
}

Pool* gGlobalHeap = nullptr;

}  // namespace

int SessCharge(std::int32_t n) {
    SessionRecord* s = currentSession;
    if (!s) return 1;
    // The sum is made in 64 bits so that it cannot wrap. Reaching the quota exactly is refused:
    // with 900 in use and a quota of 1000, a request for 100 fails and one for 99 passes.
    if (std::int64_t(s->memoryInUse) + n >= s->memoryQuota) return 0;
    s->memoryInUse += n;
    return 1;
}

// Unlike SessCharge this does not look at the quota, so the count may pass it.
void SessChargeBytes(std::int32_t n) {
    if (SessionRecord* s = currentSession) s->memoryInUse += n;
}

void SessReleaseQuota(std::int32_t n) {
    if (SessionRecord* s = currentSession) s->memoryInUse -= n;
}

void SessPtrError(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    FormatText(text, sizeof text, format, args);
    va_end(args);
    LogLine(text);
    std::fprintf(stderr, "%s\n", text);  // the debug output
}

void* NewTWPtr(std::uint32_t size) {
    // The limit keeps the size positive as a signed charge and leaves room for the 16-byte header
    // in 32 bits.
    if (size > 0x7FFFFFF0u) return nullptr;
    if (!SessCharge(std::int32_t(size))) return nullptr;
    auto* header = static_cast<TWPtrHeader*>(MemAlloc(sizeof(TWPtrHeader) + size));
    if (!header) {
        SessReleaseQuota(std::int32_t(size));  // nothing was allocated: give the charge back
        return nullptr;
    }
    header->size = size;
    header->tag = kTWPtrTag;
    void* block = header + 1;
    Live().insert(block);
    return block;
}

// A bad block is logged and gives 0, which is also the answer for a valid block of size zero.
std::uint32_t CheckTWPtr(const void* block) {
    if (!block || !Live().count(block) || HeaderOf(block)->tag != kTWPtrTag) {
        SessPtrError("TWS: Bad TWPtr");
        return 0;
    }
    return HeaderOf(block)->size;
}

// Pass uncharge as 0 when the charge belongs to another session and has been settled there, as
// FreeOCBMemory does; otherwise the running session's count would drop for memory it did not take.
void DisposeTWPtr(void* block, int uncharge) {
    if (!block) {
        SessPtrError("TWS: NULL TWPtr");
        return;
    }
    auto it = Live().find(block);
    if (it == Live().end() || HeaderOf(block)->tag != kTWPtrTag) {
        SessPtrError("TWS: Dispos TWPtr");
        return;
    }
    TWPtrHeader* header = HeaderOf(block);
    if (uncharge) SessReleaseQuota(std::int32_t(header->size));
    header->tag = 0;
    Live().erase(it);
    MemFree(header);
}

void SessCountTWPtr(const void* block) {
    if (currentSession && Live().count(block)) SessChargeBytes(std::int32_t(HeaderOf(block)->size));
}

void SessUncountTWPtr(const void* block) {
    if (currentSession && Live().count(block)) SessReleaseQuota(std::int32_t(HeaderOf(block)->size));
}

std::size_t LiveTWPtrCount() { return Live().size(); }

bool UniqueIdsStarted() { return gProfile != nullptr; }

// Numbering goes on from the stored value, and the profile buffer is moved 100 ahead at once. The
// buffer is kept by address, so it must outlive the use of the ids. The writer is not called here.
void UniqueIdsStart(std::uint8_t* sysProfile, ProfileWriter writeProfile, void* context) {
    gProfile = sysProfile;
    gWriteProfile = writeProfile;
    gWriteContext = context;
    if (!sysProfile) return;
    for (IdCounter& c : gIds) {
        c.next = Stored(c);
        SetStored(c, c.next + 100);
    }
}

// Puts the true next id back in the buffer: after a start at 200 and five ids, the stored 300
// becomes 205 and the unused 95 are not lost.
void UniqueIdsFinal() {
    if (!gProfile) return;
    for (IdCounter& c : gIds) SetStored(c, c.next);
}

Result NextUniqueID(std::uint32_t* out) { return NextId(gIds[0], out); }
Result NextUniqueID2(std::uint32_t* out) { return NextId(gIds[1], out); }

std::uint32_t PeekUniqueID() { return gProfile ? gIds[0].next : 0xFFFFFFFFu; }

void* PrivateHeapCreate(std::uint32_t) { return PoolCreate(0, 4096); }

void PrivateHeapDestroy(void* heap) {
    if (heap) PoolDestroy(static_cast<Pool*>(heap));
    if (heap == gGlobalHeap) gGlobalHeap = nullptr;
}

void* PrivateHeapAlloc(void* heap, std::uint32_t size) {
    return heap ? PoolAllocate(static_cast<Pool*>(heap), size, 0) : nullptr;
}

int PrivateHeapFree(void* heap, void* block) {
    // A block of another heap is refused with 0. CliFree depends on this when a block was taken
    // from the global heap and a session with its own heap is now running.
    if (!heap || !block || PoolOf(block) != heap) return 0;
    return PoolFree(block);
}

void* CliAlloc(std::uint32_t size) {
    void* heap;
    // Both kinds of heap are made at the first request, so a session that asks for nothing has
    // none.
    if (SessionRecord* s = currentSession) {
        if (!s->privateHeap) s->privateHeap = PrivateHeapCreate(0);
        heap = s->privateHeap;
    } else {
        if (!gGlobalHeap) gGlobalHeap = static_cast<Pool*>(PrivateHeapCreate(0));
        heap = gGlobalHeap;
    }
    return PrivateHeapAlloc(heap, size);
}

void CliFree(void* block) {
    void* heap = currentSession && currentSession->privateHeap ? currentSession->privateHeap
                                                                : static_cast<void*>(gGlobalHeap);
    PrivateHeapFree(heap, block);
}

}  // namespace tw::kernel
