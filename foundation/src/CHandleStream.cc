/*
 * Reads the contents of a memory handle as a stream. The handle is either a resource obtained from
 * the shared resource source or a private copy of a caller's handle, and fIsResource decides how
 * DropData gives it up. The open calls and SetData reach Take only once they have a new handle, so
 * a failed call leaves the previous data and position in place.
 */
#include "tw/foundation/CHandleStream.h"

#include <cstring>

#include "FailedCheck.h"
#include "tw/foundation/Handles.h"

namespace tw::foundation {

namespace {
constexpr const char* kSource = "CHNDSTRM";
// One source serves all streams. While it is null, both open calls report kErrStreamNotFound.
ResourceSource* gResources = nullptr;
}  // namespace

void CHandleStream::SetResourceSource(ResourceSource* source) { gResources = source; }
ResourceSource* CHandleStream::GetResourceSource() { return gResources; }

CHandleStream::~CHandleStream() { DropData(); }

void CHandleStream::DropData() {
    if (!fData) return;
    if (fIsResource) {
        if (gResources) gResources->ReleaseResource(fData);
        fData = 0;
    } else {
        DisposeHandle(&fData);
    }
}

Result CHandleStream::Take(LBHandle h, bool isResource) {
    DropData();
    fData = h;
    fIsResource = isResource;
    fPosition = 0;
    return fError = 0;
}

Result CHandleStream::OpenResource(std::uint32_t type, std::int16_t id) {
    const LBHandle h = gResources ? gResources->GetResource(type, id) : 0;
    if (!h) return fError = static_cast<std::int16_t>(kErrStreamNotFound);
    return Take(h, true);
}

Result CHandleStream::OpenNamedResource(std::uint32_t type, ConstStringPtr name) {
    const LBHandle h = gResources ? gResources->GetNamedResource(type, name) : 0;
    if (!h) return fError = static_cast<std::int16_t>(kErrStreamNotFound);
    return Take(h, true);
}

// The lock is taken and released only to test that the handle can be locked. The stream then keeps
// a copy, so the caller still owns h.
Result CHandleStream::SetData(LBHandle h) {
    HandleState state;
    if (!HLock(h, &state)) return fError = static_cast<std::int16_t>(kErrStreamSourceLocked);
    HUnlock(h, state);
    const LBHandle copy = CopyHandle(h);
    if (!copy) return fError = static_cast<std::int16_t>(kErrHandleNoMemory);
    return Take(copy, false);
}

std::int32_t CHandleStream::GetSize() { return static_cast<std::int32_t>(GetHandleSize(fData)); }

// Delivers what is left when less than asked remains: at position 8 of 10 bytes, a request for 5
// gives 2. At the end it succeeds with a count of 0.
Result CHandleStream::Read(void* dst, std::int32_t* count) {
    const std::int32_t wanted = *count;
    *count = 0;
    if (!TWF_ASSERT(fData != 0, "h!=NULL", kSource)) return fError = static_cast<std::int16_t>(kErrStreamNotFound);
    const std::int32_t left = GetSize() - fPosition;
    const std::int32_t n = wanted < left ? wanted : left;
    if (n > 0) {
        HandleState state;
        const auto* data = static_cast<const unsigned char*>(HLock(fData, &state));
        if (!data) return fError = static_cast<std::int16_t>(kErrStreamNotFound);
        std::memcpy(dst, data + fPosition, static_cast<std::size_t>(n));
        HUnlock(fData, state);
        fPosition += n;
        *count = n;
    }
    return fError = 0;
}

Result CHandleStream::Write(const void*, std::int32_t* count) {
    TWF_ASSERT(false, "0", kSource);
    if (count) *count = 0;
    return fError = static_cast<std::int16_t>(kErrStreamReadOnly);
}

// A mode other than kFromCurrent or kFromEnd counts from the start. The position may equal the
// size but not pass it: with 10 bytes, -3 from the end gives 7 and +1 is refused. The 64-bit sum
// cannot overflow.
Result CHandleStream::SetPosition(std::int32_t offset, std::int16_t mode) {
    std::int64_t base = 0;
    if (mode == kFromCurrent) base = fPosition;
    else if (mode == kFromEnd) base = GetSize();
    const std::int64_t position = base + offset;
    if (position < 0 || position > GetSize()) return fError = static_cast<std::int16_t>(kErrStreamPosition);
    fPosition = static_cast<std::int32_t>(position);
    return fError = 0;
}

}  // namespace tw::foundation
