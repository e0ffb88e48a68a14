#include "tw/sessions/Attachments.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "WireFields.h"
#include "tw/comm/ObjectWire.h"
#include "tw/kernel/Attachment.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjInfo.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/platform/Clock.h"
#include "tw/sessions/ObjectContents.h"

namespace tw::sessions {

using kernel::AttachmentRec;
using kernel::OCB;

namespace {

// Kilobytes of a file of that many bytes, as the record keeps them.
std::int64_t KB(std::uint64_t bytes) { return std::int64_t((bytes + 1023) / 1024); }

}  // namespace

bool SameStoredFile(const kernel::ObjSpec& a, const kernel::ObjSpec& b) {
    return a.volume == b.volume && a.fileNumber == b.fileNumber && a.name[0] == b.name[0] &&
           std::memcmp(a.name + 1, b.name + 1, a.name[0]) == 0;
}

bool HoldsAttachments(const OCB& ocb) {
    return ocb.ofr && kernel::ObjTypeHas(ocb.objType, kernel::kTypeDocParts) && ocb.ofr->spec.volume != kernel::kNoFileVolume;
}

Result BeginAttachment(OCB& message, const comm::FileInfoRecord& info, OCB** file, std::int32_t* index) {
    *file = nullptr;
    if (!HoldsAttachments(message)) return 1014;
    if (!(message.rightsWord & kernel::kRightWriteData)) return 1030;
    const kernel::DocHeader& h = kernel::DocHeaderOf(message.ofr);
    if (h.sentTime != 0) return 1026;
    if (kernel::ObjectStore().WriteProtected(message.ofr->spec.volume)) return 1042;
    if (h.count7 >= 0xFFFF) return 1018;
    // The record keeps kilobytes in 16 bits and the message their total in 16 bits too.
    std::int64_t kb = KB(std::uint64_t(info.dataLength) + info.rsrcLength);
    if (kb > 0x7FFF || h.attachmentKB + kb > 0xFFFF) return 1017;
    // The file lives beside the message, under a name of the store's.
    kernel::ObjSpec spec{};
    OCB* ocb = nullptr;
    Result r = 4106;
    for (int attempt = 0; attempt < 1024 && r == 4106; ++attempt) {
        spec = kernel::ObjSpec{};
        spec.volume = message.ofr->spec.volume;
        spec.fileNumber = message.ofr->spec.fileNumber;
        spec.kind = kernel::kObjFile35;
        kernel::MakeObjFileName(kernel::kObjFile35, spec.name);
        r = kernel::ObjCreateNew(spec, nullptr, &ocb, nullptr, false, 0);
    }
    if (r) return r;
    const std::uint32_t now = platform::NowServerTime();
    kernel::FileObjHeader& fh = kernel::FileHeaderOf(ocb->ofr);
    std::memcpy(&fh.info, &info, sizeof fh.info);
    const std::uint8_t n = std::min<std::uint8_t>(info.name[0], 31);
    fh.info.name[0] = n;
    fh.info.dataLength = fh.info.rsrcLength = 0;
    fh.fileState = kernel::kFilePartial;
    ocb->ofr->headerChanged = true;
    ocb->partialState = kernel::kPartialState;

    AttachmentRec rec{};
    rec.objType = kernel::kObjFile35;
    rec.createDate = info.createDate ? info.createDate : now;
    rec.modDate = info.modDate ? info.modDate : now;
    rec.flags = kernel::kAttPartial;
    rec.sizeKB = std::int16_t(kb);
    rec.fileName[0] = n;
    std::memcpy(rec.fileName + 1, info.name + 1, n);
    rec.volume = spec.volume;
    rec.fileNumber = spec.fileNumber;
    std::memcpy(rec.name, spec.name, sizeof rec.name);
    rec.nameFlags = n > 23 ? 0x01 : 0;
    rec.fileState = std::uint8_t(comm::kForkData);
    std::int32_t at = std::numeric_limits<std::int32_t>::max();
    r = kernel::ObjSetData(&message, &at, &rec, kernel::kAttInsert);
    if (r) {
        kernel::CloseObj(ocb, ocb->list, 0, 0);
        kernel::ObjectStore().DeleteFile(spec);
        return r;
    }
    // Flushing the file keeps the record's size and availability in step.
    ocb->parentOfr = message.ofr;
    ++message.ofr->refs;
    ocb->itemIndex = at;
    *file = ocb;
    *index = at;
    return 0;
}

Result DropAttachment(OCB& message, std::int32_t index, const kernel::ObjSpec& spec) {
    Result r = 0;
    AttachmentRec rec{};
    std::int32_t at = index;
    if (HoldsAttachments(message) && kernel::ObjSetData(&message, &at, &rec, kernel::kAttRead) == 0 &&
        SameStoredFile(kernel::AttachedFileSpec(rec), spec)) {
        at = index;
        r = kernel::ObjSetData(&message, &at, nullptr, kernel::kAttDelete);
        if (r) kernel::ErrorLog("Dropping attachment record", r);
    }
    Result d = kernel::ObjectStore().DeleteFile(spec);
    return r ? r : d;
}

Result FindAttachment(OCB& message, std::int32_t n, kernel::ObjSpec* spec, kernel::ItemRec* item) {
    if (!HoldsAttachments(message)) return 1014;
    const kernel::DocHeader& h = kernel::DocHeaderOf(message.ofr);
    if (n < 0 || n >= h.count7) return 1020;
    AttachmentRec rec;
    if (Result r = kernel::ObjReadData(message.ofr, message.objType, kPartAttachments,
                                       n * std::int32_t(kernel::kAttachmentRecSize), sizeof rec, &rec))
        return r;
    if ((rec.flags & kernel::kAttPartial) || rec.name[0] == 0) return 1066;
    if (rec.objType != kernel::kObjFile35 && rec.objType != kernel::kObjFile) return 1066;
    *spec = kernel::AttachedFileSpec(rec);
    *item = kernel::ItemRec{};
    item->kind = std::uint8_t(rec.objType);
    item->size = rec.sizeKB;
    std::memcpy(item->name, rec.fileName, sizeof item->name);
    if (item->name[0] > 31) item->name[0] = 31;
    item->objVolume = spec->volume;
    item->objFile = spec->fileNumber;
    std::memcpy(item->objName, spec->name, sizeof item->objName);
    return 0;
}

Result SendAttachmentNow(OCB& message, std::int32_t n) {
    bool done = false;
    std::int32_t at = n;
    return SendAttachmentRec(message, &at, &done, false);
}

}  // namespace tw::sessions
