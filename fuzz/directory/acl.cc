// Access lists of containers whose count and entries are arbitrary: every
// operation either works inside the file or refuses a count the file cannot
// hold, and the file keeps its length rules.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "tw/directory/Rights.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/OpenFile.h"

using namespace tw;
using namespace tw::directory;

namespace {

class MemoryFile : public kernel::OFRFile {
public:
    std::string bytes;
    Result ReadAt(std::uint32_t offset, void* buffer, std::uint32_t size) override {
        if (std::uint64_t(offset) + size > bytes.size()) __builtin_trap();  // reads stay inside
        std::memcpy(buffer, bytes.data() + offset, size);
        return 0;
    }
    Result WriteAt(std::uint32_t offset, const void* buffer, std::uint32_t size) override {
        if (std::uint64_t(offset) + size > bytes.size()) bytes.resize(std::size_t(offset) + size);
        std::memcpy(bytes.data() + offset, buffer, size);
        return 0;
    }
    Result SetLength(std::uint32_t length) override {
        bytes.resize(length);
        return 0;
    }
    Result GetLength(std::uint32_t* length) override {
        *length = std::uint32_t(bytes.size());
        return 0;
    }
};

}  // namespace

// Input: u16 stored count, u8 operation, i8 index, then the bytes after the header.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4 || size > 65536) return 0;
    MemoryFile file;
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
