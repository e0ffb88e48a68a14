// Parses a page image of arbitrary bytes: every entry the parser accepts lies
// inside the page, and whole-page checks agree with the walk entry by entry.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../../directory/src/PageCodec.h"

using namespace tw::directory;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Copy into a buffer of exactly the size, so that any read past the end is caught.
    std::vector<std::uint8_t> page(data, data + size);
    std::size_t at = 0;
    bool whole = true;
    while (at < page.size()) {
        PackedHead head;
        ODEntry entry;
        if (UnpackEntry(page.data(), page.size(), at, &head, &entry, true) != 0) {
            whole = false;
            break;
        }
        if (head.length < kPackedFixed + 2 || at + head.length > page.size()) __builtin_trap();
        if (entry.lastName[0] > kODNameMax || entry.userId[0] > kODUserIdMax || entry.longText[0] > kODLongMax)
            __builtin_trap();
        // Packing the entry again gives the same bytes when the entry keeps its texts.
        const std::vector<std::uint8_t> again =
            PackEntry(entry, HeadIndexType(head), head.key, HeadWordNumber(head), true);
        if (again.size() != head.length) __builtin_trap();
        at += head.length;
    }
    if ((CheckPage(page.data(), page.size()) == 0) != whole) __builtin_trap();
    return 0;
}
