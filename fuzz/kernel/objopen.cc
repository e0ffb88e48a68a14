// Opens arbitrary bytes as a stored object of each type: header checks, data
// lengths, loading the data parts, reading and editing attachment records,
// flushing and closing must stay within the file and leave nothing open.
#include <cstddef>
#include <cstdint>

#include "memstore.h"
#include "tw/kernel/Attachment.h"

using namespace tw::kernel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::int16_t kTypes[] = {0, 1, 2, 3, 4, 5, 6, 12, 17, 18, 20, 22, 31, 32, 35, 10, 7, 40};
    if (size < 1) return 0;
    auto& store = fuzzstore::Install();
    std::int16_t type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
    ObjSpec spec = fuzzstore::Spec("X.M01", type);
    store.files[fuzzstore::Store::Key(spec, 0)].assign(data + 1, data + size);
    OCB* ocb = nullptr;
    if (ObjOpen(spec, &ocb, 3, 0, 0) != 0) {
        if (OpenFileCount() != 0) __builtin_trap();
        return 0;
    }
    std::int32_t length = 0, header = 0;
    ObjDataLength(ocb->ofr, &length, &header);
    if (ObjTypeHas(ocb->objType, kTypeDocParts) && smLoad(ocb) == 0) {
        AttachmentRec rec{};
        std::int32_t count = DocHeaderOf(ocb->ofr).count7;
        for (std::int32_t i = 0; i < count && i < 8; ++i) {
            std::int32_t index = i;
            ObjSetData(ocb, &index, &rec, kAttRead);
        }
        std::int32_t index = 32000;
        rec.sizeKB = 3;
        ObjSetData(ocb, &index, &rec, kAttInsert);
        index = 0;
        ObjSetData(ocb, &index, nullptr, kAttDelete);
        std::uint8_t part[64];
        for (int t : {4, 5, 34, 14, 28, 32, 6, 7, 20, 35, 21}) ObjReadData(ocb->ofr, ocb->objType, t, 0, 64, part);
    }
    ocb->ofr->headerChanged = true;
    ObjFlush(ocb, nullptr, nullptr);
    CloseObjDefault(ocb, kUnlinkNone);
    if (OpenFileCount() != 0) __builtin_trap();
    return 0;
}
