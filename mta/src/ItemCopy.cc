// Copies of items between a session's containers (request 15, copy).
#include "tw/mta/ItemCopy.h"

#include <cstring>
#include <vector>

#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"
#include "tw/mta/MsgCB.h"
#include "tw/sessions/ItemOps.h"

namespace tw::mta {

using kernel::DocHeader;
using kernel::OCB;

namespace {

// Objects of these kinds are copied as whole stored files by CopyFile, while the kinds in
// IsMessageType are built anew by CopyDocument.
bool IsFileType(int type) {
    return type == kernel::kObjText || type == kernel::kObjFile || type == kernel::kObjFile35 ||
           type == kernel::kObjDocument;
}

bool IsMessageType(int type) {
    switch (type) {
        case kernel::kObjConfItem:
        case kernel::kObjMessage:
        case kernel::kObjForm:
        case kernel::kObjFormDoc:
        case kernel::kObjPermStationery:
        case kernel::kObjTempStationery:
            return true;
        default:
            return false;
    }
}

// The name lists of the source, in their stored order, each after what the target holds.
Result CopyNames(OCB* source, OCB* target) {
    // The source header is a copy, while the target's is a reference that changes as the lists go
    // in.
    const DocHeader src = kernel::DocHeaderOf(source->ofr);
    DocHeader& h = kernel::DocHeaderOf(target->ofr);
    for (int type : {4, 5, 34, 14, 28}) {
        const std::int64_t n = kernel::DataPartLength(src, type);
        // An empty list is skipped, which leaves the target's count as ObjCreate made it.
        if (n <= 0) continue;
        std::vector<std::uint8_t> bytes(std::size_t(n), 0);
        if (Result r = kernel::ObjReadData(source->ofr, source->objType, type, 0, std::int32_t(n), bytes.data()))
            return r;
        // The place is worked out from the target header as it stands, so the count is raised
        // after the write: the next list is then placed with this one taken into account.
        if (Result r = kernel::ObjWriteAt(target->ofr, kernel::DataTypeOffset(h, type, true), std::int32_t(n),
                                          bytes.data()))
            return r;
        switch (type) {
            case 4: h.count4 = src.count4; break;
            case 5: h.count5 = src.count5; break;
            case 34: h.count34 = src.count34; break;
            case 14: h.count14 = src.count14; break;
            default: h.count28 = src.count28; break;
        }
    }
    return 0;
}

// The envelope of the source as the copy keeps it: its author, subject, dates and options.
void CopyEnvelope(const DocHeader& src, DocHeader& h) {
    // The counts of the name lists are not among these fields, since CopyNames sets each one
    // together with its data.
    std::memcpy(h.author, src.author, sizeof h.author);
    std::memcpy(h.subject, src.subject, sizeof h.subject);
    std::memcpy(h.headerName, src.headerName, sizeof h.headerName);
    h.modDate = src.modDate;
    h.secondDate = src.secondDate;
    h.optionWord = src.optionWord;
    h.kindByte = src.kindByte;
    h.kindCount = src.kindCount;
    h.docFlags = src.docFlags;
    h.msgFlags2 = src.msgFlags2;
    h.extendedMark = src.extendedMark;
    h.sentTime = src.sentTime;
    h.originSite = src.originSite;
    h.replyValues[0] = src.replyValues[0];
    h.replyValues[1] = src.replyValues[1];
}

// The new item shows what the source's item showed: its texts, size and attributes.
Result TakeItemLook(OCB& container, std::int32_t index, const kernel::ItemRec& from) {
    kernel::ItemRec rec{};
    std::uint32_t offset = 0;
    // The record is read back first so that the fields not set below, such as the object's name,
    // volume and file, go on pointing at the new object and not at the source.
    if (Result r = kernel::ReadItemRec(*container.ofr, index, &offset, rec)) return r;
    rec.value6 = from.value6;
    rec.value16 = from.value16;
    rec.value20 = from.value20;
    rec.size = from.size;
    std::memcpy(rec.name, from.name, sizeof rec.name);
    std::memcpy(rec.text, from.text, sizeof rec.text);
    return kernel::WriteItemRec(*container.ofr, offset, rec);
}

// Builds a new object in the target, fills it from the source and then gives its item the source
// item's look. A failure after the object was made takes both the item and the object away again.
Result CopyDocument(OCB& target, const kernel::ObjSpec& spec, const kernel::ItemRec& item, std::int32_t* placed) {
    kernel::SessionRecord* s = kernel::currentSession;
    OCB* source = nullptr;
    if (Result r = kernel::ObjOpen(spec, &source, 3, 0, 0)) return r;
    const DocHeader src = kernel::DocHeaderOf(source->ofr);
    OCB* container = &target;
    OCB* made = nullptr;
    kernel::ItemRec newItem{};
    int flag = 0;
    // The container is passed by address and may come back changed, which the check below relies
    // on. Without a session the object is made for user 0.
    Result r = kernel::ObjCreate(std::int16_t(spec.kind), item.name, src.formId, &container, &newItem, &made, false,
                                 s ? s->userId : 0, &flag, 0, nullptr, false);
    // A copy goes where it was asked to go or nowhere.
    if (r == 0 && container != &target) r = 1030;
    if (r == 0) {
        CopyEnvelope(src, kernel::DocHeaderOf(made->ofr));
        // The envelope was written straight into the header in memory, so the change has to be
        // marked by hand.
        made->ofr->headerChanged = true;
        r = CopyNames(source, made);
        if (r == 0) r = CopyMessageParts(source, made);
        if (r == 0) r = kernel::ObjFlush(made, nullptr, nullptr);
    }
    kernel::CloseObjDefault(source, kernel::kUnlinkNone);
    // Read before the new object is closed; -1 means that nothing was made.
    std::int32_t at = made ? made->itemIndex : -1;
    if (r == 0) r = TakeItemLook(target, at, item);
    if (made) {
        // Copied out first because the object is closed before its file reference may have to be
        // dropped.
        const kernel::ObjSpec gone = made->ofr->spec;
        kernel::CloseObj(made, made->list, r == 0 ? 1 : 0, 0);
        if (r) {
            // Removed from container and not from target, as the item may have been placed
            // elsewhere.
            if (at >= 0) kernel::ObjServices().RemoveItemRec(*container, at);
            kernel::ObjServices().DropFileReference(gone);
        }
    }
    if (r == 0) *placed = at;
    return r;
}

// Copies the stored file first and adds the item second, so an item never refers to a file that
// does not exist yet.
Result CopyFile(OCB& target, const kernel::ObjSpec& spec, const kernel::ItemRec& item, std::int32_t* placed) {
    if (kernel::ObjectStore().WriteProtected(target.ofr->spec.volume)) return 1042;
    kernel::ObjSpec copy{};
    if (Result r = CopyStoredFile(spec, &copy)) return r;
    // Starts from the whole source item and then exchanges the three fields that identify the
    // object.
    kernel::ItemRec rec = item;
    std::memcpy(rec.objName, copy.name, sizeof rec.objName);
    rec.objVolume = copy.volume;
    rec.objFile = copy.fileNumber;
    // The copy is a new item: it begins unread and not deleted whatever the source's marks were.
    rec.flags &= std::uint16_t(~(sessions::kItemRead | sessions::kItemDeleted));
    Result r = kernel::ObjServices().AddItemRec(target, rec, placed);
    // Without an item nothing would refer to the copied file, so it is deleted again.
    if (r) kernel::ObjectStore().DeleteFile(copy);
    return r;
}

}  // namespace

// The kind of the source decides the way of copying; other kinds give 1014 and an unopened target
// 1005. On failure placed stays -1, so a caller can tell that there is no new item.
Result CopyItem(OCB& target, const kernel::ObjSpec& source, const kernel::ItemRec& item, std::int32_t* placed) {
    *placed = -1;
    if (!target.ofr) return 1005;
    if (IsFileType(source.kind)) return CopyFile(target, source, item, placed);
    if (IsMessageType(source.kind)) return CopyDocument(target, source, item, placed);
    return 1014;
}

}  // namespace tw::mta
