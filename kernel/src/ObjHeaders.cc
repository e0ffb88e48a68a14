/*
 * Works out where each part of a document's data lies, from the counts and lengths in its header.
 * The parts lie one after another in kDocPartOrder, so an offset is the sum of the parts before
 * it.
 */
#include "tw/kernel/ObjHeaders.h"

#include "tw/kernel/Log.h"

namespace tw::kernel {

std::int64_t DataPartLength(const DocHeader& h, int dataType) {
    switch (dataType) {
    case 4: return std::int64_t(h.count4) * kNameIDSize;
    case 5: return std::int64_t(h.count5) * kNameIDSize;
    case 34: return std::int64_t(h.count34) * kNameIDSize;
    case 14: return std::int64_t(h.count14) * kNameIDSize;
    case 28: return std::int64_t(h.count28) * kExtndNameSize;
    case 32: return h.length32;
    case 6: return h.length6;
    case 7: return std::int64_t(h.count7) * kAttachmentRecSize;
    case 20: return h.length20;
    case 35: return h.length35;
    case 21: return std::int64_t(h.count21) * kHistoryRecSize;
    // Callers add this result up, so kDocPartOrder may list only types handled above; a -1 would
    // shift every later offset.
    default: return -1;
    }
}

std::int32_t DataTypeOffset(const DocHeader& h, int dataType, bool withHeader) {
    std::int64_t offset = withHeader ? kDocHeaderSize : 0;
    for (int part : kDocPartOrder) {
        // An offset past 32 bits gives -1 just as an unknown type does.
        if (part == dataType) return offset > 0x7FFFFFFF ? -1 : std::int32_t(offset);
        offset += DataPartLength(h, part);
    }
    LogLine("Bad data type");
    return -1;
}

std::int64_t DocDataLength(const DocHeader& h) {
    std::int64_t total = 0;
    for (int part : kDocPartOrder) total += DataPartLength(h, part);
    return total;
}

}  // namespace tw::kernel
