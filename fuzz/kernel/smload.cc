// Loads the data parts of a message whose header counts and file length are
// arbitrary, then reads every part and writes the object back: the map must
// match the header or the flush must refuse it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "memstore.h"
#include "tw/kernel/Attachment.h"

using namespace tw::kernel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& store = fuzzstore::Install();
    ObjSpec spec = fuzzstore::Spec("M.M01", kObjMessage);
    auto& file = store.files[fuzzstore::Store::Key(spec, 0)];
    // The input is the header's counting fields (from offset 210) and then the parts.
    file.assign(kDocHeaderSize, 0);
    std::size_t head = size < 62 ? size : 62;
    std::memcpy(file.data() + 210, data, head);
    file.insert(file.end(), data + head, data + size);
    OCB* ocb = nullptr;
    if (ObjOpen(spec, &ocb, 3, 0, 0) != 0) return 0;
    if (smLoad(ocb) == 0) {
        std::int32_t length = 0, header = 0;
        if (ObjDataLength(ocb->ofr, &length, &header) == 0 && std::int64_t(ocb->ofr->sm.length) != length)
            __builtin_trap();
        std::uint8_t part[300];
        for (int t : {4, 5, 34, 14, 28, 32, 6, 7, 20, 35, 21}) ObjReadData(ocb->ofr, kObjMessage, t, 0, 300, part);
        ocb->ofr->headerChanged = true;
        if (ObjFlush(ocb, nullptr, nullptr) == 0) {
            // What was written opens again with the same data length.
            std::int64_t written = std::int64_t(file.size());
            if (written != std::int64_t(header) + length) __builtin_trap();
        }
    }
    CloseObjDefault(ocb, kUnlinkNone);
    if (OpenFileCount() != 0) __builtin_trap();
    return 0;
}
