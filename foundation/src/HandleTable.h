// The table behind the handle operations of tw/foundation/Handles.h.
//
// The process has one instance (HandleTable::Process()); tests make their own
// to start from an empty table or to run out of memory on purpose.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tw/foundation/Handles.h"

namespace tw::foundation {

// The allocator under the blocks and the table.
struct BlockAllocator {
    void* (*alloc)(std::size_t size);
    void* (*resize)(void* block, std::size_t size);
    void (*release)(void* block);
};

// The C runtime's malloc, realloc and free.
extern const BlockAllocator kRuntimeAllocator;

class HandleTable {
public:
    // Entry flag bits.
    static constexpr std::uint16_t kFree = 1;
    static constexpr std::uint16_t kLocked = 2;
    static constexpr std::uint16_t kPurgeable = 4;
    static constexpr std::uint16_t kPurged = 8;
    static constexpr std::uint16_t kEndOfList = 0xFFFF;

    explicit HandleTable(const BlockAllocator& allocator = kRuntimeAllocator) : alloc_(allocator) {}
    // Frees every block and the table (the process table is never destroyed).
    ~HandleTable();
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    // The process-wide table used by the free functions.
    static HandleTable& Process();

    LBHandle New(std::uint32_t size);
    void* Lock(LBHandle h, HandleState* state);
    void Unlock(LBHandle h, HandleState state);
    HandleState GetState(LBHandle h) const;
    Result Dispose(LBHandle* h);
    Result SetSize(LBHandle h, std::uint32_t size);
    std::uint32_t GetSize(LBHandle h) const;
    Result Realloc(LBHandle h, std::uint32_t size);
    void SetPurgeable(LBHandle h, bool purgeable);
    int IsLocked(LBHandle h) const;
    int IsPurged(LBHandle h) const;
    int Purge(std::uint32_t bytesWanted);

    // Replaces the allocator; blocks already allocated must stay releasable by the new one.
    void set_allocator(const BlockAllocator& allocator) { alloc_ = allocator; }
    std::uint32_t capacity() const { return capacity_; }
    std::uint32_t inUse() const { return inUse_; }

private:
    struct Entry {
        std::uint32_t allocSize;  // bytes asked for at the last allocation or resize
        std::uint32_t dataSize;   // bytes of data
        void* data;               // the block; null for size 0 or when purged
        std::uint16_t flags;
        std::uint16_t seq;        // in use: sequence number; free: next free index
    };

    Entry* Find(LBHandle h) const;
    bool Grow();
    // Resizes *block from oldSize to newSize; false (block unchanged) when there is no memory.
    bool ResizeBlock(void** block, std::uint32_t oldSize, std::uint32_t newSize);

    BlockAllocator alloc_;
    Entry* table_ = nullptr;
    std::uint16_t capacity_ = 0;
    std::uint16_t freeHead_ = kEndOfList;
    std::uint16_t nextSeq_ = 0;
    std::uint16_t inUse_ = 0;
};

}  // namespace tw::foundation
