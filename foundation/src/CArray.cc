/*
 * Keeps a growable array of equal-sized elements, copied byte by byte, in one memory handle. The
 * element size must be set before elements are stored, since offsets and copy lengths are computed
 * from it. Inserting grows the block by kGrowBy elements when it is full, and removing gives the
 * same amount back. Element access goes through a Locked object, and resizing is done before that
 * lock is taken, because the block may move.
 */
#include "tw/foundation/CArray.h"

#include <cstdlib>
#include <cstring>

#include "FailedCheck.h"
#include "tw/foundation/Handles.h"

namespace tw::foundation {

namespace {
constexpr const char* kSource = "CPTRARRA";

// Locks h for the life of the object and restores its lock state afterwards.
class Locked {
public:
    explicit Locked(LBHandle h) : fHandle(h), fData(static_cast<unsigned char*>(HLock(h, &fState))) {}
    ~Locked() {
        if (fData) HUnlock(fHandle, fState);
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    unsigned char* data() const { return fData; }

private:
    LBHandle fHandle;
    // Must stay declared before fData: members are initialised in this order, and HLock writes the
    // state while fData is being set.
    HandleState fState = 0;
    unsigned char* fData;
};
}  // namespace

CArray::CArray() {
    fHandle = NewHandle(0);
    TWF_ASSERT(fHandle != 0, "h!=NULL", kSource);
}

CArray::~CArray() { DisposeHandle(&fHandle); }

Result CArray::Resize(std::int32_t capacity) {
    return SetHandleSize(fHandle, static_cast<std::uint32_t>(capacity) * fElementSize);
}

int CArray::SetElementSize(std::uint32_t size) {
    fElementSize = size;
    if (Resize(fCapacity) == 0) return 1;
    // Keep the handle and the bookkeeping in step: only what the handle holds is usable.
    fCapacity = size ? static_cast<std::int32_t>(GetHandleSize(fHandle) / size) : fCapacity;
    if (fCount > fCapacity) fCount = fCapacity;
    return 0;
}

int CArray::GetAt(std::int32_t index, void* dst) const {
    if (index < 0 || index >= fCount) return 0;
    Locked lock(fHandle);
    if (!lock.data()) return 0;
    std::memcpy(dst, lock.data() + static_cast<std::size_t>(index) * fElementSize, fElementSize);
    return 1;
}

int CArray::SetAt(std::int32_t index, const void* src) {
    if (index < 0 || index >= fCount) return 0;
    Locked lock(fHandle);
    if (!lock.data()) return 0;
    std::memcpy(lock.data() + static_cast<std::size_t>(index) * fElementSize, src, fElementSize);
    return 1;
}

int CArray::InsertAt(std::int32_t index, const void* src) {
    // An index equal to fCount is allowed and appends.
    if (index < 0 || index > fCount) return 0;
    if (fCount == fCapacity) {
        const Result rc = Resize(fCapacity + kGrowBy);
        if (!TWF_ASSERT(rc == 0, "rc==0", kSource)) return 0;
        fCapacity += kGrowBy;
    }
    Locked lock(fHandle);
    if (!lock.data()) return 0;
    unsigned char* at = lock.data() + static_cast<std::size_t>(index) * fElementSize;
    // The ranges overlap, so memmove is needed. With 5 elements and index 2, the 3 from index 2 on
    // move up by one.
    std::memmove(at + fElementSize, at, static_cast<std::size_t>(fCount - index) * fElementSize);
    std::memcpy(at, src, fElementSize);
    ++fCount;
    TWF_ASSERT(fCount <= fCapacity, "nElements<=Max", kSource);
    return 1;
}

int CArray::RemoveAt(std::int32_t index) {
    if (!TWF_ASSERT(index >= 0 && index < fCount, "n<=nElements", kSource)) return 0;
    // Shrinks only while more than kGrowBy slots are free, so the elements still present all fit
    // in the smaller block.
    if (fCapacity - kGrowBy > fCount) {
        const Result rc = Resize(fCapacity - kGrowBy);
        if (!TWF_ASSERT(rc == 0, "rc==0", kSource)) return 0;
        fCapacity -= kGrowBy;
    }
    Locked lock(fHandle);
    if (!lock.data()) return 0;
    unsigned char* at = lock.data() + static_cast<std::size_t>(index) * fElementSize;
    std::memmove(at, at + fElementSize, static_cast<std::size_t>(fCount - index - 1) * fElementSize);
    --fCount;
    return 1;
}

std::int32_t CArray::Find(const void* key) const {
    if (fCount == 0) return -1;
    Locked lock(fHandle);
    if (!lock.data()) return -1;
    // Compares whole elements, padding bytes included, and gives the first match.
    for (std::int32_t i = 0; i < fCount; ++i)
        if (std::memcmp(lock.data() + static_cast<std::size_t>(i) * fElementSize, key, fElementSize) == 0)
            return i;
    return -1;
}

void CArray::Sort(CompareFunc compare) {
    if (fCount < 2 || fElementSize == 0) return;
    Locked lock(fHandle);
    if (lock.data()) std::qsort(lock.data(), static_cast<std::size_t>(fCount), fElementSize, compare);
}

}  // namespace tw::foundation
