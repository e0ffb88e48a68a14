// Access lists of containers whose count and entries are arbitrary: every
// operation either works inside the file or refuses a count the file cannot
// hold, and the file keeps its length rules.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "../../directory/tests/MemoryFile.h"
#include "tw/directory/Rights.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/OpenFile.h"

using namespace tw;
using namespace tw::directory;

// Input: u16 stored count, u8 operation, i8 index, then the bytes after the header.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4 || size > 65536) return 0;
    MemoryFile file;
    file.trapOutside = true;
    kernel::OFR ofr;
    kernel::DirHeader& h = kernel::DirHeaderOf(&ofr);
    std::memcpy(&h.aclCount, data, 2);
    h.firstItem = 966;
    file.bytes.assign(reinterpret_cast<const char*>(ofr.header), 966);
    file.bytes.append(reinterpret_cast<const char*>(data + 4), size - 4);
    ofr.file = &file;
    const std::size_t before = file.bytes.size();
    const bool fits = 966 + std::size_t(h.aclCount) * 16 <= before;
    std::int32_t index = std::int8_t(data[3]);
    ACLEntry entry{};
    const int op = data[2] % 5;
    Result r = InsertACLEntry(&ofr, &index, &entry, op);
    if (!fits && op <= kEntryRead && r != 1050) __builtin_trap();
    if (r == 0 && op == kEntryInsert && file.bytes.size() != before + 16) __builtin_trap();
    if (r == 0 && op == kEntryDelete && file.bytes.size() != before - 16) __builtin_trap();
    ODEntry user{};
    user.cid = 1;
    user.kind = 1;
    std::uint32_t rights = 0;
    r = ACLLookup(&ofr, ACLSubject{&user, 2, nullptr}, &rights);
    return 0;
}
