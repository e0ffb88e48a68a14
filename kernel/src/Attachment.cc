/*
 * Keeps the body of a stored document in a memory map and edits its table of attachment records
 * there. An edit first brings the body in from the file, from just behind the header, then changes
 * the map, and only after that adjusts the record count and kilobyte total in the header. The
 * object's OCB carries a charge for the map's capacity, so the write helpers compare the capacity
 * before and after each change.
 */
#include "tw/kernel/Attachment.h"

#include <cstring>

#include "tw/foundation/Handles.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/SessionMemory.h"
#include "tw/kernel/SessionRecord.h"

namespace tw::kernel {

ObjSpec AttachedFileSpec(const AttachmentRec& rec) {
    ObjSpec spec{};
    spec.volume = rec.volume;
    spec.fileNumber = rec.fileNumber;
    std::memcpy(spec.name, rec.name, sizeof spec.name);
    // An oversized length byte, say 200, is cut to 31, so whoever reads the Pascal name takes at
    // most 31 characters.
    if (spec.name[0] > 31) spec.name[0] = 31;
    spec.kind = std::int16_t(rec.objType);
    return spec;
}

Result smLoad(OCB* ocb) {
    if (!ocb || !ocb->ofr) return 4104;
    if (!(ocb->rightsWord & kRightWriteData)) return 1008;
    OFR* ofr = ocb->ofr;
    if (smLoaded(ofr->sm)) return 0;
    std::int32_t dataLength = 0, headerSize = 0, fileLength = 0;
    if (Result rc = ObjDataLength(ofr, &dataLength, &headerSize)) return rc;
    if (Result rc = ObjGetFileSize(ofr, &fileLength)) return rc;
    // Bytes past the counted body are taken in as further records of kHistoryRecSize, but only
    // when they divide evenly: a surplus of three records raises count21 by 3 and the length to
    // load by the same bytes. Any other surplus stays out of the map. The sums are 64-bit so that
    // large sizes cannot wrap.
    if (std::int64_t(headerSize) + dataLength < fileLength && ObjTypeHas(ofr->objType, kTypeDocParts)) {
        std::int64_t surplus = fileLength - (std::int64_t(headerSize) + dataLength);
        DocHeader& h = DocHeaderOf(ofr);
        if (surplus % kHistoryRecSize == 0 && h.count21 + surplus / kHistoryRecSize <= 0xFFFF) {
            h.count21 = std::uint16_t(h.count21 + surplus / kHistoryRecSize);
            dataLength += std::int32_t(surplus);
        }
    }
    // A header that claims more than the file holds would fail the read below: refuse it before
    // taking memory for it.
    if (std::int64_t(headerSize) + dataLength > fileLength) return 4107;
    if (DebugLevel() >= 4)
        DBPrint("Load into SM Offset=%ld, Len=%ld\n", long(headerSize), long(dataLength));
    if (std::int64_t(dataLength) + kSMGrowStep > 0x7FFFFFFF) return 1002;
    if (Result rc = smNew(dataLength, dataLength + kSMGrowStep, &ofr->sm)) return rc;
    Result rc = 0;
    if (dataLength > 0) {
        foundation::HandleState st;
        void* p = foundation::HLock(ofr->sm.data, &st);
        rc = p ? ObjReadAt(ofr, headerSize, dataLength, p) : 1016;
        if (p) foundation::HUnlock(ofr->sm.data, st);
    }
    // A map left in place after a failed read could pass the smLoaded test on the next call and be
    // used without its bytes.
    if (rc) {
        smDispose(&ofr->sm, 1);
        return rc;
    }
    ocb->smCharge += std::int32_t(ofr->sm.capacity);
    return 0;
}

namespace {

// Counts on the object what its map grew by, when the growth was charged to its own session.
void CountGrowth(OCB& ocb, std::uint32_t capacityBefore) {
    if (ocb.ofr && currentSession && currentSession == ocb.session && ocb.ofr->sm.capacity > capacityBefore)
        ocb.smCharge += std::int32_t(ocb.ofr->sm.capacity - capacityBefore);
}

}  // namespace

Result ObjMapWrite(OCB& ocb, std::int32_t offset, std::int32_t n, std::int32_t replaced, const void* src) {
    if (!ocb.ofr) return 4104;
    const std::uint32_t before = ocb.ofr->sm.capacity;
    Result rc = smWrite(&ocb.ofr->sm, offset, n, replaced, src);
    // Runs even when the write failed, because the map may have grown before the failure.
    CountGrowth(ocb, before);
    return rc;
}

Result ObjMapEdit(OCB& ocb, std::int32_t runStart, std::int32_t* runLength, std::uint16_t key, std::int32_t n,
                  const void* src, std::int32_t position, bool append) {
    if (!ocb.ofr) return 4104;
    const std::uint32_t before = ocb.ofr->sm.capacity;
    Result rc = smEdit(&ocb.ofr->sm, runStart, runLength, key, 0, n, position, append, src);
    CountGrowth(ocb, before);
    return rc;
}

Result ObjSetData(OCB* ocb, std::int32_t* index, AttachmentRec* record, int operation) {
    if (!ocb || !ocb->ofr) return 4104;
    if (!ObjTypeHas(ocb->objType, kTypeDocParts)) return 1014;
    OFR* ofr = ocb->ofr;
    DocHeader& h = DocHeaderOf(ofr);
    if (*index < 0) *index = 0;
    // An insert at or past the end appends: index 9 in a table of 4 becomes 4, and the caller gets
    // that back in *index.
    if (*index >= h.count7) {
        if (operation != kAttInsert) return 1020;
        *index = h.count7;
    }
    if (operation == kAttInsert && h.count7 == 0xFFFF) return 1018;
    // smLoad tests the write right before anything else, so even kAttRead ends with 1008 without
    // it.
    if (Result rc = smLoad(ocb)) return rc;
    std::int32_t part = DataTypeOffset(h, 7, false);
    if (part < 0) return 1016;
    std::int64_t position64 = std::int64_t(part) + std::int64_t(*index) * kAttachmentRecSize;
    if (position64 > 0x7FFFFFFF) return 1016;
    std::int32_t position = std::int32_t(position64);
    std::int32_t countDelta = 0, kbDelta = 0;
    Result rc = 0;
    AttachmentRec old;
    switch (operation) {
    case kAttInsert:
        countDelta = 1;
        kbDelta = record->sizeKB;
        rc = ObjMapWrite(*ocb, position, kAttachmentRecSize, 0, record);
        break;
    case kAttReplace:
        kbDelta = record->sizeKB;
        // Only the difference enters the total: a 30 KB record replacing one of 50 gives -20, so a
        // total of 200 becomes 180.
        if (smRead(&ofr->sm, position, kAttachmentRecSize, &old) == 0) kbDelta -= old.sizeKB;
        rc = ObjMapWrite(*ocb, position, kAttachmentRecSize, kAttachmentRecSize, record);
        break;
    case kAttDelete:
        if (smRead(&ofr->sm, position, kAttachmentRecSize, &old) == 0) kbDelta = -old.sizeKB;
        countDelta = -1;
        rc = ObjMapWrite(*ocb, position, 0, kAttachmentRecSize, nullptr);
        break;
    case kAttRead:
        return smRead(&ofr->sm, position, kAttachmentRecSize, record);
    default:
        return 1016;
    }
    // The count and the total change only once the map holds the new records, so a failed write
    // leaves the header matching the old table.
    if (rc) return rc;
    ofr->headerChanged = true;
    h.count7 = std::uint16_t(h.count7 + countDelta);
    h.attachmentKB = std::uint16_t(h.attachmentKB + kbDelta);
    return 0;
}

}  // namespace tw::kernel
