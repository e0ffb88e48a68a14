/*
 * Opens, creates, flushes and closes stored objects. An OFR is the shared record of an open
 * object, with its header, map and file; an OCB is one opening of it, linked into a list of its
 * session. ObjOpen pairs the two and counts the openings in refs. Changes gather in the OFR until
 * ObjFlush writes them and brings the container's item up to date, which CloseObj does before
 * DropOFR lets go of the record. Files are reached through ObjectStore(), and rights, items and
 * logging through ObjServices().
 */
#include "tw/kernel/StoredObject.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "KernelClock.h"
#include "tw/kernel/Attachment.h"
#include "tw/kernel/ItemInit.h"
#include "tw/kernel/ItemSend.h"
#include "tw/kernel/Locks.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjInfo.h"
#include "tw/kernel/SessionMemory.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/SysFiles.h"
#include "tw/kernel/Task.h"
#include "tw/kernel/TextDocument.h"

namespace tw::kernel {

namespace {

ObjectServices gDefaultServices;
ObjectServices* gServices = &gDefaultServices;
ObjStore* gStore = nullptr;

std::vector<OFR*> gTable;  // the open-file table
std::size_t gTableSize = 0;  // entries it may hold; 0 until start-up sizes it (no limit)
OpenFileTotals gTotals;      // records made and freed
std::uint16_t gNextObjID = 1;
std::uint32_t gOpenCount = 0, gOpenFailures = 0;
std::uint32_t gSiteId = 0;

// Byte 0 of a name is its length. Names of different length are told apart at once; the characters
// are then compared without regard to case.
bool SameName(const unsigned char* a, const unsigned char* b) {
    if (a[0] != b[0]) return false;
    for (int i = 1; i <= a[0]; ++i)
        if (std::tolower(a[i]) != std::tolower(b[i])) return false;
    return true;
}

bool IsContainerType(int type) { return type == 0 || type == 1 || type == 2; }
bool IsDocType(int type) {
    switch (type) {
    case 3: case 4: case 12: case 17: case 22: case 31: case 32: return true;
    default: return false;
    }
}
// Objects for which this is false have an OFR but no file, so ObjOpen neither looks for a shared
// record nor asks the store to open anything.
bool HasFile(const ObjSpec& spec) { return spec.kind != kObjExternalFolder && spec.volume != kNoFileVolume; }

// A new record in the next slot of the table: 0, 1018 when the table is full, 1002 without memory.
Result NewOFR(OFR** out) {
    *out = nullptr;
    // The table size is a limit set through SetOpenFileTableSize, and 0 means no limit. A new
    // record still has refs 0; the caller must set it before DropOFR may be used.
    if (gTableSize != 0 && gTable.size() >= gTableSize) return 1018;
    OFR* ofr = new (std::nothrow) OFR();
    if (!ofr) return 1002;
    ofr->slot = std::int32_t(gTable.size());
    gTable.push_back(ofr);
    ++gTotals.opens;
    *out = ofr;
    return 0;
}

// Whether ofr is a record of the table in the slot it names. Found by its address first, so
// that a record already freed is never read.
bool InTable(const OFR* ofr) {
    auto it = std::find(gTable.begin(), gTable.end(), ofr);
    return it != gTable.end() && ofr->slot == std::int32_t(it - gTable.begin());
}

// Takes a record of the table out of it and frees it; the later records move up a slot.
void FreeOFR(OFR* ofr) {
    auto it = std::find(gTable.begin(), gTable.end(), ofr);
    if (it == gTable.end()) return;  // not ours to free
    gTable.erase(it);
    ++gTotals.closes;
    // InTable compares a record's slot with its place, so the records that moved up have to be
    // renumbered or DropOFR would refuse them.
    for (std::size_t i = 0; i < gTable.size(); ++i) gTable[i]->slot = std::int32_t(i);
    delete ofr;
}

void CloseFile(OFR* ofr) {
    // The file object is deleted when the record owns it; in both cases the pointer is cleared,
    // and FindOFR then no longer matches a record that is not being opened.
    if (ofr->file && ofr->ownsFile) delete ofr->file;
    ofr->file = nullptr;
    ofr->ownsFile = false;
}

OCB*& ListHead(SessionRecord* s, int list) {
    // The session holds its list heads as untyped pointers. A reference comes back so that linking
    // and unlinking can change the head in place.
    return reinterpret_cast<OCB*&>(list == kUnlinkSendQueue ? s->sendQueue : s->openList);
}

void LinkOCB(OCB* ocb, int list) {
    SessionRecord* s = ocb->session;
    if (!s || list == kUnlinkNone) return;
    // The newest opening goes to the front, so a walk of the list meets it first.
    OCB*& head = ListHead(s, list);
    ocb->next = head;
    head = ocb;
    ocb->list = list;
}

void UnlinkOCB(OCB* ocb) {
    SessionRecord* s = ocb->session;
    if (!s || ocb->list == kUnlinkNone) return;
    // The pointer p addresses the link that leads to the current entry, so the head and a later
    // entry are taken out by the same assignment. Clearing list afterwards makes a second call do
    // nothing; CloseObj unlinks and FreeOCB then does so again.
    for (OCB** p = &ListHead(s, ocb->list); *p; p = &(*p)->next)
        if (*p == ocb) {
            *p = ocb->next;
            break;
        }
    ocb->next = nullptr;
    ocb->list = kUnlinkNone;
}

// Charge or give back the map bytes of an OCB's shared map.
void ChargeMap(OCB* ocb) {
    if (ocb->ofr && smLoaded(ocb->ofr->sm)) {
        // The charged amount is kept in the OCB because the shared map may grow while it is open.
        // ReleaseMapCharge must return what was taken, not the capacity of that later moment.
        ocb->smCharge = std::int32_t(ocb->ofr->sm.capacity);
        SessChargeBytes(ocb->smCharge);
    }
}

// Fills the OFR's header and lengths in the way its type needs. Types with a stored header read
// it, plain texts and files take their length from the file size, and types without stored data
// get a zeroed header or nothing. A nonzero result makes ObjOpen undo the opening.
Result ReadHeader(OFR* ofr, OCB* ocb, ObjSpec& spec) {
    std::uint8_t* h = ofr->header;
    Result rc = 0;
    int type = ofr->objType;
    if (IsContainerType(type)) {
        rc = ObjReadAt(ofr, 0, kDirHeaderSize, h);
        if (rc) return rc;
        DirHeader& dh = DirHeaderOf(ofr);
        if (dh.version < 0) return 1048;
        // Items start where the stored header says, which need not be right behind it; item
        // offsets are reckoned from itemOffset.
        ofr->itemOffset = dh.firstItem;
        ofr->aclCount = std::int16_t(dh.aclCount);
        return 0;
    }
    if (type == kObjDocument) {
        rc = ObjReadAt(ofr, 0, kDocHeaderSize, h);
        // A document must carry the magic value. A file without it, or one too short to hold a
        // header (4107), is opened as plain text instead; other read errors fail the opening. The
        // type is changed in the OFR, the OCB and both specs so that they agree.
        if (rc == 0 && DocHeaderOf(ofr).siteOrMagic == kDocumentMagic) return 0;
        if (rc != 0 && rc != 4107) return rc;
        type = kObjText;
        ofr->objType = ocb->objType = spec.kind = kObjText;
        ofr->spec.kind = kObjText;
    }
    if (IsDocType(type)) return ObjReadAt(ofr, 0, kDocHeaderSize, h);
    std::int32_t size = 0;
    switch (type) {
    case kObjText:
        std::memset(h, 0, sizeof ofr->header);
        if ((rc = ObjGetFileSize(ofr, &size))) return rc;
        ofr->dataLength = std::uint32_t(size);
        return 0;
    case kObjFile: {
        std::memset(h, 0, sizeof ofr->header);
        if ((rc = ObjGetFileSize(ofr, &size))) return rc;
        // The whole file counts as the data fork here. The resource fork stays at 0 until
        // ObjMarkPartial opens it.
        ofr->dataForkLength = std::uint32_t(size);
        ofr->rsrcForkLength = 0;
        FileObjHeader& fh = FileHeaderOf(ofr);
        fh.fileState = kFileComplete;
        fh.info.dataLength = std::uint32_t(size);
        return 0;
    }
    case kObjChat:
        std::memset(h, 0, sizeof ofr->header);
        ofr->dataLength = 0;
        ocb->itemIndex = -1;
        LookupMessage(1090, 11, reinterpret_cast<char*>(ocb->name) + 1, sizeof ocb->name - 1);
        ocb->name[0] = std::uint8_t(std::strlen(reinterpret_cast<char*>(ocb->name) + 1));
        return 0;
    case kObjType18:
        return ObjReadAt(ofr, 0, kType18HeaderSize, h);
    case kObjMemoryForm:
    case kObjList33:
    case kObjList34:
        std::memset(h, 0, sizeof ofr->header);
        if (type != kObjMemoryForm) return ObjServices().OpenList(*ocb);
        return 0;
    case kObjFile35: {
        if ((rc = ObjReadAt(ofr, 0, kFile35HeaderSize, h))) return rc;
        FileObjHeader& fh = FileHeaderOf(ofr);
        // This type stores both fork lengths in its header, so they are taken from there and not
        // from the file size.
        ofr->dataForkLength = fh.info.dataLength;
        ofr->rsrcForkLength = fh.info.rsrcLength;
        return 0;
    }
    case kObjExternalFolder:
        return ReadExternalFolder(ocb, spec.volume);
    case 7: case 8: case 9: case 11: case 13: case 15: case 16: case 19: case 21:
    case 23: case 24: case 25: case 26: case 27: case 28: case 29: case 30:
        return 0;
    // An unknown type is logged but still opens, without a header having been read.
    default:
        LogLine("ObjOpen: Unknown ObjType");
        return 0;
    }
}

void ReleaseMapCharge(OCB* ocb) {
    // This works on the session that opened the object, not the running one, and clearing smCharge
    // keeps a second call from giving the bytes back twice.
    if (ocb->smCharge && ocb->session) ocb->session->memoryInUse -= ocb->smCharge;
    ocb->smCharge = 0;
}

void FreeOCBMemory(OCB* ocb) {
    if (smLoaded(ocb->privateSM)) smDispose(&ocb->privateSM, 1);
    // The block is charged to the session that opened it, which need not be the running one
    // (the server closes every session's objects at shut-down).
    SessionRecord* owner = ocb->session;
    // A session names its desktop and its mailbox by their blocks: once closed, it has them no
    // more (a request naming them is refused, the block is never read again).
    if (owner) {
        if (owner->desktopOCB == ocb) owner->desktopOCB = nullptr;
        if (owner->mailboxOCB == ocb) owner->mailboxOCB = nullptr;
    }
    // NewOCB built the object in a block from NewTWPtr, so its destructor has to be called by hand
    // before the block is released.
    ocb->~OCB();
    if (owner == currentSession) {
        DisposeTWPtr(ocb, 1);
    } else {
        // DisposeTWPtr can give back to the running session alone. For another owner the size is
        // taken off that session here, while the block's header can still be read, and the release
        // is told not to uncharge.
        if (owner) owner->memoryInUse -= std::int32_t(CheckTWPtr(ocb));
        DisposeTWPtr(ocb, 0);
    }
}

}  // namespace

// The file store is chosen at first use unless SetObjStore has named another. Setting null brings
// the standard one back at the next call.
ObjStore& ObjectStore() {
    if (!gStore) gStore = &FidObjStore();
    return *gStore;
}

ObjStore* SetObjStore(ObjStore* store) {
    ObjStore* old = gStore;
    gStore = store;
    return old;
}

ObjectServices& ObjServices() { return *gServices; }

// Works like SetSessionServices: null selects the default, and a null result says that the default
// was in use.
ObjectServices* SetObjectServices(ObjectServices* services) {
    ObjectServices* old = gServices;
    gServices = services ? services : &gDefaultServices;
    return old == &gDefaultServices ? nullptr : old;
}

void ObjectServices::OpenRights(OCB& ocb, const OCB* parent) {
    // Without access lists an object has the rights of the one it was opened from.
    ocb.rightsWord = parent ? parent->rightsWord : kOpenRights;
    // The same rights are kept in two forms: the low byte of the word in rights[0], the next byte
    // in rights[1]. ObjCreate tests the bytes, so the two must be changed together.
    ocb.rights[0] = std::uint8_t(ocb.rightsWord);
    ocb.rights[1] = std::uint8_t(ocb.rightsWord >> 8);
}

// Adds rec behind the last item and returns its place in index. The record goes to the file now,
// while the raised count stays in the OFR's header until a flush writes it.
Result ObjectServices::AddItemRec(OCB& container, ItemRec& rec, std::int32_t* index) {
    OFR* ofr = container.ofr;
    if (!ofr) return 4104;
    // The place is the count's until the record is written: another add waits.
    bool taken = false;
    if (Result rc = LockForItemAdd(*ofr, &taken)) return rc;
    DirHeader& dh = DirHeaderOf(ofr);
    std::int32_t n = std::int32_t(dh.count1) + dh.count2;
    std::uint32_t id = 0;
    // The place is count1 plus count2 and may not reach 0xFFFF. When the container is full or no
    // id can be had, nothing has been written, and a lock taken by this call is released again.
    Result reserved = n >= 0xFFFF ? 1018 : NextUniqueID(&id);
    if (reserved != 0) {
        if (taken) Unlock(*ofr);
        return reserved;
    }
    rec.id = id;
    // With 3 items present the new one gets index 3 and starts three record sizes after
    // itemOffset.
    std::uint32_t offset = ofr->itemOffset + std::uint32_t(n) * kItemRecSize;
    if (Result rc = WriteItemRec(*ofr, offset, rec)) return rc;
    // The count goes up after the record is written, so a failed write does not leave the
    // container counting an item that is not there.
    dh.count1 = std::uint16_t(dh.count1 + 1);
    ofr->headerChanged = true;
    *index = n;
    return 0;
}

namespace {

// Takes item index out of the open container; the later items move down one place.
Result RemoveItemAt(OFR* ofr, std::int32_t index) {
    // With 5 items and index 2, items 3 and 4 are copied to places 2 and 3, and the file is then
    // cut to 4 records. Indexes above the removed one shift down, so a place noted earlier may now
    // name the next item.
    if (!ofr) return 4104;
    DirHeader& dh = DirHeaderOf(ofr);
    std::int32_t n = std::int32_t(dh.count1) + dh.count2;
    if (index < 0 || index >= n || dh.count1 == 0) return 1020;
    ItemRec rec;
    std::uint32_t offset;
    for (std::int32_t i = index + 1; i < n; ++i) {
        if (Result rc = ReadItemRec(*ofr, i, &offset, rec)) return rc;
        // The copy runs upward from the gap, so a record is read before its place is overwritten.
        if (Result rc = WriteItemRec(*ofr, offset - kItemRecSize, rec)) return rc;
    }
    dh.count1 = std::uint16_t(dh.count1 - 1);
    ofr->headerChanged = true;
    return ObjSetEOF(ofr, std::int32_t(ofr->itemOffset + std::uint32_t(n - 1) * kItemRecSize));
}

}  // namespace

Result ObjectServices::RemoveItemRec(OCB& container, std::int32_t index) { return RemoveItemAt(container.ofr, index); }

Result ObjectServices::RefreshItemRec(OCB& ocb, ItemRec& rec) { return GetToName(ocb, rec); }

Result ObjectServices::DropFileReference(const ObjSpec& spec) { return ObjectStore().DeleteFile(spec); }

// The three header accessors view the same buffer in the OFR in different ways, so the object's
// type must be known before one is chosen.
DirHeader& DirHeaderOf(OFR* ofr) { return *reinterpret_cast<DirHeader*>(ofr->header); }
DocHeader& DocHeaderOf(OFR* ofr) { return *reinterpret_cast<DocHeader*>(ofr->header); }
FileObjHeader& FileHeaderOf(OFR* ofr) { return *reinterpret_cast<FileObjHeader*>(ofr->header); }

// Finds a record by volume, file number, name and fork. One that is still being opened matches
// too, which lets a second opening wait for it; a record whose file was closed does not.
OFR* FindOFR(const ObjSpec& spec, int fork) {
    for (OFR* ofr : gTable)
        if (ofr->spec.volume == spec.volume && ofr->spec.fileNumber == spec.fileNumber &&
            SameName(ofr->spec.name, spec.name) && int(ofr->resourceFork) == fork && (ofr->file || ofr->opening))
            return ofr;
    return nullptr;
}

namespace {

// The reads of an opening yield to the other tasks; until its header is in, the record's header
// and item offset are not known, so a second opening of the file waits for it. 0 once no
// opening is under way, with the file's open record or null in found; 1021 when it takes
// longer than a lock may be held.
Result AwaitOpening(const ObjSpec& spec, OFR** found) {
    const std::uint64_t deadline = NowTicks() + kLockTimeoutTicks;
    for (;;) {
        OFR* ofr = FindOFR(spec, 0);
        if (!ofr || !ofr->opening) {
            *found = ofr;
            return 0;
        }
        if (NowTicks() > deadline) {
            ErrorLog("ObjOpen: waiting for the file's opening has timed out", 1019);
            return 1021;
        }
        TaskYield();
    }
}

}  // namespace

std::size_t OpenFileCount() { return gTable.size(); }

// Slots change when a record is freed, so a slot number should not be kept across a close.
OFR* OpenFileAt(std::size_t slot) { return slot < gTable.size() ? gTable[slot] : nullptr; }

const OpenFileTotals& OpenFileTotalsNow() { return gTotals; }

void SetOpenFileTableSize(std::size_t entries) { gTableSize = entries; }

std::size_t OpenFileTableSize() { return gTableSize; }

// Flushes and closes the files but leaves the records in the table, as openings may still point to
// them. A file the record does not own is detached without a flush.
std::size_t CloseFilesLeftOpen() {
    std::size_t closed = 0;
    for (OFR* ofr : gTable) {
        if (!ofr->file) continue;
        Result rc = ofr->ownsFile ? ofr->file->Flush() : 0;
        ReportBadFID(ofr->spec, "File left open", rc);
        CloseFile(ofr);
        ++closed;
    }
    return closed;
}

Result DropOFR(OFR* ofr) {
    if (!ofr) return 0;
    // A record that is not in the table (released already, or never made here) is left alone.
    if (!InTable(ofr)) return 1019;
    // Other openings, or children that hold this record as their parent, still need it. The file
    // is flushed and closed when the last of them lets go.
    if (--ofr->refs > 0) return 0;
    Result rc = 0;
    if (ofr->file && ofr->ownsFile) rc = ofr->file->Flush();
    if (rc) {
        char text[64];
        FormatTextf(text, sizeof text, "DropOFR: Close (%d,%ld)", int(ofr->volume), long(ofr->fileNumber));
        ErrorLog(text, rc);
    }
    CloseFile(ofr);
    // The map's charge went back with each OCB that held it.
    if (smLoaded(ofr->sm)) smDispose(&ofr->sm, 0);
    FreeOFR(ofr);
    // By now the record is freed whatever the flush returned, so the caller must forget its
    // pointer even on an error.
    return rc;
}

// The block is charged to the running session, which also becomes the owner; with no session
// running it is uncharged and unlinked. Null means that the quota or the memory did not allow it.
OCB* NewOCB() {
    void* block = NewTWPtr(sizeof(OCB));
    if (!block) return nullptr;
    OCB* ocb = new (block) OCB();
    ocb->session = currentSession;
    ocb->sessionNumber = currentSession ? currentSession->number : 0;
    ocb->objID = gNextObjID++;
    // Object ids wrap after 65535 and pass over 0.
    if (gNextObjID == 0) gNextObjID = 1;
    return ocb;
}

// Takes the OCB out of its list and frees it, but does not drop its OFR; CloseObj does that first.
void FreeOCB(OCB* ocb) {
    if (!ocb) return;
    UnlinkOCB(ocb);
    FreeOCBMemory(ocb);
}

// Looks for an opening by the running session, in the send queue before the open list. The kind
// must match as well, and the name is compared byte for byte, unlike in FindOFR.
OCB* FindSessionOCB(const ObjSpec& spec, int* inQueue) {
    SessionRecord* s = currentSession;
    if (!s) return nullptr;
    for (int list : {kUnlinkSendQueue, kUnlinkOpenList})
        for (OCB* o = ListHead(s, list); o; o = o->next) {
            if (!o->ofr) continue;
            const ObjSpec& f = o->ofr->spec;
            if (f.volume == spec.volume && f.fileNumber == spec.fileNumber && o->objType == spec.kind &&
                std::memcmp(f.name, spec.name, std::size_t(spec.name[0]) + 1) == 0) {
                if (inQueue) *inQueue = list == kUnlinkSendQueue ? 1 : 0;
                return o;
            }
        }
    return nullptr;
}

int FindOwnMailboxOCB(OCB** container) {
    *container = nullptr;
    SessionRecord* s = currentSession;
    if (!s) return 0;
    // The mailbox that login opened, else an open object of the mailbox's container.
    if (s->mailboxOCB) {
        *container = static_cast<OCB*>(s->mailboxOCB);
        return 1;
    }
    // A session without an opened mailbox may still have that container open; the spec built here
    // describes its ENInfo file so that the search can find it. Nothing is opened, so 0 can also
    // mean that it is merely not open.
    if (!s->mailboxFolder) return 0;
    ObjSpec spec{};
    spec.volume = s->mailboxVolume;
    spec.fileNumber = s->mailboxFolder;
    static const char kInfo[] = "ENInfo";
    spec.name[0] = 6;
    std::memcpy(spec.name + 1, kInfo, 6);
    spec.kind = kObjConference;
    *container = FindSessionOCB(spec, nullptr);
    return *container ? 1 : 0;
}

void LinkSessionOCB(OCB* ocb, int list) { LinkOCB(ocb, list); }
void UnlinkSessionOCB(OCB* ocb) { UnlinkOCB(ocb); }

std::size_t SessionOCBCount(const SessionRecord* s) {
    if (!s) return 0;
    std::size_t n = 0;
    for (OCB* o = static_cast<OCB*>(s->openList); o; o = o->next) ++n;
    for (OCB* o = static_cast<OCB*>(s->sendQueue); o; o = o->next) ++n;
    return n;
}

// Opens an object and returns an OCB for it. A file that is open already gets another OCB on the
// same OFR; otherwise both are made here and the header is read unless noHeader is set. With
// reuse, an opening the session already has may come back with 1702 instead of 0, and no reference
// is added for it. Other results leave out null.
Result ObjOpen(const ObjSpec& specIn, OCB** out, int mode, int noHeader, int reuse, const OCB* parent) {
    ObjSpec spec = specIn;
    *out = nullptr;
    if (DebugLevel() >= 4)
        DBPrint("ObjOpen: (%d,%ld,%#s)\n", spec.volume, long(spec.fileNumber), spec.name);
    bool hasFile = HasFile(spec);
    if (hasFile) {
        OFR* shared = nullptr;
        if (Result rc = AwaitOpening(spec, &shared)) return rc;
        if (OFR* ofr = shared) {
            // An exclusive type cannot be open under two kinds at once. For other types the shared
            // record's type wins, and the new OCB takes it over.
            if ((ObjTypeHas(spec.kind, kTypeExclusive) || ObjTypeHas(ofr->objType, kTypeExclusive)) &&
                spec.kind != ofr->objType)
                return 1021;
            if (IsContainerType(ofr->objType) && DirHeaderOf(ofr).version < 0) return 1048;
            // An opening marked partial is not handed out again; the search goes on and may end in
            // a new OCB.
            if (reuse && currentSession) {
                for (int list : {kUnlinkSendQueue, kUnlinkOpenList})
                    for (OCB* o = ListHead(currentSession, list); o; o = o->next)
                        if (o->ofr == ofr && o->partialState == 0) {
                            *out = o;
                            return 1702;
                        }
            }
            OCB* ocb = NewOCB();
            if (!ocb) return 1002;
            ocb->rightsWord = kOpenRights;
            ocb->ofr = ofr;
            // This reference belongs to the new OCB, and CloseObj gives it back through DropOFR.
            ++ofr->refs;
            ocb->objType = ofr->objType;
            std::memcpy(ocb->name, ofr->spec.name, sizeof ocb->name);
            LinkOCB(ocb, kUnlinkOpenList);
            // The sharing session pays for the map too, so it is charged to every session that has
            // the object open.
            ChargeMap(ocb);
            ObjServices().OpenRights(*ocb, parent);
            *out = ocb;
            return 0;
        }
    }
    OCB* ocb = NewOCB();
    if (!ocb) return 1002;
    OFR* ofr = nullptr;
    if (Result r = NewOFR(&ofr)) {
        // The OCB is not linked yet and has no OFR, so freeing its memory is enough.
        FreeOCBMemory(ocb);
        return r;
    }
    ofr->refs = 1;
    ofr->owner = 0;
    ofr->objType = ocb->objType = spec.kind;
    ocb->ofr = ofr;
    ocb->rightsWord = kOpenRights;
    std::memcpy(ocb->name, spec.name, sizeof ocb->name);
    Result rc = 0;
    if (hasFile) {
        // Found by the file's other openings from here on; they wait until it is open.
        ofr->spec = spec;
        ofr->volume = spec.volume;
        ofr->fileNumber = spec.fileNumber;
        ofr->opening = true;
        // On a write-protected volume the caller's mode gives way to 1.
        if (ObjectStore().WriteProtected(spec.volume)) mode = 1;
        OFRFile* file = nullptr;
        rc = ObjectStore().Open(spec, mode, 0, &file);
        if (rc == 0) {
            ofr->file = file;
            ofr->ownsFile = true;
        }
    }
    if (rc == 0) {
        ofr->spec = spec;
        ofr->volume = spec.volume;
        ofr->fileNumber = spec.fileNumber;
        ++gOpenCount;
        // ObjCreateNew sets noHeader, because a file it has just made has no header to read yet.
        if (!noHeader) rc = ReadHeader(ofr, ocb, spec);
    }
    // The mark is cleared on success and failure alike; the tasks in AwaitOpening go on waiting
    // while it is set.
    ofr->opening = false;
    if (rc != 0) {
        ++gOpenFailures;
        // Closing the file first means that DropOFR finds nothing to flush. Other tasks wait for
        // the opening without taking a reference, so the single one set above is dropped and the
        // record goes.
        CloseFile(ofr);
        DropOFR(ofr);
        FreeOCBMemory(ocb);
        if (DebugLevel() >= 5)
            DBPrint("ObjOpen (%d,%ld,%#s) rc=%d\n", spec.volume, long(spec.fileNumber), spec.name, int(rc));
        return rc;
    }
    LinkOCB(ocb, kUnlinkOpenList);
    ObjServices().OpenRights(*ocb, parent);
    *out = ocb;
    return 0;
}

Result ObjFileCreate(bool isFolder, ObjSpec& spec) {
    if (isFolder) {
        std::uint32_t folder = 0;
        if (Result rc = ObjectStore().CreateFolder(spec, &folder)) return rc;
        // The store chooses the number of a new folder, and it replaces the one in spec, which
        // until then named the parent.
        spec.fileNumber = folder;
        return 0;
    }
    return ObjectStore().CreateFile(spec);
}

namespace {

// The text is not cut: the caller must make sure that field can take it and its length byte.
void SetPName(unsigned char* field, const char* text) {
    std::size_t n = std::strlen(text);
    field[0] = std::uint8_t(n);
    std::memcpy(field + 1, text, n);
}

// Fills the header in memory for a new object; nothing is written here. headerSize tells the
// caller how many bytes belong in the file and stays 0 for types stored without a header, such as
// a text.
void InitHeader(OFR* ofr, int type, std::int32_t itemIndex, bool recordCreator, std::uint16_t formId,
                std::uint32_t* headerSize) {
    std::memset(ofr->header, 0, sizeof ofr->header);
    *headerSize = 0;
    if (IsContainerType(type)) {
        DirHeader& dh = DirHeaderOf(ofr);
        dh.version = 1;
        dh.firstItem = kDirHeaderSize;
        dh.formatVersion = kFormatVersion35;
        dh.objType = std::uint16_t(type);
        dh.flags559 = 0x08 | 0x02;
        ofr->itemOffset = kDirHeaderSize;
        *headerSize = kDirHeaderSize;
    } else if (IsDocType(type)) {
        DocHeader& h = DocHeaderOf(ofr);
        h.version = 1;
        h.formatVersion = kFormatVersion35;
        h.itemIndex = h.itemIndex2 = std::uint32_t(itemIndex);
        h.formId = formId;
        h.siteId = gSiteId;
        h.siteOrMagic = type == kObjDocument ? kDocumentMagic : h.siteId;
        if (recordCreator) ObjServices().CreatorEntry(h.creator, sizeof h.creator);
        *headerSize = kDocHeaderSize;
    } else if (type == kObjType18) {
        *headerSize = kType18HeaderSize;
    } else if (type == kObjFile || type == kObjFile35) {
        FileObjHeader& fh = FileHeaderOf(ofr);
        // Both file types keep a file header in memory, but just this one stores it in front of
        // the data.
        if (type == kObjFile35) {
            fh.version = 1;
            fh.magic = kFile35Magic;
            *headerSize = kFile35HeaderSize;
        }
        fh.fileState = kFileComplete;
        char name[64];
        LookupMessage(kItemNameList, 6, name, 32);
        SetPName(fh.info.name, name);
        ofr->dataForkLength = ofr->rsrcForkLength = 0;
    } else if (type == kObjText || type == kObjChat) {
        ofr->dataLength = 0;
    }
}

}  // namespace

// Turns an open text into a document in memory. The body has to be loaded first: its bytes begin
// at 0 in the file, and the next flush puts a header there and moves them behind it.
Result ObjTextToDocument(OCB* ocb) {
    if (!ocb || !ocb->ofr) return 4104;
    OFR* ofr = ocb->ofr;
    // Another opening may have converted the shared record already; then this OCB just has to take
    // over the type.
    if (ofr->objType == kObjDocument) {
        ocb->objType = kObjDocument;
        return 0;
    }
    if (ofr->objType != kObjText) return 1014;
    // The text's bytes, as they lie in its file without a header, become the body.
    if (Result rc = smLoad(ocb)) return rc;
    const std::uint32_t length = ofr->sm.length;
    std::uint32_t headerSize = 0;
    InitHeader(ofr, kObjDocument, ocb->itemIndex, false, 0, &headerSize);
    DocHeader& h = DocHeaderOf(ofr);
    // The loaded length becomes the length of the body part, so that ObjDataLength agrees with the
    // map when ObjFlush compares the two.
    h.length6 = length;
    h.modDate = NowSeconds();
    ofr->objType = kObjDocument;
    ofr->spec.kind = kObjDocument;
    ocb->objType = kObjDocument;
    ofr->headerChanged = true;
    // The item names the object's type: it must open as a document from now on.
    OFR* parent = ocb->parentOfr;
    if (parent && ocb->itemIndex >= 0 && parent->file && ObjTypeHas(parent->objType, kTypeContainer) &&
        parent->objType != kObjExternalFolder) {
        ItemRec rec;
        std::uint32_t offset = 0;
        if (Result rc = ReadItemRec(*parent, ocb->itemIndex, &offset, rec)) return rc;
        // The item is rewritten just when it still says text, so one that was changed before is
        // left alone.
        if (rec.Type() == kObjText) {
            rec.kind = std::uint8_t(kObjDocument);
            rec.typeHigh = 0;
            if (Result rc = WriteItemRec(*parent, offset, rec)) return rc;
        }
    }
    return 0;
}

// Makes the file, adds the item to the container, opens the object and writes its first header, in
// that order. On failure the steps done so far are undone. The spec is changed to name the new
// file, and the returned OCB is marked unsaved until its first flush succeeds.
Result ObjCreateNew(ObjSpec& spec, OCB* container, OCB** out, ItemRec* rec, bool recordCreator,
                    std::uint16_t formId) {
    *out = nullptr;
    int type = spec.kind;
    bool fileMade = false, folderMade = false;
    ObjSpec folderSpec{};
    Result rc = 0;
    if (IsContainerType(type)) {
        // A container is a folder with an ENInfo file inside. The folder's own spec is kept apart
        // because spec goes on to name that file, while undoing needs both.
        folderSpec = spec;
        rc = ObjFileCreate(true, spec);
        if (rc == 0) {
            folderMade = true;
            folderSpec.fileNumber = spec.fileNumber;
            SetPName(spec.name, "ENInfo");
            rc = ObjFileCreate(false, spec);
            fileMade = rc == 0;
        }
    } else {
        switch (type) {
        case 3: case 4: case 5: case 6: case 12: case 14: case 17: case 18: case 22:
        case 31: case 32: case 35:
            rc = ObjFileCreate(false, spec);
            fileMade = rc == 0;
            break;
        // These types have no file. The special volume makes HasFile false, so the ObjOpen below
        // builds just the records.
        case 16: case 20: case 33: case 34:
            spec.volume = kNoFileVolume;
            break;
        default:
            return 1014;
        }
    }
    if (rc) {
        if (folderMade) ObjectStore().DeleteFolder(folderSpec.volume, folderSpec.fileNumber);
        return rc;
    }
    std::int32_t index = -1;
    if (container && rec) {
        // The item must name the object's file before it is added, since AddItemRec writes the
        // record at once.
        rec->objVolume = spec.volume;
        rec->origin = kItemOriginOwner;
        rec->objFile = spec.fileNumber;
        std::memcpy(rec->objName, spec.name, sizeof rec->objName);
        container->newFid = spec;
        rc = ObjServices().AddItemRec(*container, *rec, &index);
        if (rc == 0 && container->objType == kObjConference && (type == kObjDocument || type == kObjText))
            ObjServices().ConferenceItemAdded(*container, index);
    }
    OCB* ocb = nullptr;
    if (rc == 0) rc = ObjOpen(spec, &ocb, 3, 1, 0, container);
    if (rc == 0) {
        OFR* ofr = ocb->ofr;
        std::uint32_t headerSize = 0;
        InitHeader(ofr, type, index, recordCreator, formId, &headerSize);
        // The rights again now that the header (an empty access list) is there.
        ObjServices().OpenRights(*ocb, container);
        if (headerSize) rc = ObjWriteAt(ofr, 0, std::int32_t(headerSize), ofr->header);
        ofr->headerChanged = true;
        if (rc == 0 && container) {
            ocb->parentOfr = container->ofr;
            // The child holds a reference to its container's record, so the container can be
            // closed first and the item still be updated. CloseObj drops it.
            ++container->ofr->refs;
            ocb->itemIndex = index;
        }
        ocb->unsaved = true;
        if (rc != 0) {
            // Closing with keepChanges 0 clears the change marks of this single opening, so the
            // flush inside does not try the failed write again.
            CloseObj(ocb, kUnlinkOpenList, 0, 0);
            ocb = nullptr;
        }
    }
    if (rc != 0) {
        // Leave nothing behind: the item, the file and the folder.
        if (index >= 0) ObjServices().RemoveItemRec(*container, index);
        // The file goes before the folder that contains it.
        if (fileMade) ObjectStore().DeleteFile(spec);
        if (folderMade) ObjectStore().DeleteFolder(folderSpec.volume, folderSpec.fileNumber);
        return rc;
    }
    *out = ocb;
    return 0;
}

Result ObjOpenOrCreate(ObjSpec& spec, OCB** ocb, int mode, std::uint16_t formId, int reuse) {
    Result rc = ObjOpen(spec, ocb, mode, 0, reuse);
    // Just the result 4105 leads to creation; other errors, and the 1702 of a reused opening, go
    // back to the caller.
    if (rc == 4105) rc = ObjCreateNew(spec, nullptr, ocb, nullptr, false, formId);
    return rc;
}

// Creates an object on behalf of a user: it settles the container, checks rights, builds the item
// and file name, and leaves the making to ObjCreateNew. The object may land in the user's mailbox
// instead of the container asked for, so containerIO returns the one used. The item record is
// copied out when item is given, and newOcb is null after closeAfter.
Result ObjCreate(std::int16_t type, ConstStringPtr name, std::uint16_t formId, OCB** containerIO,
                 ItemRec* item, OCB** newOcb, bool closeAfter, std::uint32_t owner, int* flag,
                 std::int32_t kind, const CreateAttributes* attributes, bool system, ConstStringPtr fileName) {
    *newOcb = nullptr;
    OCB* container = containerIO ? *containerIO : nullptr;
    if (!container) container = ObjServices().LookupContainer();
    if (!container || !container->ofr) return 1015;
    PString nameBuf = {0};
    if (name) std::memcpy(nameBuf, name, std::size_t(name[0]) + 1);
    PString listFile = {0};
    // An address book takes just two forms, chosen here from the caller's type and form id. The
    // caller's type, name, kind and system setting are replaced before the rights are checked.
    if (ObjServices().IsAddressBook(*container)) {
        bool list = type == kObjMessage || formId == 106;
        formId = list ? 106 : 105;
        type = kObjFormDoc;
        system = true;
        kind = 23013;
        char text[64];
        LookupMessage(0, (list ? 7106 : 7105) + 1, text, 24);
        SetPName(nameBuf, text);
        if (!fileName && ObjServices().NameListFileName(listFile)) fileName = listFile;
    }
    bool takeAuto = false;
    std::uint32_t autoValue = 0;
    SessionRecord* s = currentSession;
    // Without a running session the rights and privilege checks are passed over.
    if (s) {
        int ctype = container->objType;
        if (type == kObjConference) {
            if (!(container->rights[1] & kRightCreateConf) || ObjServices().IsPrivilegeGroup(*container))
                return 1030;
        } else if (ctype != kObjConference) {
            // A user who may not create here can still make a postable object, which then goes to
            // the user's own mailbox; with system set, or without an open mailbox, the answer is
            // 1030.
            if (!(container->rights[0] & kRightCreate)) {
                if (!ObjTypeHas(type, kTypePostable) || system) return 1030;
                OCB* mailbox = nullptr;
                if (!FindOwnMailboxOCB(&mailbox)) return 1030;
                container = mailbox;
            }
        } else if (!IsCurrentUser(std::uint16_t(container->ofr->spec.volume), container->ofr->spec.fileNumber)) {
            // Messages and forms made in another user's or a shared conference are begun in the
            // mailbox. If the conference allows it and the caller asks through flag, its automatic
            // address and default form are noted now, before container is changed.
            if (type == kObjMessage || type == kObjForm) {
                const DirHeader& conf = DirHeaderOf(container->ofr);
                if ((container->rights[1] & kRightAutoAddress) && flag && *flag) {
                    takeAuto = true;
                    autoValue = conf.autoAddress;
                    if (formId == 0) formId = std::uint16_t(conf.defaultFormId);
                }
                OCB* mailbox = nullptr;
                if (!FindOwnMailboxOCB(&mailbox)) return 1030;
                container = mailbox;
            } else if (!(container->rights[0] & kRightCreate)) {
                return 1030;
            }
        }
    }
    // The checks from here on concern the final container, which may be the mailbox chosen above.
    if (ObjectStore().WriteProtected(container->ofr->spec.volume)) return 1042;
    if (!ObjTypeHas(container->objType, kTypeContainer)) return 1014;
    ItemRec rec;
    std::uint8_t setting = 0;
    if (Result rc = InitItemRec(type, nameBuf, nullptr, container, rec, &setting, 0)) return rc;
    if (takeAuto) container->state |= kOCBAutoAddressed;
    if (s) {
        std::uint8_t need = takeAuto ? kPrivCreateAuto : kPrivCreate;
        if (!(s->privileges & need)) return 1030;
    }
    if (DebugLevel() >= 3)
        DBPrint("Obj Create in ObjID %d (%d,%ld,%#s)\n", container->objID, container->ofr->spec.volume,
                long(container->ofr->spec.fileNumber), container->ofr->spec.name);
    ObjSpec spec{};
    spec.volume = container->ofr->spec.volume;
    spec.fileNumber = container->ofr->spec.fileNumber;
    spec.kind = type;
    OCB* ocb = nullptr;
    Result rc = 0;
    // Names repeat after 256 in one second: take the next one instead of failing.
    for (int attempt = 0; attempt < 1024; ++attempt) {
        // A name given by the caller is cut to 31 characters and tried once. Generated names are
        // tried again, up to 1024 times, when the store answers 4106.
        if (fileName) std::memcpy(spec.name, fileName, std::size_t(std::min<int>(fileName[0], 31)) + 1);
        else MakeObjFileName(type, spec.name);
        // ObjCreateNew changes the spec and fills in the item, so an attempt starts from a fresh
        // spec and a copy of the item. The copy is taken over when the attempt succeeds.
        spec.volume = container->ofr->spec.volume;
        spec.fileNumber = container->ofr->spec.fileNumber;
        spec.kind = type;
        ItemRec work = rec;
        rc = ObjCreateNew(spec, container, &ocb, &work, false, formId);
        if (rc == 0) rec = work;
        if (rc != 4106 || fileName) break;
    }
    if (rc) return rc;
    ocb->owner = owner;
    ocb->ofr->owner = owner;
    if (takeAuto) {
        ObjServices().AutoAddress(autoValue, *ocb);
        if (flag) *flag = 1;
    } else if (flag) {
        *flag = 0;
    }
    if (attributes) ObjServices().ApplyAttributes(*ocb, *attributes);
    if (kind) {
        char text[256], typeName[64];
        LookupMessage(kObjTypeNameList, type + 1, typeName, sizeof typeName);
        FormatSessionLogText(text, sizeof text, "%s,%#s,[%d.%ld],%#s", typeName, container->ofr->spec.name,
                    container->ofr->spec.volume, long(container->ofr->spec.fileNumber), spec.name);
        ObjServices().SessionLog(1021, text);
    }
    if (item) *item = rec;
    // The caller must go on with this container, as an item index in the new OCB refers to it.
    if (containerIO) *containerIO = container;
    if (closeAfter) {
        CloseObjDefault(ocb, kUnlinkNone);
        ocb = nullptr;
    }
    *newOcb = ocb;
    return 0;
}

// The tests come in a fixed order: a negative offset gives 4128, a negative count 4107 and a
// missing file 4104. Reading zero bytes succeeds without a call to the file, but still needs an
// open one.
Result ObjReadAt(OFR* ofr, std::int32_t offset, std::int32_t n, void* dest) {
    if (offset < 0) return 4128;
    if (n < 0) return 4107;
    if (!ofr || !ofr->file) return 4104;
    if (n == 0) return 0;
    return ofr->file->ReadAt(std::uint32_t(offset), dest, std::uint32_t(n));
}

Result ObjWriteAt(OFR* ofr, std::int32_t offset, std::int32_t n, const void* src) {
    if (offset < 0) return 4128;
    if (n < 0) return 4107;
    if (!ofr || !ofr->file) return 4104;
    if (DebugLevel() >= 5) DBPrint("Writing %ld bytes at offset %ld\n", long(n), long(offset));
    if (n == 0) return 0;
    return ofr->file->WriteAt(std::uint32_t(offset), src, std::uint32_t(n));
}

Result ObjSetEOF(OFR* ofr, std::int32_t length) {
    if (length < 0) return 4128;
    if (!ofr || !ofr->file) return 4104;
    if (DebugLevel() >= 5) DBPrint("Set EOF to %ld\n", long(length));
    return ofr->file->SetLength(std::uint32_t(length));
}

Result ObjFileFlush(OFR* ofr) {
    if (!ofr || !ofr->file) return 0;
    Result rc = ofr->file->Flush();
    // An object without a file has nothing to flush, and 4104 from the file is treated in the same
    // way as success.
    return rc == 4104 ? 0 : rc;
}

Result ObjFileFlushLater(OFR* ofr) {
    if (!ofr || !ofr->file) return 0;
    Result rc = ofr->file->FlushLater();
    return rc == 4104 ? 0 : rc;
}

Result ObjGetFileSize(OFR* ofr, std::int32_t* length) {
    *length = 0;
    if (!ofr || !ofr->file) return 4104;
    std::uint32_t n = 0;
    if (Result rc = ofr->file->GetLength(&n)) return rc;
    // Lengths are signed 32-bit values in this code, so a larger file is refused rather than given
    // a negative length.
    if (n > 0x7FFFFFFF) return 4121;
    *length = std::int32_t(n);
    return 0;
}

// Works out from the header in memory how long the data should be and how many header bytes
// precede it. ObjFlush relies on the sum for the file's end; types it does not know give 1008.
Result ObjDataLength(OFR* ofr, std::int32_t* dataLength, std::int32_t* headerSize) {
    *dataLength = 0;
    *headerSize = 0;
    if (!ofr) return 4104;
    int type = ofr->objType;
    std::int64_t length;
    std::int32_t header;
    if (IsContainerType(type)) {
        const DirHeader& dh = DirHeaderOf(ofr);
        // Space between the header and the first item counts as data, so header and data together
        // reach the end of the last item. With no such space, three items give three record sizes.
        length = (std::int64_t(dh.count1) + dh.count2) * kItemRecSize + dh.firstItem - kDirHeaderSize;
        header = kDirHeaderSize;
    } else if (ObjTypeHas(type, kTypeDocParts)) {
        length = DocDataLength(DocHeaderOf(ofr));
        header = kDocHeaderSize;
    } else if (type == kObjText || type == kObjChat) {
        length = ofr->dataLength;
        header = 0;
    } else if (type == kObjFile) {
        length = std::int64_t(ofr->dataForkLength) + ofr->rsrcForkLength;
        header = 0;
    } else if (type == kObjType18) {
        std::uint32_t n;
        std::memcpy(&n, ofr->header, 4);
        // The header begins with a count of 12-byte entries: a count of 5 gives 60 bytes of data.
        length = std::int64_t(n) * 12;
        header = kType18HeaderSize;
    } else if (type == kObjFile35) {
        length = std::int64_t(ofr->dataForkLength) + ofr->rsrcForkLength;
        header = kFile35HeaderSize;
    } else {
        return 1008;
    }
    // The header is taken off the limit so that header plus data still fits in a signed 32-bit
    // offset.
    if (length < 0 || length > 0x7FFFFFFF - header) return 1016;
    *dataLength = std::int32_t(length);
    *headerSize = header;
    return 0;
}

Result ObjReadData(OFR* ofr, std::int16_t objType, int dataType, std::int32_t offset, std::int32_t n,
                   void* dest) {
    if (!ofr) return 4104;
    if (objType == 11 && smLoaded(ofr->sm)) return smRead(&ofr->sm, offset, n, dest);
    bool inMap = smLoaded(ofr->sm);
    // The map begins behind the file's header, so a part lies at different offsets in the two. The
    // last argument says that the file is the one being read.
    std::int32_t part = DataTypeOffset(DocHeaderOf(ofr), dataType, !inMap);
    if (part < 0) return 1016;
    if (offset < 0 || std::int64_t(offset) + part > 0x7FFFFFFF) return 1016;
    if (inMap) return smRead(&ofr->sm, part + offset, n, dest);
    return ObjReadAt(ofr, part + offset, n, dest);
}

namespace {

// The record of an attached file in its message: size, partial flag and state.
Result UpdateAttachmentRec(OCB* ocb, OFR* parent) {
    const DocHeader& h = DocHeaderOf(parent);
    if (ocb->itemIndex >= h.count7) return 1020;
    std::int32_t part = DataTypeOffset(h, 7, !smLoaded(parent->sm));
    if (part < 0) return 1016;
    // Records lie one after another in part 7, so index 2 begins two record sizes into it. The
    // product is made in 64 bits and tested before it becomes an offset.
    std::int64_t at = std::int64_t(part) + std::int64_t(ocb->itemIndex) * kAttachmentRecSize;
    if (at > 0x7FFFFFFF) return 1016;
    std::uint8_t rec[kAttachmentRecSize];
    bool inMap = smLoaded(parent->sm);
    Result rc = inMap ? smRead(&parent->sm, std::int32_t(at), sizeof rec, rec)
                      : ObjReadAt(parent, std::int32_t(at), sizeof rec, rec);
    if (rc) return rc;
    std::int32_t length = 0, header = 0;
    if ((rc = ObjDataLength(ocb->ofr, &length, &header))) return rc;
    // the attached file's own size: the store's header is not the user's
    std::int16_t kb = std::int16_t(std::min<std::int64_t>((std::int64_t(length) + 1023) / 1024, 32767));
    std::int16_t oldKB;
    std::memcpy(&oldKB, rec + 22, 2);
    std::memcpy(rec + 22, &kb, 2);
    if (ocb->partialState == kPartialState)
        rec[15] |= 0x04;
    else
        rec[15] &= std::uint8_t(~0x04);
    rec[185] = 0;
    char line[96];
    FormatSessionLogText(line, sizeof line, "%#s,%ld,%ld", ocb->ofr->spec.name, long(length) + header, long(kb));
    ObjServices().SessionLog(1006, line);
    if (inMap) {
        // As many bytes are replaced as are written, so the map keeps its length and the parts
        // behind the record stay in place.
        rc = smWrite(&parent->sm, std::int32_t(at), sizeof rec, sizeof rec, rec);
        DocHeader& ph = DocHeaderOf(parent);
        // The message keeps a total over its attachments, so just the difference is applied: a
        // file that grew from 10 KB to 14 adds 4.
        ph.attachmentKB = std::uint16_t(ph.attachmentKB + kb - oldKB);
        parent->headerChanged = true;
    } else {
        rc = ObjWriteAt(parent, std::int32_t(at), sizeof rec, rec);
    }
    return rc;
}

}  // namespace

// Works in two stages. A changed header is written with the map behind it, and the object's item
// in its container is then refreshed. The stages have separate marks in the OFR, so an item that
// could not be updated is tried again at a later flush without the data being rewritten.
Result ObjFlush(OCB* ocb, Result* toNameResult, ItemRec* itemRecord) {
    if (toNameResult) *toNameResult = 0;
    if (!ocb || !ocb->ofr) return 0;
    OFR* ofr = ocb->ofr;
    if (!ofr->headerChanged && !ofr->itemStale) return 0;
    if (ofr->headerChanged) {
        if (ocb->wantHistory && currentSession) ObjServices().AddHistory(*ocb);
        std::int32_t dataLength = 0, headerSize = 0;
        if (Result rc = ObjDataLength(ofr, &dataLength, &headerSize)) return rc;
        bool writeMap = ObjTypeHas(ofr->objType, kTypeInMemory) && smLoaded(ofr->sm);
        // The header says how long the data is, and the map holds it; the two must agree before
        // either is written.
        if (writeMap && std::int64_t(ofr->sm.length) != dataLength) {
            // Writing either would cut or pad the stored data parts: leave the file as it is.
            ReportBadFID(ofr->spec, "SM length incorrect", 1016);
            return 1016;
        }
        if (DebugLevel() >= 4)
            DBPrint("Flushing Obj %d  O=%ld Size=%ld\n", ocb->objID, long(headerSize), long(dataLength));
        // Room for the whole object first: a full disk leaves the stored object as it was.
        if (writeMap && ofr->file)
            if (Result rc = ofr->file->Reserve(std::uint32_t(headerSize) + std::uint32_t(dataLength))) return rc;
        if (headerSize > 0)
            if (Result rc = ObjWriteAt(ofr, 0, headerSize, ofr->header)) return rc;
        if (writeMap) {
            if (Result rc = smCheck(&ofr->sm)) return rc;
            if (Result rc = ObjWriteAt(ofr, headerSize, dataLength, smBytes(&ofr->sm))) return rc;
            // Cuts off what is left of a longer earlier version, after the new bytes are in.
            if (Result rc = ObjSetEOF(ofr, headerSize + dataLength)) return rc;
        }
        // An error in the writes above returns before this line, so the change mark stays set and
        // the next flush begins again.
        ofr->headerChanged = false;
        ofr->itemStale = true;
        if (Result rc = ObjFileFlush(ofr)) return rc;
        ocb->unsaved = false;
    }
    if (ofr->itemStale) {
        OFR* parent = ocb->parentOfr;
        const bool hasItem = parent && ocb->itemIndex >= 0 && parent->file;
        if (hasItem) {
            if (ObjTypeHas(parent->objType, kTypeContainer) && parent->objType != kObjExternalFolder) {
                ItemRec rec;
                std::uint32_t offset = 0;
                if (Result rc = ReadItemRec(*parent, ocb->itemIndex, &offset, rec)) return rc;
                // A failure to refresh is reported through toNameResult and does not stop the item
                // from being written.
                Result toName = ObjServices().RefreshItemRec(*ocb, rec);
                if (toNameResult) *toNameResult = toName;
                if (ocb->partialState == kPartialState)
                    rec.flags |= 0x0400;
                else
                    rec.flags &= std::uint16_t(~0x0400);
                if (ocb->partialState != kPartialState) {
                    char line[96];
                    FormatSessionLogText(line, sizeof line, "%#s,%ld,[%d.%ld]", rec.name, long(rec.size),
                                parent->spec.volume, long(parent->spec.fileNumber));
                    ObjServices().SessionLog(1005, line);
                }
                if (Result rc = WriteItemRec(*parent, offset, rec)) return rc;
                // The item's size and date are bookkeeping: their sync may come a little later.
                ObjFileFlushLater(parent);
                // The openings of the container in the running session also get a copy of the item
                // just written, and ItemChanged is told last, when the record is in the file.
                if (itemRecord) *itemRecord = rec;
                if (SessionRecord* s = currentSession)
                    for (int list : {kUnlinkSendQueue, kUnlinkOpenList})
                        for (OCB* o = ListHead(s, list); o; o = o->next)
                            if (o->ofr == parent) o->itemRec = rec;
                ObjServices().ItemChanged(*parent, ocb->itemIndex, rec);
            } else if (ObjTypeHas(parent->objType, kTypeDocParts)) {
                if (Result rc = UpdateAttachmentRec(ocb, parent)) return rc;
            }
        }
        // An opening without an item (a message opened by its file to be sent) leaves the
        // refresh to another opening of the same object that has one, at its flush or close.
        if (hasItem || ofr->refs <= 1) ofr->itemStale = false;
    }
    return 0;
}

// Marks an upload as unfinished and reserves room for it. For a plain file it also switches the
// record from the data fork to the resource fork, so later reads and writes go there.
Result ObjMarkPartial(OCB* ocb, int keep) {
    if (!ocb || !ocb->ofr) return 4104;
    OFR* ofr = ocb->ofr;
    ocb->partialState = kPartialState;
    std::int32_t dataLength = 0, headerSize = 0;
    ObjDataLength(ofr, &dataLength, &headerSize);
    // The length is rounded up to a whole KB and one more is added: 1500 bytes reserve 3072, and
    // an empty object reserves 1024.
    ocb->reservedUpload = std::uint32_t((dataLength + 1023) / 1024 * 1024 + 1024);
    if (ofr->objType != kObjFile || ofr->resourceFork) return 0;
    if (DebugLevel() >= 5) DBPrint("Open Resource Fork\n");
    OFRFile* file = nullptr;
    // The resource fork is opened before the data fork is closed, so a failure leaves the record
    // with the file it had.
    Result rc = ObjectStore().Open(ofr->spec, keep ? 3 : 1, 1, &file);
    if (rc) return rc;
    CloseFile(ofr);
    ofr->file = file;
    ofr->ownsFile = true;
    ofr->resourceFork = true;
    std::uint32_t length = 0;
    if (file->GetLength(&length) == 0) ofr->rsrcForkLength = length;
    FileHeaderOf(ofr).info.rsrcLength = ofr->rsrcForkLength;
    return 0;
}

// Sets the partial mark in the container's item. An opening without an item, or one whose parent
// is a message, has nothing to mark and gives 0.
Result ObjMarkParentPartial(OCB* ocb) {
    if (!ocb || !ocb->parentOfr || ocb->itemIndex < 0) return 0;
    OFR* parent = ocb->parentOfr;
    if (!ObjTypeHas(parent->objType, kTypeContainer)) return 0;
    ItemRec rec;
    std::uint32_t offset = 0;
    if (Result rc = ReadItemRec(*parent, ocb->itemIndex, &offset, rec)) return rc;
    rec.flags |= 0x0400;
    return WriteItemRec(*parent, offset, rec);
}

namespace {

// A new object whose contents could not be written goes: its item leaves its container, whose
// header is written at once (a failure there leaves it to the container's next flush). Whether
// it went; an object without a container's item (an attachment, a list) stays.
bool RemoveUnsavedItem(OCB& ocb) {
    OFR* parent = ocb.parentOfr;
    const OFR* ofr = ocb.ofr;
    if (!parent || !parent->file || ocb.itemIndex < 0 || IsContainerType(ofr->objType) ||
        !ObjTypeHas(parent->objType, kTypeContainer) || parent->objType == kObjExternalFolder)
        return false;
    ItemRec rec;
    std::uint32_t offset = 0;
    // The item is read again because the index alone does not prove that it still belongs to this
    // object; volume, file number and name must match before anything is removed.
    if (ReadItemRec(*parent, ocb.itemIndex, &offset, rec) != 0) return false;
    // Only the item that names this object's file.
    if (rec.objVolume != ofr->spec.volume || rec.objFile != ofr->spec.fileNumber ||
        !SameName(rec.objName, ofr->spec.name))
        return false;
    if (Result rc = RemoveItemAt(parent, ocb.itemIndex)) {
        ErrorLog("Removing a new object's item", rc);
        return false;
    }
    if (Result rc = ObjWriteAt(parent, 0, std::int32_t(kDirHeaderSize), parent->header))
        ErrorLog("Writing the header of a new object's container", rc);
    // The opening no longer has an item, so a later step cannot use the index for the one that
    // moved into its place.
    ocb.itemIndex = -1;
    return true;
}

}  // namespace

// Closes one opening: type-specific work, flush, release of the records, then the OCB itself. The
// close goes through even when the flush fails, and the pointer is invalid afterwards. The
// exception is a processor that sets keepOpen, where the OCB lives on.
Result CloseObj(OCB* ocb, int unlinkFrom, int keepChanges, std::int32_t arg) {
    (void)arg;
    if (!ocb) {
        LogLine("CloseObj: OCB is NULL");
        return 0;
    }
    OFR* ofr = ocb->ofr;
    // Changes are thrown away just when this is the last reference; with other openings the marks
    // stay, as the changes in the shared record may be theirs.
    if (!keepChanges && ofr && ofr->refs == 1 && ofr->objType != kObjFile35) {
        ofr->headerChanged = false;
        ofr->itemStale = false;
    }
    // The FID for the closing audit line, before the OFR goes.
    std::int16_t auditVolume = ofr ? ofr->spec.volume : 0;
    std::uint32_t auditFile = ofr ? ofr->spec.fileNumber : 0;
    Result typeResult = 0, toName = 0, formResult = 0, writeResult = 0;
    bool skip = false, keepOpen = false;
    int form = 0;
    switch (ocb->objType) {
    case kObjDirectory:
    case kObjPermissions:
    case kObjSearchResult:
        if (smLoaded(ocb->privateSM)) smDispose(&ocb->privateSM, 1);
        // With skip set the object is released below without a flush.
        skip = true;
        break;
    case kObjExternalFolder:
        if (smLoaded(ocb->privateSM)) smDispose(&ocb->privateSM, 1);
        break;
    case 15:
        skip = true;
        break;
    case kObjList33:
    case kObjList34:
        ObjServices().EndList(*ocb);
        break;
    case kObjAccessList:
        // Its form's fields go back into the header first (when changed and kept); then the
        // map goes.
        if (!keepChanges) ocb->fieldsChanged = false;
        typeResult = ObjServices().CloseProcessor(*ocb, unlinkFrom, &skip, &keepOpen, &form);
        if (smLoaded(ocb->privateSM)) smDispose(&ocb->privateSM, 1);
        break;
    default:
        typeResult = ObjServices().CloseProcessor(*ocb, unlinkFrom, &skip, &keepOpen, &form);
        break;
    }
    // This return has to come before the writer mark, the records and the lists are touched, since
    // the object stays in use.
    if (keepOpen) return typeResult;
    if (DebugLevel() >= 4) DBPrint("Closing obj %d\n", ocb->objID);
    // Another open object may become the file's writer now.
    if (ofr && ofr->writer == ocb) ofr->writer = nullptr;
    if (!skip) {
        if (ofr) {
            Result rc = ObjFlush(ocb, &toName, nullptr);
            if (rc) {
                ErrorLog("Closing file", rc);
                // After a failed flush the form's follow-up is not run.
                form = 0;
                writeResult = rc;
            }
            if (ocb->partialState == kPartialState) {
                if (Result prc = ObjMarkParentPartial(ocb)) {
                    char text[80];
                    FormatTextf(text, sizeof text, "Unable to mark file as partial [%d]", int(prc));
                    LogLine(text);
                }
            }
            if (ocb->smCharge) {
                // The charge is returned before DropOFR, which disposes the shared map without
                // giving back quota.
                ReleaseMapCharge(ocb);
                ocb->smCharge = 0;
            }
            // The spec is copied because DropOFR may free the record, and the file can be deleted
            // just after it is closed. For the same reason the item is removed before the drop,
            // while the record can still be compared with it.
            const ObjSpec spec = ofr->spec;
            const bool discard = rc != 0 && ocb->unsaved && ofr->refs == 1 && RemoveUnsavedItem(*ocb);
            // The record is gone even when its file's last flush failed: the object closes all
            // the same, and its caller hears of the failure.
            if (Result drc = DropOFR(ofr)) {
                ErrorLog("Dropping OFR", drc);
                if (!writeResult) writeResult = drc;
            }
            ocb->ofr = nullptr;
            if (discard)
                if (Result frc = ObjectStore().DeleteFile(spec)) ErrorLog("Deleting a new object's file", frc);
        }
        if (ocb->parentOfr) {
            if (Result drc = DropOFR(ocb->parentOfr)) ErrorLog("Dropping parent OFR", drc);
            ocb->parentOfr = nullptr;
        }
        if (ocb->linked) {
            OCB* linked = ocb->linked;
            // The link is cut before the linked object is closed, so this OCB does not point to
            // memory that has been freed.
            ocb->linked = nullptr;
            CloseObj(linked, kUnlinkNone, keepChanges, 0);
        }
    } else if (ofr) {
        ReleaseMapCharge(ocb);
        DropOFR(ofr);
        ocb->ofr = nullptr;
        if (ocb->parentOfr) DropOFR(ocb->parentOfr);
        ocb->parentOfr = nullptr;
    }
    if (ocb->flags & kOCBAudit) {
        char text[256], typeName[64];
        LookupMessage(kObjTypeNameList, ocb->objType + 1, typeName, sizeof typeName);
        FormatSessionLogText(text, sizeof text, "%s,%#s,[%d.%ld]", typeName, ocb->name, auditVolume, long(auditFile));
        ObjServices().SessionLog(1022, text);
    }
    (void)unlinkFrom;
    ForgetBackLinks(*ocb);
    UnlinkOCB(ocb);
    // The follow-up runs when the object is flushed and out of its list, but before the OCB is
    // freed, since it is still passed in.
    if (form) formResult = ObjServices().FormProcessor(*ocb, form);
    FreeOCB(ocb);
    // Several steps may have failed, and the caller gets one result: a failed write comes first,
    // then the form's, the type's and at last the item refresh.
    if (writeResult) return writeResult;
    if (formResult) return formResult;
    if (typeResult) return typeResult;
    return toName;
}

Result FlushVolumes() { return ObjectStore().FlushVolumes(); }

void SetServerSiteId(std::uint32_t siteId) { gSiteId = siteId; }

// Detaches an opening from its file and makes it an object in memory. A fresh OFR takes over the
// header and the map, and the old one loses this reference; other openings of the file go on as
// before.
Result OCBDropFile(OCB* ocb) {
    if (!ocb || !ocb->ofr) return 1005;
    OFR* old = ocb->ofr;
    if (!InTable(old)) return 1019;
    ocb->flags |= kOCBClosed;
    // The object's data comes into memory to stay there; loading it writes nothing, whatever
    // the OCB may write.
    const std::uint32_t rights = ocb->rightsWord;
    // The right is raised just for the load and restored before its result is looked at, so a
    // failed load does not leave it in place.
    ocb->rightsWord |= kRightWriteData;
    Result rc = smLoad(ocb);
    ocb->rightsWord = rights;
    if (rc) return rc;
    OFR* fresh = nullptr;
    if (Result r = NewOFR(&fresh)) return r;
    std::memcpy(fresh->header, old->header, sizeof fresh->header);
    fresh->itemOffset = old->itemOffset;
    if (old->refs == 1) {
        // The only user takes the map with it.
        fresh->sm = old->sm;
        // Clearing the old map keeps DropOFR from disposing the bytes that now belong to the new
        // record. The charge in smCharge stays valid, as the map has merely changed hands.
        old->sm = StorageMap{};
    } else if ((rc = smNew(0, std::int32_t(old->sm.capacity), &fresh->sm)) != 0 ||
               (old->sm.length && (rc = smWrite(&fresh->sm, 0, std::int32_t(old->sm.length), 0, smBytes(&old->sm))))) {
        // The OCB still points to the old record here, so the half-made copy can be thrown away
        // and its quota returned without harm to the opening.
        if (smLoaded(fresh->sm)) smDispose(&fresh->sm, 1);
        FreeOFR(fresh);
        return rc;
    } else {
        // The copy is charged to this session (smNew); the share of the old map goes back.
        if (ocb->smCharge) ReleaseMapCharge(ocb);
        ocb->smCharge = std::int32_t(fresh->sm.capacity);
    }
    static std::uint32_t temporaryObjects = 0;
    fresh->refs = 1;
    fresh->owner = 0;
    fresh->objType = kObjMemoryForm;
    fresh->spec = ObjSpec{};
    fresh->spec.volume = kNoFileVolume;
    // Objects in memory share one volume value and have no name, so a running number tells them
    // apart.
    fresh->spec.fileNumber = ++temporaryObjects;
    fresh->spec.kind = kObjMemoryForm;
    fresh->volume = fresh->spec.volume;
    fresh->fileNumber = fresh->spec.fileNumber;
    ocb->ofr = fresh;
    if (old->writer == ocb) old->writer = nullptr;
    // The old record is dropped after the OCB points to the new one. An error is logged but does
    // not undo the change, which is complete by then.
    if (Result drc = DropOFR(old)) ErrorLog("OCBDropFile", drc);
    ocb->objType = kObjMemoryForm;
    ocb->sendState = 4;
    return 0;
}

}  // namespace tw::kernel

