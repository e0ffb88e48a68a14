// Growing a handle with a gap at an offset and closing a gap again.
#pragma once

#include <cstdint>

#include "tw/Types.h"

namespace tw::styled {

// Grows h from size to size + len and copies len bytes into the gap opened at offset; 0, kErrRefused or the resize error (h unchanged).
Result HandleInsertBytes(LBHandle h, std::int32_t size, std::int32_t offset, const void* bytes, std::int32_t len);
// Removes n bytes at offset and shrinks h from size; 0, kErrRefused or the resize error.
Result HandleDeleteBytes(LBHandle h, std::int32_t size, std::int32_t offset, std::int32_t n);
// The address of h's block without leaving it locked; null for an invalid handle.
void* HandleAddress(LBHandle h);

}  // namespace tw::styled
