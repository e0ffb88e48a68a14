#include "tw/sessions/Transfer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "WireFields.h"
#include "tw/comm/CDLink.h"
#include "tw/comm/CTWP.h"
#include "tw/comm/TransferRecords.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"
#include "tw/platform/Clock.h"
#include "tw/sessions/Attachments.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/ItemOps.h"
#include "tw/sessions/Login.h"
#include "tw/sessions/ObjectOpen.h"
#include "tw/sessions/SendQueue.h"
#include "tw/sessions/ReadHistory.h"
#include "tw/sessions/SessionLog.h"
#include "tw/sessions/SessionStats.h"

namespace tw::sessions {

using comm::DownloadDataHead;
using comm::DownloadReply;
using comm::DownloadRequest;
using comm::FileInfoRecord;
using comm::UploadReply;
using comm::UploadRequest;
using kernel::currentSession;
using kernel::OCB;
using kernel::SessionRecord;

static_assert(sizeof(FileInfoRecord) == sizeof(kernel::ObjFileInfo), "one file information record");

namespace {

// The send state after the last block: the end of data, then the close.
constexpr std::int32_t kSendEnd = 24;
constexpr std::uint32_t kTextType = 0x54455854;     // 'TEXT'
constexpr std::uint32_t kTextCreator = 0x74747874;  // 'ttxt'

// What a transfer in progress keeps beside its OCB.
struct Transfer {
    SessionRecord* session = nullptr;
    OCB* ocb = nullptr;
    std::uint16_t objId = 0;
    kernel::ObjSpec spec{};
    bool upload = false;
    // Uploads: a new item is taken out of its container again when the upload fails.
    bool newItem = false;
    // An upload into a message: the new file is its attachment record `index`.
    bool attachment = false;
    std::int16_t containerId = 0;
    std::int32_t index = -1;
    std::uint32_t announced = 0;   // data-fork bytes the client announced
    std::uint32_t announcedRsrc = 0;  // and resource-fork bytes
    std::unique_ptr<kernel::OFRFile> rsrcOut;  // a type-6 file's resource fork being written
    // Downloads: where each fork lies in the object's file, and a separate resource fork.
    std::int32_t dataBase = 0;
    std::uint32_t dataLength = 0;
    std::int32_t rsrcBase = 0;
    std::uint32_t rsrcLength = 0;
    bool docBody = false;          // a message or document: its body goes as the data fork
    bool failed = false;           // an upload that failed: its remaining blocks are dropped
    std::unique_ptr<kernel::OFRFile> rsrcFile;
    // Downloads read the file ahead in large pieces: the fork (data or resource) and the
    // fork offset of the bytes held.
    std::vector<std::uint8_t> ahead;
    std::int32_t aheadFork = 0;
    std::uint32_t aheadAt = 0;
    // Uploads write the data fork in large pieces: the bytes that came and wait to be written.
    std::vector<std::uint8_t> behind;
};

// Bytes of an upload's data fork written at once.
constexpr std::size_t kWriteBehind = 64 * 1024;

// Bytes a download reads from its file at once.
constexpr std::uint32_t kReadAhead = 64 * 1024;

std::vector<std::unique_ptr<Transfer>> gTransfers;

// The transfer of the current session's ObjID objId, when its OCB is still the one it
// started with; stale entries (objects closed meanwhile) of this session go.
Transfer* FindTransfer(std::int32_t objId) {
    SessionRecord* s = currentSession;
    Transfer* found = nullptr;
    std::erase_if(gTransfers, [&](const std::unique_ptr<Transfer>& t) {
        if (t->session != s) return false;
        OCB* o = FindOCBByNumber(t->objId, nullptr);
        bool live = t->failed ? o == nullptr : o && o == t->ocb && o->ofr && SameStoredFile(o->ofr->spec, t->spec);
        if (live && t->objId == objId) found = t.get();
        return !live;
    });
    return found;
}

Transfer& AddTransfer(OCB& ocb, bool upload) {
    FindTransfer(-1);
    auto t = std::make_unique<Transfer>();
    t->session = currentSession;
    t->ocb = &ocb;
    t->objId = ocb.objID;
    t->spec = ocb.ofr->spec;
    t->upload = upload;
    gTransfers.push_back(std::move(t));
    return *gTransfers.back();
}

void DropTransfer(const OCB& ocb) {
    std::erase_if(gTransfers, [&](const std::unique_ptr<Transfer>& t) { return t->ocb == &ocb; });
}

bool IsFileType(int type) { return type == kernel::kObjFile || type == kernel::kObjFile35; }
bool SentAsFile(int type) {
    return IsFileType(type) || type == kernel::kObjMessage || type == kernel::kObjText ||
           type == kernel::kObjDocument;
}

bool Administrator(const SessionRecord& s) { return s.privileges & 0x80; }

template <class T>
Result SendRecord(int code, const T& rec) {
    std::uint8_t body[kBodySize] = {};
    std::memcpy(body, &rec, sizeof rec);
    return SendReplyLength(LinkOf(*currentSession), code, int(sizeof rec), body);
}

Result UploadFailure(int code, Result r, std::int16_t objId = 0, std::int16_t index = 0) {
    UploadReply reply{};
    reply.result = std::int16_t(r);
    reply.objId = objId;
    reply.index = index;
    return SendRecord(code, reply);
}

// Gives the OCB an ObjID and keeps it in the open list (nothing is queued for sending).
Result KeepOpen(OCB& ocb) {
    std::uint16_t id = NextObjID(*ocb.session);
    if (id == 0) return 1002;
    ocb.objID = id;
    MoveToOpenList(ocb);
    return 0;
}

// The data-fork offset of the file's data in its file.
std::int32_t DataBase(const OCB& ocb) { return ocb.objType == kernel::kObjFile35 ? kernel::kFile35HeaderSize : 0; }

// The session-log events of a download, and of an attachment's download.
constexpr int kLogDownload = 1007;
constexpr int kLogSaveAttachment = 1008;

void LogTransfer(int event, const OCB& ocb, long a, long b) {
    SessionLog& log = SessionLog::Server();
    if (log.Wants(event)) log.Write(event, "%#s,%ld,%ld", ocb.name, a, b);
}

// Request 21: a new file item in the container objId, or a new attachment of the message objId.
Result StartNewUpload(const UploadRequest& req, OCB** out, std::int32_t* index, bool* attachment) {
    OCB* container = FindOCBByNumber(req.objId, nullptr);
    if (!container || !container->ofr) return 1005;
    *attachment = HoldsAttachments(*container);
    if (*attachment) {
        std::int16_t type = req.objType == 0 ? std::int16_t(kernel::kObjFile) : req.objType;
        if (!IsFileType(type)) return 1014;
        return BeginAttachment(*container, req.info, out, index);
    }
    if (!kernel::ObjTypeHas(container->objType, kernel::kTypeContainer)) return 1014;
    if (kernel::ObjectStore().WriteProtected(container->ofr->spec.volume)) return 1042;
    // A new item: as any other made there, with the create right (or a write bit).
    if (!(container->rightsWord & (kWriteRights | kernel::kRightCreate))) return 1030;
    std::int16_t type = req.objType == 0 ? std::int16_t(kernel::kObjFile) : req.objType;
    if (!IsFileType(type)) return 1014;
    // Users create items in their own mailbox.
    if (container == currentSession->mailboxOCB) container->rights[0] |= kernel::kRightCreate;
    PString name = {0};
    std::uint8_t n = std::min<std::uint8_t>(req.info.name[0], 31);
    name[0] = n;
    std::memcpy(name + 1, req.info.name + 1, n);
    kernel::ItemRec item{};
    OCB* ocb = nullptr;
    OCB* where = container;
    if (Result r = kernel::ObjCreate(type, name, 0, &where, &item, &ocb, false, 0, nullptr, 0, nullptr, false))
        return r;
    kernel::FileObjHeader& fh = kernel::FileHeaderOf(ocb->ofr);
    std::memcpy(&fh.info, &req.info, sizeof fh.info);
    fh.info.name[0] = n;
    fh.info.dataLength = fh.info.rsrcLength = 0;
    fh.fileState = kernel::kFilePartial;
    ocb->ofr->headerChanged = true;
    ocb->partialState = kernel::kPartialState;
    if (type == kernel::kObjFile) {
        // A type-6 file keeps its type, creator and dates with the stored file; its name
        // there stays the store's own.
        foundation::CFileInfo stored{};
        if (kernel::ObjectStore().GetFileInfo(ocb->ofr->spec, &stored) == 0) {
            stored.fileType = req.info.fileType;
            stored.creator = req.info.creator;
            stored.createDate = req.info.createDate;
            stored.modDate = req.info.modDate;
            if (Result r = kernel::ObjectStore().SetFileInfo(ocb->ofr->spec, &stored))
                kernel::ErrorLog("Upload file information", r);
        }
    }
    *out = ocb;
    *index = ocb->itemIndex;
    return 0;
}

// Request 27: the partly uploaded item index of objId, continued at its stored length.
Result StartRestart(const UploadRequest& req, OCB** out, std::uint32_t* offset) {
    kernel::ObjSpec spec{};
    kernel::ItemRec item{};
    OCB* parent = nullptr;
    if (Result r = ResolveItemRef(req.objId, req.index, &spec, &parent, &item)) return r;
    if (kernel::ObjectStore().WriteProtected(spec.volume)) return 1042;
    // Writing the item's file changes the item: its writer, or one with the right to change it.
    if (Result r = CheckItemWritable(*parent, item, currentSession->userId)) return r;
    if (!IsFileType(spec.kind)) return 1014;
    OCB* ocb = nullptr;
    if (Result r = kernel::ObjOpen(spec, &ocb, 3, 0, 0)) return r;
    ocb->parentOfr = parent->ofr;
    ++parent->ofr->refs;
    ocb->itemIndex = req.index;
    *offset = ocb->ofr->dataForkLength;
    if (kernel::DebugLevel() >= 4) kernel::DBPrint("Upload restart at offset %ld\n", long(*offset));
    // Whatever lies past the stored length (a block cut short) goes.
    Result r = kernel::ObjSetEOF(ocb->ofr, DataBase(*ocb) + std::int32_t(*offset));
    if (r == 4110) r = 0;
    if (r != 0) {
        kernel::CloseObj(ocb, ocb->list, 0, 0);
        return r;
    }
    kernel::FileObjHeader& fh = kernel::FileHeaderOf(ocb->ofr);
    fh.fileState = kernel::kFilePartial;
    // The resource fork follows the data: it comes again whole.
    ocb->ofr->rsrcForkLength = 0;
    fh.info.rsrcLength = 0;
    ocb->ofr->headerChanged = true;
    ocb->partialState = kernel::kPartialState;
    *out = ocb;
    return 0;
}

// Appends n bytes to the resource fork of the file being uploaded: a type-6 file keeps it
// beside its data, a type-35 file after its data (from the next 1024-byte boundary). 0 or
// the file's code.
Result AppendResource(Transfer& t, OCB& ocb, const std::uint8_t* data, std::int32_t n) {
    kernel::OFR* ofr = ocb.ofr;
    Result r = 0;
    if (ocb.objType == kernel::kObjFile) {
        if (!t.rsrcOut) {
            kernel::OFRFile* fork = nullptr;
            if ((r = kernel::ObjectStore().Open(ofr->spec, 3, 1, &fork)) != 0) return r;
            t.rsrcOut.reset(fork);
            // A fork left by an earlier try starts again.
            if (ofr->rsrcForkLength == 0 && (r = t.rsrcOut->SetLength(0)) == 4110) r = 0;
            if (r != 0) return r;
        }
        r = t.rsrcOut->WriteAt(ofr->rsrcForkLength, data, std::uint32_t(n));
    } else {
        std::int64_t base = kernel::kFile35HeaderSize + (std::int64_t(ofr->dataForkLength) + 1023) / 1024 * 1024;
        std::int64_t at = base + ofr->rsrcForkLength;
        r = at + n > 0x7FFFFFFF ? 4121 : kernel::ObjWriteAt(ofr, std::int32_t(at), n, data);
    }
    if (r != 0) return r;
    ofr->rsrcForkLength += std::uint32_t(n);
    kernel::FileHeaderOf(ofr).info.rsrcLength = ofr->rsrcForkLength;
    ofr->headerChanged = true;
    if (currentSession) currentSession->uploaded += std::uint32_t(n);
    ocb.uploaded += std::uint32_t(n);
    return 0;
}

// Writes the data-fork bytes that wait: 0, or the append's code (the object is then closed
// unless the caller is closing it).
Result FlushData(Transfer& t, OCB& ocb, bool closing = false) {
    if (t.behind.empty()) return 0;
    std::vector<std::uint8_t> bytes;
    bytes.swap(t.behind);
    return kernel::ObjAppendUpload(bytes.data(), std::int32_t(bytes.size()), false, 0, &ocb, ocb.list, !closing);
}

// Takes data-fork bytes of an upload: written once 64 KB wait, or at once with flush.
Result AppendData(Transfer& t, OCB& ocb, const std::uint8_t* data, std::int32_t n, bool flush) {
    t.behind.insert(t.behind.end(), data, data + n);
    return flush || t.behind.size() >= kWriteBehind ? FlushData(t, ocb) : 0;
}

// Takes a failed new item out of its container (a failed attachment out of its message) and
// deletes its file.
void RemoveNewItem(const Transfer& t) {
    if (!t.newItem) return;
    OCB* container = FindOCBByNumber(t.containerId, nullptr);
    if (t.attachment) {
        if (container && t.index >= 0) {
            if (Result r = DropAttachment(*container, t.index, t.spec)) kernel::ErrorLog("Dropping attachment", r);
        } else {
            kernel::ObjectStore().DeleteFile(t.spec);
        }
        return;
    }
    if (container && container->ofr && t.index >= 0) kernel::ObjServices().RemoveItemRec(*container, t.index);
    kernel::ObjectStore().DeleteFile(t.spec);
    if (container) kernel::ObjFlush(container, nullptr, nullptr);
}

// The file information of the object being downloaded; sets the forks' places.
void DescribeDownload(OCB& ocb, const kernel::ItemRec& item, Transfer& t, FileInfoRecord* info) {
    *info = FileInfoRecord{};
    kernel::OFR* ofr = ocb.ofr;
    if (IsFileType(ocb.objType)) {
        std::memcpy(info, &kernel::FileHeaderOf(ofr).info, sizeof *info);
        t.dataBase = DataBase(ocb);
        t.dataLength = ofr->dataForkLength;
        t.rsrcLength = ofr->rsrcForkLength;
        if (ocb.objType == kernel::kObjFile35) {
            t.rsrcBase = std::int32_t(kernel::kFile35HeaderSize + (std::int64_t(t.dataLength) + 1023) / 1024 * 1024);
        } else {
            // A type-6 file keeps its resource fork beside the data.
            kernel::OFRFile* fork = nullptr;
            std::uint32_t length = 0;
            if (kernel::ObjectStore().Open(ofr->spec, 1, 1, &fork) == 0 && fork) {
                t.rsrcFile.reset(fork);
                if (fork->GetLength(&length) != 0) length = 0;
            }
            t.rsrcLength = length;
            t.rsrcBase = 0;
            foundation::CFileInfo stored{};
            if (kernel::ObjectStore().GetFileInfo(ofr->spec, &stored) == 0) {
                info->fileType = stored.fileType;
                info->creator = stored.creator;
                info->finderFlags = stored.finderFlags;
                info->createDate = stored.createDate;
                info->modDate = stored.modDate;
            }
            info->name[0] = 0;
        }
        if (info->name[0] == 0 || info->name[0] > 31) std::memcpy(info->name, item.name, sizeof info->name);
    } else {
        std::int32_t length = 0, header = 0;
        if (ocb.objType == kernel::kObjText) {
            kernel::ObjDataLength(ofr, &length, &header);
        } else {
            length = std::int32_t(kernel::DocHeaderOf(ofr).length6);
            t.docBody = true;
        }
        t.dataLength = std::uint32_t(std::max(length, 0));
        info->fileType = kTextType;
        info->creator = kTextCreator;
        std::memcpy(info->name, item.name, sizeof info->name);
    }
    if (info->name[0] > 31) info->name[0] = 31;
    info->dataLength = t.dataLength;
    info->rsrcLength = t.rsrcLength;
}

// Request 43: the stored file is emptied for an upload over it.
Result StartReplace(OCB& parent, const kernel::ObjSpec& spec, const kernel::ItemRec& item, std::int16_t index,
                    OCB** out) {
    if (!IsFileType(spec.kind)) return 1014;
    // Cutting the file needs the right to change its item (CheckItemWritable) and a volume that
    // takes writes.
    if (Result r = CheckItemWritable(parent, item, currentSession->userId)) return r;
    if (kernel::ObjectStore().WriteProtected(spec.volume)) return 1042;
    OCB* ocb = nullptr;
    if (Result r = kernel::ObjOpen(spec, &ocb, 3, 0, 0)) return r;
    ocb->parentOfr = parent.ofr;
    ++parent.ofr->refs;
    ocb->itemIndex = index;
    kernel::OFR* ofr = ocb->ofr;
    Result r = kernel::ObjSetEOF(ofr, DataBase(*ocb));
    if (r == 0) {
        ofr->dataForkLength = ofr->rsrcForkLength = 0;
        kernel::FileObjHeader& fh = kernel::FileHeaderOf(ofr);
        fh.info.dataLength = fh.info.rsrcLength = 0;
        fh.fileState = kernel::kFilePartial;
        ofr->headerChanged = true;
        ocb->partialState = kernel::kPartialState;
    }
    if (r != 0) {
        kernel::CloseObj(ocb, ocb->list, 0, 0);
        return r;
    }
    *out = ocb;
    return 0;
}

}  // namespace

Result SessUpload(int code, const std::uint8_t* body) {
    SessionRecord* s = currentSession;
    if (!s) return comm::kLinkFailed;
    UploadRequest req;
    std::memcpy(&req, body, sizeof req);
    Result r = 0;
    if (CheckTimeLimitForTransfer(&r)) return UploadFailure(code, r);
    OCB* ocb = nullptr;
    std::int32_t index = req.index;
    std::uint32_t offset = 0;
    bool restart = code == comm::kUploadRestart;
    bool attachment = false;
    r = restart ? StartRestart(req, &ocb, &offset) : StartNewUpload(req, &ocb, &index, &attachment);
    if (r == 0) r = KeepOpen(*ocb);
    if (r != 0) {
        if (ocb) {
            kernel::ObjSpec spec = ocb->ofr->spec;
            kernel::CloseObj(ocb, ocb->list, 0, 0);
            OCB* message = attachment ? FindOCBByNumber(req.objId, nullptr) : nullptr;
            if (message) DropAttachment(*message, index, spec);
        }
        return UploadFailure(code, r);
    }
    Transfer& t = AddTransfer(*ocb, true);
    t.newItem = !restart;
    t.attachment = attachment;
    t.containerId = req.objId;
    t.index = index;
    t.announced = req.info.dataLength;
    t.announcedRsrc = req.info.rsrcLength;
    UploadReply reply{};
    reply.objId = std::int16_t(ocb->objID);
    reply.index = std::int16_t(index);
    reply.offset = offset;
    return SendRecord(code, reply);
}

bool IsUploadTarget(std::int32_t objId) {
    Transfer* t = FindTransfer(objId);
    return t && t->upload;
}

Result SessUploadData(const std::uint8_t* body) {
    comm::UploadDataHead head;
    std::memcpy(&head, body, sizeof head);
    Transfer* t = FindTransfer(head.objId);
    if (!t || !t->upload) return SendResultReply(comm::kInsertData, 1005);
    bool last = head.length & comm::kLastBlock;
    if (t->failed) {
        // The failure has been answered: the rest of the file goes nowhere.
        if (last) std::erase_if(gTransfers, [&](const std::unique_ptr<Transfer>& e) { return e.get() == t; });
        return 0;
    }
    OCB* ocb = t->ocb;
    std::int32_t n = head.length & 0x7FFF;
    Result r = 0;
    const bool rsrc = head.fork == comm::kForkResource;
    if (n > comm::kMaxUploadData) r = 1017;
    else if (head.fork != comm::kForkData && !rsrc) r = 1008;
    else if (kernel::ObjectStore().WriteProtected(ocb->ofr->spec.volume)) r = 1042;
    // More than the client announced would be stored unasked for.
    else if (!rsrc && std::uint64_t(ocb->ofr->dataForkLength) + t->behind.size() + std::uint32_t(n) > t->announced)
        r = 1017;
    // The resource fork follows the whole data fork.
    else if (rsrc && (ocb->ofr->dataForkLength + t->behind.size() != t->announced ||
                      std::uint64_t(ocb->ofr->rsrcForkLength) + std::uint32_t(n) > t->announcedRsrc))
        r = 1017;
    std::int16_t objId = std::int16_t(ocb->objID);
    std::int16_t index = std::int16_t(t->index);
    const bool attachment = t->attachment;
    const std::int16_t messageId = t->containerId;
    if (r == 0 && rsrc) {
        // A failed append has closed the object.
        r = FlushData(*t, *ocb);
        if (r != 0) ocb = nullptr;
        else r = AppendResource(*t, *ocb, body + sizeof head, n);
    } else if (r == 0) {
        r = AppendData(*t, *ocb, body + sizeof head, n, last);
        if (r != 0) ocb = nullptr;
    }
    if (r == 0 && currentSession) StatCount(*currentSession, kernel::kStatUploaded, std::uint32_t(n));
    if (r == 0 && !last) return 0;
    // An attachment cannot be continued later: one that ends short is refused whole.
    if (r == 0 && attachment && (ocb->ofr->dataForkLength != t->announced || ocb->ofr->rsrcForkLength != t->announcedRsrc))
        r = 1017;
    if (r == 0) {
        // The whole file is there: it is complete when the announced length arrived.
        if (ocb->ofr->dataForkLength == t->announced && ocb->ofr->rsrcForkLength == t->announcedRsrc) {
            ocb->partialState = 0;
            kernel::FileHeaderOf(ocb->ofr).fileState = kernel::kFileComplete;
        }
        kernel::FileHeaderOf(ocb->ofr).info.modDate = platform::NowServerTime();
        ocb->ofr->headerChanged = true;
        LogTransfer(1005, *ocb, long(ocb->ofr->dataForkLength) + long(ocb->ofr->rsrcForkLength), long(index));
        if (t->rsrcOut) {
            if (Result f = t->rsrcOut->Flush()) kernel::ErrorLog("Upload resource fork", f);
            t->rsrcOut.reset();
        }
        DropTransfer(*ocb);
        r = kernel::CloseObj(ocb, ocb->list, 1, 0);
        if (r != 0) kernel::ErrorLog("Upload close", r);
    } else {
        t->rsrcOut.reset();
        t->behind.clear();
        if (ocb) kernel::CloseObj(ocb, ocb->list, 0, 0);
        // Nothing half-stored: a new item goes again.
        RemoveNewItem(*t);
        // Blocks already on their way are dropped until the last one.
        t->ocb = nullptr;
        t->failed = !last;
        FindTransfer(-1);
    }
    comm::UploadDoneReply reply{};
    reply.result = std::int16_t(r);
    reply.objId = objId;
    reply.index = index;
    Result sent = SendRecord(comm::kInsertData, reply);
    // The writer's message shows its new attachment at once.
    if (OCB* message = r == 0 && attachment && sent == 0 ? FindOCBByNumber(messageId, nullptr) : nullptr)
        sent = SendAttachmentNow(*message, index);
    return sent;
}

Result SessDownload(int code, const std::uint8_t* body) {
    SessionRecord* s = currentSession;
    if (!s) return comm::kLinkFailed;
    DownloadRequest req;
    std::memcpy(&req, body, sizeof req);
    Result r = 0;
    auto fail = [&](Result result) {
        if (code == comm::kDownloadReplace) return UploadFailure(code, result, req.objId, req.index);
        DownloadReply reply{};
        reply.result = std::int16_t(result);
        return SendRecord(code, reply);
    };
    if (CheckTimeLimitForTransfer(&r)) return fail(r);
    if (!(s->rights[0] & kPrivDownload) && !Administrator(*s)) return fail(1030);
    if (kernel::DebugLevel() >= 4) kernel::DBPrint("Download ObjID=%d Index=%ld\n", int(req.objId), long(req.index));
    kernel::ObjSpec spec{};
    kernel::ItemRec item{};
    OCB* parent = req.objId > 0 ? FindOCBByNumber(req.objId, nullptr) : nullptr;
    const bool attachment = parent && HoldsAttachments(*parent);
    // A hit of a search result: the item found, read with the result's rights; the session has
    // no container of it open.
    const bool hit = parent && parent->objType == kernel::kObjSearchResult;
    if (attachment) {
        // Attachment `index` of an open message; its file is never emptied for an upload over it.
        if (code == comm::kDownloadReplace) return fail(1014);
        if ((r = FindAttachment(*parent, req.index, &spec, &item))) return fail(r);
    } else if (hit) {
        if (code == comm::kDownloadReplace) return fail(1014);
        std::int32_t at = req.index;
        OCB* none = nullptr;
        if ((r = ResolveItemRef(req.objId, &at, &spec, &none, &item))) return fail(r);
    } else if ((r = ResolveItemRef(req.objId, req.index, &spec, &parent, &item))) {
        return fail(r);
    }
    if (item.flags & kItemNoDownload) return fail(1066);
    if (!SentAsFile(spec.kind)) return fail(1014);
    if (!(parent->rightsWord & kRightDownload)) return fail(1030);
    OCB* ocb = nullptr;
    if (code == comm::kDownloadReplace) {
        if ((r = StartReplace(*parent, spec, item, req.index, &ocb))) return fail(r);
        if ((r = KeepOpen(*ocb))) {
            kernel::CloseObj(ocb, ocb->list, 0, 0);
            return fail(r);
        }
        Transfer& t = AddTransfer(*ocb, true);
        t.containerId = req.objId;
        t.index = req.index;
        t.announced = 0x7FFFFFFF;
        UploadReply reply{};
        reply.objId = std::int16_t(ocb->objID);
        reply.index = req.index;
        return SendRecord(code, reply);
    }
    // Reading needs no more than a read-only open.
    if ((r = kernel::ObjOpen(spec, &ocb, 1, 0, 0))) return fail(r);
    if (parent->ofr) {
        ocb->parentOfr = parent->ofr;
        ++parent->ofr->refs;
    }
    ocb->itemIndex = req.index;
    std::memcpy(ocb->name, item.name, sizeof ocb->name);
    auto t = std::make_unique<Transfer>();
    DownloadReply reply{};
    DescribeDownload(*ocb, item, *t, &reply.info);
    std::int32_t start = 0;
    std::int32_t state = comm::kForkData;
    if (req.resumeFork == comm::kForkData || req.resumeFork == comm::kForkResource) {
        std::uint32_t forkLength = req.resumeFork == comm::kForkData ? t->dataLength : t->rsrcLength;
        // An offset past the fork's end would read what is not there.
        if (req.resumeOffset < 0 || std::uint32_t(req.resumeOffset) > forkLength) r = 1020;
        start = req.resumeOffset;
        state = req.resumeFork;
        if (r == 0 && kernel::DebugLevel() >= 6)
            kernel::DBPrint("Resume download at %s offset %ld\n",
                            state == comm::kForkData ? "DataFork" : "ResFork", long(start));
    } else if (req.resumeFork != 0) {
        r = 1017;
    }
    if (r == 0) r = QueueNewOCB(*ocb);
    if (r != 0) {
        kernel::CloseObj(ocb, ocb->list, 0, 0);
        return fail(r);
    }
    ocb->sendState = state;
    ocb->dataOffset = start;
    Transfer& kept = AddTransfer(*ocb, false);
    kept.dataBase = t->dataBase;
    kept.dataLength = t->dataLength;
    kept.rsrcBase = t->rsrcBase;
    kept.rsrcLength = t->rsrcLength;
    kept.docBody = t->docBody;
    kept.rsrcFile = std::move(t->rsrcFile);
    kept.index = req.index;
    LogTransfer(kLogDownload, *ocb, long(t->dataLength) + long(t->rsrcLength), long(start));
    // An attachment saved from its message: the file's name, its index and where it is kept.
    if (SessionLog& log = SessionLog::Server(); attachment && log.Wants(kLogSaveAttachment))
        log.Write(kLogSaveAttachment, "%#s,%ld,%s", ocb->name, long(req.index), FormatOCBFid(*ocb));
    reply.objId = std::int16_t(ocb->objID);
    reply.objType = std::uint8_t(spec.kind);
    return SendRecord(code, reply);
}

bool IsDownloadState(const OCB& ocb) {
    if (ocb.sendState != comm::kForkData && ocb.sendState != comm::kForkResource && ocb.sendState != kSendEnd)
        return false;
    Transfer* t = FindTransfer(ocb.objID);
    return t && !t->upload && t->ocb == &ocb;
}

Result SendDownloadStep(OCB& ocb, bool* done) {
    *done = false;
    Transfer* t = FindTransfer(ocb.objID);
    comm::CTWP* link = currentSession ? LinkOf(*currentSession) : nullptr;
    if (!t || !link) return comm::kLinkFailed;
    if (ocb.sendState == comm::kForkData && std::uint32_t(ocb.dataOffset) >= t->dataLength) {
        ocb.sendState = comm::kForkResource;
        ocb.dataOffset = 0;
        ocb.blockCounter = 0;
    }
    if (ocb.sendState == comm::kForkResource && std::uint32_t(ocb.dataOffset) >= t->rsrcLength)
        ocb.sendState = kSendEnd;
    if (ocb.sendState == kSendEnd) {
        // The end of data, whatever the client's version: the file's OCB closes here.
        std::uint8_t head[kBodySize] = {};
        Put16(head, ocb.objID);
        Put16(head + 2, kReplyEndOfData);
        Result r = link->SendWithLength(kReplyEndOfData, head, 8, true);
        if (r == 0) NoteFileSaved(ocb);
        DropTransfer(ocb);
        kernel::CloseObj(&ocb, ocb.list, 0, 0);
        *done = true;
        return r;
    }
    bool data = ocb.sendState == comm::kForkData;
    std::uint32_t length = data ? t->dataLength : t->rsrcLength;
    std::int32_t block = std::clamp(link->GetPacketSize(), 1, kBodySize - int(sizeof(DownloadDataHead)));
    std::int32_t start = ocb.dataOffset;
    std::int32_t n = std::int32_t(std::min<std::uint32_t>(std::uint32_t(block), length - std::uint32_t(start)));
    bool last = std::uint32_t(start + n) >= length;
    std::uint8_t body[kBodySize] = {};
    std::uint8_t* dest = body + sizeof(DownloadDataHead);
    Result r = 0;
    if (kernel::DebugLevel() >= 5) kernel::DBPrint("Reading %ld bytes from offset %ld\n", long(n), long(start));
    if (data && t->docBody) {
        r = kernel::ObjReadData(ocb.ofr, ocb.objType, 6, start, n, dest);
    } else {
        const std::uint32_t at = std::uint32_t(start);
        const bool held = t->aheadFork == ocb.sendState && at >= t->aheadAt &&
                          std::uint64_t(at) + std::uint32_t(n) <= std::uint64_t(t->aheadAt) + t->ahead.size();
        if (!held) {
            // The next piece of the fork, from this block on.
            std::uint32_t piece = std::min(kReadAhead, length - at);
            t->ahead.resize(piece);
            t->aheadFork = 0;
            if (data)
                r = kernel::ObjReadAt(ocb.ofr, t->dataBase + start, std::int32_t(piece), t->ahead.data());
            else if (t->rsrcFile)
                r = t->rsrcFile->ReadAt(at, t->ahead.data(), piece);
            else
                r = kernel::ObjReadAt(ocb.ofr, t->rsrcBase + start, std::int32_t(piece), t->ahead.data());
            if (r != 0) return r;
            t->aheadFork = ocb.sendState;
            t->aheadAt = at;
        }
        std::memcpy(dest, t->ahead.data() + (at - t->aheadAt), std::size_t(n));
    }
    if (r != 0) return r;
    DownloadDataHead head{};
    head.objId = std::int16_t(ocb.objID);
    head.fork = std::int16_t(ocb.sendState);
    head.block = std::int16_t(ocb.blockCounter);
    head.length = std::uint16_t(n | (last ? comm::kLastBlock : 0));
    std::memcpy(body, &head, sizeof head);
    ocb.dataOffset += n;
    ++ocb.blockCounter;
    Result sent = link->SendWithLength(kReplyData, body, int(sizeof head) + n, true);
    if (sent == 0 && currentSession) StatCount(*currentSession, kernel::kStatDownloaded, std::uint32_t(n));
    return sent;
}

bool DownloadStreams(const SessionRecord& s) {
    if ((s.state != kernel::kSessLoggedIn && s.state != kernel::kSessLogoutWarn) || s.clientGateway) return false;
    const auto* head = static_cast<const OCB*>(s.sendQueue);
    comm::CTWP* link = LinkOf(s);
    comm::CDLink* line = link ? link->Link() : nullptr;
    if (!head || !line || link->State() != comm::kTWPConnected || line->TxFree() <= 0 || line->OutputHeld()) return false;
    return IsDownloadState(*head);
}

bool UploadStreams(const SessionRecord& s) {
    if (s.state != kernel::kSessLoggedIn && s.state != kernel::kSessLogoutWarn) return false;
    bool uploading = std::any_of(gTransfers.begin(), gTransfers.end(),
                                 [&](const std::unique_ptr<Transfer>& t) { return t->session == &s && t->upload; });
    comm::CTWP* link = LinkOf(s);
    return uploading && link && link->State() == comm::kTWPConnected && link->Link()->InputWaiting();
}

void ForgetTransfer(const OCB& ocb) { DropTransfer(ocb); }

void FlushUpload(OCB& ocb) {
    for (const std::unique_ptr<Transfer>& t : gTransfers)
        if (t->ocb == &ocb && t->upload && !t->failed)
            if (Result r = FlushData(*t, ocb, true)) kernel::ErrorLog("Upload write", r);
}

}  // namespace tw::sessions
