/*
 * Opens and closes gaps inside a handle's block by moving its tail, with the caller supplying the
 * current size. Arguments are checked before the block is touched.
 */
#include "HandleBytes.h"

#include <cstring>

#include "tw/foundation/Handles.h"
#include "tw/styled/CStyledText.h"
#include "tw/styled/Diagnostics.h"

namespace tw::styled {

namespace fd = tw::foundation;

void* HandleAddress(LBHandle h) {
    fd::HandleState state = 0;
    void* p = fd::HLock(h, &state);
    if (p) fd::HUnlock(h, state);
    return p;
}

Result HandleInsertBytes(LBHandle h, std::int32_t size, std::int32_t offset, const void* bytes, std::int32_t len) {
    std::int32_t nHandle = size;
    std::int32_t Len = len;
    if (!TW_STYLED_CHECK(nHandle >= 0, "nHandle>=0") || !TW_STYLED_CHECK(Len > 0, "Len>0") ||
        !TW_STYLED_CHECK(offset >= 0 && offset <= nHandle, "offset<=nHandle"))
        return kErrRefused;
    if (Result rc = fd::SetHandleSize(h, std::uint32_t(size) + std::uint32_t(len))) return rc;
    // Fetched after the resize, which can move the block.
    auto* p = static_cast<char*>(HandleAddress(h));
    if (!p) return fd::kErrInvalidHandle;
    // With size 5, offset 2 and len 3, bytes 2 to 4 move to 5 to 7. Source and target can overlap,
    // hence memmove.
    std::memmove(p + offset + len, p + offset, size - offset);
    // With null bytes the gap is opened but not written.
    if (bytes) std::memcpy(p + offset, bytes, len);
    return 0;
}

Result HandleDeleteBytes(LBHandle h, std::int32_t size, std::int32_t offset, std::int32_t n) {
    std::int32_t nHandle = size, nDelete = n;
    // The sum is taken in 64 bits so that a large offset cannot overflow past the check.
    if (!TW_STYLED_CHECK(nHandle >= 0, "nHandle>=0") || !TW_STYLED_CHECK(nDelete > 0, "nDelete>0") ||
        !TW_STYLED_CHECK((std::int64_t(offset) + nDelete) <= nHandle, "(offset+nDelete)<=nHandle") || offset < 0)
        return kErrRefused;
    auto* p = static_cast<char*>(HandleAddress(h));
    if (!p) return fd::kErrInvalidHandle;
    // The tail moves down before the shrink, which would otherwise cut it off.
    std::memmove(p + offset, p + offset + n, size - offset - n);
    return fd::SetHandleSize(h, std::uint32_t(size - n));
}

}  // namespace tw::styled
