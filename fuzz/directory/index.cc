// Loads a page index "Index" of arbitrary bytes: what the loader accepts has a
// page count it can hold and encodes back to the bytes it came from (apart from
// the bytes that are always written as zero).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../../directory/src/PageCodec.h"

using namespace tw::directory;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    ODPageIndex index;
    if (DecodeIndex(bytes.data(), bytes.size(), &index) != 0) return 0;
    if (index.count < 1 || index.count > kMaxPages) __builtin_trap();
    std::vector<std::uint8_t> again = EncodeIndex(index);
    if (again.size() != bytes.size()) __builtin_trap();
    std::memset(bytes.data() + 6, 0, 100);
    for (int i = 0; i < index.count; ++i) std::memset(bytes.data() + kIndexHeadSize + kIndexEntrySize * i + 18, 0, 4);
    if (again != bytes) __builtin_trap();
    return 0;
}
