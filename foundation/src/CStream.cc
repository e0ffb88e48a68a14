/*
 * Stream operations that do nothing and still return 0, so a caller must look at the count, not
 * the result, to see that nothing moved.
 */
#include "tw/foundation/CStream.h"

namespace tw::foundation {

Result CStream::Close() { return 0; }
// Nothing is transferred: the count becomes 0.
Result CStream::Read(void*, std::int32_t* count) {
    if (count) *count = 0;
    return 0;
}
Result CStream::Write(const void*, std::int32_t* count) {
    if (count) *count = 0;
    return 0;
}
std::int32_t CStream::GetPosition() { return 0; }
Result CStream::SetPosition(std::int32_t, std::int16_t) { return 0; }
std::int32_t CStream::GetSize() { return 0; }

}  // namespace tw::foundation