namespace tw::kernel {

// Writes the header of an empty container straight to a new file, without an OFR or OCB. No item
// count is set, so it starts at zero.
Result CreateContainerFile(const ObjSpec& spec, int type) {
    if (Result r = ObjectStore().CreateFile(spec)) return r;
    OFRFile* file = nullptr;
    if (Result r = ObjectStore().Open(spec, 3, 0, &file)) return r;
    // The store hands over the file object, and the owner declared here closes it on the returns
    // below.
    std::unique_ptr<OFRFile> owned(file);
    DirHeader h{};
    h.version = 1;
    h.firstItem = kDirHeaderSize;
    h.formatVersion = kFormatVersion35;
    h.objType = std::uint16_t(type);
    h.flags559 = kDirNewestFirst | 0x02;  // as every new container
    Result r = owned->WriteAt(0, &h, sizeof h);
    if (r == 0) r = owned->Flush();
    return r;
}

// Gives the spec of a volume's top container and makes the container when there is none. A later
// call for the same volume should then find it through MakeFolderSpec and create nothing.
Result MakeVolumeContainer(int n, ObjSpec* out) {
    ObjSpec spec{};
    if (MakeFolderSpec(std::int16_t(n), &spec) != 0) {
        std::uint32_t folder = 0;
        if (Result rc = FidQueryVolume(std::int16_t(n), &folder)) return rc;
        spec.volume = std::int16_t(n);
        // As input the file number names the folder to create in. ObjCreateNew changes the spec to
        // the new container's file, and that is what the caller receives.
        spec.fileNumber = folder;
        spec.name[0] = 1;
        spec.name[1] = 'C';
        spec.kind = kObjFolder;
        OCB* ocb = nullptr;
        if (Result rc = ObjCreateNew(spec, nullptr, &ocb, nullptr, false, 0)) return rc;
        // Closing flushes the new header, so an error here means that the container was not
        // properly stored, and out is left untouched.
        if (Result rc = CloseObjDefault(ocb, kUnlinkNone)) return rc;
    }
    if (out) *out = spec;
    return 0;
}

}  // namespace tw::kernel
